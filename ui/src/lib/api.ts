// The pages' road to the core's named commands: a logging wrapper around the
// bridge's invoke and one method per command.
import { invoke, isInsideApp, OUTSIDE_APP_MESSAGE, type CommandArgs } from './bridge';
import type { AgentBootstrapFile, AgentConfig } from '../types/agents';
import type { ChatTraceEvent, ChatTranscriptRecordPage, ChatTranscriptTurnPage } from '../types/chat';
import type { LogFileEntry, LogFilePage, LogSearchResult } from '../types/logs';
import type {
  ChannelPluginKind,
  ChannelPluginStatus,
  WeixinQrLoginPoll,
  WeixinQrLoginStart,
} from '../types/channels';
import type { SecurityFixResult, SecurityIssue } from '../types/security';
import type { SkillInstallSource, SkillListItem } from '../types/skills';
import type { StorageCleanupOverview, StorageMediaOverview } from '../types/storage';
import { apiLogger } from './logger';

export { isInsideApp };

// Commands whose arguments or results carry keys, tokens, environment values,
// terminal input or the whole configuration: their log lines name the command only.
export const SECRET_COMMANDS: ReadonlySet<string> = new Set([
  'get_config',
  'save_config',
  'get_ai_config',
  'save_provider',
  'get_channels_config',
  'save_channel_config',
  'get_or_create_gateway_token',
  'build_gateway_connect_params',
  'get_dashboard_url',
  'get_dashboard_share_url',
  'get_env_value',
  'save_env_value',
  'terminal_write',
  'terminal_run_command',
  'get_skills_list',
  'save_skill_config',
  'start_weixin_qr_login',
  'poll_weixin_qr_login',
  'submit_weixin_qr_verify_code',
  'start_feishu_qr_login',
  'poll_feishu_qr_login',
]);

/** Runs a command through the bridge, logging the call, the answer and any failure. */
export async function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  if (!isInsideApp()) throw new Error(OUTSIDE_APP_MESSAGE);
  const secret = SECRET_COMMANDS.has(name);
  if (secret) apiLogger.apiCall(name);
  else apiLogger.apiCall(name, args);
  try {
    const result = await invoke<T>(name, args);
    if (secret) apiLogger.apiResponse(name);
    else apiLogger.apiResponse(name, result);
    return result;
  } catch (error) {
    apiLogger.apiError(name, error);
    throw error;
  }
}

