#pragma once
// The lock OpenClaw takes around its own rewrites of a state file (auth-profiles.json): a
// sidecar "{file}.lock" created exclusively, holding {"pid", "createdAt"}.

#include <chrono>
#include <filesystem>

#include "base/result.h"

namespace store {

/// How long a lock may be held before another writer takes it over, as OpenClaw counts.
inline constexpr std::chrono::seconds kSidecarLockStale{30};

/// Holds "{file}.lock" while it lives and removes it at the end.
class SidecarLock {
 public:
  /// Takes the lock of `file`, waiting up to `wait` while a live holder keeps it. A lock whose
  /// pid is gone, or that is older than kSidecarLockStale, is taken over. Fails with
  /// "文件被其他进程锁定 ({}): {}" naming the lock file, or the os error.
  static Result<SidecarLock> acquire(const std::filesystem::path& file,
                                     std::chrono::milliseconds wait = std::chrono::seconds(5));

  SidecarLock(SidecarLock&& other) noexcept;
  SidecarLock& operator=(SidecarLock&&) = delete;
  SidecarLock(const SidecarLock&) = delete;
  ~SidecarLock();

 private:
  explicit SidecarLock(std::filesystem::path lock_path) : m_lock_path(std::move(lock_path)) {}
  std::filesystem::path m_lock_path;
};

}  // namespace store
