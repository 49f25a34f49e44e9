// A message the page posts: the bridge's parser, the id read from a message that does not
// parse whole, and the arguments decoded for the command the message names.
#include "app/bridge.h"
#include "app/command_table.h"
#include "dispatch/dispatch.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dispatch::CommandIndex index(app::command_table());
  const auto text = fuzz::text_of(data, size);
  (void)app::bridge_message_id(text);
  (void)app::page_failure_text(text);
  auto message = app::parse_bridge_message(text);
  if (!message) {
    return 0;
  }
  // Every row's argument list is reachable: the name picks one when it matches none exactly.
  const auto table = app::command_table();
  const dispatch::Command* row = index.find(message->cmd);
  if (row == nullptr && !table.empty()) {
    row = &table[message->id % table.size()];
  }
  if (row != nullptr) {
    (void)dispatch::decode_args(row->name, row->args, dispatch::Payload(message->args),
                                message->repeated_members);
  }
  (void)app::reply_script(message->id, true, message->cmd);
  return 0;
}
