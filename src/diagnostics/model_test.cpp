/*
 * Checks that a configured model provider answers by sending one short prompt and reading the
 * reply. test_ai_model, for an explicit provider and model, and test_ai_connection, for the
 * default model picked by resolve_default_model, both load the AI configuration overview and hand
 * off to run_model_connection_test. That finds the provider, settles the API type and token
 * budget, normalizes the base URL, builds the URL, headers and JSON body per API type with
 * build_model_request, and posts it with net::fetch, timing up to the final response head. A
 * transport failure becomes user-facing advice, a non-2xx status is searched for an error message,
 * and a 2xx body goes to that API type's reply reader. Texts built from a server's answer or a
 * transport error pass through hide_key, so the configured key appears only masked.
 */
#include "diagnostics/model_test.h"

#include <array>

#include <fmt/format.h>

#include "base/log.h"
#include "models/api_kind.h"
#include "net/http.h"
#include "net/url.h"
#include "store/json_member.h"
#include "store/text.h"

namespace diagnostics {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Used for the responses, completions, Gemini and Ollama bodies; the anthropic-messages body
// carries prompts of its own.
constexpr std::string_view kPrompt = "Please introduce yourself briefly.";
// Both caps count characters through store::first_chars, not bytes.
constexpr std::size_t kReplyChars = 160;
constexpr std::size_t kErrorChars = 240;

std::string trimmed(std::string_view text) {
  return std::string(store::trim_white_space(text));
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view without_leading_slashes(std::string_view text) {
  while (text.starts_with('/')) {
    text.remove_prefix(1);
  }
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A missing node and a non-string node both give nullopt, so a number or an object is never taken
// as reply text.
std::optional<std::string> string_at(const json& value, std::string_view pointer) {
  const json* node = store::json_at_pointer(value, pointer);
  if (node != nullptr && node->is_string()) {
    return node->get<std::string>();
  }
  return std::nullopt;
}

bool blank(std::string_view text) {
  return store::trim_white_space(text).empty();
}

// Parsing with exceptions turned off yields a discarded value for bad input, which callers test
// with is_discarded or is_object.
json parse_json(std::string_view text) {
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

/// A reply as the result shows it: trimmed, non-empty, cut by characters.
std::optional<std::string> as_reply(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  const std::string_view reply = store::trim_white_space(*text);
  if (reply.empty()) {
    return std::nullopt;
  }
  return std::string(store::first_chars(reply, kReplyChars));
}

// For "\n  \n Bad gateway \nmore" the answer is "Bad gateway"; text that is empty or only blank
// lines gives nullopt.
std::optional<std::string> first_non_blank_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = store::trim_white_space(text.substr(0, end));
    if (!line.empty()) {
      return std::string(line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A non-blank top-level output_text wins; otherwise the first non-blank text found in
// output[i].content[j], in order, is used.
std::optional<std::string> responses_reply(std::string_view body) {
  const json answer = parse_json(body);
  if (!answer.is_object()) {
    return std::nullopt;
  }
  if (auto text = string_at(answer, "/output_text"); text && !blank(*text)) {
    return text;
  }
  const json* output = store::json_at_pointer(answer, "/output");
  if (output == nullptr || !output->is_array()) {
    return std::nullopt;
  }
  for (const json& item : *output) {
    const json* content = item.is_object() ? store::json_at_pointer(item, "/content") : nullptr;
    if (content == nullptr || !content->is_array()) {
      continue;
    }
    for (const json& part : *content) {
      if (auto text = part.is_object() ? string_at(part, "/text") : std::nullopt; text && !blank(*text)) {
        return text;
      }
    }
  }
  return std::nullopt;
}

// Chat completions asked for a stream: read the events, content first, reasoning as the
// fallback, and a whole JSON answer from a server that ignored the stream flag.
std::optional<std::string> completions_reply(std::string_view body) {
  // Content and reasoning are gathered separately across all events, so reasoning is answered only
  // when no event carried content.
  std::string content;
  std::string reasoning;
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = store::trim_white_space(rest.substr(0, end));
    // rest moves past the line before any continue, so a skipped line is never read again.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("data:")) {
      continue;
    }
    // substr(5) drops the five characters of "data:".
    const std::string_view payload = store::trim_white_space(line.substr(5));
    if (payload.empty() || payload == "[DONE]") {
      continue;
    }
    const json event = parse_json(payload);
    if (event.is_discarded()) {
      continue;
    }
    auto text = string_at(event, "/choices/0/delta/content");
    if (!text) {
      text = string_at(event, "/choices/0/message/content");
    }
    // An event that carries content adds nothing to reasoning, even when it also has
    // reasoning_content.
    if (text) {
      content += *text;
      continue;
    }
    auto thought = string_at(event, "/choices/0/delta/reasoning_content");
    if (!thought) {
      thought = string_at(event, "/choices/0/message/reasoning_content");
    }
    if (thought) {
      reasoning += *thought;
    }
  }
  // With events whose deltas are "Hi" and " there", the answer is "Hi there".
  if (!blank(content)) {
    return content;
  }
  if (!blank(reasoning)) {
    return reasoning;
  }
  // Reached when the events gave no usable text: the whole body is parsed as one JSON answer, for
  // a server that ignored "stream": true.
  const json answer = parse_json(body);
  if (answer.is_discarded()) {
    return std::nullopt;
  }
  if (auto text = string_at(answer, "/choices/0/message/content")) {
    return text;
  }
  return string_at(answer, "/choices/0/message/reasoning_content");
}

// Answers the first content block with a non-blank text; blocks without a text string are skipped.
std::optional<std::string> anthropic_reply(std::string_view body) {
  const json answer = parse_json(body);
  const json* content = answer.is_object() ? store::json_at_pointer(answer, "/content") : nullptr;
  if (content == nullptr || !content->is_array()) {
    return std::nullopt;
  }
  for (const json& part : *content) {
    if (auto text = part.is_object() ? string_at(part, "/text") : std::nullopt; text && !blank(*text)) {
      return text;
    }
  }
  return std::nullopt;
}

// Looks only at the first part of the first candidate.
std::optional<std::string> gemini_reply_text(std::string_view body) {
  return string_at(parse_json(body), "/candidates/0/content/parts/0/text");
}

std::optional<std::string> ollama_reply(std::string_view body) {
  const json answer = parse_json(body);
  return answer.is_object() ? string_at(answer, "/response") : std::nullopt;
}

// Letters, digits and "-._~" pass through; every other byte becomes %XX in upper-case hex, so
// "a+b/" becomes "a%2Bb%2F".
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// A blank key counts as no key, and a usable key is answered trimmed.
std::optional<std::string> usable_api_key(const models::ConfiguredProvider& provider) {
  if (!provider.api_key || blank(*provider.api_key)) {
    return std::nullopt;
  }
  return trimmed(*provider.api_key);
}

// True when the provider's name is "mimo" in any case, when the base URL contains the configured
// domain (a check skipped while that setting is empty), or when the model id contains "mimo".
bool is_mimo(const models::ConfiguredProvider& provider, std::string_view base_url, std::string_view model,
             const ModelTestSettings& settings) {
  return store::equals_ignoring_ascii_case(provider.name, "mimo") ||
         (!settings.mimo_api_domain.empty() &&
          contains(store::lower_ascii(base_url), store::lower_ascii(settings.mimo_api_domain))) ||
         contains(store::lower_ascii(model), "mimo");
}

std::string bearer(std::string_view key) {
  return fmt::format("authorization: Bearer {}", key);
}

AiTestResult result_for(const std::string& provider, const std::string& model) {
  AiTestResult result;
  result.provider = provider;
  result.model = model;
  return result;
}

}  // namespace

// Keys come out in a fixed order, and each unset optional becomes JSON null.
nlohmann::ordered_json to_ordered_json(const AiTestResult& result) {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["provider"] = result.provider;
  out["model"] = result.model;
  out["response"] = text(result.response);
  out["error"] = text(result.error);
  out["latency_ms"] = result.latency_ms ? nlohmann::ordered_json(*result.latency_ms) : nlohmann::ordered_json(nullptr);
  out["api_type"] = text(result.api_type);
  out["request_path"] = text(result.request_path);
  return out;
}

Result<std::string> join_api_url(std::string_view base, std::string_view path) {
  const std::string joined =
      fmt::format("{}/{}", without_trailing_slashes(base), without_leading_slashes(path));
  auto url = net::parse_absolute_url(joined);
  if (!url) {
    return fail(fmt::format("API Base URL 无效: {}", url.error()));
  }
  return *url;
}

Result<std::string> gemini_generate_url(std::string_view base, std::string_view model) {
  const std::string joined = fmt::format("{}/models/{}:generateContent",
                                         without_trailing_slashes(store::trim_white_space(base)),
                                         store::trim_white_space(model));
  auto url = net::parse_absolute_url(joined);
  if (!url) {
    return fail(fmt::format("API Base URL 无效: {}", url.error()));
  }
  return *url;
}

// Gives the same path that build_model_request appends for each type, and nullopt for a type it
// does not handle.
std::optional<std::string> request_path_for(std::string_view api_type, std::string_view model) {
  if (api_type == "openai-responses" || api_type == "openai-codex-responses") {
    return "/responses";
  }
  if (api_type == "openai-completions") {
    return "/chat/completions";
  }
  if (api_type == "anthropic-messages") {
    return "/messages";
  }
  if (api_type == "google-generative-ai") {
    return fmt::format("/models/{}:generateContent", model);
  }
  if (api_type == "ollama") {
    return "/api/generate";
  }
  return std::nullopt;
}

std::string normalize_test_base_url(std::string_view base_url, std::string_view api_type) {
  static constexpr std::array<std::string_view, 7> kOllamaSuffixes = {
      "/api/chat", "/api/generate", "/api/tags", "/api", "/tags", "/models", "/v1"};
  static constexpr std::array<std::string_view, 5> kEndpointSuffixes = {
      "/chat/completions", "/completions", "/responses", "/messages", "/models"};
  std::string url(without_trailing_slashes(base_url));
  // Only the first matching suffix is cut per pass, so "/chat/completions" has to stay ahead of
  // "/completions", or "/chat" would be left behind.
  const auto cut_first = [&url](const auto& suffixes) {
    for (std::string_view suffix : suffixes) {
      if (url.ends_with(suffix)) {
        url.resize(url.size() - suffix.size());
        return;
      }
    }
  };
  for (;;) {
    const std::string before = url;
    const std::size_t models = url.find("/models/");
    if (api_type == "ollama") {
      cut_first(kOllamaSuffixes);
    } else if (api_type == "google-generative-ai" && models != std::string::npos &&
               contains(std::string_view(url).substr(models + 8), ":generateContent")) {
      url.resize(models);
    } else {
      cut_first(kEndpointSuffixes);
    }
    url = std::string(without_trailing_slashes(url));
    if (url == before) {
      break;
    }
  }
  if (api_type == "ollama") {
    if (url.ends_with("/v1")) {
      url.resize(url.size() - 3);
    }
    url = std::string(without_trailing_slashes(url));
  } else if (api_type == "anthropic-messages") {
    if (!url.ends_with("/v1")) {
      url += "/v1";
    }
  } else if (api_type != "google-generative-ai" && url.ends_with(":11434")) {
    url += "/v1";
  }
  return url;
}

// Pointers are tried in order, and the first node that is neither null nor a blank string wins.
// For {"error":{"message":" bad key "}} the answer is "bad key". For {"error":{"code":5}} the
// "/error" node is an object, so it is dumped compactly as {"code":5}. Text that is not JSON, such
// as an HTML page, falls back to its first non-blank line.
std::optional<std::string> api_error_message(std::string_view body) {
  const std::string_view text = store::trim_white_space(body);
  if (text.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> message;
  const json answer = parse_json(text);
  if (!answer.is_discarded()) {
    for (std::string_view pointer : {"/error/message", "/error/detail", "/error", "/message", "/detail"}) {
      const json* node = store::json_at_pointer(answer, pointer);
      if (node == nullptr || node->is_null()) {
        continue;
      }
      if (node->is_string()) {
        if (blank(node->get_ref<const std::string&>())) {
          continue;
        }
        message = trimmed(node->get_ref<const std::string&>());
      } else {
        message = node->dump(-1, ' ', false, json::error_handler_t::replace);
      }
      break;
    }
  }
  if (!message) {
    message = first_non_blank_line(text);
  }
  if (!message) {
    return std::nullopt;
  }
  return std::string(store::first_chars(*message, kErrorChars));
}

// Each reader's text then passes through as_reply, so a blank reply counts as no reply and a long
// one is cut.
std::optional<std::string> reply_text(std::string_view api_type, std::string_view body) {
  if (api_type == "openai-responses" || api_type == "openai-codex-responses") {
    return as_reply(responses_reply(body));
  }
  if (api_type == "openai-completions") {
    return as_reply(completions_reply(body));
  }
  if (api_type == "anthropic-messages") {
    return as_reply(anthropic_reply(body));
  }
  if (api_type == "google-generative-ai") {
    return as_reply(gemini_reply_text(body));
  }
  if (api_type == "ollama") {
    return as_reply(ollama_reply(body));
  }
  return std::nullopt;
}

// The "dns error:" prefix makes classify_transport_failure's "dns" word match a resolve failure.
std::string transport_error_text(int curl_code, std::string_view curl_error) {
  constexpr int kCouldNotResolveHost = 6;  // CURLE_COULDNT_RESOLVE_HOST
  if (curl_code == kCouldNotResolveHost) {
    return fmt::format("dns error: {}", curl_error);
  }
  return std::string(curl_error);
}

std::string url_for_display(std::string_view url) {
  std::string out(url.substr(0, url.find_first_of("?#")));
  const std::size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t path = out.find('/', host);
    const std::size_t at_sign = out.rfind('@', path == std::string::npos ? out.size() : path);
    if (at_sign != std::string::npos && at_sign >= host) {
      out.erase(host, at_sign + 1 - host);
    }
  }
  return out;
}

// An empty key returns the text unchanged, since searching for an empty string would match
// everywhere. The search resumes after each inserted mask, so a mask that contains the key cannot
// make the loop run forever.
std::string hide_key(std::string text, std::string_view key) {
  if (key.empty()) {
    return text;
  }
  const std::string mask = models::mask_api_key(key);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size())) {
    text.replace(at, key.size(), mask);
  }
  return text;
}

// Matches the lowercased error against word groups in order: timeout, DNS, connection, TLS, and
// otherwise a generic message. When url_host finds no host, the display form of the base URL
// stands in.
std::string classify_transport_failure(std::string_view error, std::string_view base_url) {
  std::string host = net::url_host(base_url);
  if (host.empty()) {
    host = url_for_display(base_url);
  }
  const std::string lowered = store::lower_ascii(error);
  const auto any_of = [&lowered](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (contains(lowered, word)) {
        return true;
      }
    }
    return false;
  };
  // A proxy cannot help an address of this machine or of the local network: the advice there
  // names the address with its port, where nothing answered.
  const net::HostReach reach = net::host_reach(host);
  std::string address = net::url_host_port(base_url);
  if (address.empty()) {
    address = host;
  }
  // Timeout is checked first, so "connection timed out" gets the timeout advice rather than the
  // unreachable one.
  if (any_of({"timed out", "timeout"})) {
    if (reach == net::HostReach::this_machine) {
      return fmt::format("网络连接超时，未能访问 {}：本机的这个地址没有应答。请确认本地模型服务已启动并正常运行。", address);
    }
    if (reach == net::HostReach::private_network) {
      return fmt::format(
          "网络连接超时，未能访问 {}：局域网内的这个地址没有应答。请确认那台机器在线、模型服务已启动，且没有防火墙拦截。",
          address);
    }
    return fmt::format("网络连接超时，未能访问 {}。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。", host);
  }
  if (any_of({"dns", "failed to lookup address information", "name or service not known",
              "no address associated with hostname"})) {
    return fmt::format("域名解析失败，无法解析 {}。请检查网络、DNS 或代理设置。", host);
  }
  if (any_of({"connection refused", "connection reset", "network is unreachable", "host is unreachable",
              "failed to connect", "error sending request"})) {
    if (reach == net::HostReach::this_machine) {
      return fmt::format("网络不可达，未能连接到 {}：本机的这个地址上没有服务应答。请确认本地模型服务已启动，且地址和端口填写正确。",
                         address);
    }
    if (reach == net::HostReach::private_network) {
      return fmt::format(
          "网络不可达，未能连接到 {}：局域网内的这个地址上没有服务应答。请确认那台机器上的模型服务已启动，且地址和端口填写正确。",
          address);
    }
    return fmt::format("网络不可达，未能连接到 {}。如果是 OpenAI、Google Gemini、Anthropic 等官方服务，当前网络环境可能需要代理或科学上网。", host);
  }
  if (any_of({"certificate", "tls", "ssl", "handshake"})) {
    return fmt::format("安全连接失败，访问 {} 时出现证书或 TLS 握手问题。请检查系统时间、证书环境或代理设置。", host);
  }
  // Any URL in the text loses its query: a Gemini key travels there.
  std::string shown;
  std::string_view rest = error;
  for (;;) {
    std::size_t start = rest.find("http://");
    const std::size_t secure = rest.find("https://");
    // npos is the largest size_t, so the smaller value is the earlier scheme, and a missing one
    // never wins.
    start = std::min(start, secure);
    if (start == std::string_view::npos) {
      shown += rest;
      break;
    }
    shown += rest.substr(0, start);
    // A URL runs until the first whitespace, quote or angle bracket, or to the end of the text.
    std::size_t end = rest.find_first_of(" \t\r\n\"'<>", start);
    if (end == std::string_view::npos) {
      end = rest.size();
    }
    shown += url_for_display(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  return fmt::format("API 请求失败: {}", shown);
}

// "p/a/b" splits at the first slash into provider "p" and model "a/b". A bare id is resolved only
// when exactly one provider lists it; none or several give an AiTestResult carrying an error in
// place of a target.
std::variant<TestTarget, AiTestResult> resolve_default_model(const models::AiConfigOverview& overview) {
  if (!overview.primary_model) {
    AiTestResult result = result_for("current", "default");
    result.error = "请先设置一个默认模型，再测试连接";
    return result;
  }
  const std::string& primary = *overview.primary_model;
  if (const std::size_t slash = primary.find('/'); slash != std::string::npos) {
    return TestTarget{primary.substr(0, slash), primary.substr(slash + 1)};
  }
  std::vector<const models::ConfiguredProvider*> candidates;
  for (const auto& provider : overview.configured_providers) {
    for (const auto& model : provider.models) {
      if (model.id == primary) {
        candidates.push_back(&provider);
        // break counts each provider at most once, even if it lists the same id twice.
        break;
      }
    }
  }
  if (candidates.size() == 1) {
    return TestTarget{candidates.front()->name, primary};
  }
  AiTestResult result = result_for("current", primary);
  result.error = "默认模型格式无法识别，请重新选择一个 provider/model 格式的默认模型";
  return result;
}

// Gives an empty optional for an unknown API type, which the caller reports as unsupported. It
// fails outright for a URL that will not parse or a Gemini provider without a key. An auth header
// is added only when usable_api_key finds a key.
Result<std::optional<ModelRequest>> build_model_request(const models::ConfiguredProvider& provider,
                                                        std::string_view api_type,
                                                        std::string_view base_url,
                                                        std::string_view model, int token_budget,
                                                        const ModelTestSettings& settings) {
  const std::optional<std::string> key = usable_api_key(provider);
  ModelRequest request;
  json body;
  if (api_type == "openai-responses" || api_type == "openai-codex-responses") {
    request.url = TRY(join_api_url(base_url, "/responses"));
    request.headers = {"content-type: application/json"};
    body = {{"model", model}, {"input", kPrompt}, {"max_output_tokens", 64}};
    if (key) {
      request.headers.push_back(bearer(*key));
    }
  } else if (api_type == "openai-completions") {
    request.url = TRY(join_api_url(base_url, "/chat/completions"));
    request.headers = {"content-type: application/json", "accept: text/event-stream",
                       "accept-encoding: identity"};
    body = {{"model", model},
            {"messages", json::array({{{"role", "user"}, {"content", kPrompt}}})},
            {"max_tokens", token_budget},
            {"temperature", 0},
            {"stream", true}};
    if (key) {
      request.headers.push_back(bearer(*key));
    }
  } else if (api_type == "anthropic-messages") {
    request.url = TRY(join_api_url(base_url, "/messages"));
    request.headers = {"anthropic-version: 2023-06-01", "content-type: application/json"};
    // The mimo case changes the prompt and adds the sampling fields below.
    const bool mimo = is_mimo(provider, base_url, model, settings);
    const std::string_view prompt = mimo ? "please introduce yourself" : "Reply with a short introduction.";
    body = {{"model", model},
            {"max_tokens", 64},
            {"system", "Return a short plain-text reply for connectivity testing."},
            {"messages",
             json::array({{{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", prompt}}})}}})}};
    if (mimo) {
      body["thinking"] = {{"type", "disabled"}};
      body["stream"] = false;
      body["temperature"] = 1.0;
      body["top_p"] = 0.95;
      body["stop_sequences"] = nullptr;
    }
    if (key) {
      // auth_header set to true sends the key as a Bearer token; unset or false sends it as
      // x-api-key.
      request.headers.push_back(provider.auth_header.value_or(false) ? bearer(*key)
                                                                     : fmt::format("x-api-key: {}", *key));
    }
  } else if (api_type == "google-generative-ai") {
    // The key is required here because it travels in the URL's query rather than in a header.
    if (!key) {
      return fail("Google Gemini 需要 API Key 才能检测连通性");
    }
    const std::string url = TRY(gemini_generate_url(base_url, model));
    // Joined with "&" when the URL already has a query, otherwise with "?"; the key is
    // percent-encoded.
    request.url = fmt::format("{}{}key={}", url, contains(url, "?") ? "&" : "?", percent_encode(*key));
    request.headers = {"content-type: application/json"};
    body = {{"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", kPrompt}}})}}})},
            {"generationConfig", {{"temperature", 0}, {"maxOutputTokens", 64}}}};
  } else if (api_type == "ollama") {
    // This URL is built without join_api_url, so it is not parsed; a base ending in "/api" gets
    // only "/generate".
    request.url = base_url.ends_with("/api") ? fmt::format("{}/generate", base_url)
                                             : fmt::format("{}/api/generate", base_url);
    request.headers = {"content-type: application/json"};
    body = {{"model", model}, {"prompt", kPrompt}, {"stream", false}};
  } else {
    return std::optional<ModelRequest>();
  }
  // The replace handler turns invalid UTF-8, for example in a model id, into replacement
  // characters instead of throwing.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return std::optional<ModelRequest>(std::move(request));
}

