/*
 * Tests the embedded front-end assets. Fixture brotli-compresses sample files into EmbeddedAsset
 * entries, and lookup_asset_in resolves request paths against them, returning decoded bytes and a
 * content type. Query strings are dropped, extensionless and directory paths map to .html or
 * index.html files, and unknown paths fall back to /index.html. Further cases cover a corrupt
 * stream, the real build's embedded set, and the content security policy derived from a page's
 * inline scripts.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <regex>

#include "app/assets.h"

namespace {

using app::EmbeddedAsset;

// The buffer is sized by BrotliEncoderMaxCompressedSize plus slack. size is in/out: the encoder
// sets it to the real length and resize trims to that. Quality is 5, and the encoder's return
// value is not checked.
std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// EmbeddedAsset holds raw pointers, so keys and packed must outlive assets.
struct Fixture {
  std::vector<std::string> keys;
  std::vector<std::string> packed;
  std::vector<EmbeddedAsset> assets;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files, bool with_index = true) {
    // with_index adds /index.html, the page that lookups fall back to.
    if (with_index) files.emplace_back("/index.html", "<html>start</html>");
    keys.reserve(files.size());
    packed.reserve(files.size());
    for (auto& [key, content] : files) {
      keys.push_back(key);
      packed.push_back(compress(content));
    }
    // Pointers are taken in a second loop, after every push_back is done. A growing vector would
    // move short strings and leave earlier c_str() pointers dangling.
    for (size_t i = 0; i < keys.size(); ++i) {
      assets.push_back({keys[i].c_str(), reinterpret_cast<const unsigned char*>(packed[i].data()),
                        packed[i].size()});
    }
  }
};

TEST(Assets, LookupAndFallbacks) {
  Fixture f({{"/about.html", "about page"},
             {"/docs/index.html", "docs index"},
             {"/assets/app.js", "console.log(1)"},
             {"/assets/app.css", "body{}"},
             {"/logo.png", std::string("\x89PNG\r\n\x1a\n", 8)}});
  struct Case {
    const char* path;
    const char* body;
    const char* type;
  };
  // Traced cases: "" and "/" give the start page, and "?view=..." is stripped. "/about" and
  // "/about/" give about.html, "/docs" gives docs/index.html, unknown "/settings" falls back to
  // index.html, and the type follows the extension.
  const Case cases[] = {
      {"/", "<html>start</html>", "text/html"},
      {"", "<html>start</html>", "text/html"},
      {"/index.html?view=about-window", "<html>start</html>", "text/html"},
      {"/about", "about page", "text/html"},
      {"/about/", "about page", "text/html"},
      {"/docs", "docs index", "text/html"},
      {"/settings", "<html>start</html>", "text/html"},
      {"/assets/app.js", "console.log(1)", "text/javascript"},
      {"/assets/app.css?v=2", "body{}", "text/css"},
      {"/logo.png", "\x89PNG\r\n\x1a\n", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = app::lookup_asset_in(f.assets, c.path);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->bytes, c.body);
    EXPECT_EQ(got->content_type, c.type);
  }
}

TEST(Assets, MissingStartFileFails) {
  // Without /index.html the fallback has nothing to return, and the error names the requested
  // path.
  Fixture f({{"/logo.png", "x"}}, /*with_index=*/false);
  auto got = app::lookup_asset_in(f.assets, "/settings");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "asset not found: /settings");
}

TEST(Assets, CorruptStreamIsAnErrorNotACrash) {
  // Five arbitrary bytes: decoding must return a failure value rather than crash.
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_FALSE(app::brotli_decode(garbage, sizeof garbage));
}

// Checks the real build: exactly four entries. The script and style keys carry a generated name
// part, so they are found by regex.
TEST(Assets, TheBuildEmbedsExactlyTheFourFrontEndFiles) {
  auto assets = app::embedded_assets();
  ASSERT_EQ(assets.size(), 4u);
  std::vector<std::string> keys;
  for (const auto& a : assets) keys.emplace_back(a.key);
  std::string script, style;
  for (const auto& k : keys) {
    if (std::regex_match(k, std::regex(R"(/assets/index-[A-Za-z0-9_-]+\.js)"))) script = k;
    if (std::regex_match(k, std::regex(R"(/assets/index-[A-Za-z0-9_-]+\.css)"))) style = k;
  }
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/index.html"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/logo.png"), keys.end());

  auto index = app::lookup_asset("/index.html");
  ASSERT_TRUE(index);
  // The start page must reference the exact embedded script and style keys, so the page and the
  // embedded set agree.
  EXPECT_NE(index->bytes.find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(index->bytes.find("<title>维克澜 | Vexlan</title>"), std::string::npos);
  EXPECT_NE(index->bytes.find("src=\"" + script + "\""), std::string::npos);
  EXPECT_NE(index->bytes.find("href=\"" + style + "\""), std::string::npos);
  EXPECT_NE(index->bytes.find("vexlan-theme"), std::string::npos);

  auto logo = app::lookup_asset("/logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(app::lookup_asset(script)->content_type, "text/javascript");
}

TEST(Assets, PolicyAllowsOnlyThePagesOwnInlineScripts) {
  const std::string html =
      "<html><head><script>window.x = 1;</script>"
      "<script type=\"module\" crossorigin src=\"/assets/index-a.js\"></script>"
      "<style>html { color: red; }</style></head><body><script>\n  a();\n</script></body></html>";
  // Following CSP hash sources, each inline script without src gets one sha256 entry over its
  // exact text, giving two here. The module script with src is covered by the vexlan: scheme, and
  // inline styles are allowed outright.
  const std::string policy = app::content_security_policy(html);
  EXPECT_EQ(policy,
            "default-src 'none'; script-src vexlan: "
            "'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw=' "
            "'sha256-TE3N0u1fb9EhEg9rTkYQP8rak4saWJrsdiLmQzOgESA='; "
            "style-src vexlan: 'unsafe-inline'; img-src vexlan: data:; font-src vexlan:; "
            "connect-src http: https: ws: wss:; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
  // A page without inline scripts gets no hash sources.
  EXPECT_EQ(app::content_security_policy("<p>no scripts</p>").find("'sha256-"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

}  // namespace
