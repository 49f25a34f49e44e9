// The log centre's files: catalogue, backward paging, tails, gathering and clearing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logs/log_files.h"
#include "store/store_fixture.h"

namespace {

namespace fs = std::filesystem;
using logs::LogPageRead;
using store_testing::call_command;
using store_testing::read_file;
using store_testing::repeat;
using store_testing::write_file;

// Fixture that adds a private runtime folder under the test root, next to the state folder the
// base fixture provides, for the runtime-log lookup.
class LogFilesTest : public store_testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_runtime = m_root / "openclaw-tmp";
    fs::create_directory(m_runtime);
    // Owner-only access matters: the catalogue test shows that a runtime folder writable by group
    // or others is refused, so without this no runtime log would ever be found.
    fs::permissions(m_runtime, fs::perms::owner_all);
  }
  fs::path file(const std::string& name) const { return m_root / name; }
  // Catalogue ids in listing order; the runtime entry shows up last and only when a trusted
  // runtime log is found.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& d : logs::list_log_file_entries(state_dir().string(), m_runtime)) out.push_back(d.id);
    return out;
  }
  fs::path m_runtime;
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Table of backward page reads. Each case rewrites the same file, so a case never sees an earlier
// case's content.
TEST_F(LogFilesTest, PageTable) {
  struct Case {
    std::string name;
    std::string content;
    std::uint64_t lines;
    // Absent means page from the end; a value is an exclusive end offset, and larger values are
    // clamped to the file length.
    std::optional<std::uint64_t> before;
    std::vector<std::string> want_lines;  // empty with want_count set: checked by count
    // Offset of the first returned line, to be passed back as the next beforeOffset; absent once
    // the page reaches byte 0.
    std::optional<std::uint64_t> want_next;
    bool want_truncated;
    std::uint64_t want_bytes;
  };
  const std::string ten = numbered_lines(10);  // 71 bytes; "line 8" starts at 49
  // 7000 three-byte characters make 21000 bytes, then "\n" and "last\n" end the file at 21006. A
  // 16384-byte window starts at 4622 = 3*1540 + 2, two bytes into a character. That partial line
  // is dropped, and the next offset is 21001, where "last" begins.
  const std::string chinese_window = repeat("中", 7000) + "\nlast\n";  // the window starts inside a 中
  const std::vector<Case> cases = {
      {"lines 0 reads nothing", ten, 0, std::nullopt, {}, std::nullopt, false, 0},
      {"the newest three", ten, 3, std::nullopt, {"line 8", "line 9", "line 10"}, 49, false, 71},
      {"beforeOffset past the end is the length", ten, 3, 10'000, {"line 8", "line 9", "line 10"}, 49, false, 71},
      {"beforeOffset 0 is empty", ten, 3, 0, {}, std::nullopt, false, 0},
      {"beforeOffset at a line start", ten, 2, 49, {"line 6", "line 7"}, 35, false, 49},
      {"the first page reaches the start", ten, 50, std::nullopt,
       {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9", "line 10"},
       std::nullopt, false, 71},
      {"trailing blank lines are skipped", numbered_lines(50) + repeat("\n  \r\n\t\n", 10), 3, std::nullopt,
       {"line 48", "line 49", "line 50"}, 0, false, 0},
      {"carriage returns and spaces are trimmed", "  a  \r\nb\r\n", 5, std::nullopt, {"a", "b"}, std::nullopt, false, 10},
      {"a window starting inside a Chinese character drops the partial line", chinese_window, 1, std::nullopt,
       {"last"}, 21001, true, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file("page.log"), c.content);
    auto page = logs::read_log_page(file("page.log"), c.lines, c.before);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->lines, c.want_lines);
    // This case's expected offset depends on the generated text, so it is located by searching the
    // content, and its byte count (0 in the table) is left unchecked.
    if (c.name != "trailing blank lines are skipped") {
      EXPECT_EQ(page->next_before_offset, c.want_next);
      EXPECT_EQ(page->bytes_read, c.want_bytes);
    } else {
      ASSERT_TRUE(page->next_before_offset);
      EXPECT_EQ(*page->next_before_offset, c.content.find("line 48"));
    }
    EXPECT_EQ(page->truncated, c.want_truncated);
  }
}

// With no line feed, a read stops at one window. The window holds a single line of exactly the
// window size, marked truncated, and the next page would end where this window began.
TEST_F(LogFilesTest, OneMebibyteLineWithoutLineFeedsReadsOneWindow) {
  write_file(file("big.log"), std::string(1024 * 1024, 'x'));
  auto page = logs::read_log_page(file("big.log"), 200, std::nullopt);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->bytes_read, logs::kLogWindowBytes);
  ASSERT_EQ(page->lines.size(), 1u);
  EXPECT_EQ(page->lines[0].size(), logs::kLogWindowBytes);
  EXPECT_TRUE(page->truncated);
  // 1048576 minus the window size: the window is the file's last kLogWindowBytes bytes.
  EXPECT_EQ(page->next_before_offset, 1024 * 1024 - logs::kLogWindowBytes) << "the window's start";

  // The tail reader keeps the window's partial first line.
  auto tail = logs::tail_log_lines(file("big.log"), 5);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].size(), logs::kLogWindowBytes);
}

