/*
 * Unpacks a skill zip into a per-name folder under the state directory using libzip over a raw
 * file descriptor. extract_skill_bundle derives the folder name from the zip's stem and clears any
 * old folder. It then walks every entry: the name must pass safe_entry_path, link entries are
 * skipped, directory entries are created, and file entries are streamed by copy_zip_entry into
 * files opened with O_NOFOLLOW. One 64 KiB buffer is reused for every entry, and the first failure
 * returns at once.
 */
#include "skills/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "skills/skill_files.h"
#include "store/archive_entry.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"
#include "store/zip_reading.h"

namespace skills {
namespace fs = std::filesystem;

namespace {

// The error_code overload turns a failure into a Status naming the path. A folder that already
// exists is not an error.
Status create_dirs(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    return fail(fmt::format("创建目录失败 {}: {}", store::path_to_display(folder),
                            store::os_error_text(ec)));
  }
  return {};
}

}  // namespace

// An empty name is rejected here, and enclosed_entry_parts does the rest of the rejecting. The
// remaining parts are joined with /= into a native relative path.
std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  const auto parts = store::enclosed_entry_parts(name);
  if (!parts) {
    return std::nullopt;
  }
  fs::path out;
  for (const std::string& part : *parts) {
    out /= fs::path(part);
  }
  return out;
}

Result<fs::path> extract_skill_bundle(const fs::path& zip_file) {
  const std::string shown_zip = store::path_to_display(zip_file);
  const fs::path stem = zip_file.stem();
  // A stem that is not valid UTF-8 gives an empty name, and so does a slug that comes out empty.
  // Both fail below.
  const std::string name =
      store::is_valid_utf8(stem.native()) ? skill_slug(stem.native()) : std::string();
  if (name.empty()) {
    return fail(fmt::format("无法从 zip 文件名推断 bundle 名称: {}", shown_zip));
  }
  const fs::path bundle = fs::path(store::openclaw_state_dir()) / "local-skill-bundles" / name;
  const std::string shown_bundle = store::path_to_display(bundle);
  std::error_code ec;
  // symlink_status makes a link at the bundle path count as existing, and remove_all then removes
  // the link itself rather than what it points to.
  if (fs::exists(fs::symlink_status(bundle, ec))) {
    fs::remove_all(bundle, ec);
    if (ec) {
      return fail(fmt::format("清理旧 bundle 目录失败 {}: {}", shown_bundle,
                              store::os_error_text(ec)));
    }
  }
  // This also creates local-skill-bundles and any parent folders that are missing.
  fs::create_directories(bundle, ec);
  if (ec) {
    return fail(
        fmt::format("创建 bundle 目录失败 {}: {}", shown_bundle, store::os_error_text(ec)));
  }

  // O_CLOEXEC keeps the descriptor from being inherited by child processes.
  UniqueFd fd(::open(zip_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return fail(fmt::format("打开 zip 文件 {} 失败: {}", shown_zip, store::os_error_text(errno)));
  }
  int code = 0;
  // On failure zip_fdopen does not take the descriptor, so UniqueFd still closes it on return.
  // That is why release comes only after this check.
  store::ZipArchive archive(zip_fdopen(fd.get(), 0, &code));
  if (!archive) {
    return fail(fmt::format("读取 zip 文件 {} 失败: {}", shown_zip, store::zip_code_text(code)));
  }
  fd.release();  // the archive owns it now

  std::vector<char> buffer(64 * 1024);
  // A negative count, which is libzip's error value, runs no iterations.
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // The name must be valid because the path below is built from it.
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      return fail(fmt::format("读取 zip 条目失败: {}", zip_strerror(archive.get())));
    }
    const std::string_view entry_name = st.name;
    const auto relative = safe_entry_path(entry_name);
    if (!relative) {
      return fail(fmt::format("zip 中包含不安全路径: {}", store::utf8_lossy(entry_name)));
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // If the attributes cannot be read, the entry is treated as not being a link.
    if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) == 0 &&
        store::is_link_entry(system, attributes)) {
      logs::get(logs::kConfig)
          ->warn("[技能库] 跳过 zip 中的符号链接: {}", store::utf8_lossy(entry_name));
      continue;
    }
    const fs::path target = bundle / *relative;
    // A trailing slash marks a directory entry.
    if (entry_name.ends_with('/')) {
      TRY(create_dirs(target));
      continue;
    }
    // Parents are created for each file because an archive may list files without their directory
    // entries.
    TRY(create_dirs(target.parent_path()));
    const std::string shown_target = store::path_to_display(target);
    // O_NOFOLLOW: a file is never written through a link.
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) {
      return fail(
          fmt::format("创建文件失败 {}: {}", shown_target, store::os_error_text(errno)));
    }
    // O_TRUNC means that when an entry name appears twice, the later entry's contents win.
    if (auto copied = store::copy_zip_entry(archive.get(), index, out.get(), buffer); !copied) {
      return fail(fmt::format("写入文件失败 {}: {}", shown_target, copied.error()));
    }
  }
  return bundle;
}

}  // namespace skills
