/*
 * Runs a QR login through the helper. start_weixin_qr_login installs and enables the plugin,
 * prepares the config and asks the helper for a QR code. It then records a pending session in
 * g_sessions and starts a detached wait thread, which sends the wait command and turns the
 * helper's events and final wait_result into session updates. poll_weixin_qr_login reads those
 * updates, submit_weixin_qr_verify_code writes a code to the helper's stdin, and
 * cancel_weixin_qr_login erases the session and stops the helper. Every access to g_sessions
 * happens under g_sessions_mutex, and the updaters differ in which existing sessions they may
 * overwrite.
 */
#include "channels/weixin_login.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "channels/accounts.h"
#include "channels/plugins.h"
#include "channels/weixin_accounts.h"
#include "channels/weixin_helper.h"
#include "install/file_ops.h"
#include "runner/runner.h"
#include "store/config_document.h"
#include "store/config_lock.h"
#include "store/json_member.h"
#include "store/text.h"

namespace channels {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Passed to the helper in the wait command: 480000 ms is eight minutes.
constexpr std::uint64_t kWaitTimeoutMs = 480000;
constexpr std::string_view kNoSession = "未找到进行中的微信二维码会话，请重新发起扫码。";

// Guards every read and write of g_sessions.
std::mutex g_sessions_mutex;
std::map<std::string, WeixinQrSession> g_sessions;  // WEIXIN_QR_SESSIONS

// Creates or replaces a session; only a start calls it.
void insert_session(const std::string& key, WeixinQrSession session) {
  std::lock_guard lock(g_sessions_mutex);
  g_sessions[key] = std::move(session);
}

// The wait thread's update: a session cancelled meanwhile stays gone.
void store_session(const std::string& key, WeixinQrSession session) {
  std::lock_guard lock(g_sessions_mutex);
  if (const auto it = g_sessions.find(key); it != g_sessions.end()) {
    it->second = std::move(session);
  }
}

// A submission's update: kept only while the login has not ended meanwhile.
void store_session_if_pending(const std::string& key, WeixinQrSession session) {
  // A success or error that the wait thread has recorded is therefore never turned back to
  // pending.
  std::lock_guard lock(g_sessions_mutex);
  const auto it = g_sessions.find(key);
  if (it != g_sessions.end() && it->second.status == "pending") {
    it->second = std::move(session);
  }
}

// Absent text goes to the helper as JSON null.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

using store::text_member;

// Moved into the wait thread. The shared_ptr keeps the helper object alive for that thread even
// after stop_weixin_qr_helper has forgotten it.
struct WaitContext {
  std::shared_ptr<WeixinQrHelper> helper;
  std::string source_path;
  std::string session_key;
  std::string qr_url;
  std::optional<std::string> account_id;
  std::optional<std::string> account_name;
};

// Holds the helper's session lock for its whole life, so a start on the same helper blocks until
// this wait ends. Each failure stops only this helper through `only`, leaving a newer one alone.
void run_weixin_qr_wait_session(const WaitContext& ctx) {
  auto log = logs::get(logs::kDiagnostics);
  // Tracks the newest code from qr_update events, so later updates, errors included, still show
  // the last QR.
  std::optional<std::string> latest_qr = ctx.qr_url;
  // Goes through store_session, so an error for a cancelled session is dropped.
  auto record_error = [&](std::string text) {
    store_session(ctx.session_key, {"error", std::move(text), latest_qr, ctx.account_id, false});
  };
  std::unique_lock session(ctx.helper->session_lock());
  const json command = {{"command", "wait"},
                        {"sourcePath", ctx.source_path},
                        {"sessionKey", ctx.session_key},
                        {"accountId", optional_text(ctx.account_id)},
                        {"timeoutMs", kWaitTimeoutMs},
                        {"currentQrDataUrl", ctx.qr_url}};
  if (auto sent = send_weixin_helper_command(*ctx.helper, command); !sent) {
    session.unlock();
    stop_weixin_qr_helper(ctx.helper.get());
    record_error(sent.error());
    return;
  }
  while (true) {
    std::string failure;
    auto line = ctx.helper->read_line();
    json value;
    // A read error, end of stream or unparsable line all end the wait as an error. An overlong
    // line's raw output is shown as "...".
    if (!line) {
      failure = line.error() == kOverlongHelperLine
                    ? fmt::format("解析微信 helper 等待消息失败: {}，原始输出: {}", line.error(), "...")
                    : fmt::format("读取微信 helper 输出失败: {}", line.error());
    } else if (!*line) {
      failure = "微信二维码 helper 已退出";
    } else {
      const std::string_view trimmed = store::trim_white_space(**line);
      auto parsed = parse_helper_json(trimmed);
      if (!parsed) {
        failure = fmt::format("解析微信 helper 等待消息失败: {}，原始输出: {}", parsed.error(),
                              raw_output_for_message(trimmed));
      } else {
        value = std::move(*parsed);
      }
    }
    if (!failure.empty()) {
      session.unlock();
      stop_weixin_qr_helper(ctx.helper.get());
      record_error(std::move(failure));
      return;
    }
    // Lines with an `event` member are progress events. A malformed one is logged and skipped
    // without ending the wait.
    if (value.is_object() && value.contains("event")) {
      auto event = read_weixin_event_message(value);
      if (!event) {
        log->warn("[微信二维码] 解析 helper 事件失败: {}", event.error());
        continue;
      }
      const std::string kind = (*event)["event"].get<std::string>();
      if (kind == "qr_update") {
        if (auto url = text_member(*event, "qrDataUrl")) {
          latest_qr = std::move(url);
        }
      }
      // Every valid event sets the session to pending with its message. requires_verify_code is
      // true only for need_verify_code, so any later event clears it.
      store_session(ctx.session_key, {"pending", (*event)["message"].get<std::string>(), latest_qr,
                                      ctx.account_id, kind == "need_verify_code"});
      continue;
    }
    auto reply = read_weixin_protocol_message(value);
    if (!reply) {
      // A wait result nobody can read would leave the dialog waiting for good: end it here.
      if (value.is_object() && value.value("kind", json()) == json("wait_result")) {
        session.unlock();
        stop_weixin_qr_helper(ctx.helper.get());
        record_error(fmt::format("解析微信 helper 协议失败: {}", reply.error()));
        return;
      }
      // Other unreadable replies are logged and the wait goes on.
      log->warn("[微信二维码] 解析 helper 结果失败: {}", reply.error());
      continue;
    }
    const std::string kind = (*reply)["kind"].get<std::string>();
    if (kind == "start_result") {
      log->warn("[微信二维码] 收到意外的 start_result，已忽略");
      continue;
    }
    // The session lock is still held here; it is released when the function returns.
    if (kind == "error" || kind == "fatal") {
      stop_weixin_qr_helper(ctx.helper.get());
      record_error((*reply)["message"].get<std::string>());
      return;
    }
    const json& result = (*reply)["result"];
    const std::string message(store::trim_white_space(result["message"].get<std::string>()));
    // A message containing either already-connected phrase counts as success even when connected
    // is false.
    const bool already = message.find("已连接过此 OpenClaw") != std::string::npos ||
                         message.find("无需重复连接") != std::string::npos;
    const bool connected = result["connected"].get<bool>();
    const std::optional<std::string> reported = text_member(result, "accountId");
    // Persisting is tried only for a connected reply that carries an account id. A failure is only
    // logged, and the session still reports its outcome.
    if (connected && reported) {
      if (auto persisted = persist_weixin_account(*reported, ctx.account_id, ctx.account_name);
          !persisted) {
        log->warn("[微信二维码] 持久化微信账号配置失败: {}", persisted.error());
      }
    }
    // The reported id is normalised; when it is absent or normalises to nothing, the requested id
    // is shown.
    std::optional<std::string> account_id = reported ? normalize_account_id(*reported) : std::nullopt;
    if (!account_id) {
      account_id = ctx.account_id;
    }
    std::optional<std::string> qr = text_member(*reply, "latestQrDataUrl");
    if (!qr) {
      qr = latest_qr;
    }
    // The helper is left running after a wait_result, ready for a later start.
    store_session(ctx.session_key, {connected || already ? "success" : "error", message,
                                    std::move(qr), std::move(account_id), false});
    return;
  }
}

// A thread that cannot be created is reported, so the start can undo its session.
Status spawn_weixin_qr_wait_thread(WaitContext ctx) {
  try {
    std::thread([ctx = std::move(ctx)] { run_weixin_qr_wait_session(ctx); }).detach();
  } catch (const std::system_error& e) {
    return fail(fmt::format("无法启动微信二维码等待线程: {}", e.what()));
  }
  return {};
}

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Read, change and write all happen under one ConfigWriteLock; a failed change leaves the file
// unwritten.
Status prepare_login_config() {
  store::ConfigWriteLock lock;
  json document = TRY(store::read_openclaw_config());
  TRY(apply_weixin_login_config(document));
  return store::write_openclaw_config(document);
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const WeixinQrLoginStart& start) {
  nlohmann::ordered_json out;
  out["qr_url"] = start.qr_url;
  out["session_key"] = start.session_key;
  out["message"] = start.message;
  return out;
}

// Absent qr_url and account_id become JSON null; keys are kept in this order.
nlohmann::ordered_json to_poll_json(const WeixinQrSession& session) {
  nlohmann::ordered_json out;
  out["status"] = session.status;
  out["message"] = session.message;
  out["qr_url"] = session.qr_url ? nlohmann::ordered_json(*session.qr_url) : nullptr;
  out["requires_verify_code"] = session.requires_verify_code;
  out["account_id"] = session.account_id ? nlohmann::ordered_json(*session.account_id) : nullptr;
  return out;
}

// Every entry is validated first, so a malformed entry anywhere fails, even one after the WeChat
// entry. Only the first entry with the id counts: its source is returned untrimmed when non-blank,
// and a blank or missing source fails like a missing entry.
Result<std::string> weixin_plugin_source(std::string_view list_output) {
  json snapshot;
  try {
    snapshot = json::parse(list_output);
  } catch (const json::exception& e) {
    return fail(fmt::format("解析微信插件清单失败: {}", e.what()));
  }
  const auto plugins = snapshot.is_object() ? snapshot.find("plugins") : snapshot.end();
  if (!snapshot.is_object() || plugins == snapshot.end() || !plugins->is_array()) {
    return fail("解析微信插件清单失败: 缺少字段 `plugins`");
  }
  for (const json& entry : *plugins) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
      return fail("解析微信插件清单失败: 插件条目缺少字段 `id`");
    }
    if (entry.contains("source") && !entry["source"].is_string() && !entry["source"].is_null()) {
      return fail("解析微信插件清单失败: 字段 `source` 类型无效");
    }
  }
  for (const json& entry : *plugins) {
    if (entry["id"] == json(kWeixinChannelId)) {
      const auto source = text_member(entry, "source");
      if (source && !store::trim_white_space(*source).empty()) {
        return *source;
      }
      break;
    }
  }
  return fail("未找到微信插件入口，请先安装并启用 openclaw-weixin 插件");
}

