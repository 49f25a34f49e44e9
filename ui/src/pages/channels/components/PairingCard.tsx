import { KeyRound, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { Button, Input } from '../../../components/ui';
import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import { actionAccount, isPairingMode, pairingCommandHint, resultBanner, type ChannelTestResult } from '../channelActions';
import { CHANNEL_SCHEMAS } from '../schema';
import type { ChannelSlotContext } from '../slotContext';

/** "配对码批准": approves a pairing code for the selected account (or the channel). */
export function PairingCard({ context }: { context: ChannelSlotContext }) {
  const { record, form, accounts, selectedAccount, defaultAccount, onSelection, setBanner } = context;
  const [code, setCode] = useState('');
  const [approving, setApproving] = useState(false);

  const subscribe = useRef(onSelection);
  useEffect(
    () =>
      subscribe.current((event) => {
        if (event.kind === 'channel-selected' || event.kind === 'account-changed') setCode('');
      }),
    [],
  );

  const withAccounts = (CHANNEL_SCHEMAS[record.id]?.accountFields.length ?? 0) > 0;
  const panelAccount = withAccounts ? selectedAccount || defaultAccount || null : null;
  if (!isPairingMode(record.id, form, accounts, selectedAccount || defaultAccount)) return null;

  const approve = async () => {
    if (!code.trim()) {
      setBanner({ success: false, message: '请输入配对码后再批准', error: null });
      return;
    }
    if (context.hasUnsavedEdits()) {
      setBanner({ success: false, message: '请先保存当前渠道配置，再执行配对码批准', error: null });
      return;
    }
    setApproving(true);
    try {
      const result = await invoke<ChannelTestResult>('approve_channel_pairing', {
        channelType: record.id,
        pairingCode: code.trim(),
        accountId: actionAccount(record.id, selectedAccount, defaultAccount),
      });
      setBanner(resultBanner(result));
      if (result.success) setCode('');
    } catch (error) {
      setBanner({ success: false, message: '配对码批准失败', error: errorText(error) });
    } finally {
      setApproving(false);
    }
  };

  return (
    <section aria-label="配对码批准" className="rounded-xl border border-border-secondary bg-card p-4">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-text-primary">
        <KeyRound className="h-4 w-4" aria-hidden="true" />
        配对码批准
      </h3>
      <p className="mt-1 text-xs text-text-secondary">
        {withAccounts ? (
          <>
            当前处于配对模式，可直接为上方选中的账号 <strong>{panelAccount ?? '未选择账号'}</strong> 批准配对码。
          </>
        ) : (
          '当前渠道处于配对模式，输入配对码后可直接批准。'
        )}
      </p>
      <div className="mt-3 flex gap-2">
        <Input
          aria-label="配对码"
          placeholder="输入配对码，例如 123456"
          value={code}
          onChange={(event) => setCode(event.target.value)}
        />
        <Button className="shrink-0 whitespace-nowrap" disabled={approving || !code.trim()} onClick={() => void approve()}>
          {approving && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
          批准配对码
        </Button>
      </div>
      <p className="mt-2 text-xs text-text-secondary">
        执行命令: <code>{pairingCommandHint(record.id, panelAccount, withAccounts)}</code>
      </p>
    </section>
  );
}
