/*
 * Exercises the installer's file helpers on real temporary trees: recursive folder copy with and
 * without symlinks, removal through a private trash folder with its retry fallback, single-file
 * removal, file counting, copying with progress lines, and syncing channel extensions into the
 * dist folder. The plain tests each get a fresh TempDir. The fixture tests reuse InstallTest,
 * which gives each test its own home, so the scratch root and the manager.log they read belong to
 * that test alone. Progress checks read lines back from manager.log through progress_of, so a copy
 * must have finished before its steps are inspected.
 */
#include "install/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "install/install_fixture.h"
#include "platform/file_flags.h"
#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// By default only regular files and folders are copied. The file link, the folder link pointing
// back at the temp root and the FIFO must all be absent from the target, while the 0750 mode of
// the nested script survives.
TEST(CopyDirRecursive, CopiesFilesFoldersAndModesButNoLinks) {
  testing_support::TempDir dir;
  const fs::path source = dir.path() / "source";
  write_file(source / "SKILL.md", "skill");
  write_file(source / "sub" / "deep" / "run.sh", "#!/bin/sh\n");
  fs::permissions(source / "sub" / "deep" / "run.sh", fs::perms(0750));
  write_file(dir.path() / "outside.txt", "secret");
  fs::create_symlink(dir.path() / "outside.txt", source / "file-link");
  fs::create_directory_symlink(dir.path(), source / "dir-link");
  // A FIFO is neither a file nor a folder, and the copy must leave it out.
  ASSERT_EQ(::mkfifo((source / "fifo").c_str(), 0600), 0);

  // The target's parents a/b do not exist yet, so the copy has to create the whole chain.
  const fs::path target = dir.path() / "a" / "b" / "target";
  auto copied = install::copy_dir_recursive(source, target);
  ASSERT_TRUE(copied) << copied.error();

  EXPECT_EQ(read_file(target / "SKILL.md"), "skill");
  EXPECT_EQ(read_file(target / "sub" / "deep" / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(file_mode(target / "sub" / "deep" / "run.sh"), 0750u);
  for (const char* skipped : {"file-link", "dir-link", "fifo"}) {
    SCOPED_TRACE(skipped);
    // symlink_status is used so that even a copied dangling or looping link would count as
    // present; plain exists would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / skipped)));
  }
}

// With LinkCopy::keep each link is recreated with its stored target text. Relative targets stay
// relative, a dangling one is kept, and a folder link leading outside the source is not descended
// into.
TEST(CopyDirRecursive, KeepsLinksAsLinksWhenAsked) {
  testing_support::TempDir dir;
  const fs::path source = dir.path() / "source";
  write_file(source / "lib" / "cli.js", "cli");
  fs::create_directories(source / "bin");
  fs::create_symlink("../lib/cli.js", source / "bin" / "cli");
  fs::create_symlink("../lib/missing.js", source / "bin" / "dangling");
  fs::create_directory_symlink(dir.path(), source / "outside");

  const fs::path target = dir.path() / "target";
  auto copied = install::copy_dir_recursive(source, target, install::LinkCopy::keep);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(fs::read_symlink(target / "bin" / "cli"), "../lib/cli.js");
  // Reading through the copied relative link reaches target/lib/cli.js, so the relative text
  // resolves inside the copy.
  EXPECT_EQ(read_file(target / "bin" / "cli"), "cli");
  EXPECT_EQ(fs::read_symlink(target / "bin" / "dangling"), "../lib/missing.js");
  EXPECT_EQ(fs::read_symlink(target / "outside"), dir.path()) << "copied as it is, not followed";
}

// A missing source counts as nothing to copy: the call succeeds and the target is not even
// created.
TEST(CopyDirRecursive, MissingSourceCopiesNothing) {
  testing_support::TempDir dir;
  auto copied = install::copy_dir_recursive(dir.path() / "missing", dir.path() / "target");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_FALSE(fs::exists(dir.path() / "target"));
}

TEST(CopyDirRecursive, FailsWithTheSystemsErrorText) {
  testing_support::TempDir dir;
  write_file(dir.path() / "source" / "a.txt", "a");
  write_file(dir.path() / "plain-file", "not a folder");
  // The target's parent is a regular file, so creating the folder fails with ENOTDIR, and the
  // error must carry the system text with its "(os error 20)" code.
  auto copied = install::copy_dir_recursive(dir.path() / "source", dir.path() / "plain-file" / "t");
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("(os error 20)"), std::string::npos) << copied.error();
}

// Links inside the source are left out, but the source path itself is followed, so a linked source
// folder is copied by its contents.
TEST(CopyDirRecursive, LinkedSourceFolderIsCopiedThroughItsLink) {
  testing_support::TempDir dir;
  write_file(dir.path() / "real" / "a.txt", "a");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto copied = install::copy_dir_recursive(dir.path() / "link", dir.path() / "target");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(dir.path() / "target" / "a.txt"), "a");
}

