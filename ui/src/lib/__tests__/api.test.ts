import { beforeEach, describe, expect, it, vi } from 'vitest';

import { invoke, isInsideApp } from '../bridge';
import { BackendApi, invokeCommand, SECRET_COMMANDS } from '../api';
import { logStore } from '../logger';

vi.mock('../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge')>()),
  invoke: vi.fn(),
  isInsideApp: vi.fn(),
}));

const invokeMock = vi.mocked(invoke);
const insideMock = vi.mocked(isInsideApp);

beforeEach(() => {
  invokeMock.mockReset();
  invokeMock.mockResolvedValue(null);
  insideMock.mockReturnValue(true);
  logStore.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

interface ShapingCase {
  name: string;
  call: () => Promise<unknown>;
  command: string;
  args: Record<string, unknown>;
}

function expectSent(c: ShapingCase) {
  expect(invokeMock).toHaveBeenCalledTimes(1);
  const [command, args] = invokeMock.mock.calls[0];
  expect(command).toBe(c.command);
  // Strict: a key whose argument was not given must be absent, not undefined.
  expect(args).toStrictEqual(c.args);
}

describe('BackendApi argument shaping', () => {
  const noArguments: ShapingCase[] = [
    { name: 'getServiceStatus', call: () => BackendApi.getServiceStatus(), command: 'get_service_status', args: {} },
    { name: 'getConfig', call: () => BackendApi.getConfig(), command: 'get_config', args: {} },
    { name: 'checkClientUpdate', call: () => BackendApi.checkClientUpdate(), command: 'check_client_update', args: {} },
    { name: 'getAIProviders', call: () => BackendApi.getAIProviders(), command: 'get_ai_providers', args: {} },
  ];

  const optionalKeys: ShapingCase[] = [
    { name: 'getLogs with lines', call: () => BackendApi.getLogs(200), command: 'get_logs', args: { lines: 200 } },
    { name: 'getLogs without lines', call: () => BackendApi.getLogs(), command: 'get_logs', args: {} },
    {
      name: 'getLogFilePage skips a missing offset',
      call: () => BackendApi.getLogFilePage('gateway', undefined, 100),
      command: 'get_log_file_page',
      args: { fileId: 'gateway', lines: 100 },
    },
    {
      name: 'listChatTranscriptTurns with a gap',
      call: () => BackendApi.listChatTranscriptTurns(0, 20, undefined, 'main'),
      command: 'list_chat_transcript_turns',
      args: { offset: 0, limit: 20, agentId: 'main' },
    },
    { name: 'getAIConfig without agent', call: () => BackendApi.getAIConfig(), command: 'get_ai_config', args: {} },
    {
      name: 'getAIConfig with agent',
      call: () => BackendApi.getAIConfig('work'),
      command: 'get_ai_config',
      args: { agentId: 'work' },
    },
    {
      name: 'testChannel without account',
      call: () => BackendApi.testChannel('feishu'),
      command: 'test_channel',
      args: { channelType: 'feishu' },
    },
    {
      name: 'saveProvider without key',
      call: () => BackendApi.saveProvider('deepseek', 'https://api.example', undefined, 'openai-completions', []),
      command: 'save_provider',
      args: { providerName: 'deepseek', baseUrl: 'https://api.example', apiType: 'openai-completions', models: [] },
    },
    {
      name: 'searchMemory keeps a zero score',
      call: () => BackendApi.searchMemory('猫', undefined, 5, 0),
      command: 'search_memory',
      args: { query: '猫', maxResults: 5, minScore: 0 },
    },
  ];

  const defaults: ShapingCase[] = [
    { name: 'listCronJobs default', call: () => BackendApi.listCronJobs(), command: 'list_cron_jobs', args: { includeDisabled: true } },
    {
      name: 'listCronJobs given false',
      call: () => BackendApi.listCronJobs(false),
      command: 'list_cron_jobs',
      args: { includeDisabled: false },
    },
    {
      name: 'getCronJobRuns default limit',
      call: () => BackendApi.getCronJobRuns('job-1'),
      command: 'get_cron_job_runs',
      args: { id: 'job-1', limit: 20 },
    },
    {
      name: 'runCronJob default dueOnly',
      call: () => BackendApi.runCronJob('job-1'),
      command: 'run_cron_job',
      args: { id: 'job-1', dueOnly: false },
    },
    {
      name: 'getMemoryStatus with only an agent',
      call: () => BackendApi.getMemoryStatus('main'),
      command: 'get_memory_status',
      args: { agentId: 'main', deep: true, autoIndex: false, fix: false },
    },
    {
      name: 'getMemoryStatus without arguments',
      call: () => BackendApi.getMemoryStatus(),
      command: 'get_memory_status',
      args: { deep: true, autoIndex: false, fix: false },
    },
    {
      name: 'promoteMemory defaults',
      call: () => BackendApi.promoteMemory('main'),
      command: 'promote_memory',
      args: { agentId: 'main', apply: false, includePromoted: false },
    },
    {
      name: 'explainMemoryPromotion default',
      call: () => BackendApi.explainMemoryPromotion('memory:1'),
      command: 'explain_memory_promotion',
      args: { selector: 'memory:1', includePromoted: false },
    },
    { name: 'indexMemory default', call: () => BackendApi.indexMemory(), command: 'index_memory', args: { force: false } },
  ];

  const cronJobs: ShapingCase[] = [
    {
      name: 'addCronJob with the required fields',
      call: () => BackendApi.addCronJob('早报', 'cron', '0 8 * * *', '总结新闻'),
      command: 'add_cron_job',
      args: {
        name: '早报',
        scheduleKind: 'cron',
        scheduleValue: '0 8 * * *',
        message: '总结新闻',
        noDeliver: false,
        announce: false,
        bestEffortDeliver: false,
        lightContext: false,
      },
    },
    {
      name: 'updateCronJob with every field',
      call: () =>
        BackendApi.updateCronJob(
          'job-1',
          '早报',
          'every',
          '1h',
          '总结',
          'main',
          'isolated',
          true,
          'Asia/Shanghai',
          true,
          'telegram',
          '@me',
          true,
          true,
          'openai/gpt',
          'low',
          'web',
        ),
      command: 'update_cron_job',
      args: {
        id: 'job-1',
        name: '早报',
        scheduleKind: 'every',
        scheduleValue: '1h',
        message: '总结',
        agentId: 'main',
        sessionTarget: 'isolated',
        noDeliver: true,
        tz: 'Asia/Shanghai',
        announce: true,
        channel: 'telegram',
        destination: '@me',
        bestEffortDeliver: true,
        lightContext: true,
        model: 'openai/gpt',
        thinking: 'low',
        tools: 'web',
      },
    },
  ];

  const objectArgument: ShapingCase[] = [
    {
      name: 'createTerminalSession from one object',
      call: () => BackendApi.createTerminalSession({ sessionId: 's1', cols: 120, rows: 40 }),
      command: 'terminal_create_session',
      args: { sessionId: 's1', cols: 120, rows: 40 },
    },
    {
      name: 'resizeTerminal positional',
      call: () => BackendApi.resizeTerminal('s1', 100, 30),
      command: 'terminal_resize',
      args: { sessionId: 's1', cols: 100, rows: 30 },
    },
  ];

  it.each([...noArguments, ...optionalKeys, ...defaults, ...cronJobs, ...objectArgument])('$name', async (c) => {
    await c.call();
    expectSent(c);
  });

  it('sends keys in the documented order', async () => {
    await BackendApi.updateCronJob('job-1', 'n', 'cron', '* * * * *', 'm', 'main');
    expect(Object.keys(invokeMock.mock.calls[0][1] as object)).toEqual([
      'id',
      'name',
      'scheduleKind',
      'scheduleValue',
      'message',
      'agentId',
      'noDeliver',
      'announce',
      'bestEffortDeliver',
      'lightContext',
    ]);
  });

  it('passes the configuration object through unchanged', async () => {
    const config = { gateway: { port: 18789 }, meta: { manager: { preventSleep: { enabled: true } } } };
    await BackendApi.saveConfig(config);
    expect((invokeMock.mock.calls[0][1] as { config: unknown }).config).toBe(config);
  });
});

describe('invokeCommand', () => {
  it('resolves with the result unchanged and logs call and answer', async () => {
    const status = { running: true, port: 18789 };
    invokeMock.mockResolvedValue(status);
    await expect(BackendApi.getLogs(50)).resolves.toBe(status);
    const entries = logStore.getAll();
    expect(entries.map((e) => [e.module, e.level, e.message])).toEqual([
      ['API', 'debug', '📡 调用 API: get_logs'],
      ['API', 'debug', '✅ API 响应: get_logs'],
    ]);
    expect(entries[0].args).toEqual([{ lines: 50 }]);
    expect(entries[1].args).toEqual([status]);
  });

  it('rejects with the failure value unchanged and logs it at error level', async () => {
    invokeMock.mockRejectedValue('停止服务失败: 端口 18789 仍被占用');
    await expect(BackendApi.stopService()).rejects.toBe('停止服务失败: 端口 18789 仍被占用');
    const last = logStore.getAll().at(-1)!;
    expect(last.level).toBe('error');
    expect(last.message).toBe('❌ API 错误: stop_service');
    expect(last.args).toEqual(['停止服务失败: 端口 18789 仍被占用']);
  });

  it('rejects outside the app before sending or logging anything', async () => {
    insideMock.mockReturnValue(false);
    const failure = await BackendApi.getConfig().then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(/应用/);
    expect(invokeMock).not.toHaveBeenCalled();
    expect(logStore.getAll()).toEqual([]);
  });
});

describe('secret-bearing commands', () => {
  const SECRET = 'sk-very-secret-value';

  it('is exactly the documented list', () => {
    expect([...SECRET_COMMANDS].sort()).toEqual(
      [
        'build_gateway_connect_params',
        'get_ai_config',
        'get_channels_config',
        'get_config',
        'get_dashboard_share_url',
        'get_dashboard_url',
        'get_env_value',
        'get_or_create_gateway_token',
        'get_skills_list',
        'save_channel_config',
        'save_config',
        'save_env_value',
        'save_provider',
        'save_skill_config',
        'start_feishu_qr_login',
        'poll_feishu_qr_login',
        'terminal_run_command',
        'terminal_write',
        'start_weixin_qr_login',
        'poll_weixin_qr_login',
        'submit_weixin_qr_verify_code',
      ].sort(),
    );
  });

  it.each([...SECRET_COMMANDS])('%s logs its name without arguments or result', async (command) => {
    invokeMock.mockResolvedValue({ token: SECRET });
    await invokeCommand(command, { apiKey: SECRET, data: SECRET });
    const entries = logStore.getAll();
    expect(entries.map((e) => e.message)).toEqual([`📡 调用 API: ${command}`, `✅ API 响应: ${command}`]);
    expect(JSON.stringify(entries)).not.toContain(SECRET);
  });

  it('still logs the failure message of a secret-bearing command', async () => {
    invokeMock.mockRejectedValue('保存 Provider 失败: 磁盘已满');
    await expect(
      BackendApi.saveProvider('openai', 'https://api.example', SECRET, 'openai-completions', []),
    ).rejects.toBe('保存 Provider 失败: 磁盘已满');
    const entries = logStore.getAll();
    expect(JSON.stringify(entries)).not.toContain(SECRET);
    expect(entries.at(-1)!.args).toEqual(['保存 Provider 失败: 磁盘已满']);
  });
});
