#pragma once
// The three ways of running, each entered from main().

#include <string>

namespace app {

/// Runs the privileged file-lock helper on the request file; returns the exit status.
int run_file_lock_helper_mode(const std::string& request_path);

/// The headless login start: makes sure the gateway runs and logs the outcome.
void run_autostart_service_mode();

/// The windowed application; returns the exit status (101 for fatal start-up failures).
int run_windowed(int argc, char** argv);

}  // namespace app
