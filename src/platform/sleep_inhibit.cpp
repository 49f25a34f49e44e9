/*
 * Builds the argument lists of the programs that keep the machine awake; nothing is started here.
 */
#include "platform/sleep_inhibit.h"

#include <string>

namespace platform {

std::vector<std::string> caffeinate_argv() { return {"caffeinate", "-dim"}; }

std::vector<std::string> sleep_inhibitor_argv(int owner) {
  // tail follows /dev/null until the owner pid exits, which ends the inhibitor's block.
  return {"systemd-inhibit", "--what=idle:sleep", "--who=Vexlan", "--why=防睡眠已开启",
          "--mode=block", "tail", "--pid=" + std::to_string(owner), "-f", "/dev/null"};
}

}  // namespace platform
