// The installer's messages: progress throttling, link redaction and the live stream.

#include "install/installer_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/events.h"
#include "install/install_fixture.h"

namespace {

using namespace std::chrono_literals;
using install_testing::InstallTest;

// Detaches the log stream and clears the event sink so that no forwarder or sink carries over into
// the next test.
class InstallerLogTest : public InstallTest {
 protected:
  void TearDown() override {
    install::detach_installer_log_stream();
    events::set_sink(nullptr);
    InstallTest::TearDown();
  }
};

// Each case starts from an empty manager.log and last = 0. For 3, 7, 9 and 12 of 100: 3 is under 5
// above 0, 7 is reported, 9 is only 2 above 7, and 12 is 5 above 7. Percentages round to nearest,
// so 995/1000 gives 100 and 994/1000 gives 99. After 100 is reported, later calls report nothing,
// even past the total, except with total 0, where every call reports 100. Without a step nothing
// is written.
TEST_F(InstallerLogTest, ProgressIsThrottledToFivePointSteps) {
  struct Case {
    const char* name;
    bool with_step;
    std::uint64_t total;
    std::vector<std::uint64_t> done;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"3, 7, 9 and 12 percent", true, 100, {3, 7, 9, 12}, {7, 12}},
      {"99.5 percent rounds up to 100", true, 1000, {995}, {100}},
      {"99.4 percent stays below", true, 1000, {994}, {99}},
      {"total 0 gives 100 at once", true, 0, {0}, {100}},
      {"100 is reported once, also past the total", true, 1000, {995, 998, 1000, 1200}, {100}},
      {"total 0 gives 100 at every call", true, 0, {0, 5}, {100, 100}},
      {"no step reports nothing", false, 100, {10, 50, 100}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(manager_log());
    std::uint8_t last = 0;
    const auto step = c.with_step ? std::optional(install::kNodeDownload) : std::nullopt;
    for (auto done : c.done) {
      install::advance_progress(last, step, done, c.total);
    }
    EXPECT_EQ(progress_of("node-download"), c.want);
  }
}

// installer_progress writes the 0 line directly. advance_progress then starts from last = 0, so 3
// is still held back, and the first logged line is the 0 line with its label.
TEST_F(InstallerLogTest, AnOperationReportsZeroThenTheThrottledSteps) {
  std::uint8_t last = 0;
  install::installer_progress(install::kOpenclawWrite, 0);
  for (std::uint64_t done : {3, 7, 9, 12}) {
    install::advance_progress(last, install::kOpenclawWrite, done, 100);
  }
  EXPECT_EQ(progress_of("openclaw-write"), (std::vector<int>{0, 7, 12}));
  EXPECT_EQ(logged().front(), "[进度] openclaw-write|0|写入 OpenClaw 目录");
}

// Each step has a fixed id and label, and a line has the form "[进度] id|percent|label".
TEST_F(InstallerLogTest, ProgressLinesKeepTheirExactForm) {
  struct Case {
    install::ProgressStep step;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {install::kNodeDownload, "[进度] node-download|100|下载 Node Runtime"},
           {install::kOpenclawDownload, "[进度] openclaw-download|100|下载 OpenClaw 资源"},
           {install::kNodeDeploy, "[进度] node-deploy|100|部署 Node Runtime"},
           {install::kOpenclawDeploy, "[进度] openclaw-deploy|100|部署 OpenClaw 资源"},
           {install::kOpenclawWrite, "[进度] openclaw-write|100|写入 OpenClaw 目录"},
           {install::kClientDownload, "[进度] client-download|100|下载客户端更新包"},
       }) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(install::progress_line(c.step, 100), c.want);
  }
  EXPECT_EQ(install::progress_line(install::kNodeDeploy, 5), "[进度] node-deploy|5|部署 Node Runtime");
}

TEST(RedactLinks, ReplacesLinksAndJoinsWithSingleSpaces) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"address among words, double spaces", "请求下载资源失败:  https://cdn.example.com/a/node.zip  超时",
       "请求下载资源失败: [已隐藏链接] 超时"},
      {"http too, leading and trailing blanks", "  error sending request for url (http://127.0.0.1:9/x) ",
       "error sending request for url (http://127.0.0.1:9/x)"},
      {"a piece that starts with the scheme", "GET http://127.0.0.1:9/x failed", "GET [已隐藏链接] failed"},
      {"upper-case scheme stays", "HTTPS://EXAMPLE.COM/x", "HTTPS://EXAMPLE.COM/x"},
      {"ideographic space separates", "失败\u3000https://example.com/x\u3000结束", "失败 [已隐藏链接] 结束"},
      {"tabs and line breaks separate", "a\thttps://x\nb", "a [已隐藏链接] b"},
      {"short pieces stay", "http: https:/ http", "http: https:/ http"},
      {"only spaces", "   \u3000 ", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::redact_links(c.text), c.want);
  }
}

