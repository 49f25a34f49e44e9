// Unpacking downloaded archives into staging folders and finding what can be deployed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <span>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/local_time.h"
#include "base/lower_case.h"
#include "base/unique_fd.h"
#include "install/file_ops.h"
#include "runner/process.h"
#include "store/archive_entry.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"
#include "store/zip_reading.h"

namespace install {
namespace fs = std::filesystem;

namespace {

using store::is_link_entry;
using store::ZipArchive;
using store::ZipFile;
using store::zip_code_text;

// The one buffer that every file entry of an unzip is copied through: 256 × 1024 = 262144 bytes,
// allocated once per archive in unzip_into.
constexpr std::size_t kCopyBuffer = 256 * 1024;
// A link target longer than this is no path the system could follow.
constexpr zip_uint64_t kMaxLinkTarget = 4096;
// As the kernel: more links than this on one resolution is a loop.
constexpr int kMaxLinkHops = 40;

/// How an entry's external attributes turn into a file mode; nothing for no explicit mode.
std::optional<mode_t> entry_mode(zip_uint8_t system, zip_uint32_t attributes) {
  // Zero attributes carry no mode, so the file keeps the mode it was created with (0666 less the
  // umask).
  if (attributes == 0) {
    return std::nullopt;
  }
  if (system == ZIP_OPSYS_UNIX) {
    // Unix archivers keep st_mode in the upper 16 bits. For example, attributes 0x81ED0000 shift
    // to 0x81ED (octal 0100755), and the mask below leaves 0755.
    const mode_t unix_mode = attributes >> 16;
    if (unix_mode == 0) {
      return std::nullopt;
    }
    // Set-id, sticky and type bits never reach the file.
    return unix_mode & 0777;
  }
  if (system == ZIP_OPSYS_DOS) {
    // In DOS attributes, bit 0x10 marks a folder and 0x01 marks read-only. For example, 0x01 gives
    // 0664 & 0555 = 0444, and 0x11 gives 0775 & 0555 = 0555.
    mode_t mode = (attributes & 0x10) != 0 ? 0775 : 0664;
    if ((attributes & 0x01) != 0) {
      mode &= 0555;
    }
    return mode;
  }
  // Any other system gives no mode, so the created file's mode stands.
  return std::nullopt;
}

// Why a folder on an entry's way could not be opened: a link there means the entry would
// be written through it.
enum class WalkFailure { through_link, other };

/// Opens (and creates) folders below the staging folder one component at a time, never
/// following a link, so no entry can be written outside through a link another entry made.
class StagingTree {
 public:
  // The tree owns the staging folder's descriptor; every walk starts from it.
  explicit StagingTree(UniqueFd root) : m_root(std::move(root)) {}

  /// The folder at `parts` (all of them), created with its missing ancestors. The fd stays
  /// owned by the tree and valid until the next call.
  tl::expected<int, std::pair<WalkFailure, int>> folder(const std::vector<std::string>& parts,
                                                        std::size_t count) {
    // Only the first `count` components are walked, so a file entry can ask for its parent folder
    // by passing size() - 1.
    const std::vector<std::string> wanted(parts.begin(), parts.begin() + static_cast<long>(count));
    // Zero components means the staging folder itself; the cache is left untouched.
    if (count == 0) {
      return m_root.get();
    }
    // Consecutive entries of one folder (a/b/x, then a/b/y) reuse the cached descriptor instead of
    // walking and creating the folders again.
    if (m_cached.valid() && wanted == m_cached_parts) {
      return m_cached.get();
    }
    UniqueFd current;
    int at = m_root.get();
    for (const std::string& part : wanted) {
      // EEXIST is tolerated because the folder may come from an earlier entry; if that name is a
      // file or a link, the openat below is what fails.
      if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
        return tl::unexpected(std::pair{WalkFailure::other, errno});
      }
      // With O_NOFOLLOW, a component that is a link fails to open, so the walk cannot continue
      // through it.
      UniqueFd next(::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid()) {
        const int err = errno;
        // errno is saved before fstatat can overwrite it. The lstat-style check tells a link,
        // which the caller reports as an unsafe path, apart from any other failure.
        struct stat st {};
        const bool link = ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        return tl::unexpected(std::pair{link ? WalkFailure::through_link : WalkFailure::other, err});
      }
      current = std::move(next);
      at = current.get();
    }
    // Replacing the cache closes the previous cached descriptor, which is why a returned fd only
    // lasts until the next call.
    m_cached = std::move(current);
    m_cached_parts = wanted;
    return m_cached.get();
  }

