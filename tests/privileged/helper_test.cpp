/*
 * Runs the real helper binary as root for the user nobody and checks what it leaves behind. Each
 * test writes a request into a private scratch root and runs it with PKEXEC_UID set to nobody's
 * uid. It then reads the response and checks each file's owner, mode and immutable attribute, the
 * state file in the caller's folder and the helper's own record. Request and response names share
 * the counter m_count: write_request raises it, so response_path must be called before
 * write_request to name the same number, as request does. The HelperMode tests run the binaries
 * directly to see which program serves the helper flag and what it links.
 */
#include <gtest/gtest.h>
#include <pwd.h>

#include <fmt/format.h>

#include "privileged/protocol.h"
#include "privileged_fixture.h"
#include "store/file_lock.h"
#include "support/temp_dir.h"

using namespace privileged_testing;
using testing_support::TempDir;
using privileged::FileLockOperation;

namespace {

/// Requests as pkexec would run them for an ordinary user: the caller is "nobody", who owns the
/// scratch root, the state folder and the files; the helper itself runs as root.
class HelperTest : public PrivilegedTest {
 protected:
  // Every case needs root and a file system that keeps the immutable attribute, so the test is
  // skipped before anything is built; nobody must exist because its uid is the caller passed
  // through PKEXEC_UID.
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
    // The scratch path repeats the layout file_lock_temp_path builds under XDG_CACHE_HOME, as the
    // protocol test checks.
    m_scratch = m_root / "cache/vexlan/scratch";
    m_state = m_root / "state";
    fs::create_directories(m_scratch);
    fs::create_directories(m_state / "agents");
    // The scratch root, the state folder and agents all belong to nobody. The helper checks who
    // owns the request and the state folder, as RequestsItCannotTrustGetNoResponse shows.
    give(m_scratch, 0700);
    give(m_state, 0755);
    give(m_state / "agents", 0755);
    // Each file starts as nobody's 0640 with its own content. An unlock can then be checked for
    // giving back 0640 rather than a default 0644, and content can be checked as unchanged.
    for (const char* name : {"A.md", "B.md", "C.md"}) {
      write_file(file(name), std::string("content of ") + name);
      give(file(name), 0640);
    }
  }

  fs::path file(const std::string& name) const { return m_state / "agents" / name; }

  // lchown changes a link itself, not its target. An ASSERT inside this void helper returns only
  // from give, so the calling test goes on after a failure.
  void give(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), m_uid, m_gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  // What a file handed back to the caller should look like: nobody's owner and group, the given
  // permission bits, not immutable.
  FileFacts nobody_owned(unsigned mode) const { return {m_uid, m_gid, mode, false}; }
  // What a lock leaves: owned by root, read-only for everyone, immutable.
  static FileFacts locked() { return {0, 0, 0444, true}; }

  /// Writes a request as the manager would, owned by the caller; gives its path.
  std::string request(FileLockOperation operation, const std::vector<fs::path>& paths) {
    // The response path is taken before write_request raises m_count, so it carries the same
    // number as the request about to be written.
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
    // Pre-increment makes the first request number 1. The 16-digit lower-case hex tail is the form
    // is_response_file_name requires, with 1 in the place where file_lock_temp_path puts the
    // process id.
    const fs::path path = m_scratch / fmt::format("vexlan-file-lock-request-1-{:016x}.json", ++m_count);
    // Written by this root process, then handed to nobody with 0600. A request owned by someone
    // else or writable by others gets no response.
    write_file(path, text);
    ::chown(path.c_str(), m_uid, m_gid);
    ::chmod(path.c_str(), 0600);
    return path.string();
  }

