#pragma once
// Provider API kinds: the normalised kind that decides request details, and the kinds
// OpenClaw accepts in openclaw.json.

#include <string>
#include <string_view>

namespace models {

/// The host of OpenAI's own API.
inline constexpr std::string_view kOpenAiApiHost = "api.openai.com";

/// The API text trimmed and lower-cased, with its aliases mapped ("gemini" →
/// "google-generative-ai", "openai"/"github-copilot"/"bedrock-converse-stream" →
/// "openai-completions", "anthropic" → "anthropic-messages"); other texts stay lower-cased.
std::string normalize_api_kind(std::string_view api);

/// True for the nine `api` texts OpenClaw accepts for a provider or a model.
bool api_kind_accepted(std::string_view api);

/// The host of a configured base URL: trimmed, "https://" put in front unless it names http or
/// https (exact case); empty when blank or without a host.
std::string base_url_host(std::string_view base_url);

/// True when a model of this API text at `base_url` must be told the server lacks the
/// developer role: an OpenAI-compatible kind on a host other than OpenAI's own.
bool needs_developer_role_compat(std::string_view api, std::string_view base_url);

}  // namespace models
