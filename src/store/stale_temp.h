#pragma once
// Temporary files left by atomic saves that were killed between writing and renaming: copies of
// state files (auth-profiles.json with its keys among them) that nothing else ever removes.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace store {

/// Younger temporary files may belong to a save still running.
inline constexpr std::chrono::minutes kStaleTempAge{10};

/// True for the name write_file_atomic and replace_file_at give their temporary files:
/// ".{name}.tmp-{12 lower-case hex digits}".
bool is_save_temp_name(std::string_view name);

/// This user's regular files with such names, last changed at least `min_age` ago, in every
/// folder the manager saves into: the state folder, each agent's folder under {state}/agents and
/// the folders directly in those, devices, credentials, openclaw-weixin, model-script,
/// cache/helpers, workspace and workspace/memory. The state folder is opened once (it may be
/// a link); links below it are neither followed nor listed. Paths are shown under `state_dir`.
std::vector<std::filesystem::path> list_stale_save_temps(const std::filesystem::path& state_dir,
                                                         std::chrono::seconds min_age = kStaleTempAge);

/// Removes what list_stale_save_temps finds; the paths removed, in listing order.
std::vector<std::filesystem::path> remove_stale_save_temps(const std::filesystem::path& state_dir);

}  // namespace store
