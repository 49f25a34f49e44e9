// The media page in the real window: loaded from a home whose provider has image, audio and video
// models, a built-in script without its key refused, then saved with the key, which lands in
// manager-settings.json and in no log, onto a configuration changed meanwhile, and read by the
// real OpenClaw.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "runner/runner.h"
#include "store/store_fixture.h"
#include "support/model_stub.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using e2e_testing::click_button;
using e2e_testing::eventually;
using e2e_testing::read_json;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

constexpr char kKey[] = "zhipu-e2e-key-7c41d9e0b3";
constexpr char kPage[] = "[data-page=\"multimodal\"]";
constexpr char kFirstImageEntry[] = "[data-testid=\"entry-image-0\"]";

// The result passes through dump(), so it is a quoted JSON string literal. It is only used in
// failure messages and in searches for the key.
std::string page_text(AppSession& app) { return app.execute("return document.body.innerText;").dump(); }

bool page_shows(AppSession& app, const std::string& text, int timeout_ms) {
  return app.wait_for("return document.querySelector('[data-page=\"multimodal\"]')?.innerText.includes(" +
                          json(text).dump() + ") ?? false;",
                      timeout_ms);
}

/// Opens a section from the page's left column by its title.
bool open_section(AppSession& app, const std::string& title) {
  // Works in two steps: first it clicks the left-column button whose span text equals `title`,
  // passed as arguments[0] so no quoting is needed. Then it waits up to 5 s until that button is
  // aria-pressed, so callers act only after the switch has rendered. If no button matches, the &&
  // short-circuits and it returns false without waiting.
  return app
      .execute("const b = [...document.querySelectorAll('[aria-label=\"MULTIMODAL\"] button')]"
               "  .find(b => b.querySelector('span')?.textContent === arguments[0]);"
               "if (!b) return false; b.click(); return true;",
               json::array({title}))
             .get<bool>() &&
         app.wait_for("return [...document.querySelectorAll('[aria-label=\"MULTIMODAL\"] button[aria-pressed=\"true\"]')]"
                      "  .some(b => b.querySelector('span')?.textContent === " +
                          json(title).dump() + ");",
                      5000);
}

std::string pressed_section(AppSession& app) {
  // Returns an empty string when no section button is pressed.
  return app
      .execute("return document.querySelector('[aria-label=\"MULTIMODAL\"] button[aria-pressed=\"true\"] span')"
               "  ?.textContent ?? '';")
      .get<std::string>();
}

/// Chooses `value` in the first select matching `selector`, as a user's pick would.
bool choose(AppSession& app, const std::string& selector, const std::string& value) {
  // Calls the native HTMLSelectElement value setter instead of assigning s.value directly, then
  // fires a bubbling change event so the page's handlers see a user-like pick. It returns false
  // for a missing or disabled select. It also returns false when `value` is not one of its
  // options, because the select then does not hold it.
  return app
      .execute("const s = document.querySelector(arguments[0]); if (!s || s.disabled) return false;"
               "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);"
               "s.dispatchEvent(new Event('change', {bubbles: true})); return s.value === arguments[1];",
               json::array({selector, value}))
      .get<bool>();
}

std::string field_value(AppSession& app, const std::string& selector) {
  return app.execute("return document.querySelector(arguments[0])?.value ?? '<none>';", json::array({selector}))
      .get<std::string>();
}

/// Every log file of the state folder, with its text.
std::string state_logs(const fs::path& state) {
  std::string all;
  // The error_code overloads mean a missing logs folder yields an empty string instead of
  // throwing. Iteration stops at the first error.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(state / "logs", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) {
      all += read_file(it->path());
    }
  }
  return all;
}

