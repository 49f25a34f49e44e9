import { Loader2 } from 'lucide-react';
import { useState } from 'react';

import { Button, Input, Switch } from '../../components/ui';
import { errorText } from '../../lib/errors';
import { openPathPicker } from '../../lib/pathPicker';
import type { MediaKind } from './builtinProviders';
import { EntryCard, toScript } from './components/EntryCard';
import { Field, selectClass } from './components/Field';
import { GenerationList } from './components/GenerationList';
import { ProviderModelFields } from './components/ProviderModelFields';
import { useMediaPage } from './hooks/useMediaPage';
import {
  concurrencyKey,
  emptyProviderEntry,
  maxBytesKey,
  modelChoices,
  modelLabel,
  nextProviderEntry,
  type MediaForm,
  type SectionKey,
} from './mediaForm';

const SECTIONS: { key: SectionKey; title: string; description: string }[] = [
  { key: 'general', title: '全局参数', description: '并发和统一规则' },
  { key: 'image', title: '图片', description: '图片理解与生成' },
  { key: 'audio', title: '音频', description: '音频转写与脚本' },
  { key: 'video', title: '视频', description: '视频理解与生成' },
  { key: 'tts', title: '语音播报', description: 'TTS Provider 与模型' },
  { key: 'realtime', title: '实时语音', description: 'Google Meet / Voice Call' },
];

const MEDIA_TEXT: Record<MediaKind, { title: string; description: string; hint: string; views?: [string, string] }> = {
  image: { title: '图片处理', description: '统一管理图片理解与图片生成相关配置。', hint: '可在下方切换“图片理解”和“图片生成”。', views: ['图片理解', '图片生成'] },
  audio: { title: '音频转写', description: '处理语音、录音或会议音频，按顺序尝试转写模型或本地脚本。', hint: '第一条优先执行，失败时会继续尝试后面的备用方案。' },
  video: { title: '视频处理', description: '统一管理视频理解与视频生成相关配置。', hint: '可在下方切换“视频理解”和“视频生成”。', views: ['视频理解', '视频生成'] },
};

const keepFocus = (e: React.MouseEvent) => e.preventDefault();

