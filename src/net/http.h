#pragma once
// The program's one HTTP client, on libcurl: every outside request goes through it. It reaches
// only https addresses, or http on a loopback host, for the request and each redirect (at most
// kMaxRedirects); only a 2xx answer succeeds; proxies come from the environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/result.h"

namespace net {

inline constexpr int kMaxRedirects = 10;
/// What `fetch` keeps of an answer's body, and of a failed answer's body.
inline constexpr std::size_t kDefaultBodyCap = 16u << 20;
inline constexpr std::size_t kErrorBodyCap = 64u << 10;

/// Sets up libcurl once for the whole process; call at start-up before any thread runs.
/// Later calls do nothing.
void init_http();

/// Which addresses a request and its redirects may reach.
enum class AddressRule {
  https_or_loopback,  // https, or http on a loopback host: the program's own services
  http_or_https,      // any http or https address: a server the user configured
};

/// Which redirects are followed (at most kMaxRedirects in either case).
enum class RedirectRule {
  any_allowed,  // every target the address rule allows
  same_origin,  // only to the same scheme, host and port: headers such as a key stay put
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  /// For the whole exchange, redirects and body included; none waits without end.
  std::optional<std::chrono::milliseconds> total_timeout;
  AddressRule addresses = AddressRule::https_or_loopback;
  /// A redirect that is not followed ends the exchange as a FailureKind::status of its 3xx.
  RedirectRule redirects = RedirectRule::any_allowed;
  /// Called with the status when the head of the answer that ends the exchange has arrived.
  std::function<void(long status)> on_final_head;
};

/// A 2xx answer before its body: the status, the stated body length, the address answered.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string url;
};

/// Takes the body of a 2xx answer as it arrives. A failure from either call ends the exchange
/// with that text (FailureKind::sink).
class BodySink {
 public:
  virtual ~BodySink() = default;
  /// Called once before the first chunk, also for an empty body.
  virtual Status begin(const ResponseHead& head) = 0;
  virtual Status write(std::string_view chunk) = 0;
};

enum class FailureKind {
  client,            // the client could not be set up
  refused_address,   // an address the rule above does not allow, before any connection
  transport,         // no connection, TLS, time limit, a body cut short, too many redirects
  status,            // an answer other than 2xx
  sink,              // the body sink refused
};

struct Failure {
  FailureKind kind = FailureKind::transport;
  /// Library-style text naming the address ("… for url {address}…"); for `sink`, the sink's text.
  /// For the user, `failure_text` below says it in Chinese.
  std::string message;
  /// The address the failure concerns (the request's, or the redirect's that failed).
  std::string url;
  /// The 2xx head had arrived (a failure while reading the body).
  bool head_received = false;
  long status = 0;   // FailureKind::status
  std::string reason;  // FailureKind::status: the status line's reason phrase, when it had one
  std::string body;  // the first kErrorBodyCap bytes of a failed answer's body
  /// FailureKind::transport from libcurl: its code (a CURLcode) and error-buffer text (or the
  /// code's own text when the buffer is empty).
  int curl_code = 0;
  std::string curl_error;
};

template <class T>
using HttpResult = tl::expected<T, Failure>;

/// A short Chinese text for the user: the cause and the host (with its port when the address
/// names one), never the address's path, query or user information nor the library's words.
/// A sink's failure is the sink's own text.
std::string failure_text(const Failure& failure);

/// failure_text of an answer with `status` from `url`: "{host} 返回 HTTP 404（资源不存在）".
std::string status_failure_text(long status, std::string_view url);

/// "HTTP status client error (404 Not Found) for url {url}": the text of a failed answer.
std::string status_message(long status, std::string_view url);

/// "404 Not Found": the status with `reason`, else with the standard phrase, else alone.
std::string status_text(long status, std::string_view reason = {});

/// Runs the request, following redirects, and streams a 2xx body into `sink`.
HttpResult<ResponseHead> perform(const Request& request, BodySink& sink);

struct Response {
  long status = 0;
  std::string body;
  std::string url;
};

/// Runs the request and keeps the body (a body beyond `body_cap` fails as `sink`).
HttpResult<Response> fetch(const Request& request, std::size_t body_cap = kDefaultBodyCap);

}  // namespace net
