/*
 * Tests save_skill_config through the command layer, using the SkillsTest state folder with a
 * gateway port written into every config and a refresh spy installed in SetUp. A save decides
 * where a skill's switch and settings go: plugin sections for plugin-like skills, skills.entries
 * otherwise, and the local skill state for registered local skills. String settings under
 * credential-named keys become env lines instead. The spy records each refresh label, so tests can
 * check whether a save asked the running gateway to refresh. The last test calls skill_env_name
 * and is_credential_key directly.
 */
#include "skills/configure.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "gateway/refresh.h"
#include "skills/skills_fixture.h"
#include "skills/stores.h"
#include "store/env_file.h"
#include "support/webdriver.h"

namespace {

using namespace skills_testing;
using store_testing::Answer;
using store_testing::call_command;

/// A socket listening on a loopback port: a gateway as far as the refresh can tell.
class Listener {
 public:
  // Binding with sin_port left at zero lets the kernel pick a free loopback port, which
  // getsockname then reads back. The socket stays open until the destructor, so the port keeps
  // accepting connections for the listener's lifetime.
  Listener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 8);
    // getsockname needs size to start as the buffer length and may shrink it.
    socklen_t size = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
    // sin_port is in network byte order, hence ntohs.
    m_port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(m_fd); }
  int port() const { return m_port; }

 private:
  int m_fd;
  int m_port = 0;
};

class ConfigureTest : public SkillsTest {
 protected:
  // free_port gives each test its own gateway.port, and the spy records the label of every refresh
  // a save asks for.
  void SetUp() override {
    SkillsTest::SetUp();
    m_port = testing_support::free_port();
    gateway::set_refresh_spy_for_tests([this](std::string_view label) { m_refreshes.emplace_back(label); });
  }
  // The spy lambda captures this, so it is cleared before the base teardown to keep it from
  // outliving the fixture.
  void TearDown() override {
    gateway::set_refresh_spy_for_tests(std::nullopt);
    SkillsTest::TearDown();
  }

  // Hides the base write_config so every document written here carries gateway.port = m_port. A
  // test that needs a document without it calls SkillsTest::write_config directly.
  void write_config(json document) {
    document["gateway"]["port"] = m_port;
    SkillsTest::write_config(document);
  }

  // mode and package default to json null, and the command then receives explicit null installMode
  // and packageName fields.
  Answer save(const std::string& id, bool enabled, const json& settings,
              const json& mode = nullptr, const json& package = nullptr) {
    return call_command("save_skill_config", {{"skillId", id},
                                              {"enabled", enabled},
                                              {"config", settings},
                                              {"installMode", mode},
                                              {"packageName", package}});
  }
  // The answer's json_text holds a JSON string; parse and get unwrap it into the plain message.
  static std::string text_of(const Answer& answer) {
    return json::parse(answer.json_text).get<std::string>();
  }
  fs::path env_path() const { return state_dir() / "env"; }
  /// The refreshes the saves asked for.
  std::size_t restarts() const { return m_refreshes.size(); }

  int m_port = 0;
  std::vector<std::string> m_refreshes;
};

// The allow list holds a duplicate pack and a non-string 3. Switching off removes every pack but
// keeps keep and 3, and the entry stays with enabled false and the new config replacing the old
// one.
TEST_F(ConfigureTest, PluginSwitchFollowsAllowAndKeepsItsEntry) {
  write_config({{"plugins",
                 {{"allow", {"pack", "keep", "pack", 3}},
                  {"entries", {{"pack", {{"enabled", true}, {"config", {{"a", 1}}}}}}}}}});
  const Answer off = save("pack", false, {{"a", 2}}, nullptr, "@scope/pack");
  ASSERT_TRUE(off.ok) << off.json_text;
  EXPECT_EQ(text_of(off), "技能 pack 配置已保存");
  EXPECT_EQ(config()["plugins"]["allow"], json({"keep", 3}));
  EXPECT_EQ(config()["plugins"]["entries"]["pack"], json({{"enabled", false}, {"config", {{"a", 2}}}}));

  // Two enabling saves append pack to allow once, at the end, and an empty settings object
  // replaces the previous config.
  ASSERT_TRUE(save("pack", true, json::object(), nullptr, "@scope/pack").ok);
  ASSERT_TRUE(save("pack", true, json::object(), nullptr, "@scope/pack").ok);
  EXPECT_EQ(config()["plugins"]["allow"], json({"keep", 3, "pack"}));
  EXPECT_EQ(config()["plugins"]["entries"]["pack"], json({{"enabled", true}, {"config", json::object()}}));
}

