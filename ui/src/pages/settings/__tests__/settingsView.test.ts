import { describe, expect, it } from 'vitest';

import { fileLockViewOf } from '../../../lib/fileLocks';
import {
  applyAccessToken,
  applySettings,
  DEFAULT_GENERAL,
  DEFAULT_SECURITY,
  DEFAULT_TOOL_ALLOW,
  generateAccessToken,
  readGatewayAccessMode,
  readSettings,
  type SaveInput,
  type SecuritySettings,
} from '../settingsView';

const TOKEN = 'ab'.repeat(24);

function input(security: Partial<SecuritySettings> = {}, extra: Partial<SaveInput> = {}): SaveInput {
  return {
    general: { timezone: 'Asia/Tokyo', workspace: '/home/u/.openclaw/workspace' },
    preventSleepEnabled: false,
    security: { ...DEFAULT_SECURITY, ...security },
    fileLocks: null,
    platform: 'linux',
    makeToken: () => TOKEN,
    ...extra,
  };
}

const AGENTS = { defaults: { workspace: '/home/u/.openclaw/workspace', userTimezone: 'Asia/Tokyo' } };
const MANAGER = { manager: { preventSleep: { enabled: false } } };
const TOOLS_BASE = {
  profile: 'coding',
  allow: [...DEFAULT_TOOL_ALLOW],
  exec: { host: 'gateway', ask: 'on-miss', security: 'full' },
  loopDetection: { enabled: false },
};

