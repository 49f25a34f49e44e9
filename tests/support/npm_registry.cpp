/*
 * Runs a fake npm registry on the loopback HTTP server. publish stages a package folder, packs it
 * with the tar command and stores the tarball bytes. It also stores a packument entry whose dist
 * block points back at this server, with SHA-1 and SHA-512 digests. handle answers GET for a
 * stored tarball path or a "/name" packument and gives 404 otherwise, logging every path asked
 * for. The maps are shared under m_mutex because handle runs on the server thread.
 * use_in_environment points npm here through environment variables, which the destructor clears
 * along with the work folder.
 */
#include "support/npm_registry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>

namespace testing_support {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns raw digest bytes; hex and base64 below turn them into the shasum and the integrity
// value.
std::string digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), size);
}

// Two lowercase hex digits per byte, high nibble first: byte 0xAB gives "ab".
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, padding the last group, plus a NUL that
  // the resize cuts off. Example: 5 bytes need 4·((5+2)/3) = 8 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// The server starts in the initializer, before the work folder exists; m_work stays empty when
// mkdtemp fails, and the destructor then removes nothing.
NpmRegistry::NpmRegistry() : m_server([this](const HttpRequest& request) { return handle(request); }) {
  char pattern[] = "/tmp/vexlan-npm-registry-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) {
    m_work = pattern;
  }
}

NpmRegistry::~NpmRegistry() {
  // The variables are cleared only when use_in_environment set them.
  if (m_in_environment) {
    for (const char* name : {"NPM_CONFIG_REGISTRY", "npm_config_registry", "npm_config_cache",
                             "npm_config_audit", "npm_config_fund", "npm_config_update_notifier"}) {
      ::unsetenv(name);
    }
  }
  std::error_code ec;
  if (!m_work.empty()) {
    fs::remove_all(m_work, ec);
  }
}

std::string NpmRegistry::url() const {
  return m_server.origin() + "/";
}

std::string NpmRegistry::publish(const NpmPackageSpec& spec) {
  // The part after the last '/' names the tarball: "@scope/pkg" gives "pkg"; for an unscoped
  // "pkg", rfind gives npos and npos+1 wraps to 0, so the whole name is kept.
  const std::string base = spec.name.substr(spec.name.rfind('/') + 1);
  const fs::path stage = m_work / ("stage-" + base + "-" + spec.version);
  std::error_code ec;
  // Clearing the stage keeps files from an earlier publish of the same name and version out of the
  // new tarball.
  fs::remove_all(stage, ec);
  json package = {{"name", spec.name}, {"version", spec.version}, {"type", "module"}};
  // package_extra is merge-patched afterwards, so it can override any field set here or delete it
  // with a null value.
  if (spec.with_extensions) {
    package["openclaw"] = {{"extensions", json::array({spec.typescript_only ? "./index.ts" : "./index.js"})}};
  }
  package.merge_patch(spec.package_extra);
  write_text(stage / "package" / "package.json", package.dump(2));
  if (spec.plugin_id) {
    json manifest = {{"id", *spec.plugin_id},
                     {"configSchema",
                      {{"type", "object"}, {"additionalProperties", false},
                       {"properties", json::object()}}}};
    // update replaces top-level keys whole, so a configSchema in manifest_extra replaces the
    // default schema instead of merging into it.
    manifest.update(spec.manifest_extra);
    write_text(stage / "package" / "openclaw.plugin.json", manifest.dump(2));
    write_text(stage / "package" / (spec.typescript_only ? "index.ts" : "index.js"),
               "export default { id: " + json(*spec.plugin_id).dump() + ", register() {} };\n");
  }
  // Extra files are written last, so one at package.json or the entry file's path overwrites the
  // generated file.
  for (const auto& [path, content] : spec.files) {
    write_text(stage / "package" / path, content);
  }
  const fs::path tarball = m_work / (base + "-" + spec.version + ".tgz");
  // The "package" folder is packed at the archive root, the layout npm tarballs use.
  const std::string command =
      "tar -czf '" + tarball.string() + "' -C '" + stage.string() + "' package";
  if (std::system(command.c_str()) != 0) {
    return "tar failed: " + command;
  }
  const std::string bytes = read_all(tarball);
  // Example: "@scope/pkg" 1.0.0 gives "/@scope/pkg/-/pkg-1.0.0.tgz"; handle looks tarballs up by
  // this same path.
  const std::string tarball_path = "/" + spec.name + "/-/" + base + "-" + spec.version + ".tgz";
  json version = package;
  version["dist"] = {{"tarball", url() + tarball_path.substr(1)},
                     {"shasum", hex(digest(EVP_sha1(), bytes))},
                     {"integrity", "sha512-" + base64(digest(EVP_sha512(), bytes))}};
  std::lock_guard lock(m_mutex);
  // A new name starts an empty packument. Each publish adds its version and moves "latest" to it,
  // so the version published last is latest, not the highest.
  json& packument = m_packuments[spec.name];
  if (packument.is_null()) {
    packument = {{"name", spec.name}, {"versions", json::object()}};
  }
  packument["versions"][spec.version] = version;
  packument["dist-tags"] = {{"latest", spec.version}};
  m_tarballs[tarball_path] = bytes;
  return {};
}

