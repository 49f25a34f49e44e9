import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { openDialog, openWithSystem } from '../../../lib/bridge';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { SkillListItem } from '../../../types/skills';
import { skill } from './skillFixtures';
import { SkillsPage } from '../SkillsPage';
import { SKILLHUB_URL, SKILLS_CACHE_KEY } from '../skillsView';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, () => ({
    openDialog: vi.fn(),
  })),
);

const WEATHER = skill('weather', {
  name: 'Weather',
  source: 'official',
  install_mode: 'bundled',
  enabled: true,
  category: 'openclaw-bundled',
});
const TIDE = skill('tide', {
  name: 'Tide',
  install_mode: 'local',
  category: '本地技能',
  config_fields: [
    { key: 'apiKey', label: 'API Key', field_type: 'password', required: true, placeholder: 'sk-...' },
    { key: 'region', label: '地区', field_type: 'select', required: false, options: [{ value: 'cn', label: '中国' }] },
    { key: 'units', label: '单位', field_type: 'text', required: false, default_value: 'metric', help_text: '温度单位' },
    { key: 'verbose', label: '详细输出', field_type: 'toggle', required: false },
  ],
  config_values: { apiKey: 'k-1', region: 'cn' },
});
const PACK = skill('pack', { name: 'Pack', source: 'community', package_name: '@scope/pack', enabled: true });

let core: FakeCore;
let registered: unknown[];

beforeEach(() => {
  core = installFakeCore();
  vi.mocked(openDialog).mockReset();
  registered = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});

function renderPage(list: SkillListItem[] | (() => SkillListItem[] | Promise<SkillListItem[]>) = [WEATHER, TIDE, PACK]) {
  core.command('get_skills_list', () => (typeof list === 'function' ? list() : list));
  const onOpenLogs = vi.fn();
  render(<SkillsPage onOpenLogs={onOpenLogs} registerBeforeLeave={(hook) => registered.push(hook)} />);
  return { onOpenLogs };
}

const card = (name: string) => screen.getByRole('article', { name });
const tab = (label: RegExp) => screen.getByRole('tab', { name: label });

