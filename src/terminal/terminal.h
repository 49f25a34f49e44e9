#pragma once
// Terminal sessions: the user's shell on a pseudo-terminal, kept under a caller-chosen
// id in TERMINAL_SESSIONS, its output streamed as "terminal:data" and "terminal:exit"
// events and retained as a snapshot. Sessions outlive the page's terminal panel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace terminal {

/// Returns the id. An id that already runs is returned at once (its size unchanged);
/// otherwise a shell starts on a new pseudo-terminal of rows × cols (default 24 × 100).
Result<std::string> terminal_create_session(const std::string& session_id,
                                            std::optional<std::uint16_t> cols,
                                            std::optional<std::uint16_t> rows);

/// Writes all of `data` to the session's terminal.
Status terminal_write(const std::string& session_id, std::string_view data);

/// Writes `command`, with a line feed appended unless it ends in one.
Status terminal_run_command(const std::string& session_id, std::string command);

Status terminal_resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows);

/// A copy of the session's retained output (at most 4 MiB).
Result<std::string> terminal_get_snapshot(const std::string& session_id);

/// Kills and reaps the shell and frees the id; the reader then emits what was left
/// and one "terminal:exit".
Status terminal_close(const std::string& session_id);

}  // namespace terminal
