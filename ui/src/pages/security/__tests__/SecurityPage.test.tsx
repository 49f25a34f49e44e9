import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { SecurityFixResult, SecurityIssue } from '../../../types/security';
import { SecurityPage } from '../SecurityPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

function finding(id: string, severity: string, fixable: boolean, title: string, category = 'service'): SecurityIssue {
  return { id, title, description: `${title}的说明`, severity, fixable, fixed: false, category, detail: `${title}的建议` };
}

const PORT = finding('port_bind_all', 'high', false, '服务端口绑定到所有网络接口', 'exposure');
const PUBLIC_IP = finding('public_ip', 'high', false, '检测到公网 IP 地址', 'network');
const TOKEN = finding('no_gateway_token', 'high', true, '未配置 Gateway 安全令牌', 'auth');
const ENV = finding('env_file_perms', 'medium', true, '环境变量文件权限过宽', 'permissions');
const HTTPS = finding('no_https', 'low', false, '服务未使用 HTTPS 加密');
const SCAN = [PORT, PUBLIC_IP, TOKEN, ENV, HTTPS];

let core: FakeCore;

beforeEach(() => {
  core = installFakeCore();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

async function openPage(findings: SecurityIssue[] | (() => never) = SCAN) {
  core.command('run_security_scan', () => (typeof findings === 'function' ? findings() : findings));
  render(<SecurityPage />);
  await screen.findByRole('button', { name: '重新扫描' });
}

const row = (title: string) => screen.getByRole('checkbox', { name: title });
const fixButton = () => screen.queryByRole('button', { name: /^修复选中项/ });

describe('SecurityPage', () => {
  it('scans on open and pre-selects the fixable findings', async () => {
    await openPage();
    expect(core.calls('run_security_scan')).toHaveLength(1);
    expect(fixButton()).toHaveTextContent('修复选中项 (2)');
    expect(row(TOKEN.title)).toHaveAttribute('aria-checked', 'true');
    expect(row(ENV.title)).toHaveAttribute('aria-checked', 'true');
    expect(row(PORT.title)).toHaveAttribute('aria-disabled', 'true');
    expect(screen.getByRole('region', { name: '高风险项 (3)' })).toBeInTheDocument();
    const others = screen.getByRole('region', { name: '其他风险项 (2)' });
    expect(within(others).getAllByRole('checkbox').map((r) => r.getAttribute('aria-label'))).toEqual([
      ENV.title,
      HTTPS.title,
    ]);
    expect(within(row(PORT.title)).getByText('需手动处理')).toBeInTheDocument();
    expect(within(row(TOKEN.title)).queryByText('需手动处理')).toBeNull();
    expect(within(row(TOKEN.title)).getByText('高风险')).toBeInTheDocument();
    expect(screen.queryByText(PORT.detail as string)).toBeNull();
  });

  it('toggles fixable rows only', async () => {
    await openPage();
    fireEvent.click(row(PUBLIC_IP.title));
    fireEvent.click(row(HTTPS.title));
    expect(fixButton()).toHaveTextContent('修复选中项 (2)');
    expect(row(PUBLIC_IP.title)).toHaveAttribute('aria-checked', 'false');

    fireEvent.click(row(ENV.title));
    expect(row(ENV.title)).toHaveAttribute('aria-checked', 'false');
    expect(fixButton()).toHaveTextContent('修复选中项 (1)');
    fireEvent.click(row(TOKEN.title));
    expect(fixButton()).toBeNull();
    fireEvent.keyDown(row(TOKEN.title), { key: ' ' });
    expect(fixButton()).toHaveTextContent('修复选中项 (1)');
  });

  it('marks what a partial fix repaired and shows the core manual text', async () => {
    await openPage();
    const result: SecurityFixResult = {
      success: false,
      message: '已修复 1 个问题，1 个需手动处理',
      fixed_ids: ['no_gateway_token'],
      failed_ids: ['env_file_perms'],
      manual_instructions: '以下安全问题需要手动处理：\n• 公网 IP：配置防火墙规则，限制 18789 端口的外部访问',
    };
    core.command('fix_security_issues', () => result);
    fireEvent.click(fixButton() as HTMLElement);

    const message = await screen.findByText('已修复 1 个问题，1 个需手动处理');
    expect(message).toHaveClass('text-accent');
    expect(core.calls('fix_security_issues')).toEqual([{ issueIds: ['no_gateway_token', 'env_file_perms'] }]);
    const token = row(TOKEN.title);
    expect(token).toHaveAttribute('aria-checked', 'true');
    expect(token).toHaveAttribute('aria-disabled', 'true');
    expect(within(token).getByText('已修复')).toBeInTheDocument();
    expect(within(token).getByText(TOKEN.title)).toHaveClass('line-through');
    expect(token.querySelector('[data-box]')).toHaveAttribute('data-box', 'fixed');
    expect(fixButton()).toHaveTextContent('修复选中项 (1)');
    fireEvent.click(token);
    expect(fixButton()).toHaveTextContent('修复选中项 (1)');
    const advice = screen.getByRole('region', { name: '手动防护建议' });
    expect(advice.querySelector('pre')?.textContent).toBe(result.manual_instructions);
    // No rescan after a fix.
    expect(core.calls('run_security_scan')).toHaveLength(1);
  });

  it('shows a full fix in green and the page-built advice for what remains', async () => {
    await openPage();
    core.command('fix_security_issues', () => ({
      success: true,
      message: '成功修复 2 个安全问题',
      fixed_ids: ['no_gateway_token', 'env_file_perms'],
      failed_ids: [],
      manual_instructions: null,
    }));
    fireEvent.click(fixButton() as HTMLElement);
    expect(await screen.findByText('成功修复 2 个安全问题')).toHaveClass('text-green-700');
    expect(fixButton()).toBeNull();
    const advice = screen.getByRole('region', { name: '手动防护建议' }).querySelector('pre')?.textContent ?? '';
    expect(advice.startsWith('以下风险项需要手动处理：\n\n1. [高风险] 服务端口绑定到所有网络接口\n')).toBe(true);
    expect(advice).toContain('3. [低风险] 服务未使用 HTTPS 加密');
  });

  it('advises on a list of only no_https', async () => {
    await openPage([HTTPS]);
    expect(screen.queryByRole('region', { name: /^高风险项/ })).toBeNull();
    expect(screen.getByRole('region', { name: '其他风险项 (1)' })).toBeInTheDocument();
    expect(fixButton()).toBeNull();
    const advice = screen.getByRole('region', { name: '手动防护建议' }).querySelector('pre')?.textContent ?? '';
    expect(advice.split('\n').slice(0, 5)).toEqual([
      '以下风险项需要手动处理：',
      '',
      '1. [低风险] 服务未使用 HTTPS 加密',
      '   服务未使用 HTTPS 加密的说明',
      '   建议: 服务未使用 HTTPS 加密的建议',
    ]);
  });

  it('shows a failed fix call in red and keeps the selection', async () => {
    await openPage();
    core.command('fix_security_issues', () => {
      throw '写入配置文件失败: 磁盘已满';
    });
    fireEvent.click(fixButton() as HTMLElement);
    expect(await screen.findByText('修复过程中发生错误: 写入配置文件失败: 磁盘已满')).toHaveClass('text-accent');
    expect(fixButton()).toHaveTextContent('修复选中项 (2)');
    expect(fixButton()).toBeEnabled();
    expect(screen.queryByText('已修复')).toBeNull();
  });

  it('shows a failed scan as an error, never as a clean result, and rescans', async () => {
    await openPage(() => {
      throw '执行 openclaw 失败: 权限不足';
    });
    expect(screen.getByRole('alert')).toHaveTextContent('安全扫描失败: 执行 openclaw 失败: 权限不足');
    expect(screen.getByRole('alert')).toHaveClass('text-accent');
    expect(screen.queryByText('安全检测通过')).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.queryByRole('region', { name: '手动防护建议' })).toBeNull();
    expect(console.error).toHaveBeenCalledWith('安全扫描失败:', '执行 openclaw 失败: 权限不足');

    core.command('run_security_scan', () => [HTTPS]);
    const rescan = screen.getByRole('button', { name: '重新扫描' });
    expect(rescan).toBeEnabled();
    await act(async () => {
      fireEvent.click(rescan);
    });
    expect(await screen.findByRole('region', { name: '其他风险项 (1)' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('reads a scan with no findings as passed, and a rescan drops fix marks', async () => {
    await openPage([]);
    expect(screen.getByText('安全检测通过')).toBeInTheDocument();
    expect(screen.getByText('未发现安全风险，系统配置良好')).toBeInTheDocument();

    core.command('run_security_scan', () => [TOKEN]);
    core.command('fix_security_issues', () => ({
      success: true,
      message: '成功修复 1 个安全问题',
      fixed_ids: ['no_gateway_token'],
      failed_ids: [],
      manual_instructions: null,
    }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '重新扫描' }));
    });
    fireEvent.click((await screen.findByRole('button', { name: /^修复选中项/ })) as HTMLElement);
    await screen.findByText('成功修复 1 个安全问题');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '重新扫描' }));
    });
    await screen.findByRole('button', { name: '修复选中项 (1)' });
    expect(screen.queryByText('成功修复 1 个安全问题')).toBeNull();
    expect(screen.queryByText('已修复')).toBeNull();
  });

  it('shows the scan in progress', async () => {
    let finish: (value: SecurityIssue[]) => void = () => {};
    core.command('run_security_scan', () => new Promise<SecurityIssue[]>((resolve) => (finish = resolve)));
    render(<SecurityPage />);
    expect(await screen.findByText('正在进行全面安全扫描...')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '扫描中...' })).toBeDisabled();
    await act(async () => finish([HTTPS]));
    expect(screen.getByRole('button', { name: '重新扫描' })).toBeEnabled();
  });
});
