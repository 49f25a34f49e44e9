/*
 * Works out the manager's folders and files from the environment and the home folder on every
 * call, and provides helpers for paths the user types. home_dir prefers HOME and falls back to the
 * user database through user_entry. The state folder comes from OPENCLAW_STATE_DIR or the home
 * folder, and the config, env file, cache and package paths are derived from it. When no home is
 * known, these functions return literal "~" text instead of failing. expand_user_path,
 * normalize_path and resolve_dialog_default_path turn typed text into absolute or existing paths.
 */
#include "store/paths.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <openssl/rand.h>

#include "store/text.h"

namespace store {
namespace fs = std::filesystem;

namespace {

/// An environment variable that is set, valid UTF-8 and not blank, trimmed.
std::optional<std::string> env_text(const char* name) {
  const char* raw = std::getenv(name);
  // Invalid UTF-8 is rejected so callers can treat the value as text. A value of only white space
  // counts as unset, so "  " falls through to the default.
  if (raw == nullptr || !is_valid_utf8(raw)) {
    return std::nullopt;
  }
  std::string_view trimmed = trim_white_space(raw);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace

std::optional<UserEntry> user_entry(unsigned uid) {
  // sysconf gives -1 when there is no fixed limit, hence the 16384-byte fallback.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small, so it doubles: 16384, 32768 and so on up to 1 MiB. An
    // ERANGE at that size is returned as none.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero rc with a null result means the database has no entry for uid.
    if (rc != 0 || found == nullptr) {
      return std::nullopt;
    }
    // A null name or directory becomes empty, and home_dir then reports none for an empty home.
    return UserEntry{found->pw_uid, found->pw_gid, found->pw_name ? found->pw_name : "",
                     found->pw_dir ? fs::path(found->pw_dir) : fs::path()};
  }
}

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME is treated as unset and falls through to the effective user's entry.
  if (home != nullptr && home[0] != '\0') {
    return fs::path(home);
  }
  auto user = user_entry(geteuid());
  if (!user || user->home.empty()) {
    return std::nullopt;
  }
  return user->home;
}

std::string openclaw_state_dir() {
  if (auto value = env_text("OPENCLAW_STATE_DIR")) {
    return *value;
  }
  if (auto home = home_dir()) {
    // Plain concatenation on purpose: a home folder ending in "/" keeps its doubled slash.
    return home->string() + "/.openclaw";
  }
  // This is literal text; nothing here expands the "~".
  return "~/.openclaw";
}

std::string openclaw_config_path() {
  if (auto value = env_text("OPENCLAW_CONFIG_PATH")) {
    return *value;
  }
  // The config path has its own override first; otherwise it follows the state folder, so
  // OPENCLAW_STATE_DIR moves the config too.
  return (fs::path(openclaw_state_dir()) / "openclaw.json").string();
}

std::string openclaw_env_file_path() {
  // Built by concatenation, so state "/home/u/.openclaw" gives "/home/u/.openclaw/env".
  return openclaw_state_dir() + "/env";
}

fs::path openclaw_cache_dir() {
  return fs::path(openclaw_state_dir()) / "cache";
}

fs::path package_cache_dir() {
  return openclaw_cache_dir() / "packages";
}

fs::path managed_openclaw_root() {
  // Depends only on the home folder, not on the state folder override.
  if (auto home = home_dir()) {
    return *home / "openclaw";
  }
  return "~/openclaw";
}

fs::path managed_runtime_dir() {
  return managed_openclaw_root() / ".runtime";
}

fs::path managed_node_binary_path() {
  return managed_runtime_dir() / "node" / "bin" / "node";
}

fs::path user_local_bin_dir() {
  if (auto home = home_dir()) {
    return *home / ".local" / "bin";
  }
  return "~/.local/bin";
}

fs::path user_openclaw_entry_path() {
  return user_local_bin_dir() / "openclaw";
}

std::string_view platform_name() {
  return "linux";
}

std::optional<fs::path> expand_user_path(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  if (trimmed == "~") {
    return home_dir();
  }
  // substr(2) drops the two-character prefix, so "~/x/y" becomes home/"x/y". "~user" forms get no
  // special handling and fall to the relative branch below.
  if (trimmed.starts_with("~/") || trimmed.starts_with("~\\")) {
    auto home = home_dir();
    if (!home) {
      return std::nullopt;
    }
    return *home / fs::path(trimmed.substr(2));
  }
  if (trimmed.starts_with("/")) {
    return fs::path(trimmed);
  }
  // With state "/home/u/.openclaw", "agents/x" gives "/home/u/.openclaw/agents/x".
  return fs::path(openclaw_state_dir()) / fs::path(trimmed);
}

fs::path normalize_path(const fs::path& path) {
  fs::path built;
  std::vector<fs::path> names;
  bool rooted = false;
  // Iterating yields "/" for the root, then each name, then an empty name for a trailing
  // separator.
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") {
      continue;
    }
    if (name == "/") {
      rooted = true;
      names.clear();
      continue;
    }
    // A ".." with nothing to drop is discarded, so "/../a" gives "/a" and "../a" gives "a".
    if (name == "..") {
      if (!names.empty()) {
        names.pop_back();
      }
      continue;
    }
    names.push_back(part);
  }
  if (rooted) {
    built = "/";
  }
  for (const auto& name : names) {
    built /= name;
  }
  // Only an existing path is made canonical, which resolves its links. A missing one stays
  // lexical, so "/tmp/x/../y" becomes "/tmp/y".
  if (path_exists(built)) {
    std::error_code ec;
    fs::path canonical = fs::canonical(built, ec);
    if (!ec) {
      return canonical;
    }
  }
  return built;
}

