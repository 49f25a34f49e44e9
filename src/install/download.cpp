/*
 * Fetches installer packages into files: it picks the download base (settings overrides, then
 * VEXLAN_DOWNLOAD_BASE, then the built-in origin), builds a component's archive address, reads an
 * optional published SHA-256, and streams the body through DownloadFile. DownloadFile is the sink
 * that net::perform drives: begin checks the answer's head, sizes and free disk space and opens a
 * randomly named temporary file beside the destination; write enforces the expected size and the
 * ceiling, hashes and reports progress. download_with_progress then calls finish, which syncs,
 * verifies size and digest and renames the file into place; the destructor deletes the temporary
 * file whenever finish did not get that far.
 */
#include "install/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/unique_fd.h"
#include "net/http.h"
#include "net/url.h"
#include "store/config_document.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace install {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltinPath = "userClient/prod/vexlan";
// Every platform tag ends in this architecture, so a tag reads "{platform}-x64".
constexpr std::string_view kArchitecture = "x64";
// The whole-transfer limit for a package; the one-line digest file gets a much shorter one.
constexpr auto kDownloadLimit = std::chrono::seconds(1800);
constexpr auto kDigestLimit = std::chrono::seconds(60);
// A digest file holds one line; anything much larger is not one.
constexpr std::size_t kDigestFileCap = 4096;
constexpr std::string_view kRefusedAddress = "请求下载资源失败: 仅支持 https 下载地址";

// Removes every trailing slash, so "a//" becomes "a" and a text of only slashes becomes empty.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) {
    text.remove_suffix(1);
  }
  return text;
}

/// `installer.offlineManifestUrl` of a JSON document, trimmed, with a trailing "/manifest.json"
/// and slashes removed; nothing when it is not set or blank.
std::optional<std::string> override_in(const nlohmann::json& root) {
  if (!root.is_object()) {
    return std::nullopt;
  }
  const auto installer = root.find("installer");
  if (installer == root.end() || !installer->is_object()) {
    return std::nullopt;
  }
  const auto url = installer->find("offlineManifestUrl");
  if (url == installer->end() || !url->is_string()) {
    return std::nullopt;
  }
  std::string_view base = store::trim_white_space(url->get_ref<const std::string&>());
  if (base.empty()) {
    return std::nullopt;
  }
  base = trim_trailing_slashes(base);
  while (base.ends_with("/manifest.json")) {
    base.remove_suffix(std::string_view("/manifest.json").size());
  }
  return std::string(trim_trailing_slashes(base));
}

std::optional<std::string> override_in_file(const fs::path& path) {
  auto text = store::read_file_bytes(path);
  if (!text) {
    return std::nullopt;
  }
  // Parsing without exceptions gives a discarded value on bad JSON, which is no object, so an
  // unreadable or malformed file simply yields no override.
  return override_in(nlohmann::json::parse(*text, nullptr, false));
}

// Owns an OpenSSL digest context freed by EVP_MD_CTX_free; hex finalizes it, so it is meant for
// one call after all updates and gives 64 lower-case digits.
struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &size);
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      text += fmt::format("{:02x}", out[i]);
    }
    return text;
  }
};

