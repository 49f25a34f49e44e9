#pragma once
// What every fuzz target shares: a private home and state folder made once per process, file
// helpers, and a check that stops the run. libFuzzer reports an abort like a crash, with the
// input that caused it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// The process's temporary home; HOME points at it.
const std::filesystem::path& home();
/// home()/.openclaw; OPENCLAW_STATE_DIR points at it.
const std::filesystem::path& state_dir();

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The input cut at each NUL byte: a target that needs several texts takes them in order,
/// the missing ones empty.
std::vector<std::string_view> split_parts(std::string_view input, std::size_t count);

/// Writes `bytes` to `path` whole, creating its folders and replacing a file there.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

/// Removes everything inside `folder` (links not followed) and keeps the folder.
void empty_folder(const std::filesystem::path& folder);

/// Aborts with `what` when `ok` is false: a broken invariant is reported like a crash.
void require(bool ok, std::string_view what);

}  // namespace fuzz
