#include "logs/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/file_write.h"
#include "store/text.h"

namespace logs {
namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

Result<LineReader> LineReader::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return fail(store::os_error_text(errno));
  }
  return LineReader(std::move(fd));
}

// Moves the unread bytes to the front, makes room for a block and reads into it; false at the
// end of the file or on a read error.
bool LineReader::fill() {
  if (m_begin > 0) {
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  if (m_buffer.size() < m_end + kBlockBytes) {
    m_buffer.resize(m_end + kBlockBytes);
  }
  for (;;) {
    const ssize_t n = ::read(m_fd.get(), m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    m_end += static_cast<std::size_t>(n);
    return true;
  }
}

std::optional<std::string_view> LineReader::next() {
  if (m_stopped) {
    return std::nullopt;
  }
  std::size_t line_end = 0;
  bool ended_by_lf = true;
  for (;;) {
    const char* from = m_buffer.data() + m_begin + m_scanned;
    if (const void* lf = std::memchr(from, '\n', m_end - m_begin - m_scanned)) {
      line_end = static_cast<std::size_t>(static_cast<const char*>(lf) - m_buffer.data());
      break;
    }
    m_scanned = m_end - m_begin;
    if (m_eof || !fill()) {
      // A read error ends the reading as the end of the file does.
      m_eof = true;
      if (m_begin == m_end) {
        m_stopped = true;
        return std::nullopt;
      }
      line_end = m_end;
      ended_by_lf = false;
      break;
    }
  }
  std::string_view line(m_buffer.data() + m_begin, line_end - m_begin);
  m_begin = ended_by_lf ? line_end + 1 : line_end;
  m_scanned = 0;
  if (ended_by_lf && !line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (!store::is_valid_utf8(line)) {
    m_stopped = true;
    return std::nullopt;
  }
  return line;
}

}  // namespace logs
