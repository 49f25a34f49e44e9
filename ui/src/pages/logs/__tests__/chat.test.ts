import { describe, expect, it } from 'vitest';

import type { ChatTranscriptTurn } from '../../../types/chat';
import type { LogFilePage } from '../../../types/logs';
import { buildChatEvents, chatKind, chatLogEvent, chatTone, linkEvents, compareEvents } from '../chat/events';
import { buildGroups, indexSessions } from '../chat/groups';
import { rowHint } from '../chat/hints';
import { ALL, agentOptions, buildRows, offeredOrAll, sessionOptions, turnRow } from '../chat/rows';
import { chatExportName, chatExportText, rowCopyText } from '../chat/texts';
import { collapseTrace, traceDetail, traceLabel } from '../chat/trace';

const BASE = new Date(2026, 4, 7, 10, 0, 0).getTime();
const at = (sec: number) => new Date(BASE + sec * 1000).toISOString();
const line = (sec: number, text: string) => `${at(sec)} ${text}`;

function page(id: string, lines: string[], label = id): LogFilePage {
  return {
    file: { id, label, path: `/logs/${id}`, exists: true, size_bytes: 1, last_modified_ms: null },
    before_offset: null,
    next_before_offset: null,
    has_more: false,
    truncated: false,
    bytes_read: 1,
    lines,
  };
}

function turn(over: Partial<ChatTranscriptTurn> = {}): ChatTranscriptTurn {
  return {
    agent_id: 'main',
    session_key: 'agent:main:main',
    session_id: 's1',
    transcript_path: '/t/s1.jsonl',
    updated_at: null,
    last_modified_ms: null,
    chat_type: null,
    turn_id: 'agent:main:main:0',
    turn_index: 0,
    turn_started_ms: BASE + 100_000,
    turn_completed_ms: BASE + 110_000,
    turn_timestamp_ms: BASE + 110_000,
    user_text: '你好',
    assistant_text: '你好，我在。',
    searchable_text: '',
    ...over,
  };
}

