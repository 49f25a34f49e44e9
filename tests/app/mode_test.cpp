/*
 * Tests decide_mode on argument lists. The helper flag counts only as argv[1], and whatever
 * follows it becomes the request path, even the autostart flag or nothing. Otherwise the autostart
 * flag anywhere, argv[0] included, gives Headless. Both flags must match byte for byte: no
 * "=value", other case, prefix or trailing byte. Any other list gives Windowed.
 */
#include <gtest/gtest.h>

#include "app/mode.h"

using app::decide_mode;
using app::Mode;

TEST(DecideMode, FlagRules) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    Mode want;
    std::string request;
  };
  const std::string helper(app::kHelperFlag);
  const std::string autostart = app::kAutostartFlag;
  const Case cases[] = {
      {"no arguments", {"vexlan"}, Mode::Windowed, ""},
      {"helper with path", {"vexlan", helper, "/tmp/req.json"}, Mode::FileLockHelper,
       "/tmp/req.json"},
      {"helper alone", {"vexlan", helper}, Mode::FileLockHelper, ""},
      {"helper then autostart", {"vexlan", helper, autostart}, Mode::FileLockHelper, autostart},
      {"helper not first", {"vexlan", "x", helper, "/r"}, Mode::Windowed, ""},
      {"helper not first, autostart later", {"vexlan", "x", helper, autostart}, Mode::Headless, ""},
      {"autostart alone", {"vexlan", autostart}, Mode::Headless, ""},
      {"autostart between others", {"vexlan", "a", autostart, "b"}, Mode::Headless, ""},
      {"autostart as program path", {autostart}, Mode::Headless, ""},
      {"autostart with =", {"vexlan", autostart + "=1"}, Mode::Windowed, ""},
      {"autostart upper case", {"vexlan", "--VEXLAN-AUTOSTART-SERVICE"}, Mode::Windowed, ""},
      {"autostart prefix only", {"vexlan", "--vexlan-autostart"}, Mode::Windowed, ""},
      {"helper with =", {"vexlan", helper + "=/r"}, Mode::Windowed, ""},
      {"non-UTF-8 argument", {"vexlan", std::string("--vexlan-autostart-service\xff")},
       Mode::Windowed, ""},
      {"non-UTF-8 before autostart", {"vexlan", std::string("\xc3\x28"), autostart},
       Mode::Headless, ""},
  };
  // request_path is empty for every mode but FileLockHelper.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decide_mode(c.argv);
    EXPECT_EQ(got.mode, c.want);
    EXPECT_EQ(got.request_path, c.request);
  }
}
