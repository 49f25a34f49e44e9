#include "support/model_stub.h"

namespace testing_support {
namespace {

using nlohmann::json;

json usage() {
  return {{"prompt_tokens", 5}, {"completion_tokens", 4}, {"total_tokens", 9}};
}

std::string completion(const std::string& model, const std::string& text) {
  return json{{"id", "chatcmpl-stub"},
              {"object", "chat.completion"},
              {"created", 1},
              {"model", model},
              {"choices",
               json::array({{{"index", 0},
                             {"message", {{"role", "assistant"}, {"content", text}}},
                             {"finish_reason", "stop"}}})},
              {"usage", usage()}}
      .dump();
}

// Server-sent events: the text in one delta, the finish with usage, then [DONE].
std::string completion_stream(const std::string& model, const std::string& text) {
  const auto chunk = [&](json delta, json finish, bool with_usage) {
    json event = {{"id", "chatcmpl-stub"},
                  {"object", "chat.completion.chunk"},
                  {"created", 1},
                  {"model", model},
                  {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
    if (with_usage) {
      event["usage"] = usage();
    }
    return "data: " + event.dump() + "\n\n";
  };
  return chunk({{"role", "assistant"}, {"content", text}}, nullptr, false) +
         chunk(json::object(), "stop", true) + "data: [DONE]\n\n";
}

}  // namespace

ModelStub::ModelStub(std::string reply)
    : m_reply(std::move(reply)), m_server([this](const HttpRequest& request) { return handle(request); }) {}

std::string ModelStub::base_url() const {
  return m_server.origin() + "/v1";
}

void ModelStub::set_reply(std::string reply) {
  std::lock_guard lock(m_mutex);
  m_reply = std::move(reply);
}

std::vector<ModelStub::Request> ModelStub::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

json ModelStub::provider_entry(const std::string& model_id, const std::string& api_key) const {
  return {{"api", "openai-completions"},
          {"apiKey", api_key},
          {"baseUrl", base_url()},
          {"models", json::array({{{"id", model_id},
                                   {"name", model_id},
                                   {"input", json::array({"text"})},
                                   {"reasoning", false},
                                   {"contextWindow", 128000},
                                   {"maxTokens", 4096},
                                   {"cost", {{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}}}})}};
}

HttpReply ModelStub::handle(const HttpRequest& request) {
  json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    body = nullptr;
  }
  std::string reply;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back({request.method, request.path, request.headers, body});
    reply = m_reply;
  }
  if (request.method != "POST" || request.path != "/v1/chat/completions" || !body.is_object()) {
    return {404, "application/json", R"({"error":{"message":"not found","type":"invalid_request_error"}})"};
  }
  const std::string model = body.value("model", "stub-model");
  if (body.value("stream", false)) {
    return {200, "text/event-stream", completion_stream(model, reply)};
  }
  return {200, "application/json", completion(model, reply)};
}

}  // namespace testing_support