 private:
  UniqueFd m_root;
  UniqueFd m_cached;
  std::vector<std::string> m_cached_parts;
};

/// Where `start` leads with every link followed (chains included), the part that does not
/// exist taken as written; nothing when a link loops or cannot be read.
std::optional<fs::path> resolve_following_links(const fs::path& start) {
  // `rest` is a queue of the components still to resolve; the root is dropped because `resolved`
  // starts at "/".
  std::deque<std::string> rest;
  for (const auto& part : start) {
    if (part != "/") {
      rest.push_back(part.string());
    }
  }
  fs::path resolved = "/";
  bool missing = false;
  int hops = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    // A trailing separator shows up as an empty component; it and "." change nothing.
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // ".." is applied to the path resolved so far, whose links are already followed, as the
      // kernel does; the parent of "/" stays "/".
      resolved = resolved.parent_path();
      continue;
    }
    fs::path candidate = resolved / part;
    struct stat st {};
    // Once one component is missing, the rest are appended unchecked. ENOENT and ENOTDIR count as
    // missing, and any other lstat error ends the resolution.
    if (missing || ::lstat(candidate.c_str(), &st) != 0) {
      if (!missing && errno != ENOENT && errno != ENOTDIR) {
        return std::nullopt;
      }
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    // The kMaxLinkHops count covers the whole resolution, not a single chain, so a loop always
    // ends here.
    if (++hops > kMaxLinkHops) {
      return std::nullopt;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(candidate, ec);
    if (ec) {
      return std::nullopt;
    }
    // An absolute target restarts from the root. A relative one is read from the link's folder,
    // since the link itself was never appended to `resolved`.
    if (target.is_absolute()) {
      resolved = "/";
    }
    std::vector<std::string> parts;
    for (const auto& p : target) {
      if (p != "/") {
        parts.push_back(p.string());
      }
    }
    // The target's components go in front of what remains, so chains are followed. For example, a
    // link l -> ../b with [x] remaining turns the queue into [.., b, x].
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  return resolved;
}

// Whole components are compared, not text: base /s/t and path /s/tx differ at "t" versus "tx", so
// the result is false. A path equal to the base is inside.
bool is_within(const fs::path& base, const fs::path& path) {
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (p == path.end() || *b != *p) {
      return false;
    }
  }
  return true;
}

/// False when the link's target text is absolute or, read from the link's folder without
/// following anything, climbs above the extraction folder: it could only lead outside (or
/// to a path that no longer holds once the folder is moved).
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  // An absolute target is refused without looking any further.
  if (target.starts_with('/')) {
    return false;
  }
  std::string joined;
  // The link's own folders are prefixed to the target. For example, a link at a/b/l with target
  // ../x is judged as "a/b/../x".
  for (std::size_t i = 0; i + 1 < link_parts.size(); ++i) {
    joined += link_parts[i];
    joined += '/';
  }
  joined += target;
  return store::enclosed_entry_parts(joined).has_value();
}

void log_link_left_out(std::string_view entry, std::string_view target) {
  installer_log(fmt::format("[安装] 已跳过指向解压目录之外的链接: {} -> {}", store::utf8_lossy(entry),
                            store::utf8_lossy(target)));
}

// `parts` rebuilds the link's path for the second check; `entry` and `target` are kept only for
// the log line.
struct UnpackedLink {
  std::vector<std::string> parts;
  std::string entry;
  std::string target;
};

// With no step, nothing is reported; `last` is the state advance_progress keeps between entries.
struct ZipProgress {
  std::optional<ProgressStep> step;
  std::uint8_t last = 0;
  void report(std::uint8_t percent) {
    if (step) {
      installer_progress(*step, percent);
    }
  }
};

/// "{operation} ({entry}): {cause}": what failed on which entry of the archive.
std::string entry_failure(std::string_view operation, std::string_view entry, std::string_view cause) {
  return fmt::format("{} ({}): {}", operation, store::utf8_lossy(entry), cause);
}

