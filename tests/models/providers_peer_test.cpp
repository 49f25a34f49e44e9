// What a provider save leaves, read back by the real OpenClaw: a valid file, the key profile of
// every agent, the key on the wire of an agent turn, and a home OpenClaw onboarded itself.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "models/auth_profiles.h"
#include "models/catalogue.h"
#include "models/overview.h"
#include "models/provider_edits.h"
#include "models/provider_save.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "store/json_file.h"
#include "support/model_stub.h"
#include "support/peer.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// Runs the real OpenClaw against the files this code writes. SetUp installs an openclaw command
// under the home's .npm-global/bin only when the base setup did not skip the test.
class ProvidersPeerTest : public runner_testing::PeerRunnerTest {
 protected:
  void SetUp() override {
    PeerRunnerTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    testing_support::write_openclaw_command(*m_peer, m_home / ".npm-global" / "bin");
  }

  json config() const { return json::parse(read_file(config_path())); }

  /// `openclaw {args}`; its output, the test failing on an error.
  std::string openclaw(std::vector<std::string> args, std::uint64_t limit = 120) {
    auto out = runner::run_openclaw_with_timeout(args, limit);
    EXPECT_TRUE(out) << out.error();
    // On a failed run the test is marked failed and an empty string is returned, so the caller's
    // later checks fail instead of reading a missing value.
    return out ? *out : std::string();
  }

  /// The JSON of a --json command's output.
  json openclaw_json(std::vector<std::string> args) {
    const std::string out = openclaw(std::move(args));
    // The output may begin with other text, so parsing starts at the first brace. With exceptions
    // off, bad JSON gives a discarded value and a missing brace gives null; either one fails the
    // caller's checks.
    const auto start = out.find('{');
    return start == std::string::npos ? json() : json::parse(out.substr(start), nullptr, false);
  }

  void expect_valid() {
    const json valid = openclaw_json({"config", "validate", "--json"});
    EXPECT_EQ(valid["valid"], true) << valid.dump();
  }

  /// True when `models status` lists an api_key profile of `provider` for `agent`.
  bool has_key_profile(const std::string& agent, const std::string& provider) {
    // A text match on the raw output: true when it holds both the quoted "<provider>:default" and
    // the word api_key anywhere.
    const std::string out = openclaw({"models", "status", "--json", "--agent", agent});
    return out.find("\"" + provider + ":default\"") != std::string::npos &&
           out.find("api_key") != std::string::npos;
  }

  // A gateway refresh that does nothing and reports success; these tests check the files and the
  // peer directly.
  static models::RefreshGateway no_refresh() {
    return [](std::string_view, const gateway::GatewayLogMark&) { return Status{}; };
  }
};

// A stub model server answers every turn. The gateway runs on a free loopback port with token
// auth, and two agents default to stub/m1. After the save, openclaw.json holds an empty apiKey,
// and each agent's store has mode 0600 and a key profile. An agent turn then shows the key in the
// stub's authorization header, and a second save's key must replace it there.
TEST_F(ProvidersPeerTest, SavedKeyReachesEveryAgentAndTheWire) {
  testing_support::ModelStub stub("pong");
  ASSERT_TRUE(stub.ok());
  const int port = testing_support::free_port();
  json document = base_config();
  document["gateway"] = {{"mode", "local"},
                         {"bind", "loopback"},
                         {"port", port},
                         {"auth", {{"mode", "token"}, {"token", "providers-test-token-0123456789"}}}};
  document["agents"] = {{"defaults", {{"model", {{"primary", "stub/m1"}}}}},
                        {"list", {{{"id", "main"}}, {{"id", "helper"}}}}};
  write_file(config_path(), document.dump(2));

  models::ProviderSave save{"stub", stub.base_url(), std::string("sk-first-key"), "openai-completions",
                            {models::decode_model_config({{"id", "m1"}, {"name", "M1"}})}};
  auto saved = models::save_provider(save, no_refresh());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(config()["models"]["providers"]["stub"]["apiKey"], "");
  for (const char* agent : {"main", "helper"}) {
    SCOPED_TRACE(agent);
    EXPECT_EQ(file_mode(state_dir() / "agents" / agent / "agent" / "auth-profiles.json"), 0600u);
    EXPECT_TRUE(has_key_profile(agent, "stub"));
  }
  expect_valid();

  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *m_peer, port, m_root / "gateway.log"))
      << read_file(m_root / "gateway.log");
  // Runs one turn for main and returns the authorization header of the last request the stub
  // received, or an empty string when it received none.
  auto last_authorization = [&] {
    openclaw({"agent", "--agent", "main", "-m", "hi", "--json"}, 150);
    const auto requests = stub.requests();
    return requests.empty() ? std::string() : requests.back().headers.at("authorization");
  };
  EXPECT_EQ(last_authorization(), "Bearer sk-first-key");

  save.api_key = "sk-second-key";
  saved = models::save_provider(save, no_refresh());
  ASSERT_TRUE(saved) << saved.error();
  // The gateway re-reads openclaw.json (and with it the stores) a moment after it changes.
  std::string seen;
  // Up to four tries, four seconds apart, stopping once the new key is seen.
  for (int attempt = 0; attempt < 4 && seen != "Bearer sk-second-key"; ++attempt) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    seen = last_authorization();
  }
  EXPECT_EQ(seen, "Bearer sk-second-key");
  gateway.stop();
}