/** The argument object with every undefined value left out. */
function given(entries: CommandArgs): CommandArgs {
  const out: CommandArgs = {};
  for (const [key, value] of Object.entries(entries)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

// Optional texts may be null: the core reads null as absent.
function cronJobArgs(
  name: string,
  scheduleKind: string | null | undefined,
  scheduleValue: string,
  message: string,
  agentId?: string | null,
  sessionTarget?: string | null,
  noDeliver = false,
  tz?: string | null,
  announce = false,
  channel?: string | null,
  destination?: string | null,
  bestEffortDeliver = false,
  lightContext = false,
  model?: string | null,
  thinking?: string | null,
  tools?: string | null,
): CommandArgs {
  return given({
    name,
    scheduleKind,
    scheduleValue,
    message,
    agentId,
    sessionTarget,
    noDeliver,
    tz,
    announce,
    channel,
    destination,
    bestEffortDeliver,
    lightContext,
    model,
    thinking,
    tools,
  });
}

type CronJobParams = Parameters<typeof cronJobArgs>;

export interface TerminalSessionRequest {
  sessionId: string;
  cols?: number;
  rows?: number;
}

export const BackendApi = {
  getServiceStatus: () => invokeCommand('get_service_status'),
  probeServiceReady: () => invokeCommand('probe_service_ready'),
  startService: () => invokeCommand('start_service'),
  stopService: () => invokeCommand('stop_service'),
  restartService: () => invokeCommand('restart_service'),
  getLogs: (lines?: number) => invokeCommand('get_logs', given({ lines })),
  listLogFiles: () => invokeCommand<LogFileEntry[]>('list_log_files'),
  getLogFilePage: (fileId: string, beforeOffset?: number, lines?: number) =>
    invokeCommand<LogFilePage>('get_log_file_page', given({ fileId, beforeOffset, lines })),
  searchLogFile: (fileId: string, keyword: string, limit?: number) =>
    invokeCommand<LogSearchResult>('search_log_file', given({ fileId, keyword, limit })),
  listChatTranscriptRecords: (offset?: number, limit?: number, keyword?: string) =>
    invokeCommand<ChatTranscriptRecordPage>('list_chat_transcript_records', given({ offset, limit, keyword })),
  listChatTranscriptTurns: (
    offset?: number,
    limit?: number,
    keyword?: string,
    agentId?: string,
    sessionKey?: string,
  ) =>
    invokeCommand<ChatTranscriptTurnPage>(
      'list_chat_transcript_turns',
      given({ offset, limit, keyword, agentId, sessionKey }),
    ),
  getChatSessionTraceEvents: (sessionKey: string, startedMs?: number, completedMs?: number) =>
    invokeCommand<ChatTraceEvent[]>('get_chat_session_trace_events', given({ sessionKey, startedMs, completedMs })),
  clearLogs: () => invokeCommand<string>('clear_logs'),
  createTerminalSession: ({ sessionId, cols, rows }: TerminalSessionRequest) =>
    invokeCommand('terminal_create_session', { sessionId, cols, rows }),
  writeTerminal: (sessionId: string, data: string) => invokeCommand('terminal_write', given({ sessionId, data })),
  runTerminalCommand: (sessionId: string, command: string) =>
    invokeCommand('terminal_run_command', given({ sessionId, command })),
  resizeTerminal: (sessionId: string, cols: number, rows: number) =>
    invokeCommand('terminal_resize', given({ sessionId, cols, rows })),
  getTerminalSnapshot: (sessionId: string) => invokeCommand('terminal_get_snapshot', given({ sessionId })),
  closeTerminal: (sessionId: string) => invokeCommand('terminal_close', given({ sessionId })),
  getDashboardUrl: () => invokeCommand('get_dashboard_url'),
  getDashboardShareUrl: () => invokeCommand('get_dashboard_share_url'),
  getOrCreateGatewayToken: () => invokeCommand('get_or_create_gateway_token'),
  ensureGatewayOperatorAccess: () => invokeCommand('ensure_gateway_operator_access'),
  buildGatewayConnectParams: (gatewayToken: string, connectNonce: string) =>
    invokeCommand('build_gateway_connect_params', given({ gatewayToken, connectNonce })),
  getAgentsList: () => invokeCommand('get_agents_list'),
  saveAgent: (agent: AgentConfig) => invokeCommand<string>('save_agent', { agent }),
  deleteAgent: (agentId: string) => invokeCommand<string>('delete_agent', { agentId }),
  listAgentBootstrapFiles: (agentId: string) =>
    invokeCommand<AgentBootstrapFile[]>('list_agent_bootstrap_files', { agentId }),
  readAgentBootstrapFile: (agentId: string, fileName: string) =>
    invokeCommand<AgentBootstrapFile>('read_agent_bootstrap_file', { agentId, fileName }),
  writeAgentBootstrapFile: (agentId: string, fileName: string, content: string) =>
    invokeCommand<string>('write_agent_bootstrap_file', { agentId, fileName, content }),
  listCronJobs: (includeDisabled = true) => invokeCommand('list_cron_jobs', given({ includeDisabled })),
  addCronJob: (...job: CronJobParams) => invokeCommand('add_cron_job', cronJobArgs(...job)),
  updateCronJob: (id: string, ...job: CronJobParams) =>
    invokeCommand('update_cron_job', { id, ...cronJobArgs(...job) }),
  getCronJobRuns: (id: string, limit = 20) => invokeCommand('get_cron_job_runs', given({ id, limit })),
  removeCronJob: (id: string) => invokeCommand('remove_cron_job', given({ id })),
  runCronJob: (id: string, dueOnly = false) => invokeCommand('run_cron_job', given({ id, dueOnly })),
  setCronJobEnabled: (id: string, enabled: boolean) =>
    invokeCommand('set_cron_job_enabled', given({ id, enabled })),
  getMemoryStatus: (agentId?: string, deep = true, autoIndex = false, fix = false) =>
    invokeCommand('get_memory_status', given({ agentId, deep, autoIndex, fix })),
  searchMemory: (query: string, agentId?: string, maxResults?: number, minScore?: number) =>
    invokeCommand('search_memory', given({ query, agentId, maxResults, minScore })),
  promoteMemory: (
    agentId?: string,
    apply = false,
    limit?: number,
    minScore?: number,
    includePromoted = false,
  ) => invokeCommand('promote_memory', given({ agentId, apply, limit, minScore, includePromoted })),
  explainMemoryPromotion: (selector: string, agentId?: string, includePromoted = false) =>
    invokeCommand('explain_memory_promotion', given({ selector, agentId, includePromoted })),
  readMemoryWorkspaceFile: (kind: string) => invokeCommand('read_memory_workspace_file', given({ kind })),
  readMemoryWorkspacePath: (path: string) => invokeCommand('read_memory_workspace_path', given({ path })),
  writeMemoryWorkspacePath: (path: string, content: string) =>
    invokeCommand('write_memory_workspace_path', given({ path, content })),
  getMemoryWorkspaceOverview: () => invokeCommand('get_memory_workspace_overview'),
  indexMemory: (agentId?: string, force = false) => invokeCommand('index_memory', given({ agentId, force })),
  getSystemInfo: () => invokeCommand('get_system_info'),
  openConfigDir: () => invokeCommand('open_config_dir'),
  openDirectory: (path: string) => invokeCommand('open_directory', given({ path })),
  getStorageCleanupOverview: () => invokeCommand<StorageCleanupOverview>('get_storage_cleanup_overview'),
  getStorageMediaOverview: () => invokeCommand<StorageMediaOverview>('get_storage_media_overview'),
  clearStorageCleanupTarget: (target: string) =>
    invokeCommand<string>('clear_storage_cleanup_target', given({ target })),
  deleteStorageMediaFiles: (relativePaths: string[]) =>
    invokeCommand<string>('delete_storage_media_files', given({ relativePaths })),
  checkOpenclawInstalled: () => invokeCommand('check_openclaw_installed'),
  getClientVersion: () => invokeCommand('get_client_version'),
  getOpenclawVersion: () => invokeCommand('get_openclaw_version'),
  checkOpenclawUpdate: () => invokeCommand('check_openclaw_update'),
  updateOpenclaw: () => invokeCommand('update_openclaw'),
  checkClientUpdate: () => invokeCommand('check_client_update'),
  downloadClientUpdate: () => invokeCommand('download_client_update'),
  getConfig: () => invokeCommand('get_config'),
  getBuiltinMultimodalCatalog: () => invokeCommand('get_builtin_multimodal_catalog'),
  getManagedFileLockStatus: () => invokeCommand('get_managed_file_lock_status'),
  saveConfig: (config: unknown) => invokeCommand('save_config', given({ config })),
  repairMemoryPluginConfig: () => invokeCommand('repair_memory_plugin_config'),
  setMemorySearchEnabled: (enabled: boolean) => invokeCommand('set_memory_search_enabled', given({ enabled })),
  getAutoStartEnabled: () => invokeCommand('get_auto_start_enabled'),
  setAutoStartEnabled: (enabled: boolean) => invokeCommand('set_auto_start_enabled', given({ enabled })),
  getEnvValue: (key: string) => invokeCommand('get_env_value', given({ key })),
  saveEnvValue: (key: string, value: string) => invokeCommand('save_env_value', given({ key, value })),
  getAIProviders: () => invokeCommand('get_ai_providers'),
  getOfficialProviders: () => invokeCommand('get_official_providers'),
  getAIConfig: (agentId?: string) => invokeCommand('get_ai_config', given({ agentId })),
  saveProvider: (
    providerName: string,
    baseUrl: string,
    apiKey: string | undefined,
    apiType: string,
    models: unknown[],
    agentId?: string,
  ) => invokeCommand('save_provider', given({ providerName, baseUrl, apiKey, apiType, models, agentId })),
  deleteProvider: (providerName: string) => invokeCommand('delete_provider', given({ providerName })),
  setPrimaryModel: (modelId: string, agentId?: string) =>
    invokeCommand('set_primary_model', given({ modelId, agentId })),
  addAvailableModel: (modelId: string) => invokeCommand('add_available_model', given({ modelId })),
  removeAvailableModel: (modelId: string) => invokeCommand('remove_available_model', given({ modelId })),
  getChannelsConfig: () => invokeCommand('get_channels_config'),
  saveChannelConfig: (channel: unknown) => invokeCommand('save_channel_config', given({ channel })),
  checkChannelPlugin: (kind: ChannelPluginKind) =>
    invokeCommand<ChannelPluginStatus>(`check_${kind}_plugin`),
  installChannelPlugin: (kind: ChannelPluginKind) => invokeCommand<string>(`install_${kind}_plugin`),
  startWeixinQrLogin: (accountId: string | null, accountName: string | null) =>
    invokeCommand<WeixinQrLoginStart>('start_weixin_qr_login', { accountId, accountName }),
  pollWeixinQrLogin: (sessionKey: string) => invokeCommand<WeixinQrLoginPoll>('poll_weixin_qr_login', { sessionKey }),
  submitWeixinQrVerifyCode: (sessionKey: string, verifyCode: string) =>
    invokeCommand<string>('submit_weixin_qr_verify_code', { sessionKey, verifyCode }),
  cancelWeixinQrLogin: (sessionKey: string) => invokeCommand<string>('cancel_weixin_qr_login', { sessionKey }),
  setWeixinAccountDisplayName: (accountId: string, accountName: string) =>
    invokeCommand<string>('set_weixin_account_display_name', { accountId, accountName }),
  testAIConnection: (agentId?: string) => invokeCommand('test_ai_connection', given({ agentId })),
  testAIModel: (provider: string, model: string, agentId?: string) =>
    invokeCommand('test_ai_model', given({ provider, model, agentId })),
  testChannel: (channelType: string, accountId?: string) =>
    invokeCommand('test_channel', given({ channelType, accountId })),
  getSkillsList: () => invokeCommand<SkillListItem[]>('get_skills_list'),
  installCustomSkill: (source: string, sourceType: SkillInstallSource) =>
    invokeCommand<string>('install_custom_skill', { source, sourceType }),
  saveSkillConfig: (
    skillId: string,
    enabled: boolean,
    config: Record<string, unknown>,
    installMode: string | null,
    packageName: string | null,
  ) => invokeCommand<string>('save_skill_config', { skillId, enabled, config, installMode, packageName }),
  uninstallSkill: (skillId: string, packageName: string | null) =>
    invokeCommand<string>('uninstall_skill', { skillId, packageName }),
  resolveDialogDefaultPath: (rawPath: string, directory: boolean) =>
    invokeCommand<string | null>('resolve_dialog_default_path', { rawPath, directory }),
  runSecurityScan: () => invokeCommand<SecurityIssue[]>('run_security_scan'),
  fixSecurityIssues: (issueIds: string[]) =>
    invokeCommand<SecurityFixResult>('fix_security_issues', given({ issueIds })),
};

export type BackendApiType = typeof BackendApi;
