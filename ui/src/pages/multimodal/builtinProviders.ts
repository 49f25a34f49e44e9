// The providers behind the built-in media scripts: labels, key texts and the models offered.
export type BuiltinProviderId = 'zhipu' | 'mimo' | 'qwen' | 'doubao';
export type MediaKind = 'image' | 'audio' | 'video';

export const BUILTIN_PROVIDER_IDS: readonly BuiltinProviderId[] = ['zhipu', 'mimo', 'qwen', 'doubao'];

export interface BuiltinModelChoice {
  value: string;
  label: string;
  description: string;
}

export interface BuiltinProviderInfo {
  label: string;
  keyError: string;
  keyPlaceholder: string;
  description: string;
  defaultBaseUrl: string;
  defaultModels: Record<MediaKind, string>;
  models: Record<MediaKind, BuiltinModelChoice[]>;
}

const m = (value: string, label: string, description: string): BuiltinModelChoice => ({ value, label, description });

export const BUILTIN_PROVIDERS: Record<BuiltinProviderId, BuiltinProviderInfo> = {
  zhipu: {
    label: '智谱',
    keyError: '使用智谱内置脚本前，请先填写 API Key。',
    keyPlaceholder: '填写一次即可，所有智谱内置脚本共用',
    description: '同一个智谱 API Key 全局复用一次即可；当前模态用哪个模型，由这里直接选择。',
    defaultBaseUrl: 'https://open.bigmodel.cn/api/paas/v4',
    defaultModels: { image: 'glm-4v-flash', video: 'glm-4.1v-thinking-flash', audio: 'glm-asr-2512' },
    models: {
      image: [
        m('glm-4v-flash', 'GLM-4V-Flash', '免费图片理解模型，适合基础图像识别与问答。'),
        m('glm-4.6v-flash', 'GLM-4.6V-Flash', '免费视觉理解模型，适合通用图片理解。'),
        m('glm-4.1v-thinking-flash', 'GLM-4.1V-Thinking-Flash', '免费视觉推理模型，适合图表、复杂图片和界面理解。'),
        m('glm-5v-turbo', 'GLM-5V-Turbo', '较新的视觉理解模型，适合通用图片理解。'),
        m('glm-4.6v', 'GLM-4.6V', '高性能视觉理解模型，支持图片与视频输入。'),
        m('glm-4.6v-flashx', 'GLM-4.6V-FlashX', '轻量高速视觉理解模型。'),
      ],
      video: [
        m('glm-4.6v-flash', 'GLM-4.6V-Flash', '免费视觉理解模型，可用于视频理解。'),
        m('glm-4.1v-thinking-flash', 'GLM-4.1V-Thinking-Flash', '免费视觉推理模型，擅长图表和视频理解。'),
        m('glm-5v-turbo', 'GLM-5V-Turbo', '多模态 Coding 基座模型，可处理视频理解场景。'),
        m('glm-4.6v', 'GLM-4.6V', '高性能视觉理解模型，适合视频理解。'),
        m('glm-4.6v-flashx', 'GLM-4.6V-FlashX', '轻量高速视觉理解模型。'),
      ],
      audio: [m('glm-asr-2512', 'GLM-ASR-2512', '智谱官方语音转写模型。')],
    },
  },
  mimo: {
    label: '小米 MiMo',
    keyError: '使用小米 MiMo 内置脚本前，请先填写 API Key。',
    keyPlaceholder: '填写一次即可，所有 MiMo 内置脚本共用',
    description: '默认使用你提供的中国集群 OpenAI 兼容地址；图片/视频走多模态理解，音频走 MiMo ASR。',
    defaultBaseUrl: 'https://api.xiaomimimo.com/v1',
    defaultModels: { image: 'mimo-v2.5', video: 'mimo-v2.5', audio: 'mimo-v2.5-asr' },
    models: {
      image: [
        m('mimo-v2.5', 'MiMo-V2.5', '全模态理解模型，适合图片理解主场景。'),
        m('mimo-v2-omni', 'MiMo-V2-Omni', '旧别名兼容路由，当前会转发到 V2.5，建议优先直接使用 MiMo-V2.5。'),
      ],
      video: [
        m('mimo-v2.5', 'MiMo-V2.5', '全模态理解模型，适合视频理解主场景。'),
        m('mimo-v2-omni', 'MiMo-V2-Omni', '旧别名兼容路由，当前会转发到 V2.5，建议优先直接使用 MiMo-V2.5。'),
      ],
      audio: [m('mimo-v2.5-asr', 'MiMo-V2.5-ASR', 'MiMo 官方语音识别模型。')],
    },
  },
  qwen: {
    label: '阿里千问',
    keyError: '使用阿里千问内置脚本前，请先填写 API Key。',
    keyPlaceholder: '填写一次即可，所有千问内置脚本共用',
    description: '默认使用阿里云百炼 OpenAI 兼容地址；图片和视频走视觉理解，音频走 Qwen-ASR。',
    defaultBaseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    defaultModels: { image: 'qwen3.7-plus', video: 'qwen3.7-plus', audio: 'qwen3-asr-flash' },
    models: {
      image: [
        m('qwen3.7-plus', 'Qwen3.7-Plus', '千问旗舰视觉理解模型，适合图片理解与复杂图文分析。'),
        m('qwen3.6-flash', 'Qwen3.6-Flash', '较低成本的通用视觉理解模型，适合常规图片理解。'),
        m('qwen3.5-omni-plus', 'Qwen3.5-Omni-Plus', '全模态模型，支持图片、音频、视频统一理解。'),
      ],
      video: [
        m('qwen3.7-plus', 'Qwen3.7-Plus', '支持视频理解的旗舰模型，适合长视频和复杂分析。'),
        m('qwen3.6-flash', 'Qwen3.6-Flash', '支持视频理解的轻量模型，适合成本敏感场景。'),
        m('qwen3.5-omni-plus', 'Qwen3.5-Omni-Plus', '全模态模型，可统一处理视频及其中的音频信息。'),
      ],
      audio: [
        m('qwen3-asr-flash', 'Qwen3-ASR-Flash', '千问专用录音文件识别模型，适合稳定转写。'),
        m('qwen3.5-omni-plus', 'Qwen3.5-Omni-Plus', '全模态模型，可直接理解音频并输出转写/摘要文本。'),
      ],
    },
  },
  doubao: {
    label: '豆包（火山方舟）',
    keyError: '使用豆包内置脚本前，请先填写 API Key。',
    keyPlaceholder: '填写一次即可，所有豆包内置脚本共用',
    description: '默认使用火山方舟通用模型接入点；图片、视频、音频统一走 Responses API 多模态理解。',
    defaultBaseUrl: 'https://ark.cn-beijing.volces.com/api/v3',
    defaultModels: {
      image: 'doubao-seed-2-0-lite-260428',
      video: 'doubao-seed-2-0-lite-260428',
      audio: 'doubao-seed-2-0-lite-260428',
    },
    models: {
      image: [
        m('doubao-seed-2-0-lite-260428', 'Doubao Seed 2.0 Lite', '当前推荐的通用多模态理解模型，适合图片理解主场景。'),
        m('doubao-seed-2-0-mini-260428', 'Doubao Seed 2.0 Mini', '更轻量的多模态理解模型，适合成本敏感场景。'),
        m('doubao-seed-2-0-pro-260215', 'Doubao Seed 2.0 Pro', '能力更强的多模态理解模型，适合复杂图片和视觉推理。'),
      ],
      video: [
        m('doubao-seed-2-0-lite-260428', 'Doubao Seed 2.0 Lite', '当前推荐的视频理解模型，适合通用视频分析。'),
        m('doubao-seed-2-0-mini-260428', 'Doubao Seed 2.0 Mini', '更轻量的视频理解模型，适合常规视频内容总结。'),
        m('doubao-seed-2-0-pro-260215', 'Doubao Seed 2.0 Pro', '更强的视频理解与视觉定位能力，适合复杂视频场景。'),
      ],
      audio: [
        m('doubao-seed-2-0-lite-260428', 'Doubao Seed 2.0 Lite', '官方推荐的音频理解模型，可直接转写与理解音频内容。'),
        m('doubao-seed-2-0-mini-260428', 'Doubao Seed 2.0 Mini', '更轻量的音频理解模型，适合基础转写场景。'),
      ],
    },
  },
};

/** Alibaba Cloud's team-plan endpoint, which the qwen scripts replace with the DashScope one. */
export const QWEN_REPLACED_BASE_URL = 'https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1';
