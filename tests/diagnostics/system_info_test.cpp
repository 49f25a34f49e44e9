/*
 * Checks the system-info code on Linux in three parts. The os-release VERSION_ID parser is run
 * against shell-like quoting cases. The argv vectors built for the version and open commands are
 * compared with fixed vectors. The get_system_info command's JSON is checked for its key order and
 * for values matching /etc/os-release, uname and the fixture's directories.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/system_handler.h"
#include "platform/system_version.h"
#include "runner/runner_fixture.h"

namespace {

using namespace runner_testing;
using nlohmann::json;
using store_testing::Answer;
using store_testing::call_command;

// Each case feeds raw os-release text. A value that is empty or only blanks counts as absent, a
// key must match exactly (a leading # or a longer name misses), and the first VERSION_ID line is
// the one kept.
TEST(OsReleaseVersionId, ReadsTheValueAsAShellWould) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                 "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "12"},
      {"unquoted", "ID=ubuntu\nVERSION_ID=22.04\n", "22.04"},
      {"single quotes", "VERSION_ID='3.19.1'", "3.19.1"},
      {"escaped quote", "VERSION_ID=\"1\\\"2\"", "1\"2"},
      {"carriage returns", "ID=x\r\nVERSION_ID=\"8\"\r\n", "8"},
      {"first one wins", "VERSION_ID=1\nVERSION_ID=2\n", "1"},
      {"missing", "ID=arch\nBUILD_ID=rolling\n", std::nullopt},
      {"empty", "VERSION_ID=\"\"\n", std::nullopt},
      {"blank", "VERSION_ID=\"  \"\n", std::nullopt},
      {"commented out", "# VERSION_ID=9\n", std::nullopt},
      {"longer key", "VERSION_IDS=9\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::os_release_version_id(c.text), c.want);
  }
}

TEST(PlatformCommands, MacosFormsAndTheirLinuxStandIns) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::macos_product_version_argv(), (V{"sw_vers", "-productVersion"}));
  EXPECT_EQ(platform::macos_open_argv("/a b"), (V{"open", "/a b"}));
  // The path goes through as one argument exactly as given, with its leading and trailing spaces
  // kept and no quoting added.
  EXPECT_EQ(platform::open_argv(" /a b "), (V{"xdg-open", " /a b "}));
}

class SystemInfoTest : public RunnerTest {};

TEST_F(SystemInfoTest, DescribesThisMachine) {
  ::setenv("OPENCLAW_STATE_DIR", (m_root / "state").c_str(), 1);
  const Answer answer = call_command("get_system_info", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  const json info = json::parse(answer.json_text);

  std::vector<std::string> keys;
  // ordered_json keeps the key order of the text, which plain json would sort, so this checks the
  // order the command wrote.
  const auto ordered = nlohmann::ordered_json::parse(answer.json_text);
  for (const auto& item : ordered.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "os_version", "arch", "openclaw_installed",
                                            "openclaw_version", "node_version", "config_dir"}));

  EXPECT_EQ(info["os"], "linux");
  const std::string os_release = read_file("/etc/os-release");
  const auto version_id = platform::os_release_version_id(os_release);
  // The expected value comes from the same parser, tying the command to this machine's file; an
  // absent VERSION_ID must be reported as unknown.
  EXPECT_EQ(info["os_version"], version_id.value_or("unknown"));
  // On Debian this makes sure the comparison above is not just unknown against unknown.
  if (os_release.find("ID=debian") != std::string::npos) {
    EXPECT_FALSE(version_id.value_or("").empty());
  }
  utsname machine{};
  ASSERT_EQ(::uname(&machine), 0);
  EXPECT_EQ(info["arch"], machine.machine);
  // Nothing is installed under the fixture home, so the flag is false and both versions are null.
  EXPECT_EQ(info["openclaw_installed"], false);
  EXPECT_TRUE(info["openclaw_version"].is_null());
  EXPECT_TRUE(info["node_version"].is_null());
  EXPECT_EQ(info["config_dir"], (m_root / "state").string());
}

TEST_F(SystemInfoTest, NodeVersionIsTheManagedRuntimesOnly) {
  // A node binary under the managed runtime path of the home is what the command runs; the
  // script's output must come back verbatim as node_version.
  make_executable_script(m_home / "openclaw/.runtime/node/bin/node", "#!/bin/sh\necho v22.9.0\n");
  json info = json::parse(call_command("get_system_info", json::object()).json_text);
  EXPECT_EQ(info["node_version"], "v22.9.0");
  EXPECT_EQ(info["config_dir"], state_dir().string());
}

}  // namespace
