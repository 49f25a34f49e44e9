import { useCallback, useEffect, useRef, useState } from 'react';

import { readAgentsNavFlag, storeAgentsNavFlag } from '../../../lib/agentsNavFlag';
import { BackendApi } from '../../../lib/api';
import { disableAutostart, enableAutostart, isAutostartEnabled, isInsideApp } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import { fileLockViewOf, type FileLockView } from '../../../lib/fileLocks';
import type { ManagedFileLockStatus, SystemInfo } from '../../../types/settings';
import {
  applyAccessToken,
  applySettings,
  DEFAULT_GENERAL,
  DEFAULT_SECURITY,
  generateAccessToken,
  readSettings,
  type GeneralSettings,
  type SecuritySettings,
  type SettingsValues,
  type SwitchSettings,
} from '../settingsView';

export type SwitchKey = 'preventSleepEnabled' | keyof SecuritySettings | 'autoStartEnabled';

type SavedGroup = 'general' | 'switches' | 'security';

export interface SettingsState {
  values: SettingsValues;
  platform: string;
  /** The system information has told the platform: until then `platform` is only a default. */
  platformKnown: boolean;
  /** A load succeeded: until then nothing that saves the configuration may run. */
  loaded: boolean;
  banner: string | null;
  /** The controls whose save is queued or running. */
  busy: ReadonlySet<SwitchKey>;
  fileLockSaving: boolean;
  status: ManagedFileLockStatus | null;
  statusLoading: boolean;
  tokenBusy: boolean;
  tokenShown: boolean;
  setTokenShown: (shown: boolean) => void;
  changeGeneral: (next: GeneralSettings, label: string) => void;
  changePreventSleep: (enabled: boolean) => void;
  changeSecurity: (next: SecuritySettings, label: string, control?: SwitchKey) => void;
  changeFileLocks: (next: FileLockView, label: string) => void;
  changeAutostart: (enabled: boolean) => void;
  changeShowAgentsNav: (show: boolean) => void;
  regenerateToken: () => void;
  loadStatus: () => Promise<void>;
  showError: (message: string) => void;
}

function initialValues(showAgentsNav: boolean): SettingsValues {
  return {
    general: DEFAULT_GENERAL,
    switches: { autoStartEnabled: false, showAgentsNav, preventSleepEnabled: false },
    security: DEFAULT_SECURITY,
    fileLocks: fileLockViewOf(false, []),
  };
}

/**
 * The settings page's values: loading, and the one-at-a-time queue through which every
 * configuration save, token and start-at-login change runs.
 */
