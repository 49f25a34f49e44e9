import { useCallback, useEffect, useState } from 'react';

import { BackendApi } from '../lib/api';
import { errorText } from '../lib/errors';
import { appLogger } from '../lib/logger';
import type { ClientUpdateCheck, ClientUpdateDownload } from '../types/backend';

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;

function text(value: unknown): string {
  return value === undefined || value === null ? '' : String(value);
}

/** What identifies an offered update: version, build hash and package name. */
export function updateKey(check: ClientUpdateCheck): string {
  return [text(check.latest_version), text(check.latest_build_hash), text(check.package?.name)].join('::');
}

export interface ClientUpdateState {
  /** The kept result while the banner is to be shown, else null. */
  bannerCheck: ClientUpdateCheck | null;
  downloading: boolean;
  downloadMessage: string | null;
  downloadedPath: string | null;
  download: () => Promise<void>;
  dismiss: () => void;
}

/** Checks for a new client at start and every 30 minutes while `active`, and runs the banner's actions. */
export function useClientUpdate(active: boolean): ClientUpdateState {
  const [check, setCheck] = useState<ClientUpdateCheck | null>(null);
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [downloadMessage, setDownloadMessage] = useState<string | null>(null);
  const [downloadedPath, setDownloadedPath] = useState<string | null>(null);

  useEffect(() => {
    if (!active) return;
    const run = async () => {
      try {
        const result = (await BackendApi.checkClientUpdate()) as ClientUpdateCheck | null;
        if (result?.update_available === true) {
          setCheck(result);
          appLogger.info('检测到客户端更新', result);
        } else {
          setCheck(null);
        }
      } catch (error) {
        appLogger.warn('客户端更新检查失败', error);
      }
    };
    void run();
    const timer = setInterval(run, UPDATE_CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [active]);

  const dismiss = useCallback(() => {
    if (check) setDismissedKey(updateKey(check));
  }, [check]);

  const download = useCallback(async () => {
    setDownloading(true);
    setDownloadMessage(null);
    setDownloadedPath(null);
    try {
      const result = (await BackendApi.downloadClientUpdate()) as ClientUpdateDownload | null;
      if (result?.success === true) {
        setDownloadMessage(result.message ?? null);
        setDownloadedPath(result.file_path ?? null);
      } else {
        setDownloadMessage(result?.error || result?.message || '客户端下载失败');
      }
    } catch (error) {
      setDownloadMessage(`客户端下载失败: ${errorText(error)}`);
    } finally {
      setDownloading(false);
    }
  }, []);

  const shown = check !== null && check.update_available === true && updateKey(check) !== dismissedKey;
  return {
    bannerCheck: shown ? check : null,
    downloading,
    downloadMessage,
    downloadedPath,
    download,
    dismiss,
  };
}
