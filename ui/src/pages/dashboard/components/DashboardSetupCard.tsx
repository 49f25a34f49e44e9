import { forwardRef, useImperativeHandle, type ReactNode } from 'react';

import { Button } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { useSetupCard, type SetupCardInputs } from '../hooks/useSetupCard';
import { actionWord, nodeRow, openclawAction, openclawLines, type Tone } from '../setupView';

export interface DashboardSetupCardProps extends SetupCardInputs {
  /** Shown by the page's message box; the card only sets it. */
  installStatusMessage: string | null;
}

/** The two checks "重新检测" runs last. */
export interface DashboardSetupCardHandle {
  runUpdateCheck: () => Promise<void>;
  runConfigCheck: () => Promise<void>;
}

const TONES: Record<Tone, string> = {
  ok: 'text-green-600 dark:text-green-400',
  warn: 'text-amber-600 dark:text-amber-400',
  bad: 'text-red-600 dark:text-red-400',
};

function Row({ name, status, action }: { name: string; status: ReactNode; action: ReactNode }) {
  return (
    <tr className="border-t border-border-secondary">
      <th scope="row" className="py-3 pr-4 text-left font-medium text-text-primary">
        {name}
      </th>
      <td className="py-3 pr-4">{status}</td>
      <td className="py-3 text-right">{action}</td>
    </tr>
  );
}

function Quiet({ children }: { children: ReactNode }) {
  return <span className="text-sm text-text-tertiary">{children}</span>;
}

/** The rows "Node.js Runtime" and "OpenClaw Core" with their install, update and repair buttons. */
export const DashboardSetupCard = forwardRef<DashboardSetupCardHandle, DashboardSetupCardProps>(
  function DashboardSetupCard(props, ref) {
    const card = useSetupCard(props);
    const { runUpdateCheck, runConfigCheck } = card;
    useImperativeHandle(ref, () => ({ runUpdateCheck, runConfigCheck }), [runUpdateCheck, runConfigCheck]);

    const env = props.envStatus;
    const anyInstall = props.installingTask !== null;

    const node = nodeRow(env);
    const nodeAction = node.needsAction ? (
      <Button disabled={anyInstall} onClick={() => void card.installNode()}>
        {props.installingTask === 'nodejs' ? '处理中...' : '一键处理'}
      </Button>
    ) : (
      <Quiet>无需操作</Quiet>
    );

    let openclawStatus: ReactNode;
    let openclawActionNode: ReactNode;
    if (env?.openclaw_installed) {
      const lines = openclawLines(env, card.updateCheck, card.checkingUpdate, card.checkingConfig, card.configIssue);
      const issueShown = !card.checkingConfig && card.configIssue !== null;
      openclawStatus = (
        <div className={cn('space-y-0.5 text-sm', TONES[issueShown ? 'warn' : 'ok'])} data-tone={issueShown ? 'warn' : 'ok'}>
          <p>{lines.current}</p>
          <p className={cn(lines.latestOffered && TONES.warn)}>{lines.latest}</p>
          {lines.config && <p>{lines.config}</p>}
        </div>
      );
      const word = actionWord(card.updateCheck?.action_kind);
      switch (openclawAction(card.updateCheck, card.checkingUpdate, card.checkingConfig, card.configIssue)) {
        case 'repair':
          openclawActionNode = (
            <Button disabled={card.repairing} onClick={() => void card.repairConfig()}>
              {card.repairing ? '修复中...' : '修复配置'}
            </Button>
          );
          break;
        case 'update':
          openclawActionNode = (
            <Button
              disabled={anyInstall || props.updatingTask !== null}
              onClick={() => void card.updateOpenclaw()}
            >
              {props.updatingTask === 'openclaw' ? `${word}中...` : `立即${word}`}
            </Button>
          );
          break;
        case 'checking-update':
          openclawActionNode = <Quiet>检查更新中...</Quiet>;
          break;
        case 'checking-config':
          openclawActionNode = <Quiet>检查配置中...</Quiet>;
          break;
        default:
          openclawActionNode = <Quiet>无需操作</Quiet>;
      }
    } else {
      openclawStatus = (
        <span className={cn('text-sm', TONES.bad)} data-tone="bad">
          ⚠ 未安装
        </span>
      );
      openclawActionNode = (
        <Button disabled={anyInstall} onClick={() => void card.installOpenclaw()}>
          {props.installingTask === 'openclaw' ? '安装中...' : '一键安装'}
        </Button>
      );
    }

    return (
      <div data-slot="dashboard-setup-card" className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead>
            <tr className="text-left text-xs text-text-secondary">
              <th scope="col" className="pb-2 pr-4 font-medium">
                组件名称
              </th>
              <th scope="col" className="pb-2 pr-4 font-medium">
                当前状态
              </th>
              <th scope="col" className="pb-2 text-right font-medium">
                操作
              </th>
            </tr>
          </thead>
          <tbody>
            <Row
              name="Node.js Runtime"
              status={
                <span className={cn('text-sm', TONES[node.tone])} data-tone={node.tone}>
                  {node.status}
                </span>
              }
              action={nodeAction}
            />
            <Row name="OpenClaw Core" status={openclawStatus} action={openclawActionNode} />
          </tbody>
        </table>
      </div>
    );
  },
);