/// "1 GiB", "256 MiB", "1.5 GiB", "12 KiB", "900 B".
std::string size_text(std::uint64_t bytes) {
  // Largest unit first; the first unit not above the value wins: 1610612736 gives "1.5 GiB",
  // 268435456 gives "256.0", trimmed to "256 MiB", and 900 stays "900 B".
  constexpr std::pair<std::uint64_t, std::string_view> kUnits[] = {
      {1ull << 40, "TiB"}, {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
  for (const auto& [unit, name] : kUnits) {
    if (bytes >= unit) {
      std::string number = fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(unit));
      if (number.ends_with(".0")) {
        number.resize(number.size() - 2);
      }
      return fmt::format("{} {}", number, name);
    }
  }
  return fmt::format("{} B", bytes);
}

/// The bytes an unprivileged writer may still put on the file system holding `folder`.
std::optional<std::uint64_t> free_space(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) {
    return std::nullopt;
  }
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

/// The body of a download, streamed into the temporary file with progress and its digest.
/// The temporary file goes again unless the download was saved.
class DownloadFile : public net::BodySink {
 public:
  // `limit` is only the starting ceiling; begin narrows it once the answer's head is known.
  DownloadFile(fs::path destination, std::optional<ProgressStep> step, std::optional<std::uint64_t> size,
               bool has_digest, std::uint64_t limit)
      : m_destination(std::move(destination)), m_step(step), m_size(size), m_has_digest(has_digest),
        m_ceiling(limit) {}
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  // m_temp is cleared only after a successful rename, so any earlier failure, including one in
  // begin after the name was set, leaves the partial file to be closed and deleted here; removal
  // errors are ignored.
  ~DownloadFile() override {
    if (!m_temp.empty()) {
      m_fd.reset();
      std::error_code ec;
      fs::remove(m_temp, ec);
    }
  }

  Status begin(const net::ResponseHead& head) override {
    // An answer that by definition has no content is no download.
    if (head.status == 204 || head.status == 205) {
      return fail(fmt::format("下载资源失败: {}", net::status_failure_text(head.status, head.url)));
    }
    // A size the caller expects must equal the server's Content-Length; expecting 1000 bytes
    // against a header of 999 fails before any file is created.
    if (m_size && head.content_length && *head.content_length != *m_size) {
      return fail(size_mismatch(*m_size, *head.content_length));
    }
    // The caller's size wins over the header. With a digest, download_ceiling lowers the ceiling
    // to that size; the check below then refuses only sizes above the limit itself.
    const std::optional<std::uint64_t> announced = m_size ? m_size : head.content_length;
    m_ceiling = download_ceiling(announced, m_has_digest, m_ceiling);
    if (announced && *announced > m_ceiling) {
      return fail(over_cap());
    }
    std::error_code ec;
    if (m_destination.has_parent_path()) {
      fs::create_directories(m_destination.parent_path(), ec);
      if (ec) {
        return fail(fmt::format("创建下载目录失败: {}", store::os_error_text(ec)));
      }
    }
    const fs::path folder = m_destination.has_parent_path() ? m_destination.parent_path() : fs::path(".");
    // The space check runs only when both the size and the free space are known; a failing statvfs
    // does not block the download.
    if (const auto room = free_space(folder); announced && room && *announced > *room) {
      return fail(fmt::format("磁盘空间不足: 下载 {} 需要 {}，{} 所在磁盘仅剩 {}",
                              store::path_to_display(m_destination.filename()), size_text(*announced),
                              store::path_to_display(folder), size_text(*room)));
    }
    std::string name = m_destination.filename().string();
    if (name.empty() || !store::is_valid_utf8(name)) {
      name = "package";
    }
    // The temporary file lies in the destination's folder, so finish's rename stays on one file
    // system; the random suffix keeps two downloads of the same name from sharing a file.
    m_temp = m_destination.parent_path() / fmt::format("{}.download-{}", name, random_hex64());
    TRY(remove_file_if_exists(m_temp));
    m_fd = UniqueFd(::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!m_fd.valid()) {
      return fail(fmt::format("创建下载文件失败: {}", store::os_error_text(errno)));
    }
    // Progress follows the server's Content-Length, not the caller's size, so an answer without
    // that header reports only 0 and then 100.
    m_length = head.content_length;
    report(0);
    return {};
  }

  Status write(std::string_view chunk) override {
    // More than was announced is no use: stop instead of filling the disk.
    if (m_size && m_done + chunk.size() > *m_size) {
      return fail(size_mismatch(*m_size, m_done + chunk.size()));
    }
    if (m_done + chunk.size() > m_ceiling) {
      return fail(over_cap());
    }
    if (auto written = store::write_all(m_fd.get(), chunk); !written) {
      return fail(fmt::format("写入下载文件失败: {}", written.error()));
    }
    // The digest is fed only with chunks already written, so it covers exactly the file's bytes.
    m_digest.update(chunk);
    m_done += chunk.size();
    if (m_length) {
      advance_progress(m_last, m_step, m_done, *m_length);
    }
    return {};
  }

  /// Flushes and closes the file, checks the digest and moves the file into place.
  Status finish(const std::optional<std::string>& sha256, std::optional<std::uint64_t> size) {
    // The data must be on disk before the rename publishes it under the final name; an interrupted
    // fsync is retried.
    while (::fsync(m_fd.get()) != 0) {
      if (errno != EINTR) {
        return fail(fmt::format("落盘下载文件失败: {}", store::os_error_text(errno)));
      }
    }
    m_fd.reset();
    // A body shorter than expected fails here, and the destructor deletes the temporary file.
    if (size && m_done != *size) {
      return fail(size_mismatch(*size, m_done));
    }
    // hex() is lower case, so an expected digest must be lower case too; published_sha256 lowers
    // its digests for this.
    if (sha256 && m_digest.hex() != *sha256) {
      return fail(fmt::format("校验下载资源失败: {} 的 SHA-256 不一致",
                              store::path_to_display(m_destination.filename())));
    }
    TRY(remove_file_if_exists(m_destination));
    std::error_code ec;
    fs::rename(m_temp, m_destination, ec);
    if (ec) {
      return fail(fmt::format("保存下载文件失败: {}", store::os_error_text(ec)));
    }
    // Clearing m_temp marks the download as saved, so the destructor leaves the renamed file
    // alone.
    m_temp.clear();
    report(100);
    return {};
  }

 private:
  void report(std::uint8_t percent) {
    if (m_step) {
      installer_progress(*m_step, percent);
    }
  }

  std::string over_cap() const {
    return fmt::format("下载资源失败: {} 超过 {} 的大小上限，已停止下载",
                       store::path_to_display(m_destination.filename()), size_text(m_ceiling));
  }

  std::string size_mismatch(std::uint64_t want, std::uint64_t got) const {
    return fmt::format("校验下载资源失败: {} 的大小不一致（应为 {} 字节，实际 {} 字节）",
                       store::path_to_display(m_destination.filename()), want, got);
  }

  fs::path m_destination;
  std::optional<ProgressStep> m_step;
  std::optional<std::uint64_t> m_size;
  bool m_has_digest = false;
  // The limit until the answer's head is known, then this download's ceiling.
  std::uint64_t m_ceiling = 0;
  fs::path m_temp;
  UniqueFd m_fd;
  std::optional<std::uint64_t> m_length;
  std::uint64_t m_done = 0;
  std::uint8_t m_last = 0;
  Sha256 m_digest;
};

// A transport failure after the head arrived reads as a data-reading failure, before it as a
// request failure; a sink failure already carries DownloadFile's own message and is returned as it
// is.
std::string download_failure(const net::Failure& failure) {
  switch (failure.kind) {
    case net::FailureKind::client:
      return fmt::format("创建下载客户端失败: {}", net::failure_text(failure));
    case net::FailureKind::refused_address:
      return std::string(kRefusedAddress);
    case net::FailureKind::transport:
      return (failure.head_received ? "读取下载数据失败: " : "请求下载资源失败: ") + net::failure_text(failure);
    case net::FailureKind::status:
      return fmt::format("下载资源失败: {}", net::failure_text(failure));
    case net::FailureKind::sink:
      break;
  }
  return failure.message;
}

bool is_sha256_hex(std::string_view text) {
  // Exactly 64 hexadecimal digits of either case; anything longer or shorter fails.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

}  // namespace

std::string builtin_download_base() {
  // Leading slashes of the path and trailing ones of the origin are dropped so the join has
  // exactly one slash.
  std::string_view path = kBuiltinPath;
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  return fmt::format("{}/{}", trim_trailing_slashes(VEXLAN_DOWNLOAD_ORIGIN), path);
}

std::string resolve_cdn_base_url() {
  // openclaw.json is read too: an override put there before it moved to the manager's own
  // settings still counts until the next save moves it.
  if (auto configured = override_in_file(store::manager_settings_path())) {
    return *configured;
  }
  if (auto configured = override_in_file(store::openclaw_config_path())) {
    return *configured;
  }
  // A value of only spaces or slashes is ignored, and the built-in base is used.
  if (const char* base = std::getenv("VEXLAN_DOWNLOAD_BASE")) {
    const std::string_view trimmed = trim_trailing_slashes(store::trim_white_space(base));
    if (!trimmed.empty()) {
      return std::string(trimmed);
    }
  }
  return builtin_download_base();
}

std::string platform_tag() {
  return fmt::format("{}-{}", store::platform_name(), kArchitecture);
}

Result<DownloadedComponent> download_cdn_component(std::string_view base, std::string_view component) {
  const std::string tag = platform_tag();
  std::string archive_name;
  ProgressStep step{};
  if (component == "node") {
    archive_name = "node.zip";
    step = kNodeDownload;
  } else if (component == "openclaw") {
    archive_name = "OpenClaw.zip";
    step = kOpenclawDownload;
  } else {
    return fail(fmt::format("不支持的 CDN 组件: {}", component));
  }
  const std::string root_text = fmt::format("{}/", trim_trailing_slashes(base));
  auto root = net::parse_absolute_url(root_text);
  if (!root) {
    return fail(fmt::format("解析 CDN 根路径失败: {}", root.error()));
  }
  auto url = net::resolve_reference(*root, fmt::format("{}/{}", tag, archive_name));
  if (!url) {
    return fail(fmt::format("拼接 CDN 资源地址失败: {}", url.error()));
  }

  const fs::path cache_dir = store::package_cache_dir();
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) {
    return fail(fmt::format("创建缓存目录失败: {}", store::os_error_text(ec)));
  }
  const fs::path cache_file = cache_dir / fmt::format("{}-{}.zip", tag, component);
  (void)remove_file_if_exists(cache_file);

  installer_log(fmt::format("[安装] 正在从 CDN 下载 {} 资源包", component));
  // The digest is fetched before the package: a 404 means no check, and any other failure stops
  // before the download starts.
  const auto digest = TRY(published_sha256(*url, archive_name));
  TRY(download_with_progress(*url, cache_file, step, digest));
  return DownloadedComponent{cache_file, std::string(component)};
}

