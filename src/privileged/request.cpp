/*
 * Runs the privileged helper for the manager. It writes a request file to the scratch root, starts
 * the helper either directly or through pkexec, then reads the helper's response and removes both
 * files. Tests can replace the elevation through an override guarded by a mutex; current_elevation
 * consults that override before falling back to default_elevation.
 */
#include "privileged/request.h"

#include <unistd.h>

#include <mutex>

#include <fmt/format.h>

#include "platform/elevation.h"
#include "runner/process.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace privileged {
namespace {

namespace fs = std::filesystem;

std::mutex g_elevation_mutex;
std::optional<Elevation> g_elevation_for_tests;

Elevation current_elevation() {
  std::lock_guard lock(g_elevation_mutex);
  return g_elevation_for_tests.value_or(default_elevation());
}

/// The name the helper checks against the user pkexec reports.
std::string request_username() {
  auto user = store::user_entry(::geteuid());
  // A missing user entry, an empty name or a name that is not valid UTF-8 all send "unknown".
  if (!user || user->name.empty() || !store::is_valid_utf8(user->name)) {
    return "unknown";
  }
  return user->name;
}

Status run_helper(const fs::path& request_path) {
  const Elevation elevation = current_elevation();
  fs::path executable = elevation.executable;
  // When no executable is given, the helper program beside this process's own image
  // (/proc/self/exe) is required, and the call fails if it is not there.
  if (executable.empty()) {
    std::error_code ec;
    const fs::path own = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      return fail("获取当前程序路径失败: " + store::os_error_text(ec));
    }
    // The small helper beside the app: root never loads the window's libraries.
    executable = TRY(file_lock_helper_program(own));
  }
  std::vector<std::string> argv{executable.string(), std::string(kHelperFlag),
                                request_path.string()};
  // Under pkexec the three arguments are wrapped by platform::pkexec_argv; otherwise the helper is
  // run with them as given.
  if (elevation.through_pkexec) {
    argv = platform::pkexec_argv(argv[0], argv[1], argv[2]);
  }
  runner::PreparedCommand command{argv[0], {argv.begin() + 1, argv.end()}, {}, std::nullopt};
  if (!elevation.through_pkexec) {
    // Run directly, the helper acts for its real user; a PKEXEC_UID this process inherited
    // must not speak for someone else.
    command.env.emplace_back("PKEXEC_UID", "");
  }
  auto ran = runner::run_process(command);
  if (!ran) {
    return fail("启动 macOS 高权限 helper 失败: " + ran.error());
  }
  // A nonzero exit reports the helper's trimmed stderr, or a fixed text when it wrote nothing.
  if (!ran->status.success()) {
    const std::string said(store::trim_white_space(store::utf8_lossy(ran->err)));
    return fail(said.empty() ? "macOS 高权限 helper 被取消或执行失败" : said);
  }
  return {};
}

Result<PrivilegedHelperResponse> read_response(const fs::path& path) {
  auto bytes = store::read_file_bytes(path);
  if (!bytes) {
    return fail(fmt::format("读取 helper 响应失败 ({}): {}", store::path_to_display(path),
                            bytes.error()));
  }
  auto parsed = parse_response(store::utf8_lossy(*bytes));
  if (!parsed) {
    return fail("解析 helper 响应失败: " + parsed.error());
  }
  return parsed;
}

}  // namespace

Elevation default_elevation() {
  // The second member is true unless the effective uid is already 0.
  return Elevation{{}, ::geteuid() != 0};
}

void set_elevation_for_tests(std::optional<Elevation> elevation) {
  std::lock_guard lock(g_elevation_mutex);
  g_elevation_for_tests = std::move(elevation);
}

Status request_privileged_file_lock(FileLockOperation operation,
                                    const std::vector<fs::path>& paths) {
  // An empty list writes no request and starts no helper, and the call succeeds.
  if (paths.empty()) {
    return {};
  }
  const fs::path request_path = TRY(file_lock_temp_path("request"));
  const fs::path response_path = TRY(file_lock_temp_path("response"));
  PrivilegedHelperRequest request;
  request.operation = operation;
  for (const auto& path : paths) {
    request.paths.push_back(store::path_to_display(path));
  }
  request.response_path = store::path_to_display(response_path);
  request.request_username = request_username();
  request.state_dir = store::path_to_display(store::normalize_path(store::openclaw_state_dir()));
  if (auto written =
          store::write_file_atomic(request_path, serialize_request(request), store::kPrivateFileMode);
      !written) {
    return fail("写入 helper 请求失败: " + written.error());
  }

  const Status ran = run_helper(request_path);
  // Read in every case: a helper that failed after reading the request has answered too.
  const auto response = read_response(response_path);
  ::unlink(request_path.c_str());
  ::unlink(response_path.c_str());

  // Failures are checked in this order: a failed launch or exit comes first, then an unreadable
  // response, then the helper's own failure, whose text falls back to a default when it gave none.
  if (!ran) {
    return ran;
  }
  if (!response) {
    return fail(response.error());
  }
  if (!response->success) {
    return fail(helper_error_or_default(response->error));
  }
  return {};
}

}  // namespace privileged
