#pragma once
// Lines of a JSON-lines file read in order, a block at a time: only the current line and one
// block are held, so files of any size read in little memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace logs {

class LineReader {
 public:
  /// Opens the file for reading; fails with the os error text.
  static Result<LineReader> open(const std::filesystem::path& path);

  /// The next line without its line feed and a carriage return before it; the text after the
  /// last line feed counts as a line. None at the end, at a read error and at a line that is
  /// not valid UTF-8 (the reading stops there for good). Valid until the next call.
  std::optional<std::string_view> next();

 private:
  explicit LineReader(UniqueFd fd) : m_fd(std::move(fd)) {}
  bool fill();

  UniqueFd m_fd;
  std::string m_buffer;
  std::size_t m_begin = 0;  // unread bytes are [m_begin, m_end)
  std::size_t m_end = 0;
  std::size_t m_scanned = 0;  // bytes after m_begin known to hold no line feed
  bool m_eof = false;
  bool m_stopped = false;
};

}  // namespace logs
