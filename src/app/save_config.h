#pragma once
// The settings and media pages' save of the whole configuration view: prevent-sleep switched
// to the saved value, the save pipeline, then the gateway refresh.

#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/result.h"
#include "dispatch/command.h"

namespace app {

/// Saves the view `config` (the document with the manager settings at meta.manager) under
/// CONFIG_WRITE_LOCK and refreshes the gateway after releasing it when openclaw.json changed
/// (files already holding what they would get are left untouched); "配置已保存". A view that
/// is no object fails with "配置格式无效" before anything changes. A failed media deployment or
/// pipeline switches prevent-sleep back to the stored value; a failed refresh does not, and
/// both files then hold the new content.
Result<std::string> save_config(const nlohmann::json& config);

Result<JsonText> cmd_save_config(const dispatch::Args& args);

}  // namespace app
