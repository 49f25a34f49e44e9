// Pages that show what the frame handed them, for the frame's tests.
import { useState } from 'react';

import type { AboutPageProps } from '../../pages/about/AboutPage';
import type { AgentsPageProps } from '../../pages/agents/AgentsPage';
import type { AiPageProps } from '../../pages/ai/AiPage';
import type { CronPageProps } from '../../pages/cron/CronPage';
import type { DashboardPageProps } from '../../pages/dashboard/DashboardPage';
import type { SettingsPageProps } from '../../pages/settings/SettingsPage';
import type { PageId } from '../../types/pages';

/** The hooks the ai probe registers, set by the test before it clicks. */
export const probeHooks: Record<string, () => unknown> = {};

export function AiProbe({ registerBeforeLeave }: AiPageProps) {
  return (
    <div>
      <p>大模型页面</p>
      {Object.keys(probeHooks).map((name) => (
        <button key={name} type="button" onClick={() => registerBeforeLeave(probeHooks[name] as () => boolean)}>
          登记{name}
        </button>
      ))}
      <button type="button" onClick={() => registerBeforeLeave(null)}>
        清除登记
      </button>
    </div>
  );
}

export function CronProbe({ onNavigateToPage }: CronPageProps) {
  const targets = ['agents', 'memory', 'cron', 'nowhere'];
  return (
    <div>
      {targets.map((target) => (
        <button key={target} type="button" onClick={() => void onNavigateToPage(target as PageId)}>
          前往{target}
        </button>
      ))}
    </div>
  );
}

export function AgentsProbe({ onShowAgentsNavChange }: AgentsPageProps) {
  return (
    <button type="button" onClick={() => onShowAgentsNavChange(false)}>
      隐藏代理入口
    </button>
  );
}

export function DashboardProbe(props: DashboardPageProps) {
  const [refreshed, setRefreshed] = useState('');
  return (
    <div>
      <p>环境: {props.envStatus ? JSON.stringify(props.envStatus) : '未知'}</p>
      <p>服务任务: {props.serviceActionTask ?? '无'}</p>
      <p>刷新结果: {refreshed}</p>
      <button type="button" onClick={() => props.onServiceActionTaskChange('starting')}>
        开始启动
      </button>
      <button
        type="button"
        onClick={async () => setRefreshed(JSON.stringify((await props.onRefreshServiceStatus()) ?? null))}
      >
        刷新状态
      </button>
    </div>
  );
}

export function SettingsProbe(props: SettingsPageProps) {
  return <p>设置属性: {Object.keys(props).sort().join(',') || '无'}</p>;
}

export function AboutProbe({ useInnerScroll }: AboutPageProps) {
  return <p>关于页面 useInnerScroll={String(useInnerScroll)}</p>;
}
