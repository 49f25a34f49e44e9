import { FileArchive, FolderOpen, LoaderCircle } from 'lucide-react';
import { useEffect, useId, useState } from 'react';

import { Button, Input, Modal } from '../../../components/ui';
import { BackendApi } from '../../../lib/api';
import { cn } from '../../../lib/cn';
import { errorText } from '../../../lib/errors';
import { openPathPicker } from '../../../lib/pathPicker';
import type { SkillInstallSource } from '../../../types/skills';

export interface InstallDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Called after a successful install, before the dialog closes. */
  onInstalled: () => void;
}

const MODES: { mode: SkillInstallSource; label: string }[] = [
  { mode: 'npm', label: 'npm 包' },
  { mode: 'local', label: '本地路径' },
];

/** Installs a skill from an npm package or a local zip file or folder. */
export function InstallDialog({ isOpen, onClose, onInstalled }: InstallDialogProps) {
  const [mode, setMode] = useState<SkillInstallSource>('npm');
  const [input, setInput] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const inputId = useId();

  useEffect(() => {
    if (!isOpen) return;
    setMode('npm');
    setInput('');
    setError(null);
  }, [isOpen]);

  const chooseMode = (next: SkillInstallSource) => {
    setMode(next);
    setInput('');
    setError(null);
  };

  const pick = async (directory: boolean) => {
    try {
      const chosen = await openPathPicker(
        directory
          ? { directory: true, multiple: false, defaultPath: input }
          : { multiple: false, defaultPath: input, filters: [{ name: 'Skill Bundle', extensions: ['zip'] }] },
      );
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (typeof path === 'string' && path !== '') {
        setInput(path);
        setError(null);
      }
    } catch (pickError) {
      setError(`${directory ? '选择技能目录失败: ' : '选择 zip 技能包失败: '}${errorText(pickError)}`);
    }
  };

  const install = async () => {
    const source = input.trim();
    if (installing || source === '') return;
    setInstalling(true);
    setError(null);
    try {
      await BackendApi.installCustomSkill(source, mode);
      onInstalled();
      onClose();
    } catch (installError) {
      setError(errorText(installError));
    } finally {
      setInstalling(false);
    }
  };

  const npm = mode === 'npm';
  const label = npm ? 'npm 包名' : '本地路径 (zip 或文件夹)';
  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="安装自定义技能"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button onClick={() => void install()} disabled={installing || input.trim() === ''}>
            {installing && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
            {installing ? '安装中...' : '安装'}
          </Button>
        </>
      }
    >
      <div className="flex gap-2" role="group" aria-label="安装来源">
        {MODES.map(({ mode: option, label: text }) => (
          <button
            key={option}
            type="button"
            aria-pressed={mode === option}
            onClick={() => chooseMode(option)}
            className={cn(
              'flex-1 rounded-lg border px-3 py-2 text-sm font-medium transition-colors',
              mode === option
                ? 'border-accent bg-accent/10 text-accent'
                : 'border-border-primary text-text-secondary hover:bg-card-hover',
            )}
          >
            {text}
          </button>
        ))}
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor={inputId} className="text-sm font-medium text-text-primary">
          {label}
        </label>
        <Input
          id={inputId}
          name="skill-source"
          value={input}
          placeholder={npm ? '@scope/package-name' : 'C:\\path\\to\\skill 或 /path/to/skill.zip'}
          onChange={(event) => {
            setInput(event.target.value);
            setError(null);
          }}
          onKeyDown={(event) => {
            if (event.key === 'Enter') void install();
          }}
        />
        <p className="text-xs text-text-secondary">
          {npm ? '输入 npm 包名，例如: @openclaw/voice-call, my-custom-skill' : '输入 zip 文件或文件夹的完整路径'}
        </p>
        {!npm && (
          <div className="flex gap-2">
            <Button variant="secondary" className="flex-1" onClick={() => void pick(false)}>
              <FileArchive className="h-4 w-4" aria-hidden="true" />
              选择 zip 技能包
            </Button>
            <Button variant="secondary" className="flex-1" onClick={() => void pick(true)}>
              <FolderOpen className="h-4 w-4" aria-hidden="true" />
              选择技能目录
            </Button>
          </div>
        )}
        {error !== null && (
          <pre
            role="alert"
            className="max-h-48 overflow-y-auto whitespace-pre-wrap break-words rounded-lg border border-red-200 bg-red-50 px-3 py-2 font-sans text-sm text-red-600 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400"
          >
            {error}
          </pre>
        )}
      </div>
    </Modal>
  );
}
