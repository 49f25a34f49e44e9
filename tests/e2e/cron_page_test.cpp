// The scheduled-tasks page in the real window against the real OpenClaw gateway on a loopback
// port: a job created from a preset chip with a time zone and two tools, edited, stopped and
// started, run (without a model key the run fails, which is what its history shows) and
// deleted after the shell's confirmation. Each step is checked on the page and through
// OpenClaw's own `openclaw cron` command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cron/runner.h"
#include "e2e/e2e_files.h"
#include "e2e/page_helpers.h"
#include "store/store_fixture.h"
#include "support/other_user_listener.h"
#include "support/peer.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

using e2e_testing::answer_shell_dialog;
using e2e_testing::click_button;
using e2e_testing::eventually;
using e2e_testing::page_text;
using store_testing::read_file;
using store_testing::write_file;

const std::string kPage = "[data-page=\"cron\"]";
const std::string kCreate = "section[aria-label=\"新建任务\"]";
const std::string kDialog = "[role=\"dialog\"]";
const std::string kCard = "article[data-job-id]";

// Page-side helpers, defined once per call: the control a <label> names inside a scope, and a
// value set on a React-controlled control as the user's typing would.
const std::string kScript =
    "const labelled = (scope, text) => {"
    "  const root = document.querySelector(scope); if (!root) return null;"
    "  const label = [...root.querySelectorAll('label')].find(l => l.textContent.trim() === text);"
    "  return label && label.htmlFor ? document.getElementById(label.htmlFor) : null; };"
    "const setValue = (el, value) => {"
    "  const proto = Object.getPrototypeOf(el);"
    "  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);"
    "  el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true})); };"
    "const card = (id) => document.querySelector(`article[data-job-id=\"${id}\"]`);"
    "const row = (id, label) => {"
    "  const c = card(id); if (!c) return null;"
    "  const d = [...c.querySelectorAll('dl > div')].find(d => d.querySelector('dt')?.textContent === label);"
    "  return d ? d.querySelector('dd').textContent : null; };";

json run(AppSession& app, const std::string& body, const json& args = json::array()) {
  return app.execute(kScript + body, args);
}

/// Sets the control labelled `label` inside `scope`; false when there is none.
bool set_labelled(AppSession& app, const std::string& scope, const std::string& label, const std::string& value) {
  return run(app,
             "const el = labelled(arguments[0], arguments[1]); if (!el || el.disabled) return false;"
             "setValue(el, arguments[2]); return el.value === arguments[2];",
             json::array({scope, label, value})) == true;
}

std::string labelled_value(AppSession& app, const std::string& scope, const std::string& label) {
  const json value = run(app, "return labelled(arguments[0], arguments[1])?.value ?? null;", json::array({scope, label}));
  return value.is_string() ? value.get<std::string>() : "<none>";
}

/// The value of the card's row `label` ("调度：" …), or "<none>".
std::string card_row(AppSession& app, const std::string& id, const std::string& label) {
  const json value = run(app, "return row(arguments[0], arguments[1]);", json::array({id, label}));
  return value.is_string() ? value.get<std::string>() : "<none>";
}

/// Waits until the card's row `label` reads `expected`.
bool card_row_is(AppSession& app, const std::string& id, const std::string& label, const std::string& expected,
                 int timeout_ms = 60000) {
  return eventually([&] { return card_row(app, id, label) == expected; }, timeout_ms);
}

/// Waits for the list's reload to end: the refresh button enabled again and no card busy.
bool page_idle(AppSession& app) {
  return app.wait_for("const p = document.querySelector('" + kPage + "'); if (!p) return false;"
                      "const b = [...p.querySelectorAll('button')].find(b => b.textContent.trim() === '刷新列表');"
                      "return !!b && !b.disabled && ![...p.querySelectorAll('article button')].some(b => b.disabled);",
                      90000);
}