// Each step must succeed before the next, except the plugin enable command, whose result is
// ignored. Failures before the session exists return without touching g_sessions.
Result<WeixinQrLoginStart> start_weixin_qr_login(const std::optional<std::string>& account_id_arg,
                                                 const std::optional<std::string>& account_name_arg) {
  auto log = logs::get(logs::kDiagnostics);
  log->info("[微信二维码] 开始发起微信二维码登录...");
  const auto started = Clock::now();
  const PluginRunLimits limits;
  TRY(install_channel_plugin(ChannelPluginKind::weixin, limits));
  log->info("[微信二维码] install_weixin_plugin 完成，耗时={}ms", elapsed_ms(started));
  (void)runner::run_openclaw_with_timeout({"plugins", "enable", std::string(kWeixinChannelId)},
                                          limits.list_secs, runner::Stdin::null_device);
  TRY(prepare_login_config());
  log->info("[微信二维码] 启用插件与基础配置完成，耗时={}ms", elapsed_ms(started));
  std::shared_ptr<WeixinQrHelper> helper = TRY(ensure_weixin_qr_helper());
  log->info("[微信二维码] helper 就绪，耗时={}ms", elapsed_ms(started));
  // A failed sync is not an error; only a non-empty list of synced folders is logged.
  if (auto synced = install::sync_channel_extensions_to_dist(); synced && !synced->empty()) {
    log->info("[微信插件] 已补齐 bundled 运行时扩展目录: {}", fmt::join(*synced, ", "));
  }
  const std::string listed = TRY(runner::run_openclaw_with_timeout(
      {"plugins", "list", "--json"}, limits.list_secs, runner::Stdin::null_device));
  const std::string source_path = TRY(weixin_plugin_source(listed));
  log->info("[微信二维码] 插件入口解析完成，耗时={}ms, source={}", elapsed_ms(started), source_path);

  // An id that normalises to nothing becomes none, and a blank name is dropped.
  std::optional<std::string> account_id =
      account_id_arg ? normalize_account_id(*account_id_arg) : std::nullopt;
  std::optional<std::string> account_name;
  if (account_name_arg) {
    if (std::string_view name = store::trim_white_space(*account_name_arg); !name.empty()) {
      account_name = std::string(name);
    }
  }

  json reply;
  {
    // Held for just the start command and its reply, so the reply cannot be read by a wait. It
    // blocks while any wait thread on this helper holds the lock.
    std::lock_guard session(helper->session_lock());
    TRY(send_weixin_helper_command(*helper, {{"command", "start"},
                                             {"sourcePath", source_path},
                                             {"accountId", optional_text(account_id)},
                                             {"force", true}}));
    log->info("[微信二维码] start 指令已发送给 helper，耗时={}ms", elapsed_ms(started));
    reply = TRY(read_weixin_helper_reply(*helper));
    log->info("[微信二维码] helper 已返回首个响应，耗时={}ms", elapsed_ms(started));
  }
  const std::string kind = reply["kind"].get<std::string>();
  // error, fatal and an unexpected wait_result stop whichever helper is current.
  if (kind == "error" || kind == "fatal") {
    stop_weixin_qr_helper();
    return fail(reply["message"].get<std::string>());
  }
  if (kind == "wait_result") {
    stop_weixin_qr_helper();
    return fail("微信二维码 helper 返回了意外的等待结果");
  }
  const json& result = reply["result"];
  const std::string message = result["message"].get<std::string>();
  const std::optional<std::string> qr = text_member(result, "qrDataUrl");
  // A blank QR fails with the helper's message when there is one; the helper is kept running.
  if (!qr || store::trim_white_space(*qr).empty()) {
    if (!store::trim_white_space(message).empty()) {
      return fail(message);
    }
    return fail("微信插件未返回可展示的二维码内容");
  }
  const std::string session_key = result["sessionKey"].get<std::string>();
  // Inserted before the thread starts so that the thread's store_session updates find the session.
  insert_session(session_key, {"pending", message, *qr, account_id, false});
  if (auto spawned = spawn_weixin_qr_wait_thread(
          {helper, source_path, session_key, *qr, account_id, account_name});
      !spawned) {
    // Undoes the insert so no pending session remains without a wait thread.
    std::lock_guard lock(g_sessions_mutex);
    g_sessions.erase(session_key);
    return fail(spawned.error());
  }
  log->info("[微信二维码] start_weixin_qr_login 完成，耗时={}ms, session_key={}",
            elapsed_ms(started), session_key);
  return WeixinQrLoginStart{*qr, session_key, message};
}

