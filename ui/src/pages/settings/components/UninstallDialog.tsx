import { LoaderCircle, Trash2 } from 'lucide-react';

import { Button, Modal } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { UninstallOptions, UninstallState } from '../hooks/useUninstall';
import { WithCode } from './SettingsCard';

const STEPS = [
  '停止并移除所有相关后台服务',
  '删除 ~/openclaw 下的 OpenClaw Core 程序文件与启动入口',
  '尝试移除全局 npm 包与停止后台服务',
];

const OPTIONS: { key: keyof UninstallOptions; label: string; hint: string }[] = [
  { key: 'remove_node_runtime', label: '卸载 Node Runtime', hint: '默认保留 `~/openclaw/.runtime`，勾选后会一起删除' },
  {
    key: 'remove_config_data',
    label: '清除 `.openclaw` 数据',
    hint: '默认保留 `~/.openclaw` 下的配置、技能、扩展、日志与缓存',
  },
];

/** "确认卸载": what goes, the two options, then the outcome. */
export function UninstallDialog({ state }: { state: UninstallState }) {
  const { result, running } = state;
  return (
    <Modal
      isOpen={state.open}
      onClose={state.close}
      hideCloseButton={running}
      title={<span className="text-red-600 dark:text-red-400">确认卸载</span>}
      footer={
        result ? null : (
          <>
            <Button variant="secondary" disabled={running} onClick={state.hide}>
              取消
            </Button>
            <Button variant="danger" disabled={running} onClick={() => void state.run()}>
              {running ? (
                <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
              ) : (
                <Trash2 className="h-4 w-4" aria-hidden="true" />
              )}
              {running ? '正在卸载...' : '确定卸载'}
            </Button>
          </>
        )
      }
    >
      {result ? (
        <div className="space-y-3" data-testid="uninstall-result">
          <p className={cn('font-bold', result.success ? 'text-green-600 dark:text-green-400' : 'text-red-600 dark:text-red-400')}>{result.message}</p>
          {result.error && (
            <pre className="whitespace-pre-wrap break-all rounded-lg bg-elevated p-3 font-mono text-xs text-text-primary">
              {result.error}
            </pre>
          )}
          {result.success && <p className="text-sm text-text-secondary">对话框将自动关闭...</p>}
        </div>
      ) : (
        <div className="space-y-4 text-sm text-text-primary">
          <p>确定要卸载 OpenClaw 吗？此操作将：</p>
          <ul className="list-disc space-y-1 pl-5">
            {STEPS.map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ul>
          {OPTIONS.map((option) => (
            <label key={option.key} className="flex cursor-pointer items-start gap-3">
              <input
                type="checkbox"
                className="mt-0.5 h-4 w-4 accent-red-600"
                checked={state.options[option.key]}
                disabled={running}
                onChange={(event) => state.setOption(option.key, event.target.checked)}
              />
              <span>
                <span className="block font-medium text-text-primary">
                  <WithCode text={option.label} />
                </span>
                <span className="block text-xs text-text-secondary">
                  <WithCode text={option.hint} />
                </span>
              </span>
            </label>
          ))}
        </div>
      )}
    </Modal>
  );
}
