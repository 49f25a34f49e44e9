/*
 * Binds each diagnostics command name to a handler that reads its arguments by position from
 * dispatch::Args, calls the diagnostics routine and wraps the answer as JsonText. TRY hands a
 * routine's failure straight back to the dispatcher, so no handler builds error text of its own.
 * command_rows builds the table once, in a function-local static, and returns a span over it that
 * stays valid for the life of the program.
 */
#include "diagnostics/commands.h"

#include <vector>

#include "diagnostics/doctor.h"
#include "diagnostics/model_test.h"
#include "diagnostics/open_folder.h"
#include "diagnostics/storage_cleanup.h"
#include "diagnostics/storage_media.h"
#include "diagnostics/system_info.h"
#include "store/paths.h"

namespace diagnostics {

Result<JsonText> cmd_get_system_info(const dispatch::Args&) {
  return JsonText(to_json(get_system_info()));
}

Result<JsonText> cmd_run_doctor(const dispatch::Args&) {
  return JsonText(to_json(run_doctor()));
}

Result<JsonText> cmd_open_config_dir(const dispatch::Args&) {
  // The path is answered only after open_path succeeded; a failure from opening reaches the caller
  // instead of the path.
  const std::string dir = store::openclaw_state_dir();
  TRY(open_path(dir));
  return JsonText::string(dir);
}

Result<JsonText> cmd_open_directory(const dispatch::Args& args) {
  // Index 0 is the "path" argument declared for this command in command_rows; the path is opened
  // and echoed back as given, with no normalizing.
  const std::string& path = args.text(0);
  TRY(open_path(path));
  return JsonText::string(path);
}

Result<JsonText> cmd_test_ai_model(const dispatch::Args& args) {
  return JsonText(to_ordered_json(TRY(test_ai_model(args.text(0), args.text(1)))));
}

Result<JsonText> cmd_test_ai_connection(const dispatch::Args&) {
  return JsonText(to_ordered_json(TRY(test_ai_connection())));
}

Result<JsonText> cmd_get_storage_cleanup_overview(const dispatch::Args&) {
  return JsonText(to_json(get_storage_cleanup_overview()));
}

Result<JsonText> cmd_clear_storage_cleanup_target(const dispatch::Args& args) {
  return JsonText::string(TRY(clear_storage_cleanup_target(args.text(0))));
}

Result<JsonText> cmd_get_storage_media_overview(const dispatch::Args&) {
  return JsonText(to_json(get_storage_media_overview()));
}

Result<JsonText> cmd_delete_storage_media_files(const dispatch::Args& args) {
  // text_list(0) reads the relativePaths list declared as TextList in the row below.
  return JsonText::string(TRY(delete_storage_media_files(args.text_list(0))));
}

std::span<const dispatch::Command> command_rows() {
  using dispatch::ArgType;
  // Each row's argument list gives the names and types that the handler's text(i) and text_list(i)
  // calls read by position, so reordering a row's arguments changes what a handler receives.
  static const std::vector<dispatch::Command> rows = {
      {"clear_storage_cleanup_target", {{"target", ArgType::Text}}, cmd_clear_storage_cleanup_target},
      {"delete_storage_media_files", {{"relativePaths", ArgType::TextList}}, cmd_delete_storage_media_files},
      {"get_storage_cleanup_overview", {}, cmd_get_storage_cleanup_overview},
      {"get_storage_media_overview", {}, cmd_get_storage_media_overview},
      {"get_system_info", {}, cmd_get_system_info},
      {"open_config_dir", {}, cmd_open_config_dir},
      {"open_directory", {{"path", ArgType::Text}}, cmd_open_directory},
      {"run_doctor", {}, cmd_run_doctor},
      {"test_ai_model",
       {{"provider", ArgType::Text}, {"model", ArgType::Text}, {"agentId", ArgType::OptText}},
       cmd_test_ai_model},
      {"test_ai_connection", {{"agentId", ArgType::OptText}}, cmd_test_ai_connection},
  };
  return rows;
}

}  // namespace diagnostics
