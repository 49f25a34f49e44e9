// Records of the model-provider commands, as the core sends and reads them.

export interface SuggestedModel {
  id: string;
  name: string;
  description: string | null;
  context_window: number | null;
  max_tokens: number | null;
  input: string[];
  reasoning: boolean | null;
  managerTags: string[];
  recommended: boolean;
}

export interface OfficialProviderPreset {
  id: string;
  name: string;
  icon: string;
  default_base_url: string | null;
  api_type: string;
  suggested_models: SuggestedModel[];
  requires_api_key: boolean;
  docs_url: string | null;
}

export interface ConfiguredModel {
  full_id: string;
  id: string;
  name: string;
  api_type: string | null;
  context_window: number | null;
  max_tokens: number | null;
  input: string[];
  reasoning: boolean | null;
  managerTags: string[];
  is_primary: boolean;
}

export interface ConfiguredProvider {
  name: string;
  base_url: string;
  api_type: string | null;
  auth_header: boolean | null;
  api_key: string | null;
  api_key_masked: string | null;
  has_api_key: boolean;
  models: ConfiguredModel[];
}

export interface AiConfigOverview {
  primary_model: string | null;
  configured_providers: ConfiguredProvider[];
  available_models?: string[];
}

export interface ModelCostConfig {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
}

/** One model in the form save_provider reads. */
export interface ModelConfig {
  id: string;
  name: string;
  api: string | null;
  input: string[];
  managerTags: string[];
  contextWindow: number | null;
  maxTokens: number | null;
  reasoning: boolean;
  cost: ModelCostConfig | null;
}

export interface AiTestResult {
  success: boolean;
  provider: string;
  model: string;
  response: string | null;
  error: string | null;
  latency_ms: number | null;
  api_type: string | null;
  request_path: string | null;
}
