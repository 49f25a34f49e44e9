// OpenClaw's tool names as the pickers offer them: its tool groups, then the single tools.

export interface ToolOption {
  id: string;
  label: string;
  description?: string;
}

export interface ToolOptionGroup {
  title: string;
  options: readonly ToolOption[];
}

export const TOOL_GROUP_OPTIONS: readonly ToolOption[] = [
  { id: 'group:runtime', label: '运行控制', description: '运行命令、管理进程与远程代码执行。' },
  { id: 'group:fs', label: '文件操作', description: '读取、写入、编辑文件，并支持补丁式修改。' },
  { id: 'group:sessions', label: '会话管理', description: '查看会话、发送消息、派生子代理与读取会话状态。' },
  { id: 'group:memory', label: '记忆检索', description: '检索长期记忆并读取记忆文件内容。' },
  { id: 'group:web', label: '网络访问', description: '搜索网页、检索 X 内容并抓取网页正文。' },
  { id: 'group:ui', label: '界面交互', description: '控制浏览器或画布界面。' },
  { id: 'group:automation', label: '自动化运维', description: '管理定时任务和网关。' },
  { id: 'group:messaging', label: '消息发送', description: '向各类渠道发送消息。' },
  { id: 'group:nodes', label: '节点设备', description: '发现并调用配对设备或节点。' },
  { id: 'group:agents', label: '代理协作', description: '读取代理列表等代理协作能力。' },
  { id: 'group:media', label: '多媒体能力', description: '图像理解、图像生成、音乐生成、视频生成和 TTS。' },
  { id: 'group:openclaw', label: '全部内置工具', description: '启用全部 OpenClaw 内置工具，不含插件扩展工具。' },
];

export const SINGLE_TOOL_OPTIONS: readonly ToolOption[] = [
  { id: 'read', label: '读取文件', description: '读取工作区内文件内容。' },
  { id: 'write', label: '写入文件', description: '新建文件或整体覆盖文件内容。' },
  { id: 'edit', label: '精确编辑', description: '对现有文件做小范围精确修改。' },
  { id: 'apply_patch', label: '补丁修改', description: '按补丁块批量修改文件。' },
  { id: 'exec', label: '执行命令', description: '运行 shell 命令。' },
  { id: 'process', label: '进程管理', description: '管理后台进程和运行中的任务。' },
  { id: 'code_execution', label: '代码执行', description: '运行沙箱化远程 Python 分析。' },
  { id: 'browser', label: '浏览器控制', description: '控制 Chromium 浏览器进行访问、点击和截图。' },
  { id: 'web_search', label: '网页搜索', description: '搜索互联网内容。' },
  { id: 'x_search', label: 'X 搜索', description: '搜索 X 平台内容。' },
  { id: 'web_fetch', label: '网页抓取', description: '抓取网页正文并返回内容。' },
  { id: 'message', label: '发送消息', description: '跨渠道发送消息。' },
  { id: 'canvas', label: '画布控制', description: '控制节点画布或演示画布。' },
  { id: 'nodes', label: '节点调用', description: '发现并调用配对设备与节点。' },
  { id: 'cron', label: '定时任务', description: '创建、查看和管理计划任务。' },
  { id: 'gateway', label: '网关控制', description: '读取和修改网关运行配置。' },
  { id: 'image', label: '图像理解', description: '分析图像内容。' },
  { id: 'image_generate', label: '图像生成', description: '生成或编辑图像。' },
  { id: 'music_generate', label: '音乐生成', description: '生成音乐音轨。' },
  { id: 'video_generate', label: '视频生成', description: '生成视频。' },
  { id: 'tts', label: '语音合成', description: '将文本转换为语音。' },
  { id: 'sessions_list', label: '会话列表', description: '列出当前可见会话。' },
  { id: 'sessions_history', label: '会话历史', description: '读取会话历史摘要。' },
  { id: 'sessions_send', label: '发送到会话', description: '向指定会话发送消息。' },
  { id: 'sessions_spawn', label: '派生子代理', description: '创建新的子代理会话。' },
  { id: 'sessions_yield', label: '让出会话', description: '让出或切换当前会话控制。' },
  { id: 'subagents', label: '子代理编排', description: '调用子代理协作处理任务。' },
  { id: 'session_status', label: '会话状态', description: '读取会话状态并支持会话级模型覆盖。' },
  { id: 'memory_search', label: '记忆搜索', description: '在长期记忆中做语义检索。' },
  { id: 'memory_get', label: '读取记忆', description: '读取记忆文件内容。' },
  { id: 'agents_list', label: '代理列表', description: '列出当前可用代理。' },
];

/** The picker's default groups: "工具组", then "单个工具". */
export const DEFAULT_TOOL_GROUPS: readonly ToolOptionGroup[] = [
  { title: '工具组', options: TOOL_GROUP_OPTIONS },
  { title: '单个工具', options: SINGLE_TOOL_OPTIONS },
];

/** The options of the chosen ids, in choice order; an id no group offers stands as its own label. */
export function chosenToolOptions(chosen: readonly string[], groups: readonly ToolOptionGroup[]): ToolOption[] {
  const byId = new Map<string, ToolOption>();
  for (const group of groups) {
    for (const option of group.options) {
      if (!byId.has(option.id)) byId.set(option.id, option);
    }
  }
  return chosen.map((id) => byId.get(id) ?? { id, label: id });
}

/** The picker button's text: the empty text, one or two labels, or the first two and the count. */
export function toolPickerButtonText(chosen: readonly ToolOption[], emptyText: string): string {
  if (chosen.length === 0) return emptyText;
  const labels = chosen.slice(0, 2).map((option) => option.label).join('、');
  return chosen.length <= 2 ? labels : `${labels} 等 ${chosen.length} 项`;
}