describe('applySettings', () => {
  const cases: {
    name: string;
    view: unknown;
    input: SaveInput;
    want: unknown;
    generated?: string | null;
  }[] = [
    {
      name: 'an empty configuration and a time-zone change',
      view: {},
      input: input(),
      want: { agents: AGENTS, gateway: { mode: 'local', bind: 'loopback' }, meta: MANAGER },
      generated: null,
    },
    {
      name: 'network access with an empty token gets a generated one',
      view: { gateway: { port: 18789, auth: { mode: 'password', password: 'p' } } },
      input: input({ gatewayAccessMode: '0.0.0.0' }),
      want: {
        agents: AGENTS,
        gateway: {
          port: 18789,
          mode: 'local',
          bind: 'custom',
          customBindHost: '0.0.0.0',
          auth: { mode: 'token', token: TOKEN, password: 'p' },
        },
        meta: MANAGER,
      },
      generated: TOKEN,
    },
    {
      name: 'back to the loopback interface keeps the token the field holds',
      view: { gateway: { mode: 'remote', bind: 'custom', customBindHost: '0.0.0.0', auth: { mode: 'token', token: 'old' } } },
      input: input({ gatewayToken: '  kept  ' }),
      want: { agents: AGENTS, gateway: { mode: 'remote', bind: 'loopback', auth: { mode: 'token', token: 'kept' } }, meta: MANAGER },
      generated: null,
    },
    {
      name: 'back to the loopback interface with an empty field removes the token and the empty auth',
      view: { gateway: { bind: 'custom', customBindHost: '0.0.0.0', auth: { mode: 'token', token: 'old' } } },
      input: input(),
      want: { agents: AGENTS, gateway: { mode: 'local', bind: 'loopback' }, meta: MANAGER },
    },
    {
      name: 'an empty token field keeps the other members of auth',
      view: { gateway: { auth: { mode: 'token', token: 'old', allowTailscale: true } } },
      input: input(),
      want: { agents: AGENTS, gateway: { mode: 'local', bind: 'loopback', auth: { allowTailscale: true } }, meta: MANAGER },
    },
    {
      name: 'gateway.host alone is replaced by bind and customBindHost',
      view: { gateway: { host: '0.0.0.0', auth: { mode: 'token', token: 't' } } },
      input: input({ gatewayAccessMode: '0.0.0.0', gatewayToken: 't' }),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'custom', customBindHost: '0.0.0.0', auth: { mode: 'token', token: 't' } },
        meta: MANAGER,
      },
      generated: null,
    },
    {
      name: 'loop detection on moves extraBody to extra_body with the penalties',
      view: { agents: { defaults: { params: { extraBody: { temperature: 1 }, maxTokens: 5 } }, list: [] } },
      input: input({ loopDetectionEnabled: true }),
      want: {
        agents: {
          defaults: {
            ...AGENTS.defaults,
            params: { maxTokens: 5, extra_body: { temperature: 1, frequency_penalty: 0.5, presence_penalty: 0.3 } },
          },
          list: [],
        },
        gateway: { mode: 'local', bind: 'loopback' },
        tools: { ...TOOLS_BASE, loopDetection: { enabled: true } },
        meta: MANAGER,
      },
    },
    {
      name: 'loop detection off leaves the rest of extra_body and keeps the detectors',
      view: {
        agents: { defaults: { params: { extra_body: { temperature: 1, frequency_penalty: 0.5, presence_penalty: 0.3 } } } },
        tools: { loopDetection: { enabled: true, warningThreshold: 10 } },
      },
      input: input(),
      want: {
        agents: { defaults: { ...AGENTS.defaults, params: { extra_body: { temperature: 1 } } } },
        gateway: { mode: 'local', bind: 'loopback' },
        tools: { ...TOOLS_BASE, loopDetection: { enabled: false, warningThreshold: 10 } },
        meta: MANAGER,
      },
    },
    {
      name: 'loop detection off removes params that only held the penalties',
      view: { agents: { defaults: { params: { extraBody: { frequency_penalty: 0.5, presence_penalty: 0.3 } } } } },
      input: input(),
      want: { agents: AGENTS, gateway: { mode: 'local', bind: 'loopback' }, meta: MANAGER },
    },
    {
      name: 'web access alone',
      view: {},
      input: input({ outboundNetworkEnabled: true, execSecurity: 'allowlist' }),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'loopback' },
        tools: {
          ...TOOLS_BASE,
          exec: { host: 'gateway', ask: 'on-miss', security: 'allowlist' },
          web: { search: { enabled: false, provider: 'duckduckgo' }, fetch: { enabled: true } },
        },
        meta: MANAGER,
      },
    },
    {
      name: 'web access off drops search and fetch but keeps the rest of web',
      view: { tools: { web: { search: { enabled: true, provider: 'brave' }, fetch: { enabled: true }, x: 1 } } },
      input: input(),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'loopback' },
        tools: { ...TOOLS_BASE, web: { x: 1 } },
        meta: MANAGER,
      },
    },
    {
      name: 'patch writes with the workspace limit; the user profile, allow entry, host and ask stay',
      view: {
        tools: {
          profile: 'full',
          allow: ['my-tool', 'browser', 'my-tool', 3],
          exec: { host: 'sandbox', ask: 'always', applyPatch: { extra: true } },
        },
      },
      input: input({ writeFilesEnabled: true, applyPatchWorkspaceOnly: false, execSecurity: 'deny' }),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'loopback' },
        tools: {
          profile: 'full',
          allow: [...DEFAULT_TOOL_ALLOW, 'my-tool'],
          exec: {
            host: 'sandbox',
            ask: 'always',
            security: 'deny',
            applyPatch: { extra: true, enabled: true, workspaceOnly: false },
          },
          loopDetection: { enabled: false },
        },
        meta: MANAGER,
      },
    },
    {
      name: 'an empty tools with every switch off is removed',
      view: { tools: {} },
      input: input(),
      want: { agents: AGENTS, gateway: { mode: 'local', bind: 'loopback' }, meta: MANAGER },
    },
    {
      name: 'manager settings: prevent-sleep set, other members kept, file locks as the view had them',
      view: {
        meta: {
          lastTouchedAt: 'x',
          manager: { preventSleep: { enabled: false }, fileLocks: { enabled: true, protectedPaths: ['a.md'] }, skills: {} },
        },
      },
      input: input({}, { preventSleepEnabled: true }),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'loopback' },
        meta: {
          lastTouchedAt: 'x',
          manager: { preventSleep: { enabled: true }, fileLocks: { enabled: true, protectedPaths: ['a.md'] }, skills: {} },
        },
      },
    },
    {
      name: 'a file-lock change writes its list unique and on forward slashes',
      view: { meta: { manager: { fileLocks: { enabled: false, protectedPaths: ['old.md'], note: 1 } } } },
      input: input({}, { fileLocks: fileLockViewOf(true, ['a\\b.md', ' a/b.md ', 'c.md']) }),
      want: {
        agents: AGENTS,
        gateway: { mode: 'local', bind: 'loopback' },
        meta: {
          manager: {
            preventSleep: { enabled: false },
            fileLocks: { enabled: true, protectedPaths: ['a/b.md', 'c.md'], note: 1 },
          },
        },
      },
    },
    {
      name: 'workspace and time zone are trimmed; the workspace goes to Windows separators there',
      view: {},
      input: input({}, { general: { timezone: ' UTC ', workspace: ' C:/Users/u/ws ' }, platform: 'windows' }),
      want: {
        agents: { defaults: { workspace: 'C:\\Users\\u\\ws', userTimezone: 'UTC' } },
        gateway: { mode: 'local', bind: 'loopback' },
        meta: MANAGER,
      },
    },
  ];

  for (const c of cases) {
    it(c.name, () => {
      const frozen = JSON.stringify(c.view);
      const { config, generatedToken } = applySettings(c.view, c.input);
      expect(config).toEqual(c.want);
      if (c.generated !== undefined) expect(generatedToken).toBe(c.generated);
      expect(JSON.stringify(c.view)).toBe(frozen);
    });
  }
});

