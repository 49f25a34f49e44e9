import { Clock3, LoaderCircle, RefreshCw } from 'lucide-react';
import { useMemo, type FormEvent } from 'react';

import { Button } from '../../components/ui';
import type { NavigateToPage } from '../../types/pages';
import { EditJobModal } from './components/EditJobModal';
import { HistoryModal } from './components/HistoryModal';
import { JobCard } from './components/JobCard';
import { JobFormFields, type JobFormChoices } from './components/JobFormFields';
import { MessageBox } from './components/MessageBox';
import { agentChoices, jobTitle, modelChoices, needsGateway, timeZoneChoices, toolGroups } from './cronView';
import { useCronPage } from './hooks/useCronPage';

export interface CronPageProps {
  onNavigateToPage: NavigateToPage;
}

const browserTimeZone = (): string | undefined => {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    return undefined;
  }
};

/** OpenClaw's scheduled tasks: the job cards, the create form, the edit and history modals. */
export function CronPage({ onNavigateToPage }: CronPageProps) {
  const page = useCronPage();
  const { jobs, createForm, editForm, editing } = page;

  const choices: JobFormChoices = useMemo(() => {
    const forms = editing ? [createForm, editForm] : [createForm];
    return {
      timeZones: timeZoneChoices(browserTimeZone(), jobs, forms),
      agents: agentChoices(page.agents, jobs, forms),
      models: modelChoices(page.models, jobs, forms),
      toolGroups: toolGroups(jobs, forms),
    };
  }, [jobs, createForm, editForm, editing, page.agents, page.models]);

  const modalOpen = editing !== null || page.historyJob !== null;

  const submitCreate = (event: FormEvent) => {
    event.preventDefault();
    if (!page.creating) void page.create();
  };

  let list;
  if (page.loading && jobs.length === 0) {
    list = (
      <p className="flex items-center justify-center gap-2 py-10 text-sm text-text-secondary">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        正在加载 Cron 任务...
      </p>
    );
  } else if (jobs.length === 0) {
    list = <p className="py-10 text-center text-sm text-text-secondary">还没有 Cron 任务，先在下方创建一个。</p>;
  } else {
    list = (
      <div className="space-y-4">
        {jobs.map((job) => (
          <JobCard
            key={job.id}
            job={job}
            busy={page.busy[job.id] ?? null}
            onEdit={page.openEdit}
            onHistory={(j) => void page.openHistory(j)}
            onRun={(j) => void page.runNow(j)}
            onToggle={(j) => void page.toggle(j)}
            onRemove={(j) => void page.remove(j)}
          />
        ))}
      </div>
    );
  }

  return (
    <div data-page="cron" className="space-y-4">
      <section
        aria-label="定时任务"
        className="space-y-4 rounded-2xl border border-border-secondary bg-card p-5 shadow-card"
      >
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h2 className="flex items-center gap-2 text-lg font-semibold text-text-primary">
              <Clock3 className="h-5 w-5 text-accent" aria-hidden="true" />
              定时任务
            </h2>
            <p className="mt-1 text-sm text-text-secondary">
              基于本地 `openclaw cron` 管理周期任务，覆盖查看、创建、编辑、启停和运行历史。
            </p>
          </div>
          <Button variant="secondary" disabled={page.loading} onClick={() => void page.refresh()}>
            {page.loading ? (
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
            ) : (
              <RefreshCw className="h-4 w-4" aria-hidden="true" />
            )}
            刷新列表
          </Button>
        </div>
        {!modalOpen && page.success && <MessageBox kind="success" text={page.success} />}
        {!modalOpen && page.error && (
          <MessageBox kind="error" text={page.error}>
            {needsGateway(page.error) && (
              <div className="flex flex-wrap gap-2">
                <Button disabled={page.startingService} onClick={() => void page.startService()}>
                  {page.startingService && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
                  启动服务
                </Button>
                <Button variant="secondary" onClick={() => void onNavigateToPage('dashboard')}>
                  前往仪表盘
                </Button>
                <Button variant="secondary" onClick={() => void onNavigateToPage('settings')}>
                  检查网页访问设置
                </Button>
              </div>
            )}
          </MessageBox>
        )}
        {list}
      </section>

      <section
        aria-label="新建任务"
        className="space-y-4 rounded-2xl border border-border-secondary bg-card p-5 shadow-card"
      >
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h2 className="text-lg font-semibold text-text-primary">新建任务</h2>
            <p className="mt-1 text-sm text-text-secondary">
              参考第三方客户端的工作台组织方式，先补齐官方最常用的调度参数。
            </p>
          </div>
          <span className="rounded-full bg-elevated px-2.5 py-1 text-xs font-medium text-text-secondary">
            默认内部运行
          </span>
        </div>
        <form aria-label="新建任务" onSubmit={submitCreate} className="space-y-4">
          <JobFormFields
            form={createForm}
            onChange={page.setCreateForm}
            choices={choices}
            variant="create"
            disabled={page.creating}
          />
          <div className="flex justify-end">
            <Button type="submit" disabled={page.creating}>
              {page.creating && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
              创建任务
            </Button>
          </div>
        </form>
      </section>

      <EditJobModal
        isOpen={editing !== null}
        form={editForm}
        onChange={page.setEditForm}
        choices={choices}
        saving={page.saving}
        error={editing !== null ? page.error : null}
        onClose={page.closeEdit}
        onSave={() => void page.saveEdit()}
      />
      <HistoryModal
        jobName={page.historyJob ? jobTitle(page.historyJob) : null}
        runs={page.runs}
        loading={page.historyLoading}
        error={page.historyJob !== null ? page.error : null}
        onClose={page.closeHistory}
      />
    </div>
  );
}
