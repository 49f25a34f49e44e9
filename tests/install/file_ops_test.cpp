#include "install/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/store_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

TEST(CopyDirRecursive, CopiesFilesFoldersAndModesButNoLinks) {
  testing_support::TempDir dir;
  const fs::path source = dir.path() / "source";
  write_file(source / "SKILL.md", "skill");
  write_file(source / "sub" / "deep" / "run.sh", "#!/bin/sh\n");
  fs::permissions(source / "sub" / "deep" / "run.sh", fs::perms(0750));
  write_file(dir.path() / "outside.txt", "secret");
  fs::create_symlink(dir.path() / "outside.txt", source / "file-link");
  fs::create_directory_symlink(dir.path(), source / "dir-link");
  ASSERT_EQ(::mkfifo((source / "fifo").c_str(), 0600), 0);

  const fs::path target = dir.path() / "a" / "b" / "target";
  auto copied = install::copy_dir_recursive(source, target);
  ASSERT_TRUE(copied) << copied.error();

  EXPECT_EQ(read_file(target / "SKILL.md"), "skill");
  EXPECT_EQ(read_file(target / "sub" / "deep" / "run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(file_mode(target / "sub" / "deep" / "run.sh"), 0750u);
  for (const char* skipped : {"file-link", "dir-link", "fifo"}) {
    SCOPED_TRACE(skipped);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / skipped)));
  }
}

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
  auto copied = install::copy_dir_recursive(dir.path() / "source", dir.path() / "plain-file" / "t");
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("(os error 20)"), std::string::npos) << copied.error();
}

TEST(CopyDirRecursive, LinkedSourceFolderIsCopiedThroughItsLink) {
  testing_support::TempDir dir;
  write_file(dir.path() / "real" / "a.txt", "a");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto copied = install::copy_dir_recursive(dir.path() / "link", dir.path() / "target");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(dir.path() / "target" / "a.txt"), "a");
}

}  // namespace
