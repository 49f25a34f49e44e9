import { CircleCheck, CircleX } from 'lucide-react';
import type { ReactNode } from 'react';

import type { SystemInfo } from '../../../types/dashboard';
import { osName } from '../serviceView';

function Tile({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={label} className="min-w-0 rounded-xl bg-elevated px-4 py-3">
      <p className="text-xs text-text-secondary">{label}</p>
      <div className="mt-1 text-sm font-medium text-text-primary">{children}</div>
    </div>
  );
}

/** The block "系统信息": system, OpenClaw, Node.js and the configuration folder. */
export function SystemInfoTiles({ info }: { info: SystemInfo | null }) {
  let openclaw: ReactNode = '--';
  if (info) {
    openclaw = info.openclaw_installed ? (
      <span className="flex items-center gap-1.5">
        <CircleCheck className="h-4 w-4 shrink-0 text-green-500 dark:text-green-400" aria-hidden="true" />
        {info.openclaw_version || '已安装'}
      </span>
    ) : (
      <span className="flex items-center gap-1.5">
        <CircleX className="h-4 w-4 shrink-0 text-red-500 dark:text-red-400" aria-hidden="true" />
        未安装
      </span>
    );
  }
  return (
    <section aria-label="系统信息">
      <h3 className="mb-3 text-sm font-semibold text-text-primary">系统信息</h3>
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Tile label="操作系统">
          {info ? (
            <>
              {osName(info.os)} {info.os_version ?? ''}{' '}
              {info.arch && <span className="text-text-tertiary">({info.arch})</span>}
            </>
          ) : (
            '--'
          )}
        </Tile>
        <Tile label="OpenClaw">{openclaw}</Tile>
        <Tile label="Node.js">{info?.node_version || '--'}</Tile>
        <Tile label="配置目录">
          {info?.config_dir ? (
            <p className="truncate font-mono text-xs" title={info.config_dir}>
              {info.config_dir}
            </p>
          ) : (
            '--'
          )}
        </Tile>
      </div>
    </section>
  );
}
