#include "gateway/commands.h"

#include <algorithm>
#include <vector>

#include "gateway/chat_transcripts.h"
#include "gateway/connect_params.h"
#include "gateway/dashboard_links.h"
#include "gateway/device_pairing.h"
#include "gateway/gateway_token.h"
#include "gateway/log_files.h"
#include "gateway/log_search.h"
#include "gateway/terminal.h"
#include "gateway/service_ops.h"
#include "gateway/status.h"
#include "gateway/trace_events.h"
#include "store/paths.h"

namespace gateway {
namespace {

constexpr std::uint64_t kDefaultPageLines = 200;
constexpr std::uint64_t kDefaultLogLines = 100;

std::vector<LogFileDescriptor> current_log_files() {
  return list_log_file_entries(store::openclaw_state_dir(), runtime_log_dir());
}

Result<JsonText> cmd_list_log_files(const dispatch::Args&) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& file : current_log_files()) {
    out.push_back(log_file_entry_json(describe_log_file(file)));
  }
  return JsonText(out);
}

Result<JsonText> cmd_get_log_file_page(const dispatch::Args& args) {
  const std::string& id = args.text(0);
  const auto before_offset = args.opt_uint(1);
  const std::uint64_t lines = args.opt_uint(2).value_or(kDefaultPageLines);
  const auto files = current_log_files();
  const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.id == id; });
  if (file == files.end()) {
    return fail("未知日志文件: " + id);
  }
  const LogFileEntry entry = describe_log_file(*file);
  LogPageRead page;
  if (entry.exists) {
    page = TRY(read_log_page(entry.path, lines, before_offset));
  }
  return JsonText(log_file_page_json(entry, before_offset, page));
}

Result<JsonText> cmd_get_raw_log_files(const dispatch::Args& args) {
  const std::uint64_t lines = args.opt_uint(0).value_or(kDefaultPageLines);
  auto out = nlohmann::ordered_json::array();
  for (const auto& file : current_log_files()) {
    const LogFileEntry entry = describe_log_file(file);
    LogPageRead page;
    if (entry.exists) {
      page = read_log_page(entry.path, lines, std::nullopt).value_or(LogPageRead{});
    }
    out.push_back(log_file_page_json(entry, std::nullopt, page));
  }
  return JsonText(out);
}

Result<JsonText> cmd_get_logs(const dispatch::Args& args) {
  const std::uint64_t lines = args.opt_uint(0).value_or(kDefaultLogLines);
  return JsonText(nlohmann::json(gather_log_lines(current_log_files(), lines)));
}

Result<JsonText> cmd_search_log_file(const dispatch::Args& args) {
  const std::uint64_t limit = args.opt_uint(2).value_or(kDefaultSearchLimit);
  return JsonText(log_search_result_json(TRY(search_log_file(current_log_files(), args.text(0), args.text(1), limit))));
}

Result<JsonText> cmd_clear_logs(const dispatch::Args&) {
  return JsonText::string(TRY(clear_log_files()));
}

ChatPageRequest page_request(const dispatch::Args& args) {
  return {args.opt_uint(0), args.opt_uint(1)};
}

Result<JsonText> cmd_list_chat_transcript_records(const dispatch::Args& args) {
  const auto page =
      TRY(list_chat_transcript_records(store::openclaw_state_dir(), page_request(args), args.opt_text(2)));
  return JsonText(chat_record_page_json(page));
}

Result<JsonText> cmd_list_chat_transcript_turns(const dispatch::Args& args) {
  const ChatTurnFilter filter{args.opt_text(2), args.opt_text(3), args.opt_text(4)};
  const auto page = TRY(list_chat_transcript_turns(store::openclaw_state_dir(), page_request(args), filter));
  return JsonText(chat_turn_page_json(page));
}

Result<JsonText> cmd_get_chat_session_trace_events(const dispatch::Args& args) {
  const auto events = TRY(get_chat_session_trace_events(store::openclaw_state_dir(), args.text(0),
                                                        args.opt_uint(1), args.opt_uint(2)));
  return JsonText(chat_trace_events_json(events));
}

std::optional<std::uint16_t> opt_u16(const dispatch::Args& args, std::size_t i) {
  if (auto value = args.opt_uint(i)) {
    return static_cast<std::uint16_t>(*value);
  }
  return std::nullopt;
}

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

