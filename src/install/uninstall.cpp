/*
 * Carries out the uninstall. The options come from a JSON argument, and the folders to remove are
 * checked against the home folder. The work itself runs inside the installer body: the gateway is
 * stopped, the npm package and launcher go, and the program folder is removed through
 * remove_path_via_trash, with the state folder removed only on request. Folders that are symbolic
 * links are detected before anything is removed, so that only the link is unlinked and the summary
 * can say so. Only the two folder removals and a leftover runtime make the call fail.
 */
#include "install/uninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "gateway/start_stop.h"
#include "install/file_ops.h"
#include "install/install_commands.h"
#include "install/installer_log.h"
#include "runner/runner.h"
#include "runner/shell.h"
#include "store/file_write.h"
#include "store/paths.h"

namespace install {
namespace fs = std::filesystem;

namespace {

// Order matters: index 0 fills remove_node_runtime and index 1 fills remove_config_data in
// uninstall_options_from_json, and check_uninstall_options reports missing fields in this order.
constexpr std::array<std::string_view, 2> kOptionFields = {"remove_node_runtime", "remove_config_data"};

// Only a JSON true counts; a missing key, false, or a value of another type such as the string
// "true" gives false.
bool flag(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool names_a_link(fs::path path) {
  // "link/" would name the folder behind the link.
  while (!path.has_filename() && path.has_relative_path()) {
    path = path.parent_path();
  }
  struct stat st {};
  // lstat does not follow the last component, unlike stat, so S_ISLNK sees the link itself; a path
  // that does not exist gives false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// Which of the folders to remove are links, looked at before anything is removed.
LinkedFolders linked_folders(const UninstallOptions& options) {
  LinkedFolders links;
  // When the root is a link, the runtime is not looked at: it is reached through that link, and
  // only the link will be removed.
  if (const fs::path root = store::managed_openclaw_root(); names_a_link(root)) {
    links.root = root;
  } else if (const fs::path runtime = store::managed_runtime_dir();
             options.remove_node_runtime && names_a_link(runtime)) {
    links.runtime = runtime;
  }
  // The state folder is looked at only when data removal was asked for, so a linked state folder
  // that is kept is never reported.
  if (const fs::path state = store::openclaw_state_dir(); options.remove_config_data && names_a_link(state)) {
    links.state = state;
  }
  return links;
}

/// Removes the link itself; what it names stays as it is.
Status remove_link(fs::path link) {
  while (!link.has_filename() && link.has_relative_path()) {
    link = link.parent_path();
  }
  // Told first: the log lives in the state folder, which may be this very link.
  installer_log(fmt::format("[卸载] {} 是符号链接，只移除链接", store::path_to_display(link)));
  // A link that is already gone (ENOENT) counts as removed; any other unlink error fails with the
  // OS error text.
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
    return fail(fmt::format("删除符号链接失败 ({}): {}", store::path_to_display(link),
                            store::os_error_text(errno)));
  }
  return {};
}

std::string unsafe(const fs::path& path) {
  return fmt::format("卸载已取消，目录不安全: {}", store::path_to_display(path));
}

}  // namespace

// For a value that is not an object, find returns end, so the first field is reported missing;
// extra fields are not checked.
std::string check_uninstall_options(const nlohmann::json& value) {
  for (std::string_view field : kOptionFields) {
    auto it = value.find(std::string(field));
    if (it == value.end()) {
      return fmt::format("missing field `{}`", field);
    }
    if (!it->is_boolean()) {
      return fmt::format("invalid type: {}, expected a boolean for field `{}`", it->type_name(), field);
    }
  }
  return {};
}

UninstallOptions uninstall_options_from_json(const nlohmann::json* value) {
  if (value == nullptr || !value->is_object()) {
    return {};
  }
  return {flag(*value, kOptionFields[0]), flag(*value, kOptionFields[1])};
}

Status check_removal_targets(const UninstallOptions& options) {
  // The root is a target in both modes, since it is removed whole or emptied; the state folder is
  // added only when data is to go.
  std::vector<fs::path> targets = {store::managed_openclaw_root()};
  if (options.remove_config_data) {
    targets.emplace_back(store::openclaw_state_dir());
  }
  const auto home = store::home_dir();
  for (const fs::path& target : targets) {
    // An unknown home folder fails every target, since there is nothing to compare against.
    if (!home || !target.is_absolute()) {
      return fail(unsafe(target));
    }
    // Links resolved on both sides: a state directory that is a link to the home folder
    // would otherwise pass.
    if (store::path_lies_under(store::normalize_path(*home), store::normalize_path(target))) {
      return fail(unsafe(target));
    }
  }
  return {};
}

Status remove_managed_root() {
  return remove_path_via_trash(store::managed_openclaw_root());
}

Status remove_managed_root_keep_runtime() {
  const fs::path root = store::managed_openclaw_root();
  struct stat st {};
  // Any stat failure, a missing folder above all, is taken as nothing to remove and counts as
  // success.
  if (::stat(root.c_str(), &st) != 0) {
    return {};
  }
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    return fail(fmt::format("读取安装目录失败: {}", ec.message()));
  }
  const fs::path runtime = store::managed_runtime_dir();
  // increment(ec) can end the loop with an error set, which is why ec is checked again after the
  // loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取安装目录项失败: {}", ec.message()));
    }
    const fs::path entry = it->path();
    if (store::paths_equal(entry, runtime)) {
      continue;
    }
    // The first failed removal stops the loop; entries removed before it stay removed.
    if (auto removed = remove_path_via_trash(entry); !removed) {
      return removed;
    }
  }
  if (ec) {
    return fail(fmt::format("读取安装目录项失败: {}", ec.message()));
  }
  return {};
}

