/*
 * Runs HTTP requests on libcurl, following redirects in its own loop rather than in libcurl, and
 * streams a 2xx body into a BodySink. Each hop gets a fresh easy handle and an Exchange that
 * on_header and on_body fill. end_of_head classifies each head as interim, a redirect to follow, a
 * failure or the 2xx head for the sink. After each transfer perform checks the outcomes in a fixed
 * order, and fetch wraps perform with a sink that collects the body up to a cap.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/lower_case.h"
#include "net/url.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// status_text falls back to these phrases when the status line gave none, as in HTTP/2; an unknown
// code gives "".
std::string_view canonical_reason(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}


// The state of one exchange (one address, no redirect followed), filled by the callbacks.
struct Exchange {
  CURL* easy = nullptr;
  const Request* request = nullptr;
  BodySink* sink = nullptr;
  std::string url;
  long status = 0;
  std::string reason;  // of the last status line read
  bool head_done = false;   // a final (non-1xx) head has ended
  bool head_received = false;  // ... and it was a 2xx handed to the sink
  std::optional<std::string> location;  // the Location header of the answer being read
  // Set by end_of_head only when the 3xx target resolves and the redirect rule permits it; perform
  // follows it only together with head_done.
  std::optional<std::string> redirect_to;
  // Text of the sink's failure from begin or write; once set, the callbacks return 0 so libcurl
  // aborts the transfer.
  std::optional<std::string> sink_error;
  std::string error_body;
};

/// True when the header line is of the field `name` (given in lower case).
bool header_named(std::string_view header, std::string_view name) {
  // The name must be followed directly by ':': "Location: /a" matches "location" because header[8]
  // is ':'; "Location : /a" does not, nor does a line no longer than the name.
  if (header.size() <= name.size() || header[name.size()] != ':') {
    return false;
  }
  std::string lowered(header.substr(0, name.size()));
  lower_case::ascii_lower_in_place(lowered.data(), lowered.size());
  return lowered == name;
}

/// "Not Found" of "HTTP/1.1 404 Not Found\r\n"; empty when the line gives none (HTTP/2).
std::string status_line_reason(std::string_view line) {
  // The reason starts after the second space: "HTTP/1.1 404 Not Found\r\n" yields "Not Found";
  // "HTTP/2 200\r\n" has no second space and yields "".
  const std::size_t version_end = line.find(' ');
  const std::size_t code_end = version_end == std::string_view::npos ? version_end : line.find(' ', version_end + 1);
  if (code_end == std::string_view::npos) {
    return {};
  }
  std::string_view reason = line.substr(code_end + 1);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ')) {
    reason.remove_suffix(1);
  }
  return std::string(reason);
}

// Runs on the blank line that closes each head. A 1xx head is skipped, and the next status line
// resets the state. A followable 3xx is only marked and reaches neither on_final_head nor the
// sink. Any other final head reports its status, and only a 2xx opens the sink with begin.
void end_of_head(Exchange& ex) {
  long status = 0;
  curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) {
    return;  // an interim answer; the real one follows
  }
  ex.status = status;
  ex.head_done = true;
  if (status >= 300 && status < 400 && ex.location) {
    // An address that does not resolve is no redirect; the answer then fails as a 3xx.
    auto target = resolve_reference(ex.url, *ex.location);
    if (target && (ex.request->redirects == RedirectRule::any_allowed ||
                   url_origin(*target) == url_origin(ex.url))) {
      ex.redirect_to = std::move(*target);
      return;
    }
  }
  if (ex.request->on_final_head) {
    ex.request->on_final_head(status);
  }
  if (status < 200 || status >= 300) {
    return;
  }
  ResponseHead head;
  head.status = status;
  head.url = ex.url;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  ex.head_received = true;
  if (auto begun = ex.sink->begin(head); !begun) {
    ex.sink_error = begun.error();
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // Every status line, interim or final, starts a new head, so Location and redirect state from an
  // earlier head are cleared.
  if (line.starts_with("HTTP/")) {
    ex.reason = status_line_reason(line);
    ex.head_done = false;
    ex.location.reset();
    ex.redirect_to.reset();
  } else if (header_named(line, "location")) {
    // The value after the first ':', with leading blanks and the line ending trimmed; a later
    // Location in the same head replaces an earlier one.
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    ex.location = std::string(value);
  } else if (line == "\r\n" || line == "\n") {
    end_of_head(ex);
    // Returning fewer bytes than given makes libcurl abort, so a sink that refused begin gets no
    // body.
    if (ex.sink_error) {
      return 0;
    }
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex.redirect_to) {
    return n;  // the body of a redirect is not wanted
  }
  if (!ex.head_received) {
    // A failed answer: keep its first bytes for the caller, then stop reading.
    const std::size_t room = kErrorBodyCap - std::min(kErrorBodyCap, ex.error_body.size());
    ex.error_body.append(data, std::min(n, room));
    return ex.error_body.size() >= kErrorBodyCap ? 0 : n;
  }
  if (auto written = ex.sink->write(std::string_view(data, n)); !written) {
    ex.sink_error = written.error();
    return 0;
  }
  return n;
}

// Prefers the error buffer, which starts zeroed on each hop, and falls back to the code's generic
// text.
std::string transport_detail(CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
}

bool scheme_allowed(const Request& request) {
  if (request.addresses == AddressRule::https_or_loopback) {
    return address_allowed(request.url);
  }
  auto url = parse_absolute_url(request.url);
  return url && (url->starts_with("http://") || url->starts_with("https://"));
}

// What a redirect does to the request: 301, 302 and 303 turn a POST (303: anything but HEAD)
// into a GET without its body; credentials never follow to another origin.
void redirect_request(Request& next, long status, const std::string& from, const std::string& to) {
  // For example, a POST answered by 302 becomes a GET without body or content headers, a PUT
  // answered by 303 also becomes a GET, and a POST answered by 307 or 308 is resent unchanged.
  const bool to_get = (status == 303 && next.method != "HEAD") ||
                      ((status == 301 || status == 302) && next.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    std::erase_if(next.headers, [](const std::string& h) {
      return header_named(h, "content-type") || header_named(h, "content-length");
    });
  }
  if (url_origin(from) != url_origin(to)) {
    std::erase_if(next.headers, [](const std::string& h) {
      return header_named(h, "authorization") || header_named(h, "cookie") ||
             header_named(h, "proxy-authorization");
    });
  }
  next.url = to;
}

Failure failure(FailureKind kind, std::string url, std::string message, bool head_received = false) {
  Failure f;
  f.kind = kind;
  f.url = std::move(url);
  f.message = std::move(message);
  f.head_received = head_received;
  return f;
}

}  // namespace

// (404, "") gives "404 Not Found", (404, "Nope") gives "404 Nope", and (418, "") gives "418",
// since canonical_reason knows no 418.
std::string status_text(long status, std::string_view reason) {
  if (reason.empty()) {
    reason = canonical_reason(status);
  }
  return reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
}

std::string status_message(long status, std::string_view url) {
  const char* kind = status >= 500 ? "server error" : status >= 400 ? "client error" : "unexpected answer";
  return fmt::format("HTTP status {} ({}) for url {}", kind, status_text(status), url);
}

void init_http() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult<ResponseHead> perform(const Request& request, BodySink& sink) {
  init_http();
  // One deadline spans all hops, so following a redirect does not restart the clock.
  const bool limited = request.total_timeout.has_value();
  const Clock::time_point deadline = Clock::now() + request.total_timeout.value_or(std::chrono::milliseconds(0));
  // redirect_request rewrites this copy between hops, while `request` stays as given for the
  // too-many-redirects failure.
  Request current = request;
  for (int hop = 0;; ++hop) {
    // Checked on every hop, so a redirect to an address the rule refuses fails as refused_address
    // before any connection.
    if (!scheme_allowed(current)) {
      const char* allowed = current.addresses == AddressRule::https_or_loopback ? "https" : "http and https";
      return tl::unexpected(failure(FailureKind::refused_address, current.url,
                                    fmt::format("only {} addresses are allowed, refused url {}", allowed, current.url)));
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
      return tl::unexpected(failure(FailureKind::client, current.url, "curl_easy_init failed"));
    }
    Exchange ex;
    ex.easy = easy.get();
    ex.sink = &sink;
    ex.request = &current;
    ex.url = current.url;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& header : current.headers) {
      // curl_slist_append returns the head of the whole list, so the old pointer is released
      // rather than freed before the new head is owned; on failure the unique_ptr still frees the
      // list built so far.
      curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
      if (grown == nullptr) {
        return tl::unexpected(failure(FailureKind::client, current.url, "curl_slist_append failed"));
      }
      (void)headers.release();
      headers.reset(grown);
    }
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, current.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Vexlan/" VEXLAN_VERSION);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(current.connect_timeout.count()));
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // A spent deadline still gives at least 1 ms, because 0 would mean no limit to libcurl.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    if (headers) {
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }
    // HEAD sends no body. Any other non-GET method, or a GET with a body, sends the body, empty
    // when there is none. POST is libcurl's method for posted fields, and other methods are set by
    // name. COPYPOSTFIELDS makes libcurl copy the body.
    if (current.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (current.method != "GET" || current.body) {
      const std::string& body = current.body ? *current.body : std::string();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
      if (current.method != "POST") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, current.method.c_str());
      }
    }

    const CURLcode code = curl_easy_perform(h);
    // The order of these checks decides the kind: sink failure, then a redirect, then a non-2xx
    // head, then a transport error.
    if (ex.sink_error) {
      return tl::unexpected(failure(FailureKind::sink, ex.url, *ex.sink_error, ex.head_received));
    }
    if (ex.head_done && ex.redirect_to) {
      // hop counts redirects already followed, so ten are followed and an eleventh fails, naming
      // the original request's url.
      if (hop >= kMaxRedirects) {
        Failure f = failure(FailureKind::transport, request.url,
                            fmt::format("too many redirects ({}) for url {}", kMaxRedirects, request.url));
        f.curl_code = CURLE_TOO_MANY_REDIRECTS;
        return tl::unexpected(std::move(f));
      }
      redirect_request(current, ex.status, ex.url, *ex.redirect_to);
      continue;
    }
    // A final non-2xx head, including a 3xx not followed, is a status failure even when libcurl
    // reports the abort from the error-body cap.
    if (ex.head_done && !ex.head_received) {
      Failure f = failure(FailureKind::status, ex.url, status_message(ex.status, ex.url));
      f.status = ex.status;
      f.reason = std::move(ex.reason);
      f.body = std::move(ex.error_body);
      return tl::unexpected(std::move(f));
    }
    if (code != CURLE_OK || !ex.head_received) {
      const std::string detail = transport_detail(code, error_buffer);
      Failure f = failure(FailureKind::transport, ex.url,
                          fmt::format("error sending request for url {}: {}", ex.url, detail), ex.head_received);
      f.curl_code = static_cast<int>(code);
      f.curl_error = detail;
      return tl::unexpected(std::move(f));
    }
    ResponseHead head;
    head.status = ex.status;
    head.url = ex.url;
    curl_off_t length = -1;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head.content_length = static_cast<std::uint64_t>(length);
    }
    return head;
  }
}

HttpResult<Response> fetch(const Request& request, std::size_t body_cap) {
  // A chunk that would take the body past the cap fails the write, which ends the exchange as a
  // sink failure naming the cap.
  class Collect : public BodySink {
   public:
    explicit Collect(std::size_t cap) : m_cap(cap) {}
    Status begin(const ResponseHead&) override { return {}; }
    Status write(std::string_view chunk) override {
      if (m_body.size() + chunk.size() > m_cap) {
        return fail(fmt::format("回应内容超过 {} 字节", m_cap));
      }
      m_body.append(chunk);
      return {};
    }
    std::string m_body;

   private:
    std::size_t m_cap;
  };
  Collect collect(body_cap);
  auto head = perform(request, collect);
  if (!head) {
    return tl::unexpected(std::move(head).error());
  }
  return Response{head->status, std::move(collect.m_body), head->url};
}

}  // namespace net
