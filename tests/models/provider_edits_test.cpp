// Deleting a provider, the primary model and the allow-list: what each leaves in the files and
// the refresh each asks for.

#include "models/provider_edits.h"

#include <sys/stat.h>

#include "models/models_fixture.h"

namespace {

using namespace models_testing;

// Runs remove_provider_references on in-memory documents and touches no files. A default model
// that names the provider matches case-insensitively and after trimming: "OpenAI/gpt-5.4" and " P
// / m " both go. Allow-list keys and agents' list overrides match exactly, so "OpenAI/x" and "P/m"
// stay. The provider's own entry under models.providers goes as well.
TEST(ProviderReferences, RemovedFromTheDocument) {
  struct Case {
    const char* name;
    std::string provider;
    json document;
    json want;
  };
  // A model object left empty is dropped (first and third cases), while defaults itself stays as
  // an empty object. An override that keeps any other member, even an empty fallbacks array, keeps
  // its model object. A non-object list entry such as "odd" is left alone, and a document with no
  // references comes back equal.
  const Case cases[] = {
      {"primary named in other case goes; allow-list prefix is exact",
       "openai",
       {{"agents", {{"defaults", {{"model", {{"primary", "OpenAI/gpt-5.4"}}},
                                  {"models", {{"OpenAI/x", json::object()}, {"openai/y", json::object()}}}}}}},
        {"models", {{"providers", {{"openai", json::object()}, {"q", json::object()}}}}}},
       {{"agents", {{"defaults", {{"models", {{"OpenAI/x", json::object()}}}}}}},
        {"models", {{"providers", {{"q", json::object()}}}}}}},
      {"a default of the form p/ loses its primary, other members stay",
       "p",
       {{"agents", {{"defaults", {{"model", {{"primary", "p/"}, {"fallbacks", {"q/x"}}}},
                                  {"imageModel", "p/vision"}, {"videoGenerationModel", {{"primary", "q/v"}}}}}}}},
       {{"agents", {{"defaults", {{"model", {{"fallbacks", {"q/x"}}}}, {"videoGenerationModel", {{"primary", "q/v"}}}}}}}}},
      {"a lone p/ drops model; agents' overrides go",
       "p",
       {{"agents", {{"defaults", {{"model", {{"primary", "p/"}}}}},
                    {"list", {{{"id", "a"}, {"model", {{"primary", "p/m"}}}},
                              {{"id", "b"}, {"model", {{"primary", "p/m"}, {"fallbacks", json::array()}}}},
                              {{"id", "c"}, {"model", {{"primary", "P/m"}}}},
                              "odd"}}}}},
       {{"agents", {{"defaults", json::object()},
                    {"list", {{{"id", "a"}},
                              {{"id", "b"}, {"model", {{"fallbacks", json::array()}}}},
                              {{"id", "c"}, {"model", {{"primary", "P/m"}}}},
                              "odd"}}}}}},
      {"a text default p/ goes, another provider's text stays",
       "p",
       {{"agents", {{"defaults", {{"model", "p/"}, {"imageModel", "q/vision"}}}}}},
       {{"agents", {{"defaults", {{"imageModel", "q/vision"}}}}}}},
      {"a text default naming the provider goes", "p",
       {{"agents", {{"defaults", {{"model", " P / m "}}}}}},
       {{"agents", {{"defaults", json::object()}}}}},
      {"nothing refers to it", "none", {{"x", 1}}, {{"x", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because the cases are const and remove_provider_references edits the document in
    // place.
    json document = c.document;
    models::remove_provider_references(document, c.provider);
    EXPECT_EQ(document, c.want);
  }
}

class ProviderEditsTest : public ModelsTest {
 protected:
  // Returns the file's inode number, so a test can tell a write that replaced the file from no
  // write at all; if stat fails, the zeroed struct gives 0.
  static ino_t inode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }
  // Refresh gateway from refresh_spy; the tests expect each refresh it is asked for to appear as
  // one label in m_labels.
  models::RefreshGateway m_refresh = refresh_spy();
};

// Deleting zhipu clears two profiles from main's store: the one whose provider is zai and the glm
// profile that has no provider field. It keeps zai:blank, whose provider field is blank, and the
// openai profile. The legacy auth file goes although its key is spelled Zhipu. w's store, which
// holds nothing of the provider, stays byte for byte, and the providers map remains as an empty
// object.
TEST_F(ProviderEditsTest, DeleteRemovesProfilesOfEveryAgent) {
  write_config({{"agents", {{"list", {{{"id", "w"}}}}}},
                {"models", {{"providers", {{"zhipu", {{"baseUrl", "x"}}}}}}}});
  write_json(store_path("main"),
             {{"version", 1},
              {"profiles", {{"zai:default", {{"type", "api_key"}, {"provider", "zai"}, {"key", "k"}}},
                            {"glm:oauth", {{"type", "oauth"}}},
                            {"zai:blank", {{"type", "api_key"}, {"provider", " "}, {"key", "k"}}},
                            {"openai:default", {{"type", "api_key"}, {"provider", "openai"}, {"key", "o"}}}}}});
  write_json(legacy_auth("main"), {{"Zhipu", {{"type", "api_key"}, {"key", "old"}}}});
  write_json(store_path("w"), store_with("openai:default", "openai", "o"));
  // Raw text rather than parsed JSON, so any rewrite of w's store, even one with equal content,
  // fails the later check.
  const std::string untouched = read_file(store_path("w"));
  LogCapture logs;
  auto deleted = models::delete_provider("zhipu", m_refresh);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, "Provider zhipu 已删除");
  EXPECT_EQ(read_json(store_path("main"))["profiles"],
            json({{"zai:blank", {{"type", "api_key"}, {"provider", " "}, {"key", "k"}}},
                  {"openai:default", {{"type", "api_key"}, {"provider", "openai"}, {"key", "o"}}}}));
  EXPECT_FALSE(fs::exists(legacy_auth("main")));
  EXPECT_EQ(read_file(store_path("w")), untouched);
  EXPECT_EQ(config()["models"]["providers"], json::object());
  // The logged count here is 1 while two profiles leave main's store; the check pins that exact
  // text.
  EXPECT_NE(logs.text().find("[删除 Provider] ✓ Provider zhipu 已删除 (auth_profiles=1)"), std::string::npos);
  // One refresh for the whole delete, under the provider label.
  EXPECT_EQ(m_labels, std::vector<std::string>{"AI Provider 配置"});
}

// The steps run in order on one shared config file, so each sees what the earlier ones wrote.
// Deleting a provider that nothing refers to still writes and refreshes, and adding b/2 a second
// time refreshes without writing. set_primary_model also strips the primary from each agent's
// override: w keeps only its fallbacks, and v, whose model object would be left empty, loses it.
TEST_F(ProviderEditsTest, CommandsWriteAndRefreshWithTheirLabels) {
  write_config(json::parse(R"({"agents": {"defaults": {"models": {"a/1": {"alias": "A"}}},
                                 "list": [{"id": "w", "model": {"primary": "x/y", "fallbacks": ["z/1"]}},
                                          {"id": "v", "model": {"primary": "x/y"}}]}})"));
  struct Step {
    const char* name;
    std::function<Result<std::string>()> run;
    std::string want;
    std::string label;
  };
  const Step steps[] = {
      {"delete a provider nothing refers to", [&] { return models::delete_provider("nobody", m_refresh); },
       "Provider nobody 已删除", "AI Provider 配置"},
      {"primary", [&] { return models::set_primary_model("a/1", m_refresh); }, "主模型已设置为 a/1", "主模型配置"},
      {"add", [&] { return models::add_available_model("b/2", m_refresh); }, "模型 b/2 已添加", "模型列表配置"},
      {"add again", [&] { return models::add_available_model("b/2", m_refresh); }, "模型 b/2 已添加", "模型列表配置"},
      {"remove", [&] { return models::remove_available_model("a/1", m_refresh); }, "模型 a/1 已移除", "模型列表配置"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared so each step is checked for exactly one refresh of its own.
    m_labels.clear();
    // Every write replaces the file (a new inode); a step that writes nothing leaves it.
    const auto before = inode(config_path());
    auto result = step.run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, step.want);
    EXPECT_EQ(m_labels, std::vector<std::string>{step.label});
    // Only the repeated add may leave the inode unchanged; every other step, including the delete
    // of an unreferenced provider, must write.
    EXPECT_EQ(inode(config_path()) == before, std::string(step.name) == "add again");
  }
  const json document = config();
  EXPECT_EQ(document["agents"]["defaults"]["model"], json({{"primary", "a/1"}}));
  EXPECT_EQ(document["agents"]["defaults"]["models"], json({{"b/2", json::object()}}));
  EXPECT_EQ(document["agents"]["list"],
            json({{{"id", "w"}, {"model", {{"fallbacks", {"z/1"}}}}}, {{"id", "v"}}}));
}

// Containers of the wrong JSON kind are refused with an error naming their dotted path, and the
// file stays byte for byte as written. The second half makes writing impossible and expects every
// command to fail. Across both halves no refresh may be asked for.
TEST_F(ProviderEditsTest, RefusalsAndWriteFailuresAskForNoRefresh) {
  struct Case {
    const char* name;
    json document;
    std::function<Result<std::string>()> run;
    std::string want;
  };
  const Case cases[] = {
      {"primary with a number for the model default", {{"agents", {{"defaults", {{"model", 5}}}}}},
       [&] { return models::set_primary_model("c/d", m_refresh); }, "agents.defaults.model 配置格式无效"},
      {"primary with a list for agents", {{"agents", json::array()}},
       [&] { return models::set_primary_model("c/d", m_refresh); }, "agents 配置格式无效"},
      {"add with a list allow-list", {{"agents", {{"defaults", {{"models", json::array()}}}}}},
       [&] { return models::add_available_model("c/d", m_refresh); }, "agents.defaults.models 配置格式无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.document);
    const std::string before = read_file(config_path());
    auto result = c.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.want);
    EXPECT_EQ(read_file(config_path()), before);
  }
  // a-file is a regular file, so the config path set beneath it cannot be created and each
  // command's write fails.
  write_file(m_root / "a-file", "x");
  ::setenv("OPENCLAW_CONFIG_PATH", (m_root / "a-file" / "openclaw.json").c_str(), 1);
  for (auto& run : std::vector<std::function<Result<std::string>()>>{
           [&] { return models::delete_provider("p", m_refresh); },
           [&] { return models::add_available_model("p/m", m_refresh); },
           [&] { return models::remove_available_model("p/m", m_refresh); },
           [&] { return models::set_primary_model("p/m", m_refresh); }}) {
    EXPECT_FALSE(run());
  }
  // Neither the refusals nor the failed writes recorded a refresh label.
  EXPECT_TRUE(m_labels.empty());
}

}  // namespace
