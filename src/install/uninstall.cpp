#include "install/uninstall.h"

#include <sys/stat.h>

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
#include "store/paths.h"

namespace install {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kOptionFields = {"remove_node_runtime", "remove_config_data"};

bool flag(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(std::string(key));
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string unsafe(const fs::path& path) {
  return fmt::format("卸载已取消，目录不安全: {}", store::path_to_display(path));
}

}  // namespace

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
  std::vector<fs::path> targets = {store::managed_openclaw_root()};
  if (options.remove_config_data) {
    targets.emplace_back(store::openclaw_state_dir());
  }
  const auto home = store::home_dir();
  for (const fs::path& target : targets) {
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
  if (::stat(root.c_str(), &st) != 0) {
    return {};
  }
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    return fail(fmt::format("读取安装目录失败: {}", ec.message()));
  }
  const fs::path runtime = store::managed_runtime_dir();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return fail(fmt::format("读取安装目录项失败: {}", ec.message()));
    }
    const fs::path entry = it->path();
    if (store::paths_equal(entry, runtime)) {
      continue;
    }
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

std::string build_uninstall_summary(bool runtime_removed, bool data_removed) {
  std::vector<std::string_view> pieces = {"OpenClaw Core 已卸载"};
  if (runtime_removed) {
    pieces.push_back("内置 Node Runtime 已删除");
    pieces.push_back("如系统已单独安装 Node.js，node 命令仍可能可用");
  } else {
    pieces.push_back("内置 Node Runtime 已保留");
  }
  pieces.push_back(data_removed ? "~/.openclaw 数据已清空" : "~/.openclaw 数据已保留");
  return fmt::format("{}", fmt::join(pieces, "，"));
}

Result<InstallerResult> uninstall_openclaw(const UninstallOptions& options) {
  if (auto safe = check_removal_targets(options); !safe) {
    logs::get(logs::kInstaller)->warn("[卸载] ✗ {}", safe.error());
    return tl::unexpected(safe.error());
  }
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
      fs::remove(launcher, ignored);
    }

    Status programs = options.remove_node_runtime ? remove_managed_root() : remove_managed_root_keep_runtime();
    if (!programs) {
      outcome = tl::unexpected(programs.error());
      return InstallerResult{};
    }
    if (options.remove_config_data) {
      if (auto data = remove_openclaw_state_dir(); !data) {
        outcome = tl::unexpected(data.error());
        return InstallerResult{};
      }
    }
    const fs::path runtime = store::managed_runtime_dir();
    if (options.remove_node_runtime && store::path_exists(runtime)) {
      outcome = installer_failure("OpenClaw 已卸载，但内置 Node Runtime 仍残留",
                                  fmt::format("请检查目录是否仍被占用: {}", store::path_to_display(runtime)));
      return InstallerResult{};
    }
    outcome = installer_success(build_uninstall_summary(options.remove_node_runtime, options.remove_config_data));
    return InstallerResult{};
  });
  return outcome;
}

}  // namespace install
