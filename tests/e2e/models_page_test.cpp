// The models page on the real app: a custom provider added against the loopback model stub and
// checked by the real OpenClaw, its connection test, the default model, the local Ollama model
// sync from a loopback fake, deleting and clearing, and no key in any log.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "store/store_fixture.h"
#include "support/http_server.h"
#include "support/model_stub.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;
using testing_support::ModelStub;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// A key distinctive enough that a find() for it only hits where it was written: it must reach both
// agents' auth-profiles.json and must not reach the app log or manager.log.
constexpr const char* kKey = "sk-e2e-models-4f9a2c7b01";
// Scope for the models page's own buttons and inputs.
constexpr const char* kPage = "[data-page=\"ai\"]";

using e2e_testing::answer_shell_dialog;
using e2e_testing::eventually;
using e2e_testing::read_json;

/// Clicks the first enabled button inside `scope` whose text or accessible label is `text`,
/// waiting up to 10 s for it. With `later` the click happens after the script has returned, so a
/// browser dialog it opens does not cut the script short.
bool click_button(AppSession& app, const std::string& scope, const std::string& text, bool later = false) {
  // Holds the script's last result, so a failure message shows what it returned, such as false or
  // an error object, rather than only that it timed out.
  json clicked;
  const bool done = eventually(
      [&] {
        // The script returns false while the scope or the button is missing or the button is
        // disabled, which makes eventually try again. With arguments[2] the click is deferred 300
        // ms, so a dialog it opens appears only after execute has returned.
        clicked = app.execute(
            "const root = document.querySelector(arguments[0]); if (!root) return false;"
            "const b = [...root.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[1]"
            "  || b.getAttribute('aria-label') === arguments[1]);"
            "if (!b || b.disabled) return false;"
            "if (arguments[2]) { setTimeout(() => b.click(), 300); } else { b.click(); } return true;",
            json::array({scope, text, later}));
        // Only a literal true counts, so null or an error value from the script is treated as not
        // yet done.
        return clicked == true;
      },
      10000);
  // A non-fatal failure naming the button; the caller still gets false and usually ASSERTs on it.
  if (!done) {
    ADD_FAILURE() << text << ": " << clicked.dump();
  }
  return done;
}

/// Replaces the value of an input the way typing would reach React.
bool set_input(AppSession& app, const std::string& selector, const std::string& value) {
  // Setting the value through the HTMLInputElement prototype's setter and then sending a bubbling
  // input event is what makes React notice the change. Unlike typed keys, this replaces the whole
  // value. The result is true only when the element exists.
  return app
      .execute("const i = document.querySelector(arguments[0]); if (!i) return false;"
               "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[1]);"
               "i.dispatchEvent(new Event('input', {bubbles: true})); return true;",
               json::array({selector, value})) == true;
}

// Searches the whole body, not only kPage, so text in dialogs and alerts counts too. The json dump
// turns the text into a quoted, escaped JavaScript string literal.
bool page_has(AppSession& app, const std::string& text, int timeout_ms = 30000) {
  return app.wait_for("return document.body.innerText.includes(" + json(text).dump() + ");", timeout_ms);
}

// Body text as a JSON-quoted string, used only in failure messages.
std::string page_text(AppSession& app) {
  return app.execute("return document.body.innerText;").dump();
}

// Writes a light and a dark artifact of the same state by toggling the dark class on the root
// element, named after `name` with -light.png and -dark.png.
void screenshots(AppSession& app, const std::string& name) {
  for (const bool dark : {false, true}) {
    app.execute("document.documentElement.classList.toggle('dark', arguments[0]); return true;", json::array({dark}));
    testing_support::write_screenshot_artifact(app, name + (dark ? "-dark.png" : "-light.png"));
  }
  // Ends in the light theme, so later steps and screenshots start from the same look.
  app.execute("document.documentElement.classList.toggle('dark', false); return true;");
}