TEST(E2EMultimodalPage, ZhipuScriptRefusedWithoutKeyThenSavedAndValidated) {
  auto peer = testing_support::find_peer();
  // Without an installed peer, the final validation could not run, so the whole test is skipped.
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::ModelStub stub;
  ASSERT_TRUE(stub.ok());
  // The stub's single-model entry serves as the template for three models that differ only in id,
  // name and input modality. Each media section therefore has exactly one fitting model.
  json provider = stub.provider_entry("see-model", "sk-e2e-provider");
  const json model_template = provider["models"][0];
  provider["models"] = json::array();
  for (const auto& [id, input] : {std::pair{"see-model", json::array({"text", "image"})},
                                  std::pair{"hear-model", json::array({"text", "audio"})},
                                  std::pair{"watch-model", json::array({"text", "video"})}}) {
    json model = model_template;
    model["id"] = id;
    model["name"] = id;
    model["input"] = input;
    provider["models"].push_back(model);
  }

  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  const fs::path settings = state / "manager-settings.json";
  // The configuration has a free gateway port, the stub provider and a primary default model, but
  // no tools.media. The load checks below depend on that absence.
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}, {"mode", "local"}}},
                                                {"models", {{"providers", {{"e2e-stub", provider}}}}},
                                                {"agents", {{"defaults", {{"model", {{"primary", "e2e-stub/see-model"}}}}}}}})
                                              .dump(2));
  // Places an openclaw command for the peer under the home's .npm-global/bin, where the app looks
  // for it.
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "多模态能力"));
  // The page counts as loaded once no loading indicator remains and the save button is enabled.
  // The wait allows up to 30 s.
  ASSERT_TRUE(app.wait_for("const p = document.querySelector('[data-page=\"multimodal\"]');"
                           "return !!p && !p.querySelector('[aria-label=\"加载中\"]') &&"
                           " [...p.querySelectorAll('button')].some(b => b.textContent.trim() === '保存多模态配置'"
                           "   && !b.disabled);",
                           30000))
      << page_text(app);

  // Loaded: no tools.media, so the concurrency shows 2 and each media one entry with no model
  // chosen, offering only its provider's fitting model.
  EXPECT_EQ(pressed_section(app), "全局参数");
  EXPECT_EQ(field_value(app, "#concurrency"), "2");
  struct Default {
    const char* section;
    const char* entry;
    const char* offered;
  };
  // For each section, the entry's model select must be empty and offer exactly an empty choice
  // plus its one matching model. Models of the other modalities are filtered out.
  for (const Default& d : {Default{"图片", "entry-image-0", "e2e-stub/see-model"},
                           Default{"音频", "entry-audio-0", "e2e-stub/hear-model"},
                           Default{"视频", "entry-video-0", "e2e-stub/watch-model"}}) {
    SCOPED_TRACE(d.section);
    ASSERT_TRUE(open_section(app, d.section));
    const std::string select = std::string("[data-testid=\"") + d.entry + "\"] select[id$=\"-model\"]";
    EXPECT_EQ(field_value(app, select), "");
    EXPECT_EQ(app.execute("return [...document.querySelector(arguments[0]).options].map(o => o.value);",
                          json::array({select})),
              json::array({"", d.offered}));
  }
  // Audio chosen by the user; video left untouched.
  ASSERT_TRUE(open_section(app, "音频"));
  // The audio pick is a user choice, so it must be saved as a provider entry. Video stays unpicked
  // so its absence can be checked later.
  ASSERT_TRUE(choose(app, "[data-testid=\"entry-audio-0\"] select[id$=\"-model\"]", "e2e-stub/hear-model"));

  // The image entry becomes a script: the first image preset is Zhipu's, with its provider box.
  ASSERT_TRUE(open_section(app, "图片"));
  ASSERT_TRUE(choose(app, std::string(kFirstImageEntry) + " select[id$=\"-kind\"]", "cli"));
  ASSERT_TRUE(page_shows(app, "智谱内置脚本配置", 5000)) << page_text(app);
  // Switching the kind to cli fills in the default preset and built-in model without any further
  // input.
  EXPECT_EQ(field_value(app, std::string(kFirstImageEntry) + " select[id$=\"-preset\"]"), "zhipu-image-understanding");
  EXPECT_EQ(field_value(app, std::string(kFirstImageEntry) + " select[id$=\"-builtin-model\"]"), "glm-4v-flash");
  const std::string key_field = std::string(kFirstImageEntry) + " input[id$=\"-key\"]";
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).type;", json::array({key_field})), "password");
  testing_support::write_screenshot_artifact(app, "multimodal-image-section.png");

  // Saving without the key is refused on the general section, and nothing is written.
  const std::string config_before = read_file(config);
  ASSERT_TRUE(click_button(app, kPage, "保存多模态配置"));
  ASSERT_TRUE(page_shows(app, "请先修正表单中的错误项后再保存。", 10000)) << page_text(app);
  EXPECT_EQ(pressed_section(app), "全局参数");
  EXPECT_TRUE(page_shows(app, "使用智谱内置脚本前，请先填写 API Key。", 1000)) << page_text(app);
  testing_support::write_screenshot_artifact(app, "multimodal-refused-save.png");
  EXPECT_EQ(read_file(config), config_before);
  // The settings file that would hold the key must not even be created.
  EXPECT_FALSE(fs::exists(settings));

  // The key, typed hidden, shown and hidden again.
  ASSERT_TRUE(open_section(app, "图片"));
  ASSERT_TRUE(app.send_keys(key_field, kKey));
  // Typing into a password field must not put the key into the visible page text.
  EXPECT_EQ(page_text(app).find(kKey), std::string::npos);
  ASSERT_TRUE(click_button(app, kFirstImageEntry, "显示"));
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).type;", json::array({key_field})), "text");
  ASSERT_TRUE(click_button(app, kFirstImageEntry, "隐藏"));
  EXPECT_EQ(app.execute("return document.querySelector(arguments[0]).type;", json::array({key_field})), "password");

  // Someone else changes openclaw.json while the page is open; the save keeps that change.
  json changed = read_json(config);
  const int moved_port = testing_support::free_port();
  changed["gateway"]["port"] = moved_port;
  write_file(config, changed.dump(2));

  ASSERT_TRUE(click_button(app, kPage, "保存多模态配置"));
  ASSERT_TRUE(page_shows(app, "多模态配置已保存，运行中的网关会自动刷新。", 60000)) << page_text(app);

  const json saved = read_json(config);
  // The save installs the built-in script under the state folder, and the cli entry points at that
  // path.
  const fs::path script = state / "model-script" / "zhipu" / "zhipu-image-understanding.mjs";
  // The image entry keeps only the command and placeholder arguments, with no key in it.
  EXPECT_EQ(saved["tools"]["media"]["image"]["models"][0],
            json({{"type", "cli"},
                  {"command", script.string()},
                  {"args", {"{{MediaPath}}", "{{Prompt}}", "{{MaxChars}}"}}}))
      << saved.dump(2);
  // All three execute bits must be set so the command can run.
  EXPECT_EQ(file_mode(script) & 0111u, 0111u) << script;
  // The "e2e-stub/hear-model" choice is stored split into provider and model.
  EXPECT_EQ(saved["tools"]["media"]["audio"]["models"][0],
            json({{"type", "provider"}, {"provider", "e2e-stub"}, {"model", "hear-model"}}));
  // The untouched video section adds no video key at all.
  EXPECT_FALSE(saved["tools"]["media"].contains("video")) << saved.dump(2);
  EXPECT_EQ(saved["tools"]["media"]["concurrency"], 2);
  EXPECT_FALSE(saved["agents"]["defaults"].contains("imageModel")) << saved.dump(2);
  EXPECT_EQ(saved["gateway"]["port"], moved_port);
  // The whole text of the configuration file, not just the saved fields, must be free of the key.
  EXPECT_EQ(read_file(config).find(kKey), std::string::npos);

  const json zhipu = read_json(settings)["multimodalBuiltinProviders"]["zhipu"];
  // The key and the built-in model are kept only in the settings file.
  EXPECT_EQ(zhipu["apiKey"], kKey) << read_file(settings);
  EXPECT_EQ(zhipu["imageModel"], "glm-4v-flash") << read_file(settings);
  // Owner read/write only, since the file holds the key.
  EXPECT_EQ(file_mode(settings), 0600u);

  // The real OpenClaw reads the saved configuration as valid.
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  testing_support::set_peer_test_environment();
  // Stdin is the null device so the CLI cannot wait for input; the run is limited to 120 s.
  auto valid = runner::run_openclaw_with_timeout({"config", "validate", "--json"}, 120, runner::Stdin::null_device);
  ASSERT_TRUE(valid) << valid.error();
  // Output without a true "valid" field counts as a failure.
  EXPECT_EQ(json::parse(*valid, nullptr, false).value("valid", false), true) << *valid;

  // The key reached no log: not the app's output, the state folder's logs or the page's log store,
  // which did record the save.
  EXPECT_EQ(read_file(app.log_file()).find(kKey), std::string::npos);
  EXPECT_EQ(state_logs(state).find(kKey), std::string::npos);
  // The log store must show the save was recorded, so the search for the key runs over real
  // entries.
  const std::string page_log = app.execute("return JSON.stringify(window.logStore.getAll());").get<std::string>();
  EXPECT_NE(page_log.find("save_config"), std::string::npos);
  EXPECT_EQ(page_log.find(kKey), std::string::npos);
}

}  // namespace
