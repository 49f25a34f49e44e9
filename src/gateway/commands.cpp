#include "gateway/commands.h"

#include <algorithm>
#include <vector>

#include "gateway/log_files.h"
#include "store/paths.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;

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

Result<JsonText> cmd_clear_logs(const dispatch::Args&) {
  return JsonText::string(TRY(clear_log_files()));
}

}  // namespace

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  static const std::vector<dispatch::Command> rows = {
      {"clear_logs", {}, cmd_clear_logs},
      {"get_log_file_page",
       {{"fileId", ArgType::Text}, {"beforeOffset", ArgType::OptU64}, {"lines", ArgType::OptU32}},
       cmd_get_log_file_page},
      {"get_logs", {{"lines", ArgType::OptU32}}, cmd_get_logs},
      {"get_raw_log_files", {{"lines", ArgType::OptU32}}, cmd_get_raw_log_files},
      {"list_log_files", {}, cmd_list_log_files},
  };
  return rows;
}

}  // namespace gateway
