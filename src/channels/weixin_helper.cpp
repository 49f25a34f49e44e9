/*
 * Runs the QR helper child and talks to it. start_helper_process writes the embedded script to the
 * cache folder and spawns node with piped standard streams, and a detached thread logs the child's
 * stderr line by line. WeixinQrHelper wraps stdin and stdout with one lock per direction, plus a
 * child lock for reaping. One process-wide helper lives in g_helper behind g_helper_state_mutex:
 * ensure_weixin_qr_helper reuses it while it runs, and stop_weixin_qr_helper kills it. Replies are
 * read with read_line, parsed as JSON and checked by read_weixin_protocol_message or
 * read_weixin_event_message; failures show link-redacted, length-capped raw text.
 */
#include "channels/weixin_helper.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/process.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/text.h"

namespace channels {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Bytes taken by one read() from either pipe.
constexpr std::size_t kReadBlock = 8192;
// Cap, in characters, on one logged stderr line.
constexpr std::size_t kLogLineChars = 4096;
// Cap, in characters, on raw helper output quoted in failure texts.
constexpr std::size_t kRawOutputChars = 4096;

// Guards g_helper only; the helper object's own fields have locks of their own.
std::mutex g_helper_state_mutex;
std::shared_ptr<WeixinQrHelper> g_helper;  // WEIXIN_HELPER_STATE

// Writes every byte with SIGPIPE held back on this thread, so a dead reader gives EPIPE
// instead of ending the manager; a SIGPIPE raised meanwhile is taken off the pending set.
int write_all_without_sigpipe(int fd, std::string_view bytes) {
  // Partial writes resume where they stopped and EINTR retries. The first other errno ends the
  // loop and is returned; 0 means every byte went.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t old_set;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A SIGPIPE pending from this write is drained only when SIGPIPE was unblocked before, because
  // unblocking it would otherwise deliver it. When the caller already had it blocked, a pending
  // one is left for the caller.
  if (error == EPIPE && !sigismember(&old_set, SIGPIPE)) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return error;
}

// The text cut to `limit` characters (never inside one).
std::string cut_chars(std::string_view text, std::size_t limit) {
  // Counts UTF-8 lead bytes, meaning any byte not of the form 10xxxxxx, and cuts just before the
  // (limit+1)-th one, so a multi-byte character is kept whole. Example: "aéb" with limit 2 gives
  // "aé".
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) {
        return std::string(text.substr(0, i));
      }
      ++chars;
    }
  }
  return std::string(text);
}

std::string replace_links(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("http://") || rest.starts_with("https://")) {
      std::size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) {
        ++end;
      }
      out += "<url>";
      i = end;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

bool is_text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string();
}

// Unlike is_text, an absent member or a null also passes.
bool is_optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_string() || it->is_null();
}

// Owns fd through UniqueFd and runs on its own detached thread until end of stream or a read
// error. keep is four times the character cap because a UTF-8 character takes at most four bytes,
// so redact_helper_log_line still sees its full 4096 characters. An overlong line is logged once
// at keep bytes, and the rest up to its newline is dropped.
void log_weixin_helper_stderr(int fd) {
  UniqueFd pipe(fd);
  auto log = logs::get(logs::kDiagnostics);
  std::string buffer;
  // True between an overlong line's first keep bytes being logged and that line's newline.
  bool skipping = false;
  char block[kReadBlock];
  // Lines are cut here already: a helper printing without end must not grow this buffer.
  const std::size_t keep = kLogLineChars * 4;
  auto emit = [&](std::string_view line) {
    const std::string text = redact_helper_log_line(store::utf8_lossy(line));
    if (!text.empty()) {
      log->warn("[微信二维码 helper] {}", text);
    }
  };
  while (true) {
    const ssize_t n = ::read(pipe.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      log->warn("[微信二维码 helper] 读取标准错误失败: {}", store::os_error_text(errno));
      return;
    }
    // At end of stream, a last unterminated line is logged unless it was being skipped.
    if (n == 0) {
      if (!skipping && !buffer.empty()) {
        emit(buffer);
      }
      return;
    }
    std::string_view data(block, static_cast<std::size_t>(n));
    while (!data.empty()) {
      const std::size_t newline = data.find('\n');
      const std::string_view piece = data.substr(0, newline);
      if (!skipping) {
        // Appends only what still fits; keep - min(keep, size) cannot underflow.
        buffer.append(piece.substr(0, keep - std::min(keep, buffer.size())));
        // The early emit happens only for a piece without its newline. A line that ends exactly at
        // keep in this block is emitted below instead.
        if (buffer.size() >= keep && newline == std::string_view::npos) {
          emit(buffer);
          buffer.clear();
          skipping = true;
        }
      }
      if (newline == std::string_view::npos) {
        break;
      }
      if (!skipping) {
        emit(buffer);
      }
      // After each newline the state resets, so the next line starts afresh even after a skip.
      buffer.clear();
      skipping = false;
      data.remove_prefix(newline + 1);
    }
  }
}

