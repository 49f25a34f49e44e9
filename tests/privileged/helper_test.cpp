#include <gtest/gtest.h>
#include <pwd.h>

#include <fmt/format.h>

#include "privileged/protocol.h"
#include "privileged_fixture.h"
#include "store/file_lock.h"

using namespace privileged_testing;
using privileged::FileLockOperation;

namespace {

/// Requests as pkexec would run them for an ordinary user: the caller is "nobody", who owns the
/// scratch root, the state folder and the files; the helper itself runs as root.
class HelperTest : public PrivilegedTest {
 protected:
  void SetUp() override {
    PrivilegedTest::SetUp();
    if (!need_root_and_attributes()) {
      GTEST_SKIP() << "needs root and a file system that keeps the immutable attribute";
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      GTEST_SKIP() << "no user nobody";
    }
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    m_scratch = m_root / "cache/vexlan/scratch";
    m_state = m_root / "state";
    fs::create_directories(m_scratch);
    fs::create_directories(m_state / "agents");
    give(m_scratch, 0700);
    give(m_state, 0755);
    give(m_state / "agents", 0755);
    for (const char* name : {"A.md", "B.md", "C.md"}) {
      write_file(file(name), std::string("content of ") + name);
      give(file(name), 0640);
    }
  }

  fs::path file(const std::string& name) const { return m_state / "agents" / name; }

  void give(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), m_uid, m_gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  FileFacts nobody_owned(unsigned mode) const { return {m_uid, m_gid, mode, false}; }
  static FileFacts locked() { return {0, 0, 0444, true}; }

  /// Writes a request as the manager would, owned by the caller; gives its path.
  std::string request(FileLockOperation operation, const std::vector<fs::path>& paths) {
    privileged::PrivilegedHelperRequest r;
    r.operation = operation;
    for (const auto& p : paths) {
      r.paths.push_back(p.string());
    }
    r.response_path = response_path().string();
    r.request_username = "nobody";
    r.state_dir = m_state.string();
    return write_request(privileged::serialize_request(r));
  }

  std::string write_request(const std::string& text) {
    const fs::path path = m_scratch / fmt::format("vexlan-file-lock-request-1-{:016x}.json", ++m_count);
    write_file(path, text);
    ::chown(path.c_str(), m_uid, m_gid);
    ::chmod(path.c_str(), 0600);
    return path.string();
  }

  fs::path response_path() const {
    return m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count + 1);
  }

  HelperRun run_as_nobody(const std::string& request_path) {
    return run_helper(request_path, {{"PKEXEC_UID", std::to_string(m_uid)}});
  }

  /// The response of the last request, which the helper hands to the caller.
  privileged::PrivilegedHelperResponse last_response() {
    const fs::path path = m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count);
    EXPECT_EQ(facts(path).uid, m_uid);
    auto parsed = privileged::parse_response(read_file(path));
    EXPECT_TRUE(parsed) << parsed.error();
    fs::remove(path);
    return parsed ? *parsed : privileged::PrivilegedHelperResponse{};
  }

  bool no_response() const {
    return !fs::exists(m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count));
  }

  std::string key(const std::string& name) const { return store::path_to_slash_string(file(name)); }

  uid_t m_uid = 0;
  gid_t m_gid = 0;
  fs::path m_scratch;
  fs::path m_state;
  int m_count = 0;
};

