/*
 * Sends each installer message to the console log, manager.log and a live stream kept in one
 * function-local static. Progress is ordinary messages built by progress_line, throttled by
 * advance_progress to one report per five points plus a single 100. redact_links hides addresses
 * in texts meant for users.
 */
#include "install/installer_log.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/log.h"
#include "logs/operation_log.h"
#include "store/text.h"

namespace install {
namespace {

// INSTALLER_LOG_SINK: attached only while an install or update command runs.
logs::LogLineStream& installer_stream() {
  // A function-local static, created on first use and shared by every attach, send and detach.
  static logs::LogLineStream stream("installer:log");
  return stream;
}

constexpr std::string_view kHiddenLink = "[已隐藏链接]";

}  // namespace

void installer_log(std::string_view message) {
  auto log = logs::get(logs::kInstaller);
  // The level check skips formatting when info is filtered out for the installer logger.
  if (log->should_log(spdlog::level::info)) {
    log->info("{}", message);
  }
  logs::append_manager_log(message);
  send_installer_line(message);
}

std::string progress_line(const ProgressStep& step, std::uint8_t percent) {
  return fmt::format("[进度] {}|{}|{}", step.id, percent, step.label);
}

void installer_progress(const ProgressStep& step, std::uint8_t percent) {
  installer_log(progress_line(step, percent));
}

void advance_progress(std::uint8_t& last, const std::optional<ProgressStep>& step,
                      std::uint64_t done, std::uint64_t total) {
  if (!step) {
    return;
  }
  if (total == 0) {
    installer_progress(*step, 100);
    last = 100;
    return;
  }
  // Example: done 37 of 200 gives 18.5, rounded to 19; with last at 10 the report is due at 15, so
  // 19 is emitted and stored.
  const double raw = std::round(static_cast<double>(done) / static_cast<double>(total) * 100.0);
  // The clamp to 255 before the cast keeps a done larger than total from overflowing the unsigned
  // conversion.
  const unsigned rounded = static_cast<unsigned>(std::min(raw, 255.0));
  const auto percent = static_cast<std::uint8_t>(std::min(rounded, 100u));
  // Capped at 255 so it stays comparable with the uint8_t percent.
  const unsigned due = std::min(static_cast<unsigned>(last) + 5u, 255u);
  if (rounded >= 100) {
    // Once: the chunks of a large download's last half percent would each report 100 again.
    if (last < 100) {
      installer_progress(*step, 100);
      last = 100;
    }
  } else if (percent >= due) {
    installer_progress(*step, percent);
    last = percent;
  }
}

void send_installer_line(std::string_view message) {
  installer_stream().send(fmt::format("[{}] {}", local_time::log_stamp(), message));
}

std::string redact_links(std::string_view text) {
  std::string out;
  // Splitting on white space also collapses runs of spaces, tabs and newlines into single spaces
  // in the output.
  for (std::string_view piece : store::split_white_space(text)) {
    if (!out.empty()) {
      out += ' ';
    }
    if (piece.starts_with("http://") || piece.starts_with("https://")) {
      out += kHiddenLink;
    } else {
      out += piece;
    }
  }
  return out;
}

void start_installer_log_forwarder(logs::EventEmitter emit) {
  installer_stream().attach(std::move(emit));
}

void detach_installer_log_stream() {
  installer_stream().detach();
}

}  // namespace install
