/*
 * Reads whole /proc files by calling read until it returns 0. Their text is split into
 * blank-separated fields, which are views into the caller's line, and parsed into unsigned
 * numbers.
 */
#include "platform/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "base/unique_fd.h"

namespace platform {

std::optional<std::string> read_proc_file(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 16384> buffer{};
  for (;;) {
    // A read interrupted by a signal (EINTR) is retried; any other error drops what was read so
    // far.
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) {
      return out;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::vector<std::string_view> proc_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) {
      fields.push_back(line.substr(start, i - start));
    }
  }
  return fields;
}

std::optional<std::uint64_t> proc_number(std::string_view field, int base) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  // Rejects a sign, a "0x" prefix, trailing text and values past 64 bits. "1F90" in base 16 gives
  // 8080, and "12a" in base 10 gives none.
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace platform
