// The Feishu QR login's rules without React: the preset id of a new account, the target the
// poll writes to, and the wait before each poll.
import { DEFAULT_ACCOUNT_ID, pageAccountId } from './channelForm';

/** The selection value that stands for "创建新账号". */
export const FEISHU_NEW_ACCOUNT = '\u0000new';

/** The first of "default", "account-2", "account-3", … that no existing account normalises to. */
export function presetFeishuAccountId(existingIds: readonly string[]): string {
  const taken = new Set(existingIds.map(pageAccountId));
  if (!taken.has(DEFAULT_ACCOUNT_ID)) return DEFAULT_ACCOUNT_ID;
  for (let n = 2; ; n += 1) {
    const id = `account-${n}`;
    if (!taken.has(id)) return id;
  }
}

/** The account id the poll writes: the chosen existing account, or the normalised new id. */
export function feishuQrTarget(choice: string, newId: string): string {
  return choice === FEISHU_NEW_ACCOUNT ? pageAccountId(newId) : choice;
}

/** The display name sent with the poll: only for a new account, trimmed, null when blank. */
export function feishuQrAccountName(choice: string, newName: string): string | null {
  const name = newName.trim();
  return choice === FEISHU_NEW_ACCOUNT && name !== '' ? name : null;
}

/** Milliseconds before each poll: the service's interval, at least 3 s. */
export function feishuPollDelayMs(interval: number): number {
  return Math.max(interval, 3) * 1000;
}
