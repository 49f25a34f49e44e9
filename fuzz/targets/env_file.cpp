// The state folder's env file: the readers, and the writers that change one variable and keep
// every other line.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/env_file.h"
#include "store/paths.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto line : store::split_env_lines(text)) {
    // CRs at a line's end belong to its line break: a rewrite writes the break as LF, so one
    // of them goes each time (and a final line's CR ends it once a line follows).
    while (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    out.emplace_back(line);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::text_of(data, size), 3);
  const std::string content(parts[0]);
  const std::string key(parts[1]);
  const std::string value(parts[2]);
  const std::filesystem::path path = store::openclaw_env_file_path();
  fuzz::write_file(path, content);

  (void)store::read_env_file_map();
  (void)store::get_env_file_value(path, key);

  const std::string prefix = "export " + key + "=";
  const auto before = lines_of(content);
  const auto set = store::set_env_file_value(path, key, value);
  const std::string after_set = fuzz::read_file(path);
  if (!set) {
    fuzz::require(after_set == content, "a refused set changed the file");
  } else {
    fuzz::require(store::check_env_assignment(key, value).empty(), "an unsafe assignment was written");
    // The file stays readable: the variable just written is found again.
    fuzz::require(store::get_env_file_value(path, key).has_value(), "the written file no longer reads");
    const auto after = lines_of(after_set);
    const std::string written = prefix + "\"" + value + "\"";
    // The first line starting with the prefix is replaced, else the line is appended; every
    // other line is kept in order.
    auto expected = before;
    const auto first = std::find_if(expected.begin(), expected.end(),
                                    [&](const std::string& line) { return line.starts_with(prefix); });
    if (first != expected.end()) {
      *first = written;
      // Joining drops the break after the last line, so a last line left empty disappears.
      auto left = after;
      while (!expected.empty() && expected.back().empty()) {
        expected.pop_back();
      }
      while (!left.empty() && left.back().empty()) {
        left.pop_back();
      }
      fuzz::require(left == expected, "set changed a line it does not own");
    } else {
      expected.push_back(written);
      fuzz::require(after == expected, "set did not append exactly its line");
    }
  }

  fuzz::write_file(path, content);
  const auto removed = store::remove_env_file_value(path, key);
  const std::string after_remove = fuzz::read_file(path);
  if (!removed) {
    fuzz::require(after_remove == content, "a refused removal changed the file");
  } else {
    std::vector<std::string> kept;
    for (const auto& line : before) {
      if (!line.starts_with(prefix)) {
        kept.push_back(line);
      }
    }
    // Joining drops the break after the last line, so a last line left empty disappears.
    auto left = lines_of(after_remove);
    while (!kept.empty() && kept.back().empty()) {
      kept.pop_back();
    }
    while (!left.empty() && left.back().empty()) {
      left.pop_back();
    }
    fuzz::require(left == kept, "removal dropped or changed another line");
  }
  return 0;
}
