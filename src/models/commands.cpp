/*
 * Binds the model command names to their argument specs and handlers. Each handler reads its
 * arguments by position, and those positions follow the order of the spec list in the command's
 * row, so the two must be changed together. Handlers call into the provider, catalogue and
 * overview code and wrap each result as JSON text, with TRY handing a failure back as the
 * command's result.
 */
#include "models/commands.h"

#include <vector>

#include "models/auth_profiles.h"
#include "models/catalogue.h"
#include "models/overview.h"
#include "models/provider_edits.h"
#include "models/provider_save.h"
#include "base/log.h"

namespace models {
namespace {

// Positions 0 to 4 are providerName, baseUrl, apiKey, apiType and models, as listed in the row.
// Each models record is decoded into a config before save_provider runs.
Result<JsonText> cmd_save_provider(const dispatch::Args& args) {
  ProviderSave save;
  save.provider_name = args.text(0);
  save.base_url = args.text(1);
  save.api_key = args.opt_text(2);
  save.api_type = args.text(3);
  for (const auto& model : args.json(4)) {
    save.models.push_back(decode_model_config(model));
  }
  return JsonText::string(TRY(save_provider(save)));
}

Result<JsonText> cmd_sync_provider_api_key_to_all_agents(const dispatch::Args& args) {
  // The view passed on points into base_url, which lives until the call returns.
  const auto base_url = args.opt_text(2);
  return JsonText::string(TRY(sync_provider_api_key_to_all_agents(
      args.text(0), args.text(1),
      base_url ? std::optional<std::string_view>(*base_url) : std::nullopt)));
}

// Full records with nulls written, one per catalogue provider, in catalogue order.
Result<JsonText> cmd_get_official_providers(const dispatch::Args&) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& preset : official_provider_presets()) {
    out.push_back(to_ordered_json(preset));
  }
  return JsonText(out);
}

// The same providers in the reduced shape.
Result<JsonText> cmd_get_ai_providers(const dispatch::Args&) {
  logs::get(logs::kConfig)->info("[AI Provider] 获取支持的 AI Provider 列表（旧版）...");
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& preset : official_provider_presets()) {
    out.push_back(to_legacy_json(preset));
  }
  return JsonText(out);
}

// Reads the config and runs the credential migration before serialising the overview.
Result<JsonText> cmd_get_ai_config(const dispatch::Args&) {
  return JsonText(to_ordered_json(TRY(build_ai_config_overview())));
}

Result<JsonText> cmd_delete_provider(const dispatch::Args& args) {
  return JsonText::string(TRY(delete_provider(args.text(0))));
}

Result<JsonText> cmd_set_primary_model(const dispatch::Args& args) {
  return JsonText::string(TRY(set_primary_model(args.text(0))));
}

Result<JsonText> cmd_add_available_model(const dispatch::Args& args) {
  return JsonText::string(TRY(add_available_model(args.text(0))));
}

Result<JsonText> cmd_remove_available_model(const dispatch::Args& args) {
  return JsonText::string(TRY(remove_available_model(args.text(0))));
}

}  // namespace

// Built once; the span refers to the static vector and stays valid for the rest of the program. A
// command with an empty spec takes no arguments.
std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"save_provider",
       {{"providerName", ArgType::Text},
        {"baseUrl", ArgType::Text},
        {"apiKey", ArgType::OptText},
        {"apiType", ArgType::Text},
        {"models", ArgType::RecordList, check_model_config}},
       cmd_save_provider},
      {"sync_provider_api_key_to_all_agents",
       {{"providerName", ArgType::Text},
        {"apiKey", ArgType::Text},
        {"baseUrl", ArgType::OptText}},
       cmd_sync_provider_api_key_to_all_agents},
      {"get_official_providers", {}, cmd_get_official_providers},
      {"get_ai_providers", {}, cmd_get_ai_providers},
      {"get_ai_config", {}, cmd_get_ai_config},
      {"delete_provider", {{"providerName", ArgType::Text}}, cmd_delete_provider},
      {"set_primary_model", {{"modelId", ArgType::Text}}, cmd_set_primary_model},
      {"add_available_model", {{"modelId", ArgType::Text}}, cmd_add_available_model},
      {"remove_available_model", {{"modelId", ArgType::Text}}, cmd_remove_available_model},
  };
  return rows;
}

}  // namespace models
