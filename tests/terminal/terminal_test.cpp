/*
 * Integration tests that start real shells through terminal_create_session and observe them
 * through the recorded events in m_events and through terminal_get_snapshot. The pattern is to
 * take mark() as an index into m_events before running a command, then wait for the expected text
 * in that session's output from that index on. Several tests first run "stty -echo; PS1=" and
 * settle, so that echoed input and prompts add no events or bytes to what they count.
 * child_processes shows whether shells are started, kept or reaped.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "store/text.h"
#include "terminal/terminal.h"
#include "terminal/terminal_fixture.h"

namespace {

using namespace terminal_testing;
using namespace terminal;

const std::string kReplacementCharacter = "\xEF\xBF\xBD";

TEST_F(TerminalTest, DefaultSizeAndASecondCreateKeepsTheFirstShell) {
  open("size");
  std::size_t from = mark();
  // stty size prints rows then columns, so "24 100" is a default of 24 rows and 100 columns.
  ASSERT_TRUE(terminal_run_command("size", "stty size"));
  EXPECT_TRUE(wait_output("size", "24 100\r\n", from));
  const auto shells = child_processes();
  ASSERT_EQ(shells.size(), 1u);

  // A second create with an id already in use returns that id, starts no shell, and ignores the
  // size it was given.
  auto again = terminal_create_session("size", 40, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "size");
  const auto after = child_processes();
  ASSERT_EQ(after.size(), 1u) << "no second shell";
  EXPECT_EQ(after[0].first, shells[0].first);
  from = mark();
  ASSERT_TRUE(terminal_run_command("size", "stty size"));
  EXPECT_TRUE(wait_output("size", "24 100\r\n", from)) << "the second call's size is not applied";

  // The resize arguments are columns then rows, since 132, 40 makes stty print "40 132".
  ASSERT_TRUE(terminal_resize("size", 132, 40));
  from = mark();
  ASSERT_TRUE(terminal_run_command("size", "stty size"));
  EXPECT_TRUE(wait_output("size", "40 132\r\n", from));
}

TEST_F(TerminalTest, TheShellGetsItsFolderAndEnvironment) {
  // Variables exported by the env file in the state folder and the gateway token from the config
  // file must both reach the shell. The shell must also start in m_home with TERM set to
  // xterm-256color.
  store_testing::write_file(state_dir() / "env", "export VEXLAN_TERM_PROBE=\"from-env-file\"\n");
  store_testing::write_file(config_path(),
                            R"({"gateway":{"auth":{"mode":"token","token":"tok-123"}}})");
  open("env");
  const std::size_t from = mark();
  ASSERT_TRUE(terminal_run_command(
      "env", "printf '<%s|%s|%s|%s|%s>\\n' \"$TERM\" \"$PWD\" \"$OPENCLAW_STATE_DIR\" "
             "\"$VEXLAN_TERM_PROBE\" \"$OPENCLAW_GATEWAY_TOKEN\""));
  EXPECT_TRUE(wait_output("env",
                          "<xterm-256color|" + m_home.string() + "|" + state_dir().string() +
                              "|from-env-file|tok-123>",
                          from));
}

TEST_F(TerminalTest, ChineseSplitAcrossReadsArrivesIntact) {
  open("zh");
  const std::size_t from = mark();
  // 你 (E4 BD A0) and 好 (E5 A5 BD) and 😀 (F0 9F 98 80), each cut between two writes that
  // reach the reader apart.
  ASSERT_TRUE(terminal_run_command(
      "zh", "printf '\\344'; sleep 0.3; printf '\\275\\240\\345\\245'; sleep 0.3; "
            "printf '\\275\\360\\237\\230'; sleep 0.3; printf '\\200<end>\\n'"));
  ASSERT_TRUE(wait_output("zh", "<end>\r\n", from));
  const auto events = m_events.all();
  std::size_t pieces = 0;
  for (std::size_t i = from; i < events.size(); ++i) {
    pieces += events[i].name == "terminal:data";
  }
  // At least four data events proves the bytes really were split. The absence of any replacement
  // character then proves partial bytes were held across reads rather than rejected.
  EXPECT_GE(pieces, 4u) << "the writes should arrive as separate events";
  const std::string output = session_output(events, "zh", from);
  EXPECT_NE(output.find("你好😀<end>"), std::string::npos) << output;
  EXPECT_EQ(output.find(kReplacementCharacter), std::string::npos) << output;

  auto snapshot = terminal_get_snapshot("zh");
  ASSERT_TRUE(snapshot);
  EXPECT_NE(snapshot->find("你好😀<end>"), std::string::npos);
  EXPECT_EQ(snapshot->find(kReplacementCharacter), std::string::npos);
}

TEST_F(TerminalTest, OneShortOutputIsOneEventWithData) {
  open("short");
  ASSERT_TRUE(terminal_run_command("short", "stty -echo; PS1="));
  settle();
  const std::size_t from = mark();
  ASSERT_TRUE(terminal_run_command("short", "sleep 0.2; printf 'done\\n'"));
  ASSERT_TRUE(wait_output("short", "done", from));
  settle();
  const auto events = m_events.all();
  // Echo and prompt are off, so one short output must produce exactly one event, in the
  // single-text form with data set. settle lets any later events show up before they are counted.
  ASSERT_EQ(events.size(), from + 1) << session_output(events, "short", from);
  const json& payload = events[from].payload;
  EXPECT_EQ(payload, (json{{"session_id", "short"}, {"data", "done\r\n"}, {"chunks", nullptr}}));
}

TEST_F(TerminalTest, AFastStreamComesInBoundedBatches) {
  open("fast");
  ASSERT_TRUE(terminal_run_command("fast", "stty -echo; PS1="));
  settle();
  const std::size_t from = mark();
  constexpr std::size_t kBytes = 2'000'000;
  ASSERT_TRUE(terminal_run_command(
      "fast", "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' 'a'; printf '<end>'"));
  ASSERT_TRUE(wait_output("fast", "<end>", from, 30s));
  settle();
  const auto events = m_events.all();
  std::size_t total = 0, full_by_bytes = 0;
  for (std::size_t i = from; i < events.size(); ++i) {
    const auto texts = event_texts(events[i].payload);
    std::size_t bytes = 0;
    for (const auto& t : texts) {
      bytes += t.size();
    }
    total += bytes;
    EXPECT_LE(texts.size(), 12u);
    // Flushed as soon as it reaches 32,768 bytes: the last text is what crossed the line.
    EXPECT_LT(bytes - texts.back().size(), 32'768u);
    full_by_bytes += bytes >= 32'768;
  }
  EXPECT_EQ(total, kBytes + 5);
  EXPECT_GT(full_by_bytes, 0u);
  // Fewer than kBytes / 4096 = 488 events means reads were grouped into batches rather than sent
  // one per event.
  EXPECT_LT(events.size() - from, kBytes / 4096) << "batches, not one event per read";
}

TEST_F(TerminalTest, TheSnapshotHoldsExactlyTheOutputSentAsEvents) {
  // The page tells live output it already holds from new output by this: a snapshot
  // read while output streams holds every event sent before it and none sent after.
  open("sync");
  ASSERT_TRUE(terminal_run_command("sync", "stty -echo; PS1="));
  settle();
  ASSERT_TRUE(terminal_run_command("sync", "seq 1 300000; echo '<end>'"));
  int reads = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    // Output is read from events before and after the snapshot. The snapshot must be at least as
    // long as the earlier output and a prefix of the later output.
    const std::string before = session_output(m_events.all(), "sync");
    auto snapshot = terminal_get_snapshot("sync");
    ASSERT_TRUE(snapshot);
    const std::string after = session_output(m_events.all(), "sync");
    ASSERT_LE(before.size(), snapshot->size());
    ASSERT_EQ(after.substr(0, snapshot->size()), *snapshot) << "read " << reads;
    ended = after.find("<end>") != std::string::npos;
    ++reads;
  }
  EXPECT_TRUE(ended);
  // More than three reads ensures that some snapshots were taken while output was still streaming.
  EXPECT_GT(reads, 3);
}

TEST_F(TerminalTest, ExitGivesTheRestThenOneExitEventAndLeavesNoZombie) {
  open("exit");
  const std::size_t from = mark();
  ASSERT_TRUE(terminal_run_command("exit", "printf 'bye\\n'; exit 3"));
  // The exit event is waited for first, then settle catches anything sent late. That is how the
  // test shows no output follows the exit event and no second exit event appears.
  ASSERT_TRUE(m_events.wait([](const auto& events) { return exit_count(events, "exit") > 0; }, 10s));
  settle(300ms);
  const auto events = m_events.all();
  EXPECT_NE(session_output(events, "exit", from).find("bye\r\n"), std::string::npos);
  EXPECT_EQ(exit_count(events, "exit"), 1u);
  EXPECT_EQ(events.back().name, "terminal:exit") << "the output comes first";
  EXPECT_EQ(events.back().payload, (json{{"session_id", "exit"}, {"exit_code", 3}}));

  for (auto result : {terminal_get_snapshot("exit").error(),
                      std::string(terminal_write("exit", "x").error()),
                      std::string(terminal_resize("exit", 80, 24).error()),
                      std::string(terminal_close("exit").error())}) {
    // Once the shell has exited, every call on the id returns the same not-found message.
    EXPECT_EQ(result, "找不到终端会话: exit");
  }
  EXPECT_TRUE(child_processes().empty()) << "the shell is reaped";

  // The id is free again: a fresh shell with an empty snapshot.
  open("exit");
  auto snapshot = terminal_get_snapshot("exit");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->find("bye"), std::string::npos);
}

TEST_F(TerminalTest, CloseLeadsToOneExitEventAndAReapedShell) {
  open("close");
  ASSERT_EQ(child_processes().size(), 1u);
  // close kills and reaps the shell before returning and removes the session at once. The exit
  // event arrives later, with a null exit_code.
  ASSERT_TRUE(terminal_close("close"));
  EXPECT_TRUE(child_processes().empty()) << "killed and reaped by the close itself";
  EXPECT_EQ(terminal_get_snapshot("close").error(), "找不到终端会话: close");
  ASSERT_TRUE(m_events.wait([](const auto& events) { return exit_count(events, "close") > 0; }, 5s));
  settle(300ms);
  const auto events = m_events.all();
  EXPECT_EQ(exit_count(events, "close"), 1u);
  EXPECT_EQ(events.back().payload, (json{{"session_id", "close"}, {"exit_code", nullptr}}));
}

TEST_F(TerminalTest, AnOldReaderEndingLateLeavesTheNewSessionInPlace) {
  open("reuse");
  // A background job that outlives the shell keeps the old terminal open for a second.
  ASSERT_TRUE(terminal_run_command("reuse", "(trap '' HUP; exec sleep 1) &"));
  settle(200ms);
  ASSERT_TRUE(terminal_close("reuse"));
  auto created = terminal_create_session("reuse", std::nullopt, std::nullopt);
  ASSERT_TRUE(created);
  ASSERT_TRUE(m_events.wait([](const auto& events) { return exit_count(events, "reuse") > 0; }, 5s));
  std::this_thread::sleep_for(200ms);

  auto snapshot = terminal_get_snapshot("reuse");
  ASSERT_TRUE(snapshot) << "the new session is still in the map";
  const std::size_t from = mark();
  // The shell removes the empty quotes, so "alive" can only come from running the command and not
  // from the echoed command line.
  ASSERT_TRUE(terminal_run_command("reuse", "echo al''ive"));
  EXPECT_TRUE(wait_output("reuse", "alive\r\n", from));
}

TEST_F(TerminalTest, TheSnapshotKeepsAtMost4MiBOfValidText) {
  open("big");
  ASSERT_TRUE(terminal_run_command("big", "stty -echo"));
  settle();
  const std::size_t from = mark();
  // 420,000 lines of "你好世界\r\n" are about 5.6 MiB once the terminal adds the CRs.
  ASSERT_TRUE(terminal_run_command("big", "yes 你好世界 | head -n 420000; echo '<end>'"));
  ASSERT_TRUE(wait_output("big", "<end>", from, 60s));
  auto snapshot = terminal_get_snapshot("big");
  ASSERT_TRUE(snapshot);
  // The cap is 4,194,304 bytes. It can fall short only by a character cut at the front, which
  // accounts for the slack of 4.
  EXPECT_LE(snapshot->size(), 4'194'304u);
  EXPECT_GT(snapshot->size(), 4'194'304u - 4);
  EXPECT_TRUE(store::is_valid_utf8(*snapshot));
  EXPECT_EQ(snapshot->find(kReplacementCharacter), std::string::npos);
  // "<end>" being present shows that the kept part is the newest output, not the oldest.
  EXPECT_NE(snapshot->find("<end>"), std::string::npos);
}

TEST_F(TerminalTest, AShellThatCannotStartLeavesNothingBehind) {
  ::setenv("SHELL", "/no/such/shell", 1);
  auto created = terminal_create_session("missing", std::nullopt, std::nullopt);
  ASSERT_FALSE(created);
  // The error carries the system's reason for the failed start. No session is entered in the map
  // and no child process is left behind.
  EXPECT_EQ(created.error(), "启动终端 Shell 失败: No such file or directory");
  EXPECT_EQ(terminal_get_snapshot("missing").error(), "找不到终端会话: missing");
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(TerminalTest, CommandsDecodeTheirArguments) {
  using store_testing::call_command;
  // Arguments arrive as JSON named sessionId, cols and rows, with rows left out here. The reply is
  // the id as JSON text.
  auto created = call_command("terminal_create_session", {{"sessionId", "rows"}, {"cols", 90}});
  ASSERT_TRUE(created.ok) << created.json_text;
  EXPECT_EQ(created.json_text, "\"rows\"");
  m_opened.push_back("rows");
  // The session was made without open, so the test waits for the prompt from event 0 before
  // marking.
  ASSERT_TRUE(wait_output("rows", kPrompt, 0));
  const std::size_t from = mark();
  auto ran = call_command("terminal_run_command", {{"sessionId", "rows"}, {"command", "stty size"}});
  EXPECT_EQ(ran.json_text, "null");
  // The omitted rows fall back to 24.
  EXPECT_TRUE(wait_output("rows", "24 90\r\n", from));

  auto bad = call_command("terminal_resize", {{"sessionId", "rows"}, {"cols", 70000}, {"rows", 5}});
  EXPECT_FALSE(bad.ok);
  auto missing = call_command("terminal_resize", {{"sessionId", "rows"}, {"cols", 80}});
  // Both an out-of-range cols and a missing rows must fail decoding.
  EXPECT_FALSE(missing.ok);
  auto unknown = call_command("terminal_get_snapshot", {{"sessionId", "nobody"}});
  EXPECT_EQ(unknown.json_text, "\"找不到终端会话: nobody\"");
}

}  // namespace
