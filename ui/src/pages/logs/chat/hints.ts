// The one-line hint of a row: the gravest thing its events show.

import type { Tone } from '../tone';
import type { ChatLogEvent } from './events';
import { SEND_STORM_COUNT, type ChatLogGroup } from './groups';

const FEW_EVENTS = '当前只看到会话摘要，链路日志较少，可继续向上滚动补充更多上下文。';

export interface RowHint {
  text: string;
  tone: Tone;
}

function firstSummary(group: ChatLogGroup, pred: (e: ChatLogEvent) => boolean): string {
  return group.events.find(pred)?.summary ?? '';
}

/** The hint of a row's group (a row without group has no events to go on). */
export function rowHint(group: ChatLogGroup | null): RowHint {
  if (group === null) return { text: FEW_EVENTS, tone: 'neutral' };
  const pick = (n: number, pred: (e: ChatLogEvent) => boolean, lead: string, counted: string, tone: Tone): RowHint | null => {
    if (n === 0) return null;
    const summary = firstSummary(group, pred);
    return { text: summary ? `${lead}${summary}` : counted, tone };
  };
  return (
    pick(group.errorCount, (e) => e.tone === 'error', '优先看错误：', `检测到 ${group.errorCount} 条错误事件，建议优先查看红色日志。`, 'error') ??
    pick(
      group.channelIssueCount,
      (e) => e.kind === 'channel',
      '渠道异常：',
      `检测到 ${group.channelIssueCount} 条渠道异常，建议先排查渠道认证或重试失败。`,
      'warn',
    ) ??
    pick(
      group.diagnosticCount,
      (e) => e.kind === 'diagnostic',
      '会话诊断：',
      `检测到 ${group.diagnosticCount} 条会话诊断事件，建议先看超时、长会话或阻塞告警。`,
      'warn',
    ) ??
    pick(
      group.healthIssueCount,
      (e) => e.kind === 'health',
      '系统健康：',
      `检测到 ${group.healthIssueCount} 条系统健康告警，可能影响回复延迟或稳定性。`,
      'warn',
    ) ??
    (group.warningCount > 0
      ? { text: `检测到 ${group.warningCount} 条警告事件，建议先看黄色日志定位前置异常。`, tone: 'warn' }
      : null) ??
    (group.isSuspicious && group.sendCount >= SEND_STORM_COUNT
      ? { text: `短时间内发送 ${group.sendCount} 次，疑似出现重复回复或发送风暴。`, tone: 'warn' }
      : null) ??
    (group.modelCount === 0 && group.sendCount === 0
      ? { text: FEW_EVENTS, tone: 'neutral' }
      : { text: `已关联 ${group.eventCount} 条链路事件，可展开详情按时间线快速排查。`, tone: 'info' })
  );
}