std::uint64_t download_ceiling(std::optional<std::uint64_t> announced, bool has_digest, std::uint64_t limit) {
  // Example with a 1 GiB limit: 300 MiB announced with a digest gives 300 MiB, without a digest 1
  // GiB, and 2 GiB announced gives 1 GiB, which begin then refuses.
  return announced && has_digest && *announced < limit ? *announced : limit;
}

Status download_with_progress(std::string_view url, const fs::path& destination,
                              std::optional<ProgressStep> step, std::optional<std::string> sha256,
                              std::optional<std::uint64_t> size, std::uint64_t limit) {
  net::Request request;
  request.url = std::string(url);
  request.connect_timeout = kConnectLimit;
  request.total_timeout = kDownloadLimit;
  DownloadFile file(destination, step, size, sha256.has_value(), limit);
  // net::perform drives begin and write; finish runs only when the transfer itself succeeded, and
  // a sink failure comes back through download_failure unchanged.
  auto head = net::perform(request, file);
  if (!head) {
    return fail(download_failure(head.error()));
  }
  return file.finish(sha256, size);
}

Result<std::optional<std::string>> published_sha256(const std::string& archive_url,
                                                    std::string_view archive_name,
                                                    std::string_view area_tag) {
  net::Request request;
  request.url = archive_url + ".sha256";
  request.connect_timeout = kConnectLimit;
  request.total_timeout = kDigestLimit;
  auto answer = net::fetch(request, kDigestFileCap);
  if (!answer) {
    const net::Failure& failure = answer.error();
    // Only a 404 counts as an unpublished digest; a refused address gets the https-only message,
    // and every other failure stops the download.
    if (failure.kind == net::FailureKind::status && failure.status == 404) {
      installer_log(fmt::format("{} 下载服务器未发布 {} 的 SHA-256 校验值，跳过校验", area_tag, archive_name));
      return std::optional<std::string>();
    }
    if (failure.kind == net::FailureKind::refused_address) {
      return fail(std::string(kRefusedAddress));
    }
    return fail(fmt::format("获取下载资源校验值失败: {}", net::failure_text(failure)));
  }
  // The first whitespace-separated word is taken, so both a bare digest and a "digest  name" line
  // are accepted; an empty body fails.
  const auto words = store::split_white_space(answer->body);
  if (words.empty() || !is_sha256_hex(words.front())) {
    return fail(fmt::format("获取下载资源校验值失败: {} 的校验文件格式无效", archive_name));
  }
  std::string digest(words.front());
  for (char& c : digest) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return std::optional(digest);
}

// A cleanup failure is only logged and never turns the finished installation into a failure.
void remove_downloaded_archive(const fs::path& archive) {
  if (auto removed = remove_file_if_exists(archive); !removed) {
    installer_log(fmt::format("[安装] 安装成功后清理离线压缩包失败 ({}): {}",
                              store::path_to_display(archive), removed.error()));
  }
}

}  // namespace install
