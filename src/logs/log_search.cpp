#include "logs/log_search.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "base/lower_case.h"
#include "base/unique_fd.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/regular_file.h"
#include "store/text.h"

namespace logs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadBytes = 1 << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_white(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Offset of the first byte after the line's leading white space; line.size() when blank.
std::size_t leading_white_space(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (ascii_white(b)) {
      ++i;
    } else if (b < 0x80) {
      return i;
    } else {
      const std::string_view rest = line.substr(i);
      const std::string_view trimmed = store::trim_white_space(rest);
      return trimmed.empty() ? line.size() : i + static_cast<std::size_t>(trimmed.data() - rest.data());
    }
  }
  return i;
}

// The line without trailing white space (the carriage return before a line feed included).
std::string_view trim_end(std::string_view line) {
  while (!line.empty() && ascii_white(static_cast<unsigned char>(line.back()))) {
    line.remove_suffix(1);
  }
  if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0x80) {
    const std::string_view trimmed = store::trim_white_space(line);
    line = trimmed.empty() ? std::string_view() : line.substr(0, trimmed.data() + trimmed.size() - line.data());
  }
  return line;
}

constexpr char kEsc = '\x1B';
// A terminal escape longer than this is no escape: its bytes stay as text.
constexpr std::size_t kMaxEscape = 256;
constexpr std::size_t kNeedMore = static_cast<std::size_t>(-1);

// Length of the terminal escape that starts `text` (text[0] is ESC), the ones the logs page
// removes before it shows a line: CSI (ESC "[" parameters, intermediates, a final byte), OSC
// (ESC "]" … BEL or ESC "\", within the line), a character-set choice (ESC "(" or ")" and a
// letter or digit) and the one-byte escapes. 0 when the ESC starts none of them; kNeedMore when
// `text` ends before that is known.
std::size_t escape_length(std::string_view text) {
  const std::size_t n = std::min(text.size(), kMaxEscape);
  const auto more = [&] { return text.size() < kMaxEscape ? kNeedMore : 0; };
  if (n < 2) {
    return more();
  }
  const char kind = text[1];
  if (kind == '[') {
    std::size_t i = 2;
    while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';' || text[i] == '?')) {
      ++i;
    }
    while (i < n && text[i] >= ' ' && text[i] <= '/') {
      ++i;
    }
    if (i == n) {
      return more();
    }
    return text[i] >= '@' && text[i] <= '~' ? i + 1 : 0;
  }
  if (kind == ']') {
    for (std::size_t i = 2; i < n; ++i) {
      if (text[i] == '\a') {
        return i + 1;
      }
      if (text[i] == '\n') {
        return 0;
      }
      if (text[i] == kEsc) {
        if (i + 1 == n) {
          return more();
        }
        return text[i + 1] == '\\' ? i + 2 : 0;
      }
    }
    return more();
  }
  if (kind == '(' || kind == ')') {
    if (n < 3) {
      return more();
    }
    const char c = text[2];
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? 3 : 0;
  }
  return std::string_view("=>78DEHMNOZc").find(kind) != std::string_view::npos ? 2 : 0;
}

// Removes the terminal escapes of data[0, n) in place and returns the length left. An escape
// cut off by the end of the bytes read so far goes to `carry` (unless `at_end`), to be put in
// front of the next read.
std::size_t strip_escapes(char* data, std::size_t n, bool at_end, std::string& carry) {
  std::size_t w = 0;
  std::size_t r = 0;
  while (r < n) {
    const void* esc = std::memchr(data + r, kEsc, n - r);
    const std::size_t next = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - data) : n;
    if (w != r) {
      std::memmove(data + w, data + r, next - r);
    }
    w += next - r;
    r = next;
    if (r == n) {
      break;
    }
    std::size_t length = escape_length(std::string_view(data + r, n - r));
    if (length == kNeedMore) {
      if (!at_end) {
        carry.assign(data + r, n - r);
        return w;
      }
      length = 0;
    }
    if (length == 0) {
      data[w++] = data[r++];  // a lone ESC stays
    } else {
      r += length;
    }
  }
  return w;
}

// OpenClaw's runtime log writes one JSON object per line: each is an entry of its own.
bool is_json_line(std::string_view trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}';
}

// The entry's text: its lines decoded (U+FFFD for ill-formed bytes), each without trailing
// white space, joined with line feeds and trimmed at both ends.
std::string entry_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lf = bytes.find('\n', pos);
    const std::string_view line = bytes.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (pos > 0) {
      out += '\n';
    }
    if (store::is_valid_utf8(line)) {
      out += trim_end(line);
    } else {
      const std::string decoded = store::utf8_lossy(line);
      out += trim_end(decoded);
    }
    if (lf == std::string_view::npos) {
      break;
    }
    pos = lf + 1;
  }
  return std::string(store::trim_white_space(out));
}

