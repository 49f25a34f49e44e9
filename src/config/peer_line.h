#pragma once
// Which OpenClaw the configuration this manager writes is for. It writes the keys of the
// 2026.5 line; from 2026.8 on OpenClaw retired several of them and refuses a file holding them
// ("Unrecognized key"), so a save that would hand such a file to a newer OpenClaw is refused
// before anything is written.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace config {

/// The keys of `document`, as dotted paths, that OpenClaw from 2026.8 on no longer accepts:
/// `agents.list`, `agents.defaults.memorySearch`, the generation models of `agents.defaults`,
/// `messages.tts`, `tools.media.{image,audio,video}.models`, `plugins.bundledDiscovery` and
/// `meta.lastTouchedAt`.
std::vector<std::string> keys_retired_by_newer_openclaw(const nlohmann::json& document);

/// True for a version of the 2026.8 line or later.
bool openclaw_line_newer_than_written(std::string_view version);

/// Where the installed OpenClaw's version text comes from (`openclaw --version`); unset, saves
/// are not compared with it.
using OpenClawVersionProbe = std::function<std::optional<std::string>()>;
void set_openclaw_version_probe(std::optional<OpenClawVersionProbe> probe);

/// Fails when the installed OpenClaw is of a newer line and `document` holds keys it retired,
/// naming that version, the keys and the line this manager writes for.
Status check_config_fits_installed_openclaw(const nlohmann::json& document);

}  // namespace config
