import { LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Button, Modal } from '../../components/ui';
import { cn } from '../../lib/cn';
import { errorText } from '../../lib/errors';
import { openPathPicker } from '../../lib/pathPicker';
import type { RegisterBeforeLeave } from '../../types/pages';
import { AdvancedCard } from './components/AdvancedCard';
import { AgentList } from './components/AgentList';
import { BootstrapCard } from './components/BootstrapCard';
import { CreateAgentDialog } from './components/CreateAgentDialog';
import { IdentityFields } from './components/IdentityFields';
import { RoutesCard } from './components/RoutesCard';
import { chipClass } from './components/Section';
import { ToolsCard } from './components/ToolsCard';
import { useAgentsPage } from './hooks/useAgentsPage';
import { useBootstrapFiles } from './hooks/useBootstrapFiles';

export interface AgentsPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
  onShowAgentsNavChange: (show: boolean) => void;
}

/** OpenClaw's agents: the list, and the selected agent's form edited as a working copy. */
export function AgentsPage({ registerBeforeLeave, onShowAgentsNavChange }: AgentsPageProps) {
  const page = useAgentsPage(onShowAgentsNavChange);
  const { working, saved } = page;
  const bootstrap = useBootstrapFiles(page.selectedId, saved?.workspace ?? '', page.lockView);
  const [createOpen, setCreateOpen] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);

  // Form edits are dropped on leaving, by design: nothing to ask before the switch.
  useEffect(() => {
    registerBeforeLeave(null);
    return () => registerBeforeLeave(null);
  }, [registerBeforeLeave]);

  const { setResult } = page;
  const pickFolder = useCallback(
    async (current: string, apply: (path: string) => void) => {
      try {
        const picked = await openPathPicker({
          directory: true,
          multiple: false,
          defaultPath: current.trim() === '' ? undefined : current,
        });
        if (typeof picked === 'string') apply(picked);
      } catch (error) {
        setResult({ success: false, message: `选择目录失败: ${errorText(error)}` });
      }
    },
    [setResult],
  );

  let form;
  if (page.loading) {
    form = (
      <div className="flex justify-center py-16">
        <LoaderCircle className="h-6 w-6 animate-spin text-text-tertiary" aria-label="加载中" />
      </div>
    );
  } else if (!working || !saved) {
    form = (
      <div className="rounded-xl border border-border-secondary bg-card px-6 py-16 text-center shadow-card">
        <p className="text-sm font-medium text-text-primary">暂无可编辑代理</p>
        <p className="mt-1 text-sm text-text-secondary">点击左上角加号创建新的代理配置。</p>
      </div>
    );
  } else {
    const edit = (agent: typeof working) => page.edit(() => agent);
    form = (
      <div className="space-y-4">
        <header className="space-y-3 rounded-xl border border-border-secondary bg-card p-4 shadow-card">
          <div className="flex items-center gap-3">
            <span className="text-3xl" aria-hidden="true">
              {working.emoji}
            </span>
            <div className="min-w-0 flex-1">
              <h2 className="flex items-center gap-2 text-lg font-semibold text-text-primary">
                <span className="truncate">{working.name}</span>
                {working.isDefault && (
                  <span className={cn(chipClass, 'bg-amber-500/15 text-amber-700 dark:text-amber-300')}>当前默认</span>
                )}
              </h2>
              <p className="truncate text-sm text-text-secondary">
                {working.theme || '设置代理身份、模型、渠道绑定和子代理权限'}
              </p>
            </div>
          </div>
          <ul aria-label="代理概要" className="flex flex-wrap gap-1.5">
            <li className={cn(chipClass, 'bg-elevated text-text-primary')}>{`ID: ${working.id}`}</li>
            <li className={cn(chipClass, 'bg-elevated text-text-primary')}>{`路由: ${working.bindings.length}`}</li>
            <li className={cn(chipClass, 'bg-elevated text-text-primary')}>{`沙箱: ${working.sandboxMode}`}</li>
            <li className={cn(chipClass, 'bg-elevated text-text-primary')}>
              {working.model ? '模型已覆盖' : '使用全局默认模型'}
            </li>
          </ul>
        </header>
        <IdentityFields
          agent={working}
          availableModels={page.availableModels}
          onChange={edit}
          onPickFolder={(current, apply) => void pickFolder(current, apply)}
        />
        <RoutesCard agent={working} routes={page.routes} onChange={edit} />
        <BootstrapCard bootstrap={bootstrap} savedWorkspace={saved.workspace} workingWorkspace={working.workspace} />
        <ToolsCard agent={working} onChange={edit} />
        <AdvancedCard agent={working} agents={page.agents} onChange={edit} />
        <div className="sticky bottom-0 flex justify-end gap-2 rounded-xl border border-border-secondary bg-card p-3 shadow-card">
          {saved.id !== 'main' && (
            <Button variant="danger" disabled={page.deleting} onClick={() => setConfirmDelete(true)}>
              {page.deleting ? '删除中...' : '删除代理'}
            </Button>
          )}
          <Button disabled={page.saving} onClick={() => void page.save()}>
            {page.saving && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
            {page.saving ? '保存中...' : '保存配置'}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <div data-page="agents" className="flex flex-col gap-4 lg:flex-row lg:items-start">
      <AgentList
        agents={page.agents}
        selectedId={page.selectedId}
        onSelect={page.select}
        onCreate={() => setCreateOpen(true)}
      />
      <div className="min-w-0 flex-1 space-y-4">
        {form}
        {page.result && (
          <div
            role={page.result.success ? 'status' : 'alert'}
            className={cn(
              'rounded-lg border px-4 py-3 text-sm',
              page.result.success
                ? 'border-green-500/30 bg-green-500/10 text-green-700 dark:text-green-400'
                : 'border-red-500/30 bg-red-500/10 text-red-600 dark:text-red-400',
            )}
          >
            <p className="font-semibold">{page.result.success ? '操作成功' : '操作失败'}</p>
            <p className="whitespace-pre-wrap">{page.result.message}</p>
          </div>
        )}
      </div>
      <CreateAgentDialog
        isOpen={createOpen}
        agents={page.agents}
        onClose={() => setCreateOpen(false)}
        onCreate={(input) => {
          setCreateOpen(false);
          void page.create(input);
        }}
      />
      <Modal
        isOpen={confirmDelete && saved !== null}
        onClose={() => {
          if (!page.deleting) setConfirmDelete(false);
        }}
        hideCloseButton={page.deleting}
        title="确认删除代理"
        footer={
          <>
            <Button variant="secondary" disabled={page.deleting} onClick={() => setConfirmDelete(false)}>
              取消
            </Button>
            <Button
              variant="danger"
              disabled={page.deleting}
              onClick={() => void page.remove().finally(() => setConfirmDelete(false))}
            >
              {page.deleting ? '删除中...' : '确认删除'}
            </Button>
          </>
        }
      >
        <p className="text-sm text-text-primary">{`删除后，代理 ${saved?.name ?? ''} 会从列表中移除。`}</p>
        <p className="text-sm text-text-secondary">确认后会直接执行删除操作。</p>
      </Modal>
    </div>
  );
}
