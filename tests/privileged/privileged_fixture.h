#pragma once
// A temporary tree for the privileged helper: a private scratch root, a state folder and files
// to lock, with a way to run the real binary in helper mode and to read what it left behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_flags.h"
#include "privileged/lock_record.h"
#include "privileged/protocol.h"
#include "runner/process.h"
#include "store/file_lock_state.h"
#include "store/store_fixture.h"
#include "support/immutable_probe.h"

namespace privileged_testing {

namespace fs = std::filesystem;
using store_testing::read_file;
using store_testing::write_file;

struct FileFacts {
  unsigned uid = 0;
  unsigned gid = 0;
  unsigned mode = 0;
  bool immutable = false;
};

inline FileFacts facts(const fs::path& path) {
  FileFacts f;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.mode = st.st_mode & 07777;
  }
  platform::read_immutable_attribute(path, f.immutable);
  return f;
}

inline bool operator==(const FileFacts& a, const FileFacts& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode && a.immutable == b.immutable;
}

inline std::ostream& operator<<(std::ostream& out, const FileFacts& f) {
  return out << f.uid << ":" << f.gid << " " << std::oct << f.mode << std::dec
             << (f.immutable ? " immutable" : "");
}

/// True when even root cannot open the file for writing.
inline bool write_refused(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return true;
}

struct HelperRun {
  int status = -1;
  std::string err;
};

class PrivilegedTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Every helper a test starts keeps its record here, never in the machine's own folder.
    ::setenv(privileged::kRecordDirVariable, record_dir().c_str(), 1);
  }

  fs::path record_dir() const { return m_root / "helper-records"; }

  void TearDown() override {
    ::unsetenv(privileged::kRecordDirVariable);
    // Immutable files would keep the fixture from removing its folder.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          platform::set_immutable_attribute(fd, false);
          ::close(fd);
        }
      }
    }
    StoreTest::TearDown();
  }

  /// Skips the test unless it runs as root on a file system that keeps the immutable attribute.
  bool need_root_and_attributes() { return testing_support::can_set_immutable_in(m_root); }

  /// Runs the real helper (vexlan-helper, what pkexec runs) on `request`, with `env` on top of
  /// this process's.
  HelperRun run_helper(const std::string& request,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
    runner::PreparedCommand command{VEXLAN_HELPER_BINARY, {std::string(privileged::kHelperFlag), request},
                                    std::move(env), std::nullopt};
    auto ran = runner::run_process(command);
    HelperRun run;
    if (ran) {
      run.status = ran->status.code.value_or(-1);
      run.err = ran->err;
    }
    return run;
  }

  store::LockStateEntries state_entries(const fs::path& state_dir) {
    auto parsed = store::parse_file_lock_state(
        read_file(state_dir / store::kLockStateFileName));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : store::LockStateEntries{};
  }
};

}  // namespace privileged_testing
