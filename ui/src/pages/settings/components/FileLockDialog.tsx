import { X } from 'lucide-react';
import { useState } from 'react';

import { Button, Input, Modal } from '../../../components/ui';
import type { FileLockView } from '../../../lib/fileLocks';
import { WithCode } from './SettingsCard';

/** "管理统一文件锁名单": the built-in names, the user's entries, and adding or removing one. */
export function FileLockDialog({
  isOpen,
  view,
  saving,
  onClose,
  onAdd,
  onPick,
  onRemove,
}: {
  isOpen: boolean;
  view: FileLockView;
  saving: boolean;
  onClose: () => void;
  onAdd: (entry: string) => void;
  onPick: () => void;
  onRemove: (entry: string) => void;
}) {
  const [draft, setDraft] = useState('');

  const add = () => {
    if (draft.trim() === '') return;
    onAdd(draft.trim());
    setDraft('');
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      closeOnEsc
      title="管理统一文件锁名单"
      panelClassName="max-w-2xl"
      footer={
        <Button variant="secondary" onClick={onClose}>
          关闭
        </Button>
      }
    >
      <p className="text-sm text-text-secondary">
        <WithCode text="内置规则不可删除。手动添加时，输入文件名表示锁定 `.openclaw` 下所有同名文件；输入绝对路径表示只锁对应文件。" />
      </p>
      <div className="flex gap-2">
        <Input
          name="file-lock-entry"
          aria-label="输入文件名或绝对路径"
          placeholder="输入文件名或绝对路径"
          className="text-text-primary"
          value={draft}
          disabled={saving}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              add();
            }
          }}
        />
        <Button className="shrink-0 whitespace-nowrap" disabled={saving} onClick={add}>
          添加
        </Button>
        <Button variant="secondary" className="shrink-0 whitespace-nowrap" disabled={saving} onClick={onPick}>
          选择文件
        </Button>
      </div>
      <section aria-label="内置名单" className="space-y-2">
        <h3 className="text-sm font-semibold text-text-primary">内置名单</h3>
        <ul className="flex flex-wrap gap-2">
          {view.builtInPaths.map((name) => (
            <li key={name} className="inline-flex items-center gap-2 rounded-full bg-elevated px-3 py-1 text-xs text-text-primary">
              <span className="font-mono">{name}</span>
              <span className="text-text-tertiary">不可删除</span>
            </li>
          ))}
        </ul>
      </section>
      <section aria-label="自定义名单" className="space-y-2">
        <h3 className="text-sm font-semibold text-text-primary">自定义名单</h3>
        {view.protectedPaths.length === 0 ? (
          <p className="text-xs text-text-secondary">还没有自定义名单。</p>
        ) : (
          <ul className="flex flex-wrap gap-2">
            {view.protectedPaths.map((entry) => (
              <li
                key={entry}
                className="inline-flex max-w-full items-center gap-2 rounded-full bg-blue-50 px-3 py-1 text-xs text-blue-800 dark:bg-blue-500/10 dark:text-blue-400"
              >
                <span className="truncate font-mono" title={entry}>
                  {entry}
                </span>
                <button
                  type="button"
                  title="移出名单"
                  aria-label={`移出名单 ${entry}`}
                  disabled={saving}
                  onClick={() => onRemove(entry)}
                  className="text-blue-500 hover:text-blue-700 disabled:opacity-50 dark:text-blue-400 dark:hover:text-blue-300"
                >
                  <X className="h-3.5 w-3.5" aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </Modal>
  );
}
