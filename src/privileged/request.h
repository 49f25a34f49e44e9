#pragma once
// The manager's side of a privileged file-lock change: one request to the helper, run as root
// through pkexec, and its response.

#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"
#include "privileged/protocol.h"

namespace privileged {

/// How the helper is started.
struct Elevation {
  /// The executable run in helper mode; empty means vexlan-helper beside this process's own
  /// executable (a failure of the request when it is missing).
  std::filesystem::path executable;
  /// Through pkexec (polkit asks for an administrator), or directly when already root.
  bool through_pkexec = true;
};

/// pkexec unless this process already runs as root, on its own executable.
Elevation default_elevation();

/// Test seam: how later requests start the helper (a stand-in pkexec on PATH, the real binary
/// from a test process); none restores the default.
void set_elevation_for_tests(std::optional<Elevation> elevation);

/// Has the helper lock or unlock `paths`: writes the request into the private scratch root,
/// starts the helper and waits for it without a time limit (an administrator prompt may wait for
/// the user), reads the response, removes both files. No paths: success at once, no file, no
/// prompt. Fails with the first of: the scratch or request write failure, a missing
/// vexlan-helper, the start failure, the elevation's trimmed standard error (or "macOS 高权限
/// helper 被取消或执行失败"), the response read or parse failure, the response's error.
Status request_privileged_file_lock(FileLockOperation operation,
                                    const std::vector<std::filesystem::path>& paths);

}  // namespace privileged
