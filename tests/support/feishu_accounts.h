#pragma once
// A loopback fake of one brand's Feishu/Lark accounts service: the registration endpoint with
// scripted answers per action ("init", "begin", "poll"), every request kept.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace testing_support {

class FakeFeishuAccounts {
 public:
  struct Seen {
    std::string method, path, content_type, body;
  };

  /// Answers init with client_secret offered, begin with a link on this server, poll pending.
  FakeFeishuAccounts();

  bool ok() const { return m_server.ok(); }
  std::string origin() const { return m_server.origin(); }
  /// The link begin hands out by default.
  std::string verification_link() const { return origin() + "/verify?user_code=UC-2048"; }

  /// The next answers to `action`, in order; the last one repeats.
  void script(const std::string& action, std::vector<HttpReply> replies);
  void script(const std::string& action, const std::string& json_body) { script(action, {HttpReply{200, "application/json", json_body}}); }

  std::vector<Seen> requests() const;
  /// The bodies of the requests, in arrival order.
  std::vector<std::string> bodies() const;

 private:
  HttpReply answer(const HttpRequest& request);

  mutable std::mutex m_mutex;
  std::map<std::string, std::deque<HttpReply>> m_replies;
  std::vector<Seen> m_seen;
  LoopbackHttpServer m_server;
};

}  // namespace testing_support
