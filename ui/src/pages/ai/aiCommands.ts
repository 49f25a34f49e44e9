// The commands of the models page, called through the plain bridge so they stay out of the
// front end's API log (a key travels in some of them).
import { invoke } from '../../lib/bridge';
import type { AiConfigOverview, AiTestResult, ModelConfig, OfficialProviderPreset } from '../../types/ai';

export interface ProviderSaveArgs {
  providerName: string;
  baseUrl: string;
  apiKey: string | null;
  apiType: string;
  models: ModelConfig[];
}

export const aiCommands = {
  getOfficialProviders: () => invoke<OfficialProviderPreset[]>('get_official_providers'),
  getAiConfig: () => invoke<AiConfigOverview>('get_ai_config'),
  saveProvider: (args: ProviderSaveArgs) => invoke<string>('save_provider', { ...args }),
  setPrimaryModel: (modelId: string) => invoke<string>('set_primary_model', { modelId }),
  deleteProvider: (providerName: string) => invoke<string>('delete_provider', { providerName }),
  syncApiKey: (providerName: string, apiKey: string, baseUrl: string | null) =>
    invoke<string>('sync_provider_api_key_to_all_agents', { providerName, apiKey, baseUrl }),
  testModel: (provider: string, model: string) => invoke<AiTestResult>('test_ai_model', { provider, model }),
};