using install_testing::InstallTest;

class TrashTest : public InstallTest {
 protected:
  // The private trash lives under the per-test scratch root, so its contents belong to this test
  // only.
  fs::path trash() const { return scratch_root() / "vexlan-uninstall-trash"; }
  std::vector<fs::path> trash_entries() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form of the iterator makes a missing trash folder yield an empty list instead
    // of throwing.
    for (fs::directory_iterator it(trash(), ec), end; !ec && it != end; it.increment(ec)) {
      out.push_back(it->path());
    }
    return out;
  }
};

// Removing a path that does not exist succeeds without any work.
TEST_F(TrashTest, AMissingPathSucceedsAtOnceAndMakesNothing) {
  ASSERT_TRUE(install::remove_path_via_trash(m_home / "missing"));
  // Every removal, retried or not, makes the trash first: without one nothing was tried.
  EXPECT_FALSE(fs::exists(scratch_root()));
}

// The tree, including a dangling link and a link to a file outside it, goes through the trash and
// is deleted there. Afterwards the trash is empty, the scratch root has mode 0700, and the linked
// outside file is untouched.
TEST_F(TrashTest, ATreeGoesThroughThePrivateTrashAndIsGone) {
  write_file(m_home / "openclaw" / "node_modules" / "a" / "index.js", "x");
  fs::create_symlink(m_root / "outside", m_home / "openclaw" / "dangling");
  write_file(m_root / "kept.txt", "kept");
  fs::create_symlink(m_root / "kept.txt", m_home / "openclaw" / "link-to-kept");
  ASSERT_TRUE(install::remove_path_via_trash(m_home / "openclaw"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_home / "openclaw")));
  EXPECT_TRUE(trash_entries().empty());
  EXPECT_EQ(file_mode(scratch_root()), 0700u);
  EXPECT_EQ(read_file(m_root / "kept.txt"), "kept") << "links are removed, not followed";

  // A lone dangling link is still a path that symlink_status sees, so it must be removed rather
  // than treated as missing.
  fs::create_symlink(m_root / "nothing", m_home / "dangling-alone");
  ASSERT_TRUE(install::remove_path_via_trash(m_home / "dangling-alone"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_home / "dangling-alone")));
}

