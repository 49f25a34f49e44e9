#include "install/version_probes.h"

#include <charconv>
#include <cstdint>

#include "runner/runner.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace {

// Node.js 22 is the oldest line OpenClaw runs on.
constexpr std::uint32_t kNewestUnsupportedMajor = 21;

}  // namespace

bool managed_node_present() {
  return store::path_exists(store::managed_node_binary_path());
}

std::optional<std::string> managed_node_version() {
  if (!managed_node_present()) {
    return std::nullopt;
  }
  auto out = runner::run_program_capture(store::managed_node_binary_path().string(),
                                         {"--version"});
  if (!out) {
    return std::nullopt;
  }
  std::string version(store::trim_white_space(*out));
  if (version.empty()) {
    return std::nullopt;
  }
  return version;
}

std::optional<std::string> openclaw_cli_version() {
  auto out = runner::run_openclaw({"--version"});
  if (!out) {
    return std::nullopt;
  }
  return std::string(store::trim_white_space(*out));
}

bool node_version_supported(std::optional<std::string_view> version) {
  if (!version) {
    return false;
  }
  std::string_view text = *version;
  while (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  text = text.substr(0, text.find('.'));
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  std::uint32_t major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  // from_chars stops at the first non-digit; the whole piece must be the number.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  return major > kNewestUnsupportedMajor;
}

}  // namespace install