// Starts from a home made by OpenClaw's own non-interactive onboarding. The overview must report
// deepseek with the key masked as mask_api_key masks it, the same model count, the primary and the
// allow-list. Saving back only the page's form fields must keep what the form never carries: each
// model's cost, its compat members and the allow-list values. Deleting the provider must then
// leave a valid file with no deepseek:default profile.
TEST_F(ProvidersPeerTest, OnboardedHomeKeepsWhatThePageNeverShows) {
  const std::string key = "sk-onboard-test-0123456789";
  openclaw({"onboard", "--non-interactive", "--accept-risk", "--auth-choice", "deepseek-api-key",
            "--deepseek-api-key", key, "--no-install-daemon", "--skip-health"},
           180);
  const json before = config();
  ASSERT_TRUE(before.contains("models")) << before.dump(2);
  const json provider = before["models"]["providers"]["deepseek"];
  ASSERT_TRUE(provider.is_object()) << before.dump(2);

  auto built = models::build_ai_config_overview();
  ASSERT_TRUE(built) << built.error();
  // Dumping the ordered form and parsing it back yields a plain json that can be indexed.
  const json overview = json::parse(models::to_ordered_json(*built).dump());
  const json* seen = nullptr;
  for (const json& p : overview["configured_providers"]) {
    if (p["name"] == "deepseek") {
      seen = &p;
    }
  }
  ASSERT_NE(seen, nullptr) << overview.dump(2);
  EXPECT_EQ((*seen)["has_api_key"], true);
  EXPECT_EQ((*seen)["api_key_masked"], models::mask_api_key(key));
  EXPECT_EQ((*seen)["models"].size(), provider["models"].size());
  EXPECT_EQ(overview["primary_model"], before["agents"]["defaults"]["model"]["primary"]);
  json allow = json::array();
  // Objects of this json type iterate in key order, so the expected list follows that order.
  for (auto it = before["agents"]["defaults"]["models"].begin(); it != before["agents"]["defaults"]["models"].end(); ++it) {
    allow.push_back(it.key());
  }
  EXPECT_EQ(overview["available_models"], allow);

  // The page's form: what the overview shows of each model, no cost, no compat, no key.
  models::ProviderSave save{"deepseek", provider.value("baseUrl", ""), std::nullopt, provider.value("api", ""), {}};
  for (const json& m : provider["models"]) {
    // The name falls back to the id when the stored model has none.
    json form = {{"id", m["id"]}, {"name", m.value("name", m["id"].get<std::string>())}};
    for (const char* k : {"api", "input", "contextWindow", "maxTokens", "reasoning"}) {
      if (m.contains(k)) {
        form[k] = m[k];
      }
    }
    ASSERT_EQ(models::check_model_config(form), "") << form.dump();
    save.models.push_back(models::decode_model_config(form));
  }
  auto saved = models::save_provider(save, no_refresh());
  ASSERT_TRUE(saved) << saved.error();

  const json after = config();
  const json& models_before = provider["models"];
  const json& models_after = after["models"]["providers"]["deepseek"]["models"];
  ASSERT_EQ(models_after.size(), models_before.size());
  for (std::size_t i = 0; i < models_before.size(); ++i) {
    SCOPED_TRACE(models_before[i]["id"].get<std::string>());
    // value(..., json()) makes a missing cost compare as null on both sides.
    EXPECT_EQ(models_after[i].value("cost", json()), models_before[i].value("cost", json()));
    if (models_before[i].contains("compat")) {
      json want = models_before[i]["compat"];
      // supportsDeveloperRole is left out of the comparison because the save sets it from the api
      // type and host.
      want.erase("supportsDeveloperRole");
      json got = models_after[i]["compat"];
      got.erase("supportsDeveloperRole");
      EXPECT_EQ(got, want);
    }
  }
  // Allow-list values OpenClaw wrote (the alias) stay; every saved model gets its key.
  for (auto it = before["agents"]["defaults"]["models"].begin(); it != before["agents"]["defaults"]["models"].end();
       ++it) {
    EXPECT_EQ(after["agents"]["defaults"]["models"][it.key()], it.value()) << it.key();
  }
  EXPECT_TRUE(has_key_profile("main", "deepseek"));
  expect_valid();
  const std::string profiles = read_file(state_dir() / "agents" / "main" / "agent" / "auth-profiles.json");
  EXPECT_NE(profiles.find(key), std::string::npos);

  auto deleted = models::delete_provider("deepseek", no_refresh());
  ASSERT_TRUE(deleted) << deleted.error();
  expect_valid();
  EXPECT_EQ(openclaw({"models", "status", "--json"}).find("deepseek:default"), std::string::npos);
}

