import { FileText, LoaderCircle } from 'lucide-react';
import { useId } from 'react';

import { TextEditor } from '../../../components/editing';
import { Button, selectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { BOOTSTRAP_FILES, fileStatusHint, fileStatusWord } from '../bootstrapFiles';
import type { BootstrapFilesState } from '../hooks/useBootstrapFiles';
import { chipClass, CollapsibleCard, Field } from './Section';

export function BootstrapCard({
  bootstrap,
  savedWorkspace,
  workingWorkspace,
}: {
  bootstrap: BootstrapFilesState;
  savedWorkspace: string;
  workingWorkspace: string;
}) {
  const selectId = useId();
  const { files, selected, note } = bootstrap;
  const info = BOOTSTRAP_FILES.find((file) => file.name === selected) ?? BOOTSTRAP_FILES[0];
  const state = files[selected];
  const locked = bootstrap.isLocked(selected);
  const pending = workingWorkspace.trim() !== savedWorkspace.trim();
  const saving = state?.saving === true;
  const shownPath = state?.path || `${savedWorkspace || workingWorkspace}/${selected}`;

  let body;
  if (state?.loading) {
    body = <p className="text-sm text-text-secondary">正在读取文件内容...</p>;
  } else if (state?.exists) {
    body = (
      <TextEditor
        value={state.content}
        onChange={(content) => bootstrap.change(selected, content)}
        onBlur={() => bootstrap.leave(selected)}
        onSave={() => bootstrap.save(selected)}
        readOnly={locked}
        disabled={pending}
        saving={saving}
        saveDisabled={locked || pending || saving || state.content === state.savedContent}
        placeholder={`在这里编写 ${selected} 的内容...`}
        dialogTitle={`${locked ? '查看' : '编辑'} ${selected}`}
        expandTooltip={locked ? '查看' : '编辑'}
        ariaLabel={`${selected} 内容`}
      />
    );
  } else {
    body = (
      <div className="space-y-2 rounded-lg border border-dashed border-border-primary p-4">
        <p className="text-sm text-text-primary">{`当前工作空间中还没有 ${selected}`}</p>
        <p className="text-xs text-text-secondary">先创建这个 bootstrap 文件，创建后即可在下方直接编辑，失焦自动保存。</p>
        {locked && (
          <p className="text-xs text-amber-600 dark:text-amber-300">当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。</p>
        )}
        <Button disabled={pending || saving || locked} onClick={() => void bootstrap.save(selected, true)}>
          {saving ? '创建中...' : `创建 ${selected}`}
        </Button>
      </div>
    );
  }

  return (
    <CollapsibleCard
      title="Bootstrap 文件"
      description="这组文件与当前代理的工作空间强关联，会作为上游定义的 bootstrap 上下文参与注入。"
      icon={<FileText className="h-5 w-5 text-accent" aria-hidden="true" />}
    >
      {pending && (
        <p role="note" className="rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-sm text-amber-700 dark:text-amber-300">
          工作空间路径已修改但尚未保存。请先保存代理配置，再编辑 bootstrap 文件，避免写入旧目录。
        </p>
      )}
      <Field label="选择文件" htmlFor={selectId}>
        <select id={selectId} className={selectClass} value={selected} onChange={(event) => bootstrap.select(event.target.value)}>
          {BOOTSTRAP_FILES.map((file) => (
            <option key={file.name} value={file.name}>
              {`${file.label} · ${file.name} · ${files[file.name]?.exists ? '已存在' : '未创建'}`}
            </option>
          ))}
        </select>
      </Field>
      <p className="text-xs text-text-tertiary">统一文件锁已迁移到设置页配置；命中名单的 Bootstrap 文件会在这里自动只读。</p>
      <div className="space-y-1">
        <p className="flex items-center gap-2 text-sm font-medium text-text-primary">
          {info.name}
          <span className={cn(chipClass, 'bg-elevated text-text-secondary')}>{state?.exists ? '已创建' : '未创建'}</span>
        </p>
        <p className="text-xs text-text-secondary">{info.description}</p>
        <p className="break-all text-xs text-text-tertiary">
          文件路径: <span className="font-mono">{shownPath}</span>
        </p>
      </div>
      {state?.error && (
        <p role="alert" className="whitespace-pre-wrap rounded-lg border border-red-500/30 bg-red-500/10 px-3 py-2 text-sm text-red-600 dark:text-red-400">
          {state.error}
        </p>
      )}
      {body}
      <div role="status" aria-label="文件状态" className="flex flex-wrap items-center gap-2 text-xs text-text-secondary">
        <span>{fileStatusHint(state, locked)}</span>
        {locked && <span className={cn(chipClass, 'bg-amber-500/15 text-amber-700 dark:text-amber-300')}>统一文件锁</span>}
        <span className={cn(chipClass, 'bg-elevated text-text-primary')}>
          {saving && <LoaderCircle className="h-3 w-3 animate-spin" aria-hidden="true" />}
          {fileStatusWord(state)}
        </span>
        {note && <span>{note}</span>}
      </div>
    </CollapsibleCard>
  );
}
