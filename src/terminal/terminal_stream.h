#pragma once
// The pure pieces of a terminal session's output path: decoding reads, the retained
// snapshot, the emitter's batches and the event payloads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace terminal {

inline constexpr std::size_t kTerminalReadSize = 4096;
inline constexpr std::size_t kTerminalSnapshotLimit = 4'194'304;
inline constexpr std::size_t kTerminalBatchTexts = 12;
inline constexpr std::size_t kTerminalBatchBytes = 32'768;
inline constexpr std::chrono::milliseconds kTerminalQuietTime{120};
inline constexpr std::uint16_t kDefaultTerminalRows = 24;
inline constexpr std::uint16_t kDefaultTerminalCols = 100;

inline constexpr std::string_view kTerminalDataEvent = "terminal:data";
inline constexpr std::string_view kTerminalExitEvent = "terminal:exit";

/// Decodes output read in pieces. A character split between two reads is held back
/// (at most 3 bytes) and decoded whole with the next piece; anything ill-formed
/// becomes U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  /// What is still held back at the end of output, with replacement.
  std::string finish();

 private:
  std::string m_carry;
};

/// A session's retained output: the last `limit` bytes at most of valid UTF-8, never
/// starting inside a character. Appending is amortised O(length of the text).
class TerminalSnapshot {
 public:
  explicit TerminalSnapshot(std::size_t limit = kTerminalSnapshotLimit) : m_limit(limit) {}
  /// `text` must be valid UTF-8 (as Utf8StreamDecoder gives it).
  void append(std::string_view text);
  std::string text() const { return m_buffer.substr(m_start); }
  std::size_t size() const { return m_buffer.size() - m_start; }

 private:
  std::string m_buffer;
  std::size_t m_start = 0;  // the bytes before it are dropped, their memory reused later
  std::size_t m_limit;
};

/// The emitter's pending texts: full at 12 texts or 32,768 bytes.
class TerminalBatch {
 public:
  /// Adds one text; true when the batch is now full and must be flushed.
  bool add(std::string text);
  bool empty() const { return m_texts.empty(); }
  const std::vector<std::string>& texts() const { return m_texts; }
  /// The "terminal:data" payload of the pending texts, none when there are none; the
  /// batch is emptied either way.
  std::optional<nlohmann::ordered_json> take_payload(std::string_view session_id);

 private:
  std::vector<std::string> m_texts;
  std::size_t m_bytes = 0;
};

/// {session_id, exit_code}: the code, or null when the shell's status is unknown.
nlohmann::ordered_json terminal_exit_payload(std::string_view session_id,
                                             std::optional<std::uint32_t> exit_code);

/// The shell to start: SHELL when it holds non-blank text (used as it is), else the
/// first of /bin/zsh and /bin/bash that `exists`, else /bin/sh.
std::string choose_terminal_shell(const char* shell_env,
                                  const std::function<bool(const std::string&)>& exists);

/// What terminal_run_command writes: the command with a line feed appended unless it
/// already ends in one.
std::string terminal_command_line(std::string command);

}  // namespace terminal
