import { useSyncExternalStore } from 'react';

import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import { actionAccount, type ChannelTestResult } from '../channelActions';
import type { ChannelSlotContext } from '../slotContext';

// The footer's "凭证测试" button and the card under the banner are two places of the page
// with one state, which a new channel selection clears.
interface CredentialTestState {
  testing: boolean;
  card: ChannelTestResult | null;
}

let state: CredentialTestState = { testing: false, card: null };
// Bumped by every reset: a test still running for the channel left behind shows nothing.
let generation = 0;
const subscribers = new Set<() => void>();

function update(next: CredentialTestState) {
  state = next;
  for (const notify of [...subscribers]) notify();
}

export function resetCredentialTest() {
  generation += 1;
  update({ testing: false, card: null });
}

export function useCredentialTest(): CredentialTestState {
  return useSyncExternalStore(
    (notify) => {
      subscribers.add(notify);
      return () => subscribers.delete(notify);
    },
    () => state,
  );
}

export async function runCredentialTest(context: ChannelSlotContext): Promise<void> {
  const { record, selectedAccount, defaultAccount } = context;
  if (context.hasUnsavedEdits()) {
    update({ testing: false, card: { success: false, channel: record.id, message: '请先保存当前修改后再进行凭证测试', error: null } });
    return;
  }
  const mine = ++generation;
  update({ testing: true, card: null });
  let card: ChannelTestResult;
  try {
    card = await invoke<ChannelTestResult>('test_channel', {
      channelType: record.id,
      accountId: actionAccount(record.id, selectedAccount, defaultAccount),
    });
  } catch (error) {
    card = { success: false, channel: record.id, message: '凭证测试失败', error: errorText(error) };
  }
  if (mine === generation) update({ testing: false, card });
}
