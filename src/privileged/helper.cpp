#include "privileged/helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "platform/file_flags.h"
#include "privileged/lock_record.h"
#include "privileged/protocol.h"
#include "store/file_lock.h"
#include "store/file_lock_state.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "store/text.h"

namespace privileged {
namespace {

namespace fs = std::filesystem;

/// Largest request accepted: thousands of paths fit well below it.
constexpr off_t kMaxRequestBytes = 4 << 20;

std::string os_error(int err) { return store::os_error_text(err); }

/// The user who asked: pkexec names them in PKEXEC_UID (root's environment, set by pkexec
/// itself); a helper started without it acts for its real user.
Result<uid_t> requesting_uid() {
  const char* named = std::getenv("PKEXEC_UID");
  if (::getuid() != 0 || named == nullptr || named[0] == '\0') {
    return ::getuid();
  }
  const std::string_view text(named);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail(fmt::format("helper 无法确认调用者: PKEXEC_UID={}", text));
  }
  return static_cast<uid_t>(value);
}

/// Where a descriptor's file is now, as the kernel sees it.
Result<fs::path> real_path_of(int fd) {
  std::error_code ec;
  fs::path real = fs::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec) {
    return fail(store::os_error_text(ec));
  }
  return real;
}

/// What a request may touch, all checked against its caller.
struct Scope {
  store::UserEntry user;
  UniqueFd state_folder;
  fs::path state_real;
  std::string state_shown;  // the state folder as the request named it
};

struct Request {
  UniqueFd folder;  // the request's folder, where the response goes too
  PrivilegedHelperRequest body;
};

/// JSON lets a text carry "\u0000", and the system's calls end a name there: "<state>/..\0/x"
/// passes the check of its components and then opens "..". No text of a request may hold one.
Status refuse_nul_bytes(const PrivilegedHelperRequest& body) {
  auto holds_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  const std::pair<const char*, bool> members[] = {
      {"paths", std::any_of(body.paths.begin(), body.paths.end(), holds_nul)},
      {"response_path", holds_nul(body.response_path)},
      {"request_username", holds_nul(body.request_username)},
      {"state_dir", holds_nul(body.state_dir)},
  };
  for (const auto& [name, held] : members) {
    if (held) {
      return fail(fmt::format("helper 请求无效: `{}` 含有 NUL 字符，已拒绝", name));
    }
  }
  return {};
}

