#pragma once
// Removing a provider with everything that points at it, the primary model, and the model
// allow-list one key at a time. Each writes under CONFIG_WRITE_LOCK, then asks for the refresh.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "models/provider_save.h"

namespace models {

/// Drops the provider's entry, allow-list keys and default references from the document (the
/// agents' overrides on it too); a default "p/" loses its `primary`. Pure.
void remove_provider_references(nlohmann::json& document, std::string_view provider);

/// Sets agents.defaults.model.primary and clears every agent's own primary override.
/// Fails "{key} 配置格式无效" before changing anything when a container is not an object.
Status apply_primary_model(nlohmann::json& document, std::string_view model_ref);

/// delete_provider: "Provider {} 已删除". The agents' stores lose the provider's profiles.
Result<std::string> delete_provider(std::string_view provider,
                                    const RefreshGateway& refresh = default_refresh());

/// set_primary_model, through the save pipeline: "主模型已设置为 {}".
Result<std::string> set_primary_model(std::string_view model_ref,
                                      const RefreshGateway& refresh = default_refresh());

/// add_available_model: "模型 {} 已添加"; a key already listed writes nothing.
Result<std::string> add_available_model(std::string_view model_ref,
                                        const RefreshGateway& refresh = default_refresh());

/// remove_available_model: "模型 {} 已移除"; the file is written even when nothing went.
Result<std::string> remove_available_model(std::string_view model_ref,
                                           const RefreshGateway& refresh = default_refresh());

}  // namespace models