// Pages backward through 1000 content lines with blank and whitespace-only lines every ninth line,
// 200 lines per page. Blanks are never counted, so five pages give exactly 1000 lines and the
// fifth has no next offset.
TEST_F(LogFilesTest, PagingAThousandLinesGivesFivePagesCoveringEveryLineOnce) {
  std::string text;
  std::vector<std::string> want;
  for (int i = 1; i <= 1000; ++i) {
    // Varied lengths, blank lines between, and Chinese text.
    const std::string line = "[2026-05-07 10:00:00] 第" + std::to_string(i) + "行 " + std::string(i % 37 + 1, 'z');
    text += line + "\n";
    want.push_back(line);
    if (i % 9 == 0) text += "\n   \n";
  }
  write_file(file("paged.log"), text);

  std::vector<std::string> seen;
  std::optional<std::uint64_t> before;
  int pages = 0;
  for (;;) {
    auto page = logs::read_log_page(file("paged.log"), 200, before);
    ASSERT_TRUE(page) << page.error();
    ++pages;
    // Guards against a page loop that never ends if the next offset stopped moving toward zero.
    ASSERT_LE(pages, 5);
    EXPECT_EQ(page->lines.size(), 200u);
    // Each page is older than everything seen so far, so it is prepended. The combined list must
    // then equal the file order, with no line repeated or lost at a page boundary.
    seen.insert(seen.begin(), page->lines.begin(), page->lines.end());
    if (!page->next_before_offset) {
      break;
    }
    before = page->next_before_offset;
  }
  EXPECT_EQ(pages, 5);
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(seen[i], want[i]) << i;
  }
}

TEST_F(LogFilesTest, TailKeepsTheNewestLinesAndDecodesAPartialCharacter) {
  // Five line feeds end the walk at byte 4625, two bytes into a 中.
  write_file(file("tail.log"), repeat("中", 7000) + "\nlast\n\n\n\n");
  // Asking for one line skips the three trailing empty lines and returns only "last".
  EXPECT_EQ(logs::tail_log_lines(file("tail.log"), 1), std::vector<std::string>{"last"});
  auto two = logs::tail_log_lines(file("tail.log"), 2);
  ASSERT_EQ(two.size(), 2u);
  // The second line starts two bytes into a character. Instead of being dropped, as read_log_page
  // drops it, the partial first line is kept, with the cut bytes decoded as a replacement
  // character.
  EXPECT_TRUE(two[0].starts_with("\xEF\xBF\xBD中中")) << "the cut character becomes U+FFFD";
  EXPECT_EQ(two[1], "last");
  // Zero lines and a missing file both give an empty list rather than an error.
  EXPECT_TRUE(logs::tail_log_lines(file("tail.log"), 0).empty());
  EXPECT_TRUE(logs::tail_log_lines(file("missing.log"), 5).empty());
}

