// The download folder and the free-name rule for files the page saves.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/download_folder.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using store_testing::write_file;

// Tests how the download folder is chosen and how a file the page saves gets its name.
// xdg_download_dir parses user-dirs text against a given home, safe_file_name reduces a suggested
// name to a bare file name, and free_file_path finds an unused path by counting. download_target
// returns the full path and creates the folder on the way, failing with a Chinese message.
TEST(DownloadFolder, UserDirsTable) {
  const fs::path home = "/home/ann";
  struct Case {
    std::string name, text;
    // A value of $HOME/ alone and a relative path both give nullopt, the same result as a file
    // with no download line. When the line appears twice, the later one is used.
    std::optional<fs::path> want;
  } cases[] = {
      {"home relative", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n", home / "下载"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/data/dl\"", fs::path("/data/dl")},
      {"the home folder itself means unset", "XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},
      {"relative paths are refused", "XDG_DOWNLOAD_DIR=\"dl\"", std::nullopt},
      {"other folders only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
      {"the last line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", home / "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::xdg_download_dir(c.text, home), c.want);
  }
}

TEST(DownloadFolder, SafeNameTable) {
  struct Case {
    std::string suggested, want;
  } cases[] = {
      {"vexlan-logs-2026-05-07.txt", "vexlan-logs-2026-05-07.txt"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"..", "download"},
      {"dir/", "download"},
      {"  ", "download"},
      {"管理器日志-2026-05-07.txt", "管理器日志-2026-05-07.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    // Directory parts are stripped down to the last name. Suggestions that leave no usable name
    // (.., a trailing slash, only blanks) become "download".
    EXPECT_EQ(platform::safe_file_name(c.suggested), c.want);
  }
}

class DownloadTargetTest : public store_testing::StoreTest {};

TEST_F(DownloadTargetTest, FreeNamesCountUpBeforeTheExtension) {
  const fs::path dir = m_root / "dl";
  fs::create_directories(dir);
  EXPECT_EQ(platform::free_file_path(dir, "a.txt"), dir / "a.txt");
  write_file(dir / "a.txt", "x");
  write_file(dir / "a (1).txt", "x");
  // Counting skips taken numbers: with a.txt and a (1).txt present, the next free name is a
  // (2).txt.
  EXPECT_EQ(platform::free_file_path(dir, "a.txt"), dir / "a (2).txt");
  write_file(dir / "notes", "x");
  EXPECT_EQ(platform::free_file_path(dir, "notes"), dir / "notes (1)");
  write_file(dir / ".hidden", "x");
  // A name starting with a dot counts as having no extension, so the number goes at the end.
  EXPECT_EQ(platform::free_file_path(dir, ".hidden"), dir / ".hidden (1)");
  fs::create_symlink(dir / "missing", dir / "link.txt");
  // The check sees the link itself rather than its target, so a link to a missing file still
  // occupies its name.
  EXPECT_EQ(platform::free_file_path(dir, "link.txt"), dir / "link (1).txt") << "a dangling link holds its name";
}

TEST_F(DownloadTargetTest, FolderFromUserDirsElseDownloadsElseTemporary) {
  ::unsetenv("XDG_CONFIG_HOME");
  auto target = platform::download_target("a.txt");
  ASSERT_TRUE(target.has_value()) << target.error();
  // With no user-dirs file, the folder is Downloads under the home.
  EXPECT_EQ(*target, m_home / "Downloads" / "a.txt");
  EXPECT_TRUE(fs::is_directory(m_home / "Downloads")) << "the folder is made";

  write_file(m_home / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
  EXPECT_EQ(platform::download_dir(), m_home / "下载");

  ::setenv("XDG_CONFIG_HOME", (m_root / "cfg").c_str(), 1);
  write_file(m_root / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/elsewhere\"\n");
  EXPECT_EQ(platform::download_dir(), fs::path("/elsewhere"));
  ::unsetenv("XDG_CONFIG_HOME");

  write_file(m_root / "file", "x");
  ::setenv("HOME", (m_root / "file").c_str(), 1);
  auto blocked = platform::download_target("a.txt");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("创建下载目录失败: ")) << blocked.error();
}

}  // namespace
