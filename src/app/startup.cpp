#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include "base/log.h"

namespace app {

int run_file_lock_helper_mode(const std::string& /*request_path*/) {
  std::fputs("the privileged file-lock helper is not available in this build\n", stderr);
  return 1;
}

void run_autostart_service_mode() {
  std::fputs("the headless login start is not available in this build\n", stderr);
  std::exit(1);
}

int run_windowed(int /*argc*/, char** /*argv*/) {
  logs::get(logs::kMain)->info("维克澜 Vexlan 启动");
  return 0;
}

}  // namespace app
