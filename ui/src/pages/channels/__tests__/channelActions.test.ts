import { describe, expect, it } from 'vitest';

import {
  actionAccount,
  isPairingMode,
  pairingCommandHint,
  pollWhatsAppLogin,
  POLL_DURATION_MS,
  type ChannelTestResult,
} from '../channelActions';

const pass: ChannelTestResult = { success: true, channel: 'whatsapp', message: 'ok', error: null };
const failing: ChannelTestResult = { success: false, channel: 'whatsapp', message: 'no', error: 'x' };

describe('actionAccount', () => {
  it.each([
    ['telegram', 'ops', 'default', 'ops'],
    ['telegram', '', 'default', 'default'],
    ['telegram', '', '', null],
    ['qqbot', 'ops', 'default', null],
  ])('%s with selected %j and default %j targets %j', (channel, selected, fallback, want) => {
    expect(actionAccount(channel, selected, fallback)).toBe(want);
  });
});

describe('isPairingMode', () => {
  const cards = (policy: string) => [{ id: 'ops', values: { dmPolicy: policy } }];
  it.each([
    ['the selected account decides', 'telegram', {}, cards(' Pairing '), 'ops', true],
    ['another policy of the account', 'telegram', { dmPolicy: 'pairing' }, cards('open'), 'ops', false],
    ['a blank account policy falls back to the channel', 'telegram', { dmPolicy: 'pairing' }, cards(' '), 'ops', true],
    ['no selected card falls back to the channel', 'telegram', { dmPolicy: 'allowlist' }, cards('pairing'), 'x', false],
    ['a single-account channel uses its form', 'dingtalk', { dmPolicy: 'PAIRING' }, [], '', true],
    ['WeChat never shows the card', 'openclaw-weixin', { dmPolicy: 'pairing' }, cards('pairing'), 'ops', false],
    ['a channel without a schema', 'matrix', { dmPolicy: 'pairing' }, [], '', false],
  ])('%s', (_name, channel, form, accounts, selected, want) => {
    expect(isPairingMode(channel, form, accounts, selected)).toBe(want);
  });
});

describe('pairingCommandHint', () => {
  it.each([
    ['telegram', 'ops', true, 'openclaw pairing approve --channel telegram --account ops <code>'],
    ['telegram', null, true, 'openclaw pairing approve --channel telegram --account <account-id> <code>'],
    ['dingtalk', null, false, 'openclaw pairing approve --channel dingtalk <code>'],
  ])('%s %j', (channel, account, withAccount, want) => {
    expect(pairingCommandHint(channel, account, withAccount)).toBe(want);
  });
});

describe('pollWhatsAppLogin', () => {
  /** A clock that only moves when the poll sleeps or a test call takes time. */
  function harness(answers: (() => ChannelTestResult)[], callMs = 0) {
    let clock = 1_000;
    const events: string[] = [];
    let running = 0;
    let index = 0;
    const deps = {
      now: () => clock,
      sleep: async (ms: number) => {
        events.push(`sleep ${ms}`);
        clock += ms;
      },
      test: async () => {
        running += 1;
        expect(running).toBe(1);
        events.push(`test @${clock - 1_000}`);
        clock += callMs;
        const answer = answers[Math.min(index, answers.length - 1)];
        index += 1;
        running -= 1;
        return answer();
      },
      onLoggedIn: () => {
        events.push('logged in');
      },
      onGiveUp: () => {
        events.push('gave up');
      },
    };
    return { deps, events };
  }

  it('stops at the first pass, after failed and rejected calls', async () => {
    const { deps, events } = harness([
      () => failing,
      () => {
        throw new Error('bridge gone');
      },
      () => pass,
    ]);
    expect(await pollWhatsAppLogin(deps)).toBe(true);
    expect(events).toEqual(['sleep 3000', 'test @3000', 'sleep 3000', 'test @6000', 'sleep 3000', 'test @9000', 'logged in']);
  });

  it('gives up once 60 s have gone by, waiting 3 s after each answer', async () => {
    const quick = harness([() => failing]);
    expect(await pollWhatsAppLogin(quick.deps)).toBe(false);
    const tests = quick.events.filter((event) => event.startsWith('test'));
    expect(tests).toHaveLength(POLL_DURATION_MS / 3000 - 1);
    expect(quick.events.at(-1)).toBe('gave up');

    // A slow answer pushes the next call back instead of overlapping it.
    const slow = harness([() => failing], 7000);
    await pollWhatsAppLogin(slow.deps);
    expect(slow.events.filter((event) => event.startsWith('test'))).toEqual(['test @3000', 'test @13000', 'test @23000', 'test @33000', 'test @43000', 'test @53000']);
  });
});
