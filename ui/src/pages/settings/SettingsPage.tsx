import { TriangleAlert } from 'lucide-react';
import { useState } from 'react';

import { BackendApi } from '../../lib/api';
import { errorText } from '../../lib/errors';
import { BUILTIN_PROTECTED_FILES, fileLockViewOf, toPlatformSeparators } from '../../lib/fileLocks';
import { openPathPicker } from '../../lib/pathPicker';
import { AdvancedCard } from './components/AdvancedCard';
import { DangerCard } from './components/DangerCard';
import { FileLockCard } from './components/FileLockCard';
import { FileLockDialog } from './components/FileLockDialog';
import { GeneralCard } from './components/GeneralCard';
import { MediaDialog } from './components/MediaDialog';
import { SecurityCard } from './components/SecurityCard';
import { StorageCard } from './components/StorageCard';
import { UninstallDialog } from './components/UninstallDialog';
import { useSettings } from './hooks/useSettings';
import { useStorage } from './hooks/useStorage';
import { useUninstall } from './hooks/useUninstall';

/** Empty in the settings-window view, where the page stands alone. */
export interface SettingsPageProps {
  onEnvironmentChange?: () => void | Promise<void>;
  showAgentsNav?: boolean;
  onShowAgentsNavChange?: (show: boolean) => void;
}

const LIST_LABEL = '同步统一文件锁名单';

/** The settings page: general and security settings, the unified file lock, the state folder, storage, the uninstall. */
export function SettingsPage({ onEnvironmentChange, showAgentsNav, onShowAgentsNavChange }: SettingsPageProps) {
  const settings = useSettings(showAgentsNav, onShowAgentsNavChange);
  const storage = useStorage();
  const uninstall = useUninstall(onEnvironmentChange);
  const { values, platform, banner } = settings;
  const [dialogOpen, setDialogOpen] = useState(false);

  const pickWorkspace = async () => {
    try {
      const picked = await openPathPicker({ directory: true, multiple: false, defaultPath: values.general.workspace.trim() });
      if (typeof picked !== 'string') return;
      settings.changeGeneral(
        { ...values.general, workspace: toPlatformSeparators(picked, platform) },
        '同步工作空间目录',
      );
    } catch (error) {
      console.error('选择工作空间目录失败:', error);
      settings.showError(`选择工作空间目录失败: ${errorText(error)}`);
    }
  };

  const addLockEntries = (entries: string[]) => {
    const custom = [...values.fileLocks.protectedPaths, ...entries.map((entry) => toPlatformSeparators(entry, platform))];
    const next = fileLockViewOf(values.fileLocks.enabled, custom);
    settings.changeFileLocks(
      fileLockViewOf(
        next.enabled,
        next.protectedPaths.filter((entry) => !BUILTIN_PROTECTED_FILES.includes(entry)),
      ),
      LIST_LABEL,
    );
  };

  const pickLockFiles = async () => {
    const first = values.fileLocks.protectedPaths[0]?.trim() ?? '';
    const workspace = values.general.workspace.trim();
    const defaultPath = first !== '' ? first : workspace !== '' ? workspace : undefined;
    try {
      const picked = await openPathPicker({ directory: false, multiple: true, defaultPath });
      if (picked === null) return;
      const entries = Array.isArray(picked) ? picked : [picked];
      if (entries.length > 0) addLockEntries(entries);
    } catch (error) {
      console.error('选择文件锁名单失败:', error);
      settings.showError(`选择文件锁名单失败: ${errorText(error)}`);
    }
  };

  const removeLockEntry = (entry: string) =>
    settings.changeFileLocks(
      fileLockViewOf(
        values.fileLocks.enabled,
        values.fileLocks.protectedPaths.filter((path) => path !== entry),
      ),
      LIST_LABEL,
    );

  const openConfigDir = async () => {
    try {
      await BackendApi.openConfigDir();
    } catch (error) {
      console.error('打开目录失败:', error);
      settings.showError(`打开配置目录失败: ${errorText(error)}`);
    }
  };

  const openDirectory = async (path: string) => {
    try {
      await BackendApi.openDirectory(path);
    } catch (error) {
      console.error('打开目录失败:', error);
      settings.showError(`打开目录失败: ${errorText(error)}`);
    }
  };

  return (
    <div className="space-y-6" data-page="settings">
      {banner !== null && (
        <div role="alert" className="flex items-start gap-2 rounded-xl bg-accent/10 px-4 py-3 text-sm text-accent">
          <TriangleAlert className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
          <span className="break-all">{banner}</span>
        </div>
      )}
      <GeneralCard settings={settings} onPickWorkspace={() => void pickWorkspace()} />
      <div className="grid grid-cols-1 items-start gap-6 xl:grid-cols-[minmax(0,1.5fr)_minmax(360px,1fr)]">
        <SecurityCard settings={settings} />
        <FileLockCard settings={settings} onManage={() => setDialogOpen(true)} />
      </div>
      <AdvancedCard platform={settings.platformKnown ? platform : null} onOpenConfigDir={() => void openConfigDir()} />
      <StorageCard storage={storage} onOpenDirectory={(path) => void openDirectory(path)} />
      <MediaDialog storage={storage} onOpenDirectory={(path) => void openDirectory(path)} />
      <DangerCard onUninstall={uninstall.show} />
      <UninstallDialog state={uninstall} />
      <FileLockDialog
        isOpen={dialogOpen}
        view={values.fileLocks}
        saving={settings.fileLockSaving}
        onClose={() => setDialogOpen(false)}
        onAdd={(entry) => addLockEntries([entry])}
        onPick={() => void pickLockFiles()}
        onRemove={removeLockEntry}
      />
    </div>
  );
}
