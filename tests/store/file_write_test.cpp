/*
 * Tests for the store's file writers (write_file_atomic, write_file_creating_dirs,
 * write_file_if_changed and file_holds) against real files under the fixture's m_root. Each case
 * checks contents, permission bits and, where it matters, inode and timestamps. It also uses
 * others_in to check that no temporary file is left beside the target. Symbolic link chains, OS
 * failures, immutable and read-only files and a writer killed mid-save are covered. The last two
 * fork child processes, so the parent only observes files and exit statuses.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "store/config_document.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class FileWriteTest : public StoreTest {
 protected:
  /// Names in the folder other than `keep`: leftovers of a write.
  std::vector<std::string> others_in(const fs::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename() != keep) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }
};

TEST_F(FileWriteTest, NewFileGetsTheRequestedModeLessUmask) {
  // With umask 022 both expected modes pass through unchanged (0600 & ~022 = 0600, 0644 & ~022 =
  // 0644), so the check shows the requested mode is used and the umask applied; the old mask is
  // put back after the loop.
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* name;
    mode_t mode;
    unsigned want;
  };
  for (const auto& c : std::vector<Case>{{"private", store::kPrivateFileMode, 0600},
                                         {"default", store::kDefaultFileMode, 0644}}) {
    SCOPED_TRACE(c.name);
    // Two missing folder levels under each case name make write_file_creating_dirs create parents
    // before writing.
    const fs::path target = m_root / c.name / "deep" / "file";
    ASSERT_TRUE(store::write_file_creating_dirs(target, "hello", c.mode));
    EXPECT_EQ(read_file(target), "hello");
    EXPECT_EQ(file_mode(target), c.want);
    EXPECT_TRUE(others_in(target.parent_path(), "file").empty());
  }
  ::umask(old_mask);
}

TEST_F(FileWriteTest, ExistingFileKeepsItsMode) {
  const fs::path target = m_root / "kept";
  write_file(target, "old");
  // The file gets a mode different from kPrivateFileMode, so a writer that applied the requested
  // mode would fail the 0640 check below.
  fs::permissions(target, static_cast<fs::perms>(0640));
  ASSERT_TRUE(store::write_file_atomic(target, "new", store::kPrivateFileMode));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(file_mode(target), 0640u);
}

TEST_F(FileWriteTest, SymbolicLinksStayAndTheirTargetIsReplaced) {
  fs::create_directories(m_root / "real");
  write_file(m_root / "real" / "config.json", "old");
  fs::permissions(m_root / "real" / "config.json", static_cast<fs::perms>(0600));
  fs::create_directories(m_root / "links");
  // A chain: absolute link to a relative link to the file.
  fs::create_symlink("../real/config.json", m_root / "links" / "relative");
  fs::create_symlink(m_root / "links" / "relative", m_root / "absolute");
  // A link to a name that does not exist; writing through it must create that name next to the
  // link rather than replace the link.
  fs::create_symlink("missing-target", m_root / "dangling");

  ASSERT_TRUE(store::write_file_atomic(m_root / "absolute", "new"));
  EXPECT_TRUE(fs::is_symlink(m_root / "absolute"));
  EXPECT_TRUE(fs::is_symlink(m_root / "links" / "relative"));
  EXPECT_EQ(read_file(m_root / "real" / "config.json"), "new");
  // The replaced file keeps the 0600 it had, not the writer's default mode.
  EXPECT_EQ(file_mode(m_root / "real" / "config.json"), 0600u);
  EXPECT_TRUE(others_in(m_root / "real", "config.json").empty());

  ASSERT_TRUE(store::write_file_atomic(m_root / "dangling", "made"));
  EXPECT_TRUE(fs::is_symlink(m_root / "dangling"));
  EXPECT_EQ(read_file(m_root / "missing-target"), "made");
}

TEST_F(FileWriteTest, WriteIfChangedLeavesAFileHoldingTheBytesUntouched) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    std::string bytes;
    bool want_written;
  };
  const std::vector<Case> cases = {
      {"same bytes", "{\n  \"a\": 1\n}", "{\n  \"a\": 1\n}", false},
      {"same size, other bytes", "{\n  \"a\": 1\n}", "{\n  \"a\": 2\n}", true},
      {"longer", "abc", "abcd", true},
      {"emptied", "abc", "", true},
      {"empty stays empty", "", "", false},
      {"no file yet", std::nullopt, "new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = m_root / "if-changed" / c.name;
    // Each case starts from an empty folder, so a file left by an earlier case cannot satisfy or
    // spoil the next.
    fs::remove_all(target.parent_path());
    struct stat before {};
    if (c.before) {
      write_file(target, *c.before);
      fs::permissions(target, static_cast<fs::perms>(0640));
      // The stat taken before the call is the baseline for the inode and timestamp checks below.
      ASSERT_EQ(::stat(target.c_str(), &before), 0);
    }
    const auto written = store::write_file_if_changed(target, c.bytes, store::kPrivateFileMode);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, c.want_written);
    EXPECT_EQ(read_file(target), c.bytes);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // When nothing was written, an equal inode and equal modification and change times show the
    // file was neither replaced nor rewritten in place.
    if (c.before && !c.want_written) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
    if (c.before && c.want_written) {
      // A different inode shows the new bytes arrived by renaming a new file over the old one, not
      // by truncating it.
      EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename";
    }
    // An existing file keeps the 0640 set above; only a newly created file gets kPrivateFileMode.
    EXPECT_EQ(file_mode(target), c.before ? 0640u : 0600u);
  }

  // Through a link the file it names is compared; a FIFO holds nothing and is not opened.
  write_file(m_root / "real", "same");
  fs::create_symlink(m_root / "real", m_root / "link");
  EXPECT_TRUE(store::file_holds(m_root / "link", "same"));
  EXPECT_FALSE(store::file_holds(m_root / "link", "other"));
  ASSERT_EQ(::mkfifo((m_root / "fifo").c_str(), 0600), 0);
  // A FIFO compared with empty bytes still answers false, so file_holds does not count it as
  // holding those bytes.
  EXPECT_FALSE(store::file_holds(m_root / "fifo", ""));
  EXPECT_FALSE(store::file_holds(m_root / "missing", ""));
}

TEST_F(FileWriteTest, FailureLeavesTheOldStateAndNoTemporaryFile) {
  fs::create_directories(m_root / "target-is-a-folder" / "inner");
  auto written = store::write_file_atomic(m_root / "target-is-a-folder", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(m_root / "target-is-a-folder" / "inner"));
  // After the failed write the root is expected to hold only the home entry besides the target, so
  // no temporary file survived.
  EXPECT_EQ(others_in(m_root, "target-is-a-folder"), std::vector<std::string>{"home"});

  // Two links naming each other can never resolve, so the write fails with the OS error the loop
  // check expects.
  fs::create_symlink("loop-b", m_root / "loop-a");
  fs::create_symlink("loop-a", m_root / "loop-b");
  auto looped = store::write_file_atomic(m_root / "loop-a", "x");
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().find("(os error 40)"), std::string::npos) << looped.error();

  write_file(m_root / "plain", "");
  // A regular file in the parent chain makes folder creation fail with ENOTDIR, and the error text
  // is exactly os_error_text's.
  auto blocked = store::write_file_creating_dirs(m_root / "plain" / "child" / "file", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), store::os_error_text(ENOTDIR));
}

TEST_F(FileWriteTest, ReadOnlyAndImmutableFilesRefuseTheWrite) {
  const fs::path target = m_root / "locked";
  write_file(target, "old");
  // chattr may be missing or the file system may refuse the flag; this part runs only when setting
  // the flag succeeded.
  if (std::system(("chattr +i " + target.string() + " 2>/dev/null").c_str()) == 0) {
    auto written = store::write_file_atomic(target, "new");
    // The flag is cleared before any ASSERT, because a failed ASSERT returns at once and would
    // leave a file the fixture cannot delete.
    std::system(("chattr -i " + target.string()).c_str());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), store::os_error_text(EPERM));
    EXPECT_EQ(read_file(target), "old");
  }
  if (::geteuid() != 0) {
    fs::permissions(target, static_cast<fs::perms>(0444));
    auto written = store::write_file_atomic(target, "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), store::os_error_text(EACCES));
    EXPECT_EQ(read_file(target), "old");
    return;
  }
  // Root ignores mode bits; a user id the database does not know shows the refusal.
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) {
    ++unknown;
  }
  const fs::path folder = m_root / "user-folder";
  fs::create_directory(folder);
  write_file(folder / "read-only", "old");
  ASSERT_EQ(::chown(folder.c_str(), unknown, unknown), 0);
  ASSERT_EQ(::chown((folder / "read-only").c_str(), unknown, unknown), 0);
  fs::permissions(folder / "read-only", static_cast<fs::perms>(0444));
  ::chmod(m_root.c_str(), 0755);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group ids are changed first, because once the user ids are dropped the process may no
    // longer change its groups; exit code 2 marks that failure.
    if (::setresgid(unknown, unknown, unknown) != 0 || ::setresuid(unknown, unknown, unknown) != 0) {
      ::_exit(2);
    }
    auto written = store::write_file_atomic(folder / "read-only", "new");
    ::_exit(!written && written.error() == store::os_error_text(EACCES) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit 0 means the child saw EACCES; 1 means another result, 2 means it could not drop
  // privileges.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file(folder / "read-only"), "old");
}

// A writer killed at any moment leaves either the old or the new configuration, whole.
TEST_F(FileWriteTest, KilledWriterLeavesOldOrNewFile) {
  ::setenv("OPENCLAW_STATE_DIR", (m_root / "state").c_str(), 1);
  // With the state dir variable set above, write_openclaw_config is expected to save here, which
  // read_file below relies on.
  const fs::path config = m_root / "state" / "openclaw.json";

  // Two distinct documents of a few megabytes, so a kill lands inside a write.
  auto big_document = [](const std::string& tag) {
    json doc = json::object();
    for (int i = 0; i < 5000; ++i) {
      doc["entries"][fmt::format("key-{:05}", i)] = {
          {"tag", tag}, {"text", std::string(400, static_cast<char>('a' + i % 26))}};
    }
    return doc;
  };
  const json first = big_document("first");
  const json second = big_document("second");
  ASSERT_TRUE(store::write_openclaw_config(first));
  const std::string first_text = read_file(config);
  ASSERT_TRUE(store::write_openclaw_config(second));
  const std::string second_text = read_file(config);
  // 5000 entries of about 400 bytes each give over 2 MB, so a write takes long enough for a kill
  // to land inside it.
  ASSERT_GT(first_text.size(), 2'000'000u);

  // A fixed seed makes the sleep lengths, and so the kill moments, the same on every run.
  std::mt19937 random(12345);
  int kills = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Serialising takes longer than writing; alternate whole saves with bare writes of the
      // same bytes so that most kills land inside the file write itself.
      for (int i = 0;; ++i) {
        // Even rounds run full saves, odd rounds write the already serialised text, so both the
        // whole save path and the bare file write get interrupted.
        if (round % 2 == 0) {
          (void)store::write_openclaw_config(i % 2 == 0 ? first : second);
        } else {
          (void)store::write_file_atomic(config, i % 2 == 0 ? first_text : second_text);
        }
      }
    }
    // Waits between 2 and about 32 ms before the kill, so it lands at varied points of a write
    // cycle.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++kills;
    const std::string now = read_file(config);
    // The file must equal one of the two known texts byte for byte; a mix or a truncated file
    // fails here.
    ASSERT_TRUE(now == first_text || now == second_text)
        << "broken file of " << now.size() << " bytes";
  }
  EXPECT_EQ(kills, 40);
}

}  // namespace
