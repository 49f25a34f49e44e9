#include "platform/sleep_inhibit.h"

namespace platform {

std::vector<std::string> caffeinate_argv() { return {"caffeinate", "-dim"}; }

std::vector<std::string> sleep_inhibitor_argv() {
  return {"systemd-inhibit", "--what=idle:sleep", "--who=Vexlan", "--why=防睡眠已开启",
          "--mode=block", "sleep", "infinity"};
}

}  // namespace platform
