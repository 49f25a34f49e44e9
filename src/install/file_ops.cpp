#include "install/file_ops.h"

#include "store/file_write.h"

namespace install {
namespace fs = std::filesystem;

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    return {};
  }
  fs::create_directories(target, ec);
  if (ec) {
    return fail(store::os_error_text(ec));
  }
  fs::directory_iterator it(source, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path to = target / it->path().filename();
    const fs::file_status type = it->symlink_status(ec);
    if (ec) {
      break;
    }
    if (fs::is_directory(type)) {
      TRY(copy_dir_recursive(it->path(), to));
    } else if (fs::is_regular_file(type)) {
      fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
      if (!ec) {
        fs::permissions(to, type.permissions(), ec);
      }
      if (ec) {
        break;
      }
    }
  }
  if (ec) {
    return fail(store::os_error_text(ec));
  }
  return {};
}

}  // namespace install
