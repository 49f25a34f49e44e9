/*
 * Builds an index over the command table, bucketed by name length, and posts each call with a
 * known name to the worker pool. On the worker, run_command decodes the arguments, runs the body
 * and answers the call once.
 */
#include "dispatch/dispatch.h"

#include <fmt/format.h>

#include "base/log.h"
#include "dispatch/worker_pool.h"

namespace dispatch {

// Rows with names outside the length window are left out of the index and can never be found;
// among rows sharing a name, find returns the first in table order.
CommandIndex::CommandIndex(std::span<const Command> table) {
  for (const auto& command : table) {
    if (command.name.size() >= kMinNameLength && command.name.size() <= kMaxNameLength) {
      m_by_length[command.name.size()].push_back(&command);
    }
  }
}

// The name's length picks a bucket, and only the names in that bucket are compared.
const Command* CommandIndex::find(std::string_view name) const {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) {
    return nullptr;
  }
  for (const Command* command : m_by_length[name.size()]) {
    if (command->name == name) {
      return command;
    }
  }
  return nullptr;
}

std::string not_found_message(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

// Failures from decoding, from the body and from exceptions all fall through to the single reply
// at the end; success returns early, so reply runs once either way.
void run_command(const Command& command, Call& call) {
  std::string failure;
  try {
    auto args = decode_args(command.name, command.args, call.payload, call.repeated_members);
    if (!args) {
      failure = std::move(args.error());
    } else {
      auto result = command.body(*args);
      if (result) {
        call.reply(true, std::move(result->text));
        return;
      }
      failure = std::move(result.error());
    }
  } catch (const std::exception& e) {
    failure = fmt::format("内部错误: {}", e.what());
    logs::get(logs::kDispatch)->error("命令 {} 内部错误: {}", command.name, e.what());
  } catch (...) {
    failure = "内部错误: 未知异常";
    logs::get(logs::kDispatch)->error("命令 {} 内部错误: 未知异常", command.name);
  }
  // The failure message is sent encoded as a JSON string.
  call.reply(false, JsonText::string(failure).text);
}

// An unknown name returns false without calling reply, which leaves answering the call to the
// caller.
bool dispatch_with(const CommandIndex& index, WorkerPool& pool, Call&& call) {
  const Command* command = index.find(call.name);
  if (!command) {
    return false;
  }
  // Moved, not copied; the payload is decoded only on the worker.
  pool.post([command, call = std::move(call)]() mutable { run_command(*command, call); });
  return true;
}

}  // namespace dispatch