// One session walks a custom provider through adding, validating, connection tests, default model,
// editing, a local model sync, clearing and deletion. Each step relies on the state the previous
// one left in openclaw.json.
TEST(E2EModelsPage, CustomProviderTestedDefaultedSyncedAndRemoved) {
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  // The proxy variables are removed from this process's environment, so that requests to the
  // loopback stubs go to them directly.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  // The chat answer text, which the successful connection test later shows verbatim.
  ModelStub stub("Hello from the e2e stub.");
  ModelStub ollama;
  ASSERT_TRUE(stub.ok());
  ASSERT_TRUE(ollama.ok());
  // The fake local-model server answers /api/tags with two models. The CORS header is needed
  // because the page fetches this URL itself from the app's origin.
  ModelStub::Route tags = ModelStub::answer(200, R"({"models":[{"name":"llama3:8b"},{"name":"qwen3:4b"}]})");
  tags.headers = {{"Access-Control-Allow-Origin", "*"}};
  ollama.route("GET", "/api/tags", tags);

  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  // Two agents, main being the default, so the test can check that the key reaches every agent's
  // store. The free port keeps the gateway off any port already taken on the machine.
  write_file(config, e2e_testing::quiet_config({{"agents", {{"list", json::array({{{"id", "main"}, {"default", true}}, {{"id", "helper"}}})}}},
                                                {"gateway", {{"port", testing_support::free_port()}}}})
                                              .dump(2));
  // The wrapper's path is kept for the config validate run after the provider is saved.
  const fs::path openclaw = testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");

  // NO_PROXY keeps the app's own requests to loopback addresses away from any proxy.
  AppSession app(home.path(), e2e_testing::peer_app_env({{"NO_PROXY", "127.0.0.1,localhost"}}));
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  // The native window, needed later so answer_shell_dialog can press keys in browser dialogs that
  // the page opens.
  const auto main_window = testing_support::find_visible_window(app.display(), 10000);
  ASSERT_TRUE(main_window.has_value());
  ASSERT_TRUE(click_button(app, "nav[aria-label=\"主导航\"]", "大模型"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-page=\"ai\"] h3');", 30000)) << page_text(app);

  // An empty configuration: the catalogue, not configured, with ollama and its defaults.
  EXPECT_EQ(app.execute("return [...document.querySelectorAll('[data-provider-id]')]"
                        ".every(e => e.innerText.includes('未配置'));"),
            true);
  // On a fresh configuration the ollama entry is selected, and its base URL field holds the local
  // default without an /api suffix.
  EXPECT_EQ(app.execute("return document.querySelector('[data-provider-id=\"ollama\"]').getAttribute('aria-current');"),
            "true");
  EXPECT_EQ(app.execute("return document.querySelector('input[placeholder=\"例如: http://127.0.0.1:11434/api\"]').value;"),
            "http://127.0.0.1:11434");
  EXPECT_EQ(app.execute("return document.querySelectorAll('[data-page=\"ai\"] article').length;"), 3);
  // With the ollama entry selected, no API key field is shown.
  EXPECT_EQ(app.execute("return !!document.querySelector('input[aria-label=\"API Key\"]');"), false);

  // A custom provider with a key and two models.
  ASSERT_TRUE(click_button(app, kPage, "添加自定义 Provider"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"]');", 10000));
  // The custom provider dialog takes an id, the stub's base URL and the key; no model has been
  // added yet.
  ASSERT_TRUE(app.send_keys("[role=\"dialog\"] input[placeholder=\"例如: custom-ai, local-api\"]", "e2e-stub"));
  ASSERT_TRUE(app.send_keys("[role=\"dialog\"] input[placeholder=\"例如: https://api.example.com/v1\"]", stub.base_url()));
  ASSERT_TRUE(app.send_keys("[role=\"dialog\"] input[placeholder=\"sk-...\"]", kKey));
  // Without a model the refusal shows where the user looks: inside the visible part of the
  // dialog and of every box that clips it.
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "确定添加"));
  // Confirming without any model is refused with an alert inside the dialog.
  ASSERT_TRUE(page_has(app, "请至少添加一个模型", 10000));
  // The alert's box must lie within the window and within every ancestor whose overflowY is not
  // visible, since only those can clip it. The script returns a reason string, so a mismatch names
  // the clipping element's class.
  EXPECT_EQ(app.execute("const a = document.querySelector('[role=\"dialog\"] [role=\"alert\"]'); if (!a) return 'none';"
                        "const r = a.getBoundingClientRect();"
                        "if (r.top < 0 || r.bottom > innerHeight) return 'outside the window';"
                        "for (let e = a.parentElement; e; e = e.parentElement) {"
                        "  if (getComputedStyle(e).overflowY === 'visible') continue;"
                        "  const c = e.getBoundingClientRect();"
                        "  if (r.top < c.top || r.bottom > c.bottom) return 'clipped by ' + e.className; }"
                        "return 'in view';"),
            "in view");
  screenshots(app, "models-custom-provider-no-model");
  // The same field is used for both models.
  const std::string model_field = "[role=\"dialog\"] input[placeholder=\"输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)\"]";
  ASSERT_TRUE(app.send_keys(model_field, "stub-model\uE007"));
  // The second model is typed but not added: the confirmation adds it.
  ASSERT_TRUE(app.send_keys(model_field, "stub-two"));
  // Exactly one pending item: stub-model is listed, while stub-two is still only in the field.
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('[role=\"dialog\"] ul[aria-label=\"待添加的模型\"] li')]"
                           ".length === 1;", 10000));
  screenshots(app, "models-custom-provider-dialog");
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "确定添加"));
  // After confirmation the saved provider must hold both models in order, stub-model first and
  // then the stub-two taken from the field.
  ASSERT_TRUE(eventually([&] { return read_json(config)["models"]["providers"].contains("e2e-stub"); }, 30000))
      << read_file(config);
  {
    const json saved = read_json(config);
    std::vector<std::string> ids;
    for (const json& model : saved["models"]["providers"]["e2e-stub"]["models"]) {
      ids.push_back(model.value("id", ""));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"stub-model", "stub-two"}));
  }
  ASSERT_TRUE(app.wait_for("const e = document.querySelector('[data-provider-id=\"e2e-stub\"]');"
                           "return !!e && e.getAttribute('aria-current') === 'true' && e.innerText.includes('已配置');",
                           30000))
      << page_text(app);
  // Every agent's auth store gets the key, and each store's mode is 0600 so only the owner can
  // read it.
  for (const char* agent : {"main", "helper"}) {
    SCOPED_TRACE(agent);
    const fs::path store = state / "agents" / agent / "agent" / "auth-profiles.json";
    EXPECT_NE(read_file(store).find(kKey), std::string::npos);
    EXPECT_EQ(file_mode(store), 0600u);
  }
  {
    // Runs the peer's own config validate on the saved file, in the same home, state folder and
    // configuration path as the app. stderr is merged into stdout so the failure message carries
    // everything the peer printed.
    const std::string command = "HOME='" + home.path().string() + "' OPENCLAW_STATE_DIR='" + state.string() +
                                "' OPENCLAW_CONFIG_PATH='" + config.string() + "' CI=true OPENCLAW_NO_AUTO_UPDATE=1 '" +
                                openclaw.string() + "' config validate --json 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    // fgets reads up to one line or 4095 bytes at a time into the buffer, and each piece is
    // appended to the output.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
      output += buffer.data();
    }
    // pclose gives the wait status, which is zero only when the command exited normally with
    // status 0, that is, when the peer accepts the file.
    EXPECT_EQ(::pclose(pipe), 0) << output;
  }

  // The connection test against the stub, then against a refusing stub.
  ASSERT_TRUE(click_button(app, kPage, "测试连通性"));
  ASSERT_TRUE(page_has(app, "连接成功")) << page_text(app);
  // The success report names the protocol and endpoint, the response time and the stub's answer
  // with its HTTP status.
  EXPECT_TRUE(page_has(app, "协议：openai-completions · 端点：/chat/completions", 1000)) << page_text(app);
  EXPECT_TRUE(page_has(app, "响应时间：", 1000));
  EXPECT_TRUE(page_has(app, "模型调用成功（openai-completions，HTTP 200）：Hello from the e2e stub.", 1000));
  app.execute("document.querySelector('[aria-label=\"连通性测试结果\"]').scrollIntoView({block: 'center'}); return true;");
  screenshots(app, "models-configured-provider");
  // The same endpoint now answers 401, so the second test must report failure and show the stub's
  // error message after the status.
  stub.route("POST", "/v1/chat/completions", ModelStub::answer(401, R"({"error":{"message":"invalid api key"}})"));
  ASSERT_TRUE(click_button(app, kPage, "测试连通性"));
  ASSERT_TRUE(page_has(app, "连接失败")) << page_text(app);
  EXPECT_TRUE(page_has(app, "HTTP 401: invalid api key", 1000)) << page_text(app);

  // Nothing listens at a loopback address: the advice names it, without a proxy; long words of
  // an answer wrap whole.
  const std::string closed = "127.0.0.1:" + std::to_string(testing_support::closed_port());
  const std::string base_field = kPage + std::string(" input[placeholder=\"例如: http://127.0.0.1:11434/api\"]");
  // set_input replaces the base URL instead of adding to the stub's URL already in the field.
  ASSERT_TRUE(set_input(app, base_field, "http://" + closed + "/v1"));
  ASSERT_TRUE(click_button(app, kPage, "测试连通性"));
  ASSERT_TRUE(page_has(app, "网络不可达，未能连接到 " + closed + "：本机的这个地址上没有服务应答。")) << page_text(app);
  // A 100 ms check: the advice for a refused loopback address must not include the proxy hint.
  EXPECT_FALSE(page_has(app, "科学上网", 100)) << page_text(app);
  app.execute("document.querySelector('[aria-label=\"连通性测试结果\"]').scrollIntoView({block: 'center'}); return true;");
  screenshots(app, "models-loopback-refused");
  // The stub's URL is restored so the next test reaches it again.
  ASSERT_TRUE(set_input(app, base_field, stub.base_url()));
  // A long error message, used to check in the screenshot that long words wrap whole; the text
  // check below only matches its opening.
  stub.route("POST", "/v1/chat/completions",
             ModelStub::answer(401, R"({"error":{"message":"Incorrect API key provided. Providers such as OpenAI, Google Gemini and Anthropic issue keys at their consoles; check the key and its organization settings, then try the connectivity test again."}})"));
  ASSERT_TRUE(click_button(app, kPage, "测试连通性"));
  ASSERT_TRUE(page_has(app, "HTTP 401: Incorrect API key provided.")) << page_text(app);
  app.execute("document.querySelector('[aria-label=\"连通性测试结果\"]').scrollIntoView({block: 'center'}); return true;");
  screenshots(app, "models-long-error");

  // The default model: set on the second model, then moved when that model leaves the list.
  ASSERT_TRUE(click_button(app, "[data-model-id=\"stub-two\"]", "设为默认"));
  ASSERT_TRUE(eventually([&] { return read_json(config)["agents"]["defaults"]["model"]["primary"] == "e2e-stub/stub-two"; },
                         30000))
      << read_file(config);
  ASSERT_TRUE(app.wait_for("return document.querySelector('[data-provider-id=\"e2e-stub\"]').innerText.includes('默认');",
                           10000));
  // Clicking the model row opens its edit dialog, where stub-two is renamed to stub-three.
  ASSERT_TRUE(app.execute("document.querySelector('[data-model-id=\"stub-two\"]').click(); return true;") == true);
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[role=\"dialog\"]');", 10000));
  ASSERT_TRUE(set_input(app, "[role=\"dialog\"] input[placeholder=\"例如: gpt-4.1, qwen-plus, deepseek-chat\"]", "stub-three"));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "保存"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-model-id=\"stub-three\"]');", 10000));
  // With stub-two gone from the list, saving moves the default from e2e-stub/stub-two to
  // e2e-stub/stub-model.
  ASSERT_TRUE(click_button(app, kPage, "保存配置"));
  ASSERT_TRUE(eventually(
      [&] { return read_json(config)["agents"]["defaults"]["model"]["primary"] == "e2e-stub/stub-model"; }, 30000))
      << read_file(config);

  // The save ends with a reload, which would refill a form edited before it.
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === '保存配置'"
                           " && !b.disabled);",
                           30000));

  // The local Ollama models, fetched by the page from the fake's /api/tags.
  ASSERT_TRUE(app.execute("document.querySelector('[data-provider-id=\"ollama\"]').click(); return true;") == true);
  // The ollama form shows its default base URL again before it is edited.
  ASSERT_TRUE(app.wait_for("return document.querySelector('input[placeholder=\"例如: http://127.0.0.1:11434/api\"]')"
                           ".value === 'http://127.0.0.1:11434';",
                           30000));
  // The base URL is the fake's origin with /api/tags/ appended; the only request the fake receives
  // is still GET /api/tags, so the page derives the tags path from this value.
  ASSERT_TRUE(set_input(app, "input[placeholder=\"例如: http://127.0.0.1:11434/api\"]", ollama.origin() + "/api/tags/"));
  // Deferred click: the sync ends in a browser alert, which would otherwise cut the script short.
  ASSERT_TRUE(click_button(app, kPage, "同步本地模型列表", true));
  // The alert's text, or nothing if no alert shows within 30 s.
  const auto synced = app.wait_for_alert(30000);
  ASSERT_TRUE(synced.has_value()) << page_text(app);
  // On a mismatch, the message lists every request the fake received, with its headers.
  EXPECT_EQ(*synced, "模型列表已同步") << [&] {
    std::string seen;
    for (const auto& r : ollama.requests()) {
      seen += r.method + " " + r.path + " " + json(r.headers).dump() + "\n";
    }
    return seen;
  }();
  // Return is pressed in the native window to close the alert; the saved ollama models then match
  // the fake's two names, in order.
  ASSERT_TRUE(answer_shell_dialog(app, *main_window, "Return"));
  const json ollama_models = read_json(config)["models"]["providers"]["ollama"]["models"];
  ASSERT_EQ(ollama_models.size(), 2u) << read_file(config);
  EXPECT_EQ(ollama_models[0]["id"], "llama3:8b");
  EXPECT_EQ(ollama_models[1]["id"], "qwen3:4b");
  // Exactly one request, so the sync neither retried nor probed other paths.
  const auto asked = ollama.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].path, "/api/tags");

  // Clearing Ollama asks first; the answer decides.
  ASSERT_TRUE(app.wait_for("return document.querySelectorAll('[data-page=\"ai\"] article').length === 2;", 30000))
      << page_text(app);
  // The clear button must be enabled; on a timeout the message lists every button with its
  // disabled flag.
  ASSERT_TRUE(app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === '清空配置'"
                           " && !b.disabled);",
                           10000))
      << app.execute("return [...document.querySelectorAll('button')].map(b => b.textContent.trim() + ':' + b.disabled)"
                     ".join(', ');")
             .dump();
  // Clearing first asks for confirmation in a browser dialog, so the click is deferred as for the
  // sync.
  ASSERT_TRUE(click_button(app, kPage, "清空配置", true));
  const auto question = app.wait_for_alert(10000);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(*question, "确认清空 Ollama (本地) 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。");
  // Return accepts the confirmation, and the ollama provider then leaves the configuration.
  ASSERT_TRUE(answer_shell_dialog(app, *main_window, "Return"));
  ASSERT_TRUE(eventually([&] { return !read_json(config)["models"]["providers"].contains("ollama"); }, 30000))
      << read_file(config);

  // Deleting the custom provider removes it and its keys.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[aria-label=\"删除服务商 e2e-stub\"]');", 30000));
  // The delete button is found by its accessible label, which names the provider.
  ASSERT_TRUE(click_button(app, kPage, "删除服务商 e2e-stub"));
  ASSERT_TRUE(app.wait_for("return document.body.innerText.includes('确认删除自定义服务商');", 10000));
  ASSERT_TRUE(click_button(app, "[role=\"dialog\"]", "确认删除"));
  ASSERT_TRUE(eventually([&] { return !read_json(config)["models"]["providers"].contains("e2e-stub"); }, 30000))
      << read_file(config);
  // Deleting also removes the key from main's auth store, not only the provider from
  // openclaw.json.
  ASSERT_TRUE(eventually(
      [&] { return read_file(state / "agents" / "main" / "agent" / "auth-profiles.json").find(kKey) == std::string::npos; },
      10000));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('[data-provider-id=\"e2e-stub\"]');", 30000));

  // The key reached no log.
  EXPECT_EQ(read_file(app.log_file()).find(kKey), std::string::npos);
  // The manager's own log in the state folder must not hold the key either.
  EXPECT_EQ(read_file(state / "logs" / "manager.log").find(kKey), std::string::npos);
}

