// The settings page's values as read from the configuration view, and the one transformation
// that writes them back into a fresh view before it is saved.
import {
  readFileLockView,
  toPlatformSeparators,
  uniqueLockPaths,
  fileLockViewOf,
  type FileLockView,
} from '../../lib/fileLocks';

export type JsonObject = Record<string, unknown>;
export type ExecSecurity = 'deny' | 'allowlist' | 'full';
export type GatewayAccessMode = '127.0.0.1' | '0.0.0.0';

export interface GeneralSettings {
  timezone: string;
  workspace: string;
}

export interface SwitchSettings {
  autoStartEnabled: boolean;
  showAgentsNav: boolean;
  preventSleepEnabled: boolean;
}

export interface SecuritySettings {
  writeFilesEnabled: boolean;
  outboundNetworkEnabled: boolean;
  loopDetectionEnabled: boolean;
  execSecurity: ExecSecurity;
  applyPatchWorkspaceOnly: boolean;
  gatewayAccessMode: GatewayAccessMode;
  gatewayToken: string;
}

export interface SettingsValues {
  general: GeneralSettings;
  switches: SwitchSettings;
  security: SecuritySettings;
  fileLocks: FileLockView;
}

export const DEFAULT_TIMEZONE = 'Asia/Shanghai';

export const TIMEZONES: readonly { value: string; label: string }[] = [
  { value: 'Asia/Shanghai', label: 'Asia/Shanghai (中国标准时间)' },
  { value: 'Asia/Hong_Kong', label: 'Asia/Hong_Kong (香港时间)' },
  { value: 'Asia/Tokyo', label: 'Asia/Tokyo (日本标准时间)' },
  { value: 'America/New_York', label: 'America/New_York (美国东部时间)' },
  { value: 'America/Los_Angeles', label: 'America/Los_Angeles (美国太平洋时间)' },
  { value: 'Europe/London', label: 'Europe/London (英国时间)' },
  { value: 'UTC', label: 'UTC' },
];

export const DEFAULT_TOOL_ALLOW: readonly string[] = [
  'group:runtime',
  'group:fs',
  'browser',
  'group:sessions',
  'group:nodes',
  'group:memory',
  'group:openclaw',
  'group:messaging',
];

const TOOL_PROFILE = 'coding';
const WEB_SEARCH_PROVIDER = 'duckduckgo';
const FREQUENCY_PENALTY = 0.5;
const PRESENCE_PENALTY = 0.3;

export const DEFAULT_GENERAL: GeneralSettings = { timezone: DEFAULT_TIMEZONE, workspace: '' };

export const DEFAULT_SECURITY: SecuritySettings = {
  writeFilesEnabled: false,
  outboundNetworkEnabled: false,
  loopDetectionEnabled: false,
  execSecurity: 'full',
  applyPatchWorkspaceOnly: true,
  gatewayAccessMode: '127.0.0.1',
  gatewayToken: '',
};

export function objectOrNull(value: unknown): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

/** The object at `keys` below `root`, or null where a step meets no object. */
function at(root: unknown, ...keys: string[]): JsonObject | null {
  let node = objectOrNull(root);
  for (const key of keys) {
    if (!node) return null;
    node = objectOrNull(node[key]);
  }
  return node;
}

/** The object `parent[key]`, made (or put in place of a non-object) when absent. */
function child(parent: JsonObject, key: string): JsonObject {
  const existing = objectOrNull(parent[key]);
  if (existing) return existing;
  const made: JsonObject = {};
  parent[key] = made;
  return made;
}

function isEmpty(object: JsonObject): boolean {
  return Object.keys(object).length === 0;
}

/** "0.0.0.0" when the gateway listens beyond the loopback interface. */
export function readGatewayAccessMode(config: unknown): GatewayAccessMode {
  const gateway = at(config, 'gateway');
  if (!gateway) return '127.0.0.1';
  if (typeof gateway.bind === 'string' && gateway.bind !== 'loopback') return '0.0.0.0';
  if (typeof gateway.customBindHost === 'string' && gateway.customBindHost !== '127.0.0.1') return '0.0.0.0';
  if (gateway.host === '0.0.0.0') return '0.0.0.0';
  return '127.0.0.1';
}

