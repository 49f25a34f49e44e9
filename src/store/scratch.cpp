/*
 * Locates and prepares a per-user scratch folder under the cache home. cache_home picks an
 * absolute XDG_CACHE_HOME or home/.cache. private_scratch_root creates the parents and then the
 * last folder as 0700. It then checks with lstat that what sits there is a real folder owned by
 * the effective user, and narrows its mode if it is wider.
 */
#include "store/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "store/file_write.h"
#include "store/paths.h"

namespace store {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> cache_home() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // The XDG rules ignore a relative value.
  if (xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg);
  }
  if (auto home = home_dir()) {
    return *home / ".cache";
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> private_scratch_root_location() {
  auto base = cache_home();
  if (!base) {
    return std::nullopt;
  }
  return *base / "vexlan" / "scratch";
}

Result<fs::path> private_scratch_root() {
  auto location = private_scratch_root_location();
  if (!location) {
    // With no location known, the message shows the default path in its "~" form.
    return fail(fmt::format("创建私有临时目录失败 ({}): {}", "~/.cache/vexlan/scratch",
                            "无法确定用户主目录"));
  }
  const fs::path root = *location;
  const std::string shown = path_to_display(root);
  if (auto made = create_parent_dirs(root); !made) {
    return fail(fmt::format("创建私有临时目录失败 ({}): {}", shown, made.error()));
  }
  // EEXIST is accepted here, because whatever already exists is examined below.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("创建私有临时目录失败 ({}): {}", shown, os_error_text(errno)));
  }
  struct stat st {};
  // lstat rather than stat, so a link placed at the path is seen as a link and refused instead of
  // followed.
  if (::lstat(root.c_str(), &st) != 0) {
    return fail(fmt::format("创建私有临时目录失败 ({}): {}", shown, os_error_text(errno)));
  }
  auto refuse = [&](std::string_view why) {
    return fail(fmt::format("私有临时目录不安全，已拒绝 ({}): {}", shown, why));
  };
  if (S_ISLNK(st.st_mode)) {
    return refuse("它是符号链接");
  }
  if (!S_ISDIR(st.st_mode)) {
    return refuse("它不是目录");
  }
  if (st.st_uid != ::geteuid()) {
    return refuse("它不属于当前用户");
  }
  // Any group or other bit triggers the chmod, so 0750 becomes 0700. A mode such as 0500 has no
  // such bits and is left as it is.
  if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) {
    return fail(fmt::format("创建私有临时目录失败 ({}): {}", shown, os_error_text(errno)));
  }
  return root;
}

}  // namespace store