TEST_F(LogFilesTest, AMissingFileFailsWithTheOpenText) {
  auto missing = logs::read_log_page(file("missing.log"), 10, std::nullopt);
  ASSERT_FALSE(missing);
  // A page read reports failure as text; the prefix is fixed and the system's cause follows after
  // the colon.
  EXPECT_TRUE(missing.error().starts_with("打开日志文件失败: ")) << missing.error();
}

TEST_F(LogFilesTest, CatalogueListsTheRuntimeLogOnlyWhenTrusted) {
  // With no runtime log present, only the five fixed entries are listed.
  EXPECT_EQ(ids(), (std::vector<std::string>{"operation", "gateway", "gateway_err", "stderr", "stdout"}));

  write_file(m_runtime / "openclaw-2026-05-06.log", "old\n");
  write_file(m_runtime / "openclaw-2026-05-07.log", "new\n");
  write_file(m_runtime / "openclaw-gateway.log", "never\n");
  write_file(m_runtime / "other.log", "never\n");
  // The dated 05-07 file is newer than 05-06. openclaw-gateway.log is the newest of all but does
  // not match the dated name, so it is never chosen; other.log is ignored too.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(m_runtime / "openclaw-2026-05-06.log", now - std::chrono::hours(2));
  fs::last_write_time(m_runtime / "openclaw-2026-05-07.log", now - std::chrono::hours(1));
  fs::last_write_time(m_runtime / "openclaw-gateway.log", now);
  auto runtime = logs::find_runtime_log_file(m_runtime);
  ASSERT_TRUE(runtime);
  EXPECT_EQ(*runtime, (m_runtime / "openclaw-2026-05-07.log").string());
  const auto files = logs::list_log_file_entries(state_dir().string(), m_runtime);
  // Five fixed entries plus the runtime one, which is appended at index 5.
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[5].id, "gateway_runtime");
  EXPECT_EQ(files[5].label, "OpenClaw 运行日志");
  // Entries 0-2 live under logs/, while stderr and stdout sit directly in the state folder, as
  // index 4 shows.
  EXPECT_EQ(files[0].path, (state_dir() / "logs" / "manager.log").string());
  EXPECT_EQ(files[4].path, state_dir().string() + "/stdout.log");

  // Folders anyone else may write, or reached through a link, are not trusted.
  fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(logs::find_runtime_log_file(m_runtime), std::nullopt);
  // Group write alone is enough to make the folder be refused.
  fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::group_write);
  EXPECT_EQ(logs::find_runtime_log_file(m_runtime), std::nullopt);
  fs::permissions(m_runtime, fs::perms::owner_all);
  fs::create_directory_symlink(m_runtime, m_root / "linked-tmp");
  // The target is a trusted folder, yet reaching it through a symlink is still refused.
  EXPECT_EQ(logs::find_runtime_log_file(m_root / "linked-tmp"), std::nullopt);
  EXPECT_EQ(logs::find_runtime_log_file(m_root / "no-such-folder"), std::nullopt);
}

