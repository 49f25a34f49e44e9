/*
 * Builds the colon-joined PATH handed to child processes, with Node.js folders placed ahead of the
 * manager's own PATH. nvm's default alias file and its installed version folders provide the first
 * and the later nvm entries. build_extended_path adds entries in this order: the nvm default
 * version, the user's local bin, the managed runtime's node bin, its git bin when present, fixed
 * system folders, each installed nvm version's bin, the preferred nvm versions, other version
 * managers' folders, and last the inherited PATH. Entries are not de-duplicated, so a folder can
 * appear twice and its earlier place decides lookup.
 */
#include "runner/child_path.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "store/paths.h"
#include "store/text.h"

namespace runner {
namespace fs = std::filesystem;

namespace {

fs::path nvm_versions_dir(const fs::path& home) {
  return home / ".nvm" / "versions" / "node";
}

// Gives nothing when PATH is unset, empty or not valid UTF-8, so no such text is appended to the
// child PATH.
std::optional<std::string> manager_path_variable() {
  const char* raw = std::getenv("PATH");
  if (raw == nullptr || raw[0] == '\0' || !store::is_valid_utf8(raw)) {
    return std::nullopt;
  }
  return std::string(raw);
}

}  // namespace

// The whole alias file is read. A failed read, invalid UTF-8 or blank content gives nothing. A
// file holding "22\n" trims to "22" and becomes "v22", while "v22.1.0" stays as it is. Whether a
// folder of that name exists is not checked here.
std::optional<std::string> nvm_default_version(const fs::path& home) {
  std::ifstream file(home / ".nvm" / "alias" / "default", std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad() || !store::is_valid_utf8(text.str())) {
    return std::nullopt;
  }
  std::string version(store::trim_white_space(text.str()));
  if (version.empty()) {
    return std::nullopt;
  }
  if (version.front() != 'v') {
    version.insert(version.begin(), 'v');
  }
  return version;
}

std::vector<fs::path> installed_nvm_versions(const fs::path& home) {
  std::vector<fs::path> versions;
  std::error_code ec;
  // A missing or unreadable folder sets ec and leaves the list empty. An error during iteration
  // ends the loop but keeps the entries already found.
  fs::directory_iterator it(nvm_versions_dir(home), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    versions.push_back(it->path());
  }
  // Byte order of the whole text, not version order: v9.0.0 sorts above v22.12.0.
  std::sort(versions.begin(), versions.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
  return versions;
}

std::string build_extended_path() {
  std::vector<std::string> entries;
  const auto home = store::home_dir();
  // h is the home folder as text for building string entries. Without a home, both h and
  // nvm_default are empty, and every home-based entry below is skipped.
  const std::optional<std::string> h = home ? std::optional(store::path_to_display(*home)) : std::nullopt;
  const std::optional<std::string> nvm_default = home ? nvm_default_version(*home) : std::nullopt;
  if (h && nvm_default) {
    // The nvm default goes first so its node is found before any other; this path is added without
    // checking that it exists.
    entries.push_back(fmt::format("{}/.nvm/versions/node/{}/bin", *h, *nvm_default));
  }
  entries.push_back(store::path_to_display(store::user_local_bin_dir()));
  const fs::path runtime = store::managed_runtime_dir();
  entries.push_back(store::path_to_display(runtime / "node" / "bin"));
  const fs::path git_bin = runtime / "tools" / "git" / "bin";
  // Only the git bin is checked for existence; the managed node bin above is added either way.
  if (store::path_exists(git_bin)) {
    entries.push_back(store::path_to_display(git_bin));
  }
  for (const char* dir : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"}) {
    entries.emplace_back(dir);
  }
  if (h) {
    for (const fs::path& dir : installed_nvm_versions(*home)) {
      const fs::path bin = dir / "bin";
      if (store::path_exists(bin)) {
        entries.push_back(store::path_to_display(bin));
      }
    }
    // Preferred versions are added whether or not they are installed, after the installed ones
    // found above.
    for (std::string_view version : kPreferredNodeVersions) {
      entries.push_back(fmt::format("{}/.nvm/versions/node/{}/bin", *h, version));
    }
    for (std::string_view rest :
         {"/.fnm/aliases/default/bin", "/.volta/bin", "/.asdf/shims", "/.local/share/mise/shims"}) {
      entries.push_back(*h + std::string(rest));
    }
  }
  // The inherited PATH comes last, so every folder listed above is searched before it.
  if (auto inherited = manager_path_variable()) {
    entries.push_back(std::move(*inherited));
  }
  // Entries are joined with ':' and no trailing separator, so entries "a" and "b" give "a:b".
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) {
      joined.push_back(':');
    }
    joined += entries[i];
  }
  return joined;
}

}  // namespace runner