Result<Request> read_request(const std::string& request_path, uid_t uid) {
  auto refuse = [&](std::string_view cause) {
    return fail(fmt::format("读取 helper 请求失败 ({}): {}", request_path, cause));
  };
  const fs::path path(request_path);
  if (request_path.empty()) {
    return refuse(os_error(ENOENT));
  }
  if (!path.has_filename()) {
    return refuse(os_error(EISDIR));
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  Request request;
  request.folder =
      UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!request.folder.valid()) {
    return refuse(errno == ENOTDIR || errno == ELOOP ? "请求所在的目录是符号链接或不是目录"
                                                     : os_error(errno));
  }
  struct stat st {};
  if (::fstat(request.folder.get(), &st) != 0) {
    return refuse(os_error(errno));
  }
  if (st.st_uid != uid || (st.st_mode & 022) != 0) {
    return refuse("请求所在的目录不属于调用者，或可被他人写入");
  }
  const UniqueFd file(::openat(request.folder.get(), path.filename().c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    return refuse(os_error(errno));
  }
  if (::fstat(file.get(), &st) != 0) {
    return refuse(os_error(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return refuse(store::kNotRegularFileCause);
  }
  if (st.st_uid != uid || (st.st_mode & 022) != 0) {
    return refuse("请求文件不属于调用者，或可被他人写入");
  }
  if (st.st_size > kMaxRequestBytes) {
    return refuse("请求文件过大");
  }
  auto bytes = store::read_open_file_bytes(file.get());
  if (!bytes) {
    return refuse(bytes.error());
  }
  if (!store::is_valid_utf8(*bytes)) {
    return refuse(store::kNotUtf8Cause);
  }
  auto parsed = parse_request(*bytes);
  if (!parsed) {
    return fail("解析 helper 请求失败: " + parsed.error());
  }
  request.body = std::move(*parsed);
  TRY(refuse_nul_bytes(request.body));
  return request;
}

/// The response's name, when it lies in the request's own folder and has the expected form.
Result<std::string> response_name(const Request& request) {
  const fs::path path(request.body.response_path);
  auto refuse = [&] { return fail("helper 响应路径无效: " + request.body.response_path); };
  const std::string name = path.filename().string();
  if (!is_response_file_name(name)) {
    return refuse();
  }
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat named {};
  struct stat own {};
  if (!folder.valid() || ::fstat(folder.get(), &named) != 0 ||
      ::fstat(request.folder.get(), &own) != 0 || named.st_dev != own.st_dev ||
      named.st_ino != own.st_ino) {
    return refuse();
  }
  return name;
}

Result<Scope> open_scope(const std::string& state_dir, const store::UserEntry& user) {
  auto refuse = [&](std::string_view cause) {
    return fail(fmt::format("helper 状态目录无效 ({}): {}", state_dir, cause));
  };
  Scope scope;
  scope.user = user;
  scope.state_shown = state_dir;
  if (!fs::path(state_dir).is_absolute()) {
    return refuse("不是绝对路径");
  }
  scope.state_folder =
      UniqueFd(::open(state_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!scope.state_folder.valid()) {
    return refuse(errno == ENOTDIR || errno == ELOOP ? "是符号链接或不是目录" : os_error(errno));
  }
  struct stat st {};
  if (::fstat(scope.state_folder.get(), &st) != 0) {
    return refuse(os_error(errno));
  }
  if (st.st_uid != user.uid) {
    return refuse("不属于调用者");
  }
  auto real = real_path_of(scope.state_folder.get());
  if (!real) {
    return refuse(real.error());
  }
  scope.state_real = std::move(*real);
  return scope;
}

fs::path state_file_shown(const Scope& scope) {
  return fs::path(scope.state_shown) / store::kLockStateFileName;
}

/// The user's view of the helper's record, for the manager's status report.
Status write_state(const Scope& scope, const store::LockStateEntries& entries) {
  auto written = store::replace_file_at(scope.state_folder.get(),
                                        std::string(store::kLockStateFileName),
                                        store::serialize_file_lock_state(entries), 0644);
  if (!written) {
    return fail(fmt::format("写入高权限文件锁状态失败 ({}): {}",
                            store::path_to_display(state_file_shown(scope)), written.error()));
  }
  return {};
}

struct Target {
  UniqueFd fd;
  struct stat st {};
  std::string key;       // the file's canonical path, as text: its key in the record
  bool inside = true;    // reached from the state folder
};

std::string outside_text(const std::string& path) {
  return "文件锁目标不在 OpenClaw 状态目录内: " + path;
}

/// The path below the state folder, as the request names either; none when it lies elsewhere.
std::optional<fs::path> below_state_folder(const fs::path& path, const Scope& scope) {
  for (fs::path folder : {fs::path(scope.state_shown), scope.state_real}) {
    folder = folder.lexically_normal();
    if (!folder.has_filename()) {
      folder = folder.parent_path();
    }
    const fs::path relative = path.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") {
      return relative;
    }
  }
  return std::nullopt;
}

/// Opens the file `name` in `folder` for the lock steps: a regular file, not a link. None when
/// it does not exist.
Result<std::optional<Target>> open_file_at(int folder, const char* name, const std::string& path) {
  auto metadata_failure = [&](int err) {
    return fail(fmt::format("读取文件元数据失败 ({}): {}", path, os_error(err)));
  };
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::optional<Target>();
    }
    return metadata_failure(errno);
  }
  if (S_ISLNK(st.st_mode)) {
    return fail("文件锁目标不能是符号链接: " + path);
  }
  if (!S_ISREG(st.st_mode)) {
    return fail("文件锁目标不是普通文件: " + path);
  }
  // Checked once more on the descriptor: the name may have been swapped since.
  Target target;
  target.fd = UniqueFd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!target.fd.valid()) {
    if (errno == ENOENT) {
      return std::optional<Target>();
    }
    if (errno == ELOOP) {
      return fail("文件锁目标不能是符号链接: " + path);
    }
    return metadata_failure(errno);
  }
  if (::fstat(target.fd.get(), &target.st) != 0) {
    return metadata_failure(errno);
  }
  if (!S_ISREG(target.st.st_mode)) {
    return fail("文件锁目标不是普通文件: " + path);
  }
  auto real = real_path_of(target.fd.get());
  if (!real) {
    return fail(fmt::format("读取文件元数据失败 ({}): {}", path, real.error()));
  }
  target.key = store::path_to_slash_string(*real);
  return std::optional<Target>(std::move(target));
}

