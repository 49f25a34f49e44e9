#include "support/npm_registry.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

std::string digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), size);
}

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
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

/// "%2f" and "%40" as npm writes scoped names in a request path.
std::string decode_path(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const std::string code = path.substr(i + 1, 2);
      char* end = nullptr;
      const long value = std::strtol(code.c_str(), &end, 16);
      if (end == code.c_str() + 2) {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

void respond(int fd, int status, const std::string& type, const std::string& body) {
  const char* reason = status == 200 ? "OK" : "Not Found";
  std::ostringstream head;
  head << "HTTP/1.1 " << status << ' ' << reason << "\r\nContent-Type: " << type
       << "\r\nContent-Length: " << body.size() << "\r\nConnection: close\r\n\r\n";
  send_all(fd, head.str() + body);
}

}  // namespace

NpmRegistry::NpmRegistry() {
  char pattern[] = "/tmp/vexlan-npm-registry-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) {
    m_work = pattern;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return;
  }
  m_listen_fd = fd;
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

NpmRegistry::~NpmRegistry() {
  if (m_in_environment) {
    for (const char* name : {"NPM_CONFIG_REGISTRY", "npm_config_registry", "npm_config_cache",
                             "npm_config_audit", "npm_config_fund", "npm_config_update_notifier"}) {
      ::unsetenv(name);
    }
  }
  if (m_thread.joinable()) {
    (void)!::write(m_wake[1], "x", 1);
    m_thread.join();
  }
  for (int fd : {m_listen_fd, m_wake[0], m_wake[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  std::error_code ec;
  if (!m_work.empty()) {
    fs::remove_all(m_work, ec);
  }
}

std::string NpmRegistry::url() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string NpmRegistry::publish(const NpmPackageSpec& spec) {
  const std::string base = spec.name.substr(spec.name.rfind('/') + 1);
  const fs::path stage = m_work / ("stage-" + base + "-" + spec.version);
  std::error_code ec;
  fs::remove_all(stage, ec);
  json package = {{"name", spec.name}, {"version", spec.version}, {"type", "module"}};
  if (spec.with_extensions) {
    package["openclaw"] = {{"extensions", json::array({"./index.js"})}};
  }
  write_text(stage / "package" / "package.json", package.dump(2));
  if (spec.plugin_id) {
    json manifest = {{"id", *spec.plugin_id},
                     {"configSchema",
                      {{"type", "object"}, {"additionalProperties", false},
                       {"properties", json::object()}}}};
    manifest.update(spec.manifest_extra);
    write_text(stage / "package" / "openclaw.plugin.json", manifest.dump(2));
    write_text(stage / "package" / "index.js",
               "export default { id: " + json(*spec.plugin_id).dump() + ", register() {} };\n");
  }
  for (const auto& [path, content] : spec.files) {
    write_text(stage / "package" / path, content);
  }
  const fs::path tarball = m_work / (base + "-" + spec.version + ".tgz");
  const std::string command =
      "tar -czf '" + tarball.string() + "' -C '" + stage.string() + "' package";
  if (std::system(command.c_str()) != 0) {
    return "tar failed: " + command;
  }
  const std::string bytes = read_all(tarball);
  const std::string tarball_path = "/" + spec.name + "/-/" + base + "-" + spec.version + ".tgz";
  json version = package;
  version["dist"] = {{"tarball", url() + tarball_path.substr(1)},
                     {"shasum", hex(digest(EVP_sha1(), bytes))},
                     {"integrity", "sha512-" + base64(digest(EVP_sha512(), bytes))}};
  std::lock_guard lock(m_mutex);
  json& packument = m_packuments[spec.name];
  if (packument.is_null()) {
    packument = {{"name", spec.name}, {"versions", json::object()}};
  }
  packument["versions"][spec.version] = version;
  packument["dist-tags"] = {{"latest", spec.version}};
  m_tarballs[tarball_path] = bytes;
  return {};
}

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

void NpmRegistry::serve() {
  for (;;) {
    pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      continue;
    }
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    handle(client);
    ::close(client);
  }
}

void NpmRegistry::handle(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      return;
    }
    request.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string method;
  std::string target;
  line >> method >> target;
  std::string path = decode_path(target.substr(0, target.find('?')));
  std::string body;
  std::string type;
  {
    std::lock_guard lock(m_mutex);
    m_requested.push_back(path);
    if (auto tarball = m_tarballs.find(path); tarball != m_tarballs.end()) {
      body = tarball->second;
      type = "application/octet-stream";
    } else if (auto packument = m_packuments.find(path.substr(1));
               path.size() > 1 && packument != m_packuments.end()) {
      body = packument->second.dump();
      type = "application/json";
    }
  }
  if (method != "GET" || type.empty()) {
    respond(fd, 404, "application/json", R"({"error":"Not found"})");
    return;
  }
  respond(fd, 200, type, body);
}

}  // namespace testing_support