TEST_F(LogFilesTest, APlantedLinkIsNeitherListedNorTruncated) {
  write_file(file("victim.txt"), "precious data\n");
  write_file(m_runtime / "openclaw-2026-05-06.log", "runtime text\n");
  fs::last_write_time(m_runtime / "openclaw-2026-05-06.log",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  // The newest-named runtime log is a symlink to a file outside; lookup must skip it and fall back
  // to the 05-06 file.
  fs::create_symlink(file("victim.txt"), m_runtime / "openclaw-2026-05-07.log");
  // Changing a file's owner needs root, so the foreign-owner case runs only there.
  if (::geteuid() == 0) {
    // A file of another user in the folder is skipped the same way.
    write_file(m_runtime / "openclaw-2026-05-08.log", "someone else's\n");
    // Gives the file a different uid and gid than the test process.
    ASSERT_EQ(::chown((m_runtime / "openclaw-2026-05-08.log").c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(logs::find_runtime_log_file(m_runtime), (m_runtime / "openclaw-2026-05-06.log").string());
  // Clearing empties the chosen runtime log along with the fixed logs, but never writes through
  // the link.
  auto cleared = logs::clear_log_files(state_dir().string(), m_runtime);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, "日志已清空");
  EXPECT_EQ(read_file(file("victim.txt")), "precious data\n");
  EXPECT_EQ(fs::file_size(m_runtime / "openclaw-2026-05-06.log"), 0u);
  if (::geteuid() == 0) {
    EXPECT_EQ(read_file(m_runtime / "openclaw-2026-05-08.log"), "someone else's\n");
  }
}

// Clearing creates missing files, including the logs folder, as empty regular files. Existing
// content, like the stderr.log written here, is truncated to zero.
TEST_F(LogFilesTest, ClearingWithoutALogsFolderCreatesTheFiveFilesEmpty) {
  write_file(state_dir() / "stderr.log", "something\n");
  auto cleared = logs::clear_log_files(state_dir().string(), m_runtime);
  ASSERT_TRUE(cleared) << cleared.error();
  for (const fs::path& p : {state_dir() / "logs/manager.log", state_dir() / "logs/gateway.log",
                            state_dir() / "logs/gateway.err.log", state_dir() / "stderr.log",
                            state_dir() / "stdout.log"}) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(fs::is_regular_file(p));
    EXPECT_EQ(fs::file_size(p), 0u);
  }
  // The rotated copy is not cleared.
  write_file(state_dir() / "logs/manager.log.1", "kept\n");
  ASSERT_TRUE(logs::clear_log_files(state_dir().string(), m_runtime));
  EXPECT_EQ(read_file(state_dir() / "logs/manager.log.1"), "kept\n");

  // The first failure stops the clearing with the path and the cause.
  fs::remove(state_dir() / "stderr.log");
  // A directory at stderr.log makes that step fail. stdout.log comes after it in catalogue order,
  // so its untouched content shows that clearing stopped at the first error.
  fs::create_directory(state_dir() / "stderr.log");
  write_file(state_dir() / "stdout.log", "untouched\n");
  auto failed = logs::clear_log_files(state_dir().string(), m_runtime);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("清空日志失败 (" + (state_dir() / "stderr.log").string() + "): "))
      << failed.error();
  EXPECT_EQ(read_file(state_dir() / "stdout.log"), "untouched\n");
}

TEST_F(LogFilesTest, ALinkOrAFifoAtAFixedLogIsReportedAndLeftAlone) {
  write_file(file("victim.txt"), "precious data\n");
  const fs::path gateway_log = state_dir() / "logs/gateway.log";
  fs::create_directories(gateway_log.parent_path());
  struct Case {
    const char* name;
    // Places something other than a regular file at gateway.log; the error text for each kind is
    // listed as the cause.
    std::function<void()> plant;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"a link", [&] { fs::create_symlink(file("victim.txt"), gateway_log); }, "是符号链接"},
      {"a dangling link", [&] { fs::create_symlink(file("absent.txt"), gateway_log); }, "是符号链接"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(gateway_log.c_str(), 0600), 0); }, "不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case planted, since each plant creates gateway.log anew.
    fs::remove(gateway_log);
    c.plant();
    // Would block forever on a FIFO opened without O_NONBLOCK.
    auto cleared = logs::clear_log_files(state_dir().string(), m_runtime);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "清空日志失败 (" + gateway_log.string() + "): " + c.cause);
    EXPECT_EQ(read_file(file("victim.txt")), "precious data\n");
    // A dangling link must not be followed, because opening through it could create its target.
    EXPECT_FALSE(fs::exists(file("absent.txt")));
    // Readers refuse the same entries: the tail gives nothing, and a page read fails with the same
    // cause text after its own prefix.
    EXPECT_TRUE(logs::tail_log_lines(gateway_log, 5).empty());
    auto page = logs::read_log_page(gateway_log, 5, std::nullopt);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "打开日志文件失败: " + c.cause);
  }
}