/// Waits for a job card. The list is read through `openclaw cron list` with its fixed 20 s
/// limit, which a busy machine can exceed: a read that timed out is asked again, as a user
/// would with "刷新列表", at most three times.
bool card_listed(AppSession& app) {
  return app.wait_for("const p = document.querySelector('" + kPage + "'); if (!p) return false;"
                      "if (p.querySelector('" + kCard + "')) return true;"
                      "const b = [...p.querySelectorAll('button')].find(b => b.textContent.trim() === '刷新列表');"
                      "if (b && !b.disabled && p.innerText.includes('读取 Cron 任务失败') && p.innerText.includes('超时')"
                      " && (window.__cronRetries ?? 0) < 3) { window.__cronRetries = (window.__cronRetries ?? 0) + 1; b.click(); }"
                      "return false;",
                      90000);
}

/// Clicks the card's button `text` once it is enabled.
bool click_card_button(AppSession& app, const std::string& id, const std::string& text) {
  return app.wait_for("const c = document.querySelector(`article[data-job-id=\"" + id + "\"]`);"
                      "const b = c && [...c.querySelectorAll('button')].find(b => b.textContent.trim() === " +
                          json(text).dump() + ");"
                          "if (!b || b.disabled) return false; b.click(); return true;",
                      90000);
}

/// Toggles the tool picker's option `id` inside `scope`.
bool toggle_tool(AppSession& app, const std::string& scope, const std::string& id) {
  return app
      .execute("const g = document.querySelector(arguments[0] + ' [role=\"group\"][aria-label=\"Tools 白名单\"]');"
               "const o = g && [...g.querySelectorAll('[role=\"option\"]')]"
               "  .find(o => o.querySelector('.font-mono')?.textContent === arguments[1]);"
               "if (!o) return false; o.click(); return true;",
               json::array({scope, id}))
      .get<bool>();
}

/// Opens or closes the tool picker inside `scope`.
bool press_tool_picker(AppSession& app, const std::string& scope) {
  return app
      .execute("const g = document.querySelector(arguments[0] + ' [role=\"group\"][aria-label=\"Tools 白名单\"]');"
               "const b = g && g.querySelector('button[aria-haspopup]'); if (!b || b.disabled) return false;"
               "b.click(); return true;",
               json::array({scope}))
      .get<bool>();
}

/// What `openclaw cron {args}` prints as JSON, read in this process; a failure fails the test.
json cli(const std::vector<std::string>& args) {
  const auto out = cron::run_cron_command(args, 120);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return out ? json::parse(out->dump()) : json::object();
}

json cli_job(const std::string& id) {
  for (const json& job : cli({"cron", "list", "--json", "--all"}).value("jobs", json::array())) {
    if (job.value("id", "") == id) {
      return job;
    }
  }
  return nullptr;
}

