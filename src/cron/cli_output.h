#pragma once
// Reading what `openclaw cron …` and `openclaw memory …` print on a successful exit: the JSON
// cut out of mixed output (an object first, an array second), or the few lines that explain
// why there is none.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace cron {

/// The first balanced JSON object of `text` (from its first "{"), else the first balanced
/// array (from its first "["); brackets inside JSON strings do not count. None when neither
/// closes.
std::optional<std::string_view> cut_cli_json(std::string_view text);

/// The lines of a text, split at "\n" (a "\r" before it belongs to the break).
class CliLines {
 public:
  explicit CliLines(std::string_view text) : m_rest(text), m_done(false) {}
  /// The next raw line, or none at the end.
  std::optional<std::string_view> next();

 private:
  std::string_view m_rest;
  bool m_done;
};

/// The next line worth showing, trimmed: empty lines and OpenClaw's config warnings,
/// plugin-entry notes, shell prompts and agent-banner noise are skipped. None at the end.
std::optional<std::string> next_meaningful_cli_line(CliLines& lines);

using KeptLine = std::vector<std::string>::const_iterator;

/// The next of the kept lines from `next` on that names the gateway's target, source, config,
/// bind or an error; `next` moves past it. None at `end`.
std::optional<std::string> next_gateway_diagnostic_line(KeptLine& next, KeptLine end);

/// Standard output without colour codes and with every backslash-"n" pair made a line break.
std::string cli_text_for_lines(std::string_view stdout_text);

/// The meaningful lines of a text, in order.
std::vector<std::string> meaningful_cli_lines(std::string_view text);

/// A check of the line text for a misconfiguration with a hint of its own; none when it does not apply.
using CliHint = std::optional<std::string> (*)(std::string_view text);

/// Why a successful run printed no JSON: `hint`'s text when it applies, the gateway hint
/// when the output says "gateway closed", else the first "Error:" line, else the first four
/// kept lines (empty when there are none).
std::string cli_failure_text(std::string_view stdout_text, CliHint hint = nullptr);

/// The JSON of a successful run's standard output, keys kept in OpenClaw's order. Failures:
/// "解析 openclaw 输出失败: {}" for a cut that is not JSON, else cli_failure_text.
Result<nlohmann::ordered_json> read_cli_json(std::string_view stdout_text, CliHint hint = nullptr);

}  // namespace cron