// Events a forwarder emitted. Shared, since a forwarder thread may outlive a test's scope.
struct Capture {
  // Records each event's name and parsed payload under the mutex, and notifies waiters after the
  // lock is released.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<nlohmann::json> payloads;
  std::vector<std::string> names;

  // The emitter holds the shared_ptr, so a late forwarder call still finds a live Capture; it
  // always returns true.
  static logs::EventEmitter emitter(const std::shared_ptr<Capture>& self) {
    return [self](std::string_view name, const JsonText& payload) {
      {
        std::lock_guard lock(self->mutex);
        self->names.emplace_back(name);
        self->payloads.push_back(nlohmann::json::parse(payload.text));
      }
      self->arrived.notify_all();
      return true;
    };
  }
  bool wait_events(std::size_t n, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return payloads.size() >= n; });
  }
};

// Drops everything up to the first "] ", so a forwarded line must carry a bracketed prefix ahead
// of the message, which keeps its own "[安装] ".
std::string message_of(const nlohmann::json& line) {
  const std::string text = line.get<std::string>();
  return text.substr(text.find("] ") + 2);
}

// Sixteen lines must leave in one event, with "lines" filled and "line" null, without the
// forwarder waiting for a quiet spell; all sixteen also reach manager.log.
TEST_F(InstallerLogTest, SixteenLinesLeaveAsOneBatchWithoutWaitingForQuiet) {
  auto capture = std::make_shared<Capture>();
  install::start_installer_log_forwarder(Capture::emitter(capture));
  for (int i = 0; i < 16; ++i) {
    install::installer_log("[安装] 行 " + std::to_string(i));
  }
  ASSERT_TRUE(capture->wait_events(1));
  std::lock_guard lock(capture->mutex);
  ASSERT_EQ(capture->payloads.size(), 1u);
  EXPECT_EQ(capture->names[0], "installer:log");
  const auto& payload = capture->payloads[0];
  EXPECT_TRUE(payload["line"].is_null());
  ASSERT_EQ(payload["lines"].size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(message_of(payload["lines"][i]), "[安装] 行 " + std::to_string(i));
  }
  EXPECT_EQ(logged().size(), 16u);
}

// A single line goes out as "line", serialized before "lines", which is null.
TEST_F(InstallerLogTest, OneLineIsSentAsLineWithLinesNull) {
  auto capture = std::make_shared<Capture>();
  install::start_installer_log_forwarder(Capture::emitter(capture));
  install::installer_log("[安装] 开始处理 Node.js Runtime");
  ASSERT_TRUE(capture->wait_events(1));
  std::lock_guard lock(capture->mutex);
  const auto& payload = capture->payloads[0];
  EXPECT_EQ(payload.dump().find("{\"line\":"), 0u) << "line comes first";
  EXPECT_EQ(message_of(payload["line"]), "[安装] 开始处理 Node.js Runtime");
  EXPECT_TRUE(payload["lines"].is_null());
}

// Detaching flushes the three queued lines as one batch, and a line logged afterwards reaches only
// manager.log. The 300 ms pause gives any stray second event time to show up.
TEST_F(InstallerLogTest, DetachingFlushesWhatTheChannelHolds) {
  auto capture = std::make_shared<Capture>();
  install::start_installer_log_forwarder(Capture::emitter(capture));
  install::installer_log("a");
  install::installer_log("b");
  install::installer_log("c");
  install::detach_installer_log_stream();
  install::installer_log("after the detach");
  ASSERT_TRUE(capture->wait_events(1));
  std::this_thread::sleep_for(300ms);
  std::lock_guard lock(capture->mutex);
  ASSERT_EQ(capture->payloads.size(), 1u);
  const auto& lines = capture->payloads[0]["lines"];
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(message_of(lines[2]), "c");
  EXPECT_EQ(logged().back(), "after the detach");
}

// With a listener but no sink, events::emit reports no delivery, so the counter stays 0 while
// manager.log still gets the line. The sleeps give the forwarder time to run before and after the
// detach.
TEST_F(InstallerLogTest, WithoutTheMainWindowOnlyManagerLogGetsTheLines) {
  // The app's own path: the shared event sink, here with no window behind it.
  events::set_sink(nullptr);
  events::add_listener("installer:log");
  auto delivered = std::make_shared<std::atomic<int>>(0);
  install::start_installer_log_forwarder([delivered](std::string_view name, const JsonText& payload) {
    if (events::emit(name, payload)) {
      ++*delivered;
    }
    return true;
  });
  install::installer_log("[安装] 无窗口时的行");
  std::this_thread::sleep_for(400ms);
  install::detach_installer_log_stream();
  std::this_thread::sleep_for(300ms);
  events::remove_listener("installer:log");
  EXPECT_EQ(*delivered, 0);
  EXPECT_EQ(logged(), (std::vector<std::string>{"[安装] 无窗口时的行"}));
}

}  // namespace
