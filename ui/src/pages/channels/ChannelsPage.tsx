import { Loader2, Save, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { Button } from '../../components/ui';
import { invoke } from '../../lib/bridge';
import { errorText } from '../../lib/errors';
import type { ChannelBanner, ChannelConfig, ChannelPluginKind } from '../../types/channels';
import type { RegisterBeforeLeave } from '../../types/pages';
import {
  addAccount,
  buildChannelConfig,
  cardFields,
  deleteAccount,
  deriveEditor,
  hasUnsavedEdits,
  isChannelConfigured,
  isFieldVisible,
  saveRefusal,
  summarizeError,
  type AccountCard,
  type FormValues,
} from './channelForm';
import { AccountSection } from './components/AccountSection';
import { AddAccountDialog } from './components/AddAccountDialog';
import { Banner } from './components/Banner';
import { ChannelList } from './components/ChannelList';
import { EditorIntro } from './components/EditorIntro';
import { FieldInput } from './components/FieldInput';
import { PluginCard } from './components/PluginCard';
import { useChannelPlugin, type ChannelPluginState } from './hooks/useChannelPlugin';
import { CHANNEL_SCHEMAS, SECTION_ORDER, SECTIONS, pageOrder, type ChannelField } from './schema';
import type { ChannelSelectionEvent, ChannelSlotContext } from './slotContext';
import { ChannelSlot } from './slots';

export interface ChannelsPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
}

const PLUGIN_KINDS: Record<string, ChannelPluginKind> = {
  feishu: 'feishu',
  qqbot: 'qqbot',
  'openclaw-weixin': 'weixin',
  dingtalk: 'dingtalk',
};

/** The records in page order; types without a schema entry last. */
export function sortChannels(records: ChannelConfig[]): ChannelConfig[] {
  return [...records].sort((a, b) => pageOrder(a.channel_type) - pageOrder(b.channel_type));
}