describe('chat events', () => {
  it('classifies lines by kind and tone, first rule first', () => {
    const cases = [
      { text: '[telegram] sendMessage ok chat=42', kind: 'send', tone: 'info' },
      { text: '[agent] model_call provider=stub', kind: 'model', tone: 'neutral' },
      { text: '[diagnostic] long-running session sessionKey=a', kind: 'diagnostic', tone: 'neutral' },
      { text: '[diagnostic] liveness warning lag=900ms', kind: 'health', tone: 'warn' },
      { text: '[gateway] failed to obtain token for app', kind: 'channel', tone: 'neutral' },
      { text: '[gateway] upstream error while polling', kind: 'error', tone: 'error' },
      { text: '[gateway] queue warning: slow consumer', kind: 'warning', tone: 'warn' },
      { text: '[gateway] dispatching to agent main', kind: 'route', tone: 'neutral' },
      { text: '[sessions/store] saved', kind: 'session', tone: 'info' },
      { text: '[gateway] listening on 127.0.0.1', kind: 'other', tone: 'neutral' },
    ] as const;
    for (const c of cases) {
      const tone = chatTone(c.text);
      expect([c.text, tone, chatKind(c.text, tone)]).toEqual([c.text, c.tone, c.kind]);
    }
  });

  it('reads what a line names', () => {
    const cases = [
      { text: line(0, '[feishu] in oc_abc123 route=feishu/default'), sessionKey: 'oc_abc123', chatId: 'oc_abc123', channel: 'feishu', routePath: 'feishu/default' },
      { text: line(0, '[ws] agent:main:telegram:direct:42 phase=start'), sessionKey: '42', chatId: null, channel: 'telegram', routePath: null },
      { text: line(0, '[gateway] sessionKey=agent:main:slack:x chat=C1 message=M9'), sessionKey: 'agent:main:slack:x', chatId: 'C1', channel: 'slack', routePath: null },
      { text: line(0, '[gateway] run sessionId=abc'), sessionKey: 'abc', chatId: null, channel: null, routePath: null },
    ];
    for (const c of cases) {
      const e = chatLogEvent('gateway', 'Gateway', 'x', c.text);
      expect({ text: c.text, sessionKey: e.sessionKey, chatId: e.chatId, channel: e.channel, routePath: e.routePath }).toEqual(c);
    }
    const e = chatLogEvent('gateway', 'Gateway', 'gateway-0-0', line(5, `[gateway] ${'长'.repeat(200)}\nsecond`));
    expect(e.timeLabel).toBe('10:00:05');
    expect(Array.from(e.summary)).toHaveLength(160);
    expect(e.summary.endsWith('...')).toBe(true);
    expect(chatLogEvent('gateway', 'G', 'x', '[gateway] no time').timeLabel).toBe('--:--:--');
  });

  it('groups continuation lines and sorts untimed events first', () => {
    const events = buildChatEvents([
      page('gateway', [line(2, '[gateway] b'), '  at stack', '', line(1, '[gateway] a'), '[plain] untimed']),
    ]);
    expect(events.map((e) => [e.id, e.text])).toEqual([
      ['gateway:gateway-4-2', '[plain] untimed'],
      ['gateway:gateway-3-1', `${at(1)} [gateway] a`],
      ['gateway:gateway-0-0', `${at(2)} [gateway] b\n  at stack`],
    ]);
  });

  it('links a keyless channel, route or session event to a neighbour of its file', () => {
    const route = (sec: number, channel = 'feishu') =>
      line(sec, `[gateway] dispatching to agent route=r1 sessionKey=agent:main:${channel}:group`);
    const keyless = (sec: number) => line(sec, '[feishu] failed to obtain token');
    const cases = [
      { name: '30 s joins', pages: [page('gateway', [route(0), keyless(30)])], want: 'agent:main:feishu:group' },
      { name: '61 s does not', pages: [page('gateway', [route(0), keyless(61)])], want: null },
      { name: 'a conflicting channel blocks', pages: [page('gateway', [route(0, 'slack'), keyless(30)])], want: null },
      {
        name: 'an event of another file stops the scan',
        pages: [page('gateway', [route(0)]), page('gateway_err', [line(10, '[gateway] other file')]), page('gateway', [keyless(20)])],
        want: null,
      },
    ];
    for (const c of cases) {
      // Pages of one id stand for one file; the scan looks at the sorted neighbours.
      const events = buildChatEvents(c.pages);
      const target = events.find((e) => e.text.includes('failed to obtain token'));
      expect([c.name, target?.sessionKey ?? null]).toEqual([c.name, c.want]);
    }
    // A chat id names the session itself; a neighbour of another chat is never borrowed from.
    const neighbour = chatLogEvent('gateway', 'G', '1', line(0, '[gateway] dispatching route=r sessionKey=k chat=A'));
    const keylessChat = { ...chatLogEvent('gateway', 'G', '2', line(10, '[gateway] dispatching again')), chatId: 'B' };
    expect(linkEvents([neighbour, keylessChat])[1].sessionKey).toBeNull();
    expect(linkEvents([neighbour, { ...keylessChat, chatId: 'A' }])[1].sessionKey).toBe('k');
    // The bonus for "dispatching to agent": 100 ms farther still wins.
    const sorted = [
      chatLogEvent('gateway', 'G', '1', line(0, '[gateway] dispatching to agent sessionKey=route-side')),
      chatLogEvent('gateway', 'G', '2', line(10, '[feishu] failed to obtain token')),
      chatLogEvent('gateway', 'G', '3', `${new Date(BASE + 19_900).toISOString()} [sessions/x] sessionKey=session-side`),
    ].sort(compareEvents);
    expect(linkEvents(sorted)[1].sessionKey).toBe('route-side');
  });
});