// Saves every catalogue preset with its default base url, a key and its suggested models, then
// edits the result. The edits add a default "p/", a zai override on helper and a zhipu key synced
// to all agents. Deleting p removes the default model, and deleting zhipu removes zai:default from
// helper's store. Setting a new primary strips helper's primary but keeps its fallbacks, and
// OpenClaw then validates the file and lists the new primary.
TEST_F(ProvidersPeerTest, CatalogueDefaultsAndEditsStayValid) {
  // Every catalogue provider with its suggested models, as the page saves a new one.
  for (const auto& preset : models::official_provider_presets()) {
    // default_base_url is dereferenced, so every preset is expected to carry one.
    models::ProviderSave save{preset.id, *preset.default_base_url, std::string("sk-" + preset.id), preset.api_type, {}};
    for (const auto& m : preset.suggested_models) {
      json form = {{"id", m.id}, {"name", m.name}, {"input", m.input}, {"managerTags", m.manager_tags}};
      // Optional form members are set only when the preset gives them.
      if (m.context_window) {
        form["contextWindow"] = *m.context_window;
      }
      if (m.max_tokens) {
        form["maxTokens"] = *m.max_tokens;
      }
      if (m.reasoning) {
        form["reasoning"] = *m.reasoning;
      }
      save.models.push_back(models::decode_model_config(form));
    }
    auto saved = models::save_provider(save, no_refresh());
    ASSERT_TRUE(saved) << preset.id << ": " << saved.error();
  }
  expect_valid();

  // Provider "zhipu" whose key sits under zai:default, a default "p/", and agents' overrides.
  json document = config();
  document["agents"]["defaults"]["model"] = {{"primary", "p/"}};
  document["agents"]["list"] = {{{"id", "main"}},
                                {{"id", "helper"}, {"model", {{"primary", "zai/glm-5.1"}, {"fallbacks", {"zai/glm-5"}}}}}};
  write_file(config_path(), document.dump(2));
  ASSERT_TRUE(models::sync_provider_api_key_to_all_agents("zhipu", "sk-zhipu", std::nullopt));
  ASSERT_TRUE(models::delete_provider("p", no_refresh()));
  EXPECT_FALSE(config()["agents"]["defaults"].contains("model"));
  ASSERT_TRUE(models::delete_provider("zhipu", no_refresh()));
  EXPECT_EQ(read_file(state_dir() / "agents" / "helper" / "agent" / "auth-profiles.json").find("zai:default"),
            std::string::npos);
  ASSERT_TRUE(models::set_primary_model("deepseek/deepseek-v4-flash", no_refresh()));
  EXPECT_EQ(config()["agents"]["list"][1]["model"], json({{"fallbacks", {"zai/glm-5"}}}));
  expect_valid();
  const json status = openclaw_json({"models", "status", "--json"});
  EXPECT_NE(status.dump().find("deepseek/deepseek-v4-flash"), std::string::npos) << status.dump();
}

// OpenClaw accepts the default model as a bare text; setting another default writes the object
// form the peer still accepts, and deleting the named provider removes the text.
TEST_F(ProvidersPeerTest, TextFormDefaultModelIsReplacedByTheObjectForm) {
  json document = {{"update", {{"checkOnStart", false}}},
                   {"agents", {{"defaults", {{"model", "deepseek/deepseek-chat"},
                                             {"models", {{"deepseek/deepseek-chat", json::object()}}}}}}}};
  write_file(config_path(), document.dump(2));
  expect_valid();
  // The allow-list is not extended with the new primary; it still holds only the old model.
  ASSERT_TRUE(models::set_primary_model("openai/gpt-5.4", no_refresh()));
  EXPECT_EQ(config()["agents"]["defaults"]["model"], json({{"primary", "openai/gpt-5.4"}}));
  EXPECT_EQ(config()["agents"]["defaults"]["models"], json({{"deepseek/deepseek-chat", json::object()}}));
  expect_valid();

  document = config();
  // A text default naming only the provider; deleting openai must drop it and leave a file
  // OpenClaw still accepts.
  document["agents"]["defaults"]["model"] = "openai/";
  write_file(config_path(), document.dump(2));
  ASSERT_TRUE(models::delete_provider("openai", no_refresh()));
  EXPECT_FALSE(config()["agents"]["defaults"].contains("model"));
  expect_valid();
}

}  // namespace
