/*
 * Builds the process's command table once by joining every area's rows in a fixed order, and
 * routes calls through an index over that table. The table is a function-local static vector, so
 * the span it returns stays valid for the whole run. The index is built on the first
 * dispatch_command call from that same span.
 */
#include "app/command_table.h"

#include <vector>

#include "agents/commands.h"
#include "app/commands.h"
#include "channels/commands.h"
#include "config/commands.h"
#include "cron/commands.h"
#include "device/commands.h"
#include "diagnostics/commands.h"
#include "dispatch/dispatch.h"
#include "dispatch/worker_pool.h"
#include "gateway/commands.h"
#include "install/commands.h"
#include "logs/commands.h"
#include "media/commands.h"
#include "memory/commands.h"
#include "models/commands.h"
#include "security/commands.h"
#include "skills/commands.h"
#include "terminal/commands.h"

namespace app {

std::span<const dispatch::Command> command_table() {
  // One line per area; each area keeps its rows beside its bodies.
  static const std::vector<dispatch::Command> table = [] {
    std::vector<dispatch::Command> rows;
    for (auto area : {
             app::command_rows(),
             config::command_rows(),
             gateway::command_rows(),
             logs::command_rows(),
             terminal::command_rows(),
             device::command_rows(),
             media::command_rows(),
             models::command_rows(),
             security::command_rows(),
             install::command_rows(),
             diagnostics::command_rows(),
             skills::command_rows(),
             channels::command_rows(),
             agents::command_rows(),
             memory::command_rows(),
             cron::command_rows(),
         }) {
      // Rows keep the order of the list above: the app rows come first and the cron rows come
      // last.
      rows.insert(rows.end(), area.begin(), area.end());
    }
    return rows;
  }();
  return table;
}

bool dispatch_command(dispatch::Call&& call) {
  // This is built on the first dispatch and kept for the rest of the run. It can point into the
  // table because the static vector's storage never moves after it is built.
  static const dispatch::CommandIndex index(command_table());
  return dispatch::dispatch_with(index, dispatch::shared_pool(), std::move(call));
}

}  // namespace app