describe('chat groups, rows and hints', () => {
  it("puts a turn's events inside its window into its group, the rest only into the session's", () => {
    const t = turn();
    const lines = [
      line(96, '[gateway] before start sessionKey=agent:main:main'),
      line(124, '[gateway] after end sessionKey=agent:main:main'),
      line(94, '[gateway] too early sessionKey=agent:main:main'),
      line(126, '[gateway] too late sessionKey=agent:main:main'),
    ];
    const row = turnRow(t, indexSessions(buildChatEvents([page('gateway', lines)])));
    expect(row.group?.events.map((e) => e.text.slice(25))).toEqual(['[gateway] before start sessionKey=agent:main:main', '[gateway] after end sessionKey=agent:main:main']);
    expect(row.fallbackGroup?.eventCount).toBe(4);
    expect(row.key).toBe('chat-turn:agent:main:main:0');
  });

  it('marks nine sends within a minute as suspicious with the send-storm hint', () => {
    const sends = Array.from({ length: 9 }, (_, i) => line(i * 5, '[telegram] sendmessage ok sessionKey=s9'));
    const [group] = buildGroups(buildChatEvents([page('gateway', sends)]));
    expect(group.isSuspicious).toBe(true);
    expect(group.sendCount).toBe(9);
    expect(rowHint(group)).toEqual({ text: '短时间内发送 9 次，疑似出现重复回复或发送风暴。', tone: 'warn' });
    const slow = Array.from({ length: 9 }, (_, i) => line(i * 10, '[telegram] sendmessage ok sessionKey=s9'));
    expect(buildGroups(buildChatEvents([page('gateway', slow)]))[0].isSuspicious).toBe(false);
  });

  it('picks the gravest hint', () => {
    // A chat id names the session without the word "session", which would make a session event.
    const key = ' chat=h';
    const graver = [
      { name: 'error', lines: ['[feishu] failed to obtain token', '[gateway] boom error here', '[diagnostic] long-running session'], want: `优先看错误：${at(1)} [gateway] boom error here${key}` },
      { name: 'channel', lines: ['[feishu] failed to obtain token', '[diagnostic] long-running session'], want: `渠道异常：${at(0)} [feishu] failed to obtain token${key}` },
      { name: 'diagnostic', lines: ['[diagnostic] liveness warning', '[diagnostic] long-running session'], want: `会话诊断：${at(1)} [diagnostic] long-running session${key}` },
      { name: 'health', lines: ['[diagnostic] liveness warning', '[gateway] warning x'], want: `系统健康：${at(0)} [diagnostic] liveness warning${key}` },
      { name: 'warnings', lines: ['[gateway] warning x', '[gateway] warning y', '[agent] model_call'], want: '检测到 2 条警告事件，建议先看黄色日志定位前置异常。' },
      { name: 'few events', lines: ['[gateway] ready'], want: '当前只看到会话摘要，链路日志较少，可继续向上滚动补充更多上下文。' },
      { name: 'linked', lines: ['[agent] model_call', '[telegram] deliver ok'], want: '已关联 2 条链路事件，可展开详情按时间线快速排查。' },
    ];
    for (const c of graver) {
      const [group] = buildGroups(buildChatEvents([page('gateway', c.lines.map((l, i) => line(i, l + key)))]));
      expect([c.name, rowHint(group).text]).toEqual([c.name, c.want]);
    }
    expect(rowHint(null).tone).toBe('neutral');
  });

  it('lists session groups without transcripts, filtered by key, descriptor and event text', () => {
    const index = indexSessions(
      buildChatEvents([
        page('gateway', [
          line(0, '[telegram] sendMessage ok sessionKey=alpha route=tg/main'),
          line(5, '[gateway] payment timeout sessionKey=beta'),
          line(9, '[gateway] listening'),
        ]),
      ]),
    );
    const keys = (keyword: string, session = ALL, agent = ALL) =>
      buildRows([], [], index, { agent, session, keyword }).map((r) => r.sessionKey);
    const cases = [
      { keyword: '', want: ['beta', 'alpha'] },
      { keyword: 'ALPHA', want: ['alpha'] },
      { keyword: '路径 tg/main', want: ['alpha'] },
      { keyword: 'payment', want: ['beta'] },
      { keyword: 'nothing', want: [] },
    ];
    for (const c of cases) expect([c.keyword, keys(c.keyword)]).toEqual([c.keyword, c.want]);
    expect(keys('', 'alpha')).toEqual(['alpha']);
    expect(keys('', ALL, 'main')).toEqual([]);
    expect(sessionOptions([], ALL, index).map((o) => o.label)).toEqual(['全部会话', 'beta', 'alpha']);
  });

  it('builds the selectors from the records and falls back to all', () => {
    const rec = (agent_id: string, session_key: string, updated_at: number) => ({
      agent_id, session_key, session_id: session_key, transcript_path: '', updated_at, last_modified_ms: null,
      chat_type: null, user_preview: null, assistant_preview: null, searchable_text: '',
    });
    const records = [rec('b', 'b:1', 5), rec('a', 'a:1', 1), rec('a', 'a:2', 9)];
    const index = indexSessions([]);
    expect(agentOptions(records).map((o) => o.label)).toEqual(['全部代理', 'a', 'b']);
    expect(sessionOptions(records, 'a', index).map((o) => o.label)).toEqual(['全部会话', 'a:2', 'a:1']);
    expect(offeredOrAll('b:1', sessionOptions(records, 'a', index))).toBe(ALL);
  });
});

