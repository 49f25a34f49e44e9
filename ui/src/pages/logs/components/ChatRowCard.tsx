import { useState } from 'react';

import { copyText } from '../../../lib/clipboard';
import { cn } from '../../../lib/cn';
import type { ChatTraceEvent } from '../../../types/chat';
import { rowHint } from '../chat/hints';
import type { ChatRow } from '../chat/rows';
import { badgeTime, rowCopyText } from '../chat/texts';
import { collapseTrace } from '../chat/trace';
import { TONE_CLASSES } from '../tone';
import { TraceBlock } from './TraceBlock';

const chip = 'rounded-full bg-gray-500/10 px-2 py-0.5 text-xs text-text-secondary';
const action = 'rounded-md border border-border-secondary px-2 py-0.5 text-xs text-text-primary hover:bg-card-hover';

function previewLines(row: ChatRow): string[] {
  const events = row.group?.events ?? [];
  const nonSend = events.filter((e) => e.kind !== 'send');
  const pool = nonSend.length > 0 ? nonSend : events;
  return [...new Set(pool.map((e) => e.summary))].slice(0, 3);
}

/** One conversation turn (or session) with its log events and, opened, its trajectory. */
export function ChatRowCard({
  row,
  expanded,
  onToggle,
  trace,
  traceLoading,
}: {
  row: ChatRow;
  expanded: boolean;
  onToggle: () => void;
  trace: ChatTraceEvent[] | undefined;
  traceLoading: boolean;
}) {
  const [copied, setCopied] = useState(false);
  const { turn, group, fallbackGroup } = row;
  const linked = group ?? fallbackGroup;
  const hint = rowHint(group);
  const counters: [string, number][] = [
    ['发送', group?.sendCount ?? 0],
    ['模型', group?.modelCount ?? 0],
    ['诊断', group?.diagnosticCount ?? 0],
    ['渠道异常', group?.channelIssueCount ?? 0],
    ['健康告警', group?.healthIssueCount ?? 0],
    ['错误', group?.errorCount ?? 0],
  ];
  const copy = async () => {
    if (!(await copyText(rowCopyText(row)))) return;
    setCopied(true);
    setTimeout(() => setCopied(false), 1500);
  };
  const preview = turn ? null : previewLines(row);

  return (
    <article aria-label={row.sessionKey} className="rounded-xl border border-border-secondary bg-white p-3 dark:bg-white/5">
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="break-all font-mono text-sm font-medium text-text-primary">{row.sessionKey}</span>
        <span className="rounded-full bg-gray-900/80 px-2 py-0.5 font-mono text-xs text-white dark:bg-white/80 dark:text-gray-900">
          {badgeTime(turn?.turn_timestamp_ms ?? null)}
        </span>
        {group?.isSuspicious && <span className="rounded-full bg-red-500/15 px-2 py-0.5 text-xs font-medium text-red-700 dark:text-red-300">疑似异常</span>}
        {linked?.channel && <span className={chip}>渠道 {linked.channel}</span>}
        {linked?.routePath && <span className={chip}>链路 {linked.routePath}</span>}
        {turn?.agent_id && <span className={chip}>代理 {turn.agent_id}</span>}
        {turn?.chat_type && <span className={chip}>类型 {turn.chat_type}</span>}
        <div className="ml-auto flex gap-1.5">
          <button type="button" className={action} title="复制当前对话排查摘要" onClick={() => void copy()}>
            {copied ? '已复制' : '复制'}
          </button>
          <button type="button" className={action} title={expanded ? '收起会话详情' : '展开会话详情'} aria-expanded={expanded} onClick={onToggle}>
            {expanded ? '收起' : '详情'}
          </button>
        </div>
      </div>
      {turn && <p className="mt-1 text-xs text-text-tertiary">第 {turn.turn_index + 1} 轮对话记录</p>}
      <p className={cn('mt-2 rounded-lg border px-2 py-1 text-xs', TONE_CLASSES[hint.tone])}>{hint.text}</p>
      {group ? (
        <p className="mt-1 text-xs text-text-secondary">{group.descriptor}</p>
      ) : (
        fallbackGroup && <p className="mt-1 text-xs text-text-secondary">当前轮次暂未关联到明确链路，最近会话链路：{fallbackGroup.descriptor}</p>
      )}
      <div className="mt-1 flex flex-wrap gap-1.5 text-xs text-text-tertiary">
        <span>事件 {group?.eventCount ?? 0}</span>
        {trace !== undefined && <span>链路 {collapseTrace(trace).length}</span>}
        {counters
          .filter(([, n]) => n > 0)
          .map(([label, n]) => (
            <span key={label}>
              {label} {n}
            </span>
          ))}
      </div>
      <div className="mt-2 space-y-1 rounded-lg bg-gray-500/5 p-2 text-sm">
        {turn && (turn.user_text || turn.assistant_text) ? (
          <>
            {turn.user_text && (
              <p className="whitespace-pre-wrap break-words">
                <span className="mr-1.5 rounded bg-sky-500/15 px-1 text-xs text-sky-700 dark:text-sky-300">用户</span>
                {turn.user_text}
              </p>
            )}
            {turn.assistant_text && (
              <p className="whitespace-pre-wrap break-words">
                <span className="mr-1.5 rounded bg-violet-500/15 px-1 text-xs text-violet-700 dark:text-violet-300">AI</span>
                {turn.assistant_text}
              </p>
            )}
          </>
        ) : preview && preview.length > 0 ? (
          preview.map((line) => (
            <p key={line} className="break-all font-mono text-xs text-text-secondary">
              {line}
            </p>
          ))
        ) : (
          <p className="text-xs text-text-tertiary">暂无可展示的聊天内容摘要</p>
        )}
      </div>
      {expanded && <TraceBlock events={trace} loading={traceLoading} sessionKey={row.sessionKey} isTurn={turn !== null} />}
    </article>
  );
}
