import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { createRef, useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { environmentStatus } from '../../../testing/environment';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { EnvironmentStatus } from '../../../types/backend';
import type { InstallingTask, UpdatingTask } from '../../../types/pages';
import type { OpenClawUpdateCheck } from '../../../types/setup';
import { DashboardSetupCard, type DashboardSetupCardHandle } from '../components/DashboardSetupCard';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

const CONFIG_OK = { plugins: { allow: ['memory-core'] } };
const env = environmentStatus;

let core: FakeCore;
/** What check_environment answers; the harness shows it after each refresh. */
let environment: EnvironmentStatus;
/** Every frame and page step, in order, beside the core's calls. */
let steps: string[];
/** Every install message the card set, in order. */
let messages: (string | null)[];
/** The card's checks, as the page reaches them. */
const handle = createRef<DashboardSetupCardHandle>();

// Holds what the frame holds for the card, as the frame does.
function Harness({ initial }: { initial: EnvironmentStatus }) {
  const [envStatus, setEnvStatus] = useState<EnvironmentStatus | null>(initial);
  const [installingTask, setInstallingTask] = useState<InstallingTask>(null);
  const [updatingTask, setUpdatingTask] = useState<UpdatingTask>(null);
  const [message, setMessage] = useState<string | null>(null);
  const refreshEnvironment = async () => {
    steps.push('environment');
    setEnvStatus({ ...environment });
  };
  return (
    <>
      <p role="status">{message}</p>
      <p data-testid="tasks">{`${installingTask ?? '-'} ${updatingTask ?? '-'}`}</p>
      <DashboardSetupCard
        ref={handle}
        envStatus={envStatus}
        installingTask={installingTask}
        onInstallingTaskChange={setInstallingTask}
        updatingTask={updatingTask}
        onUpdatingTaskChange={setUpdatingTask}
        installStatusMessage={message}
        onInstallStatusMessageChange={(next) => {
          messages.push(next);
          setMessage(next);
        }}
        onSetupComplete={async () => {
          steps.push('setup complete');
          await refreshEnvironment();
        }}
        onRefreshEnvironment={refreshEnvironment}
        onRefreshSystemInfo={async () => void steps.push('system info')}
        onRefreshServiceStatus={async () => {
          steps.push('service status');
          return undefined;
        }}
      />
    </>
  );
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

async function renderCard(initial: EnvironmentStatus = environment) {
  render(<Harness initial={initial} />);
  await settle();
}

function row(name: string) {
  return screen.getByRole('row', { name: new RegExp(`^${name.replace('.', '\\.')}`) });
}
const statusOf = (name: string) => within(row(name)).getAllByRole('cell')[0].textContent;
const actionOf = (name: string) => within(row(name)).getAllByRole('cell')[1];
const message = () => screen.getByRole('status').textContent;

async function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

/** A command whose answer the test gives later. */
function deferred(name: string) {
  let resolve: (value: unknown) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  core.command(name, () => new Promise((res, rej) => ((resolve = res), (reject = rej))));
  return { resolve: (v: unknown) => resolve(v), reject: (e: unknown) => reject(e) };
}

beforeEach(() => {
  core = installFakeCore();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  environment = env();
  steps = [];
  messages = [];
  core.command('check_openclaw_update', () => ({
    update_available: false,
    action_kind: null,
    current_version: '2026.5.6',
    latest_version: '2026.5.6',
    error: null,
  }));
  core.command('get_config', () => CONFIG_OK);
});

describe('the rows', () => {
  const cases: {
    name: string;
    env: EnvironmentStatus;
    check?: OpenClawUpdateCheck | string;
    node: string;
    nodeAction: string;
    openclaw: string;
    action: string;
  }[] = [
    {
      name: 'an upgrade',
      env: env(),
      check: { update_available: true, action_kind: 'upgrade', current_version: '2026.5.6', latest_version: '2026.5.7' },
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：2026.5.6最新：2026.5.7（可更新）',
      action: '立即更新',
    },
    {
      name: 'a rollback',
      env: env({ openclaw_version: '2026.6.1' }),
      check: { update_available: true, action_kind: 'rollback', current_version: '2026.6.1', latest_version: '2026.5.7' },
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：2026.6.1最新：2026.5.7（可回退）',
      action: '立即回退',
    },
    {
      name: 'a reinstall of an OpenClaw whose version is unknown',
      env: env({ openclaw_version: null }),
      check: {
        update_available: true,
        action_kind: 'reinstall',
        current_version: null,
        latest_version: '2026.5.7',
        error: '无法读取当前版本',
      },
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：已安装（版本未知）最新：2026.5.7（可重装）',
      action: '立即重装',
    },
    {
      name: 'the version from the check when the environment has none',
      env: env({ openclaw_version: null }),
      check: { update_available: false, current_version: '2026.5.7', latest_version: '2026.5.7' },
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：2026.5.7最新：2026.5.7（已是最新）',
      action: '无需操作',
    },
    {
      name: 'a failed check call',
      env: env(),
      check: '下载服务器不可达',
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：2026.5.6最新：获取失败（下载服务器不可达）',
      action: '无需操作',
    },
    {
      name: 'a check that found no version',
      env: env(),
      check: { update_available: false, current_version: '2026.5.6', latest_version: null, error: null },
      node: '✓ v22.14.0',
      nodeAction: '无需操作',
      openclaw: '当前：2026.5.6最新：未获取到版本信息',
      action: '无需操作',
    },
    {
      name: 'nothing installed',
      env: env({ node_installed: false, node_version: null, node_version_ok: false, openclaw_installed: false }),
      node: '⚠未安装',
      nodeAction: '一键处理',
      openclaw: '⚠ 未安装',
      action: '一键安装',
    },
    {
      name: 'a Node.js too old',
      env: env({ node_version: 'v18.19.0', node_version_ok: false }),
      node: '⚠不兼容 (v18.19.0)',
      nodeAction: '一键处理',
      openclaw: '当前：2026.5.6最新：2026.5.6（已是最新）',
      action: '无需操作',
    },
  ];
  it.each(cases)('$name', async (c) => {
    environment = c.env;
    if (typeof c.check === 'string') {
      const failure = c.check;
      core.command('check_openclaw_update', () => Promise.reject(failure));
    } else if (c.check) {
      const check = c.check;
      core.command('check_openclaw_update', () => check);
    }
    await renderCard();
    expect(statusOf('Node.js Runtime')).toBe(c.node);
    expect(actionOf('Node.js Runtime').textContent).toBe(c.nodeAction);
    expect(statusOf('OpenClaw Core')).toBe(c.openclaw);
    expect(actionOf('OpenClaw Core').textContent).toBe(c.action);
    expect(core.calls('check_openclaw_update')).toHaveLength(c.env.openclaw_installed ? 1 : 0);
    expect(core.calls('get_config')).toHaveLength(c.env.openclaw_installed ? 1 : 0);
  });

  it('shows both checks running, then their results', async () => {
    const check = deferred('check_openclaw_update');
    const config = deferred('get_config');
    await renderCard();
    expect(statusOf('OpenClaw Core')).toBe('当前：2026.5.6最新：检查更新中...配置：检查中...');
    expect(actionOf('OpenClaw Core').textContent).toBe('检查更新中...');
    check.resolve({ update_available: false, latest_version: '2026.5.6' });
    await settle();
    expect(actionOf('OpenClaw Core').textContent).toBe('检查配置中...');
    config.resolve({ plugins: { allow: ['memory'] } });
    await settle();
    expect(statusOf('OpenClaw Core')).toBe(
      '当前：2026.5.6最新：2026.5.6（已是最新）检测到旧的 memory 插件标识，建议迁移到 memory-core。',
    );
    expect(actionOf('OpenClaw Core').textContent).toBe('修复配置');
  });

  it('outside the application runs no check', async () => {
    core = installFakeCore({ inside: false });
    await renderCard();
    expect(core.calls()).toEqual([]);
    expect(statusOf('OpenClaw Core')).toBe('当前：2026.5.6最新：未获取到版本信息');
  });
});

describe('memory configuration', () => {
  const cases = [
    { name: 'slot off and the old id', allow: ['memory'], slot: 'none', want: 'Memory 插槽已禁用，且仍保留旧的 memory 插件标识。' },
    { name: 'slot off', allow: ['memory-core'], slot: 'None', want: 'Memory 插槽当前已被禁用。' },
    { name: 'old id', allow: ['memory', 'memory-core'], slot: undefined, want: '检测到旧的 memory 插件标识，建议迁移到 memory-core。' },
    { name: 'core missing', allow: ['telegram'], slot: undefined, want: 'Memory 插件未完整启用，建议补齐 memory-core。' },
    { name: 'no issue', allow: ['memory-core'], slot: 'memory-core', want: null },
  ];
  it.each(cases)('$name', async ({ allow, slot, want }) => {
    core.command('get_config', () => ({ plugins: { allow, slots: slot === undefined ? {} : { memory: slot } } }));
    await renderCard();
    const cell = within(row('OpenClaw Core')).getAllByRole('cell')[0];
    const tone = cell.querySelector('[data-tone]')?.getAttribute('data-tone');
    if (want) {
      expect(cell.textContent).toContain(want);
      expect(tone).toBe('warn');
      expect(actionOf('OpenClaw Core').textContent).toBe('修复配置');
    } else {
      expect(cell.textContent).toBe('当前：2026.5.6最新：2026.5.6（已是最新）');
      expect(tone).toBe('ok');
      expect(actionOf('OpenClaw Core').textContent).toBe('无需操作');
    }
  });

  it('a failed read clears the issue', async () => {
    let fail = false;
    core.command('get_config', () => (fail ? Promise.reject('读取失败') : { plugins: { allow: ['telegram'] } }));
    await renderCard();
    expect(actionOf('OpenClaw Core').textContent).toBe('修复配置');
    fail = true;
    await act(() => handle.current!.runConfigCheck());
    expect(statusOf('OpenClaw Core')).toBe('当前：2026.5.6最新：2026.5.6（已是最新）');
    expect(actionOf('OpenClaw Core').textContent).toBe('无需操作');
  });
});

describe('repair', () => {
  it('repairs, advises a restart and checks again', async () => {
    let repaired = false;
    core.command('get_config', () => ({ plugins: { allow: repaired ? ['memory-core'] : ['memory'] } }));
    core.command('repair_memory_plugin_config', () => {
      repaired = true;
      return '已修复 Memory 插件配置。';
    });
    await renderCard();
    core.calls().length = 0;
    steps = [];
    await click('修复配置');
    expect(message()).toBe('已修复 Memory 插件配置。 若服务正在运行，建议重启后再继续使用。');
    expect(steps).toEqual(['environment', 'service status', 'system info']);
    expect(actionOf('OpenClaw Core').textContent).toBe('无需操作');
    expect(core.calls('repair_memory_plugin_config')).toHaveLength(1);
  });

  it('finds nothing to repair on a fresh read', async () => {
    let reads = 0;
    core.command('get_config', () => (++reads === 1 ? { plugins: { allow: ['telegram'] } } : CONFIG_OK));
    core.command('repair_memory_plugin_config', () => 'repaired');
    await renderCard();
    await click('修复配置');
    expect(message()).toBe('当前 OpenClaw 配置无需修复。');
    expect(core.calls('repair_memory_plugin_config')).toHaveLength(0);
    expect(actionOf('OpenClaw Core').textContent).toBe('无需操作');
  });

  it('shows the failure of a repair the core does not have', async () => {
    core.command('get_config', () => ({ plugins: { allow: ['telegram'] } }));
    await renderCard();
    const pending = deferred('repair_memory_plugin_config');
    fireEvent.click(screen.getByRole('button', { name: '修复配置' }));
    await settle();
    expect(screen.getByRole('button', { name: '修复中...' })).toBeDisabled();
    pending.reject('Command repair_memory_plugin_config not found');
    await settle();
    expect(message()).toBe('修复 OpenClaw 配置失败: Command repair_memory_plugin_config not found');
    expect(screen.getByRole('button', { name: '修复配置' })).toBeEnabled();
  });
});

describe('installs', () => {
  const notInstalled = () =>
    env({ node_installed: false, node_version: null, node_version_ok: false, openclaw_installed: false, openclaw_version: null });

  const failures = [
    {
      name: 'the redacted cause',
      answer: { success: false, message: 'OpenClaw 安装失败', error: '下载失败: [已隐藏链接] 404' },
      want: '下载失败: [已隐藏链接] 404',
    },
    { name: 'the message without a cause', answer: { success: false, message: '初始化失败', error: null }, want: '初始化失败' },
    { name: 'neither', answer: { success: false, message: '', error: null }, want: 'OpenClaw 安装失败' },
    { name: 'a failed call', reject: '安装程序已损坏', want: 'OpenClaw 安装失败: 安装程序已损坏' },
  ];
  it.each(failures)('a failed OpenClaw install shows $name', async ({ answer, reject, want }) => {
    environment = notInstalled();
    core.command('install_openclaw', () => (reject ? Promise.reject(reject) : answer));
    await renderCard();
    await click('一键安装');
    expect(message()).toBe(want);
    expect(screen.getByTestId('tasks').textContent).toBe('- -');
    expect(screen.getByRole('button', { name: '一键安装' })).toBeEnabled();
    expect(steps).toEqual([]);
  });

  it('installs OpenClaw: busy buttons, the message, then the refreshes and both checks', async () => {
    environment = notInstalled();
    const pending = deferred('install_openclaw');
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: '一键安装' }));
    await settle();
    expect(message()).toBe('正在静默安装 OpenClaw，详细过程请查看日志中心');
    expect(screen.getByRole('button', { name: '安装中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '一键处理' })).toBeDisabled();
    expect(screen.getByTestId('tasks').textContent).toBe('openclaw -');

    environment = env({ openclaw_version: '2026.5.7' });
    core.command('check_openclaw_update', () => ({ update_available: false, latest_version: '2026.5.7' }));
    pending.resolve({ success: true, message: 'OpenClaw 安装成功：2026.5.7', error: null });
    await settle();
    expect(message()).toBe('OpenClaw 安装成功：2026.5.7');
    expect(steps).toEqual([
      'environment',
      'service status',
      'setup complete',
      'environment',
      'service status',
      'system info',
    ]);
    expect(statusOf('OpenClaw Core')).toBe('当前：2026.5.7最新：2026.5.7（已是最新）');
    expect(screen.getByTestId('tasks').textContent).toBe('- -');
  });

  it('a success without a message says so itself', async () => {
    environment = notInstalled();
    core.command('install_openclaw', () => ({ success: true, message: '', error: null }));
    await renderCard();
    await click('一键安装');
    expect(message()).toBe('OpenClaw 安装成功');
  });

  const nodeOutcomes = [
    {
      name: 'fresh deployment',
      answer: { success: true, message: 'Node.js Runtime 已就绪 (v22.14.0)', error: null },
      want: 'Node.js Runtime 已就绪 (v22.14.0)',
      refreshed: true,
    },
    { name: 'success without a message', answer: { success: true, message: null, error: null }, want: 'Node.js Runtime 已就绪', refreshed: true },
    {
      name: 'failure with a cause',
      answer: { success: false, message: 'Node.js Runtime 安装失败', error: '解压失败' },
      want: '解压失败',
      refreshed: false,
    },
    { name: 'failure without anything', answer: { success: false }, want: 'Node.js Runtime 处理失败', refreshed: false },
    { name: 'a failed call', reject: '超时', want: 'Node.js Runtime 处理失败: 超时', refreshed: false },
  ];
  it.each(nodeOutcomes)('Node.js: $name', async ({ answer, reject, want, refreshed }) => {
    environment = notInstalled();
    const pending = deferred('install_nodejs');
    await renderCard();
    fireEvent.click(screen.getByRole('button', { name: '一键处理' }));
    await settle();
    expect(message()).toBe('正在处理 Node.js Runtime，详细过程请查看日志中心');
    expect(screen.getByRole('button', { name: '处理中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '一键安装' })).toBeDisabled();
    if (reject) pending.reject(reject);
    else pending.resolve(answer);
    await settle();
    expect(message()).toBe(want);
    expect(steps).toEqual(
      refreshed ? ['environment', 'setup complete', 'environment', 'service status', 'system info'] : [],
    );
    expect(screen.getByTestId('tasks').textContent).toBe('- -');
  });

  it('a second click while an install runs starts nothing', async () => {
    environment = notInstalled();
    deferred('install_openclaw');
    await renderCard();
    const install = screen.getByRole('button', { name: '一键安装' });
    fireEvent.click(install);
    fireEvent.click(install);
    await settle();
    expect(core.calls('install_openclaw')).toHaveLength(1);
  });
});

describe('update', () => {
  const cases = [
    {
      name: 'a rollback that succeeds without a message',
      kind: 'rollback' as const,
      answer: { success: true, message: '', error: null },
      want: 'OpenClaw Core 回退成功',
    },
    {
      name: 'an upgrade that succeeds',
      kind: 'upgrade' as const,
      answer: { success: true, message: 'OpenClaw 安装成功：2026.5.7', error: null },
      want: 'OpenClaw 安装成功：2026.5.7',
    },
    {
      name: 'a reinstall that fails',
      kind: 'reinstall' as const,
      answer: { success: false, message: 'OpenClaw 安装失败', error: null },
      want: 'OpenClaw 安装失败',
    },
    { name: 'an upgrade without any text', kind: 'upgrade' as const, answer: { success: false }, want: 'OpenClaw Core 更新失败' },
    { name: 'a failed call', kind: 'rollback' as const, reject: '更新被中断', want: 'OpenClaw Core 回退失败: 更新被中断' },
  ];
  it.each(cases)('$name', async ({ kind, answer, reject, want }) => {
    core.command('check_openclaw_update', () => ({
      update_available: true,
      action_kind: kind,
      current_version: '2026.5.6',
      latest_version: '2026.5.7',
    }));
    const pending = deferred('update_openclaw');
    await renderCard();
    const word = { rollback: '回退', upgrade: '更新', reinstall: '重装' }[kind];
    fireEvent.click(screen.getByRole('button', { name: `立即${word}` }));
    await settle();
    expect(message()).toBe(`正在${word} OpenClaw Core，详细过程请查看日志中心`);
    expect(screen.getByRole('button', { name: `${word}中...` })).toBeDisabled();
    expect(screen.getByTestId('tasks').textContent).toBe('- openclaw');
    const checksBefore = core.calls('check_openclaw_update').length;
    if (reject) pending.reject(reject);
    else pending.resolve(answer);
    await settle();
    expect(message()).toBe(want);
    expect(screen.getByTestId('tasks').textContent).toBe('- -');
    const succeeded = !reject && answer?.success === true;
    expect(core.calls('check_openclaw_update').length - checksBefore).toBe(succeeded ? 1 : 0);
    if (succeeded) expect(steps).toEqual(['environment', 'setup complete', 'environment', 'service status', 'system info']);
  });

  it('the Node.js button stays usable during an update', async () => {
    environment = env({ node_version: 'v20.0.0', node_version_ok: false });
    core.command('check_openclaw_update', () => ({ update_available: true, action_kind: 'upgrade', latest_version: '2026.5.7' }));
    deferred('update_openclaw');
    await renderCard();
    await click('立即更新');
    expect(screen.getByRole('button', { name: '更新中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '一键处理' })).toBeEnabled();
  });
});