Status remove_openclaw_state_dir() {
  return remove_path_via_trash(store::openclaw_state_dir());
}

std::string build_uninstall_summary(bool runtime_removed, bool data_removed, const LinkedFolders& links) {
  auto link_only = [](const fs::path& path) {
    return fmt::format("{} 是符号链接，只移除了链接，未删除其指向的内容", store::path_to_display(path));
  };
  std::vector<std::string> pieces;
  // Example without links, runtime kept and data removed: "OpenClaw Core 已卸载，内置 Node Runtime
  // 已保留，~/.openclaw 数据已清空".
  if (links.root) {
    // Nothing under the link was touched: neither the program files nor the runtime.
    pieces.push_back(link_only(*links.root));
  } else {
    pieces.emplace_back("OpenClaw Core 已卸载");
    if (runtime_removed && links.runtime) {
      pieces.push_back(link_only(*links.runtime));
    } else if (runtime_removed) {
      pieces.emplace_back("内置 Node Runtime 已删除");
      pieces.emplace_back("如系统已单独安装 Node.js，node 命令仍可能可用");
    } else {
      pieces.emplace_back("内置 Node Runtime 已保留");
    }
  }
  if (data_removed && links.state) {
    pieces.push_back(link_only(*links.state));
  } else {
    pieces.emplace_back(data_removed ? "~/.openclaw 数据已清空" : "~/.openclaw 数据已保留");
  }
  return fmt::format("{}", fmt::join(pieces, "，"));
}

Result<InstallerResult> uninstall_openclaw(const UninstallOptions& options) {
  // Checked before the installer body runs, so an unsafe target returns at once, without stopping
  // the gateway or touching any file.
  if (auto safe = check_removal_targets(options); !safe) {
    logs::get(logs::kInstaller)->warn("[卸载] ✗ {}", safe.error());
    return tl::unexpected(safe.error());
  }
  // The lambda sets this through its capture; the value the lambda returns is not what this
  // function returns.
  Result<InstallerResult> outcome = InstallerResult{};
  run_installer_body([&] {
    installer_log("[卸载] 开始卸载 OpenClaw");
    // Nothing to stop, no npm or no launcher is no reason to keep the files: results ignored.
    (void)runner::run_openclaw({"gateway", "stop"});
    (void)gateway::stop_gateway_service();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)runner::run_shell_command("npm uninstall -g openclaw");

    const fs::path launcher = store::user_openclaw_entry_path();
    if (store::path_exists(launcher)) {
      std::error_code ignored;
      // A launcher that cannot be removed is ignored, like the stop and npm steps above.
      fs::remove(launcher, ignored);
    }

    // Taken before any removal: once the root is removed or unlinked, the paths under it can no
    // longer be checked for links.
    const LinkedFolders links = linked_folders(options);
    // A linked root loses only its link. Otherwise the whole root goes when the runtime is to be
    // removed, and every entry but the runtime goes when it is kept.
    Status programs = links.root ? remove_link(*links.root)
                      : options.remove_node_runtime ? remove_managed_root()
                                                    : remove_managed_root_keep_runtime();
    if (!programs) {
      outcome = tl::unexpected(programs.error());
      return InstallerResult{};
    }
    if (options.remove_config_data) {
      if (auto data = links.state ? remove_link(*links.state) : remove_openclaw_state_dir(); !data) {
        outcome = tl::unexpected(data.error());
        return InstallerResult{};
      }
    }
    const fs::path runtime = store::managed_runtime_dir();
    // Reached only after both removals succeeded. A runtime path still present when its removal
    // was asked for fails the call with a hint, though everything else is already gone.
    if (options.remove_node_runtime && store::path_exists(runtime)) {
      outcome = installer_failure("OpenClaw 已卸载，但内置 Node Runtime 仍残留",
                                  fmt::format("请检查目录是否仍被占用: {}", store::path_to_display(runtime)));
      return InstallerResult{};
    }
    outcome = installer_success(
        build_uninstall_summary(options.remove_node_runtime, options.remove_config_data, links));
    return InstallerResult{};
  });
  return outcome;
}

}  // namespace install
