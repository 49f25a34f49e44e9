/*
 * Shared helpers for the store tests: byte-exact file reading and writing, a permission-bit
 * reader, and call_command, which runs one command table row on the calling thread and captures
 * its answer. StoreTest's SetUp records HOME and the working folder before changing them. TearDown
 * restores both and removes the temporary tree, so tests may change HOME, the two variables and
 * the working folder freely.
 */
#pragma once
// A fresh temporary folder per test with HOME pointed into it and OpenClaw's variables unset.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/command_table.h"
#include "dispatch/dispatch.h"

namespace store_testing {

namespace fs = std::filesystem;

// Streams the whole file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates any missing parent folders, then replaces any existing content; binary mode keeps bytes
// such as NUL exactly as given.
inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// `piece` written `times` times in a row.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Returns the permission and special bits after following links, or 0 when stat fails, so a
// missing path reads as mode 0.
inline unsigned file_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return 0;
  }
  return st.st_mode & 07777;
}

// answered stays false unless the command calls back, which lets a test tell a silent command from
// a failing one.
struct Answer {
  bool ok = false;
  std::string json_text;
  bool answered = false;
};

/// Runs the command table's row `name` on this thread, as the dispatcher's workers do.
inline Answer call_command(std::string_view name, nlohmann::json payload) {
  // The callback fills answer by reference, so the result is complete only if run_command answers
  // before returning. An unknown name fails the test and returns an unanswered Answer.
  Answer answer;
  for (const auto& row : app::command_table()) {
    if (row.name != name) {
      continue;
    }
    dispatch::Call call{std::string(name), dispatch::Payload(std::move(payload)),
                        [&answer](bool ok, std::string text) {
                          answer = Answer{ok, std::move(text), true};
                        }};
    dispatch::run_command(row, call);
    return answer;
  }
  ADD_FAILURE() << "no command row " << name;
  return answer;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "vexlan-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_home = m_root / "home";
    if (const char* home = std::getenv("HOME")) {
      m_original_home = home;
    }
    // getcwd with a null buffer allocates its result, which has to be released with free.
    if (const char* cwd = ::getcwd(nullptr, 0)) {
      m_original_cwd = cwd;
      std::free(const_cast<char*>(cwd));
    }
    fs::create_directories(m_home);
    ::setenv("HOME", m_home.c_str(), 1);
    ::unsetenv("OPENCLAW_STATE_DIR");
    ::unsetenv("OPENCLAW_CONFIG_PATH");
  }
  void TearDown() override {
    // Tests may run one after another in a single process: put back what SetUp changed.
    ::setenv("HOME", m_original_home.c_str(), 1);
    ::unsetenv("OPENCLAW_STATE_DIR");
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    std::error_code ec;
    // The error_code overloads keep TearDown from throwing when the old folder is gone or part of
    // the tree cannot be removed.
    fs::current_path(m_original_cwd, ec);
    fs::remove_all(m_root, ec);
  }

  fs::path state_dir() const { return m_home / ".openclaw"; }
  fs::path config_path() const { return state_dir() / "openclaw.json"; }
  fs::path settings_path() const { return state_dir() / "manager-settings.json"; }

  fs::path m_root;
  fs::path m_home;
  std::string m_original_home;
  fs::path m_original_cwd;
};

}  // namespace store_testing