Result<std::string> read_link_target(zip_t* archive, zip_uint64_t index, zip_uint64_t size,
                                     std::string_view entry) {
  // The size is checked before the buffer is allocated, so an entry claiming a huge target never
  // gets a huge buffer.
  if (size == 0 || size > kMaxLinkTarget) {
    return fail(std::string(kUnsafeZipPath));
  }
  ZipFile file(zip_fopen_index(archive, index, 0));
  if (!file) {
    return fail(entry_failure("读取解压链接失败", entry, zip_strerror(archive)));
  }
  std::string target(size, '\0');
  zip_uint64_t got = 0;
  // zip_fread may return fewer bytes than asked for. A read of 0 ends early, and the resize keeps
  // only what arrived.
  while (got < size) {
    const zip_int64_t n = zip_fread(file.get(), target.data() + got, size - got);
    if (n < 0) {
      return fail(entry_failure("读取解压链接失败", entry, zip_file_strerror(file.get())));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<zip_uint64_t>(n);
  }
  target.resize(got);
  // An empty target, or one with a NUL byte, cannot be passed to symlinkat as written, so it is
  // refused as unsafe.
  if (target.empty() || target.find('\0') != std::string::npos) {
    return fail(std::string(kUnsafeZipPath));
  }
  return target;
}

Status unzip_into(const fs::path& archive_path, const fs::path& staging,
                  const std::optional<ProgressStep>& step) {
  // The archive is opened here rather than by path so that zip_fdopen reads this very descriptor;
  // if zip_fdopen fails, the descriptor is still this code's to close.
  const int archive_fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (archive_fd < 0) {
    return fail(fmt::format("打开 zip 资源失败: {}", store::os_error_text(errno)));
  }
  int code = 0;
  // On success the archive owns the descriptor.
  ZipArchive archive(zip_fdopen(archive_fd, 0, &code));
  if (!archive) {
    ::close(archive_fd);
    return fail(fmt::format("解析 zip 资源失败: {}", zip_code_text(code)));
  }

  // O_NOFOLLOW keeps the root of every walk from being a link itself.
  UniqueFd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) {
    return fail(fmt::format("创建目录失败: {}", store::os_error_text(errno)));
  }
  StagingTree tree(std::move(root));

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // A negative count, which libzip returns on error, is treated as an empty archive: 100 is
  // reported and the unzip succeeds.
  const auto total = static_cast<std::uint64_t>(count < 0 ? 0 : count);
  ZipProgress progress{step};
  progress.report(0);
  if (total == 0) {
    progress.report(100);
    return {};
  }

  auto buffer = std::make_unique<char[]>(kCopyBuffer);
  std::vector<UnpackedLink> links;
  for (std::uint64_t index = 0; index < total; ++index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      return fail(fmt::format("读取 zip 条目失败: {}", zip_strerror(archive.get())));
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) {
      return fail(fmt::format("读取 zip 条目失败: {}", zip_strerror(archive.get())));
    }
    const std::string_view name = st.name;
    // A name that would lead outside fails the whole unzip rather than being skipped.
    auto parts = store::enclosed_entry_parts(name);
    if (!parts) {
      return fail(std::string(kUnsafeZipPath));
    }

    // Names ending in '/' are folder entries: every component is created and none is opened for
    // writing.
    if (name.ends_with('/')) {
      auto made = tree.folder(*parts, parts->size());
      if (!made) {
        if (made.error().first == WalkFailure::through_link) {
          return fail(std::string(kUnsafeZipPath));
        }
        return fail(entry_failure("创建目录失败", name, store::os_error_text(made.error().second)));
      }
    } else {
      // A file name that reduces to no components has no leaf to create.
      if (parts->empty()) {
        return fail(entry_failure("创建解压文件失败", name, store::os_error_text(EISDIR)));
      }
      auto parent = tree.folder(*parts, parts->size() - 1);
      if (!parent) {
        if (parent.error().first == WalkFailure::through_link) {
          return fail(std::string(kUnsafeZipPath));
        }
        return fail(entry_failure("创建文件目录失败", name, store::os_error_text(parent.error().second)));
      }
      const std::string& leaf = parts->back();
      // Link targets are first judged as text. One that leads outside is only logged and skipped;
      // it does not fail the unzip.
      if (is_link_entry(system, attributes)) {
        const std::string target = TRY(read_link_target(archive.get(), index, st.size, name));
        if (!link_stays_inside(*parts, target)) {
          log_link_left_out(name, target);
        } else {
          // Whatever already holds the leaf name is removed so that symlinkat does not hit EEXIST,
          // and a later duplicate entry wins. Flags 0 never remove a folder.
          if (::unlinkat(*parent, leaf.c_str(), 0) != 0 && errno != ENOENT) {
            return fail(entry_failure("创建解压链接失败", name, store::os_error_text(errno)));
          }
          if (::symlinkat(target.c_str(), *parent, leaf.c_str()) != 0) {
            return fail(entry_failure("创建解压链接失败", name, store::os_error_text(errno)));
          }
          links.push_back({*parts, std::string(name), target});
        }
      } else {
        // O_NOFOLLOW makes a leaf that an earlier entry made into a link fail with ELOOP rather
        // than being written through. O_TRUNC lets a duplicate entry overwrite an earlier one.
        UniqueFd out(::openat(*parent, leaf.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.valid()) {
          if (errno == ELOOP) {
            return fail(std::string(kUnsafeZipPath));
          }
          return fail(entry_failure("创建解压文件失败", name, store::os_error_text(errno)));
        }
        if (auto copied = store::copy_zip_entry(archive.get(), index, out.get(),
                                                std::span<char>(buffer.get(), kCopyBuffer));
            !copied) {
          return fail(entry_failure("写入解压文件失败", name, copied.error()));
        }
        // The mode is set on the open descriptor after the content is written, so a read-only mode
        // such as 0444 cannot block the writing.
        if (auto mode = entry_mode(system, attributes); mode && ::fchmod(out.get(), *mode) != 0) {
          return fail(entry_failure("设置解压文件权限失败", name, store::os_error_text(errno)));
        }
      }
    }
    advance_progress(progress.last, progress.step, index + 1, total);
  }

  // Links are judged again once every entry is in place, so a chain is followed to its real
  // end; all are judged before any is removed.
  if (!links.empty()) {
    // The staging path is made canonical so that it compares component by component with the fully
    // resolved link paths.
    std::error_code ec;
    const fs::path real_staging = fs::canonical(staging, ec);
    if (ec) {
      return fail(fmt::format("读取解压目录失败: {}", store::os_error_text(ec)));
    }
    std::vector<const UnpackedLink*> leaving;
    for (const UnpackedLink& link : links) {
      fs::path path = real_staging;
      for (const auto& part : link.parts) {
        path /= part;
      }
      // A link whose resolution loops or cannot be read counts as leaving.
      auto resolved = resolve_following_links(path);
      if (!resolved || !is_within(real_staging, *resolved)) {
        leaving.push_back(&link);
      }
    }
    for (const UnpackedLink* link : leaving) {
      fs::path path = staging;
      for (const auto& part : link->parts) {
        path /= part;
      }
      // ENOENT is tolerated, so a link that is already gone does not fail the unzip.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return fail(entry_failure("删除解压链接失败", link->entry, store::os_error_text(errno)));
      }
      log_link_left_out(link->entry, link->target);
    }
  }
  progress.report(100);
  return {};
}

