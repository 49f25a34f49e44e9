#pragma once
// The ordered save of a configuration view: the manager settings split off, the document
// normalised, the built-in media scripts deployed and their entries completed, the file locks
// brought in line with the new protected list, then openclaw.json and manager-settings.json.
// The settings page and most writers save through it. Some write openclaw.json directly under
// the lock (store::write_openclaw_config), deploying no scripts and leaving the file locks as
// they are: the skills' saves, the QR logins' channel accounts, some agent and provider edits,
// and the installer's defaults.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "store/file_lock.h"

namespace config {

using TargetIterator = std::vector<store::FileLockTarget>::const_iterator;

/// The next target from `next` on whose key is not in `keys`, copied; `next` moves past it.
/// None once `next` reaches `end`.
std::optional<store::FileLockTarget> next_target_not_in_set(TargetIterator& next,
                                                            TargetIterator end,
                                                            const std::set<std::string>& keys);

/// Saves a configuration view (the document, with the manager settings at meta.manager when it
/// brings them; without, the stored settings stay). An `installer` object of the document
/// moves into the manager settings, whose own members win. The caller holds CONFIG_WRITE_LOCK. Fails
/// with the failing step's own text; a failure before openclaw.json is written leaves both
/// files untouched, while unlocks already done and deployed scripts stay.
Status save_openclaw_config(const nlohmann::json& view);

/// save_openclaw_config that leaves openclaw.json untouched when it already holds the saved
/// text, so a gateway watching it sees nothing to reload; true when openclaw.json was written.
Result<bool> save_openclaw_config_if_changed(const nlohmann::json& view);

}  // namespace config
