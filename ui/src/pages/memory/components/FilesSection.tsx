import { FolderOpen, FolderTree, LoaderCircle } from 'lucide-react';
import { useId } from 'react';

import { TextEditor } from '../../../components/editing';
import { Button, selectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { MemoryFilesState } from '../hooks/useMemoryFiles';
import { editorStateWord, fileOptionText, newEditorState, workspaceOf } from '../memoryFiles';
import { fileDescription } from '../memoryView';
import { chipClass, ErrorText, Panel, RefreshButton } from './Panel';

/** "工作区文件": the configuration folder, the file selector and the editor of the chosen file. */
export function FilesSection({
  files: state,
  onOpenConfigDir,
  onOpenWorkspace,
}: {
  files: MemoryFilesState;
  onOpenConfigDir: () => void;
  onOpenWorkspace: (path: string) => void;
}) {
  const selectId = useId();
  const { overview, files, editors, selected } = state;
  const file = files.find((entry) => entry.path === selected);
  const editor = selected !== null ? (editors[selected] ?? newEditorState()) : null;
  const workspace = workspaceOf(file, overview);
  const configDir = overview?.workspace?.configDir?.trim() ?? '';
  const totalFiles = Array.isArray(overview?.workspace?.files) ? overview.workspace.files.length : 0;

  let fileArea;
  if (files.length === 0) {
    fileArea = (
      <p className="text-sm text-text-secondary">{state.loading ? '正在读取工作区文件...' : '暂未发现 Memory 工作区文件。'}</p>
    );
  } else if (file && editor && selected !== null) {
    fileArea = (
      <FileEditor
        path={selected}
        state={state}
        agentLabel={file.agentName?.trim() || file.agentId?.trim() || '当前工作区'}
        workspace={workspace}
      />
    );
  }

  return (
    <Panel
      title="工作区文件"
      description="每个 agent 的 workspace 都会单独展示 `MEMORY.md`、`dreams.md` 和 `memory/` 子目录文件。"
      icon={<FolderTree className="h-5 w-5 text-accent" aria-hidden="true" />}
      actions={
        <RefreshButton loading={state.loading} onClick={() => void state.load()}>
          刷新列表
        </RefreshButton>
      }
    >
      {state.overviewError !== null && <ErrorText>{state.overviewError}</ErrorText>}
      <div className="space-y-2 rounded-xl border border-border-secondary bg-elevated px-4 py-3">
        <p className="text-xs text-text-tertiary">配置目录</p>
        <p className="break-all font-mono text-sm text-text-primary">{configDir || '暂未读取'}</p>
        <p className="text-xs text-text-secondary">
          {`已发现 ${overview?.workspace?.workspaceCount ?? 0} 个 workspace，文件总数 ${totalFiles}。`}
        </p>
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" onClick={onOpenConfigDir}>
            <FolderOpen className="h-4 w-4" aria-hidden="true" />
            打开配置目录
          </Button>
          <Button variant="secondary" disabled={workspace.trim() === ''} onClick={() => onOpenWorkspace(workspace)}>
            <FolderOpen className="h-4 w-4" aria-hidden="true" />
            打开当前 Workspace
          </Button>
        </div>
      </div>
      {files.length > 0 && (
        <div className="space-y-1.5">
          <label htmlFor={selectId} className="block text-sm font-medium text-text-primary">
            选择文件
          </label>
          <select
            id={selectId}
            aria-label="选择文件"
            className={selectClass}
            value={selected ?? ''}
            onChange={(event) => state.select(event.target.value)}
          >
            {files.map((entry) => (
              <option key={entry.path} value={entry.path}>
                {fileOptionText(entry, editors[entry.path]?.exists ?? entry.exists)}
              </option>
            ))}
          </select>
          <p className="text-xs text-text-tertiary">
            统一文件锁已迁移到设置页配置；命中名单的记忆文件会在这里自动只读。根记忆文件现在按各个 agent 的 workspace 分开解析。
          </p>
        </div>
      )}
      {fileArea}
    </Panel>
  );
}

function FileEditor({
  path,
  state,
  agentLabel,
  workspace,
}: {
  path: string;
  state: MemoryFilesState;
  agentLabel: string;
  workspace: string;
}) {
  const editor = state.editors[path] ?? newEditorState();
  const name = editor.name || path;
  const locked = state.isLocked(path);
  const changed = editor.content !== editor.savedContent;

  let body;
  // A file read again keeps its editor: text typed meanwhile stays, and so does the focus.
  if (editor.loading && !editor.loaded) {
    body = <p className="text-sm text-text-secondary">正在读取文件内容...</p>;
  } else if (editor.exists) {
    body = (
      <TextEditor
        value={editor.content}
        onChange={(content) => state.change(path, content)}
        onBlur={() => state.leave(path)}
        onSave={() => state.save(path)}
        readOnly={locked || !editor.loaded}
        saving={editor.saving}
        saveDisabled={locked || editor.saving || !changed}
        placeholder={`在这里编辑 ${name} 的内容...`}
        dialogTitle={`${locked ? '查看' : '编辑'} ${name}`}
        expandTooltip={locked ? '查看' : '编辑'}
        ariaLabel={`${name} 内容`}
      />
    );
  } else {
    body = (
      <div className="space-y-2 rounded-lg border border-dashed border-border-primary p-4">
        <p className="text-sm text-text-primary">{`当前 workspace 中还没有 ${name}`}</p>
        <p className="text-xs text-text-secondary">点击下方按钮创建文件，创建后即可直接编辑，并在失焦时自动保存。</p>
        {locked && (
          <p className="text-xs text-amber-600 dark:text-amber-300">当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。</p>
        )}
        <Button disabled={editor.saving || locked} onClick={() => void state.save(path, true)}>
          {editor.saving && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
          {editor.saving ? '创建中...' : `创建 ${name}`}
        </Button>
      </div>
    );
  }

  const footer = locked
    ? '当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。'
    : editor.exists
      ? '失焦后自动保存到当前 workspace 中的同名记忆文件。'
      : '根目录记忆文件缺失时可直接在这里创建；已有文件支持放大弹窗编辑。';

  return (
    <div aria-label={`文件 ${name}`} role="group" className="space-y-3 rounded-xl border border-border-secondary px-4 py-3">
      <div className="flex flex-wrap items-center gap-2">
        <p className="text-sm font-semibold text-text-primary">{name}</p>
        <span className="text-xs text-text-secondary">{agentLabel}</span>
        {editor.category && <span className={cn(chipClass, 'bg-elevated text-text-secondary')}>{editor.category}</span>}
        <span
          className={cn(
            chipClass,
            editor.exists ? 'bg-green-500/10 text-green-700 dark:text-green-400' : 'bg-amber-500/15 text-amber-700 dark:text-amber-300',
          )}
        >
          {editor.exists ? '存在' : '缺失'}
        </span>
      </div>
      <p className="text-xs text-text-secondary">{fileDescription(name, editor.category, editor.relativePath)}</p>
      <div className="space-y-0.5 break-all text-xs text-text-tertiary">
        <p>
          Workspace: <span className="font-mono">{workspace || '未知'}</span>
        </p>
        <p>
          文件路径: <span className="font-mono">{editor.relativePath || editor.path || path}</span>
        </p>
      </div>
      {editor.error && <ErrorText>{editor.error}</ErrorText>}
      {body}
      <div role="status" aria-label="文件状态" className="flex flex-wrap items-center gap-2 text-xs text-text-secondary">
        <span>{footer}</span>
        {locked && <span className={cn(chipClass, 'bg-amber-500/15 text-amber-700 dark:text-amber-300')}>统一文件锁</span>}
        <span className={cn(chipClass, 'bg-elevated text-text-primary')}>
          {(editor.saving || editor.loading) && <LoaderCircle className="h-3 w-3 animate-spin" aria-hidden="true" />}
          {editorStateWord(editor)}
        </span>
        {state.saveNotice && <span>{state.saveNotice}</span>}
      </div>
    </div>
  );
}
