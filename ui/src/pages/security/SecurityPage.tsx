import { LoaderCircle, RefreshCw, ShieldCheck, TriangleAlert, Wrench } from 'lucide-react';

import { Button } from '../../components/ui';
import { cn } from '../../lib/cn';
import type { SecurityIssue } from '../../types/security';
import { AdviceBox } from './components/AdviceBox';
import { IssueRow } from './components/IssueRow';
import { buildAdviceText, sortBySeverity } from './findings';
import { useSecurityScan } from './hooks/useSecurityScan';

function IssueList({
  heading,
  issues,
  selected,
  onToggle,
}: {
  heading: string;
  issues: SecurityIssue[];
  selected: ReadonlySet<string>;
  onToggle: (issue: SecurityIssue) => void;
}) {
  if (issues.length === 0) return null;
  const label = `${heading} (${issues.length})`;
  return (
    <section aria-label={label}>
      <h3 className="mb-2 text-sm font-semibold text-text-primary">{label}</h3>
      <ul className="space-y-2">
        {issues.map((issue) => (
          <IssueRow key={issue.id} issue={issue} selected={selected.has(issue.id)} onToggle={onToggle} />
        ))}
      </ul>
    </section>
  );
}

/** The security page: the scan on open, the findings by severity, the fix and the advice. */
export function SecurityPage() {
  const { scanning, scanned, issues, scanError, selected, fixing, fixResult, manualText, scan, toggle, fix } =
    useSecurityScan();
  const sorted = sortBySeverity(issues);
  const high = sorted.filter((issue) => issue.severity === 'high');
  const others = sorted.filter((issue) => issue.severity !== 'high');
  const showAdvice = issues.some((issue) => !issue.fixable) || manualText !== '';

  let body;
  if (scanning) {
    body = (
      <p className="flex items-center gap-2 text-sm text-text-secondary">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        正在进行全面安全扫描...
      </p>
    );
  } else if (!scanned) {
    body = <p className="text-sm text-text-secondary">点击右上角"重新扫描"开始安全检测</p>;
  } else {
    body = (
      <div className="space-y-4">
        {fixResult && (
          <p
            role="status"
            className={cn(
              'rounded-lg px-3 py-2 text-sm',
              fixResult.success
                ? 'bg-green-500/10 text-green-700 dark:text-green-400'
                : 'bg-accent/10 text-accent',
            )}
          >
            {fixResult.message}
          </p>
        )}
        {scanError !== null ? (
          <p role="alert" className="rounded-lg bg-accent/10 px-3 py-2 text-sm text-accent">
            安全扫描失败: {scanError}
          </p>
        ) : issues.length === 0 ? (
          <div className="flex items-center gap-3 rounded-xl bg-green-500/10 px-4 py-3">
            <ShieldCheck className="h-6 w-6 text-green-500 dark:text-green-400" aria-hidden="true" />
            <div>
              <p className="font-medium text-green-700 dark:text-green-400">安全检测通过</p>
              <p className="text-sm text-text-secondary">未发现安全风险，系统配置良好</p>
            </div>
          </div>
        ) : (
          <>
            <IssueList heading="高风险项" issues={high} selected={selected} onToggle={toggle} />
            <IssueList heading="其他风险项" issues={others} selected={selected} onToggle={toggle} />
          </>
        )}
        {scanError === null && showAdvice && <AdviceBox text={manualText || buildAdviceText(issues)} />}
      </div>
    );
  }

  return (
    <div className="space-y-4" data-page="security">
      <div role="note" className="flex gap-3 rounded-2xl border border-amber-500/30 bg-amber-500/10 px-5 py-4">
        <TriangleAlert className="mt-0.5 h-5 w-5 shrink-0 text-amber-500 dark:text-amber-300" aria-hidden="true" />
        <div>
          <p className="font-semibold text-amber-700 dark:text-amber-400">危险权限警告</p>
          <p className="mt-1 text-sm text-text-secondary">
            本地运行 Agent 意味着 AI 可以直接访问你的文件系统和执行命令。请谨慎分配以下权限。
          </p>
        </div>
      </div>

      <section aria-label="安全扫描" className="rounded-2xl border border-border-secondary bg-card px-6 py-5 shadow-card">
        <div className="mb-4 flex items-center justify-between gap-3">
          <h2 className="text-lg font-semibold text-text-primary">安全扫描</h2>
          <div className="flex gap-2">
            <Button variant="secondary" onClick={() => void scan()} disabled={scanning}>
              <RefreshCw className={cn('h-4 w-4', scanning && 'animate-spin')} aria-hidden="true" />
              {scanning ? '扫描中...' : '重新扫描'}
            </Button>
            {selected.size > 0 && (
              <Button onClick={() => void fix()} disabled={fixing}>
                <Wrench className="h-4 w-4" aria-hidden="true" />
                {`修复选中项 (${selected.size})`}
              </Button>
            )}
          </div>
        </div>
        {body}
      </section>
    </div>
  );
}