TEST_F(LogFilesTest, AHardLinkOrALinkedLogsFolderIsReportedAndNothingOutsideIsCut) {
  const fs::path logs_dir = state_dir() / "logs";
  const fs::path elsewhere = m_root / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    fs::path shown;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"a hard link at gateway.log",
       [&] {
         fs::create_directories(logs_dir);
         // A second name for victim.txt inside logs/; truncating it would empty the victim, so a
         // link count above one is refused.
         fs::create_hard_link(file("victim.txt"), logs_dir / "gateway.log");
       },
       logs_dir / "gateway.log", "有多个硬链接"},
      {"logs as a link to another folder",
       [&] {
         fs::create_directories(elsewhere);
         write_file(elsewhere / "gateway.log", "another folder's file\n");
         // The whole logs folder points elsewhere. The error names the folder rather than a file,
         // and nothing inside it is cleared or created.
         fs::create_directory_symlink(elsewhere, logs_dir);
       },
       logs_dir, "是符号链接"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all on a symlink removes only the link, so the previous case's folder elsewhere
    // survives.
    fs::remove_all(logs_dir);
    write_file(file("victim.txt"), "precious data\n");
    c.plant();
    auto cleared = logs::clear_log_files(state_dir().string(), m_runtime);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "清空日志失败 (" + c.shown.string() + "): " + c.cause);
    EXPECT_EQ(read_file(file("victim.txt")), "precious data\n");
  }
  EXPECT_EQ(read_file(elsewhere / "gateway.log"), "another folder's file\n");
  EXPECT_FALSE(fs::exists(elsewhere / "manager.log")) << "nothing created through the link";

  // The state folder itself may be a link (a dotfiles set-up): cleared as usual.
  fs::remove_all(logs_dir);
  const fs::path real_state = m_root / "dotfiles-state";
  fs::create_directories(real_state / "logs");
  write_file(real_state / "logs" / "gateway.log", "old lines\n");
  const fs::path linked_state = m_root / "linked-state";
  fs::create_directory_symlink(real_state, linked_state);
  // Only the logs folder and the files are checked for links; a linked state folder is followed,
  // and the real folder's log is emptied.
  auto cleared = logs::clear_log_files(linked_state.string(), m_runtime);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(fs::file_size(real_state / "logs" / "gateway.log"), 0u);
  EXPECT_TRUE(fs::is_regular_file(real_state / "stdout.log"));
}

// Gathering reads the last lines of each listed file, merges them, drops duplicates and blanks,
// sorts byte-wise and keeps the last ones. With 2: manager gives "a" and "shared line", gateway
// gives "gateway up" and "shared line". That merges to three sorted distinct lines, of which the
// last two are kept.
TEST_F(LogFilesTest, GatheredLinesAreSortedDistinctAndTheNewest) {
  write_file(state_dir() / "logs/manager.log",
             "[2026-05-07 10:00:02] [服务] b\n[2026-05-07 10:00:01] [服务] a\nshared line\n");
  write_file(state_dir() / "logs/gateway.log", "2026-05-07T10:00:03.000+08:00 gateway up\nshared line\n\n");
  const auto files = logs::list_log_file_entries(state_dir().string(), m_runtime);
  // Byte order puts '2' before '[' before 's', so the ISO-stamped line comes first and the
  // untimestamped line last.
  EXPECT_EQ(logs::gather_log_lines(files, 100),
            (std::vector<std::string>{"2026-05-07T10:00:03.000+08:00 gateway up", "[2026-05-07 10:00:01] [服务] a",
                                      "[2026-05-07 10:00:02] [服务] b", "shared line"}));
  EXPECT_EQ(logs::gather_log_lines(files, 2),
            (std::vector<std::string>{"[2026-05-07 10:00:01] [服务] a", "shared line"}))
      << "each file gives its own last lines first";
}

