// Log files as the log page reads them: paging backwards, the tail, the keyword search with
// its entry headers, and the times at the start of lines.
#include "base/local_time.h"
#include "base/lower_case.h"
#include "fuzz_support.h"
#include "logs/log_files.h"
#include "logs/log_search.h"
#include "store/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::uint64_t lines = 1 + data[0] % 16;
  const std::uint64_t limit = 1 + data[1] % 8;
  const auto parts = fuzz::split_parts(fuzz::text_of(data + 2, size - 2), 2);
  const auto path = fuzz::home() / "page.log";
  fuzz::write_file(path, parts[1]);

  // Paging from the end reaches the start in strictly falling steps.
  std::optional<std::uint64_t> before;
  for (int page = 0;; ++page) {
    fuzz::require(page <= static_cast<int>(parts[1].size()) + 1, "paging does not end");
    const auto read = logs::read_log_page(path, lines, before);
    fuzz::require(static_cast<bool>(read), "reading an existing file failed");
    fuzz::require(read->lines.size() <= lines, "more lines than asked for");
    if (!read->next_before_offset) {
      break;
    }
    fuzz::require(!before || *read->next_before_offset < *before, "the cursor did not move back");
    before = read->next_before_offset;
  }
  (void)logs::tail_log_lines(path, lines);

  std::string_view rest = parts[1];
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = store::trim_white_space(rest.substr(0, end));
    (void)logs::is_log_entry_header(line);
    (void)local_time::parse_rfc3339_ms(line.substr(0, 40));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // The caller hands the search a trimmed, lower-cased, non-blank keyword.
  std::string keyword(store::trim_white_space(parts[0]));
  keyword = store::is_valid_utf8(keyword) ? lower_case::to_lower(keyword) : std::string();
  if (keyword.empty()) {
    keyword = "a";
  }
  const auto scan = logs::scan_log_file(path, keyword, limit);
  fuzz::require(static_cast<bool>(scan), "scanning an existing file failed");
  fuzz::require(scan->entries.size() <= limit && scan->entries.size() <= scan->total_matches,
                "search kept more entries than it may");
  return 0;
}
