/*
 * Locks a state file across processes by exclusively creating "{file}.lock" beside it. acquire
 * keeps trying O_EXCL creation. On success it writes the pid and a creation stamp and returns an
 * owner whose destructor unlinks the file. On EEXIST it asks lock_is_stale: a stale lock is
 * deleted and creation is retried at once; otherwise it sleeps 100 ms and tries again until the
 * deadline. A move hands the unlink duty to the new object and empties the old one.
 */
#include "store/sidecar_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/local_time.h"
#include "base/unique_fd.h"
#include "store/file_write.h"
#include "store/paths.h"

namespace store {
namespace fs = std::filesystem;

namespace {

bool pid_alive(long pid) {
  if (pid <= 0) {
    return false;
  }
  // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
  // it counts as alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

/// OpenClaw's rule: a holder whose pid is gone, a stamp older than the stale age, or (when the
/// content cannot be read) a file older than that.
bool lock_is_stale(const fs::path& lock_path) {
  using namespace std::chrono;
  const auto now_ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto stale_ms = duration_cast<milliseconds>(kSidecarLockStale).count();
  if (auto bytes = read_file_bytes(lock_path)) {
    // With exceptions off, bad JSON yields a discarded value that fails is_object and falls
    // through to the file-time check.
    auto payload = nlohmann::json::parse(*bytes, nullptr, false);
    if (payload.is_object()) {
      auto pid = payload.find("pid");
      auto created = payload.find("createdAt");
      if (pid != payload.end() && pid->is_number_integer() && created != payload.end() &&
          created->is_string()) {
        // A dead holder makes the lock stale at once, whatever its age.
        if (!pid_alive(pid->get<long>())) {
          return true;
        }
        auto at = ::local_time::parse_rfc3339_ms(created->get_ref<const std::string&>());
        // An unparseable stamp counts as stale. Otherwise a stamp 31000 ms old exceeds the 30000
        // ms limit.
        return !at || now_ms - *at > stale_ms;
      }
    }
  }
  struct stat st {};
  // stat usually fails here because the lock vanished meanwhile. Returning true makes the caller
  // unlink and retry creation.
  if (::stat(lock_path.c_str(), &st) != 0) {
    return true;
  }
  // The modification time in milliseconds, built from seconds and nanoseconds, is judged against
  // the same stale age.
  const auto mtime_ms = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return now_ms - mtime_ms > stale_ms;
}

}  // namespace

Result<SidecarLock> SidecarLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
  // The suffix is appended to the full name, so "auth-profiles.json" is locked through
  // "auth-profiles.json.lock".
  const fs::path lock_path = fs::path(file.string() + ".lock");
  if (auto made = create_parent_dirs(lock_path); !made) {
    return fail(fmt::format("创建目录失败 ({}): {}", path_to_display(lock_path.parent_path()),
                            made.error()));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // With O_CREAT, O_EXCL fails with EEXIST if anything, even a link, already has the name, so
    // only one process can create it.
    UniqueFd fd(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() >= 0) {
      const std::string payload = nlohmann::json{{"createdAt", ::local_time::rfc3339_utc()},
                                                 {"pid", static_cast<long>(::getpid())}}
                                      .dump(2);
      // A failed or short write removes the partial lock. Otherwise others would read unusable
      // content with a fresh time and wait up to the stale age.
      if (::write(fd.get(), payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) {
        const int err = errno;
        ::unlink(lock_path.c_str());
        return fail(fmt::format("写入文件失败 ({}): {}", path_to_display(lock_path),
                                os_error_text(err)));
      }
      return SidecarLock(lock_path);
    }
    if (errno != EEXIST) {
      return fail(fmt::format("写入文件失败 ({}): {}", path_to_display(lock_path),
                              os_error_text(errno)));
    }
    // A stale lock is removed and creation retried immediately, without sleeping or checking the
    // deadline.
    if (lock_is_stale(lock_path)) {
      ::unlink(lock_path.c_str());
      continue;
    }
    // The deadline is checked only after a live lock is seen, so even a zero wait tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(fmt::format("文件被其他进程锁定 ({}): {}", path_to_display(lock_path),
                              "请稍后重试"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

SidecarLock::SidecarLock(SidecarLock&& other) noexcept : m_lock_path(std::move(other.m_lock_path)) {
  // Clearing the source path stops its destructor from unlinking a lock the new owner now holds.
  other.m_lock_path.clear();
}

SidecarLock::~SidecarLock() {
  if (!m_lock_path.empty()) {
    ::unlink(m_lock_path.c_str());
  }
}

}  // namespace store
