import type {
  AiConfigOverview,
  ConfiguredModel,
  ConfiguredProvider,
  OfficialProviderPreset,
  SuggestedModel,
} from '../../../types/ai';

export function suggested(id: string, name: string, extra: Partial<SuggestedModel> = {}): SuggestedModel {
  return {
    id,
    name,
    description: null,
    context_window: null,
    max_tokens: null,
    input: ['text'],
    reasoning: false,
    managerTags: [],
    recommended: false,
    ...extra,
  };
}

export const OLLAMA: OfficialProviderPreset = {
  id: 'ollama',
  name: 'Ollama (本地)',
  icon: '🟠',
  default_base_url: 'http://127.0.0.1:11434',
  api_type: 'ollama',
  suggested_models: [suggested('gemma4', 'Gemma 4'), suggested('qwen3.5:27b', 'Qwen 3.5 27B'), suggested('llama3.3', 'Llama 3.3')],
  requires_api_key: false,
  docs_url: null,
};

export const OPENAI: OfficialProviderPreset = {
  id: 'openai',
  name: 'OpenAI',
  icon: '🤖',
  default_base_url: 'https://api.openai.com/v1',
  api_type: 'openai-responses',
  suggested_models: [
    suggested('gpt-5.5', 'GPT-5.5', { input: ['text', 'image'] }),
    suggested('gpt-image-2', 'GPT Image 2', { managerTags: ['image-generation'] }),
  ],
  requires_api_key: true,
  docs_url: null,
};

export const DEEPSEEK: OfficialProviderPreset = {
  id: 'deepseek',
  name: 'DeepSeek',
  icon: '🐋',
  default_base_url: 'https://api.deepseek.com/v1',
  api_type: 'openai-completions',
  suggested_models: [suggested('deepseek-chat', 'DeepSeek Chat')],
  requires_api_key: true,
  docs_url: null,
};

export const CATALOGUE = [OLLAMA, OPENAI, DEEPSEEK];

export function configuredModel(provider: string, id: string, extra: Partial<ConfiguredModel> = {}): ConfiguredModel {
  return {
    full_id: `${provider}/${id}`,
    id,
    name: id,
    api_type: null,
    context_window: null,
    max_tokens: null,
    input: ['text'],
    reasoning: null,
    managerTags: [],
    is_primary: false,
    ...extra,
  };
}

export function configured(name: string, models: string[], extra: Partial<ConfiguredProvider> = {}): ConfiguredProvider {
  return {
    name,
    base_url: `https://${name}.example/v1`,
    api_type: 'openai-completions',
    auth_header: null,
    api_key: null,
    api_key_masked: null,
    has_api_key: false,
    models: models.map((id) => configuredModel(name, id)),
    ...extra,
  };
}

export function overview(providers: ConfiguredProvider[], primary: string | null = null): AiConfigOverview {
  return { primary_model: primary, configured_providers: providers, available_models: [] };
}