/** The media page: image, audio and video handling, text to speech and realtime voice in one form. */
export function MultimodalPage() {
  const page = useMediaPage();
  const { form, overview, catalogue, fieldErrors } = page;
  const [views, setViews] = useState<Record<'image' | 'video', 'understanding' | 'generation'>>({ image: 'understanding', video: 'understanding' });

  const edit = (change: (draft: MediaForm) => void, key?: string) => {
    page.update(change);
    if (key && fieldErrors[key] && form) {
      const next = structuredClone(form);
      change(next);
      page.checkField(key, next);
    }
  };

  const presetCommand = catalogue[0]?.command ?? '';
  const scriptDir = presetCommand.includes('/model-script/') ? presetCommand.slice(0, presetCommand.indexOf('/model-script/')) + '/model-script' : '~/.openclaw/model-script';
  const scriptPlaceholder = `${scriptDir}/custom/my-script.mjs`;

  const providersWith = (...tags: string[]) =>
    (overview?.configured_providers ?? []).filter((p) => tags.some((tag) => modelChoices({ configured_providers: [p] }, tag).length > 0)).map((p) => p.name);
  /** The ids of `provider`'s models carrying `tag`. */
  const modelIds = (provider: string, tag: string) =>
    modelChoices({ configured_providers: (overview?.configured_providers ?? []).filter((p) => p.name === provider) }, tag).map((c) =>
      c.value.slice(c.value.indexOf('/') + 1),
    );

  const renderMedia = (kind: MediaKind) => {
    if (!form) return null;
    const text = MEDIA_TEXT[kind];
    const view = kind === 'audio' ? 'understanding' : views[kind];
    const section = form.media[kind];
    return (
      <div className="space-y-4">
        <div>
          <h2 className="text-lg font-semibold">{text.title}</h2>
          <p className="text-sm text-text-secondary">{text.description}</p>
          <p className="text-xs text-text-tertiary">{text.hint}</p>
        </div>
        {text.views && (kind === 'image' || kind === 'video') ? (
          <div className="flex gap-2">
            {(['understanding', 'generation'] as const).map((v, i) => (
              <Button key={v} variant={views[kind] === v ? 'primary' : 'secondary'} onClick={() => setViews({ ...views, [kind]: v })}>
                {text.views![i]}
              </Button>
            ))}
          </div>
        ) : null}
        {view === 'generation' && (kind === 'image' || kind === 'video') ? (
          <GenerationList
            kind={kind}
            list={kind === 'image' ? form.imageGeneration : form.videoGeneration}
            choices={modelChoices(overview, `${kind}-generation`)}
            labelOf={(value) => modelLabel(overview, value)}
            onChange={(next) => edit((f) => (kind === 'image' ? (f.imageGeneration = next) : (f.videoGeneration = next)))}
          />
        ) : (
          <>
            <p className="text-sm text-text-secondary">第一顺位就是默认处理方案，失败时会按顺序继续尝试后面的备用方案。Provider 模型统一在“大模型”页面管理。</p>
            {section.entries.map((entry, i) => (
              <EntryCard
                key={entry.id}
                kind={kind}
                index={i}
                count={section.entries.length}
                entry={entry}
                form={form}
                overview={overview}
                catalogue={catalogue}
                fieldErrors={fieldErrors}
                scriptPlaceholder={scriptPlaceholder}
                onChange={(change) =>
                  edit((f) => {
                    const target = f.media[kind].entries.find((e) => e.id === entry.id);
                    if (target) change(target, f);
                  })
                }
                onMove={(delta) =>
                  edit((f) => {
                    const list = f.media[kind].entries;
                    [list[i], list[i + delta]] = [list[i + delta], list[i]];
                  })
                }
                onDelete={() =>
                  edit((f) => {
                    const list = f.media[kind].entries.filter((e) => e.id !== entry.id);
                    f.media[kind].entries = list.length > 0 ? list : [emptyProviderEntry()];
                  })
                }
                onCheck={(key) => page.checkField(key)}
                onPickScript={async () => {
                  try {
                    const picked = await openPathPicker({ multiple: false, directory: false, defaultPath: entry.command.trim() });
                    if (typeof picked !== 'string') return;
                    edit((f) => {
                      const target = f.media[kind].entries.find((e) => e.id === entry.id);
                      if (target) target.command = picked;
                    });
                  } catch (e) {
                    page.setError(`选择脚本文件失败：${errorText(e)}`);
                  }
                }}
              />
            ))}
            <div className="flex gap-2">
              <Button
                variant="secondary"
                onClick={() =>
                  edit((f) => {
                    const list = f.media[kind].entries;
                    const chosen = new Set(list.filter((e) => e.kind === 'provider').map((e) => `${e.provider}/${e.model}`));
                    list.push(nextProviderEntry(overview, kind, chosen));
                  })
                }
              >
                添加下一顺位
              </Button>
              <Button
                variant="secondary"
                onClick={() =>
                  edit((f) => {
                    const entry = emptyProviderEntry();
                    toScript(entry, kind, catalogue);
                    f.media[kind].entries.push(entry);
                  })
                }
              >
                添加脚本
              </Button>
            </div>
            <Field label="文件大小上限（字节）" htmlFor={`${kind}-maxBytes`} error={fieldErrors[maxBytesKey(kind)]}>
              <Input
                id={`${kind}-maxBytes`}
                placeholder="例如 104857600"
                value={section.maxBytes}
                onChange={(e) => edit((f) => (f.media[kind].maxBytes = e.target.value), maxBytesKey(kind))}
                onBlur={() => page.checkField(maxBytesKey(kind))}
              />
            </Field>
          </>
        )}
      </div>
    );
  };

  const renderSection = () => {
    if (!form) return null;
    switch (page.section) {
      case 'general':
        return (
          <div className="space-y-4">
            <div>
              <h2 className="text-lg font-semibold">全局运行参数</h2>
              <p className="text-sm text-text-secondary">控制多模态任务的并发上限，避免同时跑太多图片、音频或视频任务。</p>
            </div>
            <Field
              label="并发数量"
              htmlFor="concurrency"
              error={fieldErrors[concurrencyKey]}
              hint="建议从 `2` 开始。机器性能一般时不要设置太大，否则会更容易超时或抢占显存。"
            >
              <Input
                id="concurrency"
                placeholder="默认 2"
                value={form.concurrency}
                onChange={(e) => edit((f) => (f.concurrency = e.target.value), concurrencyKey)}
                onBlur={() => page.checkField(concurrencyKey)}
              />
            </Field>
            {Object.entries(fieldErrors)
              .filter(([key]) => key.startsWith('builtin.'))
              .map(([key, message]) => (
                <p key={key} role="alert" className="text-sm text-red-600 dark:text-red-400">
                  {message}
                </p>
              ))}
            <p className="text-sm text-text-secondary">
              音频、图片、视频的“方案列表”都是按顺序尝试的。第一条最优先，失败后才会继续用下一条，所以把你最常用、最稳定的方案排在前面。
            </p>
          </div>
        );
      case 'tts': {
        return (
          <div className="space-y-4">
            <div>
              <h2 className="text-lg font-semibold">语音播报</h2>
              <p className="text-sm text-text-secondary">配置文本转语音的默认 Provider 和模型，用于语音播报相关能力。</p>
            </div>
            <ProviderModelFields
              provider={{ id: 'tts-provider', label: '默认 Provider', empty: '暂不启用语音播报', value: form.ttsProvider, options: providersWith('tts') }}
              model={{ id: 'tts-model', label: '默认模型', empty: '使用 Provider 默认模型', value: form.ttsModel, options: modelIds(form.ttsProvider, 'tts') }}
              onChange={(p, m) => edit((f) => {
                f.ttsProvider = p;
                f.ttsModel = m;
              })}
            />
            <Field label="摘要模型" htmlFor="tts-summary" hint="对齐上游 `messages.tts.summaryModel`，长文本播报前会先用这个模型做摘要；留空时回退到主模型。">
              <select id="tts-summary" className={selectClass} value={form.ttsSummaryModel} onChange={(e) => edit((f) => (f.ttsSummaryModel = e.target.value))}>
                <option value="">留空，回退到主模型</option>
                {form.ttsSummaryModel !== '' && !modelChoices(overview, 'text').some((c) => c.value === form.ttsSummaryModel) ? (
                  <option value={form.ttsSummaryModel}>{form.ttsSummaryModel}</option>
                ) : null}
                {modelChoices(overview, 'text').map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
              </select>
            </Field>
            <p className="text-sm text-text-secondary">只想先把语音播报跑起来时，通常选择一个 Provider 就够了；模型留空时会按该 Provider 的默认设置执行。</p>
          </div>
        );
      }
      case 'realtime': {
        const meet = form.meet;
        const call = form.voiceCall;
        const voiceProviders = providersWith('realtime-voice');
        const option = (p: string) => <option key={p} value={p}>{p}</option>;
        return (
          <div className="space-y-6">
            <div className="space-y-3">
              <h2 className="text-lg font-semibold">Google Meet 实时</h2>
              <p className="text-sm text-text-secondary">对齐上游 `plugins.entries.google-meet.config.realtime.*`，用于 agent / bidi 模式下的实时转写与实时语音。</p>
              <Field label="默认 Realtime Provider" htmlFor="meet-provider">
                <select id="meet-provider" className={selectClass} value={meet.provider} onChange={(e) => edit((f) => (f.meet.provider = e.target.value))}>
                  <option value="">留空使用上游默认值</option>
                  {providersWith('realtime-transcription', 'realtime-voice').map(option)}
                </select>
              </Field>
              <Field label="实时转写 Provider" htmlFor="meet-transcription">
                <select id="meet-transcription" className={selectClass} value={meet.transcriptionProvider} onChange={(e) => edit((f) => (f.meet.transcriptionProvider = e.target.value))}>
                  <option value="">留空使用上游默认值</option>
                  {providersWith('realtime-transcription').map(option)}
                </select>
              </Field>
              <ProviderModelFields
                provider={{ id: 'meet-voice', label: '实时语音 Provider', empty: '留空使用上游默认值', value: meet.voiceProvider, options: voiceProviders }}
                model={{ id: 'meet-model', label: '实时语音模型', empty: '留空使用 Provider 默认模型', value: meet.model, options: modelIds(meet.voiceProvider, 'realtime-voice') }}
                onChange={(p, m) => edit((f) => {
                  f.meet.voiceProvider = p;
                  f.meet.model = m;
                })}
              />
              <Field label="开场白" htmlFor="meet-intro">
                <Input id="meet-intro" placeholder="例如：Hi, this is OpenClaw. How can I help today?" value={meet.introMessage} onChange={(e) => edit((f) => (f.meet.introMessage = e.target.value))} />
              </Field>
            </div>
            <div className="space-y-3">
              <h2 className="text-lg font-semibold">Voice Call 实时</h2>
              <p className="text-sm text-text-secondary">对齐上游 `plugins.entries.voice-call.config.realtime.*`。这里先覆盖最小可用字段，Twilio 号码与 Webhook 暴露仍建议在插件配置中补全。</p>
              <div className="flex items-center gap-2">
                <Switch checked={call.enabled} aria-label="Voice Call 实时语音" onCheckedChange={(on) => edit((f) => (f.voiceCall.enabled = on))} />
                <span className="text-sm">{call.enabled ? '已启用实时语音' : '未启用实时语音'}</span>
              </div>
              <ProviderModelFields
                provider={{ id: 'call-provider', label: 'Realtime Provider', empty: '留空使用插件默认值', value: call.provider, options: voiceProviders }}
                model={{ id: 'call-model', label: 'Realtime 模型', empty: '留空使用 Provider 默认模型', value: call.model, options: modelIds(call.provider, 'realtime-voice') }}
                onChange={(p, m) => edit((f) => {
                  f.voiceCall.provider = p;
                  f.voiceCall.model = m;
                })}
              />
              <Field label="Voice 名称" htmlFor="call-voice">
                <Input id="call-voice" placeholder="例如：Kore" value={call.voice} onChange={(e) => edit((f) => (f.voiceCall.voice = e.target.value))} />
              </Field>
            </div>
          </div>
        );
      }
      default:
        return renderMedia(page.section);
    }
  };

  return (
    <div className="relative flex min-h-full flex-col" data-page="multimodal">
      {page.loading ? (
        <div className="absolute inset-0 z-10 flex items-center justify-center bg-white/60 dark:bg-gray-900/60" aria-label="加载中">
          <Loader2 className="h-6 w-6 animate-spin" />
        </div>
      ) : null}
      <div className="flex flex-1 gap-4 p-4">
        <div className="sticky top-0 w-48 shrink-0 space-y-1 self-start" role="group" aria-label="MULTIMODAL">
          <p className="px-2 text-xs font-semibold tracking-wider text-text-tertiary">MULTIMODAL</p>
          {SECTIONS.map((s) => (
            <button
              key={s.key}
              type="button"
              aria-pressed={page.section === s.key}
              className={`block w-full rounded-lg px-3 py-2 text-left ${page.section === s.key ? 'bg-accent/10 text-accent' : 'hover:bg-gray-100 dark:hover:bg-gray-800'}`}
              onClick={() => page.setSection(s.key)}
            >
              <span className="block text-sm font-medium">{s.title}</span>
              <span className="block text-xs text-text-secondary">{s.description}</span>
            </button>
          ))}
        </div>
        <section className="flex-1 space-y-4" aria-label="section">
          {renderSection()}
          {page.error ? <div role="alert" className="rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400">{page.error}</div> : null}
          {page.success ? <div role="status" className="rounded-lg border border-green-200 bg-green-50 p-3 text-sm text-green-700 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-400">{page.success}</div> : null}
        </section>
      </div>
      <div className="sticky bottom-0 flex justify-end gap-2 border-t border-border-secondary bg-card/95 p-3 backdrop-blur">
        <Button variant="secondary" disabled={page.saving} onMouseDown={keepFocus} onClick={() => void page.reload()}>
          刷新
        </Button>
        <Button disabled={!page.canSave} onMouseDown={keepFocus} onClick={() => void page.save()}>
          {page.saving ? <Loader2 className="mr-1 inline h-4 w-4 animate-spin" /> : null}
          保存多模态配置
        </Button>
      </div>
    </div>
  );
}
