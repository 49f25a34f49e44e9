/*
 * Runs a Python recorder as another user through setpriv and learns how it fares only through
 * files in a shared folder. launch() opens that folder and a fresh record to everyone, starts the
 * script with port, record path and mode, then polls the record for the ready word the mode writes
 * ("LISTENING" or "WATCHING"). The script appends request heads, text frames and its outcome to
 * that record, so record(), wait_attempt() and log() only read files and never talk to the
 * process. Check unavailable() first, since launching needs root and both programs.
 */
#include "support/other_user_listener.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "store/store_fixture.h"

extern char** environ;

namespace testing_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kPython = "/usr/bin/python3";

// Passed to python3 with -c, so sys.argv[1:] holds port, record path, host, mode and, in on-spawn
// mode, the words. It answers only requests that carry a WebSocket key, sends one
// connect.challenge event, then unmasks each client frame and records text frames until a close
// frame. Each connection gets its own daemon thread, and the lock keeps their record lines whole.
constexpr const char* kRecorder = R"PY(
import base64, errno, hashlib, json, os, socket, struct, sys, threading, time

port, record, host, mode, words = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
lock = threading.Lock()

def note(text):
    with lock, open(record, "a") as out:
        out.write(text + "\n")

def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data

def send_text(conn, text):
    payload = text.encode()
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([len(payload)])
    else:
        header += bytes([126]) + struct.pack(">H", len(payload))
    conn.sendall(header + payload)

def serve(conn):
    try:
        conn.settimeout(60)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = conn.recv(4096)
            if not chunk:
                return
            head += chunk
        request = head.decode("latin-1")
        note("REQUEST " + request.split("\r\n\r\n", 1)[0])
        key = ""
        for line in request.split("\r\n"):
            if line.lower().startswith("sec-websocket-key:"):
                key = line.split(":", 1)[1].strip()
        if not key:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n").encode())
        send_text(conn, json.dumps({"type": "event", "event": "connect.challenge",
                                    "payload": {"nonce": "n-" + os.urandom(8).hex(), "ts": 0}}))
        while True:
            first, second = read_exact(conn, 2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", read_exact(conn, 2))[0]
            elif length == 127:
                length = struct.unpack(">Q", read_exact(conn, 8))[0]
            mask = read_exact(conn, 4) if second & 0x80 else b"\0\0\0\0"
            data = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, length)))
            opcode = first & 0x0F
            if opcode == 8:
                return
            if opcode == 1:
                note("FRAME " + data.decode("utf-8", "replace"))
    except (OSError, EOFError, ValueError):
        pass
    finally:
        conn.close()

def openclaw_spawned():
    # A process of OpenClaw's command line whose arguments hold every word, before OpenClaw
    # retitles it.
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/" + name + "/cmdline", "rb") as f:
                args = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if all(word in args for word in words) and any("openclaw" in arg for arg in args):
            return True
    return False

def take():
    server = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((host, port))
    server.listen(16)
    return server

if mode == "on-spawn":
    note("WATCHING")
    while not openclaw_spawned():
        time.sleep(0.01)
    try:
        server = take()
    except OSError as e:
        note("NOT TAKEN " + errno.errorcode.get(e.errno, str(e.errno)))
        sys.exit(0)
    note("TAKEN")
else:
    server = take()
    note("LISTENING")
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

}  // namespace

std::string OtherUserListener::unavailable() {
  // Setting another real user and group id with setpriv needs root, so without it the listener
  // could not become another user.
  if (::geteuid() != 0) {
    return "needs root to run a listener as another user";
  }
  // Checks the same fixed paths launch() runs, not whatever PATH would find.
  if (::access(kSetpriv, X_OK) != 0 || ::access(kPython, X_OK) != 0) {
    return "needs setpriv and python3 to run a listener as another user";
  }
  return {};
}

bool OtherUserListener::start(std::uint16_t port, const std::string& host) {
  // Any mode other than "on-spawn" makes the script bind at once and write LISTENING.
  return launch(port, {host, "listen"}, "LISTENING");
}

bool OtherUserListener::start_on_spawn(std::uint16_t port, const std::vector<std::string>& words) {
  std::vector<std::string> args = {"127.0.0.1", "on-spawn"};
  args.insert(args.end(), words.begin(), words.end());
  return launch(port, args, "WATCHING");
}

bool OtherUserListener::launch(std::uint16_t port, const std::vector<std::string>& args, const std::string& ready) {
  // The other user must create files in the folder and append to the record, so both get every
  // permission bit; opening the record here truncates anything a previous launch left, so the
  // ready word found below is this launch's.
  fs::permissions(m_shared.path(), fs::perms::all);
  const fs::path record = m_shared.path() / "record.txt";
  std::ofstream(record).flush();
  fs::permissions(record, fs::perms::all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    env.emplace_back(*e);
  }
  // setpriv takes on the other user's ids and drops supplementary groups before running python3,
  // so the listener cannot reach this user's files.
  std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", kPython, "-c",
                                   kRecorder,  std::to_string(port), record.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!m_process.start(argv, env, m_shared.path() / "listener.log")) {
    return false;
  }
  // Polls for up to twenty seconds: true once the ready word is in the record, false at once if
  // the process exits first (a failed bind, say, with the traceback in listener.log).
  // wait_exit(50) is this loop's only pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (store_testing::read_file(record).find(ready) != std::string::npos) {
      return true;
    }
    if (m_process.wait_exit(50).has_value()) {
      return false;
    }
  }
  return false;
}

std::string OtherUserListener::wait_attempt() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = record();
    // "NOT TAKEN" must be searched first because it contains "TAKEN": on "NOT TAKEN EADDRINUSE",
    // finding "TAKEN" first would return "TAKEN EADDRINUSE".
    for (const char* outcome : {"NOT TAKEN", "TAKEN"}) {
      if (const std::size_t at = text.find(outcome); at != std::string::npos) {
        // From the outcome word to the end of its line; with no newline yet, find gives npos and
        // substr takes the rest of the text.
        return text.substr(at, text.find('\n', at) - at);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Read from the shared folder, so it still works after the process has ended, until the TempDir
// goes.
std::string OtherUserListener::record() const {
  return store_testing::read_file(m_shared.path() / "record.txt");
}

std::string OtherUserListener::log() const {
  return store_testing::read_file(m_shared.path() / "listener.log");
}

}  // namespace testing_support
