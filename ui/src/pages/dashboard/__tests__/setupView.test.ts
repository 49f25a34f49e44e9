import { describe, expect, it } from 'vitest';

import type { EnvironmentStatus } from '../../../types/backend';
import type { OpenClawUpdateCheck } from '../../../types/setup';
import { environmentStatus } from '../../../testing/environment';
import { actionWord, memoryConfigIssue, nodeRow, openclawAction } from '../setupView';

describe('memoryConfigIssue', () => {
  const cases = [
    {
      name: 'slot off and the old id',
      config: { plugins: { allow: ['memory', 'memory-core'], slots: { memory: 'none' } } },
      want: 'Memory 插槽已禁用，且仍保留旧的 memory 插件标识。',
    },
    {
      name: 'slot off, written loosely',
      config: { plugins: { allow: ['memory-core'], slots: { memory: '  NoNe ' } } },
      want: 'Memory 插槽当前已被禁用。',
    },
    {
      name: 'old id beside the core',
      config: { plugins: { allow: ['memory', 'memory-core'] } },
      want: '检测到旧的 memory 插件标识，建议迁移到 memory-core。',
    },
    {
      name: 'core missing from the list',
      config: { plugins: { allow: ['telegram'] } },
      want: 'Memory 插件未完整启用，建议补齐 memory-core。',
    },
    {
      name: 'the configuration `openclaw onboard` writes: every plugin allowed',
      config: { agents: { defaults: { workspace: '/w' } }, gateway: { mode: 'local', port: 18789 } },
      want: null,
    },
    { name: 'plugins without an allow list', config: { plugins: { entries: { telegram: { enabled: true } } } }, want: null },
    { name: 'an empty allow list allows every plugin', config: { plugins: { allow: [] } }, want: null },
    {
      name: 'allow that is not a list is broken',
      config: { plugins: { allow: 'memory-core' } },
      want: 'Memory 插件未完整启用，建议补齐 memory-core。',
    },
    {
      name: 'allow holding no text',
      config: { plugins: { allow: [7] } },
      want: 'Memory 插件未完整启用，建议补齐 memory-core。',
    },
    { name: 'no issue', config: { plugins: { allow: ['memory-core'], slots: { memory: 'memory-core' } } }, want: null },
    {
      name: 'a slot that is not text is not off',
      config: { plugins: { allow: ['memory-core', 7], slots: { memory: null } } },
      want: null,
    },
  ];
  it.each(cases)('$name', ({ config, want }) => {
    expect(memoryConfigIssue(config)).toBe(want);
  });
});

describe('nodeRow', () => {
  const env = (over: Partial<EnvironmentStatus>) => environmentStatus({ openclaw_installed: false, ...over });
  const cases = [
    { name: 'fine', env: env({}), want: { status: '✓ v22.14.0', tone: 'ok', needsAction: false } },
    {
      name: 'too old',
      env: env({ node_version: 'v18.19.0', node_version_ok: false }),
      want: { status: '⚠不兼容 (v18.19.0)', tone: 'bad', needsAction: true },
    },
    {
      name: 'missing',
      env: env({ node_installed: false, node_version: null, node_version_ok: false }),
      want: { status: '⚠未安装', tone: 'bad', needsAction: true },
    },
    { name: 'not yet checked', env: null, want: { status: '⚠未安装', tone: 'bad', needsAction: true } },
  ];
  it.each(cases)('$name', ({ env: status, want }) => {
    expect(nodeRow(status)).toEqual(want);
  });
});

describe('openclawAction', () => {
  const offered: OpenClawUpdateCheck = { update_available: true, action_kind: 'upgrade', latest_version: '2' };
  const cases: {
    name: string;
    check: OpenClawUpdateCheck | null;
    checkingUpdate: boolean;
    checkingConfig: boolean;
    issue: string | null;
    want: string;
  }[] = [
    { name: 'an issue comes before an update', check: offered, checkingUpdate: false, checkingConfig: false, issue: 'x', want: 'repair' },
    { name: 'an issue is not shown while the check runs', check: offered, checkingUpdate: false, checkingConfig: true, issue: 'x', want: 'update' },
    { name: 'checking the update', check: null, checkingUpdate: true, checkingConfig: true, issue: null, want: 'checking-update' },
    { name: 'checking the configuration', check: null, checkingUpdate: false, checkingConfig: true, issue: null, want: 'checking-config' },
    { name: 'nothing to do', check: { update_available: false }, checkingUpdate: false, checkingConfig: false, issue: null, want: 'none' },
  ];
  it.each(cases)('$name', ({ check, checkingUpdate, checkingConfig, issue, want }) => {
    expect(openclawAction(check, checkingUpdate, checkingConfig, issue)).toBe(want);
  });

  it.each([
    ['rollback', '回退'],
    ['reinstall', '重装'],
    ['upgrade', '更新'],
    [null, '更新'],
  ])('action word of %s is %s', (kind, word) => {
    expect(actionWord(kind)).toBe(word);
  });
});
