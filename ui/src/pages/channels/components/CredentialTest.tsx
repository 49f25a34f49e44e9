import { Loader2, ShieldCheck } from 'lucide-react';
import { useEffect, useRef } from 'react';

import { Button } from '../../../components/ui';
import { resetCredentialTest, runCredentialTest, useCredentialTest } from '../hooks/useCredentialTest';
import type { ChannelSlotContext } from '../slotContext';

/** The footer's "凭证测试" button. */
export function CredentialTestButton({ context }: { context: ChannelSlotContext }) {
  const { testing } = useCredentialTest();
  // Subscribed once: the context object is rebuilt on every page change, its listeners are not.
  const onSelection = useRef(context.onSelection);
  useEffect(() => {
    resetCredentialTest();
    return onSelection.current((event) => {
      if (event.kind === 'channel-selected') resetCredentialTest();
    });
  }, []);
  return (
    <Button variant="secondary" disabled={testing} onClick={() => void runCredentialTest(context)}>
      {testing ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <ShieldCheck className="h-4 w-4" aria-hidden="true" />}
      凭证测试
    </Button>
  );
}

/** The result of the last credential test, under the banner. */
export function CredentialTestCard({ context }: { context: ChannelSlotContext }) {
  const { card } = useCredentialTest();
  if (!card) return null;
  const summary = card.success ? null : context.summarizeError(card.error);
  return (
    <section
      aria-label="凭证测试结果"
      className={
        card.success
          ? 'rounded-xl border border-green-200 bg-green-50 p-4 text-sm text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-400'
          : 'rounded-xl border border-amber-200 bg-amber-50 p-4 text-sm text-amber-900 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300'
      }
    >
      <div className="font-semibold">{card.success ? '凭证测试成功' : '凭证测试失败'}</div>
      <div className="mt-1 whitespace-pre-wrap break-words">{card.message}</div>
      {summary && <div className="mt-1 whitespace-pre-wrap break-words text-xs text-red-600 dark:text-red-400">{summary}</div>}
    </section>
  );
}
