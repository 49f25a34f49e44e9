#pragma once
// Looks command names up in the table and runs each call as a task on the shared pool.

#include <span>
#include <string_view>

#include "dispatch/command.h"

namespace dispatch {

class WorkerPool;

/// Names outside this window are rejected without a comparison.
inline constexpr std::size_t kMinNameLength = 8;
inline constexpr std::size_t kMaxNameLength = 35;

/// A lookup index over a table, bucketed by name length.
class CommandIndex {
 public:
  explicit CommandIndex(std::span<const Command> table);
  /// The row named exactly `name`, or nullptr.
  const Command* find(std::string_view name) const;

 private:
  std::vector<const Command*> m_by_length[kMaxNameLength + 1];
};

/// Starts `call` as a task on `pool` when its name is in `index` and returns true
/// at once; returns false (and does not answer) for any other name.
bool dispatch_with(const CommandIndex& index, WorkerPool& pool, Call&& call);

/// Decodes the arguments, runs the body and answers the call exactly once.
/// Exceptions of the body become "内部错误: …".
void run_command(const Command& command, Call& call);

/// "Command {} not found".
std::string not_found_message(std::string_view name);

}  // namespace dispatch
