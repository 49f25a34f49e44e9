#pragma once
// A program of another user (nobody, through setpriv) listening on a port of this machine: it
// speaks just enough of the gateway's WebSocket protocol to be sent a connect request (the
// upgrade, then `connect.challenge`; any other request is answered 404), and records the head
// of every request and every text frame it is sent. What the app hands such a listener shows in its record.
// It may instead wait for OpenClaw's command line to be spawned and take the port then, in the
// seconds before the command connects.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace testing_support {

class OtherUserListener {
 public:
  /// Why such a listener cannot run here (not root, no setpriv or python3); empty when it can.
  static std::string unavailable();

  /// Starts it on `host`:`port` and waits until it listens; false (with the reason in its log)
  /// when it does not.
  bool start(std::uint16_t port, const std::string& host = "127.0.0.1");
  /// Starts it watching /proc, and waits until it does: once a process appears whose arguments
  /// hold every one of `words` and one naming openclaw, it tries once to listen on
  /// 127.0.0.1:`port` with SO_REUSEADDR. Taken, it records "TAKEN" and serves as start() does;
  /// else it records "NOT TAKEN {errno name}" and ends.
  bool start_on_spawn(std::uint16_t port, const std::vector<std::string>& words);
  /// The outcome start_on_spawn's listener recorded, waited for (two minutes at most; empty then).
  std::string wait_attempt() const;
  void stop() { m_process.stop(); }
  pid_t pid() const { return m_process.pid(); }

  /// Everything it was sent so far: "REQUEST " and a request's head (its lines and headers), or
  /// "FRAME " and a text frame.
  std::string record() const;
  /// Its own output, for a failure's message.
  std::string log() const;

 private:
  bool launch(std::uint16_t port, const std::vector<std::string>& args, const std::string& ready);

  TempDir m_shared;  // readable and writable by the other user
  ChildProcess m_process;
};

}  // namespace testing_support