bool paths_equal(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  // stat follows links, so a link and its target compare equal here.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
      sa.st_ino == sb.st_ino) {
    return true;
  }
  auto lexical = [](const fs::path& p) {
    fs::path normal = p.lexically_normal();
    // "a/b/" normalises to a path with an empty file name, and parent_path turns it into "a/b".
    // "/" has no file name but equals its root path, so it is kept.
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
  };
  return lexical(a) == lexical(b);
}

bool is_bare_file_name(std::string_view text) {
  return text.find_first_of("/\\") == std::string_view::npos;
}

bool path_lies_under(const fs::path& path, const fs::path& folder) {
  // Components are compared pairwise. Folder "/a/b" against path "/a/bc" differs at "b" and "bc",
  // and a path shorter than the folder stops early, so both give false.
  return !folder.empty() &&
         std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool path_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string generate_gateway_token() {
  std::array<unsigned char, 24> bytes{};
  // RAND_bytes reports success only with 1.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // OpenSSL's generator failing is near impossible; the kernel's source is the same quality.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      // getrandom may return fewer bytes than asked or be interrupted. The loop keeps filling
      // until all 24 bytes are set, and retries after EINTR.
      ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        std::abort();
      }
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  // Each byte gives two digits, high nibble first: 0x3A becomes "3a", so 24 bytes give 48
  // characters.
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

std::string path_to_display(const fs::path& path) {
  return utf8_lossy(path.native());
}

std::optional<std::string> resolve_dialog_default_path(std::string_view raw_path, bool directory) {
  const std::string_view trimmed = trim_white_space(raw_path);
  // Any text containing "://" is taken as a web address.
  if (trimmed.empty() || trimmed.find("://") != std::string_view::npos) {
    return std::nullopt;
  }
  auto expanded = expand_user_path(trimmed);
  if (!expanded) {
    return std::nullopt;
  }
  fs::path start = *expanded;
  struct stat st {};
  // For a folder picker, an existing regular file is replaced by the folder that holds it.
  if (directory && ::stat(start.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    start = start.parent_path();
    if (start.empty()) {
      return std::nullopt;
    }
  }
  fs::path candidate = start;
  // Climbs until an ancestor exists. For example, "/home/u/new/dir" with only "/home/u" present
  // gives "/home/u". When even the top is missing, because the root's parent equals itself, the
  // start is returned as is.
  while (true) {
    if (path_exists(candidate)) {
      return path_to_display(candidate);
    }
    fs::path parent = candidate.parent_path();
    if (parent.empty() || parent == candidate) {
      return path_to_display(start);
    }
    candidate = std::move(parent);
  }
}

}  // namespace store
