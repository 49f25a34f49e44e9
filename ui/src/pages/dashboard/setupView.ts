// What the setup rows of "环境与依赖" show for the environment, the update check and the
// configuration; no React here.
import type { EnvironmentStatus } from '../../types/backend';
import type { OpenClawUpdateCheck } from '../../types/setup';

export const NODE_PROCESSING_MESSAGE = '正在处理 Node.js Runtime，详细过程请查看日志中心';
export const OPENCLAW_INSTALLING_MESSAGE = '正在静默安装 OpenClaw，详细过程请查看日志中心';
export const NO_REPAIR_NEEDED_MESSAGE = '当前 OpenClaw 配置无需修复。';
export const RESTART_ADVICE = ' 若服务正在运行，建议重启后再继续使用。';

/** The word of an update action: "回退", "重装", else "更新". */
export function actionWord(kind: string | null | undefined): string {
  if (kind === 'rollback') return '回退';
  if (kind === 'reinstall') return '重装';
  return '更新';
}

export function updatingMessage(word: string): string {
  return `正在${word} OpenClaw Core，详细过程请查看日志中心`;
}

/** What a failed `check_openclaw_update` call shows. */
export function failedUpdateCheck(installedVersion: string | null | undefined, error: string): OpenClawUpdateCheck {
  return {
    update_available: false,
    action_kind: null,
    current_version: installedVersion ?? null,
    latest_version: null,
    error,
  };
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** The memory-plugin problem of a configuration document, or null when there is none. */
export function memoryConfigIssue(config: unknown): string | null {
  const plugins = record(record(config)?.plugins);
  const allowValue = plugins?.allow;
  const allow = Array.isArray(allowValue) ? allowValue.filter((item): item is string => typeof item === 'string') : [];
  const slot = record(plugins?.slots)?.memory;
  const slotOff = typeof slot === 'string' && slot.trim().toLowerCase() === 'none';
  const oldId = allow.includes('memory');
  // OpenClaw loads every plugin, memory-core included, when the allow list is missing or empty;
  // only a list that names plugins can leave it out. Any other value is a broken list.
  const openList = allowValue === undefined || (Array.isArray(allowValue) && allowValue.length === 0);
  const coreMissing = !openList && !allow.includes('memory-core');
  if (slotOff && oldId) return 'Memory 插槽已禁用，且仍保留旧的 memory 插件标识。';
  if (slotOff) return 'Memory 插槽当前已被禁用。';
  if (oldId) return '检测到旧的 memory 插件标识，建议迁移到 memory-core。';
  if (coreMissing) return 'Memory 插件未完整启用，建议补齐 memory-core。';
  return null;
}

export type Tone = 'ok' | 'warn' | 'bad';

export interface NodeRowView {
  status: string;
  tone: Tone;
  /** The runtime needs the "一键处理" button. */
  needsAction: boolean;
}

export function nodeRow(env: EnvironmentStatus | null): NodeRowView {
  if (env?.node_installed && env.node_version_ok) {
    return { status: `✓ ${env.node_version ?? ''}`, tone: 'ok', needsAction: false };
  }
  const version = env?.node_version;
  return { status: `⚠${version ? `不兼容 (${version})` : '未安装'}`, tone: 'bad', needsAction: true };
}

export interface OpenClawLines {
  current: string;
  latest: string;
  /** The latest line is drawn amber (an update is offered). */
  latestOffered: boolean;
  /** "配置：检查中...", the configuration issue, or nothing. */
  config: string | null;
}

export function openclawLines(
  env: EnvironmentStatus | null,
  check: OpenClawUpdateCheck | null,
  checkingUpdate: boolean,
  checkingConfig: boolean,
  configIssue: string | null,
): OpenClawLines {
  const current = `当前：${env?.openclaw_version || check?.current_version || '已安装（版本未知）'}`;
  let latest: string;
  let latestOffered = false;
  if (checkingUpdate) {
    latest = '最新：检查更新中...';
  } else if (check?.latest_version) {
    latestOffered = check.update_available;
    latest = `最新：${check.latest_version}${latestOffered ? `（可${actionWord(check.action_kind)}）` : '（已是最新）'}`;
  } else if (check?.error) {
    latest = `最新：获取失败（${check.error}）`;
  } else {
    latest = '最新：未获取到版本信息';
  }
  const config = checkingConfig ? '配置：检查中...' : configIssue;
  return { current, latest, latestOffered, config };
}

/** What the action column of an installed OpenClaw holds, the first that applies. */
export type OpenClawAction = 'repair' | 'update' | 'checking-update' | 'checking-config' | 'none';

export function openclawAction(
  check: OpenClawUpdateCheck | null,
  checkingUpdate: boolean,
  checkingConfig: boolean,
  configIssue: string | null,
): OpenClawAction {
  if (!checkingConfig && configIssue) return 'repair';
  if (check?.update_available) return 'update';
  if (checkingUpdate) return 'checking-update';
  if (checkingConfig) return 'checking-config';
  return 'none';
}
