// The texts a row copies and the view exports, and how a row's time reads.

import type { ChatLogEvent } from './events';
import type { ChatLogGroup } from './groups';
import type { ChatRow } from './rows';
import { utcDate } from '../exportText';

export const COPY_EVENT_LIMIT = 40;

const pad = (n: number) => String(n).padStart(2, '0');

/** Local month/day and hours:minutes:seconds, or "时间未知". */
export function badgeTime(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return '时间未知';
  const d = new Date(ms);
  return `${pad(d.getMonth() + 1)}/${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

function eventBlock(e: ChatLogEvent): string {
  return `[${e.timeLabel}] [${e.fileLabel}] ${e.summary}\n${e.text}`;
}

function eventsText(group: ChatLogGroup): string {
  return group.events.slice(0, COPY_EVENT_LIMIT).map(eventBlock).join('\n\n');
}

function metrics(group: ChatLogGroup | null): string {
  const g = group;
  const pairs: [string, number][] = [
    ['事件', g?.eventCount ?? 0],
    ['发送', g?.sendCount ?? 0],
    ['模型', g?.modelCount ?? 0],
    ['诊断', g?.diagnosticCount ?? 0],
    ['渠道异常', g?.channelIssueCount ?? 0],
    ['健康告警', g?.healthIssueCount ?? 0],
    ['错误', g?.errorCount ?? 0],
    ['警告', g?.warningCount ?? 0],
  ];
  return `指标: ${pairs.map(([k, v]) => `${k}=${v}`).join(' ')}`;
}

/** What "复制" puts on the clipboard: the parts present, separated by an empty line. */
export function rowCopyText(row: ChatRow): string {
  const { turn, group } = row;
  const parts: (string | null)[] = [
    `会话: ${row.sessionKey}`,
    row.agentId ? `代理: ${row.agentId}` : null,
    group?.channel ? `渠道: ${group.channel}` : null,
    group?.routePath ? `链路: ${group.routePath}` : null,
    turn?.chat_type ? `类型: ${turn.chat_type}` : null,
    group ? `摘要: ${group.descriptor}` : null,
    turn && turn.turn_timestamp_ms !== null ? `时间: ${badgeTime(turn.turn_timestamp_ms)}` : null,
    metrics(group),
  ];
  const dialogue = [turn?.user_text ? `用户: ${turn.user_text}` : null, turn?.assistant_text ? `AI: ${turn.assistant_text}` : null].filter(
    (l): l is string => l !== null,
  );
  if (dialogue.length > 0) parts.push(['对话摘要:', ...dialogue].join('\n'));
  if (group && group.events.length > 0) parts.push(`关键事件:\n${eventsText(group)}`);
  return parts.filter((p): p is string => p !== null).join('\n\n');
}

function exportBlock(row: ChatRow): string {
  const { turn, group } = row;
  const head = [`# ${row.sessionKey}`, group?.descriptor ?? turn?.chat_type ?? '会话记录'].join('\n');
  const lines = turn
    ? [
        turn.turn_timestamp_ms !== null ? `时间: ${badgeTime(turn.turn_timestamp_ms)}` : null,
        turn.user_text ? `用户: ${turn.user_text}` : null,
        turn.assistant_text ? `AI: ${turn.assistant_text}` : null,
      ].filter((l): l is string => l !== null)
    : [];
  const sections = [head];
  if (lines.length > 0) sections.push(lines.join('\n'));
  if (group && group.events.length > 0) sections.push(eventsText(group));
  return sections.join('\n\n');
}

/** What "导出排查" saves: one block per row. */
export function chatExportText(rows: ChatRow[]): string {
  return rows.map(exportBlock).join('\n\n====================\n\n');
}

export function chatExportName(now: Date): string {
  return `chat-diagnostics-${utcDate(now)}.txt`;
}
