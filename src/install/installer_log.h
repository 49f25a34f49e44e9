#pragma once
// The installer's one way of telling what it does: each message goes to the console, to
// manager.log and, while an install or update command runs, to the page as "installer:log".
// Progress travels as ordinary messages of the form "[进度] {step}|{percent}|{label}".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logs/log_stream.h"

namespace install {

/// A step whose progress the page shows: its ASCII id and its label.
struct ProgressStep {
  std::string_view id;
  std::string_view label;
};

inline constexpr ProgressStep kNodeDownload{"node-download", "下载 Node Runtime"};
inline constexpr ProgressStep kOpenclawDownload{"openclaw-download", "下载 OpenClaw 资源"};
inline constexpr ProgressStep kNodeDeploy{"node-deploy", "部署 Node Runtime"};
inline constexpr ProgressStep kOpenclawDeploy{"openclaw-deploy", "部署 OpenClaw 资源"};
inline constexpr ProgressStep kOpenclawWrite{"openclaw-write", "写入 OpenClaw 目录"};
inline constexpr ProgressStep kClientDownload{"client-download", "下载客户端更新包"};

/// Logs one installer message to the console (info, the installer target), manager.log and
/// the live installer stream when one is attached. Never fails.
void installer_log(std::string_view message);

/// "[进度] {id}|{percent}|{label}" through installer_log.
std::string progress_line(const ProgressStep& step, std::uint8_t percent);
void installer_progress(const ProgressStep& step, std::uint8_t percent);

/// One progress report per 5 points: with `done` of `total` units counted, emits the
/// rounded percentage when it is at least `last` + 5, and 100 the first time the rounded value
/// reaches it (and at every call while `total` is 0); `last` becomes what was emitted.
/// Nothing without a step.
void advance_progress(std::uint8_t& last, const std::optional<ProgressStep>& step,
                      std::uint64_t done, std::uint64_t total);

/// Stamps the message with the local time and hands it to the attached installer stream;
/// dropped when none is attached.
void send_installer_line(std::string_view message);

/// The text with every white-space separated piece that begins with "http://" or "https://"
/// replaced by "[已隐藏链接]", the pieces joined by single spaces.
std::string redact_links(std::string_view text);

/// Starts streaming installer lines as "installer:log" through `emit` (the window "main" in
/// the app); a stream already attached emits what it holds and ends.
void start_installer_log_forwarder(logs::EventEmitter emit);
/// Ends the installer stream after its last batch, whoever attached it.
void detach_installer_log_stream();

}  // namespace install
