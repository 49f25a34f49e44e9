/*
 * Checks that the configuration, manager-settings and env-file readers refuse a state file that is
 * a FIFO, a link to /dev/zero or larger than the read cap. They must neither block nor read
 * without end, and each must report a fixed cause text. Each risky call goes through within(),
 * which waits a bounded time and then keeps opening the FIFOs for writing, so a stuck reader
 * returns and the test cannot hang. Further tests cover a NUL byte as a parse error that rewrites
 * nothing, many env calls against a FIFO not starving the command workers, and new state folders
 * getting mode 0700.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/command_table.h"
#include "store/config_document.h"
#include "store/env_file.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store_fixture.h"

using namespace store_testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

/// State files that are not regular files: a FIFO with no writer, a link to an endless
/// device, and a file above the read cap.
class SpecialFilesTest : public StoreTest {
 public:
  enum class Kind { fifo, dev_zero, oversize };

 protected:

  void make(const fs::path& path, Kind kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        m_fifos.push_back(path);
        break;
      case Kind::dev_zero:
        fs::create_symlink("/dev/zero", path);
        break;
      case Kind::oversize:
        // Sparse: no disk space, but a size above the cap.
        write_file(path, "{}");
        fs::resize_file(path, store::kMaxReadBytes + 1);
        break;
    }
  }

  /// Runs `work` and waits for it; a reader stuck on a FIFO is set free (a writer opens and
  /// closes it) so that a failing test ends.
  template <class F>
  auto within(std::chrono::seconds limit, F work) {
    auto future = std::async(std::launch::async, std::move(work));
    // in_time is judged once at the limit. The loop after it keeps freeing FIFO readers until the
    // work really ends, because get() would otherwise block on a task still stuck in open or read.
    const bool in_time = future.wait_for(limit) == std::future_status::ready;
    while (future.wait_for(50ms) != std::future_status::ready) {
      release_fifo_readers();
    }
    EXPECT_TRUE(in_time) << "the call blocked";
    return future.get();
  }

  void release_fifo_readers() {
    for (const auto& fifo : m_fifos) {
      // With O_NONBLOCK a write open fails at once when no reader is present, instead of waiting.
      // A reader blocked in open returns once this writer opens, and closing at once gives it end
      // of file.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }

  std::vector<fs::path> m_fifos;
};

struct KindCase {
  const char* name;
  SpecialFilesTest::Kind kind;
  std::string cause;
};

// Each kind pairs with the cause text its error message must end with; the FIFO and the device
// link share one cause.
const std::vector<KindCase>& kind_cases() {
  static const std::vector<KindCase> cases = {
      {"FIFO", SpecialFilesTest::Kind::fifo, "不是普通文件"},
      {"link to /dev/zero", SpecialFilesTest::Kind::dev_zero, "不是普通文件"},
      {"above the cap", SpecialFilesTest::Kind::oversize, "文件过大（超过 64 MiB）"},
  };
  return cases;
}

TEST_F(SpecialFilesTest, ConfigurationReadsFailClearly) {
  for (const auto& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    // Wiping the state folder per row keeps the previous row's special file from affecting the
    // next.
    fs::remove_all(state_dir());
    make(config_path(), c.kind);
    auto doc = within(10s, [] { return store::read_openclaw_config(); });
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "读取配置文件失败: " + c.cause);
    Answer answer = within(10s, [] { return call_command("get_config", json::object()); });
    ASSERT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json_text), "读取配置文件失败: " + c.cause);

    // The config is removed before the settings file is made special, so only one special file
    // exists in this half.
    fs::remove(config_path());
    make(settings_path(), c.kind);
    auto settings = within(10s, [] { return store::read_manager_settings(); });
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), "读取文件失败 (" + settings_path().string() + "): " + c.cause);
  }
}

TEST_F(SpecialFilesTest, EnvFileReadsAsNothingAndWritesFail) {
  const fs::path env = state_dir() / "env";
  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  for (const auto& c : kind_cases()) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state_dir());
    make(env, c.kind);
    // The env readers treat such a file as empty, while set and remove fail. The lstat check
    // proves a failing write did not replace the FIFO or device link with a regular file. The
    // oversize row is exempt because that file is regular from the start.
    EXPECT_EQ(within(10s, [&] { return store::get_env_file_value(env, "K"); }), std::nullopt);
    EXPECT_TRUE(within(10s, [] { return store::read_env_file_map(); }).empty());
    auto set = within(10s, [&] { return store::set_env_file_value(env, "K", "v"); });
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "读取环境文件失败 (" + env.string() + "): " + c.cause);
    auto removed = within(10s, [&] { return store::remove_env_file_value(env, "K"); });
    ASSERT_FALSE(removed);
    struct stat st {};
    ASSERT_EQ(::lstat(env.c_str(), &st), 0);
    EXPECT_FALSE(c.kind != Kind::oversize && S_ISREG(st.st_mode)) << "the file was replaced";
  }
}

TEST_F(SpecialFilesTest, FifoEnvFileDoesNotPinTheWorkers) {
  ::setenv("OPENCLAW_STATE_DIR", state_dir().c_str(), 1);
  make(state_dir() / "env", Kind::fifo);
  // More calls than the pool has workers at most; each must answer, and so must an
  // unrelated call behind them.
  constexpr int kCalls = 300;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  // A read finds nothing; a save fails.
  auto count = [&](bool save, bool ok, const std::string& text) {
    // A save counts as wrong when it succeeds. A read counts as wrong when it fails or answers
    // anything other than JSON null.
    if (save ? ok : (!ok || text != "null")) {
      ++wrong;
    }
    ++answered;
  };
  for (int i = 0; i < kCalls; ++i) {
    // Every tenth call is a save and the rest are reads, so 30 of the 300 are saves.
    const bool save = i % 10 == 0;
    json args = save ? json{{"key", "K"}, {"value", "v"}} : json{{"key", "K"}};
    dispatch::Call call{save ? "save_env_value" : "get_env_value", dispatch::Payload(std::move(args)),
                        [&, save](bool ok, std::string text) { count(save, ok, text); }};
    ASSERT_TRUE(app::dispatch_command(std::move(call)));
  }
  // get_config is queued after all 300 env calls, and no readers are released during its 20-second
  // wait. It answers in time only if the env calls are not holding every worker. Afterwards the
  // remaining answers are awaited while the FIFO readers are released.
  std::promise<bool> config_answered;
  dispatch::Call unrelated{"get_config", dispatch::Payload(json::object()),
                           [&](bool ok, std::string) { config_answered.set_value(ok); }};
  ASSERT_TRUE(app::dispatch_command(std::move(unrelated)));
  auto future = config_answered.get_future();
  const bool in_time = future.wait_for(20s) == std::future_status::ready;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (answered < kCalls && std::chrono::steady_clock::now() < deadline) {
    release_fifo_readers();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(in_time) << "an unrelated call went unanswered";
  EXPECT_TRUE(future.get());
  EXPECT_EQ(answered, kCalls);
  EXPECT_EQ(wrong, 0);
}

TEST_F(SpecialFilesTest, NulByteIsAParseFailureAndNothingIsRewritten) {
  const std::string bytes =
      std::string(R"({"meta": {"manager": {"preventSleep": {"enabled": true}}}})") + '\0' +
      R"({"gateway": {"port": 1}})";
  write_file(config_path(), bytes);
  auto doc = store::read_openclaw_config();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(),
            "解析配置文件失败: parse error at line 1, column 59: a NUL byte is not allowed");
  // The NUL is the 59th byte, just after the first object closes, which gives column 59. The
  // failed read leaves the config's bytes exactly as written and creates no settings file, even
  // though the config holds a manager section.
  EXPECT_EQ(read_file(config_path()), bytes);
  EXPECT_FALSE(fs::exists(settings_path()));

  write_file(settings_path(), std::string("{}\n") + '\0');
  auto settings = store::read_manager_settings();
  ASSERT_FALSE(settings);
  EXPECT_NE(settings.error().find("a NUL byte is not allowed"), std::string::npos);
}

// With umask 0, the mode of a new folder comes from the writer alone. Each folder the writers
// create, at every depth, must end up 0700, while the existing open folder keeps its 0755.
TEST_F(SpecialFilesTest, NewStateFoldersArePrivateUnderAnyUmask) {
  const mode_t old_mask = ::umask(0);
  const fs::path config = m_home / "conf" / "deep" / "openclaw.json";
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  EXPECT_TRUE(store::write_openclaw_config(json::object()));
  EXPECT_TRUE(store::write_manager_settings(json::object()));
  EXPECT_TRUE(store::set_env_file_value(state_dir() / "env", "K", "v"));

  fs::create_directories(m_home / "open");
  fs::permissions(m_home / "open", static_cast<fs::perms>(0755));
  EXPECT_TRUE(store::write_json_file_pretty(m_home / "open" / "new" / "f.json", json::object()));
  ::umask(old_mask);

  for (const fs::path& folder : {state_dir(), m_home / "conf", m_home / "conf" / "deep",
                                 m_home / "open" / "new"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(file_mode(folder), 0700u);
  }
  EXPECT_EQ(file_mode(m_home / "open"), 0755u) << "an existing folder changed its mode";
}

}  // namespace
