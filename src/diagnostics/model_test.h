#pragma once
// The model connection test: one small real request to a configured provider in the protocol
// of its API type, with the reply or a plain explanation of the failure.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "models/overview.h"

namespace diagnostics {

struct AiTestResult {
  bool success = false;
  std::string provider;
  std::string model;
  std::optional<std::string> response;
  std::optional<std::string> error;
  std::optional<std::uint64_t> latency_ms;
  std::optional<std::string> api_type;
  std::optional<std::string> request_path;
};

/// The record as the interface reads it: declared field order, nulls written.
nlohmann::ordered_json to_ordered_json(const AiTestResult& result);

struct ModelTestSettings {
  /// For the whole request, from connecting until its body has been read.
  std::chrono::milliseconds total_limit{std::chrono::seconds(18)};
  /// A base URL containing this domain is the MiMo provider's own API.
  std::string mimo_api_domain = "xiaomimimo.com";
};

/// The base without trailing "/" joined by one "/" to the path without leading "/", as an
/// absolute URL; else "API Base URL 无效: {}" with the parser's reason.
Result<std::string> join_api_url(std::string_view base, std::string_view path);

/// "{base}/models/{model}:generateContent" from the trimmed base and model; fails as above.
Result<std::string> gemini_generate_url(std::string_view base, std::string_view model);

/// The endpoint path of a normalised API type; none for a type the test does not support.
std::optional<std::string> request_path_for(std::string_view api_type, std::string_view model);

/// The configured base URL (already trimmed and non-empty) with endpoint suffixes the user
/// pasted cut off, in passes until nothing changes, then fitted to the API type.
std::string normalize_test_base_url(std::string_view base_url, std::string_view api_type);

/// A short error text of a failed answer's body (JSON error fields, else its first non-blank
/// line), at most 240 characters; none for a blank body.
std::optional<std::string> api_error_message(std::string_view body);

/// The reply of a 2xx body in the protocol of the API type: trimmed, non-empty, at most 160
/// characters; none when the body holds no reply.
std::optional<std::string> reply_text(std::string_view api_type, std::string_view body);

/// The text of a libcurl failure (its code and error-buffer text) in words the failure
/// classification finds: a failed name lookup reads "dns error: …".
std::string transport_error_text(int curl_code, std::string_view curl_error);

/// The explanation of a transport failure, naming the host of `base_url`. For an address of this
/// machine or of a private network, a time-out or a refused connection names the host and port
/// where nothing answered instead of advising a proxy.
std::string classify_transport_failure(std::string_view error, std::string_view base_url);

/// The URL without user information, query and fragment, for logs and texts.
std::string url_for_display(std::string_view url);

/// `text` with every occurrence of `key` replaced by its mask.
std::string hide_key(std::string text, std::string_view key);

struct TestTarget {
  std::string provider;
  std::string model;
};

/// The provider and model of the default model, or the result that says why there is none.
std::variant<TestTarget, AiTestResult> resolve_default_model(const models::AiConfigOverview& overview);

/// One request of the test, as sent.
struct ModelRequest {
  std::string url;
  std::vector<std::string> headers;  // "name: value"
  std::string body;
};

/// The request for a normalised API type and base URL; none for an unsupported type. Fails for
/// a base that does not parse and for Gemini without a key.
Result<std::optional<ModelRequest>> build_model_request(const models::ConfiguredProvider& provider,
                                                        std::string_view api_type,
                                                        std::string_view base_url,
                                                        std::string_view model, int token_budget,
                                                        const ModelTestSettings& settings);

/// Tests `model` of `provider` (both trimmed, non-empty) as configured in `overview`. Fails
/// only for an unknown provider, a missing API type, a base URL that does not parse, Gemini
/// without a key and a client that cannot be built; every other outcome is a result.
Result<AiTestResult> run_model_connection_test(const models::AiConfigOverview& overview,
                                               const std::string& provider, const std::string& model,
                                               const ModelTestSettings& settings = {});

/// The test_ai_model command: empty arguments give a result; else the test on a fresh overview.
Result<AiTestResult> test_ai_model(const std::string& provider, const std::string& model,
                                   const ModelTestSettings& settings = {});

/// The test_ai_connection command: the test of the default model.
Result<AiTestResult> test_ai_connection(const ModelTestSettings& settings = {});

}  // namespace diagnostics
