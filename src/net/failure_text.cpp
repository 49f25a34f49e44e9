/*
 * Turns a net::Failure or a bare HTTP status into one short Chinese line for the user.
 * failure_text dispatches on the failure kind: transport failures go through transport_text, which
 * maps libcurl codes to causes, and status failures through status_failure_text, which pairs the
 * status with status_meaning. Every text names the target through host_of, so only host and port
 * appear, never path or query.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include "base/lower_case.h"
#include "net/http.h"
#include "net/url.h"

namespace net {
namespace {

std::string_view status_meaning(long status) {
  switch (status) {
    case 204: return "没有内容";
    case 205: return "没有内容";
    case 400: return "请求无效";
    case 401: return "未授权";
    case 403: return "拒绝访问";
    case 404: return "资源不存在";
    case 405: return "不支持该请求方法";
    case 408: return "请求超时";
    case 410: return "资源已删除";
    case 413: return "请求内容过大";
    case 429: return "请求过于频繁";
    case 500: return "服务器内部错误";
    case 502: return "网关错误";
    case 503: return "服务暂不可用";
    case 504: return "网关超时";
    default: break;
  }
  // A 3xx reaches a status failure only when perform did not follow it, so any 3xx gets the
  // not-followed text.
  if (status >= 300 && status < 400) {
    return "重定向未被跟随";
  }
  // The remaining ranges: 418 gives the 4xx text, 599 the 5xx text, anything below 300 the last
  // text.
  return status >= 500 ? "服务器错误" : status >= 400 ? "请求被拒绝" : "非预期的回应";
}

bool is_tls_failure(int code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

std::string transport_text(const Failure& failure, const std::string& host) {
  switch (failure.curl_code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return fmt::format("无法解析域名 {}，请检查网络或 DNS 设置", host);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "无法解析代理服务器的域名，请检查代理设置";
    case CURLE_COULDNT_CONNECT:
      return fmt::format("无法连接到 {}（连接被拒绝或网络不可达）", host);
    case CURLE_OPERATION_TIMEDOUT:
      // head_received separates a time-out while reading the body from one before a 2xx head
      // arrived.
      return failure.head_received ? fmt::format("从 {} 接收数据超时", host) : fmt::format("连接 {} 超时", host);
    case CURLE_TOO_MANY_REDIRECTS:
      return fmt::format("{} 的重定向次数过多（超过 {} 次）", host, kMaxRedirects);
    // This case sits in the switch ahead of is_tls_failure, so a certificate failure gets its
    // specific text rather than the generic TLS one.
    case CURLE_PEER_FAILED_VERIFICATION:
      return fmt::format("{} 的证书无法通过验证，请检查系统时间、证书环境或代理设置", host);
    case CURLE_SEND_ERROR:
      return fmt::format("向 {} 发送请求时连接中断", host);
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return fmt::format("从 {} 接收数据时连接中断", host);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return fmt::format("{} 的回应无法识别", host);
    default:
      break;
  }
  if (is_tls_failure(failure.curl_code)) {
    return fmt::format("与 {} 建立安全连接（TLS）失败", host);
  }
  return failure.head_received ? fmt::format("从 {} 接收数据失败", host) : fmt::format("请求 {} 失败", host);
}

// url_host_port gives "" for an address that does not parse, so a generic word for the server
// stands in as the host.
std::string host_of(std::string_view url) {
  std::string host = url_host_port(url);
  return host.empty() ? std::string("服务器") : host;
}

}  // namespace

std::string status_failure_text(long status, std::string_view url) {
  return fmt::format("{} 返回 HTTP {}（{}）", host_of(url), status, status_meaning(status));
}

std::string failure_text(const Failure& failure) {
  const std::string host = host_of(failure.url);
  switch (failure.kind) {
    case FailureKind::client:
      return "无法创建网络请求";
    case FailureKind::refused_address:
      return lower_case::find_ascii_folded(failure.url, "http://") == 0
                 ? fmt::format("不允许访问 {}：只能使用 https 地址（本机地址除外）", host)
                 : fmt::format("不允许访问 {}：只能使用 http 或 https 地址", host);
    case FailureKind::transport:
      return transport_text(failure, host);
    case FailureKind::status:
      return status_failure_text(failure.status, failure.url);
    case FailureKind::sink:
      break;
  }
  return failure.message;
}

}  // namespace net