TEST(E2ECronPage, JobCreatedEditedStoppedRunAndDeleted) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  const int port = testing_support::free_port();
  write_file(config, e2e_testing::quiet_config({{"logging", {{"file", (state / "logs" / "openclaw.log").string()}}},
                                                {"gateway",
                                                 {{"mode", "local"},
                                                  {"bind", "loopback"},
                                                  {"port", port},
                                                  {"auth", {{"mode", "token"}, {"token", "e2e-cron-token-0123456789"}}}}}})
                                              .dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");

  // The gateway and this process's own CLI checks run in the app's home.
  testing_support::set_peer_test_environment();
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("OPENCLAW_STATE_DIR", state.c_str(), 1);
  ::setenv("OPENCLAW_CONFIG_PATH", config.c_str(), 1);
  testing_support::ChildProcess gateway;
  ASSERT_TRUE(testing_support::start_peer_gateway(gateway, *peer, port, home.path() / "gateway.log"))
      << read_file(home.path() / "gateway.log");

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "定时任务"));
  const auto main_window = testing_support::find_visible_window(app.display(), 10000);
  ASSERT_TRUE(main_window.has_value());
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "还没有 Cron 任务，先在下方创建一个。", 90000)) << page_text(app);

  // The create form: a name, the Monday chip, a zone, a message and two tools.
  const std::string name = "周报汇总";
  ASSERT_TRUE(app.send_keys(kCreate + " input[placeholder=\"例如：早报总结\"]", name));
  ASSERT_TRUE(click_button(app, kCreate + " [role=\"group\"][aria-label=\"常用调度\"]", "每周一 09:00"));
  EXPECT_EQ(labelled_value(app, kCreate, "调度值"), "0 9 * * 1");
  ASSERT_TRUE(set_labelled(app, kCreate, "时区", "Asia/Shanghai"));
  ASSERT_TRUE(app.send_keys(kCreate + " textarea[placeholder=\"例如：总结昨天的运营数据并给出 3 条建议\"]",
                            "汇总本周的工单"));
  ASSERT_TRUE(press_tool_picker(app, kCreate));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + kCreate + " [role=\"listbox\"]');", 10000));
  ASSERT_TRUE(toggle_tool(app, kCreate, "read"));
  ASSERT_TRUE(toggle_tool(app, kCreate, "web_search"));
  ASSERT_TRUE(press_tool_picker(app, kCreate));
  ASSERT_TRUE(app.wait_for("const l = document.querySelector('" + kCreate +
                               " ul[aria-label=\"Tools 白名单已选\"]');"
                               "return !!l && l.innerText.includes('读取文件') && l.innerText.includes('网页搜索');",
                           10000))
      << page_text(app);
  app.execute("document.querySelector(arguments[0]).scrollIntoView({block: 'start'}); return true;",
              json::array({kCreate}));
  testing_support::write_screenshot_artifact(app, "cron-create-form.png");

  // Delivery stays at the form's default, which is internal.
  EXPECT_EQ(run(app, "const b = [...document.querySelectorAll(arguments[0] + ' label')]"
                     "  .find(l => l.textContent.includes('勾选则仅内部运行'))?.querySelector('input[type=\"checkbox\"]');"
                     "return b ? b.checked : null;",
                json::array({kCreate})),
            true);

  ASSERT_TRUE(click_button(app, kCreate, "创建任务"));
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "Cron 任务已创建", 90000)) << page_text(app);
  ASSERT_TRUE(card_listed(app)) << page_text(app);
  const std::string id =
      app.execute("return document.querySelector('" + kCard + "').getAttribute('data-job-id');").get<std::string>();
  EXPECT_EQ(app.execute("return document.querySelector('" + kCard + "').getAttribute('aria-label');"), name);
  EXPECT_EQ(card_row(app, id, "类型："), "Cron");
  EXPECT_EQ(card_row(app, id, "调度："), "0 9 * * 1 (Asia/Shanghai)");
  EXPECT_EQ(card_row(app, id, "时区："), "Asia/Shanghai");
  EXPECT_EQ(card_row(app, id, "Tools："), "read, web_search");
  EXPECT_EQ(card_row(app, id, "投递："), "内部运行");
  // The form is back to its defaults.
  EXPECT_EQ(labelled_value(app, kCreate, "任务名称"), "");
  EXPECT_EQ(labelled_value(app, kCreate, "调度值"), "0 9 * * *");
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  app.execute("document.querySelector('" + kPage + "').scrollIntoView({block: 'start'}); return true;");
  testing_support::write_screenshot_artifact(app, "cron-list.png");

  json job = cli_job(id);
  ASSERT_TRUE(job.is_object()) << "not listed by openclaw cron list";
  EXPECT_EQ(job["name"], name);
  EXPECT_EQ(job["schedule"], (json{{"kind", "cron"}, {"expr", "0 9 * * 1"}, {"tz", "Asia/Shanghai"}})) << job.dump();
  EXPECT_EQ(job["payload"]["message"], "汇总本周的工单") << job.dump();
  EXPECT_EQ(job["payload"]["toolsAllow"], (json{"read", "web_search"})) << job.dump();
  // A job made with the form's defaults is not announced to a chat channel.
  EXPECT_EQ(job["delivery"]["mode"], "none") << job.dump();

  // Edit: the modal holds the job; a new name, the tools cleared.
  ASSERT_TRUE(click_card_button(app, id, "编辑"));
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('" + kDialog + " form[aria-label=\"编辑 Cron 任务\"]');",
                           10000));
  EXPECT_EQ(labelled_value(app, kDialog, "任务名称"), name);
  EXPECT_EQ(labelled_value(app, kDialog, "调度值"), "0 9 * * 1");
  EXPECT_EQ(labelled_value(app, kDialog, "时区"), "Asia/Shanghai");
  const std::string renamed = "周报汇总（周一）";
  ASSERT_TRUE(set_labelled(app, kDialog, "任务名称", renamed));
  ASSERT_TRUE(click_button(app, kDialog + " [role=\"group\"][aria-label=\"Tools 白名单\"]", "清空"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('" + kDialog + " ul[aria-label=\"Tools 白名单已选\"]');",
                           10000));
  ASSERT_TRUE(click_button(app, kDialog, "保存修改"));
  ASSERT_TRUE(app.wait_for("return !document.querySelector('" + kDialog + "');", 90000)) << page_text(app);
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "任务已更新", 10000)) << page_text(app);
  EXPECT_TRUE(card_row_is(app, id, "Tools：", "默认")) << page_text(app);
  EXPECT_TRUE(app.wait_for("return document.querySelector(`article[data-job-id=\"" + id +
                               "\"]`)?.getAttribute('aria-label') === " + json(renamed).dump() + ";",
                           60000));
  EXPECT_EQ(card_row(app, id, "调度："), "0 9 * * 1 (Asia/Shanghai)");

  // Stop it: the badge and the button follow.
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  ASSERT_TRUE(click_card_button(app, id, "停用"));
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "任务已停用", 90000)) << page_text(app);
  EXPECT_TRUE(app.wait_for("const c = document.querySelector(`article[data-job-id=\"" + id + "\"]`);"
                           "return c?.querySelector('[aria-label=\"任务状态\"]')?.textContent === '已停用' &&"
                           "  [...c.querySelectorAll('button')].some(b => b.textContent.trim() === '启用');",
                           60000))
      << page_text(app);
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  job = cli_job(id);
  ASSERT_TRUE(job.is_object());
  EXPECT_EQ(job["name"], renamed);
  EXPECT_EQ(job["enabled"], false);
  EXPECT_FALSE(job["payload"].contains("toolsAllow") && !job["payload"]["toolsAllow"].empty()) << job.dump();
  EXPECT_EQ(job["schedule"]["tz"], "Asia/Shanghai") << job.dump();

  // And start it again.
  ASSERT_TRUE(click_card_button(app, id, "启用"));
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "任务已启用", 90000)) << page_text(app);
  EXPECT_TRUE(app.wait_for("const c = document.querySelector(`article[data-job-id=\"" + id + "\"]`);"
                           "return !!c && c.querySelector('[aria-label=\"任务状态\"]')?.textContent !== '已停用' &&"
                           "  [...c.querySelectorAll('button')].some(b => b.textContent.trim() === '停用');",
                           60000))
      << page_text(app);

  // Run it now; with no model key the run ends in an error, which OpenClaw records.
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  ASSERT_TRUE(click_card_button(app, id, "立即执行"));
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "任务已提交执行", 90000)) << page_text(app);
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  json entries;
  ASSERT_TRUE(eventually(
      [&] {
        entries = cli({"cron", "runs", "--id", id, "--limit", "5"}).value("entries", json::array());
        return !entries.empty() && entries[0].value("status", "") != "running";
      },
      120000))
      << entries.dump();
  EXPECT_EQ(entries[0]["status"], "error") << entries.dump();
  EXPECT_EQ(cli_job(id).value("enabled", false), true);

  ASSERT_TRUE(click_card_button(app, id, "运行历史"));
  ASSERT_TRUE(app.wait_for("const d = document.querySelector('" + kDialog + "');"
                           "return !!d && d.innerText.includes(" + json("运行历史 · " + renamed).dump() + ") &&"
                           "  !!d.querySelector('ul[aria-label=\"运行记录\"] li');",
                           90000))
      << page_text(app);
  const json entry = app.execute("const li = document.querySelector('" + kDialog +
                                 " ul[aria-label=\"运行记录\"] li'); return li.innerText;");
  const std::string shown = entry.get<std::string>();
  EXPECT_NE(shown.find("error"), std::string::npos) << shown;
  EXPECT_NE(shown.find(entries[0].value("runId", "<no run id>")), std::string::npos) << shown;
  EXPECT_NE(shown.find("No API key found"), std::string::npos) << shown;
  for (const char* label : {"开始：", "结束："}) {
    SCOPED_TRACE(label);
    const auto at = shown.find(label);
    ASSERT_NE(at, std::string::npos) << shown;
    // A time in the zh-CN form (it starts with the year), never "暂无".
    EXPECT_EQ(shown.substr(at + std::string(label).size(), 2), "20") << shown;
  }
  testing_support::write_screenshot_artifact(app, "cron-history.png");
  ASSERT_TRUE(app.execute("document.querySelector('" + kDialog + " button[aria-label=\"关闭\"]').click(); return true;")
                  .get<bool>());
  ASSERT_TRUE(app.wait_for("return !document.querySelector('" + kDialog + "');", 10000));

  // Delete it after the shell's confirmation. The click happens after the script returns, so the
  // confirmation it opens does not cut the script short.
  ASSERT_TRUE(page_idle(app)) << page_text(app);
  ASSERT_TRUE(app.execute("const c = document.querySelector(`article[data-job-id=\"" + id + "\"]`);"
                          "const b = c && [...c.querySelectorAll('button')].find(b => b.textContent.trim() === '删除');"
                          "if (!b || b.disabled) return false; setTimeout(() => b.click(), 300); return true;")
                  .get<bool>());
  const auto question = app.wait_for_alert(10000);
  ASSERT_TRUE(question.has_value()) << page_text(app);
  EXPECT_EQ(*question, "确认删除 Cron 任务“" + renamed + "”吗？");
  ASSERT_TRUE(answer_shell_dialog(app, *main_window, "Return"));
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "任务已删除", 90000)) << page_text(app);
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", "还没有 Cron 任务，先在下方创建一个。", 90000)) << page_text(app);
  EXPECT_TRUE(cli_job(id).is_null());
}

