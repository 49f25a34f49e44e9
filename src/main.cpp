#include <cstdio>
#include <string>
#include <vector>

#include "app/mode.h"
#include "app/startup.h"
#include "base/log.h"
#include "config/peer_line.h"
#include "install/version_probes.h"
#include "net/http.h"

int main(int argc, char** argv) {
  logs::init_console_logging();
  // Before any thread: libcurl's global set-up is not safe to race.
  net::init_http();
  std::vector<std::string> args(argv, argv + argc);
  const auto decision = app::decide_mode(args);
  if (decision.mode != app::Mode::FileLockHelper) {
    // Saves are compared with the OpenClaw the manager runs.
    config::set_openclaw_version_probe(install::openclaw_cli_version);
  }
  switch (decision.mode) {
    case app::Mode::FileLockHelper:
      // What runs as root is the small helper alone, never the program with the window's
      // libraries.
      std::fprintf(stderr, "%s\n", std::string(app::kWindowedRefusesHelperText).c_str());
      return 2;
    case app::Mode::Headless:
      app::run_autostart_service_mode();
      return 0;
    case app::Mode::Windowed:
      break;
  }
  return app::run_windowed(argc, argv);
}
