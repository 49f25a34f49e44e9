/*
 * Turns the log room's dispatched commands into JSON replies. Each handler reads its positional
 * arguments from dispatch::Args, calls the log file, log search, chat transcript or trace event
 * readers, and wraps the result as JsonText. Reader failures pass straight back through TRY. The
 * log file handlers list the files again on every call, so a runtime log that appeared or vanished
 * since the last call is seen. command_rows binds each handler to its argument names and types,
 * and the argument positions a handler reads must match the order declared in its row.
 */
#include "logs/commands.h"

#include <algorithm>
#include <vector>

#include "logs/chat_transcripts.h"
#include "logs/log_files.h"
#include "logs/log_search.h"
#include "logs/trace_events.h"
#include "store/paths.h"

namespace logs {
namespace {

// Used when the caller omits "lines": a page of one file defaults to 200 lines, and the merged
// tail of all files to 100.
constexpr std::uint64_t kDefaultPageLines = 200;
constexpr std::uint64_t kDefaultLogLines = 100;

// The five fixed files under the state folder, plus the newest runtime log when one is found.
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

// An unknown file id fails. A known id whose file is missing returns an empty page, with exists
// false in the entry.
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
  // Only an existing file is read, and a failed read of it fails the whole command.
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
      // Here a failed read gives an empty page instead, so one unreadable file does not fail the
      // listing of all the others.
      page = read_log_page(entry.path, lines, std::nullopt).value_or(LogPageRead{});
    }
    out.push_back(log_file_page_json(entry, std::nullopt, page));
  }
  return JsonText(out);
}

Result<JsonText> cmd_get_logs(const dispatch::Args& args) {
  const std::uint64_t lines = args.opt_uint(0).value_or(kDefaultLogLines);
  // The last lines of every file, merged, sorted, deduplicated and cut to `lines`.
  return JsonText(nlohmann::json(gather_log_lines(current_log_files(), lines)));
}

Result<JsonText> cmd_search_log_file(const dispatch::Args& args) {
  const std::uint64_t limit = args.opt_uint(2).value_or(kDefaultSearchLimit);
  // Argument 0 is the file id and argument 1 the keyword.
  return JsonText(log_search_result_json(TRY(search_log_file(current_log_files(), args.text(0), args.text(1), limit))));
}

Result<JsonText> cmd_clear_logs(const dispatch::Args&) {
  return JsonText::string(TRY(clear_log_files()));
}

// Both chat rows put offset and limit at positions 0 and 1, so both handlers share this. Absent
// values are left for the listing to default.
ChatPageRequest page_request(const dispatch::Args& args) {
  return {args.opt_uint(0), args.opt_uint(1)};
}

Result<JsonText> cmd_list_chat_transcript_records(const dispatch::Args& args) {
  const auto page =
      TRY(list_chat_transcript_records(store::openclaw_state_dir(), page_request(args), args.opt_text(2)));
  return JsonText(chat_record_page_json(page));
}

Result<JsonText> cmd_list_chat_transcript_turns(const dispatch::Args& args) {
  // Positions 2 to 4 hold keyword, agent id and session key, in the same order as the filter's
  // fields.
  const ChatTurnFilter filter{args.opt_text(2), args.opt_text(3), args.opt_text(4)};
  const auto page = TRY(list_chat_transcript_turns(store::openclaw_state_dir(), page_request(args), filter));
  return JsonText(chat_turn_page_json(page));
}

Result<JsonText> cmd_get_chat_session_trace_events(const dispatch::Args& args) {
  const auto events = TRY(get_chat_session_trace_events(store::openclaw_state_dir(), args.text(0),
                                                        args.opt_uint(1), args.opt_uint(2)));
  return JsonText(chat_trace_events_json(events));
}

}  // namespace

// The table is built once as a function-local static, so the returned span stays valid for the
// rest of the program. Rows appear in name order.
std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"clear_logs", {}, cmd_clear_logs},
      {"get_chat_session_trace_events",
       {{"sessionKey", ArgType::Text}, {"startedMs", ArgType::OptU64}, {"completedMs", ArgType::OptU64}},
       cmd_get_chat_session_trace_events},
      {"get_log_file_page",
       {{"fileId", ArgType::Text}, {"beforeOffset", ArgType::OptU64}, {"lines", ArgType::OptU32}},
       cmd_get_log_file_page},
      {"get_logs", {{"lines", ArgType::OptU32}}, cmd_get_logs},
      {"get_raw_log_files", {{"lines", ArgType::OptU32}}, cmd_get_raw_log_files},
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
      {"search_log_file",
       {{"fileId", ArgType::Text}, {"keyword", ArgType::Text}, {"limit", ArgType::OptU32}},
       cmd_search_log_file},
  };
  return rows;
}

}  // namespace logs