describe('chat texts', () => {
  const events = buildChatEvents([
    page('gateway', [
      line(100, '[feishu] dispatching to agent route=feishu/default sessionKey=agent:main:main'),
      line(105, '[agent] model_call ok sessionKey=agent:main:main\n  tokens=12'),
    ], 'Gateway 日志'),
  ]);
  const row = turnRow(turn({ chat_type: 'direct' }), indexSessions(events));

  it('copies a row as its parts separated by empty lines', () => {
    expect(rowCopyText(row)).toBe(
      [
        '会话: agent:main:main',
        '代理: main',
        '渠道: main',
        '类型: direct',
        '摘要: 渠道 main · 最近 10:01:45',
        '时间: 05/07 10:01:50',
        '指标: 事件=2 发送=0 模型=1 诊断=0 渠道异常=0 健康告警=0 错误=0 警告=0',
        '对话摘要:\n用户: 你好\nAI: 你好，我在。',
        `关键事件:\n[10:01:40] [Gateway 日志] ${at(100)} [feishu] dispatching to agent route=feishu/default sessionKey=agent:main:main\n${at(100)} [feishu] dispatching to agent route=feishu/default sessionKey=agent:main:main\n\n[10:01:45] [Gateway 日志] ${at(105)} [agent] model_call ok sessionKey=agent:main:main\n${at(105)} [agent] model_call ok sessionKey=agent:main:main\n  tokens=12`,
      ].join('\n\n'),
    );
  });

  it('exports one block per row', () => {
    const bare = turnRow(turn({ turn_id: 'x:1', session_key: 'x', user_text: null, assistant_text: null, turn_timestamp_ms: null }), indexSessions(events));
    expect(chatExportText([row, bare])).toBe(
      [
        '# agent:main:main',
        '渠道 main · 最近 10:01:45',
        '',
        '时间: 05/07 10:01:50',
        '用户: 你好',
        'AI: 你好，我在。',
        '',
        `[10:01:40] [Gateway 日志] ${at(100)} [feishu] dispatching to agent route=feishu/default sessionKey=agent:main:main`,
        `${at(100)} [feishu] dispatching to agent route=feishu/default sessionKey=agent:main:main`,
        '',
        `[10:01:45] [Gateway 日志] ${at(105)} [agent] model_call ok sessionKey=agent:main:main`,
        `${at(105)} [agent] model_call ok sessionKey=agent:main:main`,
        '  tokens=12',
        '',
        '====================',
        '',
        '# x',
        '会话记录',
      ].join('\n'),
    );
    expect(chatExportName(new Date(Date.UTC(2026, 11, 14, 23, 59)))).toBe('chat-diagnostics-2026-12-14.txt');
  });

  it('shows trace details beyond the summary and collapses repeated neighbours', () => {
    const cases = [
      { summary: '用户消息已提交: hi', text: '用户消息已提交: hi\nprompt: hi there', want: 'prompt: hi there' },
      { summary: '模型生成完成', text: '模型生成完成', want: '' },
      { summary: 'x', text: 'x\nx: again', want: '' },
      { summary: 'abc', text: '  other text ', want: 'other text' },
    ];
    for (const c of cases) expect([c.text, traceDetail(c)]).toEqual([c.text, c.want]);
    const ev = (id: string, event_type: string, summary: string) => ({ id, session_key: 'k', source: 'trajectory', event_type, timestamp_ms: null, summary, text: summary });
    const shown = collapseTrace([ev('1', 'model.completed', 'a'), ev('2', 'model.completed', 'a'), ev('3', 'session.ended', 'a'), ev('4', 'model.completed', 'a')]);
    expect(shown.map((s) => s.event.id)).toEqual(['1', '3', '4']);
    expect(['session.started', 'prompt.submitted', 'model.completed', 'trace.artifacts', 'session.ended', 'custom'].map(traceLabel)).toEqual([
      '会话开始', '用户提交', '模型完成', '产物归档', '会话结束', 'custom',
    ]);
  });
});