// The same minimum goes into the install metadata and the peer dependency: "1.2.3" becomes
// ">=1.2.3".
json openclaw_host_requirement(const std::string& min_host) {
  return {{"openclaw", {{"install", {{"minHostVersion", ">=" + min_host}}}}},
          {"peerDependencies", {{"openclaw", ">=" + min_host}}}};
}

std::string NpmRegistry::publish_channel_plugins(const json& manifest_extra) {
  struct Published {
    const char* name;
    const char* plugin_id;
    const char* version;
    const char* min_host;
  };
  const Published published[] = {
      {"@tencent-weixin/openclaw-weixin", "openclaw-weixin", "2.1.0", "2026.3.22"},
      {"@tencent-weixin/openclaw-weixin", "openclaw-weixin", "2.1.3", "2026.3.22"},
      {"@tencent-weixin/openclaw-weixin", "openclaw-weixin", "2.4.6", "2026.5.12"},
      {"@openclaw/feishu", "feishu", "2026.6.11", "2026.6.11"},
      {"@openclaw/qqbot", "qqbot", "2026.6.11", "2026.6.11"},
  };
  // Publishes the entries in order and stops at the first error; for a name with several entries,
  // the last one listed ends up as latest.
  for (const Published& p : published) {
    NpmPackageSpec spec;
    spec.name = p.name;
    spec.version = p.version;
    spec.plugin_id = p.plugin_id;
    spec.package_extra = openclaw_host_requirement(p.min_host);
    spec.manifest_extra = manifest_extra;
    if (std::string error = publish(spec); !error.empty()) {
      return error;
    }
  }
  return {};
}

// Both spellings of the registry variable are set, and audit, funding and update checks are turned
// off so npm does not make those extra requests.
void NpmRegistry::use_in_environment(const fs::path& cache_dir) {
  m_in_environment = true;
  for (const char* name : {"NPM_CONFIG_REGISTRY", "npm_config_registry"}) {
    ::setenv(name, url().c_str(), 1);
  }
  ::setenv("npm_config_cache", cache_dir.c_str(), 1);
  ::setenv("npm_config_audit", "false", 1);
  ::setenv("npm_config_fund", "false", 1);
  ::setenv("npm_config_update_notifier", "false", 1);
}

std::vector<std::string> NpmRegistry::requested_paths() const {
  std::lock_guard lock(m_mutex);
  return m_requested;
}

// Tarball paths are tried first. Otherwise the path minus its leading '/' is looked up as a
// package name, so a scoped name sent as "/@scope%2fpkg" matches once decode_path has decoded it.
HttpReply NpmRegistry::handle(const HttpRequest& request) {
  const std::string& path = request.path;
  HttpReply reply;
  {
    std::lock_guard lock(m_mutex);
    m_requested.push_back(path);
    if (auto tarball = m_tarballs.find(path); tarball != m_tarballs.end()) {
      reply.body = tarball->second;
      reply.content_type = "application/octet-stream";
    } else if (auto packument = m_packuments.find(path.substr(1));
               path.size() > 1 && packument != m_packuments.end()) {
      reply.body = packument->second.dump();
    } else {
      // An empty content type marks "not found"; the method is checked only after logging, so a
      // non-GET request is still logged and gets 404.
      reply.content_type.clear();
    }
  }
  if (request.method != "GET" || reply.content_type.empty()) {
    return {404, "application/json", R"({"error":"Not found"})"};
  }
  return reply;
}

}  // namespace testing_support
