import { Copy, ExternalLink, LoaderCircle } from 'lucide-react';
import { useState } from 'react';

import { usePageHeader } from '../i18n/pageHeaders';
import { BackendApi } from '../lib/api';
import { openWithSystem } from '../lib/bridge';
import { errorText } from '../lib/errors';
import { DEFAULT_GATEWAY_PORT, type ServiceStatus } from '../types/backend';
import type { PageId } from '../types/pages';

export const LOCAL_ONLY_COPY_NOTICE =
  '访问链接已复制，但当前配置仅限本机打开。若要发给同一网络里的其他设备，请先在设置里开启局域网访问。';
export const SHAREABLE_COPY_NOTICE = '访问链接已复制，可以直接粘贴给同一网络里的其他设备。';

const LOCAL_HOSTS = ['127.0.0.1', 'localhost'];

/** True when the address only opens on this machine. */
export function isLocalOnlyAddress(address: string): boolean {
  try {
    return LOCAL_HOSTS.includes(new URL(address).hostname);
  } catch {
    return LOCAL_HOSTS.some((host) => address.includes(host));
  }
}

function copyWithTextArea(text: string): void {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.style.position = 'fixed';
  area.style.left = '-9999px';
  area.style.top = '-9999px';
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand('copy');
  } finally {
    document.body.removeChild(area);
  }
}

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // The web view may refuse the clipboard interface once the click's activation has
      // passed (the address is fetched first); the document's copy command still works.
    }
  }
  copyWithTextArea(text);
}

export interface PageHeaderProps {
  currentPage: PageId;
  serviceStatus: ServiceStatus | null;
}

/** The bar above the page: its title and description, and the web dashboard's copy and open actions. */
export function PageHeader({ currentPage, serviceStatus }: PageHeaderProps) {
  const { title, description } = usePageHeader(currentPage);
  const [copying, setCopying] = useState(false);
  const [opening, setOpening] = useState(false);

  const copyShareLink = async () => {
    setCopying(true);
    try {
      const address = String(await BackendApi.getDashboardShareUrl());
      await copyText(address);
      window.alert(isLocalOnlyAddress(address) ? LOCAL_ONLY_COPY_NOTICE : SHAREABLE_COPY_NOTICE);
    } catch (error) {
      console.error('复制访问链接失败:', error);
      window.alert(`复制访问链接失败: ${errorText(error)}`);
    } finally {
      setCopying(false);
    }
  };

  const openDashboard = async () => {
    setOpening(true);
    try {
      const address = String(await BackendApi.getDashboardUrl());
      await openWithSystem(address);
    } catch (error) {
      console.error('打开 Dashboard 失败:', error);
      const fallback = `http://127.0.0.1:${serviceStatus?.port ?? DEFAULT_GATEWAY_PORT}`;
      await openWithSystem(fallback).catch((fallbackError: unknown) => {
        console.error('打开 Dashboard 失败:', fallbackError);
      });
    } finally {
      setOpening(false);
    }
  };

  const buttonClass =
    'inline-flex items-center gap-1.5 rounded-lg border border-border-primary bg-card px-3 py-1.5 text-sm font-medium text-text-primary shadow-sm transition-colors hover:bg-card-hover disabled:cursor-not-allowed disabled:opacity-50';

  return (
    <header className="flex h-16 shrink-0 items-center justify-between gap-4 border-b border-border-secondary bg-card px-6">
      <div className="flex min-w-0 items-baseline gap-3">
        <h1 className="shrink-0 text-xl font-bold text-text-primary">{title}</h1>
        <p className="truncate text-sm text-text-secondary">{description}</p>
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {serviceStatus?.running === true && (
          <button
            type="button"
            title="复制可分享访问链接"
            disabled={copying || opening}
            onClick={() => void copyShareLink()}
            className={buttonClass}
          >
            {copying ? <LoaderCircle size={16} className="animate-spin" /> : <Copy size={16} />}
            复制访问链接
          </button>
        )}
        <button
          type="button"
          title="打开网页端"
          disabled={opening}
          onClick={() => void openDashboard()}
          className={buttonClass}
        >
          {opening ? <LoaderCircle size={16} className="animate-spin" /> : <ExternalLink size={16} />}
          打开网页端
        </button>
      </div>
    </header>
  );
}
