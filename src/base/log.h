#pragma once
// Console logging: one stderr sink, one logger per area target.

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace logs {

inline constexpr std::string_view kMain = "vexlan_manager";
inline constexpr std::string_view kShell = "vexlan_manager::utils::shell";
inline constexpr std::string_view kPreventSleep = "vexlan_manager::utils::prevent_sleep";
inline constexpr std::string_view kAutostart = "vexlan_manager::commands::autostart";
inline constexpr std::string_view kService = "vexlan_manager::commands::service";
inline constexpr std::string_view kConfig = "vexlan_manager::commands::config";
inline constexpr std::string_view kProcess = "vexlan_manager::commands::process";
inline constexpr std::string_view kInstaller = "vexlan_manager::commands::installer";
inline constexpr std::string_view kTerminal = "vexlan_manager::commands::terminal";
inline constexpr std::string_view kDispatch = "vexlan_manager::dispatch";
inline constexpr std::string_view kApp = "vexlan_manager::app";
inline constexpr std::string_view kDiagnostics = "vexlan_manager::commands::diagnostics";
inline constexpr std::string_view kMemory = "vexlan_manager::commands::memory";

/// Sets up the stderr logger once. The level comes from VEXLAN_LOG (or SPDLOG_LEVEL,
/// both in spdlog's "info" / "debug,target=trace" form), default info; colours from
/// VEXLAN_LOG_STYLE: "always", "never" or "auto" (default, only on a terminal).
void init_console_logging();

/// The logger of one target, created on first use with the shared sink and level.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace logs
