#pragma once
// A loopback npm registry for tests: a small HTTP server on 127.0.0.1 (port 0) serving the
// packuments and tarballs of packages the test builds. npm (and `openclaw plugins install`,
// which fetches with npm) reaches it through NPM_CONFIG_REGISTRY; any other name gets 404.

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.h"

namespace testing_support {

/// A plugin package: package.json with `name` and `version` (and `openclaw.extensions`
/// ["./index.js"], or ["./index.ts"] for TypeScript only, unless left out) merged with `package_extra`, index.js, openclaw.plugin.json
/// with `id` = `plugin_id` (when given; index.ts instead for TypeScript only) plus `manifest_extra`, and any further files.
struct NpmPackageSpec {
  std::string name;
  std::string version = "1.0.0";
  std::optional<std::string> plugin_id;
  bool with_extensions = true;
  bool typescript_only = false;  // index.ts as the entry, no compiled output
  nlohmann::json package_extra = nlohmann::json::object();
  nlohmann::json manifest_extra = nlohmann::json::object();
  std::map<std::string, std::string> files;  // path inside the package → content
};

/// package.json members stating the OpenClaw a plugin version needs, as published plugins do:
/// `openclaw.install.minHostVersion` and `peerDependencies.openclaw`, both ">={min_host}".
nlohmann::json openclaw_host_requirement(const std::string& min_host);

class NpmRegistry {
 public:
  /// Starts serving; `ok()` tells whether the socket could be opened.
  NpmRegistry();
  ~NpmRegistry();
  NpmRegistry(const NpmRegistry&) = delete;
  NpmRegistry& operator=(const NpmRegistry&) = delete;

  bool ok() const { return m_server.ok(); }
  /// "http://127.0.0.1:{port}/"
  std::string url() const;

  /// Builds the package's tarball (with `tar`) and serves it as the latest version of its name.
  /// Returns an error text, empty on success.
  std::string publish(const NpmPackageSpec& spec);

  /// Publishes the channel plugins as the registry held them for OpenClaw 2026.5.7: the WeChat
  /// plugin 2.1.0 and 2.1.3 (OpenClaw 2026.3.22 or later) and 2.4.6 (2026.5.12), Feishu and
  /// QQ Bot 2026.6.11 (2026.6.11); no DingTalk package. Each with its plugin id and
  /// `manifest_extra`. Returns an error text, empty on success.
  std::string publish_channel_plugins(const nlohmann::json& manifest_extra = nlohmann::json::object());

  /// Points npm at this registry with its own cache folder (NPM_CONFIG_REGISTRY,
  /// npm_config_registry, npm_config_cache), without audit, fund or update checks. The
  /// variables are removed again when the registry stops.
  void use_in_environment(const std::filesystem::path& cache_dir);

  /// The request paths served so far, in order.
  std::vector<std::string> requested_paths() const;

 private:
  HttpReply handle(const HttpRequest& request);

  bool m_in_environment = false;
  std::filesystem::path m_work;
  mutable std::mutex m_mutex;
  std::map<std::string, nlohmann::json> m_packuments;  // package name → packument
  std::map<std::string, std::string> m_tarballs;       // request path → bytes
  std::vector<std::string> m_requested;
  LoopbackHttpServer m_server;  // last: stops serving before the tables above go
};

}  // namespace testing_support