// Another user's program answering on the gateway's port would be sent the token by every
// `openclaw cron` the page runs: the page names the port's holder instead, and nothing connects.
TEST(E2ECronPage, AnotherUsersListenerOnThePortIsNamedAndSentNoToken) {
  const auto peer = testing_support::find_peer();
  if (!peer) {
    GTEST_SKIP() << "the OpenClaw peer is not installed";
  }
  if (const std::string why = testing_support::OtherUserListener::unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  testing_support::TempDir home;
  const fs::path state = home.path() / ".openclaw";
  const fs::path config = state / "openclaw.json";
  const int port = testing_support::free_port();
  const std::string token = "e2e-cron-token-0123456789";
  write_file(config, e2e_testing::quiet_config({{"gateway",
                                                 {{"mode", "local"},
                                                  {"bind", "loopback"},
                                                  {"port", port},
                                                  {"auth", {{"mode", "token"}, {"token", token}}}}}})
                         .dump(2));
  testing_support::write_openclaw_command(*peer, home.path() / ".npm-global" / "bin");
  testing_support::OtherUserListener stranger;
  ASSERT_TRUE(stranger.start(static_cast<std::uint16_t>(port))) << stranger.log();

  AppSession app(home.path(), e2e_testing::peer_app_env());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(e2e_testing::open_page(app, "定时任务"));
  const std::string told = "端口 " + std::to_string(port) + " 已被其他用户的程序占用";
  ASSERT_TRUE(e2e_testing::page_shows(app, "cron", told, 60000)) << page_text(app);
  e2e_testing::screenshots_in_both_themes(app, "cron-port-of-another-user");

  const std::string sent = stranger.record();
  EXPECT_EQ(sent.find(token), std::string::npos) << sent;
  EXPECT_EQ(sent.find("REQUEST"), std::string::npos) << "nothing connected to it:\n" << sent;
}

}  // namespace