/// Opens a listed file, an absolute path. One inside the state folder is reached from the opened
/// folder one name at a time, no link followed on the way, so however the path is spelled it
/// names a file inside. One elsewhere is refused, or with `elsewhere_too` opened (its last name
/// not followed) with `inside` false, for the caller to refuse unless the record names it. None
/// when it does not exist.
Result<std::optional<Target>> open_target(const std::string& path, const Scope& scope, bool elsewhere_too) {
  const fs::path named = fs::path(path).lexically_normal();
  if (!named.is_absolute()) {
    return fail("文件锁目标必须是绝对路径: " + path);
  }
  const auto relative = below_state_folder(named, scope);
  if (!relative && !elsewhere_too) {
    return fail(outside_text(path));
  }
  if (!relative) {
    const fs::path parent = named.parent_path();
    const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
      if (errno == ENOENT || errno == ENOTDIR) {
        return std::optional<Target>();
      }
      return fail(outside_text(path));
    }
    auto target = TRY(open_file_at(folder.get(), named.filename().c_str(), path));
    if (target) {
      target->inside = false;
    }
    return target;
  }
  if (*relative == ".") {
    return fail("文件锁目标不是普通文件: " + path);
  }
  UniqueFd folder(::dup(scope.state_folder.get()));
  if (!folder.valid()) {
    return fail(fmt::format("读取文件元数据失败 ({}): {}", path, os_error(errno)));
  }
  const fs::path name = relative->filename();
  for (const fs::path& part : relative->parent_path()) {
    UniqueFd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      const int err = errno;
      struct stat st {};
      if (err == ENOENT || (err == ENOTDIR && ::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            !S_ISLNK(st.st_mode))) {
        return std::optional<Target>();
      }
      // A link on the way leads out of the folder.
      if (err == ELOOP || err == ENOTDIR) {
        return fail(outside_text(path));
      }
      return fail(fmt::format("读取文件元数据失败 ({}): {}", path, os_error(err)));
    }
    folder = std::move(next);
  }
  return open_file_at(folder.get(), name.c_str(), path);
}

/// Clears the immutable attribute; a file system without such flags has nothing to clear.
Status clear_immutable(int fd) {
  if (auto ec = platform::set_immutable_attribute(fd, false);
      ec && !platform::attribute_unsupported(ec)) {
    return fail("执行 chattr 失败: " + store::os_error_text(ec));
  }
  return {};
}

Status give_to(int fd, uid_t uid, gid_t gid, mode_t mode) {
  if (::fchown(fd, uid, gid) != 0) {
    return fail("执行 chown 失败: " + os_error(errno));
  }
  if (::fchmod(fd, mode) != 0) {
    return fail("执行 chmod 失败: " + os_error(errno));
  }
  return {};
}