export function ChannelsPage({ registerBeforeLeave }: ChannelsPageProps) {
  const [channels, setChannels] = useState<ChannelConfig[]>([]);
  const [loading, setLoading] = useState(true);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [form, setForm] = useState<FormValues>({});
  const [accounts, setAccounts] = useState<AccountCard[]>([]);
  const [selectedAccount, setSelectedAccount] = useState('');
  const [defaultAccount, setDefaultAccount] = useState('');
  const [addOpen, setAddOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [confirmClear, setConfirmClear] = useState(false);
  const [banner, setBanner] = useState<ChannelBanner | null>(null);
  const [visiblePasswords, setVisiblePasswords] = useState<ReadonlySet<string>>(new Set());
  const [panelOpen, setPanelOpen] = useState(true);
  const [loginBusy, setLoginBusy] = useState<string | null>(null);

  const plugins: Record<ChannelPluginKind, ChannelPluginState> = {
    feishu: useChannelPlugin('feishu', setBanner),
    qqbot: useChannelPlugin('qqbot', setBanner),
    weixin: useChannelPlugin('weixin', setBanner),
    dingtalk: useChannelPlugin('dingtalk', setBanner),
  };
  const pluginsRef = useRef(plugins);
  pluginsRef.current = plugins;

  const listeners = useRef(new Set<(event: ChannelSelectionEvent) => void>());
  const emit = useCallback((event: ChannelSelectionEvent) => {
    for (const listener of [...listeners.current]) listener(event);
  }, []);

  useEffect(() => {
    registerBeforeLeave(null);
    return () => registerBeforeLeave(null);
  }, [registerBeforeLeave]);

  /** The sorted listing, or null after showing the failure. */
  const listChannels = useCallback(async (): Promise<ChannelConfig[] | null> => {
    try {
      return sortChannels(await invoke<ChannelConfig[]>('get_channels_config'));
    } catch (error) {
      setBanner({ success: false, message: '获取渠道配置失败', error: errorText(error) });
      return null;
    }
  }, []);

  const selectChannel = useCallback(
    (id: string, list: ChannelConfig[]) => {
      const record = list.find((candidate) => candidate.id === id);
      const editor = record
        ? deriveEditor(record)
        : { form: {}, accounts: [], selectedAccount: '', defaultAccount: '' };
      setSelectedId(id);
      setBanner(null);
      setConfirmClear(false);
      setVisiblePasswords(new Set());
      setForm(editor.form);
      setAccounts(editor.accounts);
      setSelectedAccount(editor.selectedAccount);
      setDefaultAccount(editor.defaultAccount);
      const kind = PLUGIN_KINDS[id];
      if (kind) void pluginsRef.current[kind].check();
      emit({ kind: 'channel-selected', channelId: id });
    },
    [emit],
  );

    const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const reloadAndReselect = useCallback(async (channelId?: string) => {
    const list = await listChannels();
    const id = channelId ?? selectedRef.current;
    if (!list) return;
    setChannels(list);
    if (id) selectChannel(id, list);
  }, [listChannels, selectChannel]);

  useEffect(() => {
    let live = true;
    void (async () => {
      const list = (await listChannels()) ?? [];
      if (!live) return;
      setChannels(list);
      if (list.length > 0) selectChannel(list[0].id, list);
      setLoading(false);
    })();
    return () => {
      live = false;
    };
  }, [listChannels, selectChannel]);

  const accountIds = accounts.map((card) => card.id).join('\n');
  useEffect(() => {
    if (selectedRef.current) emit({ kind: 'account-changed', channelId: selectedRef.current, accountId: selectedAccount });
  }, [selectedAccount, emit]);
  useEffect(() => {
    if (selectedRef.current) {
      emit({ kind: 'account-list-changed', channelId: selectedRef.current, accountIds: accountIds ? accountIds.split('\n') : [] });
    }
  }, [accountIds, emit]);

  const record = channels.find((candidate) => candidate.id === selectedId) ?? null;
  const schema = record ? CHANNEL_SCHEMAS[record.channel_type] : undefined;
  const pluginKind = record ? PLUGIN_KINDS[record.id] : undefined;

  const editorRef = useRef({ form, accounts, defaultAccount });
  editorRef.current = { form, accounts, defaultAccount };
  const recordRef = useRef(record);
  recordRef.current = record;

  const slotContext: ChannelSlotContext | null = useMemo(() => {
    if (!record) return null;
    return {
      record,
      form,
      accounts,
      selectedAccount,
      defaultAccount,
      hasUnsavedEdits: () => (recordRef.current ? hasUnsavedEdits(recordRef.current, editorRef.current) : false),
      loginBusy,
      setLoginBusy,
      reloadAndReselect,
      pluginStatuses: {
        feishu: plugins.feishu.status,
        qqbot: plugins.qqbot.status,
        weixin: plugins.weixin.status,
        dingtalk: plugins.dingtalk.status,
      },
      pluginInstalling: {
        feishu: plugins.feishu.installing,
        qqbot: plugins.qqbot.installing,
        weixin: plugins.weixin.installing,
        dingtalk: plugins.dingtalk.installing,
      },
      refreshPlugin: (kind) => pluginsRef.current[kind].check(),
      setBanner,
      summarizeError,
      onSelection: (listener) => {
        listeners.current.add(listener);
        return () => listeners.current.delete(listener);
      },
    };
  }, [
    record,
    form,
    accounts,
    selectedAccount,
    defaultAccount,
    loginBusy,
    reloadAndReselect,
    plugins.feishu.status,
    plugins.qqbot.status,
    plugins.weixin.status,
    plugins.dingtalk.status,
    plugins.feishu.installing,
    plugins.qqbot.installing,
    plugins.weixin.installing,
    plugins.dingtalk.installing,
  ]);

  const togglePassword = (key: string) =>
    setVisiblePasswords((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const setAccountField = (id: string, key: string, text: string) =>
    setAccounts((current) => current.map((card) => (card.id === id ? { ...card, values: { ...card.values, [key]: text } } : card)));

  const save = async () => {
    if (!record || !schema) return;
    const refusal = saveRefusal(schema, form, accounts);
    if (refusal) {
      setBanner({ success: false, message: refusal, error: null });
      return;
    }
    setSaving(true);
    setBanner(null);
    try {
      const config = buildChannelConfig(schema, form, accounts, defaultAccount);
      await invoke('save_channel_config', { channel: { ...record, config } });
      await reloadAndReselect();
      setBanner({ success: true, message: `${schema.name} 配置已保存`, error: null });
    } catch (error) {
      console.error('保存渠道配置失败:', errorText(error));
      setBanner({ success: false, message: '保存失败', error: errorText(error) });
    } finally {
      setSaving(false);
    }
  };

  const clear = async () => {
    if (!record) return;
    setClearing(true);
    setConfirmClear(false);
    setBanner(null);
    try {
      await invoke('clear_channel_config', { channelId: record.id });
      await reloadAndReselect();
      setBanner({ success: true, message: `${schema?.name ?? record.id} 配置已清空`, error: null });
    } catch (error) {
      setBanner({ success: false, message: '清空配置失败', error: errorText(error) });
    } finally {
      setClearing(false);
    }
  };

  if (loading) {
    return (
      <div className="flex h-64 items-center justify-center" data-page="channels">
        <Loader2 className="h-8 w-8 animate-spin text-text-tertiary" aria-label="加载中" />
      </div>
    );
  }

  const storedAccountCount = record ? deriveEditor(record).accounts.length : 0;
  const multiAccount = Boolean(schema && schema.accountFields.length > 0);
  const panelCard = accounts.find((card) => card.id === selectedAccount) ?? accounts[0];
  const boundIds = (plugins.weixin.status?.bound_account_ids ?? []).map((id) => id.trim()).filter((id) => id !== '');

  const renderField = (fieldId: string, field: ChannelField,
    value: string | undefined, onChange: (text: string) => void) => (
    <FieldInput
      key={fieldId}
      channelType={record!.channel_type}
      field={field}
      fieldId={fieldId}
      value={value}
      onChange={onChange}
      passwordVisible={visiblePasswords.has(fieldId)}
      onTogglePassword={() => togglePassword(fieldId)}
    />
  );

  return (
    <div className="flex gap-6" data-page="channels">
      <ChannelList channels={channels} selected={selectedId} onSelect={(id) => selectChannel(id, channels)} />
      <div className="flex min-w-0 flex-1 flex-col gap-4">
        {!record || !schema || !slotContext ? (
          <div className="rounded-xl border border-dashed border-border-primary p-10 text-center">
            <div className="text-sm font-semibold text-text-primary">请选择左侧渠道进行配置</div>
            <div className="mt-1 text-xs text-text-secondary">这里会按 OpenClaw 的实际配置结构展示字段。</div>
          </div>
        ) : (
          <>
            <div className="flex flex-col gap-4 rounded-2xl border border-border-secondary bg-card p-5" data-channel-editor={record.id}>
              <EditorIntro
                channelType={record.channel_type}
                schema={schema}
                configured={isChannelConfigured(record)}
                storedAccountCount={storedAccountCount}
                editedAccountCount={accounts.length}
              />
              <ChannelSlot name="channelCards" context={slotContext} />
              {pluginKind && <PluginCard plugin={plugins[pluginKind]} loginBusy={loginBusy !== null} />}
              {multiAccount && (
                <AccountSection
                  channelType={record.channel_type}
                  schema={schema}
                  accounts={accounts}
                  selectedAccount={selectedAccount}
                  defaultAccount={defaultAccount}
                  boundIds={boundIds}
                  panelOpen={panelOpen}
                  onTogglePanel={() => setPanelOpen((open) => !open)}
                  onSelect={setSelectedAccount}
                  onAdd={() => setAddOpen(true)}
                  onSetDefault={setDefaultAccount}
                  onDelete={(id) => {
                    const next = deleteAccount(schema, record.channel_type, accounts, selectedAccount, defaultAccount, id);
                    setAccounts(next.accounts);
                    setSelectedAccount(next.selectedAccount);
                    setDefaultAccount(next.defaultAccount);
                  }}
                  footer={<ChannelSlot name="pairingCards" context={slotContext} />}
                >
                  {panelCard &&
                    cardFields(schema)
                      .filter((field) => isFieldVisible(field, panelCard.values))
                      .map((field) =>
                        renderField(`account:${panelCard.id}:${field.key}`, field, panelCard.values[field.key], (text) =>
                          setAccountField(panelCard.id, field.key, text),
                        ),
                      )}
                </AccountSection>
              )}
              {!multiAccount && <ChannelSlot name="pairingCards" context={slotContext} />}
              {!multiAccount &&
                SECTION_ORDER.map((section) => {
                  const fields = schema.channelFields.filter((field) => field.section === section && isFieldVisible(field, form));
                  if (fields.length === 0) return null;
                  return (
                    <section key={section} className="rounded-xl border border-border-secondary p-4" aria-label={SECTIONS[section].title}>
                      <h3 className="text-sm font-semibold text-text-primary">{SECTIONS[section].title}</h3>
                      <p className="mt-1 text-xs text-text-secondary">{SECTIONS[section].description}</p>
                      <div className="mt-4 flex flex-col gap-4">
                        {fields.map((field) =>
                          renderField(`channel:${field.key}`, field, form[field.key], (text) =>
                            setForm((current) => ({ ...current, [field.key]: text })),
                          ),
                        )}
                      </div>
                    </section>
                  );
                })}
              {banner && <Banner banner={banner} />}
              <ChannelSlot name="testCard" context={slotContext} />
            </div>
            <footer className="flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-border-secondary bg-card px-5 py-3">
              <span className="text-sm text-text-secondary">
                {multiAccount ? `选中账号：${selectedAccount || defaultAccount || '未选择账号'}` : '请选择账号'}
              </span>
              <div className="flex flex-wrap items-center justify-end gap-2">
                {confirmClear ? (
                  <>
                    <Button variant="danger" onClick={() => void clear()}>
                      确认清空
                    </Button>
                    <Button variant="secondary" onClick={() => setConfirmClear(false)}>
                      取消
                    </Button>
                  </>
                ) : (
                  <Button variant="danger" disabled={clearing} onClick={() => setConfirmClear(true)}>
                    {clearing ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Trash2 className="h-4 w-4" aria-hidden="true" />}
                    清空配置
                  </Button>
                )}
                <ChannelSlot name="footerAction" context={slotContext} />
                <Button disabled={saving} onClick={() => void save()}>
                  {saving ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Save className="h-4 w-4" aria-hidden="true" />}
                  保存通道配置
                </Button>
              </div>
            </footer>
          </>
        )}
      </div>
      {record && schema && (
        <AddAccountDialog
          isOpen={addOpen}
          onClose={() => setAddOpen(false)}
          onAdd={(typedId, name) => {
            const result = addAccount(schema, accounts, defaultAccount, typedId, name);
            if ('error' in result) return result.error;
            setAccounts(result.accounts);
            setSelectedAccount(result.selectedAccount);
            setDefaultAccount(result.defaultAccount);
            setAddOpen(false);
            return null;
          }}
        />
      )}
    </div>
  );
}
