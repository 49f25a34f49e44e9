/*
 * Tests the pure pieces of the terminal stream: a UTF-8 decoder fed in read-sized pieces, a
 * byte-capped snapshot, the event batcher, the JSON payload builders, shell choice and
 * command-line endings. decode_pieces drives the decoder the way a reader loop would: feed every
 * read in order, then call finish once. Table tests wrap each case in SCOPED_TRACE so that a
 * failure names the case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/text.h"
#include "terminal/terminal_stream.h"

namespace {

using namespace terminal;

// Expected wherever the decoder rejects bytes. The cases below show it standing in for an
// ill-formed byte, a stray continuation byte, and a lead byte whose character never completes.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string decode_pieces(const std::vector<std::string>& pieces) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (const auto& piece : pieces) {
    // feed returns only whole characters. A partial character stays inside the decoder until a
    // later feed completes it or shows it cannot be completed.
    out += decoder.feed(piece);
  }
  // finish must follow the last feed. It turns a still-incomplete tail into kReplacement, as in
  // the "cut character at the end of output" case; without it those bytes would be lost silently.
  return out + decoder.finish();
}

TEST(TerminalStream, CharactersSplitBetweenReadsArriveWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  };
  const std::string ni = "你";  // E4 BD A0
  const std::string smile = "😀";  // F0 9F 98 80
  // In the "lead byte followed by plain text" case, the held byte is replaced once "z" shows it
  // cannot continue, and "z" itself passes through. An empty read in the middle changes nothing.
  const std::vector<Case> cases = {
      {"three bytes cut after one", {"a" + ni.substr(0, 1), ni.substr(1) + "b"}, "a你b"},
      {"three bytes cut after two", {ni.substr(0, 2), ni.substr(2)}, "你"},
      {"three pieces of one character", {ni.substr(0, 1), ni.substr(1, 1), ni.substr(2)}, "你"},
      {"four bytes cut after three", {smile.substr(0, 3), smile.substr(3)}, "😀"},
      {"four bytes cut after one", {"x" + smile.substr(0, 1), smile.substr(1)}, "x😀"},
      {"an empty read between", {ni.substr(0, 2), "", ni.substr(2)}, "你"},
      {"ill-formed bytes still replaced", {"a\xFF", "b"}, "a" + kReplacement + "b"},
      {"a stray continuation byte", {"\x80", "ok"}, kReplacement + "ok"},
      {"a lead byte followed by plain text", {ni.substr(0, 1), "z"}, kReplacement + "z"},
      {"a cut character at the end of output", {"end" + ni.substr(0, 2)}, "end" + kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_pieces(c.pieces), c.want);
  }
}

// One byte per piece cuts every 3- and 4-byte character at each inner point, between ASCII text
// and a CRLF, so the output must match the input byte for byte.
TEST(TerminalStream, ByteByByteFeedKeepsMixedText) {
  const std::string text = "维克澜 Vexlan — 终端 😀 ok\r\n";
  std::vector<std::string> pieces;
  for (char c : text) {
    pieces.emplace_back(1, c);
  }
  EXPECT_EQ(decode_pieces(pieces), text);
}

// Each limit from 1 to 12 meets cuts at every offset of the 3-byte characters as the pieces pile
// up.
TEST(TerminalStream, SnapshotKeepsTheEndOnCharacterBoundaries) {
  // Every cut point of Chinese text against a small cap.
  for (std::size_t limit = 1; limit <= 12; ++limit) {
    SCOPED_TRACE(limit);
    TerminalSnapshot snapshot(limit);
    std::string all;
    for (int i = 0; i < 20; ++i) {
      const std::string piece = i % 3 == 0 ? "终端" : (i % 3 == 1 ? "a" : "输出b");
      snapshot.append(piece);
      all += piece;
      const std::string text = snapshot.text();
      ASSERT_LE(text.size(), limit);
      ASSERT_TRUE(store::is_valid_utf8(text));
      // The snapshot must be exactly a suffix of everything appended. It must not be some other
      // valid text that happens to fit.
      ASSERT_EQ(all.substr(all.size() - text.size()), text);
      // The longest valid tail within the cap: one character more would not fit.
      const std::size_t before = all.size() - text.size();
      if (before > 0) {
        // Starting at the byte just before the kept tail, walk back over continuation bytes
        // (10xxxxxx) to the lead byte of the character that was dropped. For example, with limit 4
        // after "终端" (6 bytes), the text is "端" and start falls back to 0. Since 6 > 4, no longer
        // valid tail fits.
        std::size_t start = before - 1;
        while ((static_cast<unsigned char>(all[start]) & 0xC0) == 0x80) {
          --start;
        }
        ASSERT_GT(all.size() - start, limit);
      }
    }
  }
}

// 5000 appends into a 1000-byte cap force old output to be dropped many times over. The kept text
// must still be the exact tail.
TEST(TerminalStream, SnapshotCompactsWithoutLosingTheTail) {
  TerminalSnapshot snapshot(1000);
  std::string all;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + "行\n";
    snapshot.append(piece);
    all += piece;
  }
  const std::string text = snapshot.text();
  EXPECT_LE(text.size(), 1000u);
  // Each piece ends in a 3-byte character and a newline, so a valid tail can fall short of the cap
  // only by a cut character. Needing more than 990 bytes shows that dropping old output does not
  // cut far below the cap.
  EXPECT_GT(text.size(), 990u);
  EXPECT_EQ(all.substr(all.size() - text.size()), text);
}

// add returns true when the batch is full: on the 12th text, or once the total bytes reach
// kTerminalBatchBytes.
TEST(TerminalStream, BatchFillsAtTwelveTextsOrTheByteLimit) {
  TerminalBatch by_count;
  for (int i = 1; i <= 11; ++i) {
    EXPECT_FALSE(by_count.add("x")) << i;
  }
  EXPECT_TRUE(by_count.add("x"));
  auto payload = by_count.take_payload("s");
  ASSERT_TRUE(payload);
  EXPECT_EQ((*payload)["chunks"].size(), 12u);
  EXPECT_TRUE(by_count.empty());
  // take_payload empties the batch, and on an empty batch it returns no payload at all.
  EXPECT_FALSE(by_count.take_payload("s")) << "an empty batch emits nothing";

  TerminalBatch by_bytes;
  EXPECT_FALSE(by_bytes.add(std::string(kTerminalBatchBytes - 1, 'a')));
  // kTerminalBatchBytes - 1 bytes is not yet full. One more byte reaches the limit exactly, and
  // that counts as full.
  EXPECT_TRUE(by_bytes.add("b"));
  by_bytes.take_payload("s");
  // take_payload resets the byte total as well as the texts, so "c" alone is far from full.
  EXPECT_FALSE(by_bytes.add("c")) << "the count starts again after a flush";
}

// dump keeps the member order session_id, data, chunks. A single text goes in data with chunks
// null, and two or more go in chunks with data null.
TEST(TerminalStream, PayloadsKeepTheirDeclaredMemberOrder) {
  TerminalBatch one;
  one.add("你好\r\n");
  EXPECT_EQ(one.take_payload("dashboard-terminal")->dump(),
            R"({"session_id":"dashboard-terminal","data":"你好\r\n","chunks":null})");

  TerminalBatch two;
  two.add("a");
  two.add("b");
  EXPECT_EQ(two.take_payload("t")->dump(), R"({"session_id":"t","data":null,"chunks":["a","b"]})");

  EXPECT_EQ(terminal_exit_payload("t", 3).dump(), R"({"session_id":"t","exit_code":3})");
  // With no exit code, exit_code is written as null rather than left out.
  EXPECT_EQ(terminal_exit_payload("t", std::nullopt).dump(), R"({"session_id":"t","exit_code":null})");
}

TEST(TerminalStream, ShellChoice) {
  struct Case {
    const char* name;
    const char* shell_env;
    std::vector<std::string> existing;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"SHELL as it is", " /bin/fish", {"/bin/zsh"}, " /bin/fish"},
      {"blank SHELL falls back to zsh", "  \t", {"/bin/zsh", "/bin/bash"}, "/bin/zsh"},
      {"no SHELL, no zsh: bash", nullptr, {"/bin/bash"}, "/bin/bash"},
      {"empty SHELL, neither: sh", "", {}, "/bin/sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets each case decide which paths exist without touching the file system.
    auto exists = [&](const std::string& path) {
      return std::find(c.existing.begin(), c.existing.end(), path) != c.existing.end();
    };
    // A SHELL that is not blank is returned untouched, leading space included, even though it is
    // not in existing. A blank, empty or null SHELL picks the first of /bin/zsh or /bin/bash that
    // exists, and /bin/sh otherwise.
    EXPECT_EQ(choose_terminal_shell(c.shell_env, exists), c.want);
  }
}

TEST(TerminalStream, RunCommandEndsInOneLineFeed) {
  struct Case {
    std::string command;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"openclaw status", "openclaw status\n"},
      {"ls\n", "ls\n"},
      {"", "\n"},
      {"dir\r\n", "dir\r\n"},
      {"echo a\r", "echo a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // A newline is added unless the command already ends in "\n". A lone trailing "\r" still gets
    // one, and an empty command becomes just "\n".
    EXPECT_EQ(terminal_command_line(c.command), c.want);
  }
}

}  // namespace
