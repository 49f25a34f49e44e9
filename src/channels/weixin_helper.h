#pragma once
// The WeChat QR helper: one long-lived Node.js child running our embedded script, which loads
// the WeChat plugin's module and speaks a line protocol (one JSON object per line) on its
// standard input and output. Its standard error goes to the console log.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

/// The helper script's text (resources/weixin/weixin-qr-helper.mjs).
std::string_view weixin_qr_helper_script();

/// Longest line read from the helper; a longer one is unreadable.
inline constexpr std::size_t kWeixinHelperMaxLine = 1u << 20;

/// The cause read_line gives for a line over kWeixinHelperMaxLine.
inline constexpr std::string_view kOverlongHelperLine = "输出行超过 1 MiB";

/// One helper process. Shared by the helper state, a start in progress, the wait thread and a
/// verify-code submission; each field behind a lock of its own.
class WeixinQrHelper {
 public:
  WeixinQrHelper(pid_t pid, int stdin_fd, int stdout_fd);
  ~WeixinQrHelper();
  WeixinQrHelper(const WeixinQrHelper&) = delete;
  WeixinQrHelper& operator=(const WeixinQrHelper&) = delete;

  /// Serialises exchanges: a start holds it for one command and its reply, a wait for its life.
  std::mutex& session_lock() { return m_session_lock; }

  /// Writes `text` and then a line feed under the stdin lock; the system's error text on
  /// failure (a dead helper gives EPIPE, never SIGPIPE). The line feed follows only a whole text.
  Status write_line(std::string_view text);

  /// The next line under the stdout lock, untrimmed; none at end of stream. Fails with the
  /// cause for a read error, invalid UTF-8 or a line over kWeixinHelperMaxLine (the rest of
  /// that line is skipped by the next read).
  Result<std::optional<std::string>> read_line();

  pid_t pid() const { return m_pid; }
  /// Asks without waiting whether the child has ended (reaping it then); a failed question
  /// counts as running.
  bool exited();
  /// SIGKILL unless already reaped, then waits for it. Errors are ignored.
  void kill_and_reap();

 private:
  std::mutex m_session_lock;
  std::mutex m_stdin_lock;
  int m_stdin_fd;
  std::mutex m_stdout_lock;
  int m_stdout_fd;
  std::string m_buffer;
  bool m_skipping = false;  // inside the rest of an overlong line
  bool m_eof = false;
  std::mutex m_child_lock;
  pid_t m_pid;
  bool m_reaped = false;
};

/// The running helper, or a new one started with the embedded script written afresh to
/// {state}/cache/helpers. A helper that ended by itself is reaped and replaced.
Result<std::shared_ptr<WeixinQrHelper>> ensure_weixin_qr_helper();

/// Writes one command object as a compact JSON line.
/// Fails with "发送微信 helper 命令失败: {}".
Status send_weixin_helper_command(WeixinQrHelper& helper, const nlohmann::json& command);

/// Kills and reaps the running helper and forgets it; never fails. With `only`, a different
/// recorded helper (started after `only` was stopped) is left running and `only` is ended.
void stop_weixin_qr_helper(WeixinQrHelper* only = nullptr);

/// A line of the helper's standard error as it is logged: every http(s) link replaced by
/// "<url>", trimmed, at most 4096 characters.
std::string redact_helper_log_line(std::string_view line);

/// The parsed form of a reply line: a JSON object with a known `kind` and the members that kind
/// requires. The failure says what is wrong.
Result<nlohmann::json> read_weixin_protocol_message(const nlohmann::json& value);

/// The parsed form of an event line: a JSON object with a known `event` and its members.
Result<nlohmann::json> read_weixin_event_message(const nlohmann::json& value);

/// read_line and read_weixin_protocol_message with the reply texts ("读取微信 helper 输出失败: {}",
/// "微信二维码 helper 已退出", "解析微信 helper 协议失败: {}，原始输出: {}").
Result<nlohmann::json> read_weixin_helper_reply(WeixinQrHelper& helper);

/// A line as JSON; the parser's error text on failure.
Result<nlohmann::json> parse_helper_json(std::string_view text);

/// Trimmed raw output as failure texts show it: links replaced, at most 4096 characters.
std::string raw_output_for_message(std::string_view line);

}  // namespace channels
