/*
 * Keeps each user's lock record as JSON: the state file's entries plus each entry's device and
 * inode. open_record_store picks and checks the folder and holds a descriptor to it.
 * read_lock_record and write_lock_record reach the user's file only through that descriptor, so
 * the folder is not looked up by path again after its checks.
 */
#include "privileged/lock_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/file_write.h"
#include "store/json_file.h"
#include "store/text.h"

namespace privileged {
namespace {

namespace fs = std::filesystem;

// A missing, negative, fractional or non-numeric value fails, and the message names both the file
// key and the field.
Result<std::uint64_t> read_u64(const nlohmann::json& object, const std::string& key, const char* field) {
  auto found = object.find(field);
  if (found == object.end() || !found->is_number_unsigned()) {
    return fail(fmt::format("file \"{}\": `{}` must be an unsigned integer", key, field));
  }
  return found->get<std::uint64_t>();
}

/// Makes `path` (its parent must exist) a folder if it is not one yet.
void make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    // The open below reports what is wrong.
  }
}

}  // namespace

std::string serialize_lock_record(const LockRecord& record) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [key, id] : record.files) {
    files[key] = {{"dev", id.dev}, {"ino", id.ino}};
  }
  // The entries go through the state file's own serializer and are parsed back, so the record
  // keeps the state file's layout; `files` is then added beside them.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(
      store::serialize_file_lock_state(record.entries));
  document["files"] = std::move(files);
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<LockRecord> parse_lock_record(std::string_view text) {
  LockRecord record;
  record.entries = TRY(store::parse_file_lock_state(text));
  const nlohmann::json document = TRY(store::parse_json_unique_keys(text, "files"));
  auto files = document.find("files");
  if (files == document.end() || !files->is_object()) {
    return fail("`files` must be an object");
  }
  // Only keys present in the entries are looked up. An identity with no matching entry is dropped,
  // while an entry with no identity fails the whole parse.
  for (const auto& [key, entry] : record.entries) {
    auto file = files->find(key);
    if (file == files->end() || !file->is_object()) {
      return fail(fmt::format("file \"{}\" has no identity", key));
    }
    record.files[key] = {TRY(read_u64(*file, key, "dev")), TRY(read_u64(*file, key, "ino"))};
  }
  return record;
}

Result<RecordStore> open_record_store(uid_t uid) {
  fs::path folder(kDefaultRecordDir);
  const char* other = std::getenv(kRecordDirVariable);
  // The override counts only when the effective uid is 0 and the variable is non-empty, and a
  // relative value is refused below. With the default, only its immediate parent (/var/lib/vexlan)
  // is created here.
  if (::geteuid() == 0 && other != nullptr && other[0] != '\0') {
    folder = other;
  } else {
    make_folder(folder.parent_path());
  }
  auto refuse = [&](std::string_view cause) {
    return fail(fmt::format("helper 锁定记录目录不安全 ({}): {}", folder.string(), cause));
  };
  if (!folder.is_absolute()) {
    return refuse("不是绝对路径");
  }
  make_folder(folder);
  RecordStore store;
  // O_NOFOLLOW with O_DIRECTORY makes a symlink fail with ELOOP and a non-directory fail with
  // ENOTDIR; both are reported as the same cause.
  store.folder = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!store.folder.valid()) {
    return refuse(errno == ENOTDIR || errno == ELOOP ? "是符号链接或不是目录" : store::os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(store.folder.get(), &st) != 0) {
    return refuse(store::os_error_text(errno));
  }
  // The folder must belong to the effective user and have no group or other write bit: 0700 and
  // 0755 pass, 0775 fails.
  if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    return refuse("不属于 helper，或可被他人写入");
  }
  store.folder_path = folder;
  store.file_name = fmt::format("{}.json", uid);
  return store;
}

Result<LockRecord> read_lock_record(const RecordStore& store) {
  const fs::path shown = store.folder_path / store.file_name;
  // O_NONBLOCK stops a FIFO at this name from blocking the open, and O_NOFOLLOW refuses a symlink.
  const UniqueFd fd(::openat(store.folder.get(), store.file_name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    // A missing file reads as an empty record, so a user's first request starts from nothing; any
    // other open error fails.
    if (errno == ENOENT) {
      return LockRecord{};
    }
    return fail(fmt::format("解析高权限文件锁记录失败 ({}): {}", shown.string(), store::os_error_text(errno)));
  }
  auto bytes = store::read_open_file_bytes(fd.get());
  if (!bytes) {
    return fail(fmt::format("解析高权限文件锁记录失败 ({}): {}", shown.string(), bytes.error()));
  }
  auto parsed = parse_lock_record(*bytes);
  if (!parsed) {
    return fail(fmt::format("解析高权限文件锁记录失败 ({}): {}", shown.string(), parsed.error()));
  }
  return parsed;
}

Status write_lock_record(const RecordStore& store, const LockRecord& record) {
  if (auto written = store::replace_file_at(store.folder.get(), store.file_name,
                                            serialize_lock_record(record), 0600);
      !written) {
    return fail(fmt::format("写入高权限文件锁记录失败 ({}): {}",
                            (store.folder_path / store.file_name).string(), written.error()));
  }
  return {};
}

}  // namespace privileged