/// root:root, 0444, immutable; the steps done before a failure stay done.
Status apply_file_lock(int fd) {
  TRY(clear_immutable(fd));
  TRY(give_to(fd, 0, 0, 0444));
  if (auto ec = platform::set_immutable_attribute(fd, true)) {
    return fail("执行 chattr 失败: " + store::os_error_text(ec));
  }
  return {};
}

/// A file an unlock may hand to the caller and a lock may take: one link only (a hard link to
/// someone else's file shares its owner and mode), owned by the caller or root.
Status check_ownership(const std::string& path, const Target& target, const Scope& scope) {
  if (target.st.st_nlink > 1) {
    return fail("文件锁目标有多个硬链接，已拒绝: " + path);
  }
  if (target.st.st_uid != 0 && target.st.st_uid != scope.user.uid) {
    return fail("文件锁目标属于其他用户，已拒绝: " + path);
  }
  return {};
}

bool is_immutable(const Target& target) {
  bool immutable = false;
  if (platform::read_immutable_attribute(fmt::format("/proc/self/fd/{}", target.fd.get()), immutable)) {
    return false;
  }
  return immutable;
}

/// The caller's own file as the lock found it: nothing of root's, no immutable attribute.
bool plainly_callers(const Target& target, const Scope& scope) {
  return target.st.st_uid == scope.user.uid && !is_immutable(target);
}

FileIdentity identity_of(const Target& target) {
  return {static_cast<std::uint64_t>(target.st.st_dev), static_cast<std::uint64_t>(target.st.st_ino)};
}

/// The record of this very file, filed under its canonical path. A record under another
/// spelling of the same file (an older helper keyed the record by the text it was given) moves
/// there when `any_spelling`; a record at that path of a file since replaced is dropped.
const store::PrivilegedLockStateEntry* record_of(LockRecord& record, const Target& target, bool any_spelling,
                                                 bool& changed) {
  const FileIdentity identity = identity_of(target);
  auto entry = record.entries.find(target.key);
  if (entry != record.entries.end()) {
    auto file = record.files.find(target.key);
    if (file != record.files.end() && file->second == identity) {
      return &entry->second;
    }
    record.entries.erase(entry);
    record.files.erase(target.key);
    changed = true;
  }
  if (!any_spelling) {
    return nullptr;
  }
  for (const auto& [key, file] : record.files) {
    if (file == identity && record.entries.contains(key)) {
      const std::string old_key = key;
      record.entries[target.key] = record.entries.at(old_key);
      record.files[target.key] = identity;
      record.entries.erase(old_key);
      record.files.erase(old_key);
      changed = true;
      return &record.entries.at(target.key);
    }
  }
  return nullptr;
}

/// Locks one file. Its record is kept from before its first lock, and is stored before the
/// lock steps so that a file changed by a failing step keeps its original owner and mode. A
/// file the record does not name is taken only as the caller's own, plain file: one of root's
/// or one already immutable was locked by someone else.
Status lock_one(const std::string& path, const Scope& scope, LockRecord& record,
                std::set<FileIdentity>& seen, bool& changed) {
  auto target = TRY(open_target(path, scope, false));
  if (!target) {
    return fail("锁定文件不存在: " + path);
  }
  if (!seen.insert(identity_of(*target)).second) {
    return {};
  }
  TRY(check_ownership(path, *target, scope));
  if (record_of(record, *target, true, changed) == nullptr) {
    if (!plainly_callers(*target, scope)) {
      return fail("文件锁目标属于 root 或已不可修改，且没有文件锁的锁定记录，已拒绝: " + path);
    }
    record.entries[target->key] = store::PrivilegedLockStateEntry{
        target->st.st_uid, target->st.st_gid, static_cast<std::uint32_t>(target->st.st_mode & 07777)};
    record.files[target->key] = identity_of(*target);
    changed = true;
  }
  auto locked = apply_file_lock(target->fd.get());
  changed = true;
  return locked;
}

