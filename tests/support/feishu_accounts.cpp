/*
 * Fakes the accounts registration endpoint. answer records every request, then serves only POSTs
 * to /oauth/v1/app/registration, picking a reply queue by the form's action field. The constructor
 * scripts defaults for init, begin and poll, and tests replace any of these queues with script
 * before the client calls.
 */
#include "support/feishu_accounts.h"

#include <nlohmann/json.hpp>

namespace testing_support {

// The begin reply carries this server's own verification link and sets interval to 0.
FakeFeishuAccounts::FakeFeishuAccounts()
    : m_server([this](const HttpRequest& request) { return answer(request); }) {
  script("init", R"({"supported_auth_methods":["client_secret"]})");
  script("begin", nlohmann::json{{"device_code", "DC-2048"},
                                 {"user_code", "UC-2048"},
                                 {"verification_uri_complete", verification_link()},
                                 {"interval", 0},
                                 {"expire_in", 600}}
                      .dump());
  script("poll", R"({"error":"authorization_pending"})");
}

void FakeFeishuAccounts::script(const std::string& action, std::vector<HttpReply> replies) {
  std::lock_guard lock(m_mutex);
  // Replaces any earlier queue for the action; an empty list makes that action answer 400.
  m_replies[action] = std::deque<HttpReply>(replies.begin(), replies.end());
}

std::vector<FakeFeishuAccounts::Seen> FakeFeishuAccounts::requests() const {
  std::lock_guard lock(m_mutex);
  return m_seen;
}

std::vector<std::string> FakeFeishuAccounts::bodies() const {
  std::vector<std::string> out;
  for (const Seen& seen : requests()) {
    out.push_back(seen.body);
  }
  return out;
}

HttpReply FakeFeishuAccounts::answer(const HttpRequest& request) {
  const auto type = request.headers.find("content-type");
  std::lock_guard lock(m_mutex);
  // The request is recorded before the path check, so even requests that get a 404 are kept; a
  // missing Content-Type is stored as empty.
  m_seen.push_back({request.method, request.path, type == request.headers.end() ? "" : type->second, request.body});
  if (request.method != "POST" || request.path != "/oauth/v1/app/registration") {
    return {404, "application/json", R"({"error":"not_found"})"};
  }
  // The action is the form's first field, as every request sends it.
  std::string action;
  // "action=poll&device_code=DC-2048" yields "poll", taking the text from offset 7 up to the first
  // '&', or to the end when there is none.
  if (request.body.starts_with("action=")) {
    action = request.body.substr(7, request.body.find('&') == std::string::npos ? std::string::npos
                                                                                   : request.body.find('&') - 7);
  }
  auto found = m_replies.find(action);
  if (found == m_replies.end() || found->second.empty()) {
    return {400, "application/json", R"({"error":"invalid_request"})"};
  }
  HttpReply reply = found->second.front();
  // The last reply is never popped, so it answers every later request for that action.
  if (found->second.size() > 1) {
    found->second.pop_front();
  }
  return reply;
}

}  // namespace testing_support
