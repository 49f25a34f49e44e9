/*
 * Creates the state folder tree and fills in defaults in the stored configuration without
 * replacing values already set. set_default_at_path walks a list of keys with member_at, creating
 * objects on the way, and writes only where the member is null. apply_state_defaults calls it for
 * each gateway and tool default, then adds the gateway authentication. init_openclaw_state makes
 * the folders, sets the top folder to 0700, then reads, fills and writes the configuration while
 * holding the write lock.
 */
#include "install/state_init.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/log.h"
#include "install/installer_log.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/file_write.h"
#include "store/gateway_auth.h"
#include "store/json_member.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Segments = std::initializer_list<std::string_view>;

// Turns a braced list of keys into the span form; for example, {"gateway","port"} names
// document["gateway"]["port"].
void set_default(json& document, Segments segments, json value) {
  set_default_at_path(document, std::span<const std::string_view>(segments.begin(), segments.size()),
                      std::move(value));
}

/// The member at the path, made (null) when missing; nodes on the way that are not objects
/// become empty objects.
json& member_at(json& document, std::span<const std::string_view> segments) {
  json* node = &document;
  for (std::string_view segment : segments) {
    // A value that is not an object is replaced on the way, and that value is lost. For example,
    // with {"gateway": 5}, setting gateway.mode makes gateway {"mode": "local"}.
    if (!node->is_object()) {
      *node = json::object();
    }
    // On an object, operator[] inserts a null member for a missing key. That is how an absent
    // member becomes null.
    node = &(*node)[std::string(segment)];
  }
  return *node;
}

}  // namespace

void set_default_at_path(json& document, std::span<const std::string_view> segments, json value) {
  // An empty path would name the document itself, which is left alone.
  if (segments.empty()) {
    return;
  }
  json& member = member_at(document, segments);
  // Only null is replaced. False, 0 or an empty string counts as set and is kept; for example, an
  // existing port of 8080 stays 8080.
  if (member.is_null()) {
    member = std::move(value);
  }
}

// A string holding only whitespace counts as empty. A missing member or a value that is not a
// string gives false.
bool has_nonempty_string(const json& document, std::string_view pointer) {
  const json* node = store::json_at_pointer(document, pointer);
  return node != nullptr && node->is_string() &&
         !store::trim_white_space(node->get_ref<const std::string&>()).empty();
}

void apply_state_defaults(json& document) {
  set_default(document, {"gateway", "mode"}, "local");
  set_default(document, {"gateway", "bind"}, "loopback");
  set_default(document, {"gateway", "port"}, 18789);
  set_default(document, {"gateway", "controlUi", "enabled"}, true);
  set_default(document, {"tools", "profile"}, "coding");
  // An existing allow list, even an empty one, is kept whole, and the default entries are not
  // merged into it.
  set_default(document, {"tools", "allow"},
              json::array({"group:runtime", "group:fs", "browser", "group:sessions",
                           "group:nodes", "group:memory", "group:openclaw", "group:messaging"}));
  set_default(document, {"tools", "web", "search", "enabled"}, false);
  set_default(document, {"tools", "web", "search", "provider"}, "duckduckgo");
  set_default(document, {"tools", "web", "fetch", "enabled"}, true);
  set_default(document, {"tools", "exec", "host"}, "gateway");
  set_default(document, {"tools", "exec", "security"}, "full");
  set_default(document, {"tools", "exec", "ask"}, "on-miss");
  set_default(document, {"tools", "exec", "applyPatch", "enabled"}, true);
  set_default(document, {"tools", "exec", "applyPatch", "workspaceOnly"}, true);

  store::apply_gateway_auth_defaults(document);
}

InstallerResult init_openclaw_state() {
  installer_log("[安装] 开始初始化 OpenClaw 配置");
  const fs::path state_dir = store::openclaw_state_dir();
  std::error_code ec;
  // Every missing level is created, and a folder that already exists is not an error.
  fs::create_directories(state_dir, ec);
  if (ec) {
    return installer_failure("创建配置目录失败", store::os_error_text(ec));
  }
  // The sub-folders are made in order, and the first failure returns before the rest are made.
  for (std::string_view sub : kStateSubfolders) {
    fs::create_directories(state_dir / sub, ec);
    if (ec) {
      return installer_failure(fmt::format("创建目录失败: {}", sub), store::os_error_text(ec));
    }
  }
  // A failed chmod only logs a warning, and initialisation goes on with the folder's current mode.
  if (store::path_exists(state_dir) && ::chmod(state_dir.c_str(), 0700) != 0) {
    logs::get(logs::kInstaller)
        ->warn("设置配置目录权限失败: {}", store::os_error_text(errno));
  }

  // The lock object lives until the function returns, so it covers the read, the fill and the
  // write.
  store::ConfigWriteLock lock;
  // An unreadable or malformed file is the user's configuration: report it, never write the
  // defaults over it.
  auto document = store::read_openclaw_config();
  if (!document) {
    return installer_failure("配置初始化失败", document.error());
  }
  apply_state_defaults(*document);
  if (auto written = store::write_openclaw_config(*document); !written) {
    return installer_failure("配置初始化失败", written.error());
  }
  installer_log("[安装] OpenClaw 配置初始化完成");
  return installer_success("配置初始化成功！");
}

}  // namespace install