// The scan over one file. The read buffer holds the current entry's bytes and the lines read
// after it, and is searched for the keyword with ASCII letters folded, in one pass.
class Scanner {
 public:
  Scanner(std::string_view keyword, std::uint64_t limit)
      : m_needle(keyword),
        m_limit(limit),
        // A line feed or U+FFFD in the keyword can match only in the entry's joined, decoded text.
        m_text_only(keyword.find('\n') != std::string_view::npos ||
                    keyword.find("\xEF\xBF\xBD") != std::string_view::npos) {}

  // The lines are read without their terminal escapes (OpenClaw colours the start of each line
  // of gateway.log), as the logs page shows them: headers are found behind the colours, and
  // the keyword is matched against the text the user sees.
  Status run(int fd) {
    for (;;) {
      make_room();
      const std::size_t fresh = m_len;
      std::memcpy(m_raw.data() + fresh, m_carry.data(), m_carry.size());
      const std::size_t filled = fresh + m_carry.size();
      m_carry.clear();
      ssize_t n = 0;
      do {
        n = ::read(fd, m_raw.data() + filled, m_raw.size() - filled);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        return fail("读取日志内容失败: " + store::os_error_text(errno));
      }
      const auto got = static_cast<std::size_t>(n);
      m_len = fresh + strip_escapes(m_raw.data() + fresh, filled + got - fresh, got == 0, m_carry);
      while (const void* lf = ::memchr(m_raw.data() + m_pos, '\n', m_len - m_pos)) {
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - m_raw.data());
        line(m_pos, end);
        m_pos = end + 1;
      }
      if (got == 0) {
        break;
      }
    }
    if (m_pos < m_len) {
      line(m_pos, m_len);
    }
    if (m_in_entry) {
      flush(m_entry_start, m_len);
    }
    return {};
  }

  LogSearchScan result() {
    LogSearchScan out;
    out.entries.assign(std::make_move_iterator(m_ring.begin()), std::make_move_iterator(m_ring.end()));
    out.total_matches = m_total;
    return out;
  }

 private:
  // Moves the bytes still needed (the current entry, or the partial line) to the front and
  // makes room for one more read.
  void make_room() {
    const std::size_t keep_from = m_in_entry ? m_entry_start : m_pos;
    if (keep_from > 0) {
      std::memmove(m_raw.data(), m_raw.data() + keep_from, m_len - keep_from);
      m_len -= keep_from;
      m_pos -= keep_from;
      m_entry_start = m_in_entry ? m_entry_start - keep_from : 0;
    }
    m_hit = m_cased = kUnknown;
    if (m_raw.size() - m_len < kReadBytes) {
      m_raw.resize(m_len + kReadBytes);
    }
  }

  void line(std::size_t start, std::size_t end) {
    const std::string_view text(m_raw.data() + start, end - start);
    const std::size_t lead = leading_white_space(text);
    if (lead == text.size()) {
      return;  // blank: part of the current entry, if any, and trimmed away at its end
    }
    const std::string_view rest = text.substr(lead);
    if (rest.front() == '{' && is_json_line(trim_end(rest))) {
      if (m_in_entry) {
        flush(m_entry_start, start);
      }
      m_in_entry = false;
      flush(start, end);
      return;
    }
    if (!m_in_entry) {
      m_in_entry = true;
      m_entry_start = start;
    } else if (is_log_entry_header(rest)) {
      flush(m_entry_start, start);
      m_entry_start = start;
    }
  }

  // Ends the entry whose bytes are [start, end) of the buffer.
  void flush(std::size_t start, std::size_t end) {
    if (matches(start, end)) {
      ++m_total;
      if (m_limit > 0) {
        m_ring.push_back(entry_text(std::string_view(m_raw.data() + start, end - start)));
        if (m_ring.size() > m_limit) {
          m_ring.pop_front();
        }
      }
    }
  }

  bool matches(std::size_t start, std::size_t end) {
    if (m_text_only) {
      return text_matches(start, end);
    }
    // The keyword is lower-cased and has no line feed, so a folded hit in the buffer lies on one
    // line of the entry and is a hit in its lowered text. ASCII lowering equals the full mapping
    // unless a non-ASCII character that changes under it is present: such entries are checked
    // on their fully lowered text.
    if (m_hit == kUnknown || m_hit < start) {
      const std::size_t hit =
          lower_case::find_ascii_folded(std::string_view(m_raw.data() + start, m_len - start), m_needle);
      m_hit = hit == std::string_view::npos ? m_len : start + hit;
    }
    if (m_hit < end) {
      return true;
    }
    if (m_cased == kUnknown || m_cased < start) {
      m_cased = start + lower_case::find_non_ascii_cased(std::string_view(m_raw.data() + start, m_len - start));
    }
    return m_cased < end && text_matches(start, end);
  }

  bool text_matches(std::size_t start, std::size_t end) const {
    const std::string text = lower_case::to_lower(entry_text(std::string_view(m_raw.data() + start, end - start)));
    return text.find(m_needle) != std::string::npos;
  }

  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  const std::string m_needle;
  const std::uint64_t m_limit;
  const bool m_text_only;
  std::string m_raw;
  std::string m_carry;      // an escape cut off by the end of the last read
  std::size_t m_len = 0;    // bytes held in the buffers
  std::size_t m_pos = 0;    // start of the first line not yet handled
  bool m_in_entry = false;
  std::size_t m_entry_start = 0;
  std::size_t m_hit = kUnknown;    // the next keyword hit at or after the last search start
  std::size_t m_cased = kUnknown;  // the next non-ASCII character the lower-casing changes
  std::deque<std::string> m_ring;
  std::uint64_t m_total = 0;
};