describe('SkillsPage', () => {
  it('shows the cached cards before the first answer and then the answer', async () => {
    localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify([skill('cached', { name: 'Cached' })]));
    let answer: (list: SkillListItem[]) => void = () => {};
    renderPage(() => new Promise((resolve) => (answer = resolve)));
    expect(card('Cached')).toBeInTheDocument();
    expect(registered).toEqual([null]);

    await act(async () => answer([WEATHER]));
    expect(screen.queryByRole('article', { name: 'Cached' })).toBeNull();
    expect(card('Weather')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem(SKILLS_CACHE_KEY) ?? '')).toEqual([WEATHER]);
  });

  it('keeps what it shows when the list fails, and tells an empty scan apart', async () => {
    localStorage.setItem(SKILLS_CACHE_KEY, '{"not":"a list"}');
    let fail: (error: string) => void = () => {};
    renderPage(() => new Promise((_resolve, reject) => (fail = reject)));
    expect(screen.getByText('正在扫描技能，请稍等...')).toBeInTheDocument();
    await act(async () => fail('读取 OpenClaw 技能列表失败: boom'));
    expect(screen.getByText('当前分类下还没有本地技能')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('读取 OpenClaw 技能列表失败: boom');
    expect(console.error).toHaveBeenCalledWith('获取技能列表失败:', '读取 OpenClaw 技能列表失败: boom');
  });

  it('filters by tab and search while the counts stay those of the whole list', async () => {
    renderPage();
    await screen.findByRole('article', { name: 'Tide' });
    expect(tab(/^全部/)).toHaveTextContent('全部 (3)');
    expect(tab(/^内置/)).toHaveTextContent('内置 (1)');
    expect(tab(/^其他/)).toHaveTextContent('其他 (2)');

    fireEvent.change(screen.getByRole('searchbox', { name: '搜索技能' }), { target: { value: '本地' } });
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual(['Tide']);
    expect(tab(/^全部/)).toHaveTextContent('全部 (3)');
    fireEvent.click(tab(/^内置/));
    expect(screen.getByText('没有找到匹配的技能')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('searchbox', { name: '搜索技能' }), { target: { value: '' } });
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual(['Weather']);
  });

  it('shows a built-in card without uninstall, and the configured colour of the settings button', async () => {
    const { onOpenLogs } = renderPage([WEATHER, TIDE, skill('bare', { name: 'Bare', installed: false })]);
    const weather = await screen.findByRole('article', { name: 'Weather' });
    expect(within(weather).getByText('内置')).toBeInTheDocument();
    expect(within(weather).getByText('OPENCLAW-BUNDLED')).toBeInTheDocument();
    expect(within(weather).queryByRole('button', { name: '卸载' })).toBeNull();
    expect(within(weather).getByRole('button', { name: '配置' })).toBeDisabled();
    expect(within(card('Tide')).getByRole('button', { name: '配置' })).toHaveAttribute('data-configured', 'true');
    expect(within(card('Tide')).getByText('本地')).toBeInTheDocument();
    const bare = card('Bare');
    expect(within(bare).getByText('未安装')).toBeInTheDocument();
    expect(within(bare).getByText('UTILITY')).toBeInTheDocument();
    expect(within(bare).queryByRole('switch')).toBeNull();
    fireEvent.click(within(bare).getByRole('button', { name: '日志' }));
    expect(onOpenLogs).toHaveBeenCalledTimes(1);
  });

  it('switches at once and puts the switch back with a notice when the save fails', async () => {
    renderPage();
    const toggle = within(await screen.findByRole('article', { name: 'Pack' })).getByRole('switch');
    let reject: (error: string) => void = () => {};
    core.command('save_skill_config', () => new Promise((_resolve, fail) => (reject = fail)));
    fireEvent.click(toggle);
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    expect(toggle).toBeDisabled();
    expect(core.calls('save_skill_config')).toEqual([
      { skillId: 'pack', enabled: false, config: {}, installMode: null, packageName: '@scope/pack' },
    ]);

    await act(async () => reject('写入配置文件失败: 只读'));
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect(toggle).not.toBeDisabled();
    expect(screen.getByRole('alert')).toHaveTextContent('切换 Pack 失败：写入配置文件失败: 只读');
    expect(console.error).toHaveBeenCalledWith('切换技能状态失败:', '写入配置文件失败: 只读');
    await waitFor(() => expect(core.calls('get_skills_list')).toHaveLength(2));

    core.command('save_skill_config', () => '技能 pack 配置已保存');
    fireEvent.click(toggle);
    expect(screen.queryByRole('alert')).toBeNull();
    await waitFor(() => expect(core.calls('get_skills_list')).toHaveLength(3));
  });

  it('keeps the switch busy until the list has been read again after a switch', async () => {
    renderPage();
    const toggle = within(await screen.findByRole('article', { name: 'Pack' })).getByRole('switch');
    const listed = core.calls('get_skills_list').length;
    let answer: () => void = () => {};
    core.command('save_skill_config', () => '技能 pack 配置已保存');
    core.command('get_skills_list', () => new Promise((resolve) => (answer = () => resolve([]))));
    fireEvent.click(toggle);
    await waitFor(() => expect(core.calls('get_skills_list')).toHaveLength(listed + 1));
    expect(toggle).toBeDisabled();
    await act(async () => answer());
    await waitFor(() => expect(screen.queryByRole('switch', { busy: true })).toBeNull());
  });

  it('fills the settings form and sends the fields that are not empty', async () => {
    renderPage();
    fireEvent.click(within(await screen.findByRole('article', { name: 'Tide' })).getByRole('button', { name: '配置' }));
    const dialog = screen.getByRole('dialog', { name: '配置 Tide' });
    const key = within(dialog).getByLabelText(/API Key/, { selector: 'input' });
    expect(key).toHaveAttribute('type', 'password');
    expect(key).toHaveValue('k-1');
    fireEvent.click(within(dialog).getByRole('button', { name: '显示 API Key' }));
    expect(key).toHaveAttribute('type', 'text');
    expect(within(dialog).getByLabelText('地区')).toHaveValue('cn');
    expect(within(dialog).getByRole('option', { name: '请选择...' })).toBeInTheDocument();
    expect(within(dialog).getByLabelText('单位')).toHaveValue('metric');
    expect(within(dialog).getByText('温度单位')).toBeInTheDocument();
    const verbose = within(dialog).getByRole('switch', { name: '详细输出' });
    expect(verbose).toHaveAttribute('aria-checked', 'false');

    fireEvent.change(within(dialog).getByLabelText('地区'), { target: { value: '' } });
    fireEvent.change(key, { target: { value: 'k-2' } });
    fireEvent.click(verbose);
    expect(verbose).toHaveAttribute('aria-checked', 'true');
    core.command('save_skill_config', () => '技能 tide 配置已保存');
    fireEvent.click(within(dialog).getByRole('button', { name: '保存配置' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(core.calls('save_skill_config')).toEqual([
      {
        skillId: 'tide',
        enabled: false,
        config: { apiKey: 'k-2', units: 'metric', verbose: 'true' },
        installMode: 'local',
        packageName: null,
      },
    ]);
    await waitFor(() => expect(core.calls('get_skills_list')).toHaveLength(2));
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('alerts a failed settings save', async () => {
    renderPage();
    fireEvent.click(within(await screen.findByRole('article', { name: 'Tide' })).getByRole('button', { name: '配置' }));
    core.command('save_skill_config', () => {
      throw 'openclaw.json 配置格式无效';
    });
    fireEvent.click(screen.getByRole('button', { name: '保存配置' }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('openclaw.json 配置格式无效'));
  });

  it('keeps the uninstall dialog open while the uninstall runs and after it fails', async () => {
    renderPage();
    fireEvent.click(within(await screen.findByRole('article', { name: 'Pack' })).getByRole('button', { name: '卸载' }));
    const dialog = screen.getByRole('dialog', { name: '确认卸载技能' });
    expect(dialog).toHaveTextContent('确定要卸载技能“Pack”吗？');
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(dialog.parentElement as HTMLElement);
    expect(screen.getByRole('dialog', { name: '确认卸载技能' })).toBeInTheDocument();

    let reject: (error: string) => void = () => {};
    core.command('uninstall_skill', () => new Promise((_resolve, fail) => (reject = fail)));
    fireEvent.click(within(dialog).getByRole('button', { name: '确定卸载' }));
    expect(core.calls('uninstall_skill')).toEqual([{ skillId: 'pack', packageName: '@scope/pack' }]);
    expect(within(dialog).getByRole('button', { name: '取消' })).toBeDisabled();
    expect(within(dialog).queryByRole('button', { name: '关闭' })).toBeNull();
    expect(within(card('Pack')).getByRole('button', { name: '卸载中...' })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: '取消' }));
    expect(screen.getByRole('dialog', { name: '确认卸载技能' })).toBeInTheDocument();

    await act(async () => reject('卸载技能 pack 失败：未找到可移除的安装来源'));
    expect(window.alert).toHaveBeenCalledWith('卸载技能 pack 失败：未找到可移除的安装来源');
    expect(screen.getByRole('dialog', { name: '确认卸载技能' })).toBeInTheDocument();
    expect(within(card('Pack')).getByRole('button', { name: '卸载' })).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('refreshes the list after an uninstall and then closes the dialog', async () => {
    const lists = [[WEATHER, PACK], [WEATHER]];
    renderPage(() => lists.shift() ?? [WEATHER]);
    fireEvent.click(within(await screen.findByRole('article', { name: 'Pack' })).getByRole('button', { name: '卸载' }));
    core.command('uninstall_skill', () => '技能 pack 已卸载');
    fireEvent.click(screen.getByRole('button', { name: '确定卸载' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('article', { name: 'Pack' })).toBeNull();
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('installs from a local path chosen in the picker and shows a failure in the dialog', async () => {
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: '安装本地技能' }));
    const dialog = screen.getByRole('dialog', { name: '安装自定义技能' });
    expect(within(dialog).getByLabelText('npm 包名')).toHaveAttribute('placeholder', '@scope/package-name');
    const install = within(dialog).getByRole('button', { name: '安装' });
    expect(install).toBeDisabled();

    fireEvent.change(within(dialog).getByLabelText('npm 包名'), { target: { value: 'typed' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '本地路径' }));
    const path = within(dialog).getByLabelText('本地路径 (zip 或文件夹)');
    expect(path).toHaveValue('');
    fireEvent.change(path, { target: { value: '~/skills' } });
    core.command('resolve_dialog_default_path', () => '/home/me/skills');
    vi.mocked(openDialog).mockResolvedValueOnce('/home/me/skills/tide.zip');
    fireEvent.click(within(dialog).getByRole('button', { name: '选择 zip 技能包' }));
    await waitFor(() => expect(path).toHaveValue('/home/me/skills/tide.zip'));
    expect(core.calls('resolve_dialog_default_path')).toEqual([{ rawPath: '~/skills', directory: false }]);
    expect(openDialog).toHaveBeenCalledWith({
      multiple: false,
      defaultPath: '/home/me/skills',
      filters: [{ name: 'Skill Bundle', extensions: ['zip'] }],
    });

    vi.mocked(openDialog).mockRejectedValueOnce('no portal');
    fireEvent.click(within(dialog).getByRole('button', { name: '选择技能目录' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('选择技能目录失败: no portal');

    core.command('install_custom_skill', () => {
      throw '安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。\n\n原因：缺少字段';
    });
    fireEvent.keyDown(path, { key: 'Enter' });
    const error = await within(dialog).findByText(/这个 npm 包不是/);
    expect(error.textContent).toBe('安装失败：这个 npm 包不是符合 OpenClaw 规范的技能包。\n\n原因：缺少字段');
    expect(core.calls('install_custom_skill')).toEqual([{ source: '/home/me/skills/tide.zip', sourceType: 'local' }]);
    fireEvent.change(path, { target: { value: ' /srv/tide ' } });
    expect(within(dialog).queryByRole('alert')).toBeNull();

    core.command('install_custom_skill', () => '本地技能安装成功: tide');
    fireEvent.click(install);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.calls('install_custom_skill')[1]).toEqual({ source: '/srv/tide', sourceType: 'local' });
    expect(core.calls('get_skills_list')).toHaveLength(2);
  });

  it('opens SkillHub in the system browser, else in a new window', async () => {
    const opened = vi.spyOn(window, 'open').mockImplementation(() => null);
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: '打开 SkillHub' }));
    expect(openWithSystem).toHaveBeenCalledWith(SKILLHUB_URL);
    expect(opened).not.toHaveBeenCalled();
    vi.mocked(openWithSystem).mockRejectedValueOnce('no browser');
    fireEvent.click(screen.getByRole('button', { name: '打开 SkillHub' }));
    await waitFor(() => expect(opened).toHaveBeenCalledWith(SKILLHUB_URL, '_blank', 'noopener,noreferrer'));
  });
});
