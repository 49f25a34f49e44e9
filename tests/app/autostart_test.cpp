/*
 * Tests autostart. It checks the launch agent plist text and its XML escaping, and the quoting of
 * desktop-entry Exec values. It also runs round trips through the set/get command handlers and
 * through the login item. Round trips point HOME at a temporary directory and unset
 * XDG_CONFIG_HOME, so entries land under HOME/.config/autostart. call_set and call_get invoke the
 * handlers with dispatch::Args and parse the JSON text they answer with.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/autostart.h"
#include "app/command_table.h"
#include "dispatch/dispatch.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::TempDir;

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}


Result<json> call_set(bool enabled) {
  // The handler takes a single positional boolean argument.
  dispatch::Args args({dispatch::ArgValue(enabled)});
  auto r = app::cmd_set_auto_start_enabled(args);
  if (!r) return fail(r.error());
  return json::parse(r->text);
}

Result<json> call_get() {
  auto r = app::cmd_get_auto_start_enabled(dispatch::Args({}));
  if (!r) return fail(r.error());
  return json::parse(r->text);
}

TEST(Autostart, PlistIsTheLaunchAgentFormat) {
  // The path is escaped before being placed in the plist. The autostart flag follows it as the
  // second program argument.
  const std::string plist = app::launch_agent_plist(app::xml_escape("/Apps/A&B's <V>.app/vexlan"));
  EXPECT_EQ(plist,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n"
            "  <key>Label</key>\n  <string>com.vexlan.app</string>\n"
            "  <key>ProgramArguments</key>\n  <array>\n"
            "    <string>/Apps/A&amp;B&apos;s &lt;V&gt;.app/vexlan</string>\n"
            "    <string>--vexlan-autostart-service</string>\n  </array>\n"
            "  <key>RunAtLoad</key>\n  <true/>\n"
            "  <key>KeepAlive</key>\n  <false/>\n"
            "  <key>LimitLoadToSessionType</key>\n  <string>Aqua</string>\n"
            "</dict>\n</plist>\n");
  EXPECT_EQ(app::xml_escape("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
}

TEST(Autostart, DesktopExecQuoting) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A space makes the whole value double-quoted, and a $ inside quotes gets two backslashes. A %
  // is doubled whether quoted or not.
  const Case cases[] = {
      {"/usr/bin/vexlan", "/usr/bin/vexlan"},
      {"/opt/My App/vexlan", "\"/opt/My App/vexlan\""},
      {"/opt/a$b/v", "\"/opt/a\\\\$b/v\""},
      {"/opt/100%/v", "/opt/100%%/v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(app::desktop_exec_arg(c.in), c.want);
  }
}

TEST(Autostart, ServiceEntryRoundTrip) {
  TempDir home;
  // Overwrites HOME for the whole process; clearing XDG_CONFIG_HOME makes the entry path come from
  // HOME.
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  const auto file = home.path() / ".config/autostart/com.vexlan.app.desktop";

  EXPECT_EQ(call_get().value(), false);
  // Disabling with no entry on disk still succeeds.
  EXPECT_EQ(call_set(false).value(), "开机自启动已关闭");  // nothing to delete

  EXPECT_EQ(call_set(true).value(), "开机自启动已开启");  // creates the folders
  const std::string first = read(file);
  EXPECT_NE(first.find("--vexlan-autostart-service"), std::string::npos);
  EXPECT_EQ(call_get().value(), true);
  EXPECT_EQ(call_set(true).value(), "开机自启动已开启");
  // Enabling twice leaves the file with the same content as the first write.
  EXPECT_EQ(read(file), first);

  // Another executable's entry does not count.
  std::ofstream(file) << "X-Vexlan-Label=com.vexlan.app\nExec=/other/vexlan --vexlan-autostart-service\n";
  EXPECT_EQ(call_get().value(), false);

  // Invalid UTF-8 is fine for a byte-wise check; an unreadable file is an error.
  std::filesystem::remove(file);
  // A directory in the entry's place makes reading fail, which get reports as an error with the
  // prefix shown.
  std::filesystem::create_directory(file);
  auto unreadable = call_get();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().rfind("读取 macOS 启动项失败 (", 0), 0u) << unreadable.error();

  std::filesystem::remove(file);
  EXPECT_EQ(call_set(false).value(), "开机自启动已关闭");
}

TEST(Autostart, LoginItemRoundTrip) {
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  // The login item is a separate entry, vexlan.desktop, whose Exec carries no autostart flag.
  EXPECT_EQ(app::login_item_enabled().value(), false);
  ASSERT_TRUE(app::set_login_item_enabled(true));
  EXPECT_EQ(app::login_item_enabled().value(), true);
  const std::string entry = read(home.path() / ".config/autostart/vexlan.desktop");
  EXPECT_EQ(entry.find("--vexlan-autostart-service"), std::string::npos)
      << "the login item starts the app without arguments";
  ASSERT_TRUE(app::set_login_item_enabled(false));
  EXPECT_EQ(app::login_item_enabled().value(), false);
}

}  // namespace
