/*
 * Works out which Node.js binary will run a prepared command. A program named node is taken as is.
 * Otherwise the first line of the resolved file is read for a "#!" interpreter, which must be node
 * directly or `env` starting node, and that node is looked up like the command's program.
 * node_version_text runs `node --version` under a time limit, and parse_node_version turns such
 * text into comparable numbers.
 */
#include "runner/node_probe.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "store/text.h"

namespace runner {
namespace fs = std::filesystem;

namespace {

// Only this many bytes of the file are read, so a longer "#!" line is cut and may lose its last
// words.
constexpr std::size_t kFirstLineCap = 256;
// A Node.js that does not answer --version in this time is no help for a start either.
constexpr std::chrono::seconds kVersionLimit(10);

/// The interpreter words of a "#!" first line; empty when there is none.
std::vector<std::string_view> shebang_words(std::string_view first_line) {
  if (!first_line.starts_with("#!")) {
    return {};
  }
  return store::split_white_space(first_line.substr(2));
}

/// The program an `env` line starts: the first word after its options and assignments.
std::optional<std::string_view> env_program(const std::vector<std::string_view>& words) {
  // Starts at 1 to skip the env word. So "#!/usr/bin/env -S node" and "#!/usr/bin/env FOO=1 node"
  // both give node.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!words[i].starts_with('-') && words[i].find('=') == std::string_view::npos) {
      return words[i];
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> node_running(const PreparedCommand& command) {
  auto program = resolve_program(command);
  if (!program) {
    return std::nullopt;
  }
  if (fs::path(*program).filename() == "node") {
    return *program;
  }
  // An unreadable file reads zero bytes, which leaves an empty line and no words, so the result is
  // nothing.
  std::ifstream file(*program, std::ios::binary);
  std::string line(kFirstLineCap, '\0');
  file.read(line.data(), static_cast<std::streamsize>(line.size()));
  line.resize(static_cast<std::size_t>(file.gcount()));
  line = line.substr(0, line.find('\n'));
  const auto words = shebang_words(line);
  if (words.empty()) {
    return std::nullopt;
  }
  const std::string interpreter(words.front());
  if (fs::path(interpreter).filename() == "node") {
    return interpreter;
  }
  if (fs::path(interpreter).filename() != "env") {
    return std::nullopt;
  }
  const auto started = env_program(words);
  if (!started || *started != "node") {
    return std::nullopt;
  }
  // The copy keeps the command's environment and working folder, so node is looked up the way env
  // would find it in the child.
  PreparedCommand lookup = command;
  lookup.program = "node";
  auto node = resolve_program(lookup);
  return node ? std::optional<std::string>(*node) : std::nullopt;
}

std::optional<NodeVersion> parse_node_version(std::string_view text) {
  text = store::trim_white_space(text);
  if (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  NodeVersion version;
  unsigned* places[] = {&version.major, &version.minor, &version.patch};
  std::size_t place = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (place < 3) {
    const auto [next, error] = std::from_chars(at, end, *places[place]);
    if (error != std::errc()) {
      return std::nullopt;
    }
    at = next;
    ++place;
    if (at == end || *at != '.') {
      break;
    }
    ++at;
  }
  // Pre-release or build suffixes ("-rc.1") are allowed; other trailing text is not.
  if (at != end && *at != '-' && *at != '+') {
    return std::nullopt;
  }
  return version;
}

std::optional<std::string> node_version_text(const std::string& node) {
  const PreparedCommand command{node, {"--version"}, {}, std::nullopt};
  auto run = run_process(command, {.limit = kVersionLimit});
  // A failed start, a non-zero exit or running past kVersionLimit all give nothing.
  if (!run || !run->status.success()) {
    return std::nullopt;
  }
  const std::string_view out = store::trim_white_space(run->out);
  if (out.empty()) {
    return std::nullopt;
  }
  return std::string(out);
}

}  // namespace runner