TEST_F(HelperTest, LockRecordsTheFirstOwnerAndUnlockGivesItBack) {
  auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md"), file("B.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(last_response().success);
  for (const char* name : {"A.md", "B.md"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(facts(file(name)), locked());
    EXPECT_TRUE(write_refused(file(name)));
  }
  auto entries = state_entries(m_state);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[key("A.md")].uid, m_uid);
  EXPECT_EQ(entries[key("A.md")].gid, m_gid);
  EXPECT_EQ(entries[key("A.md")].mode, 0640u);

  // Locked again, now owned by root: the first record stays.
  run = run_as_nobody(request(FileLockOperation::lock, {file("A.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  EXPECT_EQ(state_entries(m_state)[key("A.md")].uid, m_uid);

  run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md"), file("B.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(last_response().success);
  EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
  EXPECT_EQ(facts(file("B.md")), nobody_owned(0640));
  EXPECT_TRUE(state_entries(m_state).empty());
  EXPECT_EQ(read_file(file("A.md")), "content of A.md");
}

TEST_F(HelperTest, AFailurePartWayKeepsTheRecordsOfWhatItLocked) {
  const fs::path missing = file("missing.md");
  auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md"), missing, file("C.md")}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "锁定文件不存在: " + missing.string() + "\n");
  const auto response = last_response();
  EXPECT_FALSE(response.success);
  EXPECT_EQ(response.error, "锁定文件不存在: " + missing.string());
  EXPECT_EQ(facts(file("A.md")), locked());
  EXPECT_EQ(facts(file("C.md")), nobody_owned(0640));
  const auto entries = state_entries(m_state);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.at(key("A.md")).mode, 0640u);

  // So a later unlock gives A its own owner and mode back, not 0644.
  run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
}

TEST_F(HelperTest, UnlockNeverGivesBackSetIdBitsOrAnotherOwner) {
  struct Case {
    const char* name;
    store::PrivilegedLockStateEntry entry;  // as the state file says
    FileFacts want;
  };
  const std::vector<Case> cases = {
      {"set-user-id dropped", {m_uid, m_gid, 04755}, nobody_owned(0755)},
      {"root stays root", {0, 0, 02644}, {0, 0, 0644, false}},
      {"another user becomes the caller", {1234, m_gid, 0600}, nobody_owned(0600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md")}));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    // A record the user's own processes could have written.
    write_file(m_state / store::kLockStateFileName,
               store::serialize_file_lock_state({{key("A.md"), c.entry}}));
    run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md")}));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    EXPECT_EQ(facts(file("A.md")), c.want);
    give(file("A.md"), 0640);
  }

  // Without a record: the caller's own ids and 0644. A file that is gone drops its record.
  const fs::path gone = file("gone.md");
  write_file(m_state / store::kLockStateFileName,
             store::serialize_file_lock_state({{key("gone.md"), {m_uid, m_gid, 0600}}}));
  ::chown(file("B.md").c_str(), 0, 0);
  auto run = run_as_nobody(request(FileLockOperation::unlock, {file("B.md"), gone}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(facts(file("B.md")), nobody_owned(0644));
  EXPECT_TRUE(state_entries(m_state).empty());
}

TEST_F(HelperTest, TargetsItMustNotTouchAreRefused) {
  fs::create_directories(m_root / "outside");
  write_file(m_root / "outside/secret", "root's");
  fs::create_symlink(m_root / "outside/secret", file("link.md"));
  fs::create_directory_symlink(m_root / "outside", m_state / "swapped");
  struct Case {
    const char* name;
    fs::path target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a link", file("link.md"), "文件锁目标不能是符号链接: " + file("link.md").string()},
      {"outside the home and the state folder", m_root / "outside/secret",
       "文件锁目标不在用户主目录或 OpenClaw 状态目录内: " + (m_root / "outside/secret").string()},
      {"through a folder swapped for a link", m_state / "swapped/secret",
       "文件锁目标不在用户主目录或 OpenClaw 状态目录内: " + (m_state / "swapped/secret").string()},
      {"a folder", m_state / "agents", "文件锁目标不是普通文件: " + (m_state / "agents").string()},
      {"a relative path", "agents/A.md", "文件锁目标必须是绝对路径: agents/A.md"},
  };
  const FileFacts before = facts(m_root / "outside/secret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto op : {FileLockOperation::lock, FileLockOperation::unlock}) {
      auto run = run_as_nobody(request(op, {c.target}));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, c.error + "\n");
      EXPECT_EQ(last_response().error, c.error);
    }
  }
  EXPECT_EQ(facts(m_root / "outside/secret"), before);
  EXPECT_EQ(read_file(m_root / "outside/secret"), "root's");
}

TEST_F(HelperTest, RequestsItCannotTrustGetNoResponse) {
  const std::string base = request(FileLockOperation::lock, {file("A.md")});

  // Planted by someone else: the caller does not own the request.
  ::chown(base.c_str(), 0, 0);
  auto run = run_as_nobody(base);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "读取 helper 请求失败 (" + base + "): 请求文件不属于调用者，或可被他人写入\n");
  EXPECT_TRUE(no_response());

  // Others may write it.
  ::chown(base.c_str(), m_uid, m_gid);
  ::chmod(base.c_str(), 0622);
  run = run_as_nobody(base);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(no_response());
  ::chmod(base.c_str(), 0600);

  // A scratch root that is a link.
  const fs::path linked = m_root / "linked-scratch";
  fs::create_directory_symlink(m_scratch, linked);
  const std::string through_link = (linked / fs::path(base).filename()).string();
  run = run_as_nobody(through_link);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "读取 helper 请求失败 (" + through_link +
                         "): 请求所在的目录是符号链接或不是目录\n");
  EXPECT_TRUE(no_response());

  // Another user's name in the request.
  privileged::PrivilegedHelperRequest r;
  r.paths = {file("A.md").string()};
  r.response_path = response_path().string();
  r.request_username = "root";
  r.state_dir = m_state.string();
  run = run_as_nobody(write_request(privileged::serialize_request(r)));
  EXPECT_EQ(run.err, "helper 请求的用户与调用者不符: root\n");
  EXPECT_TRUE(no_response());

  // A response anywhere but beside the request.
  r.request_username = "nobody";
  r.response_path = (m_state / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count + 1)).string();
  run = run_as_nobody(write_request(privileged::serialize_request(r)));
  EXPECT_EQ(run.err, "helper 响应路径无效: " + r.response_path + "\n");
  EXPECT_FALSE(fs::exists(r.response_path));

  // A state folder the caller does not own: answered, nothing touched.
  r.response_path = response_path().string();
  r.state_dir = m_root.string();
  run = run_as_nobody(write_request(privileged::serialize_request(r)));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_response().error, "helper 状态目录无效 (" + m_root.string() + "): 不属于调用者");
  EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
}

TEST_F(HelperTest, ABrokenRequestIsRefusedBeforeAnythingIsTouched) {
  privileged::PrivilegedHelperRequest r;
  r.paths = {file("A.md").string()};
  r.request_username = "nobody";
  r.state_dir = m_state.string();
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string members =
      fmt::format(R"("paths": ["{}"], "response_path": "{}", "state_dir": "{}")",
                  file("A.md").string(), response_path().string(), m_state.string());
  const std::vector<Case> cases = {
      {"operation LOCK", R"({"operation": "LOCK", "request_username": "nobody", )" + members + "}"},
      {"no request_username", R"({"operation": "lock", )" + members + "}"},
      {"a member named twice",
       R"({"operation": "lock", "operation": "lock", "request_username": "nobody", )" + members + "}"},
      {"text after the object",
       R"({"operation": "lock", "request_username": "nobody", )" + members + "} {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_as_nobody(write_request(c.text));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("解析 helper 请求失败: ")) << run.err;
    EXPECT_TRUE(no_response());
    EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
    EXPECT_FALSE(fs::exists(m_state / store::kLockStateFileName));
  }
}

TEST(HelperMode, NoRequestPathFailsWithTheReadFailure) {
  runner::PreparedCommand command{VEXLAN_BINARY, {std::string(privileged::kHelperFlag)}, {}, std::nullopt};
  auto ran = runner::run_process(command);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status.code, 1);
  EXPECT_EQ(ran->err, "读取 helper 请求失败 (): No such file or directory (os error 2)\n");
  EXPECT_EQ(ran->out, "");
}

}  // namespace
