/*
 * Tests the model connection check in two layers. The first layer covers pure text helpers: base
 * URL normalizing, URL joining, request paths, error and reply extraction, transport failure
 * wording and default model resolution. The second layer runs full checks against ModelStub and
 * other loopback servers. Those runs inspect the exact request each protocol sends, the result
 * texts, key masking, redirect handling, latency timing and the command dispatcher. Fixture tests
 * share one stub per test. They clear proxy variables before any request, and each
 * request-checking case reads the stub's request count before running.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/model_test.h"
#include "models/models_fixture.h"
#include "models/provider_edits.h"
#include "models/provider_save.h"
#include "support/http_server.h"
#include "support/model_stub.h"
#include "support/tls_server.h"

namespace {

using diagnostics::AiTestResult;
using diagnostics::ModelTestSettings;
using models::AiConfigOverview;
using models::ConfiguredModel;
using models::ConfiguredProvider;
using nlohmann::json;
using testing_support::ModelStub;
using namespace std::chrono_literals;

// The API key used in every fixture run. KeyNeverShown searches results and logs for this exact
// string to prove that only its masked form appears.
constexpr const char* kKey = "sk-test-0123456789abcdef";

// Builds a ConfiguredModel. The api type and reasoning flag stay nullopt unless given, so cases
// can tell an unset field from one that is set.
ConfiguredModel model_of(std::string id, std::optional<std::string> api = std::nullopt,
                         std::optional<bool> reasoning = std::nullopt) {
  ConfiguredModel model;
  model.id = std::move(id);
  model.api_type = std::move(api);
  model.reasoning = reasoning;
  return model;
}

// Builds a provider. The key is optional so that cases can pass nullopt, blank strings like "  "
// or a real key. Models default to an empty list.
ConfiguredProvider provider_of(std::string name, std::string base, std::optional<std::string> api,
                               std::optional<std::string> key, std::vector<ConfiguredModel> models = {}) {
  ConfiguredProvider provider;
  provider.name = std::move(name);
  provider.base_url = std::move(base);
  provider.api_type = std::move(api);
  provider.api_key = std::move(key);
  provider.models = std::move(models);
  return provider;
}

// Wraps providers in an overview whose primary model stays unset. DefaultModelResolution sets that
// model itself.
AiConfigOverview overview_with(std::vector<ConfiguredProvider> providers) {
  AiConfigOverview overview;
  overview.configured_providers = std::move(providers);
  return overview;
}

// Appends piece times times, so a zero or negative count gives an empty string. Cases use
// multibyte pieces so that expected cuts count characters, not bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// Each row gives a pasted base, an api type and the base that normalize_test_base_url should keep.
// Endpoint suffixes such as /chat/completions, /responses, /messages, /models/...:generateContent
// and /api/... are removed. For anthropic, a bare host gains /v1 after its trailing slashes drop.
// For openai-completions, /v1 is added in the shown rows only for localhost:11434, and the same
// port stays unchanged under gemini. For ollama, everything is cut back to the host, including
// /v1.
TEST(ModelTestText, BaseUrlPasses) {
  struct Case {
    const char* name;
    const char* base;
    const char* api;
    const char* want;
  };
  const Case cases[] = {
      {"completions endpoint pasted", "https://h.example/v1/chat/completions/", "openai-completions",
       "https://h.example/v1"},
      {"completions at local ollama", "http://localhost:11434", "openai-completions", "http://localhost:11434/v1"},
      {"completions keeps a plain base", "https://h.example/api/v3", "openai-completions", "https://h.example/api/v3"},
      {"responses endpoint", "https://h.example/v1/responses", "openai-responses", "https://h.example/v1"},
      {"models then completions", "https://h.example/v1/models/chat/completions", "openai-completions",
       "https://h.example/v1"},
      {"anthropic messages", "https://h.example/v1/messages", "anthropic-messages", "https://h.example/v1"},
      {"anthropic bare host", "https://h.example", "anthropic-messages", "https://h.example/v1"},
      {"anthropic bare host slash", "https://h.example///", "anthropic-messages", "https://h.example/v1"},
      {"gemini generate url", "https://g.example/v1beta/models/gemini-x:generateContent", "google-generative-ai",
       "https://g.example/v1beta"},
      {"gemini models list", "https://g.example/v1beta/models", "google-generative-ai", "https://g.example/v1beta"},
      {"gemini at 11434 unchanged", "http://127.0.0.1:11434", "google-generative-ai", "http://127.0.0.1:11434"},
      {"ollama generate", "http://localhost:11434/api/generate", "ollama", "http://localhost:11434"},
      {"ollama v1", "http://localhost:11434/v1/", "ollama", "http://localhost:11434"},
      {"ollama tags", "http://localhost:11434/api/tags", "ollama", "http://localhost:11434"},
      {"ollama v1 chat passes", "http://localhost:11434/v1/api/chat", "ollama", "http://localhost:11434"},
  };
  // SCOPED_TRACE labels any failure with the row name, so one bad row in the loop is easy to find.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostics::normalize_test_base_url(c.base, c.api), c.want);
  }
}

// join_api_url collapses the slashes at the seam, so "v1///" plus "//chat/completions" meets at a
// single slash. gemini_generate_url trims spaces around both the base and the model id before
// building models/<id>:generateContent.
TEST(ModelTestText, UrlsAndPaths) {
  EXPECT_EQ(*diagnostics::join_api_url("https://h.example/v1///", "//chat/completions"),
            "https://h.example/v1/chat/completions");
  EXPECT_EQ(*diagnostics::gemini_generate_url(" https://g.example/v1beta/ ", " gemini-y "),
            "https://g.example/v1beta/models/gemini-y:generateContent");
  // An unparsable base yields an error rather than a URL. Only the fixed prefix is checked,
  // because the parser's detail follows it.
  auto bad = diagnostics::join_api_url("not a url", "/messages");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("API Base URL 无效: ")) << bad.error();

  struct Case {
    const char* api;
    std::optional<std::string> want;
  };
  // request_path_for maps an api type to its path, and the Gemini path embeds the model id.
  // azure-openai-responses has no path, and CommandFailuresAndEarlyResults shows this becoming an
  // unsupported-type result.
  const Case cases[] = {
      {"openai-responses", "/responses"},
      {"openai-codex-responses", "/responses"},
      {"openai-completions", "/chat/completions"},
      {"anthropic-messages", "/messages"},
      {"google-generative-ai", "/models/gem-1:generateContent"},
      {"ollama", "/api/generate"},
      {"azure-openai-responses", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    EXPECT_EQ(diagnostics::request_path_for(c.api, "gem-1"), c.want);
  }
  // The display form drops the user info, the query and the fragment. It keeps the scheme, host,
  // port and path.
  EXPECT_EQ(diagnostics::url_for_display("https://user:pw@h.example:8443/v1?key=abc#x"), "https://h.example:8443/v1");
}

// The rows fix the precedence of api_error_message. A blank body gives nothing. Next comes a
// trimmed error.message, then error.detail when the message is blank. An error object without
// those fields comes back as compact JSON, and an error string is used as is. A null error falls
// to the top-level message, and a number is rendered as text. JSON with none of these fields is
// returned whole, and non-JSON gives its first non-blank line trimmed. 300 characters are cut to
// 240.
TEST(ModelTestText, ApiErrorMessage) {
  const std::string long_text = repeat("错", 300);
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"blank", "  \n ", std::nullopt},
      {"error.message", R"({"error":{"message":" bad key ","detail":"d"}})", "bad key"},
      {"blank message falls to detail", R"({"error":{"message":"  ","detail":"d"}})", "d"},
      {"error object", R"({"error":{"code":7}})", R"({"code":7})"},
      {"error string", R"({"error":"quota"})", "quota"},
      {"null error falls to message", R"({"error":null,"message":"m"})", "m"},
      {"number taken as text", R"({"message":429})", "429"},
      {"json without fields", R"({"status":"x"})", R"({"status":"x"})"},
      {"html page", "\n  <html>\n<body>Service Unavailable</body></html>", "<html>"},
      {"cut by characters", long_text, repeat("错", 240)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostics::api_error_message(c.body), c.want);
  }
}

// reply_text picks the reply for each protocol. For responses it uses a trimmed output_text, or
// else the first non-blank text inside output[].content arrays. For completions, stream deltas are
// joined ("Hel" + "lo"), reasoning_content is used only when no content arrived, and non-JSON
// lines are skipped. A non-stream body falls back to choices[0].message. Replies are cut at 160
// characters: 500 characters give 32 repeats of the 5-character piece.
TEST(ModelTestText, ReplyPerProtocol) {
  const std::string chinese = repeat("你好世界，", 100);  // 500 characters
  // Builds one SSE event: a data: line holding choices[0].delta, ended by a blank line.
  const auto event = [](const json& delta) {
    return "data: " + json{{"choices", json::array({{{"delta", delta}}})}}.dump() + "\n\n";
  };
  struct Case {
    const char* name;
    const char* api;
    std::string body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"responses output_text", "openai-responses", R"({"output_text":" hi "})", "hi"},
      {"responses walk", "openai-codex-responses",
       R"({"output_text":" ","output":[{"content":"x"},{"content":[{"text":" "},{"text":"found"}]}]})", "found"},
      {"stream content", "openai-completions",
       event({{"role", "assistant"}}) + event({{"content", "Hel"}}) + event({{"content", "lo"}}) + "data: [DONE]\n\n",
       "Hello"},
      {"stream reasoning only", "openai-completions",
       event({{"reasoning_content", "think"}}) + event({{"reasoning_content", "ing"}}) + "data: [DONE]\n", "thinking"},
      {"stream content wins over reasoning", "openai-completions",
       event({{"reasoning_content", "r"}}) + event({{"content", "c"}}), "c"},
      {"only done", "openai-completions", "data: [DONE]\n\n", std::nullopt},
      {"lines not json skipped", "openai-completions",
       ": keep-alive\nevent: x\ndata: {not json\ndata:\n" + event({{"content", "ok"}}), "ok"},
      {"whole body fallback", "openai-completions",
       R"({"choices":[{"message":{"content":"whole"}}]})", "whole"},
      {"whole body reasoning", "openai-completions",
       R"({"choices":[{"message":{"reasoning_content":"why"}}]})", "why"},
      {"chinese cut at 160", "openai-completions", event({{"content", chinese}}), repeat("你好世界，", 32)},
      {"anthropic", "anthropic-messages", R"({"content":[{"type":"thinking"},{"type":"text","text":" Hi "}]})", "Hi"},
      {"anthropic empty", "anthropic-messages", R"({"content":[]})", std::nullopt},
      {"gemini", "google-generative-ai", R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}]})", "G"},
      {"ollama", "ollama", R"({"response":"O","done":true})", "O"},
      {"ollama blank", "ollama", R"({"response":"  "})", std::nullopt},
      {"not json", "anthropic-messages", "<html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostics::reply_text(c.api, c.body), c.want);
  }
}

// transport_error_text turns a curl code and its message into text. classify_transport_failure
// then maps that text to a category naming the host of the base. The fallback row keeps the raw
// text behind a prefix but strips the query from any URL inside it, so key=secret disappears.
TEST(ModelTestText, TransportFailureTexts) {
  const std::string host = "h.example";
  struct Case {
    const char* name;
    int curl_code;
    const char* curl_error;
    std::string want;
  };
  const Case cases[] = {
      {"name lookup", 6, "Could not resolve host: h.example",
       "域名解析失败，无法解析 h.example。请检查网络、DNS 或代理设置。"},
      {"time-out", 28, "Operation timed out after 18001 milliseconds with 0 bytes received",
       "网络连接超时，未能访问 h.example。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"connect time-out", 28, "Connection timed out after 3001 milliseconds",
       "网络连接超时，未能访问 h.example。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"refused", 7, "Failed to connect to h.example port 443 after 0 ms: Couldn't connect to server",
       "网络不可达，未能连接到 h.example。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"reset", 56, "Recv failure: Connection reset by peer",
       "网络不可达，未能连接到 h.example。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"self-signed", 60, "SSL certificate problem: self-signed certificate",
       "安全连接失败，访问 h.example 时出现证书或 TLS 握手问题。请检查系统时间、证书环境或代理设置。"},
      {"handshake", 35, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to h.example:443",
       "安全连接失败，访问 h.example 时出现证书或 TLS 握手问题。请检查系统时间、证书环境或代理设置。"},
      {"fallback hides the query", 3, "URL rejected: bad https://h.example/x?key=secret now",
       "API 请求失败: URL rejected: bad https://h.example/x now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostics::classify_transport_failure(diagnostics::transport_error_text(c.curl_code, c.curl_error),
                                                      "https://h.example/v1"),
              c.want);
  }
  // Nothing that a proxy could mend answers at an address of this machine or of the local
  // network; every other host keeps the proxy advice.
  struct Place {
    const char* name;
    const char* base;
    int curl_code;
    const char* curl_error;
    std::string want;
  };
  // These suffixes follow the host:port of loopback and private-network bases. Time-outs use their
  // own wording rather than these suffixes.
  const std::string here = "：本机的这个地址上没有服务应答。请确认本地模型服务已启动，且地址和端口填写正确。";
  const std::string lan = "：局域网内的这个地址上没有服务应答。请确认那台机器上的模型服务已启动，且地址和端口填写正确。";
  const Place places[] = {
      {"loopback refused", "http://127.0.0.1:9/v1", 7,
       "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "网络不可达，未能连接到 127.0.0.1:9" + here},
      {"localhost refused", "http://localhost:11434", 7, "Failed to connect to localhost port 11434: Connection refused",
       "网络不可达，未能连接到 localhost:11434" + here},
      {"ipv6 loopback reset", "http://[::1]:8000/v1", 56, "Recv failure: Connection reset by peer",
       "网络不可达，未能连接到 [::1]:8000" + here},
      {"loopback time-out", "http://127.0.0.2:8080/v1", 28, "Connection timed out after 3001 milliseconds",
       "网络连接超时，未能访问 127.0.0.2:8080：本机的这个地址没有应答。请确认本地模型服务已启动并正常运行。"},
      {"private network refused", "http://192.168.1.20:11434", 7,
       "Failed to connect to 192.168.1.20 port 11434: Connection refused", "网络不可达，未能连接到 192.168.1.20:11434" + lan},
      {"private network without a port", "https://10.1.2.3/v1", 7, "Failed to connect to 10.1.2.3 port 443",
       "网络不可达，未能连接到 10.1.2.3" + lan},
      {"172.16/12 unreachable", "http://172.31.0.5:80/v1", 7, "Failed to connect: No route to host; host is unreachable",
       "网络不可达，未能连接到 172.31.0.5:80" + lan},
      {"private network time-out", "http://192.168.0.9:1234", 28, "Connection timed out after 3001 milliseconds",
       "网络连接超时，未能访问 192.168.0.9:1234：局域网内的这个地址没有应答。请确认那台机器在线、模型服务已启动，且没有防火墙拦截。"},
      {"unique local ipv6", "http://[fd00::5]:9/v1", 7, "Failed to connect to fd00::5 port 9", "网络不可达，未能连接到 [fd00::5]:9" + lan},
      {"172.32 lies outside the private block", "http://172.32.0.1:9/v1", 7, "Failed to connect to 172.32.0.1 port 9",
       "网络不可达，未能连接到 172.32.0.1。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"a public host keeps the proxy advice", "https://api.example.com/v1", 7, "Failed to connect to api.example.com port 443",
       "网络不可达，未能连接到 api.example.com。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。"},
      {"name lookup of a private host stays", "http://192.168.1.20:11434", 6, "Could not resolve host: x",
       "域名解析失败，无法解析 192.168.1.20。请检查网络、DNS 或代理设置。"},
  };
  for (const auto& c : places) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostics::classify_transport_failure(diagnostics::transport_error_text(c.curl_code, c.curl_error), c.base),
              c.want);
  }
  // A base without a host names itself.
  EXPECT_EQ(diagnostics::classify_transport_failure("dns error: x", "nohost"),
            "域名解析失败，无法解析 nohost。请检查网络、DNS 或代理设置。");
}

// resolve_default_model splits primary_model at its first slash without trimming, so " qwen / max"
// keeps its spaces. An id without a slash is searched among every provider's models. A single
// match gives that provider, while zero or two matches give an error result. With no primary set,
// the result carries the placeholders "current" and "default".
TEST(ModelTestText, DefaultModelResolution) {
  // qwen-max is listed by two providers, which makes it ambiguous. only-here is listed by one
  // provider alone.
  const auto overview = [](std::optional<std::string> primary) {
    AiConfigOverview o = overview_with({provider_of("qwen", "https://q", "openai", {}, {model_of("qwen-max")}),
                                        provider_of("dash", "https://d", "openai", {}, {model_of("qwen-max")}),
                                        provider_of("solo", "https://s", "openai", {}, {model_of("only-here")})});
    o.primary_model = std::move(primary);
    return o;
  };
  struct Case {
    const char* name;
    std::optional<std::string> primary;
    std::string provider;
    std::string model;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"none", std::nullopt, "current", "default", "请先设置一个默认模型，再测试连接"},
      {"split at first slash", "openrouter/vendor/model", "openrouter", "vendor/model", std::nullopt},
      {"not trimmed", " qwen / max", " qwen ", " max", std::nullopt},
      {"one provider has it", "only-here", "solo", "only-here", std::nullopt},
      {"two providers have it", "qwen-max", "current", "qwen-max",
       "默认模型格式无法识别，请重新选择一个 provider/model 格式的默认模型"},
      {"nobody has it", "ghost", "current", "ghost", "默认模型格式无法识别，请重新选择一个 provider/model 格式的默认模型"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The return value holds either a TestTarget to run or an AiTestResult to report at once.
    const auto got = diagnostics::resolve_default_model(overview(c.primary));
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<AiTestResult>(got));
      const auto& result = std::get<AiTestResult>(got);
      // to_ordered_json keeps a fixed key order. A resolution failure reports null response,
      // latency, api_type and request_path.
      EXPECT_EQ(diagnostics::to_ordered_json(result).dump(),
                (nlohmann::ordered_json{{"success", false}, {"provider", c.provider}, {"model", c.model},
                                        {"response", nullptr}, {"error", *c.error}, {"latency_ms", nullptr},
                                        {"api_type", nullptr}, {"request_path", nullptr}})
                    .dump());
    } else {
      ASSERT_TRUE(std::holds_alternative<diagnostics::TestTarget>(got));
      EXPECT_EQ(std::get<diagnostics::TestTarget>(got).provider, c.provider);
      EXPECT_EQ(std::get<diagnostics::TestTarget>(got).model, c.model);
    }
  }
}

// The tests against loopback fakes: no proxy may stand between them and the test.
class ModelConnectionTest : public models_testing::ModelsTest {
 protected:
  // The base SetUp runs first, and the proxy variables are cleared before any request. A fatal
  // assertion here skips the test body if the stub is not ok.
  void SetUp() override {
    models_testing::ModelsTest::SetUp();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    ASSERT_TRUE(m_stub.ok());
  }

  // Runs the check on a one-provider overview, asking for the provider by its own name. Settings
  // are default unless a test passes limits.
  Result<AiTestResult> run(const ConfiguredProvider& provider, const std::string& model,
                           ModelTestSettings settings = {}) {
    return diagnostics::run_model_connection_test(overview_with({provider}), provider.name, model, settings);
  }

  // A fresh fixture is built for each test, so routes and recorded requests never carry over
  // between tests.
  ModelStub m_stub;
};

// For each protocol, checks the path, query, headers and exact JSON body of the single request
// sent, along with the success text. /v1/chat/completions gets no route here, so the completions
// cases expect the stub's own answer for that path.
TEST_F(ModelConnectionTest, EachProtocolSendsItsRequest) {
  const std::string origin = m_stub.origin();
  // The request body expected from every anthropic-messages case except the two mimo ones.
  const json anthropic_body = {
      {"model", "claude-t"},
      {"max_tokens", 64},
      {"system", "Return a short plain-text reply for connectivity testing."},
      {"messages", json::array({{{"role", "user"},
                                 {"content", json::array({{{"type", "text"}, {"text", "Reply with a short introduction."}}})}}})}};
  // The variant expected when the model id is MiMo-v2 or the provider is named MIMO, as the two
  // mimo cases show. It has a different prompt, thinking disabled, no streaming, float sampling
  // values and a null stop_sequences.
  json mimo_body = anthropic_body;
  mimo_body["model"] = "MiMo-v2";
  mimo_body["messages"][0]["content"][0]["text"] = "please introduce yourself";
  mimo_body["thinking"] = {{"type", "disabled"}};
  mimo_body["stream"] = false;
  mimo_body["temperature"] = 1.0;
  mimo_body["top_p"] = 0.95;
  mimo_body["stop_sequences"] = nullptr;
  json mimo_by_name = mimo_body;
  mimo_by_name["model"] = "claude-t";

  m_stub.route("POST", "/v1/responses", ModelStub::answer(200, R"({"output_text":"resp"})"));
  m_stub.route("POST", "/v1/messages", ModelStub::answer(200, R"({"content":[{"type":"text","text":"anth"}]})"));
  m_stub.route("POST", "/v1beta/models/gem-y:generateContent",
               ModelStub::answer(200, R"({"candidates":[{"content":{"parts":[{"text":"gem"}]}}]})"));
  m_stub.route("POST", "/api/generate", ModelStub::answer(200, R"({"response":"olla"})"));

  struct Case {
    const char* name;
    ConfiguredProvider provider;
    std::string model;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;  // value "" = must be absent
    json body;
    std::string response;
  };
  // auth_header switches anthropic from x-api-key to a Bearer authorization. The pasted
  // /v1/messages is stripped, and "anthropic" is read as anthropic-messages.
  auto with_auth_header = provider_of("proxy", origin + "/v1/messages", "anthropic", kKey);
  with_auth_header.auth_header = true;
  const std::string prompt = "Please introduce yourself briefly.";
  // The streaming completions body. temperature 0 must stay an integer on the wire.
  const json chat = {{"model", "gpt-t"},
                     {"messages", json::array({{{"role", "user"}, {"content", prompt}}})},
                     {"max_tokens", 64},
                     {"temperature", 0},
                     {"stream", true}};
  // The configured model r1 is marked for reasoning and is asked for as "R1". The case expects
  // max_tokens 192 instead of 64.
  json chat_reasoning = chat;
  chat_reasoning["model"] = "R1";
  chat_reasoning["max_tokens"] = 192;
  // The rows also fix several aliases: "openai" becomes openai-completions and "gemini" becomes
  // google-generative-ai. The provider without its own api type uses model b's "anthropic". A
  // blank key sends no authorization. The Gemini key is percent-encoded into the query (k+y/z
  // becomes k%2By%2Fz), and the asked model replaces the one in the pasted URL.
  const Case cases[] = {
      {"responses with key", provider_of("oa", origin + "/v1/", "openai-responses", kKey), "gpt-t", "/v1/responses", "",
       {{"authorization", std::string("Bearer ") + kKey}, {"content-type", "application/json"}},
       {{"model", "gpt-t"}, {"input", prompt}, {"max_output_tokens", 64}},
       "模型调用成功（openai-responses，HTTP 200）：resp"},
      {"completions", provider_of("oc", origin + "/v1/chat/completions", "openai", kKey), "gpt-t",
       "/v1/chat/completions", "",
       {{"authorization", std::string("Bearer ") + kKey}, {"accept", "text/event-stream"},
        {"accept-encoding", "identity"}, {"content-type", "application/json"}},
       chat, "模型调用成功（openai-completions，HTTP 200）：Hello from the stub."},
      {"completions reasoning model without key",
       provider_of("oc", origin + "/v1", "openai-completions", "  ", {model_of("r1", std::nullopt, true)}), "R1",
       "/v1/chat/completions", "", {{"authorization", ""}}, chat_reasoning,
       "模型调用成功（openai-completions，HTTP 200）：Hello from the stub."},
      {"anthropic x-api-key", provider_of("an", origin, std::nullopt, kKey, {model_of("a"), model_of("b", "anthropic")}),
       "claude-t", "/v1/messages", "",
       {{"x-api-key", kKey}, {"anthropic-version", "2023-06-01"}, {"authorization", ""}}, anthropic_body,
       "模型调用成功（anthropic-messages，HTTP 200）：anth"},
      {"anthropic bearer by auth_header", with_auth_header, "claude-t", "/v1/messages", "",
       {{"authorization", std::string("Bearer ") + kKey}, {"x-api-key", ""}}, anthropic_body,
       "模型调用成功（anthropic-messages，HTTP 200）：anth"},
      {"anthropic without key", provider_of("an", origin + "/v1", "anthropic-messages", std::nullopt), "claude-t",
       "/v1/messages", "", {{"x-api-key", ""}, {"authorization", ""}}, anthropic_body,
       "模型调用成功（anthropic-messages，HTTP 200）：anth"},
      {"mimo by model", provider_of("an", origin, "anthropic", kKey), "MiMo-v2", "/v1/messages", "", {}, mimo_body,
       "模型调用成功（anthropic-messages，HTTP 200）：anth"},
      {"mimo by name", provider_of("MIMO", origin, "anthropic", kKey), "claude-t", "/v1/messages", "", {},
       mimo_by_name, "模型调用成功（anthropic-messages，HTTP 200）：anth"},
      {"gemini key in query", provider_of("gg", origin + "/v1beta/models/gem-x:generateContent", "gemini", "k+y/z"),
       "gem-y", "/v1beta/models/gem-y:generateContent", "key=k%2By%2Fz",
       {{"authorization", ""}, {"x-api-key", ""}, {"content-type", "application/json"}},
       {{"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", prompt}}})}}})},
        {"generationConfig", {{"temperature", 0}, {"maxOutputTokens", 64}}}},
       "模型调用成功（google-generative-ai，HTTP 200）：gem"},
      {"ollama", provider_of("ol", origin + "/api/tags/", "ollama", kKey), "llama3", "/api/generate", "",
       {{"authorization", ""}}, {{"model", "llama3"}, {"prompt", prompt}, {"stream", false}},
       "模型调用成功（ollama，HTTP 200）：olla"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before the run lets each case prove that exactly one new request reached the stub.
    const std::size_t before = m_stub.requests().size();
    auto result = run(c.provider, c.model);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->success) << result->error.value_or("");
    EXPECT_EQ(result->response, c.response);
    EXPECT_TRUE(result->latency_ms.has_value());
    const auto requests = m_stub.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& seen = requests.back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.query, c.query);
    for (const auto& [name, value] : c.headers) {
      SCOPED_TRACE(name);
      auto it = seen.headers.find(name);
      if (value.empty()) {
        EXPECT_EQ(it, seen.headers.end());
      } else {
        ASSERT_NE(it, seen.headers.end());
        EXPECT_EQ(it->second, value);
      }
    }
    // nlohmann compares numbers by value, so 64 and 64.0 are equal here. The checks below catch a
    // float encoding.
    EXPECT_EQ(seen.body, c.body);
    // The integers stay integers on the wire.
    if (seen.body.contains("max_tokens")) {
      EXPECT_TRUE(seen.body["max_tokens"].is_number_integer());
    }
    // Only an expected temperature of 0 must be an integer. The mimo bodies expect 1.0.
    if (seen.body.contains("temperature") && c.body["temperature"] == 0) {
      EXPECT_TRUE(seen.body["temperature"].is_number_integer());
    }
  }
}

// A failed status gives "HTTP <status>", plus api_error_message's text when there is one. A 2xx
// answer without a parsable reply also counts as a failure. The api type and request path are
// reported whether or not the call succeeds.
TEST_F(ModelConnectionTest, FailedAnswersGiveTheirTexts) {
  // The SSE line is split inside its JSON across chunks sent with pauses, so success requires the
  // stream to be reassembled before parsing.
  ModelStub::Route split = ModelStub::answer(200, "");
  split.content_type = "text/event-stream";
  split.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"Hel", "lo\"}}]}\n", "\ndata: [DONE]\n\n"};
  split.pause = 20ms;
  struct Case {
    const char* name;
    ModelStub::Route route;
    bool success;
    std::optional<std::string> error;
    std::optional<std::string> response;
  };
  const Case cases[] = {
      {"401 with error.message", ModelStub::answer(401, R"({"error":{"message":"bad key"}})"), false,
       "HTTP 401: bad key", std::nullopt},
      {"429", ModelStub::answer(429, R"({"error":{"message":"slow down","type":"rate_limit"}})"), false,
       "HTTP 429: slow down", std::nullopt},
      {"500 empty", ModelStub::answer(500, ""), false, "HTTP 500", std::nullopt},
      {"503 html", ModelStub::answer(503, "\n<html>\n<body>down</body>\n</html>", "text/html"), false, "HTTP 503: <html>",
       std::nullopt},
      {"2xx without reply", ModelStub::answer(200, R"({"id":"x"})"), false, "API 已响应，但未解析出有效回复内容",
       std::nullopt},
      {"stream split across chunks", split, true, std::nullopt, "模型调用成功（openai-completions，HTTP 200）：Hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row replaces the route on the same path before its run.
    m_stub.route("POST", "/v1/chat/completions", c.route);
    auto result = run(provider_of("oc", m_stub.base_url(), "openai-completions", kKey), "m");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->success, c.success);
    EXPECT_EQ(result->error, c.error);
    EXPECT_EQ(result->response, c.response);
    EXPECT_TRUE(result->latency_ms.has_value());
    EXPECT_EQ(result->api_type, "openai-completions");
    EXPECT_EQ(result->request_path, "/chat/completions");
  }
}

// Real failures, not fixed texts. A closed port refuses the connection. A silent server accepts
// but never answers, so the 1 s total limit ends in the loopback time-out text. A self-signed TLS
// server gives the TLS text, which names only the host.
TEST_F(ModelConnectionTest, TransportFailuresNameTheHost) {
  testing_support::SilentServer silent;
  testing_support::SelfSignedTlsServer tls;
  ASSERT_TRUE(silent.ok());
  ASSERT_TRUE(tls.ok());
  const std::string closed = "127.0.0.1:" + std::to_string(testing_support::closed_port());
  const std::string refused = "http://" + closed;
  // The text after "//" in the origin is the host:port that the time-out text names.
  const std::string silent_address = silent.origin().substr(silent.origin().find("//") + 2);
  ModelTestSettings quick;
  quick.total_limit = 1s;
  struct Case {
    const char* name;
    std::string base;
    std::string want;
  };
  const Case cases[] = {
      {"closed port", refused + "/v1",
       "网络不可达，未能连接到 " + closed +
           "：本机的这个地址上没有服务应答。请确认本地模型服务已启动，且地址和端口填写正确。"},
      {"silent server", silent.origin(),
       "网络连接超时，未能访问 " + silent_address + "：本机的这个地址没有应答。请确认本地模型服务已启动并正常运行。"},
      {"self-signed certificate", tls.origin(),
       "安全连接失败，访问 127.0.0.1 时出现证书或 TLS 握手问题。请检查系统时间、证书环境或代理设置。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(provider_of("oc", c.base, "openai", kKey), "m", quick);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error, c.want);
    EXPECT_TRUE(result->latency_ms.has_value());
    EXPECT_EQ(result->response, std::nullopt);
  }
}

// Some input problems end the command with an error Result: an unknown provider, a missing api
// type, a Gemini provider with a blank key and an unparsable base. Others come back as a failed
// AiTestResult. A blank base comes back with its api type and path filled in. An unsupported type
// is lowercased and comes back without a request path.
TEST_F(ModelConnectionTest, CommandFailuresAndEarlyResults) {
  struct Case {
    const char* name;
    ConfiguredProvider provider;
    std::string asked;
    std::string want_failure;
  };
  const Case cases[] = {
      {"unknown provider", provider_of("oc", "https://h.example", "openai", kKey), "other",
       "Provider other 尚未保存配置，请先保存后再检测"},
      {"no api type", provider_of("oc", "https://h.example", std::nullopt, kKey, {model_of("m")}), "oc",
       "Provider oc 缺少 API 类型配置"},
      {"gemini without key", provider_of("gg", "https://g.example/v1beta", "google", "   "), "gg",
       "Google Gemini 需要 API Key 才能检测连通性"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = diagnostics::run_model_connection_test(overview_with({c.provider}), c.asked, "m");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.want_failure);
  }
  auto bad_base = run(provider_of("oc", "not a url", "openai", kKey), "m");
  ASSERT_FALSE(bad_base);
  EXPECT_TRUE(bad_base.error().starts_with("API Base URL 无效: ")) << bad_base.error();

  // A provider asked for as "OpenAI" is the configured "openai"; the result names what was asked.
  auto no_base = diagnostics::run_model_connection_test(
      overview_with({provider_of("openai", "  ", "openai", kKey)}), "OpenAI", "m");
  ASSERT_TRUE(no_base);
  EXPECT_EQ(diagnostics::to_ordered_json(*no_base).dump(),
            R"({"success":false,"provider":"OpenAI","model":"m","response":null,"error":"请先填写 API Base URL",)"
            R"("latency_ms":null,"api_type":"openai-completions","request_path":"/chat/completions"})");

  auto unsupported = run(provider_of("az", m_stub.origin(), "Azure-OpenAI-Responses", kKey), "m");
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(diagnostics::to_ordered_json(*unsupported).dump(),
            R"({"success":false,"provider":"az","model":"m","response":null,)"
            R"("error":"暂不支持 azure-openai-responses 类型的快速 API 检测","latency_ms":null,)"
            R"("api_type":"azure-openai-responses","request_path":null})");
  // None of these cases reached the stub.
  EXPECT_TRUE(m_stub.requests().empty());
}

// A 307 to another origin is not followed: the result is a bare "HTTP 307", because the body is
// empty, and the other stub sees no request. A relative Location on the same origin is followed,
// and the Bearer key is sent along.
TEST_F(ModelConnectionTest, RedirectKeepsTheKeyAtItsOrigin) {
  ModelStub elsewhere;
  ASSERT_TRUE(elsewhere.ok());
  ModelStub::Route away = ModelStub::answer(307, "");
  away.headers = {{"Location", elsewhere.base_url() + "/chat/completions"}};
  m_stub.route("POST", "/v1/chat/completions", away);
  auto result = run(provider_of("oc", m_stub.base_url(), "openai", kKey), "m");
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->success);
  EXPECT_EQ(result->error, "HTTP 307");
  EXPECT_TRUE(elsewhere.requests().empty());

  // Within the origin the redirect is followed with the key.
  ModelStub::Route here = ModelStub::answer(307, "");
  here.headers = {{"Location", "/v2/chat/completions"}};
  m_stub.route("POST", "/v1/chat/completions", here);
  m_stub.route("POST", "/v2/chat/completions", ModelStub::answer(200, R"({"choices":[{"message":{"content":"moved"}}]})"));
  result = run(provider_of("oc", m_stub.base_url(), "openai", kKey), "m");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->response, "模型调用成功（openai-completions，HTTP 200）：moved");
  const auto seen = m_stub.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().path, "/v2/chat/completions");
  EXPECT_EQ(seen.back().headers.at("authorization"), std::string("Bearer ") + kKey);
}

// The key is masked by mask_api_key wherever it appears: in an error body, in an echoed reply and
// in the log lines of all three runs.
TEST_F(ModelConnectionTest, KeyNeverShown) {
  models_testing::LogCapture logs;
  const std::string masked = models::mask_api_key(kKey);
  m_stub.route("POST", "/v1/chat/completions",
               ModelStub::answer(401, json{{"error", {{"message", std::string("invalid key ") + kKey}}}}.dump()));
  // User information in the base stays out of the log line.
  const std::string with_user = "http://user:" + std::string(kKey) + "@" + m_stub.base_url().substr(7);
  auto result = run(provider_of("oc", with_user, "openai", kKey), "m");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->error, "HTTP 401: invalid key " + masked);

  m_stub.route("POST", "/v1/chat/completions",
               ModelStub::answer(200, json{{"choices", json::array({{{"message", {{"content", std::string("echo ") + kKey}}}}})}}.dump()));
  result = run(provider_of("oc", m_stub.base_url(), "openai", kKey), "m");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->response, "模型调用成功（openai-completions，HTTP 200）：echo " + masked);

  // Gemini's key travels in the query: a failure text shows the URL without it.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing_support::closed_port());
  // The port is closed, so this Gemini run ends in a transport failure. Its text must not carry
  // the key from the query.
  result = run(provider_of("gg", refused, "gemini", kKey), "gem");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->error->find(kKey), std::string::npos);

  const std::string text = logs.text();
  // The log names the base without the user info, so it matches the stub's plain base_url even
  // though the run was given with_user.
  EXPECT_NE(text.find("[AI测试] 执行真实 API 调用检测: provider=oc, model=m, api_type=openai-completions, base_url=" +
                      m_stub.base_url()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[AI测试] ✗ API 调用失败 oc/m: HTTP 401: invalid key " + masked), std::string::npos) << text;
  EXPECT_EQ(text.find(kKey), std::string::npos) << text;
}

// The stub sends its headers and then waits 2 s before the body. The reported latency stops at the
// headers, so it must be at least 1500 ms below the whole call's time, which leaves a 500 ms
// margin.
TEST_F(ModelConnectionTest, LatencyEndsAtTheHeaders) {
  ModelStub::Route slow = ModelStub::answer(200, "");
  slow.content_type = "text/event-stream";
  slow.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"late\"}}]}\n\n"};
  slow.pause = 2s;
  m_stub.route("POST", "/v1/chat/completions", slow);
  const auto start = std::chrono::steady_clock::now();
  auto result = run(provider_of("oc", m_stub.base_url(), "openai", kKey), "m");
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->response, "模型调用成功（openai-completions，HTTP 200）：late");
  ASSERT_TRUE(result->latency_ms);
  // The body came two seconds after the head, however slow the machine: the latency leaves
  // them out of the whole call's time.
  EXPECT_LE(*result->latency_ms + 1500, static_cast<std::uint64_t>(whole.count()))
      << "latency " << *result->latency_ms << " ms of " << whole.count() << " ms";
}

// Saves a provider through save_provider and then calls the commands by name. The provider
// argument " stubby " is matched after trimming, and the result names it "stubby".
TEST_F(ModelConnectionTest, CommandsThroughTheDispatcher) {
  models::ProviderSave save;
  save.provider_name = "stubby";
  save.base_url = m_stub.base_url();
  save.api_key = kKey;
  save.api_type = "openai-completions";
  models::ModelConfig model;
  model.id = "stub-chat";
  model.name = "stub-chat";
  save.models.push_back(model);
  ASSERT_TRUE(models::save_provider(save, refresh_spy()));

  auto answer = store_testing::call_command("test_ai_model", {{"provider", " stubby "}, {"model", "stub-chat"}, {"agentId", "main"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json result = json::parse(answer.json_text);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["provider"], "stubby");
  EXPECT_EQ(result["response"], "模型调用成功（openai-completions，HTTP 200）：Hello from the stub.");
  EXPECT_EQ(m_stub.requests().back().headers.at("authorization"), std::string("Bearer ") + kKey);

  // A blank provider still yields an ok answer with success false, and the result echoes the raw "
  // ". An unknown provider fails the command itself.
  answer = store_testing::call_command("test_ai_model", {{"provider", "  "}, {"model", "m"}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json_text,
            R"({"success":false,"provider":"  ","model":"m","response":null,"error":"provider 和 model 不能为空",)"
            R"("latency_ms":null,"api_type":null,"request_path":null})");

  answer = store_testing::call_command("test_ai_model", {{"provider", "ghost"}, {"model", "m"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json_text.find("Provider ghost 尚未保存配置，请先保存后再检测"), std::string::npos);

  // The default model is tested by test_ai_connection.
  ASSERT_TRUE(models::set_primary_model("stubby/stub-chat", refresh_spy()));
  // test_ai_connection takes no arguments and tests the primary model set just above.
  answer = store_testing::call_command("test_ai_connection", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text)["success"], true);
}

}  // namespace
