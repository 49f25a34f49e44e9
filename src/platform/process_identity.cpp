/*
 * Reads what /proc tells of one process: its name, real uid, executable, working folder and
 * arguments, and also its session, zombie state and environment entries.
 * processes_with_environment finds this user's other processes whose environment holds a given
 * entry. Each reader reads /proc afresh, so a process that has ended reads as absent or false.
 */
#include "platform/process_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/proc_files.h"
#include "platform/process_stats.h"
#include "store/file_write.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The strings of a /proc list (cmdline, environ), each ended by a NUL.
std::vector<std::string_view> nul_separated(std::string_view text) {
  // "a\0b\0" gives {"a", "b"}, because the final NUL adds no empty item, while "a\0\0b" keeps the
  // empty one between.
  std::vector<std::string_view> items;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    items.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return items;
}

}  // namespace

std::optional<ProcessIdentity> identify_process(std::uint32_t pid) {
  if (pid == 0) {
    return std::nullopt;
  }
  const fs::path proc = fmt::format("/proc/{}", pid);
  auto status = store::read_file_bytes(proc / "status");
  if (!status) {
    return std::nullopt;
  }
  ProcessIdentity identity;
  bool uid_found = false;
  std::string_view rest = *status;
  // Name: fills program only until the exe link is read below. A Uid: line is required, or the
  // process counts as unknown.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto value_of = [&](std::string_view key) -> std::optional<std::string_view> {
      if (!line.starts_with(key)) {
        return std::nullopt;
      }
      std::string_view value = line.substr(key.size());
      while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) {
        value.remove_prefix(1);
      }
      return value;
    };
    if (auto name = value_of("Name:")) {
      identity.program = std::string(*name);
    } else if (auto uids = value_of("Uid:")) {
      // Real, effective, saved, file-system: the first one is the owner.
      identity.uid = static_cast<uid_t>(std::strtoul(std::string(*uids).c_str(), nullptr, 10));
      uid_found = true;
    }
  }
  if (!uid_found) {
    return std::nullopt;
  }
  std::error_code ec;
  // The exe and cwd links may be unreadable for another user's process or a kernel thread. Those
  // fields then stay empty, and program keeps the Name: value.
  if (fs::path exe = fs::read_symlink(proc / "exe", ec); !ec) {
    // A replaced executable reads as "/path (deleted)".
    std::string text = exe.string();
    if (text.ends_with(" (deleted)")) {
      // " (deleted)" is 10 characters, which the resize removes.
      text.resize(text.size() - 10);
    }
    identity.executable = text;
    identity.program = identity.executable.filename().string();
  }
  if (fs::path cwd = fs::read_symlink(proc / "cwd", ec); !ec) {
    identity.cwd = std::move(cwd);
  }
  if (auto cmdline = store::read_file_bytes(proc / "cmdline")) {
    for (std::string_view arg : nul_separated(*cmdline)) {
      identity.argv.emplace_back(arg);
    }
  }
  return identity;
}

std::optional<std::uint32_t> process_session(std::uint32_t pid) {
  const auto text = read_proc_file(fmt::format("/proc/{}/stat", pid).c_str());
  // The session comes from parse_proc_stat; an unreadable or unparsable stat gives nothing.
  const auto stat = text ? parse_proc_stat(*text) : std::nullopt;
  return stat ? std::optional(stat->session) : std::nullopt;
}

bool process_environment_has(std::uint32_t pid, std::string_view entry) {
  const auto text = read_proc_file(fmt::format("/proc/{}/environ", pid).c_str());
  if (!text) {
    return false;
  }
  const auto entries = nul_separated(*text);
  // Matches a whole "NAME=value" entry exactly, not a prefix.
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

std::optional<std::string> process_environment_value(std::uint32_t pid, std::string_view name) {
  const auto text = read_proc_file(fmt::format("/proc/{}/environ", pid).c_str());
  if (!text) {
    return std::nullopt;
  }
  for (std::string_view entry : nul_separated(*text)) {
    // The '=' check keeps "PATHX=1" from matching the name "PATH"; "PATH=" gives an empty string,
    // not nothing.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

bool process_is_zombie(std::uint32_t pid) {
  const auto text = read_proc_file(fmt::format("/proc/{}/stat", pid).c_str());
  const auto stat = text ? parse_proc_stat(*text) : std::nullopt;
  return stat && stat->state == 'Z';
}

std::vector<std::uint32_t> processes_with_environment(std::string_view entry) {
  std::vector<std::uint32_t> pids;
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = proc_number(it->path().filename().native());
    // Skips non-numeric names such as "self", pid 0, and this process itself.
    if (!pid || *pid == 0 || *pid > 0xFFFFFFFFu || *pid == self) {
      continue;
    }
    const auto id = static_cast<std::uint32_t>(*pid);
    // The owner first: another user's environment is not read, even where it could be.
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
      continue;
    }
    // Zombies are left out even when their entry matches.
    if (process_environment_has(id, entry) && !process_is_zombie(id)) {
      pids.push_back(id);
    }
  }
  // directory_iterator gives no set order, so the pids are sorted. An iteration error ends the
  // scan with what was found so far.
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace platform
