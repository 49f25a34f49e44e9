#pragma once
// A loopback stand-in for a model provider's API, so OpenClaw can run agent turns in tests
// without a real key: OpenAI-compatible chat completions on 127.0.0.1 (port 0), answered
// whole or as an event stream as the request asks, with a log of every request.

#include <map>
#include <mutex>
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
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json body;                         // null when the body is not JSON
  };

  /// Starts serving; `ok()` tells whether the socket could be opened.
  explicit ModelStub(std::string reply = "Hello from the stub.");
  ModelStub(const ModelStub&) = delete;
  ModelStub& operator=(const ModelStub&) = delete;

  bool ok() const { return m_server.ok(); }
  /// "http://127.0.0.1:{port}/v1", the provider's `baseUrl`.
  std::string base_url() const;
  /// The assistant text of every later answer.
  void set_reply(std::string reply);
  /// The requests served so far, in order.
  std::vector<Request> requests() const;

  /// A `models.providers` entry {api "openai-completions", baseUrl, apiKey, one text model
  /// `model_id`} for openclaw.json.
  nlohmann::json provider_entry(const std::string& model_id, const std::string& api_key) const;

 private:
  HttpReply handle(const HttpRequest& request);

  mutable std::mutex m_mutex;
  std::string m_reply;
  std::vector<Request> m_requests;
  LoopbackHttpServer m_server;  // last: stops serving before the state above goes
};

}  // namespace testing_support
