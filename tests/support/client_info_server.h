#pragma once
// A loopback client-information service: POST {prefix}/clientinfo/queryAllClient with the
// signed JSON body. A request whose body, key order or signature is not the service's gets 401
// with {"code":401,"msg":"签名校验失败"}; a good one gets the scripted answer.

#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace testing_support {

class ClientInfoServer {
 public:
  /// Checks signatures with this label and key.
  ClientInfoServer(std::string label, std::string key);
  ClientInfoServer(const ClientInfoServer&) = delete;
  ClientInfoServer& operator=(const ClientInfoServer&) = delete;

  bool ok() const { return m_server.ok(); }
  /// "http://127.0.0.1:{port}/api/v1": what VEXLAN_CLIENT_INFO_BASE is set to.
  std::string base_url() const;

  /// The answer to the next good requests.
  void answer(int status, std::string body, std::string content_type = "application/json");
  /// {"code":200,"msg":"success","data":{"records":[…]}} with the given record objects.
  void answer_records(const std::vector<std::string>& records);

  /// How many requests came, and how many of them were signed as the service expects.
  std::size_t requests() const;
  std::size_t good_requests() const;

 private:
  HttpReply handle(const HttpRequest& request);

  std::string m_label;
  std::string m_key;
  mutable std::mutex m_mutex;
  HttpReply m_reply;
  std::size_t m_requests = 0;
  std::size_t m_good = 0;
  LoopbackHttpServer m_server;  // last: stops serving before the rest goes
};

/// One release record in the service's field names; an empty text leaves the field out.
std::string client_record(const std::string& version, const std::string& platform, const std::string& url,
                          const std::string& extra = "");

}  // namespace testing_support