export interface ReadSettings {
  general: GeneralSettings;
  preventSleepEnabled: boolean;
  security: SecuritySettings;
  fileLocks: FileLockView;
}

/** The page's groups from a configuration view; `configDir` gives the default workspace. */
export function readSettings(config: unknown, configDir: string | null | undefined, platform: string): ReadSettings {
  const defaults = at(config, 'agents', 'defaults');
  const timezone = defaults?.userTimezone;
  const workspace = defaults?.workspace;
  let shownWorkspace = '';
  if (typeof workspace === 'string' && workspace.trim() !== '') {
    shownWorkspace = toPlatformSeparators(workspace, platform);
  } else if (typeof configDir === 'string' && configDir !== '') {
    shownWorkspace = `${configDir}${platform === 'windows' ? '\\' : '/'}workspace`;
  }

  const exec = at(config, 'tools', 'exec');
  const applyPatch = at(exec, 'applyPatch');
  const security = exec?.security;
  const auth = at(config, 'gateway', 'auth');
  const locks = readFileLockView(config);

  return {
    general: {
      timezone: typeof timezone === 'string' && timezone.trim() !== '' ? timezone : DEFAULT_TIMEZONE,
      workspace: shownWorkspace,
    },
    preventSleepEnabled: at(config, 'meta', 'manager', 'preventSleep')?.enabled === true,
    security: {
      writeFilesEnabled: applyPatch?.enabled === true,
      outboundNetworkEnabled: at(config, 'tools', 'web', 'fetch')?.enabled === true,
      loopDetectionEnabled: at(config, 'tools', 'loopDetection')?.enabled === true,
      execSecurity: security === 'deny' || security === 'allowlist' || security === 'full' ? security : 'full',
      applyPatchWorkspaceOnly: typeof applyPatch?.workspaceOnly === 'boolean' ? applyPatch.workspaceOnly : true,
      gatewayAccessMode: readGatewayAccessMode(config),
      gatewayToken: auth?.mode === 'token' && typeof auth.token === 'string' ? auth.token : '',
    },
    fileLocks: fileLockViewOf(
      locks.enabled,
      locks.protectedPaths.map((path) => toPlatformSeparators(path, platform)),
    ),
  };
}

