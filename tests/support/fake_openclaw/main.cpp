// A stand-in for `openclaw`, driven by environment variables, for the cases the
// real command line cannot produce on demand.
//
//   FAKE_OPENCLAW_RECORD   file to which argv (one per line) and then the
//                          environment (after a "--env--" line) are appended,
//                          each run ending with a line "--end--"
//   FAKE_OPENCLAW_CWD_FILE file into which the working folder is written
//   FAKE_OPENCLAW_PIDFILE  file into which the fake's own pid is written
//   FAKE_OPENCLAW_FD_FILE  file into which the open descriptor numbers are
//                          written, one per line (what the process inherited)
//   FAKE_OPENCLAW_STDOUT   text written to standard output
//   FAKE_OPENCLAW_STDERR   text written to standard error
//   FAKE_OPENCLAW_BIG_OUT  this many bytes written to standard output, and
//   FAKE_OPENCLAW_BIG_ERR  this many to standard error, in alternating 64 KiB
//                          pieces of the repeated alphabet
//   FAKE_OPENCLAW_HOLDER_MS    start a grandchild that keeps standard output and
//                              error open and sleeps this long; the fake itself
//                              goes on and exits
//   FAKE_OPENCLAW_HOLDER_PIDFILE  file into which the grandchild's pid is written
//   FAKE_OPENCLAW_LISTEN_AFTER_MS  when run as `gateway --port N`: after this long,
//                          listen on 127.0.0.1:N and stay until killed (after the
//                          output above)
//   FAKE_OPENCLAW_HAND_OVER  with the above: a fresh process in a session of its own, with the
//                          same environment, listens in the fake's place (as OpenClaw's full
//                          restart spawns one detached); its pid is written into this file and
//                          the fake exits once it listens
//   FAKE_OPENCLAW_WATCH_CONFIG  while listening: when OPENCLAW_CONFIG_PATH changes, print
//                          the gateway's "config change detected" and "config hot reload
//                          applied" lines, as OpenClaw's file watcher does, but at once
//                          (inotify): before the saving call has even returned. "restart":
//                          say instead that the change needs a restart, and restart: with
//                          FAKE_OPENCLAW_HAND_OVER as OpenClaw does on a desktop (the port
//                          closed, a fresh process in a session of its own that listens after
//                          FAKE_OPENCLAW_REBIND_MS, its pid written into that file, the old one
//                          gone), else within the process after that pause; the port
//                          closes half a second after the change is seen
//   FAKE_OPENCLAW_USR1     while listening, what SIGUSR1 does: "restart" prints OpenClaw's
//                          restart lines, closes the port for 300 ms and listens again
//                          (re-reading the configuration), then says it is ready; "ignore" nothing; unset ends it
//   FAKE_OPENCLAW_LOADED_FILE  file into which the listening gateway copies
//                          OPENCLAW_CONFIG_PATH at start and at every restart
//   FAKE_OPENCLAW_OPENS    once listening, start another program detached (`sleep 600` in a
//                          session of its own, as a browser an agent opens) with the
//                          gateway's environment; its pid is written into this file
//   FAKE_OPENCLAW_IGNORE_TERM  ignore SIGTERM
//   FAKE_OPENCLAW_SLEEP_MS sleep this long before exiting
//   FAKE_OPENCLAW_EXIT     exit status (default 0)
//   FAKE_OPENCLAW_ANSWERS  a JSON file: an array of {"args": [...], "stdout", "stderr",
//                          "exit", "sleep_ms", "wait_for"}; the first whose args equal the
//                          fake's own arguments answers in place of FAKE_OPENCLAW_STDOUT,
//                          _STDERR and _EXIT, after sleeping "sleep_ms" and after the file
//                          "wait_for" exists (given up after 60 s)

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) {
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void write_big(size_t out_bytes, size_t err_bytes) {
  std::string chunk(65536, 'a');
  for (size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = static_cast<char>('a' + i % 26);
  }
  // Alternating pieces: a reader that drains one stream at a time stalls us.
  while (out_bytes > 0 || err_bytes > 0) {
    size_t n = std::min(out_bytes, chunk.size());
    write_all(1, chunk.data(), n);
    out_bytes -= n;
    n = std::min(err_bytes, chunk.size());
    write_all(2, chunk.data(), n);
    err_bytes -= n;
  }
}

void list_descriptors(const char* file) {
  std::string names;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return;
  }
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == own) {
      continue;
    }
    names += name + "\n";
  }
  ::closedir(dir);
  // Written only now: the file's own descriptor is not one the process inherited.
  std::ofstream(file) << names;
}

