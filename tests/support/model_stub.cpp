/*
 * Serves a fake chat-completion API through the loopback server's stream-handler mode, so answers
 * can be sent piece by piece. handle logs each request under the mutex and copies the reply text
 * and any route for its method and path. It then sends outside the lock: a matching route wins. A
 * POST to /v1/chat/completions with a JSON object body gets a completion, streamed as server-sent
 * events when "stream" is true. Anything else gets a 404. route, set_reply and requests share the
 * mutex with handle, which runs on the server thread.
 */
#include "support/model_stub.h"

#include <thread>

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
  // Builds one server-sent event: "data: ", the chunk as JSON and a blank line; the first chunk
  // has finish_reason null, and only the last carries "stop" and usage.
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

void send_route(int fd, const ModelStub::Route& route) {
  // At most one piece and no pause sends a Content-Length; otherwise none is sent and the body
  // ends when serve closes the connection. Example: chunks {"ab"} give Content-Length: 2, while
  // {"a","b"} give no length.
  const bool whole = route.chunks.size() <= 1 && route.pause.count() == 0;
  // The reason phrase is "Stub" for every status.
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Stub\r\nContent-Type: " + route.content_type + "\r\n";
  for (const auto& [name, value] : route.headers) {
    head += name + ": " + value + "\r\n";
  }
  if (whole) {
    head += "Content-Length: " + std::to_string(route.chunks.empty() ? 0 : route.chunks.front().size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!send_bytes(fd, head)) {
    return;
  }
  for (const std::string& chunk : route.chunks) {
    // The pause comes before every piece, the first included, so the client gets the head and then
    // waits.
    if (route.pause.count() > 0) {
      std::this_thread::sleep_for(route.pause);
    }
    // A failed send means the peer left, so the remaining pieces are dropped.
    if (!send_bytes(fd, chunk)) {
      return;
    }
  }
}

}  // namespace

// m_server is declared last and so is built after the mutex, routes and log, which its handler may
// use from the first request on.
ModelStub::ModelStub(std::string reply)
    : m_reply(std::move(reply)),
      m_server(LoopbackHttpServer::StreamHandler([this](int fd, const HttpRequest& request) { handle(fd, request); })) {}

void ModelStub::route(const std::string& method, const std::string& path, Route route) {
  std::lock_guard lock(m_mutex);
  m_routes[method + " " + path] = std::move(route);
}

ModelStub::Route ModelStub::answer(int status, std::string body, std::string content_type) {
  Route route;
  route.status = status;
  route.content_type = std::move(content_type);
  route.chunks.push_back(std::move(body));
  return route;
}

// Value i is 0.1·(i+1), so the default 8 dimensions give 0.1 through 0.8; every embeddings request
// gets this same single vector.
void ModelStub::serve_embeddings(int dimensions) {
  nlohmann::json vector = nlohmann::json::array();
  for (int i = 0; i < dimensions; ++i) {
    vector.push_back(0.1 * (i + 1));
  }
  const nlohmann::json body = {{"object", "list"},
                               {"data", {{{"object", "embedding"}, {"index", 0}, {"embedding", vector}}}},
                               {"model", "stub-embed"},
                               {"usage", {{"prompt_tokens", 1}, {"total_tokens", 1}}}};
  route("POST", "/v1/embeddings", answer(200, body.dump()));
}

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

void ModelStub::handle(int fd, const HttpRequest& request) {
  // A body that is not valid JSON is logged as null instead of throwing, and then fails the
  // is_object check below.
  json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    body = nullptr;
  }
  std::string reply;
  std::optional<Route> route;
  {
    std::lock_guard lock(m_mutex);
    m_requests.push_back({request.method, request.path, request.query, request.headers, body});
    reply = m_reply;
    // Routes are keyed "METHOD path" with the query left out. The route is copied so send_route,
    // which may sleep, runs without the lock.
    if (auto it = m_routes.find(request.method + " " + request.path); it != m_routes.end()) {
      route = it->second;
    }
  }
  if (route) {
    send_route(fd, *route);
  } else if (request.method != "POST" || request.path != "/v1/chat/completions" || !body.is_object()) {
    send_route(fd, answer(404, R"({"error":{"message":"not found","type":"invalid_request_error"}})"));
  } else if (const std::string model = body.value("model", "stub-model"); body.value("stream", false)) {
    send_route(fd, answer(200, completion_stream(model, reply), "text/event-stream"));
  } else {
    send_route(fd, answer(200, completion(model, reply)));
  }
}

}  // namespace testing_support