// An immutable file inside the tree makes the final delete fail. The call must keep retrying, then
// return the move error and the fallback cleanup error joined in one message.
TEST_F(TrashTest, AnImmutableFileFailsAfterTheRetriesWithBothTexts) {
  const fs::path victim = m_home / "victim";
  write_file(victim / "sub" / "locked.txt", "locked");
  write_file(victim / "free.txt", "free");
  const int fd = ::open((victim / "sub" / "locked.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Where the attribute cannot be set, the test is skipped instead of failing.
  const std::error_code set = platform::set_immutable_attribute(fd, true);
  ::close(fd);
  if (set) {
    GTEST_SKIP() << "the immutable attribute cannot be set here: " << set.message();
  }

  // steady_clock is used so that a wall-clock change cannot shorten the measured wait.
  const auto start = std::chrono::steady_clock::now();
  auto removed = install::remove_path_via_trash(victim);
  const auto waited = std::chrono::steady_clock::now() - start;

  // Let the test folder go whatever happened.
  std::vector<fs::path> entries = trash_entries();
  // The locked file may sit at its original place or in the single trash entry, so the attribute
  // is cleared at both; otherwise TempDir could not delete the test folder. With an empty trash,
  // the original path is simply tried twice.
  for (const fs::path& base : {victim, entries.empty() ? victim : entries.front()}) {
    const int again = ::open((base / "sub" / "locked.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (again >= 0) {
      (void)platform::set_immutable_attribute(again, false);
      ::close(again);
    }
  }

  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(),
            "Operation not permitted (os error 1)；兼容清理也失败：删除文件失败: Operation not permitted (os error 1)");
  // 5 * 400 ms = 2000 ms: the failure may only come after this much waiting, not on the first
  // refused delete.
  EXPECT_GE(waited, std::chrono::milliseconds(5 * 400));
  // The entries were listed before the cleanup, so they show where the tree stood when the call
  // returned. It was moved into the trash under a name starting with "victim-", the locked file is
  // still inside, and nothing is left at the original path.
  ASSERT_EQ(entries.size(), 1u) << "moved into the private trash first";
  EXPECT_TRUE(entries[0].filename().string().starts_with("victim-"));
  EXPECT_EQ(entries[0].parent_path(), trash());
  EXPECT_TRUE(fs::exists(entries[0] / "sub" / "locked.txt"));
  EXPECT_FALSE(fs::exists(victim));
}

// When the scratch root is a symlink, the removal is refused before anything moves. The victim
// stays, and nothing is written through the link into elsewhere.
TEST_F(TrashTest, ALinkedScratchRootIsRefused) {
  fs::create_directories(m_home / ".cache" / "vexlan");
  fs::create_directories(m_root / "elsewhere");
  fs::create_directory_symlink(m_root / "elsewhere", scratch_root());
  write_file(m_home / "victim" / "a.txt", "a");
  auto removed = install::remove_path_via_trash(m_home / "victim");
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with("创建卸载临时目录失败: 私有临时目录不安全，已拒绝")) << removed.error();
  EXPECT_TRUE(fs::exists(m_home / "victim" / "a.txt"));
  EXPECT_TRUE(fs::is_empty(m_root / "elsewhere"));
}

// A missing path and a plain file both succeed. A non-empty folder is refused with ENOTEMPTY, and
// the message names the path in parentheses.
TEST_F(TrashTest, RemoveFileIfExists) {
  ASSERT_TRUE(install::remove_file_if_exists(m_home / "missing.zip"));
  write_file(m_home / "cache" / "linux-x64-node.zip", "zip");
  ASSERT_TRUE(install::remove_file_if_exists(m_home / "cache" / "linux-x64-node.zip"));
  EXPECT_FALSE(fs::exists(m_home / "cache" / "linux-x64-node.zip"));
  write_file(m_home / "full" / "x", "x");
  auto refused = install::remove_file_if_exists(m_home / "full");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "删除文件失败 (" + (m_home / "full").string() + "): Directory not empty (os error 39)");
}

// Each file, each link and each empty folder counts as one. A folder with content counts only its
// entries, and links are never followed.
TEST(CountFilesRecursive, CountsFilesAndLinksWithoutFollowingThem) {
  testing_support::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "empty");
  // An empty folder counts itself as one entry.
  EXPECT_EQ(install::count_files_recursive(root / "empty").value(), 1u);
  write_file(root / "a.txt", "a");
  write_file(root / "b" / "c.txt", "c");
  write_file(root / "b" / "d.txt", "d");
  EXPECT_EQ(install::count_files_recursive(root / "a.txt").value(), 1u);
  // Folder b is not counted itself because it holds files.
  EXPECT_EQ(install::count_files_recursive(root).value(), 4u);  // a, c, d and the empty folder

  write_file(dir.path() / "outside" / "e.txt", "e");
  write_file(dir.path() / "outside" / "f.txt", "f");
  fs::create_directory_symlink(dir.path() / "outside", root / "linked");
  fs::create_directory_symlink(root, root / "b" / "loop");
  fs::create_symlink(root / "nowhere", root / "dangling");
  // The three new links add three, giving 7. linked is not descended into, so e and f stay
  // uncounted, and loop does not recurse back into root.
  EXPECT_EQ(install::count_files_recursive(root).value(), 7u) << "each link counts once";

  // A missing path is an error here, unlike a missing source for copy_dir_recursive.
  auto missing = install::count_files_recursive(root / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "读取目录失败: No such file or directory (os error 2)");
}

class CopyTreeTest : public InstallTest {};