// The script file is written again on every start. The managed node binary is used when it is a
// regular file; otherwise "node" is used and resolved through the extended PATH. OPENCLAW_HOME and
// the working folder are set only when the managed root is a directory, and the gateway token only
// when one resolves.
Result<std::shared_ptr<WeixinQrHelper>> start_helper_process() {
  const fs::path folder = store::openclaw_cache_dir() / "helpers";
  const fs::path script = folder / "weixin-qr-helper.mjs";
  if (auto made = store::create_parent_dirs(script); !made) {
    return fail(fmt::format("创建微信 helper 目录失败: {}", made.error()));
  }
  if (auto written = store::write_file_atomic(script, weixin_qr_helper_script()); !written) {
    return fail(fmt::format("写入微信 helper 脚本失败: {}", written.error()));
  }
  runner::PreparedCommand command;
  const fs::path managed_node = store::managed_node_binary_path();
  std::error_code ec;
  command.program = fs::is_regular_file(managed_node, ec) ? managed_node.string() : "node";
  command.args = {script.string()};
  command.env.emplace_back("PATH", runner::build_extended_path());
  command.env.emplace_back("OPENCLAW_CONFIG_PATH", store::openclaw_config_path());
  command.env.emplace_back("OPENCLAW_STATE_DIR", store::openclaw_state_dir());
  const fs::path managed_root = store::managed_openclaw_root();
  if (fs::is_directory(managed_root, ec)) {
    command.env.emplace_back("OPENCLAW_HOME", managed_root.string());
    command.cwd = managed_root;
  }
  if (auto token = runner::resolve_gateway_token_for_child()) {
    command.env.emplace_back("OPENCLAW_GATEWAY_TOKEN", *token);
  }
  auto child = runner::spawn_piped(command);
  if (!child) {
    return fail(fmt::format("启动微信二维码 helper 失败: {}", child.error()));
  }
  // From here the helper object owns the stdin and stdout fds, and the logging thread owns and
  // closes stderr.
  auto helper = std::make_shared<WeixinQrHelper>(child->pid, child->stdin_fd, child->stdout_fd);
  try {
    std::thread(log_weixin_helper_stderr, child->stderr_fd).detach();
  } catch (const std::system_error& e) {
    // Without a reader the helper would block once its error pipe is full.
    ::close(child->stderr_fd);
    logs::get(logs::kDiagnostics)->warn("[微信二维码 helper] 读取标准错误失败: {}", e.what());
  }
  return helper;
}

}  // namespace

WeixinQrHelper::WeixinQrHelper(pid_t pid, int stdin_fd, int stdout_fd)
    : m_stdin_fd(stdin_fd), m_stdout_fd(stdout_fd), m_pid(pid) {}

// Runs when the last shared_ptr goes, whether that is g_helper, a wait thread's context or a
// caller's copy.
WeixinQrHelper::~WeixinQrHelper() {
  ::close(m_stdin_fd);
  ::close(m_stdout_fd);
  // Never left as a zombie: a helper forgotten while it runs is ended here.
  kill_and_reap();
}

// Both writes happen under one hold of the stdin lock, so lines from concurrent writers never
// interleave.
Status WeixinQrHelper::write_line(std::string_view text) {
  std::lock_guard lock(m_stdin_lock);
  if (const int error = write_all_without_sigpipe(m_stdin_fd, text); error != 0) {
    return fail(store::os_error_text(error));
  }
  if (const int error = write_all_without_sigpipe(m_stdin_fd, "\n"); error != 0) {
    return fail(store::os_error_text(error));
  }
  return {};
}