/** 24 random bytes as 48 lower-case hexadecimal digits. */
export function generateAccessToken(): string {
  const bytes = new Uint8Array(24);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export interface SaveInput {
  general: GeneralSettings;
  preventSleepEnabled: boolean;
  security: SecuritySettings;
  /** The file-lock settings to write; null keeps those of the view as they are. */
  fileLocks: FileLockView | null;
  platform: string;
  makeToken: () => string;
}

export interface SaveOutput {
  config: JsonObject;
  /** The token made because the network access had none. */
  generatedToken: string | null;
}

function writeAgentDefaults(config: JsonObject, input: SaveInput) {
  const defaults = child(child(config, 'agents'), 'defaults');
  defaults.workspace = toPlatformSeparators(input.general.workspace.trim(), input.platform);
  defaults.userTimezone = input.general.timezone.trim();

  const params = objectOrNull(defaults.params) ?? {};
  const extraBody = { ...(objectOrNull(params.extra_body) ?? objectOrNull(params.extraBody) ?? {}) };
  delete params.extraBody;
  if (input.security.loopDetectionEnabled) {
    extraBody.frequency_penalty = FREQUENCY_PENALTY;
    extraBody.presence_penalty = PRESENCE_PENALTY;
  } else {
    delete extraBody.frequency_penalty;
    delete extraBody.presence_penalty;
  }
  if (isEmpty(extraBody)) delete params.extra_body;
  else params.extra_body = extraBody;
  if (isEmpty(params)) delete defaults.params;
  else defaults.params = params;
}

function writeGateway(config: JsonObject, input: SaveInput): string | null {
  const gateway = child(config, 'gateway');
  if (typeof gateway.mode !== 'string') gateway.mode = 'local';
  delete gateway.host;
  const open = input.security.gatewayAccessMode === '0.0.0.0';
  if (open) {
    gateway.bind = 'custom';
    gateway.customBindHost = '0.0.0.0';
  } else {
    gateway.bind = 'loopback';
    delete gateway.customBindHost;
  }
  let token = input.security.gatewayToken.trim();
  let generated: string | null = null;
  if (token === '' && open) {
    token = input.makeToken();
    generated = token;
  }
  if (token !== '') {
    gateway.auth = { ...(objectOrNull(gateway.auth) ?? {}), mode: 'token', token };
  } else {
    const auth = objectOrNull(gateway.auth);
    if (auth) {
      delete auth.mode;
      delete auth.token;
      if (isEmpty(auth)) delete gateway.auth;
    }
  }
  return generated;
}

function writeTools(config: JsonObject, input: SaveInput) {
  const { writeFilesEnabled, outboundNetworkEnabled, loopDetectionEnabled } = input.security;
  const existing = objectOrNull(config.tools);
  if (!writeFilesEnabled && !outboundNetworkEnabled && !loopDetectionEnabled && (!existing || isEmpty(existing))) {
    delete config.tools;
    return;
  }
  const tools = existing ?? {};
  config.tools = tools;
  if (typeof tools.profile !== 'string') tools.profile = TOOL_PROFILE;

  const allow = [...DEFAULT_TOOL_ALLOW];
  if (Array.isArray(tools.allow)) {
    for (const entry of tools.allow) {
      if (typeof entry === 'string' && !allow.includes(entry)) allow.push(entry);
    }
  }
  tools.allow = allow;

  const exec = child(tools, 'exec');
  if (typeof exec.host !== 'string') exec.host = 'gateway';
  if (typeof exec.ask !== 'string') exec.ask = 'on-miss';
  exec.security = input.security.execSecurity;
  const applyPatch = objectOrNull(exec.applyPatch) ?? {};
  if (writeFilesEnabled) {
    applyPatch.enabled = true;
    applyPatch.workspaceOnly = input.security.applyPatchWorkspaceOnly;
  } else {
    delete applyPatch.enabled;
    delete applyPatch.workspaceOnly;
  }
  if (isEmpty(applyPatch)) delete exec.applyPatch;
  else exec.applyPatch = applyPatch;

  const web = objectOrNull(tools.web) ?? {};
  if (outboundNetworkEnabled) {
    const search: JsonObject = { ...(objectOrNull(web.search) ?? {}), enabled: false };
    if (typeof search.provider !== 'string') search.provider = WEB_SEARCH_PROVIDER;
    web.search = search;
    web.fetch = { ...(objectOrNull(web.fetch) ?? {}), enabled: true };
  } else {
    delete web.search;
    delete web.fetch;
  }
  if (isEmpty(web)) delete tools.web;
  else tools.web = web;

  tools.loopDetection = { ...(objectOrNull(tools.loopDetection) ?? {}), enabled: loopDetectionEnabled };
}

function writeManager(config: JsonObject, input: SaveInput) {
  const manager = child(child(config, 'meta'), 'manager');
  manager.preventSleep = { ...(objectOrNull(manager.preventSleep) ?? {}), enabled: input.preventSleepEnabled };
  if (input.fileLocks) {
    manager.fileLocks = {
      ...(objectOrNull(manager.fileLocks) ?? {}),
      enabled: input.fileLocks.enabled,
      protectedPaths: uniqueLockPaths(
        input.fileLocks.protectedPaths.map((path) => toPlatformSeparators(path, input.platform)),
      ),
    };
  }
}

/** A copy of the view with the page's values written in; the view itself is left alone. */
export function applySettings(view: unknown, input: SaveInput): SaveOutput {
  const config: JsonObject = structuredClone(objectOrNull(view) ?? {});
  writeAgentDefaults(config, input);
  const generatedToken = writeGateway(config, input);
  writeTools(config, input);
  writeManager(config, input);
  return { config, generatedToken };
}

/** A copy of the view with a token for the gateway and nothing else changed. */
export function applyAccessToken(view: unknown, token: string): JsonObject {
  const config: JsonObject = structuredClone(objectOrNull(view) ?? {});
  const gateway = child(config, 'gateway');
  if (typeof gateway.mode !== 'string') gateway.mode = 'local';
  gateway.auth = { ...(objectOrNull(gateway.auth) ?? {}), mode: 'token', token };
  return config;
}