Result<AiTestResult> run_model_connection_test(const models::AiConfigOverview& overview,
                                               const std::string& provider_name, const std::string& model,
                                               const ModelTestSettings& settings) {
  auto log = logs::get(logs::kDiagnostics);
  const std::string full_id = fmt::format("{}/{}", provider_name, model);
  const models::ConfiguredProvider* provider = nullptr;
  // The first provider whose name matches in any case is used.
  for (const auto& candidate : overview.configured_providers) {
    if (store::equals_ignoring_ascii_case(candidate.name, provider_name)) {
      provider = &candidate;
      break;
    }
  }
  if (provider == nullptr) {
    return fail(fmt::format("Provider {} 尚未保存配置，请先保存后再检测", provider_name));
  }
  // The provider's own API type wins; otherwise the first model that has one supplies it.
  std::optional<std::string> raw_type = provider->api_type;
  for (auto it = provider->models.begin(); !raw_type && it != provider->models.end(); ++it) {
    raw_type = it->api_type;
  }
  if (!raw_type) {
    return fail(fmt::format("Provider {} 缺少 API 类型配置", provider_name));
  }
  const std::string api_type = models::normalize_api_kind(*raw_type);
  // A matching model marked reasoning gets 192 tokens, and every other model gets 64; ids are
  // compared ignoring case.
  int token_budget = 64;
  for (const auto& entry : provider->models) {
    if (store::equals_ignoring_ascii_case(entry.id, model)) {
      token_budget = entry.reasoning.value_or(false) ? 192 : 64;
      break;
    }
  }

  AiTestResult result = result_for(provider_name, model);
  result.api_type = api_type;
  // Set before the base URL check, so a result returned early still reports the path.
  result.request_path = request_path_for(api_type, model);
  const std::string configured_base = trimmed(provider->base_url);
  if (configured_base.empty()) {
    result.error = "请先填写 API Base URL";
    return result;
  }
  const std::string base_url = normalize_test_base_url(configured_base, api_type);
  log->info("[AI测试] 执行真实 API 调用检测: provider={}, model={}, api_type={}, base_url={}", provider_name,
            model, api_type, url_for_display(base_url));

  // A bad URL or a missing Gemini key ends the call as a failure, not as a result carrying an
  // error.
  const auto built = TRY(build_model_request(*provider, api_type, base_url, model, token_budget, settings));
  if (!built) {
    // The path is cleared because no request was built for this type.
    result.request_path.reset();
    result.error = fmt::format("暂不支持 {} 类型的快速 API 检测", api_type);
    return result;
  }
  // An empty key here makes hide_key leave texts unchanged.
  const std::string key = usable_api_key(*provider).value_or("");

  net::Request request;
  request.method = "POST";
  request.url = built->url;
  request.headers = built->headers;
  request.body = built->body;
  request.total_timeout = settings.total_limit;
  // The connect limit equals the total limit.
  request.connect_timeout = settings.total_limit;
  request.addresses = net::AddressRule::http_or_https;
  request.redirects = net::RedirectRule::same_origin;
  std::optional<Clock::time_point> head_at;
  long head_status = 0;
  // Latency runs from the send to the final response head; when no head arrives, it runs to the
  // end of the fetch.
  request.on_final_head = [&](long status) {
    head_at = Clock::now();
    head_status = status;
  };
  const Clock::time_point start = Clock::now();
  auto answer = net::fetch(request);
  const Clock::time_point end = head_at.value_or(Clock::now());
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());

  long status = 0;
  std::string body;
  if (answer) {
    status = answer->status;
    body = std::move(answer->body);
  } else if (answer.error().kind == net::FailureKind::client) {
    return fail(fmt::format("创建 HTTP 客户端失败: {}", answer.error().message));
  } else if (answer.error().kind == net::FailureKind::status) {
    status = answer.error().status;
    body = std::move(answer.error().body);
  } else if (answer.error().head_received && head_status >= 200 && head_status < 300) {
    status = head_status;  // a 2xx whose body could not be read counts as an empty body
  } else {
    const net::Failure& failure = answer.error();
    // A transport failure with a nonzero curl code is described from that code and curl's text;
    // any other failure uses its message.
    const std::string text = failure.kind == net::FailureKind::transport && failure.curl_code != 0
                                 ? transport_error_text(failure.curl_code, failure.curl_error)
                                 : failure.message;
    result.error = hide_key(classify_transport_failure(text, base_url), key);
    log->warn("[AI测试] ✗ API 调用失败 {}: {}", full_id, *result.error);
    return result;
  }
  // The body is made valid UTF-8 before it is parsed or shown.
  body = store::utf8_lossy(body);

  // A 401 whose body is {"error":{"message":"bad key"}} becomes "HTTP 401: bad key"; with no
  // message found, only "HTTP 401" is shown.
  if (status < 200 || status >= 300) {
    const auto message = api_error_message(body);
    result.error = hide_key(message ? fmt::format("HTTP {}: {}", status, *message) : fmt::format("HTTP {}", status), key);
    log->warn("[AI测试] ✗ API 调用失败 {}: {}", full_id, *result.error);
    return result;
  }
  if (const auto reply = reply_text(api_type, body)) {
    log->info("[AI测试] ✓ API 调用成功: {} (HTTP {})", full_id, status);
    result.success = true;
    result.response = hide_key(fmt::format("模型调用成功（{}，HTTP {}）：{}", api_type, status, *reply), key);
    return result;
  }
  log->warn("[AI测试] ✗ API 已响应但未解析出有效内容 {} (HTTP {})", full_id, status);
  result.error = "API 已响应，但未解析出有效回复内容";
  return result;
}

// Provider and model are trimmed before the check, but an error result carries them as received.
Result<AiTestResult> test_ai_model(const std::string& provider, const std::string& model,
                                   const ModelTestSettings& settings) {
  const std::string provider_name = trimmed(provider);
  const std::string model_id = trimmed(model);
  if (provider_name.empty() || model_id.empty()) {
    AiTestResult result = result_for(provider, model);
    result.error = "provider 和 model 不能为空";
    return result;
  }
  return run_model_connection_test(TRY(models::build_ai_config_overview()), provider_name, model_id, settings);
}

// Loads the overview once and uses it both to pick the default model and to run the test.
Result<AiTestResult> test_ai_connection(const ModelTestSettings& settings) {
  logs::get(logs::kDiagnostics)->info("[AI测试] 开始测试 AI 连接...");
  const models::AiConfigOverview overview = TRY(models::build_ai_config_overview());
  auto target = resolve_default_model(overview);
  if (auto* result = std::get_if<AiTestResult>(&target)) {
    return *result;
  }
  const auto& chosen = std::get<TestTarget>(target);
  return run_model_connection_test(overview, chosen.provider, chosen.model, settings);
}

}  // namespace diagnostics
