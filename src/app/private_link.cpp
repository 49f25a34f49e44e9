/*
 * An address with a token query parameter is not returned as it is. It is written into a redirect
 * page, and the page's path is returned instead. Pages go into the private scratch folder under a
 * random name. A detached thread removes each page after the caller's lifetime, and older
 * leftovers past kRedirectPageLifetime are swept before each write. Any other address passes
 * through unchanged.
 */
#include "app/private_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "app/autostart.h"
#include "base/unique_fd.h"
#include "store/file_write.h"
#include "store/scratch.h"
#include "store/text.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPagePrefix = "vexlan-open-";
constexpr std::string_view kPageSuffix = ".html";

// The address is XML-escaped once and used both as the refresh target and as the fallback link;
// no-referrer stops a Referer from being sent.
std::string redirect_page(std::string_view address) {
  const std::string target = xml_escape(address);
  return fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url={0}\"><title>OpenClaw</title></head>\n"
      "<body><p><a href=\"{0}\">打开 OpenClaw 网页端</a></p></body></html>\n",
      target);
}

std::string page_name() {
  unsigned char bytes[8] = {};
  // RAND_bytes returns 1 on success; otherwise the bytes of the current time are used. The name is
  // then, e.g., vexlan-open-0a1b2c3d4e5f6071.html.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    const auto now = static_cast<unsigned long long>(std::time(nullptr));
    std::memcpy(bytes, &now, sizeof bytes);
  }
  std::string name(kPagePrefix);
  for (unsigned char b : bytes) {
    name += fmt::format("{:02x}", b);
  }
  return name + std::string(kPageSuffix);
}

/// Pages whose timer did not run (the manager ended first).
void remove_old_pages(int folder, const fs::path& root) {
  std::error_code ec;
  const std::time_t now = std::time(nullptr);
  // An iteration error ends the sweep quietly. Only regular files with the page prefix and suffix
  // are removed, with symlinks not followed, and only when their age in seconds exceeds the
  // lifetime's count.
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (name.starts_with(kPagePrefix) && name.ends_with(kPageSuffix) &&
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kRedirectPageLifetime.count()) {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

}  // namespace

bool carries_token(std::string_view address) {
  const std::string lower = store::lower_ascii(address.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
    return false;
  }
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) {
    return false;
  }
  std::string_view rest = address.substr(query + 1);
  // The fragment is cut off first, so a token after # is missed. Each &-separated pair is matched
  // by its name alone: ?a=1&token=x and ?token match, ?tokens=x does not.
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, pair.find('=')) == "token") {
      return true;
    }
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return false;
}

Result<std::string> system_handler_target(const std::string& address, std::chrono::milliseconds lifetime) {
  if (!carries_token(address)) {
    return address;
  }
  const fs::path root = TRY(store::private_scratch_root());
  // O_NOFOLLOW refuses a symlinked root. The descriptor ties the sweep, the write and the later
  // removal to the same directory.
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    return fail(fmt::format("写入跳转页面失败: {}", store::os_error_text(errno)));
  }
  remove_old_pages(folder.get(), root);
  const std::string name = page_name();
  if (auto written = store::write_new_file_at(folder.get(), name, redirect_page(address), 0600); !written) {
    return fail(fmt::format("写入跳转页面失败: {}", written.error()));
  }
  // The folder is held open so the page goes from where it was written, even if the scratch
  // root is moved meanwhile.
  std::thread([folder = std::move(folder), name, lifetime]() {
    std::this_thread::sleep_for(lifetime);
    ::unlinkat(folder.get(), name.c_str(), 0);
  }).detach();
  return (root / name).string();
}

}  // namespace app