// OpenClaw refuses the tags the page shows in its file: after the catalogue's OpenAI is saved,
// the overview still tags its media models from the catalogue, and the media page offers them.
TEST(E2EModelsPage, CatalogueProviderKeepsItsCapabilitiesAfterASave) {
  // Saving a catalogue provider must not write the manager's tags into openclaw.json, yet the
  // overview and the media page must keep showing its models' capabilities.
  auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path config = home.path() / ".openclaw" / "openclaw.json";
  // A configuration with nothing but a gateway port, so OpenAI starts out unconfigured.
  write_file(config, e2e_testing::quiet_config({{"gateway", {{"port", testing_support::free_port()}}}}).dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "大模型"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-provider-id=\"openai\"]');", 30000)) << page_text(app);
  ASSERT_TRUE(app.execute("document.querySelector('[data-provider-id=\"openai\"]').click(); return true;") == true);
  // The entry is ready once its key field and the gpt-image-2 row from the catalogue are both
  // shown.
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('input[aria-label=\"API Key\"]') &&"
                           " !!document.querySelector('[data-model-id=\"gpt-image-2\"]');",
                           10000))
      << page_text(app);
  ASSERT_TRUE(app.send_keys("input[aria-label=\"API Key\"]", kKey));
  ASSERT_TRUE(click_button(app, kPage, "保存配置"));
  ASSERT_TRUE(eventually([&] { return read_json(config)["models"]["providers"].contains("openai"); }, 30000))
      << read_file(config);
  const json stored = read_json(config)["models"]["providers"]["openai"]["models"];
  // The stored models carry no managerTags at all.
  EXPECT_EQ(stored.dump().find("managerTags"), std::string::npos) << stored.dump();

  // The overview, read again after the save.
  app.execute("window.__overview = null; window.__VEXLAN__.invoke('get_ai_config', {}).then(v => { window.__overview = v; });"
              " return true;");
  // invoke answers asynchronously; the result is parked in window.__overview, where null means not
  // yet answered.
  ASSERT_TRUE(app.wait_for("return window.__overview !== null;", 30000));
  const json overview = app.execute("return window.__overview;");
  // Each model's tags keyed as provider name and model id joined by a slash, as in
  // openai/gpt-image-2.
  std::map<std::string, json> tags;
  for (const json& provider : overview["configured_providers"]) {
    for (const json& model : provider["models"]) {
      tags[provider["name"].get<std::string>() + "/" + model["id"].get<std::string>()] = model["managerTags"];
    }
  }
  // The tags come from the catalogue even though the saved file holds none.
  EXPECT_EQ(tags["openai/gpt-image-2"], json({"image-generation"})) << overview.dump();
  EXPECT_EQ(tags["openai/sora-2"], json({"video-generation"}));
  EXPECT_EQ(tags["openai/gpt-4o-mini-tts"], json({"tts"}));
  EXPECT_EQ(tags["openai/gpt-5.4"], json({"text", "image-understanding"}));
  ASSERT_TRUE(app.wait_for("return document.querySelector('[data-model-id=\"gpt-image-2\"]')?.innerText.includes('图片生成') ?? false;",
                           30000))
      << page_text(app);

  // The media page offers the image model for generation, and no chat model for audio.
  ASSERT_TRUE(e2e_testing::open_page(app, "多模态能力"));
  ASSERT_TRUE(app.wait_for("const p = document.querySelector('[data-page=\"multimodal\"]');"
                           "return !!p && !p.querySelector('[aria-label=\"加载中\"]') &&"
                           " [...p.querySelectorAll('button')].some(b => b.textContent.trim() === '保存多模态配置' && !b.disabled);",
                           30000))
      << page_text(app);
  // Opens a section of the MULTIMODAL navigation by the text of its button's first span; returns
  // false when no button has that title.
  const auto open_section = [&](const std::string& title) {
    return app.execute("const b = [...document.querySelectorAll('[aria-label=\"MULTIMODAL\"] button')]"
                       "  .find(b => b.querySelector('span')?.textContent === arguments[0]);"
                       "if (!b) return false; b.click(); return true;",
                       json::array({title})) == true;
  };
  // The values of a select's options, or an empty array when the select is not there.
  const auto options = [&](const std::string& selector) {
    return app.execute("return [...(document.querySelector(arguments[0])?.options ?? [])].map(o => o.value);",
                       json::array({selector}));
  };
  ASSERT_TRUE(open_section("图片"));
  ASSERT_TRUE(click_button(app, "[data-page=\"multimodal\"]", "图片生成"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('#image-gen-0');", 10000)) << page_text(app);
  // The empty first option followed by only the image generation model.
  EXPECT_EQ(options("#image-gen-0"), json({"", "openai/gpt-image-2"}));
  testing_support::write_screenshot_artifact(app, "multimodal-openai-image-generation.png");
  ASSERT_TRUE(open_section("音频"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('[data-testid=\"entry-audio-0\"] select[id$=\"-model\"]');", 10000));
  // The audio model choice offers only the transcription model and no chat model.
  EXPECT_EQ(options("[data-testid=\"entry-audio-0\"] select[id$=\"-model\"]"), json({"", "openai/gpt-4o-transcribe"}));
}

}  // namespace