describe('applyAccessToken', () => {
  it('sets only the gateway mode when missing and the token in auth', () => {
    const view = { gateway: { bind: 'custom', auth: { mode: 'none', other: 1 } }, tools: { x: 1 } };
    expect(applyAccessToken(view, 'n')).toEqual({
      gateway: { bind: 'custom', mode: 'local', auth: { mode: 'token', other: 1, token: 'n' } },
      tools: { x: 1 },
    });
    expect(applyAccessToken({ gateway: { mode: 'remote' } }, 'n')).toEqual({
      gateway: { mode: 'remote', auth: { mode: 'token', token: 'n' } },
    });
  });
});

describe('generateAccessToken', () => {
  it('makes 48 lower-case hexadecimal digits, different each time', () => {
    const a = generateAccessToken();
    expect(a).toMatch(/^[0-9a-f]{48}$/);
    expect(generateAccessToken()).not.toBe(a);
  });
});

describe('readGatewayAccessMode', () => {
  const cases: { name: string; view: unknown; want: string }[] = [
    { name: 'no gateway', view: {}, want: '127.0.0.1' },
    { name: 'bind loopback', view: { gateway: { bind: 'loopback' } }, want: '127.0.0.1' },
    { name: 'bind lan', view: { gateway: { bind: 'lan' } }, want: '0.0.0.0' },
    { name: 'custom host on loopback', view: { gateway: { customBindHost: '127.0.0.1' } }, want: '127.0.0.1' },
    { name: 'custom host elsewhere', view: { gateway: { bind: 'loopback', customBindHost: '192.168.1.2' } }, want: '0.0.0.0' },
    { name: 'host 0.0.0.0 alone', view: { gateway: { host: '0.0.0.0' } }, want: '0.0.0.0' },
    { name: 'bind not a text', view: { gateway: { bind: 5 } }, want: '127.0.0.1' },
    { name: 'gateway a list', view: { gateway: ['bind'] }, want: '127.0.0.1' },
  ];
  for (const c of cases) {
    it(c.name, () => expect(readGatewayAccessMode(c.view)).toBe(c.want));
  }
});

describe('readSettings', () => {
  it('reads every group from a full view', () => {
    const view = {
      agents: { defaults: { userTimezone: ' Europe/London', workspace: 'C:\\ws' } },
      tools: {
        exec: { security: 'allowlist', applyPatch: { enabled: true, workspaceOnly: false } },
        web: { fetch: { enabled: true } },
        loopDetection: { enabled: true },
      },
      gateway: { bind: 'custom', customBindHost: '0.0.0.0', auth: { mode: 'token', token: 'tk' } },
      meta: { manager: { preventSleep: { enabled: true }, fileLocks: { enabled: true, protectedPaths: ['x\\y.md', 'x/y.md', 7] } } },
    };
    const read = readSettings(view, '/home/u/.openclaw', 'linux');
    expect(read.general).toEqual({ timezone: ' Europe/London', workspace: 'C:/ws' });
    expect(read.preventSleepEnabled).toBe(true);
    expect(read.security).toEqual({
      writeFilesEnabled: true,
      outboundNetworkEnabled: true,
      loopDetectionEnabled: true,
      execSecurity: 'allowlist',
      applyPatchWorkspaceOnly: false,
      gatewayAccessMode: '0.0.0.0',
      gatewayToken: 'tk',
    });
    expect(read.fileLocks.enabled).toBe(true);
    expect(read.fileLocks.protectedPaths).toEqual(['x/y.md']);
  });

  it('falls back to the defaults where values are missing or of the wrong kind', () => {
    const view = {
      agents: { defaults: { userTimezone: '  ', workspace: '' } },
      tools: { exec: { security: 'sometimes', applyPatch: { enabled: 'yes', workspaceOnly: 'no' } } },
      gateway: { auth: { mode: 'password', token: 'tk' } },
      meta: { manager: { preventSleep: { enabled: 'true' } } },
    };
    const read = readSettings(view, '/home/u/.openclaw', 'linux');
    expect(read.general).toEqual({ ...DEFAULT_GENERAL, workspace: '/home/u/.openclaw/workspace' });
    expect(read.preventSleepEnabled).toBe(false);
    expect(read.security).toEqual(DEFAULT_SECURITY);
    expect(readSettings({}, 'C:\\Users\\u\\.openclaw', 'windows').general.workspace).toBe('C:\\Users\\u\\.openclaw\\workspace');
    expect(readSettings({}, null, 'linux').general.workspace).toBe('');
  });
});
