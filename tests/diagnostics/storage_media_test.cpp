// The media folder's file list and the deletion by relative paths, on real folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "diagnostics/storage_media.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace diagnostics;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::write_file;

class StorageMediaTest : public store_testing::StoreTest {
 protected:
  fs::path media() const { return state_dir() / "media"; }

  // Fetches the media overview and parses it; a failed call is recorded but the parse is still
  // attempted.
  json media_overview() {
    const auto answer = call_command("get_storage_media_overview", json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }
  // Sends the given value as relativePaths, so tests can pass an array or other JSON as needed.
  store_testing::Answer remove(const json& paths) {
    return call_command("delete_storage_media_files", {{"relativePaths", paths}});
  }
};

TEST_F(StorageMediaTest, ExtensionsAndCategories) {
  struct Case {
    const char* name;
    std::string extension;
    std::string category;
  };
  // The extension is the lowercased text after the last dot. There is none when the name has no
  // dot, when the only dot leads the name (.env), or when the name ends in a dot; ".hidden.png"
  // still gives png. "a.tar.gz" yields only gz.
  const Case cases[] = {
      {"photo.JPG", "jpg", "图片"},  {"README", "", "其他"},        {".env", "", "其他"},
      {"a.tar.gz", "gz", "压缩包"},  {"clip.MoV", "mov", "视频"},    {"voice.opus", "opus", "音频"},
      {"data.json", "json", "文档"}, {"trailing.", "", "其他"},      {"x.unknown", "unknown", "其他"},
      {".hidden.png", "png", "图片"}, {"名字.PDF", "pdf", "文档"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_extension(c.name), c.extension);
    EXPECT_EQ(media_category(media_extension(c.name)), c.category);
  }
  // A byte that is not valid UTF-8 falls into the catch-all category.
  EXPECT_EQ(media_category("\xff"), "其他");
}

TEST_F(StorageMediaTest, ListingNamesFoldersAndLeavesOutLinks) {
  write_file(media() / "photo.JPG", "12");
  write_file(media() / "chat" / "a" / "README", "1");
  write_file(m_root / "outside" / "big.bin", std::string(100, 'x'));
  fs::create_directory_symlink(m_root / "outside", media() / "linked");
  fs::create_symlink(media() / "photo.JPG", media() / "alias.jpg");
  // A name that is not valid UTF-8 is left out of the listing, as are both links, so only 2 files
  // totalling 2 + 1 bytes remain.
  write_file(media() / std::string("bad\xff.png"), "1");
  const auto answer = call_command("get_storage_media_overview", json::object());
  ASSERT_TRUE(answer.ok);
  // Key order is part of the output, so it is checked on the raw text.
  EXPECT_TRUE(answer.json_text.starts_with(R"({"rootPath":)")) << answer.json_text;
  const json doc = json::parse(answer.json_text);
  EXPECT_EQ(doc["rootPath"], media().string());
  EXPECT_EQ(doc["fileCount"], 2);
  EXPECT_EQ(doc["totalSizeBytes"], 3);
  ASSERT_EQ(doc["files"].size(), 2u);
  // The files are sorted by size, so the 2-byte photo comes before the 1-byte README.
  const json photo = doc["files"][0];
  EXPECT_TRUE(answer.json_text.find(R"({"id":"photo.JPG","name":"photo.JPG","relativePath":"photo.JPG",)"
                                    R"("directory":"根目录","category":"图片","extension":"jpg","sizeBytes":2,)"
                                    R"("modifiedMs":)") != std::string::npos)
      << answer.json_text;
  EXPECT_EQ(photo["category"], "图片");
  EXPECT_EQ(photo["extension"], "jpg");
  EXPECT_EQ(photo["sizeBytes"], 2);
  EXPECT_TRUE(photo["modifiedMs"].is_number());
  const json readme = doc["files"][1];
  EXPECT_EQ(readme["id"], "chat/a/README");
  EXPECT_EQ(readme["name"], "README");
  EXPECT_EQ(readme["directory"], "chat/a");
  EXPECT_EQ(readme["extension"], "");
  EXPECT_EQ(readme["category"], "其他");
}

TEST_F(StorageMediaTest, MissingFolderListsNothing) {
  const json doc = media_overview();
  EXPECT_EQ(doc["fileCount"], 0);
  EXPECT_EQ(doc["totalSizeBytes"], 0);
  EXPECT_EQ(doc["files"], json::array());
}

TEST_F(StorageMediaTest, SortBySizeThenTimeThenPath) {
  auto file = [](std::string path, std::uint64_t size, std::optional<std::uint64_t> ms) {
    StorageMediaFile f;
    f.relative_path = std::move(path);
    f.size_bytes = size;
    f.modified_ms = ms;
    return f;
  };
  // Files sort by size descending, then by newer time, with a missing time last among equal sizes,
  // then by path bytewise. Example among size 10: newer (9) first, then time 5 ordered "B" < "a" <
  // "b" < "\xc3\xa9", then no-time. 99 bytes leads and 1 byte ends.
  std::vector<StorageMediaFile> files = {
      file("b", 10, 5),  file("no-time", 10, std::nullopt), file("a", 10, 5), file("newer", 10, 9),
      file("small", 1, 100), file("big", 99, 1), file("\xc3\xa9", 10, 5), file("B", 10, 5),
  };
  sort_media_files(files);
  std::vector<std::string> order;
  for (const auto& f : files) {
    order.push_back(f.relative_path);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"big", "newer", "B", "a", "b", "\xc3\xa9", "no-time", "small"}));
}