// Exercises the command layer over the same functions. Replies are JSON text, parsed here to check
// fields and key order.
TEST_F(LogFilesTest, Commands) {
  write_file(state_dir() / "logs/manager.log", numbered_lines(5));

  auto listed = call_command("list_log_files", nlohmann::json::object());
  ASSERT_TRUE(listed.ok) << listed.json_text;
  auto entries = nlohmann::ordered_json::parse(listed.json_text);
  ASSERT_GE(entries.size(), 5u);
  // Uses ordered_json and dump() so the key order of the entry is checked, not just its values.
  EXPECT_TRUE(entries[0].dump().starts_with(R"({"id":"operation","label":"管理器日志","path":")"));
  EXPECT_EQ(entries[0]["exists"], true);
  // Five 7-byte lines make 35 bytes. A missing file reports size 0 and a null modification time.
  EXPECT_EQ(entries[0]["size_bytes"], 35);
  EXPECT_TRUE(entries[0]["last_modified_ms"].is_number_unsigned());
  EXPECT_EQ(entries[1]["exists"], false);
  EXPECT_EQ(entries[1]["size_bytes"], 0);
  EXPECT_TRUE(entries[1]["last_modified_ms"].is_null());

  auto page = call_command("get_log_file_page", {{"fileId", "operation"}, {"lines", 2}});
  ASSERT_TRUE(page.ok) << page.json_text;
  auto p = nlohmann::ordered_json::parse(page.json_text);
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  // Field order of a page reply is fixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "before_offset", "next_before_offset", "has_more", "truncated",
                                            "bytes_read", "lines"}));
  EXPECT_EQ(p["lines"], nlohmann::ordered_json({"line 4", "line 5"}));
  EXPECT_EQ(p["has_more"], true);
  EXPECT_EQ(p["next_before_offset"], 21);
  EXPECT_TRUE(p["before_offset"].is_null());

  auto older = call_command("get_log_file_page", {{"fileId", "operation"}, {"beforeOffset", 21}});
  auto o = nlohmann::json::parse(older.json_text);
  EXPECT_EQ(o["lines"], nlohmann::json({"line 1", "line 2", "line 3"}));
  EXPECT_EQ(o["before_offset"], 21);
  EXPECT_EQ(o["has_more"], false);

  // A catalogue file that does not exist gives an empty page rather than an error.
  auto absent = call_command("get_log_file_page", {{"fileId", "gateway"}});
  auto a = nlohmann::json::parse(absent.json_text);
  EXPECT_EQ(a["file"]["exists"], false);
  EXPECT_EQ(a["lines"], nlohmann::json::array());
  EXPECT_EQ(a["has_more"], false);

  auto unknown = call_command("get_log_file_page", {{"fileId", "nope"}});
  EXPECT_FALSE(unknown.ok);
  // Errors are sent as a JSON string, hence the surrounding quotes.
  EXPECT_EQ(unknown.json_text, R"("未知日志文件: nope")");
  // A negative line count is refused rather than converted to an unsigned value.
  auto untyped = call_command("get_log_file_page", {{"fileId", "operation"}, {"lines", -1}});
  EXPECT_FALSE(untyped.ok);

  auto raw = call_command("get_raw_log_files", {{"lines", 1}});
  ASSERT_TRUE(raw.ok);
  auto r = nlohmann::json::parse(raw.json_text);
  EXPECT_EQ(r[0]["lines"], nlohmann::json({"line 5"}));
  // Raw reads follow catalogue order: manager's last line, then gateway, which has no file and so
  // gives an empty list.
  EXPECT_EQ(r[1]["lines"], nlohmann::json::array());

  auto logs = call_command("get_logs", {{"lines", 2}});
  ASSERT_TRUE(logs.ok);
  auto l = nlohmann::json::parse(logs.json_text);
  ASSERT_GE(l.size(), 1u);
}

}  // namespace