  // Names the response for request number m_count + 1, the one write_request will write next.
  fs::path response_path() const {
    return m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count + 1);
  }

  HelperRun run_as_nobody(const std::string& request_path) {
    // PKEXEC_UID is how the helper learns the caller. A request_username that differs from it is
    // refused, and file owners are judged against it.
    return run_helper(request_path, {{"PKEXEC_UID", std::to_string(m_uid)}});
  }

  /// The response of the last request, which the helper hands to the caller.
  privileged::PrivilegedHelperResponse last_response() {
    // Reads the response numbered m_count, which belongs to the last request written. It must be
    // owned by the caller, not root.
    const fs::path path = m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count);
    EXPECT_EQ(facts(path).uid, m_uid);
    auto parsed = privileged::parse_response(read_file(path));
    EXPECT_TRUE(parsed) << parsed.error();
    // Deleted so that no_response and later reads see only what the next run writes.
    fs::remove(path);
    // A response that does not parse yields an empty response so the test can go on; the EXPECT
    // above has already recorded the failure.
    return parsed ? *parsed : privileged::PrivilegedHelperResponse{};
  }

  // True when the helper wrote nothing for the last request. The tests expect this for requests
  // refused before the helper answers.
  bool no_response() const {
    return !fs::exists(m_scratch / fmt::format("vexlan-file-lock-response-1-{:016x}.json", m_count));
  }

  // The slash-string form that both the state file and the record use as the key for a path.
  std::string key(const std::string& name) const { return store::path_to_slash_string(file(name)); }

  /// Puts `entries` into the helper's record for the caller, as an earlier helper may have left
  /// it, each with the identity of the file at its key.
  void write_record(const store::LockStateEntries& entries) {
    // Each entry is bound to the device and inode of the file now at its path, so a file later
    // replaced under the same name does not match. stat follows links here.
    privileged::LockRecord record;
    record.entries = entries;
    for (const auto& [path, entry] : entries) {
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
      record.files[path] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    // record_dir is the folder PrivilegedTest points the helper at through kRecordDirVariable. The
    // record inside is named by the caller's uid.
    fs::create_directories(record_dir());
    ::chmod(record_dir().c_str(), 0700);
    write_file(record_dir() / fmt::format("{}.json", m_uid), privileged::serialize_lock_record(record));
  }

  /// Sets the immutable attribute, as an administrator's chattr +i does.
  static void pin(const fs::path& path) {
    // The attribute is set through a descriptor, so the file is opened read-only first. The
    // EXPECT_FALSE takes a false result as success.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_FALSE(platform::set_immutable_attribute(fd, true));
    ::close(fd);
  }
  static void unpin(const fs::path& path) {
    // Unlike pin, the results of open and of the call are not checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    platform::set_immutable_attribute(fd, false);
    ::close(fd);
  }

  // nobody's uid and gid, filled in SetUp; every ownership check in the tests compares against
  // these.
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  fs::path m_scratch;
  fs::path m_state;
  // Number of the last request written; response names follow it.
  int m_count = 0;
};