// m_buffer keeps bytes read past the last returned line for the next call. When the buffer passes
// kWeixinHelperMaxLine without a newline, the call fails once and sets m_skipping; later calls
// drop bytes up to the next newline and discard that tail. A complete line over the limit fails
// without skipping, since it was already removed.
Result<std::optional<std::string>> WeixinQrHelper::read_line() {
  std::lock_guard lock(m_stdout_lock);
  char block[kReadBlock];
  while (true) {
    const std::size_t newline = m_buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = m_buffer.substr(0, newline);
      m_buffer.erase(0, newline + 1);
      // This line is the tail of one already reported as overlong.
      if (m_skipping) {
        m_skipping = false;
        continue;
      }
      if (line.size() > kWeixinHelperMaxLine) {
        return fail(std::string(kOverlongHelperLine));
      }
      if (!store::is_valid_utf8(line)) {
        return fail("stream did not contain valid UTF-8");
      }
      return std::optional<std::string>(std::move(line));
    }
    // While skipping, the buffer holds no newline (checked above), so all of it is dropped.
    if (m_skipping) {
      m_buffer.clear();
    } else if (m_buffer.size() > kWeixinHelperMaxLine) {
      m_buffer.clear();
      m_skipping = true;
      return fail(std::string(kOverlongHelperLine));
    }
    // At end of stream an unterminated last line is returned. An empty buffer gives none, as does
    // every later call.
    if (m_eof) {
      if (m_skipping || m_buffer.empty()) {
        m_buffer.clear();
        return std::optional<std::string>();
      }
      std::string line = std::exchange(m_buffer, {});
      if (!store::is_valid_utf8(line)) {
        return fail("stream did not contain valid UTF-8");
      }
      return std::optional<std::string>(std::move(line));
    }
    const ssize_t n = ::read(m_stdout_fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(store::os_error_text(errno));
    }
    // The loop runs once more so the buffer is flushed under the end-of-stream rules.
    if (n == 0) {
      m_eof = true;
      continue;
    }
    m_buffer.append(block, static_cast<std::size_t>(n));
  }
}

// A waitpid error other than EINTR, or a result of 0, counts as still running. Once reaped, the
// pid is never waited on again.
bool WeixinQrHelper::exited() {
  std::lock_guard lock(m_child_lock);
  if (m_reaped) {
    return true;
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == m_pid) {
    m_reaped = true;
    return true;
  }
  return false;
}

