/*
 * Gives tests a private X server and, for XSession, a session bus, and drives the app's real
 * window from outside. start_xvfb tries random display numbers until its own Xvfb owns the socket.
 * XSession starts that server plus dbus-daemon and reads the bus address the daemon prints into a
 * file. Window lookups and key presses run xdotool with DISPLAY set and read its output, while
 * request_close talks to the server through Xlib.
 */
#include "support/xdisplay.h"

#include "support/load_limit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

std::string start_xvfb(ChildProcess& xvfb, const fs::path& log_file) {
  // Seeded from the pid and the time, so tests started together tend to try different numbers.
  std::mt19937 rng(static_cast<unsigned>(getpid()) * 7919u ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Display numbers run from 100 to 899; a number held by a lock file is skipped, for up to 50
    // tries.
    const int n = 100 + static_cast<int>(rng() % 800);
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    if (!xvfb.start({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1400x1000x24", "-nolisten",
                     "tcp"},
                    environment(), log_file)) {
      return {};
    }
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
    // Waits up to 200 × 25 ms for the server socket, stopping early if our Xvfb has already
    // exited, for example because the number was taken.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) {
      if (xvfb.wait_exit(0)) break;
      std::this_thread::sleep_for(25ms);
    }
    // The socket may be another test's server that won the same number: ours must live.
    std::this_thread::sleep_for(50ms);
    if (fs::exists(socket) && !xvfb.wait_exit(0)) return ":" + std::to_string(n);
    // Reaps this attempt's server before trying the next number.
    xvfb.stop();
  }
  return {};
}

XSession::XSession(const fs::path& log_file) : m_log(log_file) {
  m_display = start_xvfb(m_xvfb, m_log);
  if (m_display.empty()) return;
  // dbus-daemon's stdout is this file, so the printed address lands there.
  const fs::path address_file = m_log.parent_path() / "bus-address";
  if (!m_bus.start({"dbus-daemon", "--session", "--nofork", "--print-address"}, environment(),
                   address_file)) {
    return;
  }
  // Rereads the file every 25 ms, up to 200 times, for a line starting with unix:; until one
  // appears, ok() stays false.
  for (int i = 0; i < 200 && m_bus_address.empty(); ++i) {
    std::ifstream in(address_file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("unix:", 0) == 0) m_bus_address = line;
    }
    if (m_bus_address.empty()) std::this_thread::sleep_for(25ms);
  }
}

XSession::~XSession() {
  m_bus.stop();
  m_xvfb.stop();
}

// The child's stdout goes into a pipe. The parent closes its write end so read sees end of file
// once xdotool exits, reads everything, then reaps the child. stderr is inherited, DISPLAY is set
// only in the child, and the output is empty when the pipe cannot be made.
std::string xdotool(const std::string& display, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("xdotool", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// Searches every 100 ms for a visible window whose class instance is exactly vexlan and returns
// the first id xdotool prints.
std::optional<unsigned long> find_visible_window(const std::string& display, int timeout_ms) {
  for (const LoadLimit limit(timeout_ms); !limit.passed();) {
    std::istringstream ids(
        xdotool(display, {"search", "--onlyvisible", "--classname", "^vexlan$"}));
    unsigned long id = 0;
    if (ids >> id) return id;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

bool XSession::window_visible() {
  std::istringstream ids(
      xdotool(m_display, {"search", "--onlyvisible", "--classname", "^vexlan$"}));
  unsigned long id = 0;
  return static_cast<bool>(ids >> id);
}

// Sends the WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, as a window manager does for
// the close button. A true result means the event was sent, not that the window closed. A
// connection is opened per call and flushed before closing so the event leaves.
bool XSession::request_close(unsigned long window) {
  Display* dpy = XOpenDisplay(m_display.c_str());
  if (!dpy) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", True);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(dpy, window, False, NoEventMask, &event) != 0;
  XFlush(dpy);
  XCloseDisplay(dpy);
  return sent;
}

void press_keys(const std::string& display, unsigned long window, const std::string& keys) {
  const std::string id = std::to_string(window);
  // --sync waits until focus has moved, so the keys reach this window; --clearmodifiers releases
  // held modifiers while typing.
  xdotool(display, {"windowfocus", "--sync", id});
  xdotool(display, {"key", "--clearmodifiers", keys});
}

}  // namespace testing_support