Status untar_into(const fs::path& archive_path, const fs::path& staging, bool xz) {
  runner::PreparedCommand command;
  command.program = "tar";
  // A .tar.xz archive is unpacked with -xJf; any other archive is treated as gzip with -xzf.
  command.args = {xz ? "-xJf" : "-xzf", archive_path.string(), "-C", staging.string()};
  auto outcome = runner::run_process(command);
  if (!outcome) {
    return fail(fmt::format("执行 tar 解压失败: {}", outcome.error()));
  }
  // On a non-zero exit, tar's trimmed stderr is the whole failure text.
  if (!outcome->status.success()) {
    return fail(std::string(store::trim_white_space(store::utf8_lossy(outcome->err))));
  }
  return {};
}

bool passes(std::string_view component, const fs::path& folder) {
  if (component == "node") {
    return has_node_executable(folder);
  }
  if (component == "openclaw") {
    return is_openclaw_package_dir(folder);
  }
  return false;
}

// The extraction folder itself is tried first, then its direct subfolders in the iterator's
// unspecified order; the first that passes wins. An iteration error just ends the search, and the
// function falls through to the failure below.
Result<fs::path> find_deployable_dir(std::string_view component, const fs::path& extract) {
  if (passes(component, extract)) {
    return extract;
  }
  std::error_code ec;
  for (fs::directory_iterator it(extract, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_folder(it->path()) && passes(component, it->path())) {
      return it->path();
    }
  }
  return fail(fmt::format("解压 {} 资源后未找到可部署目录: {}", component,
                          store::path_to_display(extract)));
}

}  // namespace