// Returns a copy taken under the lock. Ended sessions stay in the map until they are cancelled.
Result<WeixinQrSession> poll_weixin_qr_login(std::string_view session_key) {
  const std::string key(store::trim_white_space(session_key));
  if (key.empty()) {
    return fail("微信二维码会话不能为空");
  }
  std::lock_guard lock(g_sessions_mutex);
  const auto it = g_sessions.find(key);
  if (it == g_sessions.end()) {
    return fail(std::string(kNoSession));
  }
  return it->second;
}

// The pending check uses a snapshot of the session. The code goes through ensure_weixin_qr_helper
// to the current helper as a bare line, not a JSON command. It is written without the session
// lock, so it reaches the helper while the wait thread holds that lock.
Result<std::string> submit_weixin_qr_verify_code(std::string_view session_key,
                                                 std::string_view verify_code) {
  const std::string key(store::trim_white_space(session_key));
  const std::string code(store::trim_white_space(verify_code));
  if (key.empty()) {
    return fail("微信二维码会话不能为空");
  }
  if (code.empty()) {
    return fail("请输入手机微信上显示的数字后再提交");
  }
  const WeixinQrSession session = TRY(poll_weixin_qr_login(key));
  if (session.status != "pending") {
    return fail("当前微信二维码会话已结束，请重新发起扫码。");
  }
  std::shared_ptr<WeixinQrHelper> helper = TRY(ensure_weixin_qr_helper());
  if (auto written = helper->write_line(code); !written) {
    return fail(fmt::format("提交微信验证码失败: {}", written.error()));
  }
  const std::string reply = "验证码已提交，等待微信确认...";
  // Reuses the snapshot's qr_url and account_id, and has no effect if the session ended meanwhile.
  store_session_if_pending(key, {"pending", reply, session.qr_url, session.account_id, false});
  return reply;
}

// Erases even an unknown key and always stops the current helper. The wait thread's read then
// fails, and its error update finds no session.
Result<std::string> cancel_weixin_qr_login(std::string_view session_key) {
  const std::string key(store::trim_white_space(session_key));
  if (key.empty()) {
    return fail("微信二维码会话不能为空");
  }
  logs::get(logs::kDiagnostics)->info("[微信二维码] 取消二维码会话: session_key={}", key);
  {
    std::lock_guard lock(g_sessions_mutex);
    g_sessions.erase(key);
  }
  stop_weixin_qr_helper();
  return std::string("已取消当前微信扫码会话");
}

}  // namespace channels
