#include "app/assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

#include <fmt/format.h>

#include "base/log.h"

namespace app {
namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view key) {
  for (const auto& asset : assets) {
    if (asset.key && key == asset.key) {
      return &asset;
    }
  }
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

/// The bodies of the inline script elements (those without a src attribute) of a page.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> bodies;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string_view::npos) {
    const std::size_t open_end = html.find('>', at);
    if (open_end == std::string_view::npos) {
      break;
    }
    const std::size_t close = html.find("</script>", open_end);
    if (close == std::string_view::npos) {
      break;
    }
    const std::string_view tag = html.substr(at, open_end - at);
    if (tag.find(" src=") == std::string_view::npos) {
      bodies.push_back(html.substr(open_end + 1, close - open_end - 1));
    }
    at = close;
  }
  return bodies;
}

std::string sha256_base64(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

}  // namespace

std::string content_security_policy(std::string_view html) {
  std::string scripts = "vexlan:";
  for (std::string_view body : inline_scripts(html)) {
    scripts += fmt::format(" 'sha256-{}'", sha256_base64(body));
  }
  // Inline styles stay allowed: libraries of the page (the terminal, animations) add style
  // elements, and a style cannot run script. Images may also be data addresses the page
  // draws itself. The models page asks a local model server the user names for its model list,
  // so requests may go to any http(s) address; the memory page reads the local gateway over its
  // WebSocket, whose address follows the gateway's bind host. What runs stays limited by script-src.
  return fmt::format(
      "default-src 'none'; script-src {}; style-src vexlan: 'unsafe-inline'; "
      "img-src vexlan: data:; font-src vexlan:; connect-src http: https: ws: wss:; frame-src 'none'; "
      "object-src 'none'; "
      "base-uri 'none'; form-action 'none'",
      scripts);
}

Result<std::string> brotli_decode(const unsigned char* data, std::size_t size) {
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) {
    return fail("brotli: out of memory");
  }
  std::string out;
  const uint8_t* next_in = data;
  size_t avail_in = size;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[64 * 1024];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buffer;
    size_t avail_out = sizeof buffer;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("brotli: corrupt stream");
  }
  return out;
}

std::string content_type_for(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".png")) return "image/png";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".json")) return "application/json";
  return "application/octet-stream";
}

Result<Asset> lookup_asset_in(std::span<const EmbeddedAsset> assets, std::string_view path) {
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) {
    path = path.substr(0, q);
  }
  std::string key(path);
  if (!key.empty() && key.back() == '/') {
    key.pop_back();
  }
  if (key.empty()) {
    key = "/index.html";
  }
  const EmbeddedAsset* found = find(assets, key);
  if (!found) {
    auto log = logs::get(logs::kApp);
    log->debug("Asset `{}` not found; fallback to {}.html", key, key);
    found = find(assets, key + ".html");
    if (!found) {
      log->debug("Asset `{}` not found; fallback to {}/index.html", key, key);
      found = find(assets, key + "/index.html");
    }
    if (!found) {
      log->debug("Asset `{}` not found; fallback to index.html", key);
      found = find(assets, "/index.html");
    }
  }
  if (!found) {
    return fail(fmt::format("asset not found: {}", key));
  }
  auto bytes = TRY(brotli_decode(found->data, found->size));
  return Asset{std::move(bytes), content_type_for(found->key)};
}

Result<Asset> lookup_asset(std::string_view path) {
  return lookup_asset_in(embedded_assets(), path);
}

}  // namespace app
