#pragma once
// A fresh OpenClaw state folder: its sub-folders, private permissions, and a configuration
// that lets the gateway start locally with a tool policy and an authentication token.

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "install/installer_result.h"

namespace install {

/// The sub-folders of the state folder, in the order they are made.
inline constexpr std::string_view kStateSubfolders[] = {
    "agents/main/sessions", "agents/main/agent", "credentials", "workspace",
    "skills",               "extensions",        "logs"};

/// Writes `value` at the path of `segments` only where the member there is absent or null.
/// Nodes on the way that are not objects (the document itself included) become empty objects.
void set_default_at_path(nlohmann::json& document, std::span<const std::string_view> segments,
                         nlohmann::json value);

/// True when `pointer` names a string that is not empty once trimmed.
bool has_nonempty_string(const nlohmann::json& document, std::string_view pointer);

/// Fills in the defaults and the gateway authentication (a new token where one is needed)
/// that the document does not set; nothing the user set is replaced.
void apply_state_defaults(nlohmann::json& document);

/// Creates the state folder and its sub-folders, makes it 0700 and fills in the
/// configuration's defaults under CONFIG_WRITE_LOCK. A configuration that cannot be read or
/// parsed is left as it is and reported.
InstallerResult init_openclaw_state();

}  // namespace install
