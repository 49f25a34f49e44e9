#pragma once
// The two small JSON files through which the manager and its privileged helper talk: the
// request the manager writes and the response the helper writes, both in the private scratch
// root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace privileged {

/// The first argument that starts the manager's executable in helper mode.
inline constexpr std::string_view kHelperFlag = "--vxn-privileged-file-lock-helper";

/// The small program installed beside the app that runs the helper and the headless login start
/// without loading the window's libraries.
inline constexpr std::string_view kHelperProgramName = "vexlan-helper";

/// vexlan-helper in the folder of `app_executable` when it is there and executable, else the
/// app itself (which serves the headless start too).
std::filesystem::path helper_program_beside(const std::filesystem::path& app_executable);

/// vexlan-helper in the folder of `app_executable`: the only program that serves the privileged
/// mode. Fails with "未找到高权限 helper 程序: {}" (its path) when it is missing or not executable.
Result<std::filesystem::path> file_lock_helper_program(const std::filesystem::path& app_executable);

enum class FileLockOperation { lock, unlock };

struct PrivilegedHelperRequest {
  FileLockOperation operation = FileLockOperation::lock;
  std::vector<std::string> paths;
  std::string response_path;
  std::string request_username;
  /// The manager's state folder: root's environment under pkexec names another one.
  std::string state_dir;
};

struct PrivilegedHelperResponse {
  bool success = false;
  std::optional<std::string> error;
};

/// "lock" or "unlock".
std::string_view operation_name(FileLockOperation operation);

/// Members in the order operation, paths, response_path, request_username, state_dir; two-space
/// indent, no final newline.
std::string serialize_request(const PrivilegedHelperRequest& request);
std::string serialize_response(const PrivilegedHelperResponse& response);

/// Strict readers: every member required (a response's `error` may be missing: null), no member
/// named twice, nothing but white space after the object, unknown members ignored, `operation`
/// only "lock" or "unlock". Fail with the reader's description.
Result<PrivilegedHelperRequest> parse_request(std::string_view text);
Result<PrivilegedHelperResponse> parse_response(std::string_view text);

/// A fresh name in the private scratch root: "vexlan-file-lock-{kind}-{pid}-{16 hex}.json".
/// Fails with the scratch root's text.
Result<std::filesystem::path> file_lock_temp_path(std::string_view kind);

/// True for a name that file_lock_temp_path("response") can give.
bool is_response_file_name(std::string_view name);

/// The response's error text, or "高权限 helper 执行失败" when it has none.
std::string helper_error_or_default(const std::optional<std::string>& error);

}  // namespace privileged
