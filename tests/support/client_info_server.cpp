/*
 * A fake client-information service. handle runs for each request the loopback server receives. It
 * counts every request, then sends 404 for any other method, path or content type. It sends 401
 * unless the JSON body has exactly the six fields in the service's order, with the fixed paging
 * values, an integer timestamp and a matching signature. The signature is the uppercase hex MD5 of
 * the label, the field text in query form and the key. One mutex guards the scripted reply and
 * both counters, so tests can change answers and read counts while requests arrive.
 */
#include "support/client_info_server.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace testing_support {
namespace {

// Writes two uppercase hex digits per digest byte, high nibble first.
std::string md5_upper(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), out, &size, EVP_md5(), nullptr);
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += digits[out[i] >> 4];
    hex += digits[out[i] & 15];
  }
  return hex;
}

}  // namespace

ClientInfoServer::ClientInfoServer(std::string label, std::string key)
    : m_label(std::move(label)),
      m_key(std::move(key)),
      m_reply{200, "application/json", R"({"code":200,"msg":"success","data":{"records":[]}})"},
      m_server([this](const HttpRequest& request) { return handle(request); }) {}

std::string ClientInfoServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/api/v1";
}

void ClientInfoServer::answer(int status, std::string body, std::string content_type) {
  std::lock_guard lock(m_mutex);
  m_reply = HttpReply{status, std::move(content_type), std::move(body)};
}

void ClientInfoServer::answer_records(const std::vector<std::string>& records) {
  std::string list;
  for (const auto& record : records) {
    // Joins the record texts with commas as given, so each must already be a JSON object; total is
    // the number of records passed.
    list += (list.empty() ? "" : ",") + record;
  }
  answer(200, R"({"code":200,"msg":"success","data":{"total":)" + std::to_string(records.size()) +
                  R"(,"records":[)" + list + "]}}");
}

std::size_t ClientInfoServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::size_t ClientInfoServer::good_requests() const {
  std::lock_guard lock(m_mutex);
  return m_good;
}

HttpReply ClientInfoServer::handle(const HttpRequest& request) {
  const HttpReply refused{401, "application/json", R"({"code":401,"msg":"签名校验失败"})"};
  std::lock_guard lock(m_mutex);
  ++m_requests;
  const auto type = request.headers.find("content-type");
  if (request.method != "POST" || request.path != "/api/v1/clientinfo/queryAllClient" ||
      type == request.headers.end() || type->second.find("application/json") != 0) {
    return {404, "text/plain", "not found"};
  }
  // Parsing with exceptions off turns a malformed body into a discarded value, which then fails
  // the object check. ordered_json keeps the keys in the order they were sent, so the order check
  // can see it.
  const auto body = nlohmann::ordered_json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.size() != 6) {
    return refused;
  }
  const std::vector<std::string> order = {"clientTyp", "deleteStatus", "pageNum", "pageSize", "timestamp", "sign"};
  std::size_t at = 0;
  for (const auto& item : body.items()) {
    if (item.key() != order[at++]) {
      return refused;
    }
  }
  if (body["clientTyp"] != 1 || body["deleteStatus"] != 0 || body["pageNum"] != 1 || body["pageSize"] != 100 ||
      !body["timestamp"].is_number_integer() || !body["sign"].is_string()) {
    return refused;
  }
  // For example, timestamp 42 signs the label followed by
  // "&clientTyp=1&deleteStatus=0&pageNum=1&pageSize=100&timestamp=42&key=" and then the key.
  const std::string signed_text = m_label + "&clientTyp=1&deleteStatus=0&pageNum=1&pageSize=100&timestamp=" +
                                  std::to_string(body["timestamp"].get<std::int64_t>()) + "&key=" + m_key;
  if (body["sign"].get<std::string>() != md5_upper(signed_text)) {
    return refused;
  }
  ++m_good;
  return m_reply;
}

// Keys keep insertion order, with id 7 first. extra is raw member text spliced in by dropping the
// closing brace and adding it back after.
std::string client_record(const std::string& version, const std::string& platform, const std::string& url,
                          const std::string& extra) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["id"] = 7;
  if (!version.empty()) record["version"] = version;
  if (!platform.empty()) record["platform"] = platform;
  if (!url.empty()) record["url"] = url;
  std::string text = record.dump();
  if (!extra.empty()) {
    text.pop_back();
    text += "," + extra + "}";
  }
  return text;
}

}  // namespace testing_support
