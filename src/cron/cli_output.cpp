/*
 * Turns the stdout of an openclaw CLI run into either a parsed JSON value or a short failure text.
 * read_cli_json strips ANSI escapes, cuts a balanced object or array out of the surrounding output
 * and parses it strictly. When no JSON is found, cli_failure_text builds the error from the
 * output's meaningful lines: the caller's hint first, then a gateway notice with diagnostic lines,
 * then the first Error: line, then up to four kept lines. CliLines, next_meaningful_cli_line and
 * next_gateway_diagnostic_line each hand out one line per call.
 */
#include "cron/cli_output.h"

#include <fmt/format.h>

#include "runner/json_extract.h"
#include "runner/text.h"
#include "store/json_file.h"
#include "store/text.h"

namespace cron {
namespace {

constexpr std::string_view kGatewayHint =
    "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。\n";

bool starts_with_any(std::string_view line, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (line.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// An object is preferred: the first '{' is tried even when a '[' comes earlier, and the first '['
// is tried only when no balanced object starts at that brace.
std::optional<std::string_view> cut_cli_json(std::string_view text) {
  if (auto brace = text.find('{'); brace != std::string_view::npos) {
    if (auto object = runner::balanced_json_span(text, brace, '{', '}')) {
      return object;
    }
  }
  if (auto bracket = text.find('['); bracket != std::string_view::npos) {
    return runner::balanced_json_span(text, bracket, '[', ']');
  }
  return std::nullopt;
}

// Splits on '\n' and drops one trailing '\r' from each line that had a break; the last piece keeps
// any '\r'. For example "a\r\nb\n" yields "a", then "b", then nothing.
std::optional<std::string_view> CliLines::next() {
  if (m_done) {
    return std::nullopt;
  }
  const auto end = m_rest.find('\n');
  std::string_view line = m_rest.substr(0, end);
  if (end == std::string_view::npos) {
    m_done = true;
    m_rest = {};
    // A text ending in a line break has no empty line after it.
    if (line.empty()) {
      return std::nullopt;
    }
  } else {
    m_rest.remove_prefix(end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
  }
  return line;
}

std::optional<std::string> next_meaningful_cli_line(CliLines& lines) {
  while (auto raw = lines.next()) {
    const std::string_view line = store::trim_white_space(*raw);
    if (line.empty() ||
        starts_with_any(line, {"Config warnings:", "- plugins.entries.", "(TraeAI-", "$"})) {
      continue;
    }
    return std::string(line);
  }
  return std::nullopt;
}

// next moves past every line it examines, including the one returned, so repeated calls walk the
// kept lines once.
std::optional<std::string> next_gateway_diagnostic_line(KeptLine& next, KeptLine end) {
  while (next != end) {
    const std::string& line = *next++;
    if (starts_with_any(line, {"Error:", "Gateway target:", "Source:", "Config:", "Bind:"})) {
      return line;
    }
  }
  return std::nullopt;
}

std::string cli_text_for_lines(std::string_view stdout_text) {
  const std::string stripped = runner::strip_ansi_escapes(stdout_text);
  std::string out;
  out.reserve(stripped.size());
  for (std::size_t i = 0; i < stripped.size(); ++i) {
    // A literal backslash followed by 'n' becomes a real line break, so text carrying "a\\nb"
    // splits into two lines; any other backslash stays.
    if (stripped[i] == '\\' && i + 1 < stripped.size() && stripped[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(stripped[i]);
    }
  }
  return out;
}

std::vector<std::string> meaningful_cli_lines(std::string_view text) {
  std::vector<std::string> kept;
  CliLines lines(text);
  while (auto line = next_meaningful_cli_line(lines)) {
    kept.push_back(std::move(*line));
  }
  return kept;
}

std::string cli_failure_text(std::string_view stdout_text, CliHint hint) {
  const std::string text = cli_text_for_lines(stdout_text);
  const std::vector<std::string> kept = meaningful_cli_lines(text);
  // The hint sees the whole unescaped text, not just the kept lines, and its answer wins over
  // every built-in rule.
  if (hint) {
    if (auto hinted = hint(text)) {
      return *hinted;
    }
  }
  // A closed gateway connection gets the fixed notice followed by the diagnostic lines, one per
  // line; with none of them, only the notice is returned.
  if (text.find("gateway closed") != std::string::npos) {
    std::string out(kGatewayHint);
    KeptLine next = kept.begin();
    bool first = true;
    while (auto line = next_gateway_diagnostic_line(next, kept.end())) {
      if (!first) {
        out += '\n';
      }
      out += *line;
      first = false;
    }
    return out;
  }
  for (const std::string& line : kept) {
    if (line.starts_with("Error:")) {
      return line;
    }
  }
  // Fallback: the first four kept lines joined by line breaks, which is empty when no line was
  // meaningful.
  std::string out;
  for (std::size_t i = 0; i < kept.size() && i < 4; ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += kept[i];
  }
  return out;
}

Result<nlohmann::ordered_json> read_cli_json(std::string_view stdout_text, CliHint hint) {
  const std::string stripped = runner::strip_ansi_escapes(stdout_text);
  const auto candidate = cut_cli_json(stripped);
  if (!candidate) {
    // The raw stdout is passed on, and cli_failure_text strips it again; a span that is found but
    // does not parse gets the parser's error instead.
    return fail(cli_failure_text(stdout_text, hint));
  }
  auto parsed = store::parse_json_strict_ordered(*candidate);
  if (!parsed) {
    return fail(fmt::format("解析 openclaw 输出失败: {}", parsed.error()));
  }
  return std::move(*parsed);
}

}  // namespace cron
