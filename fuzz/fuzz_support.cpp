/*
 * Implements the shared fuzz helpers. A single Home, built on the first call to home() or
 * state_dir() and so by LLVMFuzzerInitialize, makes a unique temporary folder, points the
 * environment at it and removes it at process exit. The file helpers take error codes, so a
 * missing path never throws; only write_file stops the run, through require, when its write fails.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {
namespace fs = std::filesystem;

namespace {

struct Home {
  fs::path home;
  fs::path state;

  Home() {
    // mkdtemp replaces the six X characters in place, hence a mutable string and data().
    std::string pattern = (fs::temp_directory_path() / "vexlan-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    home = pattern;
    state = home / ".openclaw";
    fs::create_directories(state);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
    ::unsetenv("OPENCLAW_CONFIG_PATH");
    ::setenv("VEXLAN_RUNTIME_LOG_DIR", (home / "runtime-logs").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    // The parsers log what they refuse; a fuzz run would drown in it.
    ::setenv("VEXLAN_LOG", "off", 1);
  }

  ~Home() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

Home& the_home() {
  // A function-local static: made once per process on first use, with thread-safe initialisation,
  // and destroyed at exit, which deletes the folder.
  static Home instance;
  return instance;
}

}  // namespace

const fs::path& home() { return the_home().home; }
const fs::path& state_dir() { return the_home().state; }

std::vector<std::string_view> split_parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  // Cuts at most count - 1 times and leaves the rest, NULs included, as the last part; e.g.
  // "a\0b\0c" with count 2 gives "a" and "b\0c", with count 4 gives "a", "b", "c", "". A count of
  // 0 returns no parts.
  while (parts.size() + 1 < count) {
    const auto cut = input.find('\0');
    if (cut == std::string_view::npos) {
      break;
    }
    parts.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Whatever is at path is removed first, so a link there is replaced rather than written through;
  // a non-empty folder stays, and the failed open then aborts through require.
  fs::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(out.good(), "write_file");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void empty_folder(const fs::path& folder) {
  std::error_code ec;
  // With the error-code form a missing folder yields no entries, and create_directories then makes
  // it.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    fs::remove_all(entry.path(), ec);
  }
  fs::create_directories(folder, ec);
}

void require(bool ok, std::string_view what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
  }
}

}  // namespace fuzz

// Runs before the first input: the environment must be in place before any parser reads it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::home();
  return 0;
}