Result<JsonText> cmd_get_dashboard_url(const dispatch::Args&) {
  return JsonText::string(TRY(get_dashboard_url()));
}

Result<JsonText> cmd_get_dashboard_share_url(const dispatch::Args&) {
  return JsonText::string(TRY(get_dashboard_share_url()));
}

Result<JsonText> cmd_get_service_status(const dispatch::Args&) {
  return JsonText(service_status_json(query_service_status()));
}

Result<JsonText> cmd_probe_service_ready(const dispatch::Args&) {
  return JsonText(nlohmann::json(probe_service_ready()));
}

Result<JsonText> cmd_start_service(const dispatch::Args&) {
  return JsonText::string(start_service());
}

Result<JsonText> cmd_restart_service(const dispatch::Args&) {
  return JsonText::string(restart_service());
}

Result<JsonText> cmd_stop_service(const dispatch::Args&) {
  return JsonText::string(TRY(stop_service()));
}

Result<JsonText> cmd_get_openclaw_version(const dispatch::Args&) {
  const auto version = get_openclaw_version();
  return JsonText(version ? nlohmann::json(*version) : nlohmann::json(nullptr));
}

Result<JsonText> cmd_get_client_version(const dispatch::Args&) {
  return JsonText::string(get_client_version());
}

Result<JsonText> cmd_check_port_in_use(const dispatch::Args& args) {
  return JsonText(nlohmann::json(check_port_in_use(args.u16(0))));
}

Result<JsonText> cmd_ensure_gateway_operator_access(const dispatch::Args&) {
  return JsonText::string(TRY(ensure_local_device_paired()));
}

Result<JsonText> cmd_get_or_create_gateway_token(const dispatch::Args&) {
  return JsonText::string(TRY(get_or_create_gateway_token()));
}

Result<JsonText> cmd_build_gateway_connect_params(const dispatch::Args& args) {
  return JsonText(TRY(build_gateway_connect_params(args.text(0), args.text(1))));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"build_gateway_connect_params",
       {{"gatewayToken", ArgType::Text}, {"connectNonce", ArgType::Text}},
       cmd_build_gateway_connect_params},
      {"check_port_in_use", {{"port", ArgType::U16}}, cmd_check_port_in_use},
      {"clear_logs", {}, cmd_clear_logs},
      {"ensure_gateway_operator_access", {}, cmd_ensure_gateway_operator_access},
      {"get_chat_session_trace_events",
       {{"sessionKey", ArgType::Text}, {"startedMs", ArgType::OptU64}, {"completedMs", ArgType::OptU64}},
       cmd_get_chat_session_trace_events},
      {"get_client_version", {}, cmd_get_client_version},
      {"get_dashboard_share_url", {}, cmd_get_dashboard_share_url},
      {"get_dashboard_url", {}, cmd_get_dashboard_url},
      {"get_log_file_page",
       {{"fileId", ArgType::Text}, {"beforeOffset", ArgType::OptU64}, {"lines", ArgType::OptU32}},
       cmd_get_log_file_page},
      {"get_logs", {{"lines", ArgType::OptU32}}, cmd_get_logs},
      {"get_openclaw_version", {}, cmd_get_openclaw_version},
      {"get_or_create_gateway_token", {}, cmd_get_or_create_gateway_token},
      {"get_raw_log_files", {{"lines", ArgType::OptU32}}, cmd_get_raw_log_files},
      {"get_service_status", {}, cmd_get_service_status},
      {"list_chat_transcript_records",
       {{"offset", ArgType::OptU32}, {"limit", ArgType::OptU32}, {"keyword", ArgType::OptText}},
       cmd_list_chat_transcript_records},
      {"list_chat_transcript_turns",
       {{"offset", ArgType::OptU32},
        {"limit", ArgType::OptU32},
        {"keyword", ArgType::OptText},
        {"agentId", ArgType::OptText},
        {"sessionKey", ArgType::OptText}},
       cmd_list_chat_transcript_turns},
      {"list_log_files", {}, cmd_list_log_files},
      {"probe_service_ready", {}, cmd_probe_service_ready},
      {"restart_service", {}, cmd_restart_service},
      {"search_log_file",
       {{"fileId", ArgType::Text}, {"keyword", ArgType::Text}, {"limit", ArgType::OptU32}},
       cmd_search_log_file},
      {"start_service", {}, cmd_start_service},
      {"stop_service", {}, cmd_stop_service},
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

}  // namespace gateway
