import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import type { InstallerResult } from '../../../types/backend';

export const AUTO_CLOSE_MS = 2_000;

export interface UninstallOptions {
  remove_node_runtime: boolean;
  remove_config_data: boolean;
}

const NO_OPTIONS: UninstallOptions = { remove_node_runtime: false, remove_config_data: false };

export interface UninstallState {
  open: boolean;
  options: UninstallOptions;
  running: boolean;
  result: InstallerResult | null;
  show: () => void;
  /** Hides the dialog; what it shows stays for the next opening. */
  hide: () => void;
  /** Hides the dialog and forgets its result and options. */
  close: () => void;
  setOption: (key: keyof UninstallOptions, value: boolean) => void;
  run: () => Promise<void>;
}

/** The uninstall dialog's state: options, the running call, its result and the close after a success. */
export function useUninstall(onEnvironmentChange?: () => void | Promise<void>): UninstallState {
  const [open, setOpen] = useState(false);
  const [options, setOptions] = useState<UninstallOptions>(NO_OPTIONS);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<InstallerResult | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const changed = useRef(onEnvironmentChange);
  changed.current = onEnvironmentChange;

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopTimer, []);

  const show = useCallback(() => setOpen(true), []);
  const hide = useCallback(() => {
    stopTimer();
    setOpen(false);
  }, []);
  const close = useCallback(() => {
    stopTimer();
    setOpen(false);
    setResult(null);
    setOptions(NO_OPTIONS);
  }, []);
  const setOption = useCallback((key: keyof UninstallOptions, value: boolean) => {
    setOptions((current) => ({ ...current, [key]: value }));
  }, []);

  const run = useCallback(async () => {
    setRunning(true);
    let outcome: InstallerResult;
    try {
      outcome = await invoke<InstallerResult>('uninstall_openclaw', { options: { ...options } });
    } catch (error) {
      outcome = { success: false, message: '卸载失败', error: errorText(error) };
    }
    setResult(outcome);
    setRunning(false);
    if (outcome.success === true) {
      void changed.current?.();
      stopTimer();
      timer.current = setTimeout(() => {
        timer.current = null;
        setOpen(false);
      }, AUTO_CLOSE_MS);
    }
  }, [options]);

  return { open, options, running, result, show, hide, close, setOption, run };
}
