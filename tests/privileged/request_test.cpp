/*
 * Tests the manager side of a privileged file-lock request, and the private scratch root that the
 * request file is written into. RequestTest puts a script named pkexec first on PATH. The script
 * writes its arguments to a record file, NUL-separated, and then either runs them or exits the way
 * a refused prompt does. set_elevation_for_tests chooses the helper binary and whether pkexec is
 * used at all. Each test checks the result or error text, the target's facts, the record, and that
 * the scratch folder ends up empty.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "privileged/request.h"
#include "privileged_fixture.h"
#include "store/file_lock.h"
#include "store/paths.h"
#include "store/scratch.h"

using namespace privileged_testing;
using privileged::FileLockOperation;

namespace {

/// The manager's side, in this process, with a stand-in pkexec on PATH that records its
/// arguments and then runs them as pkexec would, or answers as a dismissed prompt does.
class RequestTest : public PrivilegedTest {
 protected:
  void SetUp() override {
    PrivilegedTest::SetUp();
    // PATH may be unset; m_original_path then stays empty and the prepended PATH ends in a
    // trailing colon.
    if (const char* path = std::getenv("PATH")) {
      m_original_path = path;
    }
    // Blanks and both quotes on the way to the request file.
    m_cache = m_root / "it's a \"cache\" dir";
    ::setenv("XDG_CACHE_HOME", m_cache.c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", (m_root / "state").c_str(), 1);
    // The pkexec script goes in this folder, which is put ahead of the inherited PATH so it is
    // found before any other pkexec.
    m_bin = m_root / "bin";
    fs::create_directories(m_bin);
    ::setenv("PATH", (m_bin.string() + ":" + m_original_path).c_str(), 1);
    // By default the script sets PKEXEC_UID to the caller's uid and then execs the recorded
    // arguments, so the helper runs as the test process itself.
    stand_in_pkexec("PKEXEC_UID=$(id -u) exec \"$@\"");
    // The true flag routes the helper through pkexec; the last test switches it to false and
    // expects no record at all.
    privileged::set_elevation_for_tests(privileged::Elevation{VEXLAN_HELPER_BINARY, true});
    // The target lives under OPENCLAW_STATE_DIR/agents with known content and mode 0640, so facts
    // taken before a request can be compared after it.
    fs::create_directories(m_root / "state/agents");
    write_file(target(), "soul");
    ::chmod(target().c_str(), 0640);
  }
  void TearDown() override {
    // The elevation override is reset first so no later test inherits it; PATH and XDG_CACHE_HOME
    // are restored before the base TearDown runs.
    privileged::set_elevation_for_tests(std::nullopt);
    ::setenv("PATH", m_original_path.c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    PrivilegedTest::TearDown();
  }

  /// A pkexec that records its arguments, NUL-separated, then runs `then`.
  void stand_in_pkexec(const std::string& then) {
    // The record file is overwritten on every run, so it only ever holds the arguments of the
    // latest pkexec call.
    write_file(m_bin / "pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record().string() +
                                     "'\n" + then + "\n");
    ::chmod((m_bin / "pkexec").c_str(), 0755);
  }

  fs::path record() const { return m_root / "pkexec-args"; }
  // This is where private_scratch_root lands when XDG_CACHE_HOME is the absolute m_cache, as
  // ScratchTest also shows for another folder.
  fs::path scratch() const { return m_cache / "vexlan/scratch"; }
  fs::path target() const { return m_root / "state/agents/SOUL.md"; }

  std::vector<std::string> recorded_args() const {
    std::vector<std::string> args;
    const std::string text = read_file(record());
    std::size_t start = 0;
    // Splits on NUL; for example, "a\0b c\0" gives {"a", "b c"}. Text after the last NUL is
    // dropped, but printf ends every argument with one.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

  // fs::is_empty throws when the folder is missing, so this is only called after a request has
  // created the scratch root.
  bool scratch_empty() const { return fs::is_empty(scratch()); }

  std::string m_original_path;
  fs::path m_cache;
  fs::path m_bin;
};

TEST_F(RequestTest, NoPathsIsSuccessWithoutAFileOrAPrompt) {
  // With no paths the call succeeds before doing anything: there is no pkexec record, and not even
  // the cache folder is created.
  EXPECT_TRUE(privileged::request_privileged_file_lock(FileLockOperation::lock, {}));
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(m_cache));
}

TEST_F(RequestTest, ADismissedPromptChangesNothingAndLeavesNoFile) {
  const FileFacts before = facts(target());
  // Exit 126 with nothing on stderr yields the fixed cancel message, leaves the target's facts
  // unchanged and leaves no request file in scratch.
  stand_in_pkexec("exit 126");
  auto outcome = privileged::request_privileged_file_lock(FileLockOperation::lock, {target()});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "macOS 高权限 helper 被取消或执行失败");
  EXPECT_EQ(facts(target()), before);
  EXPECT_TRUE(scratch_empty());

  // Exit 127 with text on stderr: that text becomes the error in place of the fixed message.
  stand_in_pkexec("echo 'Error executing command as another user: Not authorized' >&2\nexit 127");
  outcome = privileged::request_privileged_file_lock(FileLockOperation::lock, {target()});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Error executing command as another user: Not authorized");
  EXPECT_TRUE(scratch_empty());
}

TEST_F(RequestTest, AScratchRootThatIsALinkIsRefused) {
  fs::create_directories(m_cache / "vexlan");
  fs::create_directories(m_root / "elsewhere");
  // The scratch folder itself is a symlink; the request is refused before pkexec runs, and nothing
  // is written through the link.
  fs::create_directory_symlink(m_root / "elsewhere", scratch());
  auto outcome = privileged::request_privileged_file_lock(FileLockOperation::lock, {target()});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "私有临时目录不安全，已拒绝 (" + scratch().string() + "): 它是符号链接");
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

TEST_F(RequestTest, LockAndUnlockThroughTheElevation) {
  // Locking really changes ownership and the immutable attribute, which needs root and a file
  // system that keeps that attribute.
  if (!need_root_and_attributes()) {
    GTEST_SKIP() << "needs root and a file system that keeps the immutable attribute";
  }
  const FileFacts before = facts(target());
  auto locked = privileged::request_privileged_file_lock(FileLockOperation::lock, {target()});
  ASSERT_TRUE(locked) << locked.error();
  // The facts expected after locking are 0, 0, mode 0444 and true.
  EXPECT_EQ(facts(target()), (FileFacts{0, 0, 0444, true}));

  // The request path reaches the helper unchanged, quotes and blanks included.
  const auto args = recorded_args();
  // Exactly three arguments: the helper, its flag, and a request file in scratch whose name
  // carries this process's pid.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], VEXLAN_HELPER_BINARY);
  EXPECT_EQ(args[1], "--vxn-privileged-file-lock-helper");
  EXPECT_EQ(fs::path(args[2]).parent_path(), scratch());
  EXPECT_TRUE(fs::path(args[2]).filename().string().starts_with(
      fmt::format("vexlan-file-lock-request-{}-", ::getpid())));
  EXPECT_TRUE(scratch_empty());
  EXPECT_EQ(store::read_file_lock_state()->size(), 1u);

  // A failure inside the helper comes back as its own text.
  auto refused = privileged::request_privileged_file_lock(FileLockOperation::lock,
                                                          {target(), m_root / "state/none.md"});
  ASSERT_FALSE(refused);
  // A second lock that also names a missing file fails with the helper's message for that path,
  // and scratch is emptied on this path too.
  EXPECT_EQ(refused.error(), "锁定文件不存在: " + (m_root / "state/none.md").string());
  EXPECT_TRUE(scratch_empty());

  // Already root, the helper runs without pkexec.
  fs::remove(record());
  // With the flag false the helper runs directly, so the removed record must not come back;
  // unlocking restores the original facts and empties the lock state.
  privileged::set_elevation_for_tests(privileged::Elevation{VEXLAN_HELPER_BINARY, false});
  auto unlocked = privileged::request_privileged_file_lock(FileLockOperation::unlock, {target()});
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(facts(target()), before);
  EXPECT_TRUE(store::read_file_lock_state()->empty());
}

class ScratchTest : public PrivilegedTest {};

TEST_F(ScratchTest, ThePrivateScratchRootIsTheUsersOwnFolder) {
  const fs::path root = m_home / ".cache/vexlan/scratch";
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // ignored, as the XDG rules say
  auto made = store::private_scratch_root();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, root);
  EXPECT_EQ(facts(root).mode, 0700u);

  ::chmod(root.c_str(), 0777);
  ASSERT_TRUE(store::private_scratch_root());
  EXPECT_EQ(facts(root).mode, 0700u);

  ::setenv("XDG_CACHE_HOME", (m_root / "xdg").c_str(), 1);
  // An absolute XDG_CACHE_HOME is used as the base instead.
  EXPECT_EQ(*store::private_scratch_root(), m_root / "xdg/vexlan/scratch");
  ::unsetenv("XDG_CACHE_HOME");

  // Only root can give the folder to uid 65534; the call then refuses it with the ownership
  // message.
  if (::geteuid() == 0) {
    ::chown(root.c_str(), 65534, 65534);
    auto refused = store::private_scratch_root();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "私有临时目录不安全，已拒绝 (" + root.string() + "): 它不属于当前用户");
  }
}

}  // namespace