TEST_F(ConfigureTest, PlaceChosenByKindAndTraces) {
  const json slack_plugin = {{"allow", {"slack"}},
                             {"entries", {{"slack", {{"enabled", true}, {"config", {{"bot", "x"}}}}}}}};
  struct Case {
    std::string name;
    std::string id;
    json mode;
    json package;
    json plugins_before;
    json plugins_after;
    bool in_skill_entries;
  };
  // A bundled skill with no package or a blank one leaves the plugin sections as they were.
  // Install and deny traces alone are cleared, and the skill goes to skills.entries. A prior allow
  // or npm mode makes the skill a plugin in allow and entries, with nothing in skills.entries.
  const Case cases[] = {
      {"bundled without a package stays out of the plugin sections", "slack", "bundled", nullptr,
       slack_plugin, slack_plugin, true},
      {"bundled with a blank package likewise", "slack", "bundled", "  ", slack_plugin, slack_plugin,
       true},
      {"installs and deny traces alone give skills mode and go", "tide", nullptr, nullptr,
       {{"installs", {{"tide", {{"source", "npm"}}}, {"other", json::object()}}}, {"deny", {"tide", "x"}}},
       {{"installs", {{"other", json::object()}}}, {"deny", {"x"}}}, true},
      {"a skill once allowed stays a plugin", "tide", nullptr, nullptr, {{"allow", {"tide"}}},
       {{"allow", {"tide"}}, {"entries", {{"tide", {{"enabled", true}, {"config", {{"k", "v"}}}}}}}},
       false},
      {"npm mode is a plugin", "tide", "npm", nullptr, json::object(),
       {{"allow", {"tide"}}, {"entries", {{"tide", {{"enabled", true}, {"config", {{"k", "v"}}}}}}}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config({{"plugins", c.plugins_before}});
    const Answer answer = save(c.id, true, {{"k", "v"}}, c.mode, c.package);
    ASSERT_TRUE(answer.ok) << answer.json_text;
    json plugins = config()["plugins"];
    // The save may add bundledDiscovery, which the expected sections leave out, so it is erased
    // before comparing.
    plugins.erase("bundledDiscovery");
    EXPECT_EQ(plugins, c.plugins_after);
    const json entries = config()["skills"]["entries"];
    if (c.in_skill_entries) {
      EXPECT_EQ(entries[c.id], json({{"enabled", true}, {"config", {{"k", "v"}}}}));
    } else {
      // entries is null when no skills section was written, which counts as the skill being
      // absent.
      EXPECT_TRUE(entries.is_null() || !entries.contains(c.id)) << entries.dump();
    }
  }
}

TEST_F(ConfigureTest, CredentialSettingsBecomeEnvLines) {
  // Only apiKey and token turn into env lines, joined by a newline with none at the end, and the
  // id my-weather becomes MY_WEATHER. accessToken and clientSecret hold non-strings, secret and
  // TOKEN fail the key test, and region and the quoted badKey stay in the skill's config.
  write_config(json::object());
  const Answer answer = save("my-weather", true,
                             {{"apiKey", "k-123"},
                              {"region", "cn"},
                              {"accessToken", 42},
                              {"clientSecret", true},
                              {"token", "t-9"},
                              {"secret", "s"},
                              {"TOKEN", "T"},
                              {"badKey", "a\"b"},
                              {"bad-Key", "x"}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(read_file(env_path()),
            "export OPENCLAW_SKILL_MY_WEATHER_APIKEY=\"k-123\"\n"
            "export OPENCLAW_SKILL_MY_WEATHER_TOKEN=\"t-9\"");
  EXPECT_EQ(config()["skills"]["entries"]["my-weather"]["config"]["region"], "cn");
  EXPECT_EQ(config()["skills"]["entries"]["my-weather"]["config"]["badKey"], "a\"b");
}

TEST_F(ConfigureTest, LocalSkillKeepsItsSettingsWithTheManagerAndIsNotRefreshed) {
  Listener gateway;
  // m_port takes the listener's port before write_config, so the config names a port that accepts
  // connections.
  m_port = gateway.port();
  write_config({{"skills", {{"entries", {{"Tool", {{"enabled", false}, {"note", "kept"}}}}}}}});
  auto registry = skills::read_local_skill_registry();
  registry["tool"] = {"tool", "Tool", "d", "🧩", (skills_folder() / "tool").string()};
  ASSERT_TRUE(skills::write_local_skill_registry(registry));

  const Answer local = save("tool", true, {{"apiKey", "k"}});
  ASSERT_TRUE(local.ok) << local.json_text;
  EXPECT_EQ(text_of(local), "技能 tool 配置已保存");
  // The settings go to the local skill state. openclaw.json receives only the switch, the other
  // keys of the Tool entry are kept, and no env file or refresh follows.
  EXPECT_TRUE(skills::read_local_skill_state().at("tool").enabled);
  EXPECT_EQ(skills::read_local_skill_state().at("tool").config, json({{"apiKey", "k"}}));
  // Only the switch reaches openclaw.json, under the name OpenClaw knows the skill by.
  EXPECT_EQ(config()["skills"]["entries"], json({{"Tool", {{"enabled", true}, {"note", "kept"}}}}));
  EXPECT_EQ(read_file(config_path()).find("apiKey"), std::string::npos);
  EXPECT_FALSE(fs::exists(env_path()));
  EXPECT_EQ(restarts(), 0u);

  // Any other skill asks for the refresh of the running gateway.
  ASSERT_TRUE(save("other", true, json::object()).ok);
  // The non-local save asks for exactly one refresh, with the skill-config label.
  EXPECT_EQ(m_refreshes, std::vector<std::string>{"技能配置"});
}

TEST_F(ConfigureTest, DocumentThatIsNoObjectIsLeftAlone) {
  // Calls the base write_config directly, since the override would index gateway into an array and
  // throw. The save then fails with the invalid-format message, leaving the config as it was and
  // writing no env line for apiKey.
  SkillsTest::write_config(json::array({1, 2}));
  write_file(settings_path(), R"({"skills": {"hiddenSkillIds": ["other"]}})");
  const Answer answer = save("other", true, {{"apiKey", "k"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(text_of(answer), "openclaw.json 配置格式无效");
  EXPECT_EQ(config(), json::array({1, 2}));
  EXPECT_FALSE(fs::exists(env_path()));
}

// The id is upper-cased with dashes turned into underscores, while the key is upper-cased with its
// dashes kept. ß becomes SS, characters without case pass through, and an id that is not valid
// UTF-8 gives no name.
TEST(SkillEnvNameTest, UpperCasedWithDashesOfTheIdOnly) {
  struct Case {
    std::string id;
    std::string key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"my-weather", "apiKey", "OPENCLAW_SKILL_MY_WEATHER_APIKEY"},
      {"a-b", "x-Token", "OPENCLAW_SKILL_A_B_X-TOKEN"},
      {"straße", "apiKey", "OPENCLAW_SKILL_STRASSE_APIKEY"},
      {"天气", "apiKey", "OPENCLAW_SKILL_天气_APIKEY"},
      {"bad\xff", "apiKey", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(skills::skill_env_name(c.id, c.key), c.want);
  }
  // These lists pin the case rules: apikey, keys and Keyword fail while apiKey and Key pass. token
  // passes but TOKEN does not, and secret alone fails though clientSecret passes.
  for (const char* key : {"Key", "apiKey", "token", "accessToken", "clientSecret"}) {
    EXPECT_TRUE(skills::is_credential_key(key)) << key;
  }
  for (const char* key : {"apikey", "secret", "TOKEN", "keys", "Keyword"}) {
    EXPECT_FALSE(skills::is_credential_key(key)) << key;
  }
}

}  // namespace