struct Answer {
  std::string out;
  std::string err;
  int exit = 0;
  long long sleep_ms = 0;
  std::string wait_for;
};

std::optional<Answer> scripted_answer(int argc, char** argv) {
  const char* file = std::getenv("FAKE_OPENCLAW_ANSWERS");
  if (!file) {
    return std::nullopt;
  }
  std::ifstream in(file);
  const nlohmann::json answers = nlohmann::json::parse(in, nullptr, false);
  if (!answers.is_array()) {
    return std::nullopt;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const nlohmann::json& answer : answers) {
    if (answer.value("args", std::vector<std::string>{}) == args) {
      return Answer{answer.value("stdout", ""), answer.value("stderr", ""), answer.value("exit", 0),
                    answer.value("sleep_ms", 0LL), answer.value("wait_for", "")};
    }
  }
  return std::nullopt;
}

// The value after "--port" when run as `gateway --port N` (standing in for Node.js, the
// entry comes first), else 0.
int gateway_port(int argc, char** argv) {
  for (int i = 1; i + 2 < argc; ++i) {
    if (std::string(argv[i]) == "gateway" && std::string(argv[i + 1]) == "--port") {
      return std::atoi(argv[i + 2]);
    }
  }
  return 0;
}

volatile std::sig_atomic_t g_usr1 = 0;

void on_usr1(int) { g_usr1 = 1; }

int open_listener(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::perror("fake openclaw: listen");
    std::_Exit(3);
  }
  return fd;
}

