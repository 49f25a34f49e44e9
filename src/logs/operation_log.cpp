#include "logs/operation_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "base/local_time.h"
#include "base/log.h"
#include "store/file_write.h"
#include "store/paths.h"
#include "store/regular_file.h"

namespace logs {
namespace {

namespace fs = std::filesystem;

// Rotation and append of a log file are one step for every writer in the process, so
// two writers never both move a file aside nor write into one being moved.
std::mutex g_log_file_mutex;

LogLineStream& service_stream() {
  static LogLineStream stream("service:log");
  return stream;
}

// Whether an operation streams the service lines now.
std::mutex g_stream_mutex;
bool g_stream_attached = false;

void rotate_unlocked(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) < kLogRotateBytes) {
    return;
  }
  fs::path aside = path;
  const std::string name = path.filename().string();
  aside.replace_filename(name.empty() ? std::string("log.1") : name + ".1");
  fs::remove(aside, ec);
  fs::rename(path, aside, ec);
}

}  // namespace

fs::path manager_log_path() {
  return fs::path(store::openclaw_state_dir()) / "logs" / "manager.log";
}

void rotate_log_file(const fs::path& path) {
  std::lock_guard lock(g_log_file_mutex);
  rotate_unlocked(path);
}

void append_manager_log(std::string_view message) {
  const fs::path path = manager_log_path();
  std::string entry = "[" + local_time::log_stamp() + "] ";
  entry.append(message);
  entry += '\n';
  std::lock_guard lock(g_log_file_mutex);
  rotate_unlocked(path);
  // A link or a FIFO at the path is neither written through nor waited on.
  auto fd = store::open_regular_no_follow(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!fd) {
    return;
  }
  // A line that cannot be written is lost; the log never stops what it records.
  (void)store::write_all(fd->get(), entry);
}

namespace {

// Logs the line everywhere but the page; true when the attached stream took it.
bool log_service_line(std::string_view message) {
  auto log = logs::get(logs::kService);
  if (log->should_log(spdlog::level::info)) {
    log->info("{}", message);
  }
  append_manager_log(message);
  std::string line = "[" + local_time::log_stamp() + "] ";
  line.append(message);
  std::lock_guard lock(g_stream_mutex);
  service_stream().send(std::move(line));
  return g_stream_attached;
}

}  // namespace

void service_log(std::string_view message) {
  (void)log_service_line(message);
}

void service_log_event(std::string_view message, EventEmitter emit) {
  if (!log_service_line(message) && emit) {
    const std::string line = "[" + local_time::log_stamp() + "] " + std::string(message);
    emit("service:log", JsonText(log_lines_payload({line})));
  }
}

void attach_service_log_stream(EventEmitter emit) {
  std::lock_guard lock(g_stream_mutex);
  service_stream().attach(std::move(emit));
  g_stream_attached = true;
}

void detach_service_log_stream() {
  std::lock_guard lock(g_stream_mutex);
  service_stream().detach();
  g_stream_attached = false;
}

}  // namespace logs
