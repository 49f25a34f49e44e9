/*
 * The pure output-path pieces. The decoder joins a held-back partial character to the next read
 * before validating. The snapshot trims to its limit at a character boundary but delays the erase.
 * The batch counts texts and bytes to say when to flush and yields one payload. Small helpers
 * build the exit payload, pick the shell and end a command line.
 */
#include "terminal/terminal_stream.h"

#include <limits>

#include "store/text.h"

namespace terminal {

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string joined;
  if (!m_carry.empty()) {
    joined = std::move(m_carry) + std::string(bytes);
    m_carry.clear();
    bytes = joined;
  }
  // A read ending in the first two bytes of a three-byte character keeps them in m_carry, so the
  // next feed prepends them and the check sees the whole character.
  const std::size_t held = store::utf8_incomplete_tail(bytes);
  m_carry.assign(bytes.substr(bytes.size() - held));
  bytes.remove_suffix(held);
  if (store::is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  return store::utf8_lossy(bytes);
}

std::string Utf8StreamDecoder::finish() {
  std::string rest = store::utf8_lossy(m_carry);
  m_carry.clear();
  return rest;
}

void TerminalSnapshot::append(std::string_view text) {
  m_buffer.append(text);
  if (size() <= m_limit) {
    return;
  }
  std::size_t start = m_buffer.size() - m_limit;
  // Skips continuation bytes (10xxxxxx) so the kept text starts at a lead byte; the snapshot may
  // then hold slightly fewer than m_limit bytes.
  while (start < m_buffer.size() && (static_cast<unsigned char>(m_buffer[start]) & 0xC0) == 0x80) {
    ++start;
  }
  m_start = start;
  // Drop the dead front only once it is as large as the live part, so that a steady
  // stream moves each byte a bounded number of times.
  if (m_start >= m_limit) {
    m_buffer.erase(0, m_start);
    m_start = 0;
  }
}

bool TerminalBatch::add(std::string text) {
  // Saturates instead of wrapping, so a huge total still reads as full.
  const std::size_t room = std::numeric_limits<std::size_t>::max() - m_bytes;
  m_bytes += text.size() < room ? text.size() : room;
  m_texts.push_back(std::move(text));
  return m_texts.size() >= kTerminalBatchTexts || m_bytes >= kTerminalBatchBytes;
}

std::optional<nlohmann::ordered_json> TerminalBatch::take_payload(std::string_view session_id) {
  std::vector<std::string> texts;
  texts.swap(m_texts);
  m_bytes = 0;
  if (texts.empty()) {
    return std::nullopt;
  }
  nlohmann::ordered_json payload;
  payload["session_id"] = session_id;
  if (texts.size() == 1) {
    payload["data"] = std::move(texts.front());
    payload["chunks"] = nullptr;
  } else {
    payload["data"] = nullptr;
    payload["chunks"] = std::move(texts);
  }
  return payload;
}

nlohmann::ordered_json terminal_exit_payload(std::string_view session_id,
                                             std::optional<std::uint32_t> exit_code) {
  nlohmann::ordered_json payload;
  payload["session_id"] = session_id;
  payload["exit_code"] = exit_code ? nlohmann::ordered_json(*exit_code) : nullptr;
  return payload;
}

std::string choose_terminal_shell(const char* shell_env,
                                  const std::function<bool(const std::string&)>& exists) {
  if (shell_env && !store::trim_white_space(shell_env).empty()) {
    return shell_env;
  }
  for (const char* candidate : {"/bin/zsh", "/bin/bash"}) {
    if (exists(candidate)) {
      return candidate;
    }
  }
  return "/bin/sh";
}

std::string terminal_command_line(std::string command) {
  if (command.empty() || command.back() != '\n') {
    command.push_back('\n');
  }
  return command;
}

}  // namespace terminal
