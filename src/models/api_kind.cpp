/*
 * Maps provider API texts to the kinds that decide request details, checks a text against the
 * accepted list, and takes the host from a base URL. needs_developer_role_compat combines the kind
 * and the host to decide whether the compatibility flag applies.
 */
#include "models/api_kind.h"

#include <algorithm>
#include <array>

#include "net/url.h"
#include "store/text.h"

namespace models {

std::string normalize_api_kind(std::string_view api) {
  const std::string kind = store::lower_ascii(store::trim_white_space(api));
  if (kind == "google" || kind == "gemini" || kind == "google-gemini" ||
      kind == "google-generative-ai") {
    return "google-generative-ai";
  }
  // "github-copilot" and "bedrock-converse-stream" fold into "openai-completions" here, while
  // api_kind_accepted lists them as kinds of their own.
  if (kind == "openai" || kind == "openai-chat" || kind == "openai-completions" ||
      kind == "github-copilot" || kind == "bedrock-converse-stream") {
    return "openai-completions";
  }
  if (kind == "anthropic" || kind == "anthropic-messages") {
    return "anthropic-messages";
  }
  return kind;
}

bool api_kind_accepted(std::string_view api) {
  static constexpr std::array<std::string_view, 9> kAccepted = {
      "openai-completions",      "openai-responses", "openai-codex-responses",
      "anthropic-messages",      "google-generative-ai", "github-copilot",
      "bedrock-converse-stream", "ollama",           "azure-openai-responses"};
  // Exact, case-sensitive match with no trimming.
  return std::find(kAccepted.begin(), kAccepted.end(), api) != kAccepted.end();
}

std::string base_url_host(std::string_view base_url) {
  std::string url(store::trim_white_space(base_url));
  if (url.empty()) {
    return {};
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    url = "https://" + url;
  }
  return net::url_host(url);
}

bool needs_developer_role_compat(std::string_view api, std::string_view base_url) {
  if (normalize_api_kind(api) != "openai-completions") {
    return false;
  }
  const std::string host = base_url_host(base_url);
  // A blank or hostless URL never needs the flag. The host is compared with kOpenAiApiHost
  // ignoring case.
  return !host.empty() && !store::equals_ignoring_ascii_case(host, kOpenAiApiHost);
}

}  // namespace models