TEST_F(StorageMediaTest, DeletionChecksEveryPath) {
  struct Case {
    const char* name;
    json paths;
    bool ok;
    std::string want;
  };
  // An empty list, blank text and any path that is absolute, contains "." or "..", has an empty
  // segment or a NUL is rejected with the path echoed back. A folder name or missing files succeed
  // but delete nothing.
  const Case cases[] = {
      {"nothing chosen", json::array(), false, "请先选择要删除的媒体文件"},
      {"blank", json::array({"  "}), false, "媒体文件路径不能为空"},
      {"climbs out", json::array({"../victim.txt"}), false, "媒体文件路径非法: ../victim.txt"},
      {"climbs out in the middle", json::array({"chat/../../victim.txt"}), false, "媒体文件路径非法: chat/../../victim.txt"},
      {"leading slash", json::array({"/etc/passwd"}), false, "媒体文件路径非法: /etc/passwd"},
      {"dot segment", json::array({"./a.png"}), false, "媒体文件路径非法: ./a.png"},
      {"doubled separator", json::array({"chat//a.png"}), false, "媒体文件路径非法: chat//a.png"},
      {"trailing separator", json::array({"chat/"}), false, "媒体文件路径非法: chat/"},
      {"NUL", json::array({std::string("a.png\0x", 7)}), false, "媒体文件路径非法: " + std::string("a.png\0x", 7)},
      {"a folder", json::array({"chat"}), true, "已删除 0 个媒体文件"},
      {"missing", json::array({"none.png", "chat/none/deeper.png"}), true, "已删除 0 个媒体文件"},
  };
  write_file(media() / "chat" / "a.png", "a");
  write_file(state_dir() / "victim.txt", "v");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = remove(c.paths);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(json::parse(answer.json_text), c.want);
    // After every case both the media file and the file beside the media folder still exist.
    EXPECT_TRUE(fs::exists(media() / "chat" / "a.png"));
    EXPECT_TRUE(fs::exists(state_dir() / "victim.txt"));
  }
}

TEST_F(StorageMediaTest, DeletionRemovesFilesAndStopsAtTheFirstBadPath) {
  write_file(media() / "one.png", "1");
  write_file(media() / "chat" / "a" / "two.mp4", "2");
  write_file(media() / "three.md", "3");
  // Surrounding spaces are trimmed, backslashes act as separators and a missing file is skipped,
  // so the count is 2.
  const auto answer = remove({"gone.png", " one.png ", "chat\\a\\two.mp4"});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "已删除 2 个媒体文件");
  EXPECT_FALSE(fs::exists(media() / "one.png"));
  EXPECT_FALSE(fs::exists(media() / "chat" / "a" / "two.mp4"));
  // Deleting a file leaves its now-empty parent folders in place.
  EXPECT_TRUE(fs::is_directory(media() / "chat" / "a"));

  write_file(media() / "four.png", "4");
  // Paths are handled in order. three.md is deleted before "../x" stops the request, and that
  // deletion is not undone, so four.png survives.
  const auto stopped = remove({"three.md", "../x", "four.png"});
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(json::parse(stopped.json_text), "媒体文件路径非法: ../x");
  EXPECT_FALSE(fs::exists(media() / "three.md"));
  EXPECT_TRUE(fs::exists(media() / "four.png"));
}

TEST_F(StorageMediaTest, NothingBelowTheMediaFolderIsFollowed) {
  write_file(m_root / "elsewhere" / "x", "keep");
  write_file(m_root / "elsewhere" / "sub" / "y", "keep");
  fs::create_directories(media());
  fs::create_directory_symlink(m_root / "elsewhere", media() / "link");
  fs::create_symlink(m_root / "elsewhere" / "x", media() / "file-link");
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    std::string want;
  };
  // Any path that passes through a folder link is rejected as invalid, also when written with a
  // backslash. A path that names a file link is accepted but skipped, so the link stays.
  const Case cases[] = {
      {"folder link", "link/x", false, "媒体文件路径非法: link/x"},
      {"folder link, deeper", "link/sub/y", false, "媒体文件路径非法: link/sub/y"},
      {"folder link, backslash", "link\\x", false, "媒体文件路径非法: link\\x"},
      {"file link is skipped", "file-link", true, "已删除 0 个媒体文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = remove(json::array({c.path}));
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(json::parse(answer.json_text), c.want);
  }
  EXPECT_EQ(read_file(m_root / "elsewhere" / "x"), "keep");
  EXPECT_EQ(read_file(m_root / "elsewhere" / "sub" / "y"), "keep");
  EXPECT_TRUE(fs::is_symlink(media() / "file-link"));
}

TEST_F(StorageMediaTest, MediaFolderMovedElsewhereWithALink) {
  write_file(m_root / "moved" / "chat" / "p.png", "12");
  fs::create_directories(state_dir());
  // The media folder itself may be a link. It is followed for both listing and deletion, unlike
  // links found below it.
  fs::create_directory_symlink(m_root / "moved", media());
  const json doc = media_overview();
  ASSERT_EQ(doc["fileCount"], 1);
  EXPECT_EQ(doc["files"][0]["id"], "chat/p.png");
  const auto answer = remove({"chat/p.png"});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text), "已删除 1 个媒体文件");
  EXPECT_FALSE(fs::exists(m_root / "moved" / "chat" / "p.png"));
}

}  // namespace
