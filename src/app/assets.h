#pragma once
// The front end's files, embedded in the binary as raw Brotli streams.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app {

struct EmbeddedAsset {
  const char* key;  // absolute path, beginning with "/"
  const unsigned char* data;
  std::size_t size;
};

/// The generated asset map (all files of ui/dist at build time).
std::span<const EmbeddedAsset> embedded_assets();

struct Asset {
  std::string bytes;
  std::string content_type;
};

/// Answers a request path (query ignored) with the decoded file, following the
/// fallbacks path -> path.html -> path/index.html -> /index.html.
/// Fails with "asset not found: {}".
Result<Asset> lookup_asset(std::string_view path);

/// Same lookup over another map (tests).
Result<Asset> lookup_asset_in(std::span<const EmbeddedAsset> assets, std::string_view path);

/// Decodes one raw Brotli stream.
Result<std::string> brotli_decode(const unsigned char* data, std::size_t size);

/// The content type for a key's extension.
std::string content_type_for(std::string_view key);

/// The Content-Security-Policy of an app page: scripts, styles, images and fonts from the app's
/// own scheme only, requests to http(s) and WebSocket addresses, no eval, no frames, objects or base address.
/// Of inline scripts only those in `html` itself run (by their SHA-256); a script added later
/// does not.
std::string content_security_policy(std::string_view html);

}  // namespace app
