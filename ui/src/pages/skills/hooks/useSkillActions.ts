import { useCallback, useRef, useState, useEffect, type Dispatch, type SetStateAction } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { SkillListItem } from '../../../types/skills';
import { isBuiltinSkill, skillConfigToSend } from '../skillsView';

export interface SkillNotice {
  type: 'success' | 'error';
  message: string;
}

export interface SkillActions {
  notice: SkillNotice | null;
  toggling: string | null;
  saving: boolean;
  uninstalling: string | null;
  uninstallCandidate: SkillListItem | null;
  toggle: (item: SkillListItem) => Promise<void>;
  saveSettings: (item: SkillListItem, form: Record<string, string>) => Promise<void>;
  askUninstall: (item: SkillListItem) => void;
  cancelUninstall: () => void;
  confirmUninstall: () => Promise<void>;
}

function withEnabled(list: SkillListItem[], id: string, enabled: boolean): SkillListItem[] {
  return list.map((item) => (item.id === id ? { ...item, enabled } : item));
}

/** The switch, the settings save and the uninstall of the page's skills. */
export function useSkillActions(
  setList: Dispatch<SetStateAction<SkillListItem[]>>,
  refresh: () => Promise<void>,
): SkillActions {
  const [notice, setNotice] = useState<SkillNotice | null>(null);
  const [toggling, setToggling] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [uninstalling, setUninstalling] = useState<string | null>(null);
  const [uninstallCandidate, setUninstallCandidate] = useState<SkillListItem | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const toggle = useCallback(
    async (item: SkillListItem) => {
      const next = !item.enabled;
      setNotice(null);
      setToggling(item.id);
      setList((list) => withEnabled(list, item.id, next));
      try {
        await BackendApi.saveSkillConfig(
          item.id,
          next,
          { ...item.config_values },
          item.install_mode ?? null,
          item.package_name ?? null,
        );
      } catch (error) {
        console.error('切换技能状态失败:', error);
        if (mounted.current) {
          setList((list) => withEnabled(list, item.id, item.enabled));
          setNotice({ type: 'error', message: `切换 ${item.name} 失败：${errorText(error)}` });
        }
      } finally {
        // The switch stays busy until the list is read again: a second switch meanwhile would
        // race the listing that is still on its way.
        await refresh();
        if (mounted.current) setToggling(null);
      }
    },
    [setList, refresh],
  );

  const saveSettings = useCallback(
    async (item: SkillListItem, form: Record<string, string>) => {
      setSaving(true);
      try {
        await BackendApi.saveSkillConfig(
          item.id,
          item.enabled,
          skillConfigToSend(form),
          item.install_mode ?? null,
          item.package_name ?? null,
        );
        await refresh();
      } catch (error) {
        window.alert(errorText(error));
      } finally {
        if (mounted.current) setSaving(false);
      }
    },
    [refresh],
  );

  const askUninstall = useCallback((item: SkillListItem) => setUninstallCandidate(item), []);

  const cancelUninstall = useCallback(() => {
    if (uninstalling === null) setUninstallCandidate(null);
  }, [uninstalling]);

  const confirmUninstall = useCallback(async () => {
    const item = uninstallCandidate;
    if (!item || !item.installed || isBuiltinSkill(item)) return;
    setUninstalling(item.id);
    try {
      await BackendApi.uninstallSkill(item.id, item.package_name ?? null);
      await refresh();
      if (mounted.current) setUninstallCandidate((shown) => (shown?.id === item.id ? null : shown));
    } catch (error) {
      window.alert(errorText(error));
    } finally {
      if (mounted.current) setUninstalling(null);
    }
  }, [uninstallCandidate, refresh]);

  return {
    notice,
    toggling,
    saving,
    uninstalling,
    uninstallCandidate,
    toggle,
    saveSettings,
    askUninstall,
    cancelUninstall,
    confirmUninstall,
  };
}