using Fd = UniqueFd;

Result<LogSearchScan> scan(int fd, std::string_view keyword, std::uint64_t limit) {
  Scanner scanner(keyword, limit);
  TRY(scanner.run(fd));
  return scanner.result();
}

}  // namespace

bool is_log_entry_header(std::string_view line) {
  if (line.empty()) {
    return false;
  }
  if (is_digit(line[0])) {
    std::string_view head = line.substr(0, 11);
    std::string decoded;
    if (!lower_case::is_ascii(head) && !store::is_valid_utf8(line.substr(0, 16))) {
      // An ill-formed byte near the start becomes U+FFFD and shifts the later positions.
      decoded = store::utf8_lossy(line.substr(0, 16));
      head = decoded;
    }
    return head.size() >= 11 && is_digit(head[1]) && is_digit(head[2]) && is_digit(head[3]) && head[4] == '-' &&
           head[7] == '-' && head[10] == 'T';
  }
  if (line[0] != '[') {
    return false;
  }
  const std::string_view trimmed = trim_end(line);
  for (std::size_t at = trimmed.find(']'); at != std::string_view::npos && at + 1 < trimmed.size();
       at = trimmed.find(']', at + 1)) {
    if (trimmed[at + 1] == ':' || trimmed[at + 1] == ' ') {
      return true;
    }
  }
  return false;
}

Result<LogSearchScan> scan_log_file(const fs::path& path, std::string_view keyword, std::uint64_t limit) {
  auto fd = store::open_regular_no_follow(path, O_RDONLY);
  if (!fd) {
    return fail("打开日志文件失败: " + fd.error());
  }
  return scan(fd->get(), keyword, limit);
}

Result<LogSearchResult> search_log_file(const std::vector<LogFileDescriptor>& files, const std::string& file_id,
                                        const std::string& keyword, std::uint64_t limit) {
  const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.id == file_id; });
  if (file == files.end()) {
    return fail("未找到日志文件: " + file_id);
  }
  LogSearchResult result;
  result.file = describe_log_file(*file);
  result.keyword = keyword;
  if (!result.file.exists) {
    return result;
  }
  auto opened = store::open_regular_no_follow(file->path, O_RDONLY);
  if (!opened) {
    return fail("打开日志文件失败: " + opened.error());
  }
  const Fd fd = std::move(*opened);
  const std::string decoded = store::utf8_lossy(keyword);
  const std::string needle = lower_case::to_lower(store::trim_white_space(decoded));
  if (needle.empty()) {
    return result;
  }
  LogSearchScan found = TRY(scan(fd.get(), needle, limit));
  result.truncated = found.total_matches > found.entries.size();
  result.entries = std::move(found.entries);
  result.total_matches = found.total_matches;
  return result;
}

nlohmann::ordered_json log_search_result_json(const LogSearchResult& result) {
  nlohmann::ordered_json out;
  out["file"] = log_file_entry_json(result.file);
  out["keyword"] = result.keyword;
  out["entries"] = result.entries;
  out["total_matches"] = result.total_matches;
  out["truncated"] = result.truncated;
  return out;
}

}  // namespace logs