TEST_F(HelperTest, LockRecordsTheFirstOwnerAndUnlockGivesItBack) {
  // Locking two files makes both root's, read-only and immutable, so even root cannot open them
  // for writing. The state then holds one entry per file, each keeping nobody's owner and 0640.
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
  // The answer is read only to check its owner and delete it, so the next last_response reads the
  // new one.
  last_response();
  EXPECT_EQ(state_entries(m_state)[key("A.md")].uid, m_uid);

  // Unlock takes owner, group and mode from the record, clears the attribute, empties the state
  // and leaves the content as it was.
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
  // The missing file sits between A and C, so the helper stops there. A is already locked and
  // recorded, while C is never reached.
  auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md"), missing, file("C.md")}));
  EXPECT_EQ(run.status, 1);
  // The same message goes to stderr, with a trailing newline, and into the response's error.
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

// Each case locks A, then overwrites the helper's record as if an earlier lock had saved other
// facts. The unlock uses that record's owner and mode but drops set-id bits: 04755 comes back as
// 0755 and 02644 as 0644.
TEST_F(HelperTest, UnlockGivesBackWhatTheHelpersOwnRecordSaysAndNeverASetIdBit) {
  struct Case {
    const char* name;
    store::PrivilegedLockStateEntry recorded;  // as an earlier lock recorded it
    FileFacts want;
  };
  const std::vector<Case> cases = {
      {"set-user-id dropped", {m_uid, m_gid, 04755}, nobody_owned(0755)},
      {"root stays root", {0, 0, 02644}, {0, 0, 0644, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md")}));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    write_record({{key("A.md"), c.recorded}});
    run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md")}));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    EXPECT_EQ(facts(file("A.md")), c.want);
    // Puts A back at nobody's 0640 so the next case locks the same starting file.
    give(file("A.md"), 0640);
  }
}

// A path spelled with a doubled slash or a dot, or named twice in one request, must fold to one
// key. A lock therefore makes a single entry, and any spelling of the unlock removes it.
TEST_F(HelperTest, OneFileIsOneRecordHoweverItIsSpelled) {
  const std::string plain = file("A.md").string();
  const std::string doubled = (m_state / "agents//A.md").string();
  const std::string dotted = (m_state / "./agents/A.md").string();
  struct Case {
    const char* name;
    std::vector<fs::path> lock;
    std::vector<fs::path> unlock;
  };
  const std::vector<Case> cases = {
      {"unlocked under a doubled slash", {plain}, {doubled}},
      {"locked under a dot", {dotted}, {plain}},
      {"named twice in one lock", {plain, doubled}, {dotted}},
      {"named twice in one unlock", {plain}, {dotted, plain}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 0600 here, so a restored mode can be told apart both from SetUp's 0640 and from 0644.
    give(file("A.md"), 0600);
    auto run = run_as_nobody(request(FileLockOperation::lock, c.lock));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    EXPECT_EQ(facts(file("A.md")), locked());
    const auto entries = state_entries(m_state);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, key("A.md"));

    run = run_as_nobody(request(FileLockOperation::unlock, c.unlock));
    ASSERT_EQ(run.status, 0) << run.err;
    last_response();
    // Its own mode back, not a readable 0644.
    EXPECT_EQ(facts(file("A.md")), nobody_owned(0600));
    EXPECT_TRUE(state_entries(m_state).empty());
  }
}

TEST_F(HelperTest, AForgedStateFileIsOnlyAViewAndChangesNothing) {
  // The user's own processes may write the state file: the helper's record decides.
  auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  EXPECT_EQ(state_entries(m_state)[key("A.md")].mode, 0640u) << "the view mirrors the record";
  // The view is rewritten with a set-user-id mode for A and an entry for a root file, in the
  // format the state file uses.
  write_file(m_state / store::kLockStateFileName,
             store::serialize_file_lock_state({{key("A.md"), {m_uid, m_gid, 04777}},
                                               {key("root.md"), {m_uid, m_gid, 0666}}}));
  // A file of root's that no lock of ours made, which a forged record names.
  write_file(file("root.md"), "root's own");
  ASSERT_EQ(::chmod(file("root.md").c_str(), 0600), 0);

  // The unlock ignores the forged 04777 and gives back the record's 0640, then rewrites the view
  // from the record, which drops the forged root.md line.
  run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
  EXPECT_TRUE(state_entries(m_state).empty()) << "the view was written again from the record";

  // root.md appears only in the forged view, so the helper refuses it as not locked by the file
  // lock and leaves it root's 0600.
  run = run_as_nobody(request(FileLockOperation::unlock, {file("root.md")}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_response().error, "文件不是由文件锁锁定的，已拒绝解锁: " + file("root.md").string());
  EXPECT_EQ(facts(file("root.md")), (FileFacts{0, 0, 0600, false}));
}

TEST_F(HelperTest, HardLinksAndOtherUsersFilesAreRefused) {
  // A hard link into the locked folder to a file of root's elsewhere: unlocking it would hand
  // that file to the caller.
  fs::create_directories(m_root / "outside");
  write_file(m_root / "outside/shadow", "root's secret");
  ASSERT_EQ(::chmod((m_root / "outside/shadow").c_str(), 0600), 0);
  fs::create_hard_link(m_root / "outside/shadow", file("linked.md"));
  write_file(file("theirs.md"), "someone else's");
  ASSERT_EQ(::chown(file("theirs.md").c_str(), 1234, 1234), 0);
  struct Case {
    const char* name;
    fs::path target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a hard link", file("linked.md"), "文件锁目标有多个硬链接，已拒绝: " + file("linked.md").string()},
      {"another user's file", file("theirs.md"), "文件锁目标属于其他用户，已拒绝: " + file("theirs.md").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto op : {FileLockOperation::unlock, FileLockOperation::lock}) {
      auto run = run_as_nobody(request(op, {c.target}));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(last_response().error, c.error);
    }
  }
  // Both files are left just as before the requests, and none of the runs became immutable.
  EXPECT_EQ(facts(m_root / "outside/shadow"), (FileFacts{0, 0, 0600, false}));
  EXPECT_EQ(facts(file("theirs.md")), (FileFacts{1234, 1234, 0644, false}));
}

TEST_F(HelperTest, WithoutARecordNothingIsHandedOverOrTaken) {
  // Locked by someone else: root's and immutable (as an earlier helper or an administrator left
  // it), the caller's own but pinned with chattr +i, root's own plain file.
  write_file(file("root-locked.md"), "x");
  ASSERT_EQ(::chmod(file("root-locked.md").c_str(), 0444), 0);
  pin(file("root-locked.md"));
  // B is the caller's own but pinned, so it is refused like root's files.
  give(file("B.md"), 0600);
  pin(file("B.md"));
  write_file(file("root.md"), "x");
  ASSERT_EQ(::chmod(file("root.md").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path target;
    FileFacts before;
  };
  const std::vector<Case> cases = {
      {"root's, locked", file("root-locked.md"), locked()},
      {"the caller's, pinned", file("B.md"), {m_uid, m_gid, 0600, true}},
      {"root's, plain", file("root.md"), {0, 0, 0600, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_as_nobody(request(FileLockOperation::unlock, {c.target}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(last_response().error, "文件不是由文件锁锁定的，已拒绝解锁: " + c.target.string());
    EXPECT_EQ(facts(c.target), c.before);
    // Nor may a lock take it, to give it away on the next unlock.
    run = run_as_nobody(request(FileLockOperation::lock, {c.target}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(last_response().error,
              "文件锁目标属于 root 或已不可修改，且没有文件锁的锁定记录，已拒绝: " + c.target.string());
    EXPECT_EQ(facts(c.target), c.before);
  }
  // No case got as far as writing the state file.
  EXPECT_FALSE(fs::exists(m_state / store::kLockStateFileName)) << "nothing was recorded";

  // The caller's own plain file has nothing to unlock.
  auto run = run_as_nobody(request(FileLockOperation::unlock, {file("C.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  EXPECT_EQ(facts(file("C.md")), nobody_owned(0640));
}

TEST_F(HelperTest, ARecordOfAReplacedFileDoesNotApplyToTheNewOne) {
  // A and C are locked, then A is deleted and C is replaced by a new root file under its name. The
  // unlock drops A's record because the file is gone and refuses C because its device and inode no
  // longer match. The state ends empty.
  auto run = run_as_nobody(request(FileLockOperation::lock, {file("A.md"), file("C.md")}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  // Both are unpinned first, since an immutable file can be neither removed nor renamed over.
  unpin(file("A.md"));
  unpin(file("C.md"));
  fs::remove(file("A.md"));
  // Made before the old one goes, so it cannot reuse its inode.
  write_file(file("C.new"), "a root file in its place");
  ASSERT_EQ(::chmod(file("C.new").c_str(), 0600), 0);
  fs::rename(file("C.new"), file("C.md"));
  // A file that is gone drops its record; the new file at C's name is not C.
  run = run_as_nobody(request(FileLockOperation::unlock, {file("A.md"), file("C.md")}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_response().error, "文件不是由文件锁锁定的，已拒绝解锁: " + file("C.md").string());
  EXPECT_EQ(facts(file("C.md")), (FileFacts{0, 0, 0600, false}));
  EXPECT_TRUE(state_entries(m_state).empty());
}

// Each target is tried with lock and unlock, and each must leave the outside file's facts and
// content as they were.
TEST_F(HelperTest, TargetsItMustNotTouchAreRefused) {
  fs::create_directories(m_root / "outside");
  write_file(m_root / "outside/secret", "root's");
  fs::create_symlink(m_root / "outside/secret", file("link.md"));
  // swapped is a link to the outside folder, so swapped/secret reads as a path under the state
  // folder yet reaches the outside file. Like the .. case, it shows the check must use where the
  // path leads, not how it is spelled.
  fs::create_directory_symlink(m_root / "outside", m_state / "swapped");
  struct Case {
    const char* name;
    fs::path target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a link", file("link.md"), "文件锁目标不能是符号链接: " + file("link.md").string()},
      {"outside the state folder", m_root / "outside/secret",
       "文件锁目标不在 OpenClaw 状态目录内: " + (m_root / "outside/secret").string()},
      {"out of the state folder by ..", m_state / "agents/../../outside/secret",
       "文件锁目标不在 OpenClaw 状态目录内: " + (m_state / "agents/../../outside/secret").string()},
      {"through a folder swapped for a link", m_state / "swapped/secret",
       "文件锁目标不在 OpenClaw 状态目录内: " + (m_state / "swapped/secret").string()},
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

// Outside the state folder, a file is unlocked only when the helper's record names it. Locking
// that same file, or unlocking another outside file, is refused with the out-of-folder message.
TEST_F(HelperTest, OutsideTheStateFolderOnlyAFileTheRecordNamesThereIsUnlocked) {
  // Locked by an earlier helper that also took files of the home.
  fs::create_directories(m_root / "outside");
  // The record's key is built from the canonical path so that it matches the resolved form of the
  // path the unlock names.
  const fs::path old = fs::canonical(m_root / "outside") / "notes.md";
  const fs::path other = fs::canonical(m_root / "outside") / "other.md";
  for (const auto& path : {old, other}) {
    write_file(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    pin(path);
  }
  // Only old is in the record; other is locked as well but has no entry.
  write_record({{store::path_to_slash_string(old), {m_uid, m_gid, 0640}}});
  auto run = run_as_nobody(request(FileLockOperation::lock, {old}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_response().error, "文件锁目标不在 OpenClaw 状态目录内: " + old.string());
  run = run_as_nobody(request(FileLockOperation::unlock, {other}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_response().error, "文件锁目标不在 OpenClaw 状态目录内: " + other.string());
  EXPECT_EQ(facts(other), locked());

  // old's record wins over its location: it goes back to nobody's 0640 and the view ends empty.
  run = run_as_nobody(request(FileLockOperation::unlock, {old}));
  ASSERT_EQ(run.status, 0) << run.err;
  last_response();
  EXPECT_EQ(facts(old), nobody_owned(0640));
  EXPECT_TRUE(state_entries(m_state).empty());
}

TEST_F(HelperTest, RequestsItCannotTrustGetNoResponse) {
  // One valid lock request whose owner and mode are changed below. Each refusal exits 1 without
  // writing a response.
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
  // The scratch root reached through a link. Even with the same file at the end, the request is
  // refused because its folder is a link.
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
  // A response path in the state folder instead of beside the request is refused, and no file is
  // created there.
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
  // Each text breaks the request format in one way: the case of the operation, a missing member, a
  // duplicate member or trailing text. The helper exits 1 with a parse error, writes no response,
  // leaves A alone and creates no state file.
  privileged::PrivilegedHelperRequest r;
  r.paths = {file("A.md").string()};
  r.request_username = "nobody";
  r.state_dir = m_state.string();
  struct Case {
    const char* name;
    std::string text;
  };
  // The members every case shares, written as raw JSON so the text can hold what serialize_request
  // would never produce.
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

// A NUL ends a name for the system: "<state>/..\0/outside.txt" would pass the check of its
// components and then open the state folder's parent.
TEST_F(HelperTest, ATextHoldingANulByteIsRefusedBeforeAnyStep) {
  // outside.txt is where the first case's path would lead if cut at the NUL. It must keep nobody's
  // 0640.
  const fs::path outside = m_root / "outside.txt";
  write_file(outside, "the caller's own, outside the state folder");
  give(outside, 0640);
  using namespace std::string_literals;
  // spoil changes one member of an otherwise valid request, and member is the name the expected
  // error quotes.
  struct Case {
    const char* name;
    void (*spoil)(privileged::PrivilegedHelperRequest&);
    const char* member;
  };
  // The s suffix makes std::string literals that keep the embedded NUL; a plain string literal
  // would end at it.
  const std::vector<Case> cases = {
      {"a parent folder ending at a NUL",
       [](privileged::PrivilegedHelperRequest& r) { r.paths = {r.state_dir + "/..\0/outside.txt"s}; }, "paths"},
      {"a NUL inside a file's name",
       [](privileged::PrivilegedHelperRequest& r) { r.paths = {r.state_dir + "/agents/A.md\0.bak"s}; }, "paths"},
      {"a NUL in the state folder",
       [](privileged::PrivilegedHelperRequest& r) { r.state_dir += "\0/.."s; }, "state_dir"},
      {"a NUL in the response path",
       [](privileged::PrivilegedHelperRequest& r) { r.response_path += "\0x"s; }, "response_path"},
      {"a NUL in the user name",
       [](privileged::PrivilegedHelperRequest& r) { r.request_username += "\0root"s; }, "request_username"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto op : {FileLockOperation::lock, FileLockOperation::unlock}) {
      privileged::PrivilegedHelperRequest r;
      r.operation = op;
      r.paths = {file("A.md").string()};
      r.response_path = response_path().string();
      r.request_username = "nobody";
      r.state_dir = m_state.string();
      // The NUL reaches the request text through serialize_request, so the refusal must come from
      // the helper, not from the writer.
      c.spoil(r);
      auto run = run_as_nobody(write_request(privileged::serialize_request(r)));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, fmt::format("helper 请求无效: `{}` 含有 NUL 字符，已拒绝\n", c.member));
      EXPECT_TRUE(no_response());
      EXPECT_EQ(facts(outside), nobody_owned(0640));
      EXPECT_EQ(facts(file("A.md")), nobody_owned(0640));
      EXPECT_FALSE(fs::exists(m_state / store::kLockStateFileName));
      // Neither the view nor the helper's own record for nobody may appear.
      EXPECT_FALSE(fs::exists(record_dir() / fmt::format("{}.json", m_uid)));
    }
  }
}

TEST(HelperMode, NoRequestPathFailsWithTheReadFailure) {
  // Only the flag is passed, so the helper reads an empty path. The OS error for that shows up
  // inside the read-failure message, and nothing goes to stdout.
  runner::PreparedCommand command{VEXLAN_HELPER_BINARY, {std::string(privileged::kHelperFlag)}, {}, std::nullopt};
  auto ran = runner::run_process(command);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->status.code, 1);
  EXPECT_EQ(ran->err, "读取 helper 请求失败 (): No such file or directory (os error 2)\n");
  EXPECT_EQ(ran->out, "");
}

TEST(HelperMode, TheWindowedProgramRefusesThePrivilegedMode) {
  TempDir dir;
  const fs::path request = dir.path() / "vexlan-file-lock-request-1-0000000000000001.json";
  write_file(request, "{}");
  // The windowed program is run with and without a request path. Both exit 2, and the request file
  // keeps its "{}".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{std::string(privileged::kHelperFlag), request.string()},
        std::vector<std::string>{std::string(privileged::kHelperFlag)}}) {
    // Traces 2 or 1, telling the two argument lists apart.
    SCOPED_TRACE(args.size());
    runner::PreparedCommand command{VEXLAN_BINARY, args, {{"DISPLAY", ""}}, std::nullopt};
    auto ran = runner::run_process(command);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->status.code, 2);
    EXPECT_EQ(ran->err, "vexlan 不运行高权限文件锁 helper，该模式只由 vexlan-helper 提供\n");
  }
  EXPECT_EQ(read_file(request), "{}");
}

TEST(HelperMode, TheHelperProgramNeedsNoWindowLibrary) {
  // What the dynamic loader would map for it: no GTK, no WebKit, no tray.
  runner::PreparedCommand command{"ldd", {VEXLAN_HELPER_BINARY}, {}, std::nullopt};
  auto ran = runner::run_process(command);
  if (!ran || !ran->status.success()) {
    GTEST_SKIP() << "ldd is not available";
  }
  for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libayatana"}) {
    EXPECT_EQ(ran->out.find(library), std::string::npos) << library << " in\n" << ran->out;
  }
  // helper_program_beside gives the helper next to an existing binary, and for a path whose helper
  // does not exist, gives back its input unchanged.
  EXPECT_EQ(privileged::helper_program_beside(VEXLAN_BINARY), fs::path(VEXLAN_HELPER_BINARY));
  EXPECT_EQ(privileged::helper_program_beside("/nonexistent/vexlan"), fs::path("/nonexistent/vexlan"));
}

TEST(HelperMode, OnlyTheHelperProgramServesTheLock) {
  // file_lock_helper_program finds the helper beside the binary. When it is missing, it fails, and
  // the error names the path it looked for, the binary's path with -helper appended.
  auto found = privileged::file_lock_helper_program(VEXLAN_BINARY);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::path(VEXLAN_HELPER_BINARY));
  // No fallback to the windowed program: the lock toggle fails and says why.
  found = privileged::file_lock_helper_program("/nonexistent/vexlan");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "未找到高权限 helper 程序: /nonexistent/vexlan-helper");
}

}  // namespace