export function useSettings(
  showAgentsNavProp: boolean | undefined,
  onShowAgentsNavChange: ((show: boolean) => void) | undefined,
): SettingsState {
  const frameFlag = showAgentsNavProp ?? false;
  const hasHandler = onShowAgentsNavChange !== undefined;
  const valuesRef = useRef<SettingsValues>(
    initialValues(hasHandler ? frameFlag : readAgentsNavFlag(frameFlag)),
  );
  const [values, setValuesState] = useState<SettingsValues>(valuesRef.current);
  const [platform, setPlatform] = useState('macos');
  const [platformKnown, setPlatformKnown] = useState(false);
  const platformRef = useRef('macos');
  const [loaded, setLoaded] = useState(false);
  const loadedRef = useRef(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<SwitchKey>>(new Set());
  const [fileLockSaving, setFileLockSaving] = useState(false);
  const [status, setStatus] = useState<ManagedFileLockStatus | null>(null);
  const [statusLoading, setStatusLoading] = useState(false);
  const [tokenBusy, setTokenBusy] = useState(false);
  const [tokenShown, setTokenShown] = useState(false);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const revisions = useRef<Record<SavedGroup, number>>({ general: 0, switches: 0, security: 0 });
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const setValues = useCallback((update: (values: SettingsValues) => SettingsValues) => {
    valuesRef.current = update(valuesRef.current);
    if (mounted.current) setValuesState(valuesRef.current);
  }, []);

  const fail = useCallback((label: string, error: unknown) => {
    console.error(`${label}失败:`, error);
    if (mounted.current) setBanner(`${label}失败: ${errorText(error)}`);
  }, []);

  const markBusy = useCallback((key: SwitchKey, on: boolean) => {
    setBusy((current) => {
      const next = new Set(current);
      if (on) next.add(key);
      else next.delete(key);
      return next;
    });
  }, []);

  /** Runs `task` after every task queued before it, whether those succeeded or failed. */
  const enqueue = useCallback((task: () => Promise<void>) => {
    const run = queue.current.then(task).catch((error: unknown) => console.error(error));
    queue.current = run;
    return run;
  }, []);

  /** Reads the view afresh, writes the values in, sends it; the token it had to make. */
  const saveView = useCallback(async (snapshot: SettingsValues, fileLocks: FileLockView | null) => {
    const view = await BackendApi.getConfig();
    const { config, generatedToken } = applySettings(view, {
      general: snapshot.general,
      preventSleepEnabled: snapshot.switches.preventSleepEnabled,
      security: snapshot.security,
      fileLocks,
      platform: platformRef.current,
      makeToken: generateAccessToken,
    });
    await BackendApi.saveConfig(config);
    return generatedToken;
  }, []);

  const applyGenerated = useCallback(
    (token: string | null) => {
      if (token === null) return;
      setValues((v) => ({ ...v, security: { ...v.security, gatewayToken: token } }));
      if (mounted.current) setTokenShown(true);
    },
    [setValues],
  );

  /** Replaces a group, queues its save, and puts the group back when it failed and nothing replaced it since. */
  const changeGroup = useCallback(
    <G extends SavedGroup>(group: G, next: SettingsValues[G], label: string, control?: SwitchKey) => {
      if (!loadedRef.current) return;
      const before = valuesRef.current[group];
      const revision = ++revisions.current[group];
      setValues((v) => ({ ...v, [group]: next }));
      const snapshot = valuesRef.current;
      if (control) markBusy(control, true);
      void enqueue(async () => {
        try {
          applyGenerated(await saveView(snapshot, null));
        } catch (error) {
          fail(label, error);
          if (revisions.current[group] === revision) {
            // Of the switches only prevent-sleep is saved; the others change by other roads.
            setValues((v) =>
              group === 'switches'
                ? {
                    ...v,
                    switches: { ...v.switches, preventSleepEnabled: (before as SwitchSettings).preventSleepEnabled },
                  }
                : { ...v, [group]: before },
            );
          }
        } finally {
          if (control && mounted.current) markBusy(control, false);
        }
      });
    },
    [applyGenerated, enqueue, fail, markBusy, saveView, setValues],
  );

  const loadStatus = useCallback(async () => {
    if (!isInsideApp()) return;
    setStatusLoading(true);
    try {
      const answer = await BackendApi.getManagedFileLockStatus();
      if (mounted.current) setStatus(answer as ManagedFileLockStatus);
    } catch (error) {
      console.error('读取统一文件锁状态失败:', error);
    } finally {
      if (mounted.current) setStatusLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadStatus();
  }, [loadStatus]);

  useEffect(() => {
    let live = true;
    (async () => {
      let autoStartEnabled = false;
      if (isInsideApp()) {
        try {
          autoStartEnabled = (await isAutostartEnabled()) === true;
        } catch (error) {
          console.error('读取开机自启动状态失败:', error);
        }
      }
      if (!live) return;
      const showAgentsNav = hasHandler ? frameFlag : readAgentsNavFlag(frameFlag);
      setValues((v) => ({ ...v, switches: { ...v.switches, autoStartEnabled, showAgentsNav } }));
      try {
        // The platform names the file manager on a button: it is shown as soon as it is known,
        // not after the slower configuration read.
        const systemInfo = BackendApi.getSystemInfo().then((info) => {
          const os = (info as SystemInfo | null)?.os;
          const name = typeof os === 'string' && os !== '' ? os : 'macos';
          if (live) {
            platformRef.current = name;
            setPlatform(name);
            setPlatformKnown(true);
          }
          return { info, name };
        });
        const [{ info, name }, config] = await Promise.all([systemInfo, BackendApi.getConfig()]);
        if (!live) return;
        const read = readSettings(config, (info as SystemInfo | null)?.config_dir, name);
        setValues((v) => ({
          general: read.general,
          switches: { ...v.switches, preventSleepEnabled: read.preventSleepEnabled },
          security: read.security,
          fileLocks: read.fileLocks,
        }));
        loadedRef.current = true;
        setLoaded(true);
        setBanner((shown) => (shown?.startsWith('加载设置失败: ') ? null : shown));
      } catch (error) {
        console.error('加载设置失败:', error);
        if (live && !loadedRef.current) setBanner(`加载设置失败: ${errorText(error)}`);
      }
    })();
    return () => {
      live = false;
    };
  }, [frameFlag, hasHandler, setValues]);

  const changeGeneral = useCallback(
    (next: GeneralSettings, label: string) => changeGroup('general', next, label),
    [changeGroup],
  );

  const changePreventSleep = useCallback(
    (enabled: boolean) =>
      changeGroup(
        'switches',
        { ...valuesRef.current.switches, preventSleepEnabled: enabled },
        '同步防睡眠',
        'preventSleepEnabled',
      ),
    [changeGroup],
  );

  const changeSecurity = useCallback(
    (next: SecuritySettings, label: string, control?: SwitchKey) => changeGroup('security', next, label, control),
    [changeGroup],
  );

  const changeFileLocks = useCallback(
    (next: FileLockView, label: string) => {
      if (!loadedRef.current) return;
      setFileLockSaving(true);
      const snapshot = valuesRef.current;
      void enqueue(async () => {
        try {
          await saveView(snapshot, next);
          setValues((v) => ({ ...v, fileLocks: next }));
        } catch (error) {
          fail(label, error);
        } finally {
          if (mounted.current) setFileLockSaving(false);
          void loadStatus();
        }
      });
    },
    [enqueue, fail, loadStatus, saveView, setValues],
  );

  const changeAutostart = useCallback(
    (enabled: boolean) => {
      if (!isInsideApp()) return;
      const before = valuesRef.current.switches.autoStartEnabled;
      markBusy('autoStartEnabled', true);
      setValues((v) => ({ ...v, switches: { ...v.switches, autoStartEnabled: enabled } }));
      void enqueue(async () => {
        try {
          if (enabled) await enableAutostart();
          else await disableAutostart();
        } catch (error) {
          setValues((v) => ({ ...v, switches: { ...v.switches, autoStartEnabled: before } }));
          fail('同步开机自启动', error);
        } finally {
          if (mounted.current) markBusy('autoStartEnabled', false);
        }
      });
    },
    [enqueue, fail, markBusy, setValues],
  );

  const changeShowAgentsNav = useCallback(
    (show: boolean) => {
      setValues((v) => ({ ...v, switches: { ...v.switches, showAgentsNav: show } }));
      if (onShowAgentsNavChange) {
        onShowAgentsNavChange(show);
        return;
      }
      storeAgentsNavFlag(show);
    },
    [onShowAgentsNavChange, setValues],
  );

  // The token joins the queue, and the page holds it at once, so that a save queued after the
  // click carries it rather than writing the old one back.
  const regenerateToken = useCallback(() => {
    if (!loadedRef.current) return;
    const token = generateAccessToken();
    const before = valuesRef.current.security.gatewayToken;
    const revision = ++revisions.current.security;
    setTokenBusy(true);
    setValues((v) => ({ ...v, security: { ...v.security, gatewayToken: token } }));
    void enqueue(async () => {
      try {
        const view = await BackendApi.getConfig();
        await BackendApi.saveConfig(applyAccessToken(view, token));
        if (mounted.current) setTokenShown(true);
      } catch (error) {
        console.error('同步访问口令失败:', error);
        if (mounted.current) setBanner(`生成访问口令失败: ${errorText(error)}`);
        if (revisions.current.security === revision) {
          setValues((v) => ({ ...v, security: { ...v.security, gatewayToken: before } }));
        }
      } finally {
        if (mounted.current) setTokenBusy(false);
      }
    });
  }, [enqueue, setValues]);

  const showError = useCallback((message: string) => setBanner(message), []);

  return {
    values,
    platform,
    platformKnown,
    loaded,
    banner,
    busy,
    fileLockSaving,
    status,
    statusLoading,
    tokenBusy,
    tokenShown,
    setTokenShown,
    changeGeneral,
    changePreventSleep,
    changeSecurity,
    changeFileLocks,
    changeAutostart,
    changeShowAgentsNav,
    regenerateToken,
    loadStatus,
    showError,
  };
}
