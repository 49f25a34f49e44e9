// vexlan-helper, installed beside the app: its two modes without a window, the privileged
// file-lock helper (what pkexec runs as root) and the headless login start, in a program that
// loads none of the window's libraries.

#include <cstdio>
#include <string>
#include <vector>

#include "app/mode.h"
#include "app/startup.h"
#include "base/log.h"
#include "net/http.h"

int main(int argc, char** argv) {
  logs::init_console_logging();
  const auto decision = app::decide_mode(std::vector<std::string>(argv, argv + argc));
  switch (decision.mode) {
    case app::Mode::FileLockHelper:
      return app::run_file_lock_helper_mode(decision.request_path);
    case app::Mode::Headless:
      net::init_http();
      app::run_autostart_service_mode();
      return 0;
    case app::Mode::Windowed:
      break;
  }
  std::fprintf(stderr, "vexlan-helper: %s <request> | %s\n", std::string(app::kHelperFlag).c_str(),
               app::kAutostartFlag);
  return 2;
}