// Holding m_child_lock across kill and waitpid keeps exited() from reaping in between. m_reaped is
// set even if waitpid failed, so the pid is never signalled again.
void WeixinQrHelper::kill_and_reap() {
  std::lock_guard lock(m_child_lock);
  if (m_reaped) {
    return;
  }
  ::kill(m_pid, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  m_reaped = true;
}

// Holding g_helper_state_mutex across the start keeps two callers from spawning two helpers. A
// failed start leaves g_helper empty.
Result<std::shared_ptr<WeixinQrHelper>> ensure_weixin_qr_helper() {
  std::lock_guard lock(g_helper_state_mutex);
  if (g_helper) {
    if (!g_helper->exited()) {
      return g_helper;
    }
    g_helper.reset();
  }
  g_helper = TRY(start_helper_process());
  return g_helper;
}

// nlohmann's dump throws on strings that are not valid UTF-8, hence the catch.
Status send_weixin_helper_command(WeixinQrHelper& helper, const json& command) {
  std::string text;
  try {
    text = command.dump();
  } catch (const json::exception& e) {
    return fail(fmt::format("序列化微信 helper 命令失败: {}", e.what()));
  }
  if (auto written = helper.write_line(text); !written) {
    return fail(fmt::format("发送微信 helper 命令失败: {}", written.error()));
  }
  return {};
}

// When `only` has already been replaced by a newer helper, only `only` is ended and g_helper is
// untouched. With `only` null or equal to the current helper, the current one is killed and
// forgotten; the object itself lives on while others hold it.
void stop_weixin_qr_helper(WeixinQrHelper* only) {
  std::lock_guard lock(g_helper_state_mutex);
  if (only && g_helper.get() != only) {
    only->kill_and_reap();
    return;
  }
  if (g_helper) {
    g_helper->kill_and_reap();
    g_helper.reset();
  }
}

// Links are replaced before trimming and cutting, so the cut can never leave part of a link
// visible.
std::string redact_helper_log_line(std::string_view line) {
  const std::string replaced = replace_links(line);
  return cut_chars(store::trim_white_space(replaced), kLogLineChars);
}

std::string raw_output_for_message(std::string_view line) {
  return cut_chars(store::trim_white_space(replace_links(line)), kRawOutputChars);
}

// Empty or partial text fails with the parser's message instead of throwing.
Result<json> parse_helper_json(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

// A valid value is returned unchanged. error and fatal need message text. start_result needs
// result.message and result.sessionKey as text, with an optional result.qrDataUrl. wait_result
// needs a boolean result.connected and result.message text, with result.accountId and a top-level
// latestQrDataUrl as optional text. Other members are not checked.
Result<json> read_weixin_protocol_message(const json& value) {
  if (!value.is_object()) {
    return fail("协议消息不是 JSON 对象");
  }
  if (!is_text(value, "kind")) {
    return fail("缺少字段 `kind`");
  }
  const std::string kind = value["kind"].get<std::string>();
  if (kind == "error" || kind == "fatal") {
    if (!is_text(value, "message")) {
      return fail("缺少字段 `message`");
    }
    return value;
  }
  const auto result = value.find("result");
  if (kind == "start_result") {
    if (result == value.end() || !result->is_object()) {
      return fail("缺少字段 `result`");
    }
    for (const char* key : {"message", "sessionKey"}) {
      if (!is_text(*result, key)) {
        return fail(fmt::format("缺少字段 `result.{}`", key));
      }
    }
    if (!is_optional_text(*result, "qrDataUrl")) {
      return fail("字段 `result.qrDataUrl` 类型无效");
    }
    return value;
  }
  if (kind == "wait_result") {
    if (result == value.end() || !result->is_object()) {
      return fail("缺少字段 `result`");
    }
    const auto connected = result->find("connected");
    if (connected == result->end() || !connected->is_boolean()) {
      return fail("缺少字段 `result.connected`");
    }
    if (!is_text(*result, "message")) {
      return fail("缺少字段 `result.message`");
    }
    if (!is_optional_text(*result, "accountId")) {
      return fail("字段 `result.accountId` 类型无效");
    }
    if (!is_optional_text(value, "latestQrDataUrl")) {
      return fail("字段 `latestQrDataUrl` 类型无效");
    }
    return value;
  }
  return fail(fmt::format("未知的 `kind`: {}", kind));
}

// Only qr_update's qrDataUrl is type-checked, and there a null fails, unlike the optional texts in
// replies.
Result<json> read_weixin_event_message(const json& value) {
  if (!value.is_object() || !is_text(value, "event")) {
    return fail("缺少字段 `event`");
  }
  const std::string event = value["event"].get<std::string>();
  if (event != "status" && event != "need_verify_code" && event != "qr_update") {
    return fail(fmt::format("未知的 `event`: {}", event));
  }
  if (!is_text(value, "message")) {
    return fail("缺少字段 `message`");
  }
  if (event == "qr_update" && value.contains("qrDataUrl") && !value["qrDataUrl"].is_string()) {
    return fail("字段 `qrDataUrl` 类型无效");
  }
  return value;
}

// An overlong line's raw output is shown as "..." because its text was not kept. End of stream
// means the helper closed its output.
Result<json> read_weixin_helper_reply(WeixinQrHelper& helper) {
  auto line = helper.read_line();
  if (!line) {
    if (line.error() == kOverlongHelperLine) {
      return fail(fmt::format("解析微信 helper 协议失败: {}，原始输出: {}", line.error(), "..."));
    }
    return fail(fmt::format("读取微信 helper 输出失败: {}", line.error()));
  }
  if (!*line) {
    return fail("微信二维码 helper 已退出");
  }
  const std::string_view trimmed = store::trim_white_space(**line);
  auto value = parse_helper_json(trimmed);
  if (!value) {
    return fail(fmt::format("解析微信 helper 协议失败: {}，原始输出: {}", value.error(),
                            raw_output_for_message(trimmed)));
  }
  auto message = read_weixin_protocol_message(*value);
  if (!message) {
    return fail(fmt::format("解析微信 helper 协议失败: {}，原始输出: {}", message.error(),
                            raw_output_for_message(trimmed)));
  }
  return std::move(*message);
}

}  // namespace channels
