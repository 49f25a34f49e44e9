/*
 * Splits time points into calendar fields plus a non-negative nanosecond remainder and formats
 * them as log, RFC 3339 and compact stamps. Parsing goes the other way by checking fixed character
 * positions and turning the date into a day count with days_from_civil, applying only the offset
 * written in the text, not the machine's time zone.
 */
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

Split split_time(std::chrono::system_clock::time_point when, bool utc) {
  using namespace std::chrono;
  const auto since = when.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto nanos = duration_cast<nanoseconds>(since - secs).count();
  // duration_cast truncates toward zero: -1.5 s gives -1 s and -500000000 ns, which becomes -2 s
  // and 500000000 ns so the fraction is never negative.
  if (nanos < 0) {  // before 1970: the fraction counts up from the previous second
    secs -= seconds(1);
    nanos += 1'000'000'000;
  }
  Split out;
  const std::time_t t = static_cast<std::time_t>(secs.count());
  if (utc) {
    ::gmtime_r(&t, &out.tm);
  } else {
    ::localtime_r(&t, &out.tm);
  }
  out.nanos = static_cast<long>(nanos);
  return out;
}

Split split_local(std::chrono::system_clock::time_point when) {
  return split_time(when, false);
}

// On a non-digit, out keeps the partial value; callers only read it after true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) {
    return false;
  }
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // digits checks its own bounds, so the size test after the year guards the fixed indexes 4 to
  // 18.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  int millis = 0;
  // Only the first three fraction digits count; the rest are dropped and short fractions are
  // padded: ".5" gives 500, ".1239" gives 123.
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at - first < 3) {
        millis = millis * 10 + (text[at] - '0');
      }
      ++at;
    }
    if (at == first) {
      return std::nullopt;
    }
    for (std::size_t n = at - first; n < 3; ++n) {
      millis *= 10;
    }
  }
  int offset_minutes = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh = 0, om = 0;
    // The index test keeps text[at + 3] inside the string. Example: "+05:30" is 330 minutes, so
    // 12:00+05:30 becomes 06:30 UTC.
    if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_minutes = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) {
    return std::nullopt;
  }
  // A leap second :60 counts as the first second of the next minute.
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second - offset_minutes * 60;
  // millis is added, not subtracted, so times before 1970 floor too: 1969-12-31T23:59:59.5Z gives
  // -1000 + 500 = -500.
  return seconds * 1000 + millis;
}

std::string log_stamp(std::chrono::system_clock::time_point when) {
  const Split s = split_local(when);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &s.tm);
  return std::string(buf, n);
}

namespace {

std::string format_rfc3339(const Split& s) {
  char buf[96];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &s.tm);
  std::string out(buf, n);
  if (s.nanos != 0) {
    // 1,500,000 ns prints ".001500"; 250,000,000 ns prints ".250".
    if (s.nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03ld", s.nanos / 1'000'000);
    } else if (s.nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06ld", s.nanos / 1'000);
    } else {
      std::snprintf(buf, sizeof buf, ".%09ld", s.nanos);
    }
    out += buf;
  }
  // tm_gmtoff is seconds east of UTC: 19800 prints "+05:30", -12600 prints "-03:30", and zero from
  // gmtime_r prints "+00:00".
  const long offset = s.tm.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  out += buf;
  return out;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point when) {
  return format_rfc3339(split_local(when));
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  return format_rfc3339(split_time(when, true));
}

std::string compact_millis(std::chrono::system_clock::time_point when) {
  const Split s = split_local(when);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &s.tm);
  // Milliseconds are truncated and written straight after the fourteen date digits.
  std::snprintf(buf + n, sizeof buf - n, "%03ld", s.nanos / 1'000'000);
  return buf;
}

}  // namespace local_time
