/*
 * Every logger writes through one stderr sink, created lazily under g_mutex with its colour mode
 * and pattern, and the environment levels are loaded once before loggers are made. get looks a
 * name up without the lock and again under it, so two threads asking for a new target create only
 * one logger.
 */
#include "base/log.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace logs {
namespace {

std::mutex g_mutex;
spdlog::sink_ptr g_sink;

spdlog::sink_ptr shared_sink() {
  // Caller holds g_mutex.
  if (!g_sink) {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    // Any value other than "always" or "never", or no value at all, means automatic colouring.
    const char* style = std::getenv("VEXLAN_LOG_STYLE");
    std::string s = style ? style : "auto";
    if (s == "always") {
      sink->set_color_mode(spdlog::color_mode::always);
    } else if (s == "never") {
      sink->set_color_mode(spdlog::color_mode::never);
    } else {
      sink->set_color_mode(spdlog::color_mode::automatic);
    }
    sink->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%-5l%$ %n: %v");
    g_sink = sink;
  }
  return g_sink;
}

void apply_env_levels() {
  const char* spec = std::getenv("VEXLAN_LOG");
  if (!spec || !*spec) {
    spec = std::getenv("SPDLOG_LEVEL");
  }
  // info is set first so a spec can override it; an empty VEXLAN_LOG falls through to
  // SPDLOG_LEVEL.
  spdlog::set_level(spdlog::level::info);
  if (spec && *spec) {
    spdlog::cfg::helpers::load_levels(spec);
  }
}

}  // namespace

void init_console_logging() {
  std::lock_guard lock(g_mutex);
  shared_sink();
  static bool done = false;
  if (!done) {
    done = true;
    apply_env_levels();
  }
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) {
    return existing;
  }
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(name)) {
    return existing;
  }
  auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
  // initialize_logger applies the levels loaded from the environment for this name.
  spdlog::initialize_logger(logger);
  return logger;
}

}  // namespace logs
