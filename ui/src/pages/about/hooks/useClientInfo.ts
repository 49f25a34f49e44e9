import { useCallback, useEffect, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { getAppVersion, isInsideApp } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import type { ClientUpdateCheck, ClientUpdateDownload } from '../../../types/backend';

export const INITIAL_STATUS = '点击右侧检查更新按钮检查新版本';
const DEV_ONLY = '开发环境下无法检查客户端更新';

export interface ClientInfo {
  /** null while it is being read. */
  version: string | null;
  /** The kept check result; the page's own, not the frame's. */
  result: ClientUpdateCheck | null;
  status: string;
  detail: string;
  path: string | null;
  checking: boolean;
  downloading: boolean;
  check: () => Promise<void>;
  download: () => Promise<void>;
}

async function readVersion(): Promise<string> {
  if (!isInsideApp()) return '开发环境';
  try {
    return await getAppVersion();
  } catch {
    try {
      return String(await BackendApi.getClientVersion());
    } catch {
      return '未知版本';
    }
  }
}

/** The About page's version row, its update check and its download. */
export function useClientInfo(): ClientInfo {
  const [version, setVersion] = useState<string | null>(null);
  const [result, setResult] = useState<ClientUpdateCheck | null>(null);
  const [status, setStatus] = useState(INITIAL_STATUS);
  const [detail, setDetail] = useState('');
  const [path, setPath] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [downloading, setDownloading] = useState(false);

  useEffect(() => {
    let live = true;
    void readVersion().then((text) => {
      if (live) setVersion(text);
    });
    return () => {
      live = false;
    };
  }, []);

  const check = useCallback(async () => {
    if (!isInsideApp()) {
      setStatus(DEV_ONLY);
      setDetail(DEV_ONLY);
      return;
    }
    setChecking(true);
    try {
      const answer = (await BackendApi.checkClientUpdate()) as ClientUpdateCheck | null;
      const problem = typeof answer?.error === 'string' ? answer.error.trim() : '';
      if (answer?.update_available === true) {
        setResult(answer);
        setStatus('检测到新版本，请通过上方横幅完成更新');
        setDetail('');
      } else if (problem !== '' || answer === null) {
        // The service could not be asked or its answer read: that is no "up to date".
        setResult(null);
        setStatus('检查更新失败');
        setDetail(`检查更新失败: ${problem || '更新服务没有返回结果'}`);
      } else {
        setResult(null);
        setStatus('已是最新版');
        setDetail('');
      }
    } catch (error) {
      setResult(null);
      setStatus('检查更新失败');
      setDetail(`检查更新失败: ${errorText(error)}`);
    } finally {
      setChecking(false);
    }
  }, []);

  const download = useCallback(async () => {
    setDownloading(true);
    try {
      const answer = (await BackendApi.downloadClientUpdate()) as ClientUpdateDownload | null;
      setDetail(answer?.error || answer?.message || '');
      setStatus(answer?.success === true ? '已下载新版安装包' : '下载更新失败');
      setPath(answer?.file_path ?? null);
      if (answer?.success !== true) {
        // What failed may be the offer itself: look again.
        try {
          setResult((await BackendApi.checkClientUpdate()) as ClientUpdateCheck | null);
        } catch {
          // The earlier result stays.
        }
      }
    } catch (error) {
      setStatus('下载更新失败');
      setDetail(`下载更新失败: ${errorText(error)}`);
    } finally {
      setDownloading(false);
    }
  }, []);

  return { version, result, status, detail, path, checking, downloading, check, download };
}
