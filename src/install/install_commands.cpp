/*
 * Serializes every install, update and uninstall body on one mutex and attaches the live installer
 * log stream for the duration of a body. install_nodejs_body checks the managed runtime, then
 * downloads and deploys it, hiding links in failure causes before logging or returning them.
 */
#include "install/install_commands.h"

#include <mutex>

#include <fmt/format.h>

#include "install/download.h"
#include "install/installer_log.h"
#include "install/node_runtime.h"
#include "install/version_probes.h"

namespace install {
namespace {

// Held for a whole install, update or uninstall body.
std::mutex g_installer_mutex;

class LiveLogAttachment {
 public:
  // A null emitter attaches nothing, so the destructor also detaches nothing and leaves any other
  // attachment alone.
  explicit LiveLogAttachment(logs::EventEmitter emit) : m_attached(emit != nullptr) {
    if (m_attached) {
      start_installer_log_forwarder(std::move(emit));
    }
  }
  ~LiveLogAttachment() {
    if (m_attached) {
      detach_installer_log_stream();
    }
  }
  LiveLogAttachment(const LiveLogAttachment&) = delete;
  LiveLogAttachment& operator=(const LiveLogAttachment&) = delete;

 private:
  bool m_attached;
};

constexpr std::string_view kNodeInstallFailed = "Node.js Runtime 安装失败";

}  // namespace

InstallerResult run_installer_body(const std::function<InstallerResult()>& body,
                                   logs::EventEmitter emit) {
  // The lock comes before the attachment: the installer stream is a single object, and a detach
  // ends it for whoever attached it, so only the body holding the lock may attach.
  std::lock_guard lock(g_installer_mutex);
  LiveLogAttachment live(std::move(emit));
  return body();
}

InstallerResult install_nodejs_body() {
  installer_log("[安装] 开始处理 Node.js Runtime");
  if (managed_node_present() && node_version_supported(managed_node_version())) {
    return installer_success("Node.js Runtime 已就绪");
  }
  const std::string base = resolve_cdn_base_url();
  installer_log("[安装] 使用固定 CDN 路径获取 Node.js Runtime 资源");
  auto downloaded = download_cdn_component(base, "node");
  if (!downloaded) {
    // Causes may carry download addresses; redact_links replaces them before they reach the log or
    // the result.
    const std::string cause = redact_links(downloaded.error());
    installer_log(fmt::format("[安装] CDN Node.js Runtime 下载失败: {}", cause));
    return installer_failure(std::string(kNodeInstallFailed), cause);
  }
  auto deployed = deploy_node_runtime(*downloaded);
  if (!deployed) {
    const std::string cause = redact_links(deployed.error());
    installer_log(fmt::format("[安装] Node.js Runtime 部署失败: {}", cause));
    return installer_failure(std::string(kNodeInstallFailed), cause);
  }
  return *deployed;
}

}  // namespace install