std::string read_whole(const char* path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void note_loaded() {
  if (const char* file = std::getenv("FAKE_OPENCLAW_LOADED_FILE")) {
    std::ofstream(file) << read_whole(std::getenv("OPENCLAW_CONFIG_PATH"));
  }
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

[[noreturn]] void hand_over_restart(int port, const char* pid_file);

long long rebind_pause_ms() {
  const char* ms = std::getenv("FAKE_OPENCLAW_REBIND_MS");
  return ms ? std::atoll(ms) : 300;
}

// `ready`, when given, is written to and closed once the port listens; `announce` says the
// gateway is ready then, as after a restart.
[[noreturn]] void listen_forever(int port, int ready = -1, bool announce = false) {
  const char* usr1 = std::getenv("FAKE_OPENCLAW_USR1");
  if (usr1 && std::string(usr1) == "restart") {
    ::signal(SIGUSR1, on_usr1);
  } else if (usr1 && std::string(usr1) == "ignore") {
    ::signal(SIGUSR1, SIG_IGN);
  }
  const char* watch_mode = std::getenv("FAKE_OPENCLAW_WATCH_CONFIG");
  const bool watch = watch_mode != nullptr;
  const bool restart_on_change = watch && std::string(watch_mode) == "restart";
  const char* config_path = std::getenv("OPENCLAW_CONFIG_PATH");
  std::string config = read_whole(config_path);
  int fd = open_listener(port);
  note_loaded();
  if (const char* pid_file = std::getenv("FAKE_OPENCLAW_OPENS"); pid_file && !announce) {
    if (const pid_t opened = ::fork(); opened == 0) {
      ::setsid();
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      std::_Exit(127);
    } else {
      std::ofstream(pid_file) << opened;
    }
  }
  if (announce) {
    say("[gateway] ready");
  }
  if (ready >= 0) {
    write_all(ready, "1", 1);
    ::close(ready);
  }
  // The folder is watched, as the file is replaced by a rename.
  int changes = -1;
  if (watch && config_path != nullptr) {
    changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = std::filesystem::path(config_path).parent_path().string();
    ::inotify_add_watch(changes, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
  }
  for (;;) {
    pollfd pfds[2] = {{fd, POLLIN, 0}, {changes, POLLIN, 0}};
    if (::poll(pfds, changes >= 0 ? 2 : 1, 100) > 0) {
      if (pfds[0].revents & POLLIN) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client >= 0) {
          ::close(client);
        }
      }
      if (changes >= 0 && (pfds[1].revents & POLLIN)) {
        alignas(inotify_event) char events[4096];
        while (::read(changes, events, sizeof events) > 0) {
        }
      }
    }
    if (g_usr1) {
      g_usr1 = 0;
      say("[gateway] signal SIGUSR1 received");
      say("[gateway] received SIGUSR1; restarting");
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      say("[gateway] restart mode: full process restart (fake)");
      fd = open_listener(port);
      config = read_whole(config_path);
      note_loaded();
      say("[gateway] ready");
    }
    if (watch) {
      if (std::string now = read_whole(config_path); now != config) {
        config = std::move(now);
        say("[reload] config change detected; evaluating reload (fake)");
        if (!restart_on_change) {
          say("[reload] config hot reload applied (fake)");
          continue;
        }
        say("[reload] config change requires gateway restart (fake)");
        // A moment to end its work, as OpenClaw takes: the saving side still finds it listening.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::close(fd);
        if (const char* pid_file = std::getenv("FAKE_OPENCLAW_HAND_OVER")) {
          say("[gateway] restart mode: full process restart (fake)");
          ::close(changes);
          hand_over_restart(port, pid_file);
        }
        say("[gateway] restart mode: in-process restart (fake)");
        std::this_thread::sleep_for(std::chrono::milliseconds(rebind_pause_ms()));
        fd = open_listener(port);
        note_loaded();
        say("[gateway] ready");
      }
    }
  }
}

// The old process's port is closed: a fresh one in a session of its own listens after a pause,
// and the old one ends at once.
[[noreturn]] void hand_over_restart(int port, const char* pid_file) {
  if (::fork() == 0) {
    ::setsid();
    std::ofstream(pid_file) << ::getpid();
    std::this_thread::sleep_for(std::chrono::milliseconds(rebind_pause_ms()));
    listen_forever(port, -1, true);
  }
  std::_Exit(0);
}

[[noreturn]] void hand_over(int port, const char* pid_file) {
  int ready[2];
  if (::pipe(ready) != 0) {
    std::_Exit(3);
  }
  if (::fork() == 0) {
    ::close(ready[0]);
    ::setsid();
    std::ofstream(pid_file) << ::getpid();
    listen_forever(port, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  std::_Exit(::read(ready[0], &byte, 1) == 1 ? 0 : 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("FAKE_OPENCLAW_IGNORE_TERM")) {
    ::signal(SIGTERM, SIG_IGN);
  }
  if (const char* file = std::getenv("FAKE_OPENCLAW_FD_FILE")) {
    list_descriptors(file);
  }
  if (const char* record = std::getenv("FAKE_OPENCLAW_RECORD")) {
    std::ofstream out(record, std::ios::app);
    for (int i = 0; i < argc; ++i) {
      out << argv[i] << "\n";
    }
    out << "--env--\n";
    for (char** e = environ; *e; ++e) {
      out << *e << "\n";
    }
    out << "--end--\n";
  }
  if (const char* file = std::getenv("FAKE_OPENCLAW_PIDFILE")) {
    std::ofstream(file) << ::getpid();
  }
  if (const char* file = std::getenv("FAKE_OPENCLAW_CWD_FILE")) {
    std::error_code ec;
    std::ofstream(file) << std::filesystem::current_path(ec).string();
  }
  if (const char* ms = std::getenv("FAKE_OPENCLAW_HOLDER_MS")) {
    const long long hold = std::atoll(ms);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(hold));
      std::_Exit(0);
    }
    if (const char* pidfile = std::getenv("FAKE_OPENCLAW_HOLDER_PIDFILE")) {
      std::ofstream(pidfile) << pid;
    }
  }
  if (const auto answer = scripted_answer(argc, argv)) {
    if (!answer->wait_for.empty()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!std::filesystem::exists(answer->wait_for) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(answer->sleep_ms));
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->err.c_str(), stderr);
    return answer->exit;
  }
  if (const char* text = std::getenv("FAKE_OPENCLAW_STDOUT")) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  if (const char* text = std::getenv("FAKE_OPENCLAW_STDERR")) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  const char* big_out = std::getenv("FAKE_OPENCLAW_BIG_OUT");
  const char* big_err = std::getenv("FAKE_OPENCLAW_BIG_ERR");
  if (big_out || big_err) {
    write_big(big_out ? std::strtoull(big_out, nullptr, 10) : 0,
              big_err ? std::strtoull(big_err, nullptr, 10) : 0);
  }
  if (const char* ms = std::getenv("FAKE_OPENCLAW_LISTEN_AFTER_MS")) {
    if (const int port = gateway_port(argc, argv); port > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
      if (const char* pid_file = std::getenv("FAKE_OPENCLAW_HAND_OVER")) {
        hand_over(port, pid_file);
      }
      listen_forever(port);
    }
  }
  if (const char* ms = std::getenv("FAKE_OPENCLAW_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
  }
  const char* code = std::getenv("FAKE_OPENCLAW_EXIT");
  return code ? std::atoi(code) : 0;
}
