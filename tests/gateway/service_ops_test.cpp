// The background start and restart, the streamed stop and the version answers.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "gateway/gateway_fixture.h"
#include "gateway/owner_record.h"

namespace {

using namespace gateway_testing;
using store_testing::call_command;

// The lines of every "service:log" batch, in order. Shared: a forwarder may outlive a test.
struct StreamCapture {
  // Guards `lines`, because the emitter can append from another thread while the test thread takes
  // a snapshot.
  std::mutex mutex;
  std::vector<std::string> lines;

  // The closure holds a shared_ptr to the capture, so the capture lives as long as any forwarder
  // keeps the emitter. A payload with a "lines" array adds each entry in order. Any other payload
  // adds its single "line" member. The closure always returns true.
  static logs::EventEmitter emitter(const std::shared_ptr<StreamCapture>& self) {
    return [self](std::string_view event, const JsonText& payload) {
      EXPECT_EQ(event, "service:log");
      const json p = json::parse(payload.text);
      std::lock_guard lock(self->mutex);
      if (p["lines"].is_array()) {
        for (const auto& line : p["lines"]) {
          self->lines.push_back(line.get<std::string>());
        }
      } else {
        self->lines.push_back(p["line"].get<std::string>());
      }
      return true;
    };
  }
  // Copies the lines under the lock, so callers can scan them without holding the mutex while the
  // emitter keeps appending.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
  // Waits for a line that ends with `tail`.
  bool wait_for_line(const std::string& tail, std::chrono::milliseconds limit = 10s) {
    // The search rescans the whole snapshot on every round, so a line that arrived before the call
    // also counts. With the default 10 s limit and a 20 ms sleep, that is about 500 rounds before
    // it gives up.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : snapshot()) {
        if (line.ends_with(tail)) {
          return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

class ServiceOpsTest : public GatewayTest {};

// The first request is accepted and runs in the background. A second start and a restart made
// while it is still busy get only the busy answers. Exactly one gateway run is recorded.
TEST_F(ServiceOpsTest, TwoQuickStartsRunOneStartAndStreamTheOutcomeLast) {
  install_fake_openclaw();
  record_into_file();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_LISTEN_AFTER_MS", "0", 1);
  auto capture = std::make_shared<StreamCapture>();

  // The answers differ by case: the accepted start gets one sentence, and a start or restart
  // during the background work gets another.
  EXPECT_EQ(gateway::start_service(StreamCapture::emitter(capture)), "服务正在后台继续启动，我会继续等待它就绪。");
  EXPECT_EQ(gateway::start_service(StreamCapture::emitter(capture)), "服务正在后台启动，请稍候。");
  EXPECT_EQ(gateway::restart_service(StreamCapture::emitter(capture)), "服务正在后台继续启动，请稍候。");
  // Waits for the background work to finish before reading its outcome, so the final line is
  // already in the capture.
  wait_background_idle();
  ASSERT_TRUE(capture->wait_for_line("[服务] 后台启动完成: 服务已启动，PID: " +
                                     std::to_string(*gateway::first_port_listener(m_port))));
  const auto lines = capture->snapshot();
  EXPECT_TRUE(lines.front().ends_with("[服务] 开始启动 OpenClaw 服务")) << lines.front();
  EXPECT_NE(lines.back().find("[服务] 后台启动完成: "), std::string::npos) << "the outcome line comes last";
  // Three requests, one spawn: the requests made while busy start nothing of their own.
  EXPECT_EQ(gateway_runs().size(), 1u);

  // Idle again: the next start is accepted, and finds the gateway already running.
  EXPECT_EQ(gateway::start_service(StreamCapture::emitter(capture)), "服务正在后台继续启动，我会继续等待它就绪。");
  wait_background_idle();
  EXPECT_TRUE(capture->wait_for_line("[服务] 后台启动失败: 服务已在运行中"));
  // The outcome line goes both to the stream and to manager.log.
  EXPECT_NE(manager_log().find("[服务] 后台启动失败: 服务已在运行中"), std::string::npos);
  EXPECT_EQ(gateway_runs().size(), 1u);
}

// The fake exits with 1 and nothing listens, so the stop answers "not running". It still streams
// its opening line.
TEST_F(ServiceOpsTest, StopServiceStreamsAndAnswersThroughTheCommandTable) {
  install_fake_openclaw();
  write_local_config();
  ::setenv("FAKE_OPENCLAW_EXIT", "1", 1);
  auto capture = std::make_shared<StreamCapture>();
  const auto stopped = gateway::stop_service(StreamCapture::emitter(capture));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, "服务未在运行");
  EXPECT_TRUE(capture->wait_for_line("[服务] 开始停止 OpenClaw 服务"));

  const auto answer = call_command("stop_service", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  // Through the command table the same answer comes back as a JSON-encoded string, quotes
  // included.
  EXPECT_EQ(answer.json_text, "\"服务未在运行\"");
}

TEST_F(ServiceOpsTest, VersionAnswers) {
  // With no openclaw installed, the answer is JSON null rather than an error.
  EXPECT_EQ(call_command("get_openclaw_version", json::object()).json_text, "null") << "no openclaw installed";
  install_fake_openclaw();
  ::setenv("FAKE_OPENCLAW_STDOUT", "  OpenClaw 2026.5.7 (abc123)\n", 1);
  // The surrounding spaces and the trailing newline of the program's output are trimmed from the
  // answer.
  EXPECT_EQ(call_command("get_openclaw_version", json::object()).json_text, "\"OpenClaw 2026.5.7 (abc123)\"");
  EXPECT_EQ(call_command("get_client_version", json::object()).json_text, "\"0.0.19\"");
}

}  // namespace
