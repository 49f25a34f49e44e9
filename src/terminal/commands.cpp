/*
 * Binds the terminal functions to the dispatch command table: each row names a command, lists its
 * arguments by name and type in order, and gives a handler that reads them by position. Create and
 * snapshot answer with a JSON string, the other commands with a default JsonText, and any failure
 * passes through as the failure.
 */
#include "terminal/commands.h"

#include <vector>

#include "terminal/terminal.h"

namespace terminal {
namespace {

// An absent argument stays nullopt, so terminal_create_session falls back to its default size; a
// present one is narrowed by cast.
std::optional<std::uint16_t> opt_u16(const dispatch::Args& args, std::size_t i) {
  if (auto value = args.opt_uint(i)) {
    return static_cast<std::uint16_t>(*value);
  }
  return std::nullopt;
}

// Turns a Status into the command result: its error becomes the failure, success becomes a default
// JsonText.
Result<JsonText> null_or_failure(const Status& status) {
  if (!status) {
    return fail(status.error());
  }
  return JsonText();
}

Result<JsonText> cmd_terminal_create_session(const dispatch::Args& args) {
  return JsonText::string(TRY(terminal_create_session(args.text(0), opt_u16(args, 1), opt_u16(args, 2))));
}

Result<JsonText> cmd_terminal_write(const dispatch::Args& args) {
  return null_or_failure(terminal_write(args.text(0), args.text(1)));
}

Result<JsonText> cmd_terminal_run_command(const dispatch::Args& args) {
  return null_or_failure(terminal_run_command(args.text(0), args.text(1)));
}

Result<JsonText> cmd_terminal_resize(const dispatch::Args& args) {
  return null_or_failure(terminal_resize(args.text(0), args.u16(1), args.u16(2)));
}

Result<JsonText> cmd_terminal_get_snapshot(const dispatch::Args& args) {
  return JsonText::string(TRY(terminal_get_snapshot(args.text(0))));
}

Result<JsonText> cmd_terminal_close(const dispatch::Args& args) {
  return null_or_failure(terminal_close(args.text(0)));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Built once on first call and kept static, so the returned span stays valid; the rows are in
  // name order and each argument list matches the positions its handler reads.
  static const std::vector<dispatch::Command> rows = {
      {"terminal_close", {{"sessionId", ArgType::Text}}, cmd_terminal_close},
      {"terminal_create_session",
       {{"sessionId", ArgType::Text}, {"cols", ArgType::OptU16}, {"rows", ArgType::OptU16}},
       cmd_terminal_create_session},
      {"terminal_get_snapshot", {{"sessionId", ArgType::Text}}, cmd_terminal_get_snapshot},
      {"terminal_resize",
       {{"sessionId", ArgType::Text}, {"cols", ArgType::U16}, {"rows", ArgType::U16}},
       cmd_terminal_resize},
      {"terminal_run_command",
       {{"sessionId", ArgType::Text}, {"command", ArgType::Text}},
       cmd_terminal_run_command},
      {"terminal_write", {{"sessionId", ArgType::Text}, {"data", ArgType::Text}}, cmd_terminal_write},
  };
  return rows;
}

}  // namespace terminal
