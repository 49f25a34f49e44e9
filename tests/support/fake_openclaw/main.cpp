// A stand-in for `openclaw`, driven by environment variables, for the cases the
// real command line cannot produce on demand.
//
//   FAKE_OPENCLAW_RECORD   file to which argv (one per line) and then the
//                          environment (after a "--env--" line) are appended
//   FAKE_OPENCLAW_STDOUT   text written to standard output
//   FAKE_OPENCLAW_STDERR   text written to standard error
//   FAKE_OPENCLAW_SLEEP_MS sleep this long before exiting
//   FAKE_OPENCLAW_EXIT     exit status (default 0)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

int main(int argc, char** argv) {
  if (const char* record = std::getenv("FAKE_OPENCLAW_RECORD")) {
    std::ofstream out(record, std::ios::app);
    for (int i = 0; i < argc; ++i) {
      out << argv[i] << "\n";
    }
    out << "--env--\n";
    for (char** e = environ; *e; ++e) {
      out << *e << "\n";
    }
  }
  if (const char* text = std::getenv("FAKE_OPENCLAW_STDOUT")) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
  if (const char* text = std::getenv("FAKE_OPENCLAW_STDERR")) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  if (const char* ms = std::getenv("FAKE_OPENCLAW_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms)));
  }
  const char* code = std::getenv("FAKE_OPENCLAW_EXIT");
  return code ? std::atoi(code) : 0;
}