/// Unlocks one file and drops its record. With the helper's record, the owner given back is the
/// caller (or root when the record says root) with the recorded mode, set-id and sticky bits
/// dropped. Without one nothing is handed over: the caller's own plain file has nothing to
/// unlock, anything else is refused. Outside the state folder only a file the record names
/// under that very path is unlocked (one an older helper locked there).
Status unlock_one(const std::string& path, const Scope& scope, LockRecord& record,
                  std::set<FileIdentity>& seen, bool& changed) {
  auto target = TRY(open_target(path, scope, true));
  if (!target) {
    const fs::path named = fs::path(path).lexically_normal();
    std::vector<std::string> keys{store::path_to_slash_string(named)};
    if (const auto relative = below_state_folder(named, scope)) {
      keys.push_back(store::path_to_slash_string(scope.state_real / *relative));
    }
    for (const auto& key : keys) {
      changed |= record.entries.erase(key) > 0;
      record.files.erase(key);
    }
    return {};
  }
  if (!seen.insert(identity_of(*target)).second) {
    return {};
  }
  TRY(check_ownership(path, *target, scope));
  const store::PrivilegedLockStateEntry* recorded = record_of(record, *target, target->inside, changed);
  if (recorded == nullptr && !target->inside) {
    return fail(outside_text(path));
  }
  if (recorded != nullptr) {
    const uid_t uid = recorded->uid == 0 ? 0 : scope.user.uid;
    const gid_t gid = recorded->gid;
    const mode_t mode = recorded->mode & 0777;
    TRY(clear_immutable(target->fd.get()));
    changed = true;
    TRY(give_to(target->fd.get(), uid, gid, mode));
    record.entries.erase(target->key);
    record.files.erase(target->key);
    return {};
  }
  if (plainly_callers(*target, scope)) {
    return {};
  }
  return fail("文件不是由文件锁锁定的，已拒绝解锁: " + path);
}

/// The operation over every path, in order, up to the first failure; a file named twice is
/// handled once. The record and its view are written once after a success, and also after a
/// failure that changed files, so that no locked file is left without its record.
Status perform(const PrivilegedHelperRequest& request, const store::UserEntry& user) {
  const Scope scope = TRY(open_scope(request.state_dir, user));
  const RecordStore store = TRY(open_record_store(user.uid));
  LockRecord record = TRY(read_lock_record(store));
  bool changed = false;
  std::set<FileIdentity> seen;
  Status outcome;
  for (const auto& path : request.paths) {
    outcome = request.operation == FileLockOperation::lock ? lock_one(path, scope, record, seen, changed)
                                                            : unlock_one(path, scope, record, seen, changed);
    if (!outcome) {
      break;
    }
  }
  if (outcome || changed) {
    Status written = write_lock_record(store, record);
    if (written) {
      written = write_state(scope, record.entries);
    }
    if (outcome && !written) {
      outcome = written;
    }
  }
  return outcome;
}

}  // namespace

Status run_privileged_file_lock_helper(const std::string& request_path) {
  const uid_t uid = TRY(requesting_uid());
  const Request request = TRY(read_request(request_path, uid));
  auto user = store::user_entry(uid);
  if (!user || user->name != request.body.request_username) {
    return fail("helper 请求的用户与调用者不符: " + request.body.request_username);
  }
  const std::string response = TRY(response_name(request));

  const Status outcome = perform(request.body, *user);

  const PrivilegedHelperResponse answer{
      bool(outcome), outcome ? std::nullopt : std::optional<std::string>(outcome.error())};
  if (auto written = store::write_new_file_at(request.folder.get(), response,
                                              serialize_response(answer), 0600,
                                              store::FileOwner{user->uid, user->gid});
      !written) {
    return fail("写入 helper 响应失败: " + written.error());
  }
  return outcome;
}

}  // namespace privileged
