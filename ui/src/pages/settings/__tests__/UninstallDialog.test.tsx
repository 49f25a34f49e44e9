import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import { DangerCard } from '../components/DangerCard';
import { UninstallDialog } from '../components/UninstallDialog';
import { useUninstall } from '../hooks/useUninstall';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let environmentChanges: number;

function Harness() {
  const state = useUninstall(() => {
    environmentChanges += 1;
  });
  return (
    <>
      <DangerCard onUninstall={state.show} />
      <UninstallDialog state={state} />
    </>
  );
}

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  await advance();
}

const dialog = () => screen.queryByRole('dialog');
const box = (name: string) => within(dialog()!).getByRole('checkbox', { name: new RegExp(name) });

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore();
  environmentChanges = 0;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('danger zone', () => {
  it('offers the uninstall in its own card', async () => {
    render(<Harness />);
    const card = screen.getByRole('region', { name: '危险操作' });
    expect(card).toHaveTextContent('卸载 OpenClaw');
    expect(card).toHaveTextContent('删除系统中的核心服务、数据和所有配置，此操作不可撤销。');
    await click('卸载程序');
    expect(dialog()).toHaveTextContent('确认卸载');
    expect(dialog()).toHaveTextContent('确定要卸载 OpenClaw 吗？此操作将：');
    expect(box('卸载 Node Runtime')).not.toBeChecked();
    expect(box('数据')).not.toBeChecked();
  });

  it.each([
    { name: 'both unchecked', check: [] as string[], want: { remove_node_runtime: false, remove_config_data: false } },
    { name: 'runtime only', check: ['卸载 Node Runtime'], want: { remove_node_runtime: true, remove_config_data: false } },
    { name: 'both', check: ['卸载 Node Runtime', '数据'], want: { remove_node_runtime: true, remove_config_data: true } },
  ])('sends the options: $name', async ({ check, want }) => {
    core.command('uninstall_openclaw', () => ({ success: true, message: 'OpenClaw Core 已卸载', error: null }));
    render(<Harness />);
    await click('卸载程序');
    for (const name of check) fireEvent.click(box(name));
    await click('确定卸载');
    expect(core.calls('uninstall_openclaw')).toEqual([{ options: want }]);
  });

  it('a success shows the summary in green, reports the change and closes after 2 s; reopening shows it again', async () => {
    let finish: () => void = () => {};
    core.command(
      'uninstall_openclaw',
      () =>
        new Promise((resolve) => {
          finish = () => resolve({ success: true, message: 'OpenClaw Core 已卸载，已保留 Node Runtime', error: null });
        }),
    );
    render(<Harness />);
    await click('卸载程序');
    await click('确定卸载');

    // While it runs: no way out, nothing to press twice.
    expect(within(dialog()!).queryByRole('button', { name: '关闭' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '正在卸载...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled();
    fireEvent.keyDown(window, { key: 'Escape' });
    await advance();
    expect(dialog()).toBeInTheDocument();

    finish();
    await advance();
    const message = screen.getByText('OpenClaw Core 已卸载，已保留 Node Runtime');
    expect(message).toHaveClass('text-green-600');
    expect(dialog()).toHaveTextContent('对话框将自动关闭...');
    expect(screen.queryByRole('button', { name: '确定卸载' })).not.toBeInTheDocument();
    expect(environmentChanges).toBe(1);

    await advance(1_999);
    expect(dialog()).toBeInTheDocument();
    await advance(1);
    expect(dialog()).not.toBeInTheDocument();

    await click('卸载程序');
    expect(dialog()).toHaveTextContent('OpenClaw Core 已卸载，已保留 Node Runtime');
    await click('关闭');
    await click('卸载程序');
    expect(dialog()).toHaveTextContent('确定要卸载 OpenClaw 吗？此操作将：');
  });

  it.each([
    {
      name: 'a failed call',
      answer: () => Promise.reject('卸载已取消，目录不安全: /'),
      message: '卸载失败',
      error: '卸载已取消，目录不安全: /',
    },
    {
      name: 'a runtime that survived',
      answer: () => ({
        success: false,
        message: 'OpenClaw 已卸载，但内置 Node Runtime 仍残留',
        error: '请手动删除目录:\n/home/u/openclaw/.runtime',
      }),
      message: 'OpenClaw 已卸载，但内置 Node Runtime 仍残留',
      error: '请手动删除目录:\n/home/u/openclaw/.runtime',
    },
  ])('$name shows in red and stays open', async ({ answer, message, error }) => {
    core.command('uninstall_openclaw', answer);
    render(<Harness />);
    await click('卸载程序');
    fireEvent.click(box('卸载 Node Runtime'));
    await click('确定卸载');
    expect(screen.getByText(message)).toHaveClass('text-red-600');
    const block = within(dialog()!).getByText((_, element) => element?.tagName === 'PRE');
    expect(block.textContent).toBe(error);
    expect(block).toHaveClass('whitespace-pre-wrap');
    await advance(10_000);
    expect(dialog()).toBeInTheDocument();
    expect(environmentChanges).toBe(0);
  });

  it('cancel only hides; the close button forgets the result and the options', async () => {
    core.command('uninstall_openclaw', () => Promise.reject('失败'));
    render(<Harness />);
    await click('卸载程序');
    fireEvent.click(box('数据'));
    await click('取消');
    expect(dialog()).not.toBeInTheDocument();
    await click('卸载程序');
    expect(box('数据')).toBeChecked();

    await click('确定卸载');
    expect(dialog()).toHaveTextContent('卸载失败');
    await click('关闭');
    expect(dialog()).not.toBeInTheDocument();
    await click('卸载程序');
    expect(box('数据')).not.toBeChecked();
    expect(box('卸载 Node Runtime')).not.toBeChecked();
  });
});
