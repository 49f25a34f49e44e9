#include "base/local_time.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace local_time {
namespace {

struct Split {
  std::tm tm{};
  long nanos = 0;
};

Split split_local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  if (nanos < 0) {  // before 1970: the fraction counts up from the previous second
    secs -= seconds(1);
    nanos += 1'000'000'000;
  }
  Split out;
  const std::time_t t = static_cast<std::time_t>(secs.count());
  ::localtime_r(&t, &out.tm);
  out.nanos = static_cast<long>(nanos);
  return out;
}

}  // namespace

std::string log_stamp(std::chrono::system_clock::time_point when) {
  const Split s = split_local(when);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &s.tm);
  return std::string(buf, n);
}

std::string rfc3339(std::chrono::system_clock::time_point when) {
  const Split s = split_local(when);
  char buf[96];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &s.tm);
  std::string out(buf, n);
  if (s.nanos != 0) {
    if (s.nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03ld", s.nanos / 1'000'000);
    } else if (s.nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06ld", s.nanos / 1'000);
    } else {
      std::snprintf(buf, sizeof buf, ".%09ld", s.nanos);
    }
    out += buf;
  }
  const long offset = s.tm.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out += buf;
  return out;
}

std::string compact_millis(std::chrono::system_clock::time_point when) {
  const Split s = split_local(when);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &s.tm);
  std::snprintf(buf + n, sizeof buf - n, "%03ld", s.nanos / 1'000'000);
  return buf;
}

}  // namespace local_time