std::string random_hex64() {
  std::uint64_t value = 0;
  // The RAND_bytes result is formatted as 16 zero-padded hex digits.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    // Uniqueness, not secrecy, matters here; the clock part of the names differs anyway.
    value = static_cast<std::uint64_t>(::getpid()) << 32 ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return fmt::format("{:016x}", value);
}

fs::path unique_staging_path(const fs::path& parent, std::string_view prefix) {
  // Each name has the form ".{prefix}-{time}-{hex}", which starts with a dot and so is hidden.
  return parent / fmt::format(".{}-{}-{}", prefix, local_time::compact_millis(), random_hex64());
}

bool has_node_executable(const fs::path& folder) {
  return store::path_exists(folder / "bin" / "node");
}

bool is_openclaw_package_dir(const fs::path& folder) {
  // A folder counts as a package only when all three of openclaw.mjs, dist and node_modules exist.
  return store::path_exists(folder / "openclaw.mjs") && store::path_exists(folder / "dist") &&
         store::path_exists(folder / "node_modules");
}

Result<fs::path> extract_archive(const DownloadedComponent& component, const fs::path& root,
                                 std::optional<ProgressStep> step) {
  const fs::path extract = root / "extract";
  // Staging sits beside `extract` in the same parent, so the final rename stays inside one folder.
  const fs::path staging_parent =
      extract.has_parent_path() ? extract.parent_path() : fs::temp_directory_path();
  const fs::path staging = unique_staging_path(staging_parent, "extract");

  std::error_code ec;
  // A leftover at the staging name is moved away before the folder is created.
  if (fs::exists(fs::symlink_status(staging, ec))) {
    TRY(remove_path_via_trash(staging));
  }
  fs::create_directories(staging, ec);
  if (ec) {
    return fail(fmt::format("创建包缓存目录失败: {}", store::os_error_text(ec)));
  }

  // A file name that is not valid UTF-8 becomes empty, so it is unpacked with tar -xzf. For
  // example, "Node.TAR.XZ" lowers to node.tar.xz and is unpacked with -xJf.
  const std::string file_name = store::is_valid_utf8(component.archive_path.filename().string())
                                    ? lower_case::to_lower(component.archive_path.filename().string())
                                    : std::string();
  Status unpacked;
  if (file_name.ends_with(".zip")) {
    unpacked = unzip_into(component.archive_path, staging, step);
  } else {
    unpacked = untar_into(component.archive_path, staging, file_name.ends_with(".tar.xz"));
  }
  // After a failed unpack, the partial staging folder is removed and the unpack's own error is
  // returned.
  if (!unpacked) {
    (void)remove_path_via_trash(staging);
    return fail(unpacked.error());
  }

  // The old extraction is removed first, since a rename onto a non-empty folder fails.
  if (fs::exists(fs::symlink_status(extract, ec))) {
    fs::remove_all(extract, ec);
    if (ec) {
      return fail(fmt::format("清理包缓存失败: {}", store::os_error_text(ec)));
    }
  }
  // Until this rename succeeds, `extract` never holds a partial unpack.
  fs::rename(staging, extract, ec);
  if (ec) {
    (void)remove_path_via_trash(staging);
    return fail(fmt::format("切换解压目录失败: {}", store::os_error_text(ec)));
  }
  // The search runs on the renamed folder, so the path it returns points into `extract`.
  return find_deployable_dir(component.component, extract);
}

}  // namespace install
