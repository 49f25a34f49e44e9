#pragma once
// A loopback stand-in for a model provider's API, so OpenClaw can run agent turns in tests
// without a real key: OpenAI-compatible chat completions on 127.0.0.1 (port 0), answered
// whole or as an event stream as the request asks, with a log of every request. A route table
// answers any other protocol: status, headers and a body sent in pieces with pauses.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_server.h"

namespace testing_support {

class ModelStub {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string query;                           // raw, without "?"
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json body;                         // null when the body is not JSON
  };

  /// A fixed answer for one method and path.
  struct Route {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    /// The body; more than one piece (or a pause) sends it without a length, piece by piece,
    /// and ends it by closing the connection.
    std::vector<std::string> chunks;
    std::chrono::milliseconds pause{0};  // after the head, before each piece
  };

  /// Starts serving; `ok()` tells whether the socket could be opened.
  explicit ModelStub(std::string reply = "Hello from the stub.");
  ModelStub(const ModelStub&) = delete;
  ModelStub& operator=(const ModelStub&) = delete;

  bool ok() const { return m_server.ok(); }
  /// "http://127.0.0.1:{port}/v1", the provider's `baseUrl`.
  std::string base_url() const;
  /// "http://127.0.0.1:{port}"
  std::string origin() const { return m_server.origin(); }
  /// Answers `method` on `path` (query not compared) with `route` from now on.
  void route(const std::string& method, const std::string& path, Route route);
  /// A route with one whole body.
  static Route answer(int status, std::string body, std::string content_type = "application/json");
  /// Answers POST /v1/embeddings with one fixed vector of `dimensions` values (model "stub-embed"),
  /// enough for OpenClaw's memory index and search.
  void serve_embeddings(int dimensions = 8);
  /// The assistant text of every later answer.
  void set_reply(std::string reply);
  /// The requests served so far, in order.
  std::vector<Request> requests() const;

  /// A `models.providers` entry {api "openai-completions", baseUrl, apiKey, one text model
  /// `model_id`} for openclaw.json.
  nlohmann::json provider_entry(const std::string& model_id, const std::string& api_key) const;

 private:
  void handle(int fd, const HttpRequest& request);

  mutable std::mutex m_mutex;
  std::string m_reply;
  std::map<std::string, Route> m_routes;
  std::vector<Request> m_requests;
  LoopbackHttpServer m_server;  // last: stops serving before the state above goes
};

}  // namespace testing_support
