// The media page's state: the three loads, the form, the field checks and the save.
import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import {
  buildSaveDocument,
  loadForm,
  sectionOfField,
  validateForm,
  type AiOverview,
  type BuiltinMediaPreset,
  type MediaForm,
  type SectionKey,
} from '../mediaForm';

interface Loaded {
  overview: AiOverview;
  catalogue: BuiltinMediaPreset[];
}

export function useMediaPage() {
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [section, setSection] = useState<SectionKey>('general');
  const [form, setForm] = useState<MediaForm | null>(null);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [fieldErrors, setFieldErrors] = useState<Record<string, string>>({});
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  /** Fetches the three answers; a failure keeps the last loaded form. Throws on failure. */
  const fetchAll = useCallback(async () => {
    const [document, overview, catalogue] = await Promise.all([
      BackendApi.getConfig(),
      BackendApi.getAIConfig(),
      BackendApi.getBuiltinMultimodalCatalog(),
    ]);
    const presets = ((catalogue as { presets?: BuiltinMediaPreset[] })?.presets ?? []) as BuiltinMediaPreset[];
    const next = { overview: overview as AiOverview, catalogue: presets };
    if (!mounted.current) return;
    setLoaded(next);
    setForm(loadForm(document));
    setFieldErrors({});
  }, []);

  const reload = useCallback(async () => {
    setLoading(true);
    setError('');
    setSuccess('');
    try {
      await fetchAll();
    } catch (e) {
      setError(`加载多模态配置失败：${errorText(e)}`);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [fetchAll]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const catalogue = loaded?.catalogue ?? [];

  const update = useCallback((change: (draft: MediaForm) => void) => {
    setForm((current) => {
      if (!current) return current;
      const draft = structuredClone(current);
      change(draft);
      return draft;
    });
  }, []);

  /** Checks one field (on blur, or on change while it shows an error). */
  const checkField = useCallback(
    (key: string, next?: MediaForm) => {
      const source = next ?? form;
      if (!source) return;
      const message = validateForm(source, catalogue)[key] ?? '';
      setFieldErrors((current) => {
        const copy = { ...current };
        if (message === '') delete copy[key];
        else copy[key] = message;
        return copy;
      });
    },
    [form, catalogue],
  );

  const save = useCallback(async () => {
    // Saving needs one loaded form: without it the document would be a skeleton.
    if (!form || !loaded) return;
    setError('');
    setSuccess('');
    const errors = validateForm(form, catalogue);
    const keys = Object.keys(errors);
    if (keys.length > 0) {
      setFieldErrors(errors);
      setSection(sectionOfField(keys[0]));
      setError('请先修正表单中的错误项后再保存。');
      return;
    }
    if (form.ttsModel.trim() !== '' && form.ttsProvider.trim() === '') {
      setError('配置语音播报模型前，请先选择语音播报 Provider。');
      return;
    }
    setSaving(true);
    try {
      // Written onto a fresh read, so changes made elsewhere while the page was open stay.
      const fresh = await BackendApi.getConfig();
      await BackendApi.saveConfig(buildSaveDocument(fresh, form, catalogue));
    } catch (e) {
      setError(`保存失败：${errorText(e)}`);
      setSaving(false);
      return;
    }
    try {
      await fetchAll();
      setSuccess('多模态配置已保存，运行中的网关会自动刷新。');
    } catch {
      setSuccess('多模态配置已保存，但界面刷新失败，请手动点击“刷新”确认最新状态。');
    } finally {
      if (mounted.current) setSaving(false);
    }
  }, [form, loaded, catalogue, fetchAll]);

  return {
    loading,
    saving,
    section,
    setSection,
    form,
    overview: loaded?.overview ?? null,
    catalogue,
    canSave: form !== null && loaded !== null && !saving,
    fieldErrors,
    error,
    success,
    setError,
    update,
    checkField,
    reload,
    save,
  };
}
