#pragma once
// The three ways of running, each entered from main(), and the start-up steps
// around the desktop event loop.

#include <string>

namespace app {

/// Runs the privileged file-lock helper on the request file; returns the exit status.
int run_file_lock_helper_mode(const std::string& request_path);

/// The headless login start: makes sure the gateway runs and logs the outcome.
void run_autostart_service_mode();

/// The windowed application; returns the exit status (101 for fatal start-up failures).
int run_windowed(int argc, char** argv);

/// Restores the protected-file list and prevent-sleep from the saved settings;
/// failures are logged as warnings.
void restore_saved_states();

/// The event loop is ending: prevent-sleep goes off.
void on_run_loop_exit();

}  // namespace app