// copy_tree_with_progress keeps every link as a link, adds each copied entry to done, and writes
// openclaw-write progress lines to manager.log.
TEST_F(CopyTreeTest, CopiesLinksAsLinksWithProgress) {
  const fs::path source = m_root / "package" / "node_modules";
  for (int i = 0; i < 10; ++i) {
    write_file(source / "lib" / ("f" + std::to_string(i)), std::to_string(i));
  }
  write_file(m_root / "real" / "bin.js", "bin");
  fs::create_directories(source / ".bin");
  fs::create_symlink("../lib/f1", source / ".bin" / "one");
  fs::create_symlink("../openclaw/openclaw.mjs", source / ".bin" / "openclaw");
  // loop points back at source itself; following it would never end, so it must be copied as a
  // link.
  fs::create_directory_symlink(source, source / "lib" / "loop");
  fs::create_directory_symlink(m_root / "real", source / "real-dir");

  const std::uint64_t total = install::count_files_recursive(source).value();
  // 10 files in lib plus four links (one, openclaw, loop, real-dir) give 14.
  EXPECT_EQ(total, 14u);
  std::uint64_t done = 0;
  std::uint8_t last = 0;
  const fs::path target = m_root / "stage" / "node_modules";
  auto copied = install::copy_tree_with_progress(source, target, done, total, install::kOpenclawWrite, last);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(done, 14u);
  EXPECT_EQ(fs::read_symlink(target / ".bin" / "one"), "../lib/f1");
  EXPECT_EQ(read_file(target / ".bin" / "one"), "1");
  EXPECT_EQ(fs::read_symlink(target / ".bin" / "openclaw"), "../openclaw/openclaw.mjs") << "kept dangling";
  EXPECT_EQ(fs::read_symlink(target / "lib" / "loop"), source);
  EXPECT_EQ(fs::read_symlink(target / "real-dir"), m_root / "real");
  const auto steps = progress_of("openclaw-write");
  ASSERT_FALSE(steps.empty());
  // The run must end at 100, and each earlier step must be at least 5 points above the one before.
  EXPECT_EQ(steps.back(), 100);
  // i stops before the last index, so the final jump to 100 may be smaller than 5.
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    EXPECT_GE(steps[i] - steps[i - 1], 5);
  }

  // A failure names the operation and the path from the package folder down.
  write_file(m_root / "stage2" / "node_modules" / "lib", "a file where a folder goes");
  // Here lib in the target is a file, so making the lib folder fails; std::nullopt means this run
  // reports no progress step. The error names the path relative to the source's parent,
  // node_modules/lib.
  auto broken = install::copy_tree_with_progress(source, m_root / "stage2" / "node_modules", done, total,
                                                 std::nullopt, last);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "创建目标目录失败 (node_modules/lib): Not a directory (os error 20)");
}

// dingtalk, at 2.0.0 in extensions against 1.0.0 in dist, replaces its dist copy. openclaw-weixin,
// at 1.0.0 on both sides, is left as it is. The result lists only the names that were copied.
TEST_F(CopyTreeTest, SyncsChannelExtensionsIntoDist) {
  const fs::path root = m_home / "openclaw";
  const fs::path ext = root / "extensions";
  const fs::path dist = root / "dist" / "extensions";
  write_file(ext / "openclaw-weixin" / "package.json", R"({"version":"1.0.0"})");
  write_file(dist / "openclaw-weixin" / "package.json", R"({"version":"1.0.0"})");
  write_file(dist / "openclaw-weixin" / "marker", "untouched");
  write_file(ext / "dingtalk" / "package.json", R"({"version":"2.0.0"})");
  write_file(ext / "dingtalk" / "index.js", "new");
  write_file(dist / "dingtalk" / "package.json", R"({"version":"1.0.0"})");
  write_file(dist / "dingtalk" / "stale.js", "old");

  auto copied = install::sync_channel_extensions_to_dist();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, std::vector<std::string>{"dingtalk"});
  EXPECT_EQ(read_file(dist / "openclaw-weixin" / "marker"), "untouched");
  EXPECT_EQ(read_file(dist / "dingtalk" / "package.json"), R"({"version":"2.0.0"})");
  EXPECT_EQ(read_file(dist / "dingtalk" / "index.js"), "new");
  // The dist copy is replaced whole, so a file found only in the old copy disappears.
  EXPECT_FALSE(fs::exists(dist / "dingtalk" / "stale.js"));

  // A source that is no plugin is left alone; a missing copy is made, in order.
  fs::remove(ext / "dingtalk" / "package.json");
  fs::remove_all(root / "dist");
  // A folder link looping back to extensions is placed inside openclaw-weixin; the copy must skip
  // it rather than recurse.
  fs::create_directory_symlink(ext, ext / "openclaw-weixin" / "cycle");
  copied = install::sync_channel_extensions_to_dist();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, std::vector<std::string>{"openclaw-weixin"});
  EXPECT_FALSE(fs::exists(dist / "dingtalk"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dist / "openclaw-weixin" / "cycle"))) << "links are not copied";
}

}  // namespace
