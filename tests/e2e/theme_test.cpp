// Every page in both themes, as the user sees it: in the dark theme each visible text field,
// select and button reads against its ground, and at the window's smallest size every page
// fits its width and no button label wraps. The screenshots of each page in both themes stay
// under the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/page_helpers.h"
#include "support/temp_dir.h"
#include "support/webdriver.h"
#include "support/xdisplay.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AppSession;

namespace {

struct Page {
  const char* label;
  const char* id;
};

const std::vector<Page> kPages = {
    {"仪表盘", "dashboard"}, {"日志中心", "logs"},  {"大模型", "ai"},         {"多模态能力", "multimodal"},
    {"代理", "agents"},      {"连接渠道", "channels"}, {"技能库", "skills"},    {"定时任务", "cron"},
    {"记忆中心", "memory"},  {"安全扫描", "security"}, {"系统设置", "settings"}, {"关于", "about"},
};

// The controls whose text reads worse than 4.5:1 against the ground drawn under them. The
// ground is the element's background composed over its ancestors' down to the first opaque
// one; disabled controls, hidden ones, the terminal's own input and buttons that draw neither
// text nor an icon in their colour (a switch) are left out.
const char* const kLowContrast = R"JS(
const parse = (text) => {
  const m = /rgba?\(([^)]+)\)/.exec(text);
  if (!m) return null;
  const p = m[1].split(',').map((s) => parseFloat(s));
  return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
};
const over = (top, bottom) => {
  const a = top.a + bottom.a * (1 - top.a);
  const mix = (t, b) => (t * top.a + b * bottom.a * (1 - top.a)) / a;
  return { r: mix(top.r, bottom.r), g: mix(top.g, bottom.g), b: mix(top.b, bottom.b), a };
};
const ground = (element) => {
  const layers = [];
  for (let e = element; e; e = e.parentElement) {
    const c = parse(getComputedStyle(e).backgroundColor);
    if (c && c.a > 0) {
      layers.push(c);
      if (c.a >= 1) break;
    }
  }
  let g = { r: 255, g: 255, b: 255, a: 1 };
  for (let i = layers.length - 1; i >= 0; i -= 1) g = over(layers[i], g);
  return g;
};
const luminance = (c) => {
  const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
  return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
};
const shown = (e) => {
  if (e.disabled || e.closest('[data-terminal-session]')) return false;
  if (e.tagName === 'BUTTON' && !e.textContent.trim() && !e.querySelector('svg')) return false;
  const r = e.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return false;
  for (let a = e; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.visibility === 'hidden' || s.display === 'none' || parseFloat(s.opacity) === 0) return false;
  }
  return true;
};
const selector = 'button, select, textarea, input:not([type=checkbox]):not([type=radio]):not([type=range]):not([type=hidden]):not([type=color]):not([type=file])';
const bad = [];
for (const e of document.querySelectorAll(selector)) {
  if (!shown(e)) continue;
  const bg = ground(e);
  const fg = over(parse(getComputedStyle(e).color), bg);
  const [hi, lo] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
  const ratio = (hi + 0.05) / (lo + 0.05);
  if (ratio < 4.5) {
    const name = (e.getAttribute('aria-label') || e.textContent || e.getAttribute('placeholder') || e.name || '').trim().slice(0, 40);
    bad.push(`${e.tagName.toLowerCase()} "${name}" ${ratio.toFixed(2)}:1 (${getComputedStyle(e).color} on rgb(${Math.round(bg.r)}, ${Math.round(bg.g)}, ${Math.round(bg.b)}))`);
  }
}
return bad;
)JS";

// The buttons whose label, their first text, runs over more than one line. The text is measured
// on its own: an icon beside it is no second line, nor is a note under it (a card's header).
const char* const kWrappedButtons = R"JS(
const wrapped = [];
for (const b of document.querySelectorAll('button')) {
  const r = b.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) continue;
  const texts = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
  let label = texts.nextNode();
  while (label && !label.textContent.trim()) label = texts.nextNode();
  if (!label) continue;
  const range = document.createRange();
  range.selectNodeContents(label);
  const lines = [...range.getClientRects()].filter((l) => l.width > 0 && l.height > 0);
  if (lines.some((l) => lines.some((m) => m.top >= l.bottom - 1))) wrapped.push(label.textContent.trim().slice(0, 40));
}
return wrapped;
)JS";

// What runs over its box sideways: the document, every box that scrolls (a horizontal
// scrollbar), and every box that clips its content (cut off at its edge). A box that cuts its
// text with an ellipsis on purpose is left out, and so are boxes too small to be seen.
const char* const kHorizontalOverflow = R"JS(
const name = (e) => {
  const label = e.getAttribute('aria-label') || e.getAttribute('data-page') || '';
  const text = (e.innerText || '').trim().split('\n')[0].slice(0, 30);
  return `${e.tagName.toLowerCase()}${label ? `[${label}]` : ''} "${text}"`;
};
const over = [];
const doc = document.scrollingElement || document.documentElement;
if (doc.scrollWidth > doc.clientWidth + 1) over.push(`document ${doc.scrollWidth} > ${doc.clientWidth}`);
for (const e of document.body.querySelectorAll('*')) {
  if (e.clientWidth < 4 || e.clientHeight < 4 || e.closest('[data-terminal-session]')) continue;
  const s = getComputedStyle(e);
  if (s.overflowX === 'visible' || s.textOverflow === 'ellipsis') continue;
  if (e.scrollWidth > e.clientWidth + 1) over.push(`${name(e)} ${s.overflowX} ${e.scrollWidth} > ${e.clientWidth}`);
}
return over;
)JS";

fs::path theme_artifacts() {
  fs::path dir = fs::path(VEXLAN_BINARY).parent_path() / "test-artifacts" / "themes";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// Clicks the page's entry in the navigation until the page alone is shown: right after a
// reload the navigation can be drawn before it answers.
bool show_page(AppSession& app, const Page& page) {
  return app.wait_for("const id = " + json(page.id).dump() + ";"
                      "const pages = [...document.querySelectorAll('[data-page]')];"
                      "if (pages.length === 1 && pages[0].dataset.page === id) return true;"
                      "const nav = document.querySelector('nav[aria-label=\"主导航\"]');"
                      "const b = nav && [...nav.querySelectorAll('button')].find(b => b.textContent.trim() === " +
                          json(page.label).dump() + ");"
                      "if (b && !b.disabled) b.click();"
                      "return false;",
                      15000);
}

// Lets a page load what it reads and the transition end.
void settle(AppSession& app) {
  app.execute_async("const done = arguments[0]; document.fonts.ready.then(() => setTimeout(() =>"
                    " requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 1500));");
}

void save(AppSession& app, const std::string& name) {
  const std::string png = app.screenshot_png();
  ASSERT_GT(png.size(), 1000u) << name;
  std::ofstream(theme_artifacts() / name, std::ios::binary) << png;
}

bool reload_with(AppSession& app, const std::string& theme) {
  app.execute("localStorage.setItem('vexlan-theme', arguments[0]);"
              "localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true'); location.reload(); return true;",
              json::array({theme}));
  return app.wait_for(std::string("return document.documentElement.classList.contains('dark') === ") +
                          (theme == "dark" ? "true" : "false") +
                          " && !!document.querySelector('nav[aria-label=\"主导航\"]') && !!document.querySelector('[data-page]');",
                      30000);
}

}  // namespace

TEST(E2ETheme, EveryPageReadsInTheDarkThemeAndBothThemesAreKept) {
  testing_support::TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));

  for (const std::string theme : {"dark", "light"}) {
    ASSERT_TRUE(reload_with(app, theme)) << theme;
    for (const Page& page : kPages) {
      SCOPED_TRACE(std::string(page.id) + " " + theme);
      ASSERT_TRUE(show_page(app, page)) << e2e_testing::page_text(app);
      settle(app);
      if (theme == "dark") {
        EXPECT_EQ(app.execute(kLowContrast), json::array());
      }
      save(app, std::string(page.id) + "-" + theme + ".png");
    }
  }
}

TEST(E2ETheme, EveryPageFitsTheSmallestWindowWithoutWrappedButtons) {
  testing_support::TempDir home;
  AppSession app(home.path());
  ASSERT_TRUE(app.ok()) << app.error();
  ASSERT_TRUE(app.wait_for("return !!document.querySelector('nav[aria-label=\"主导航\"]');", 30000));
  const auto window = testing_support::find_visible_window(app.display(), 10000);
  ASSERT_TRUE(window.has_value());
  testing_support::xdotool(app.display(), {"windowsize", std::to_string(*window), "900", "600"});
  ASSERT_TRUE(app.wait_for("return window.innerWidth <= 900;", 10000))
      << app.execute("return [window.innerWidth, window.innerHeight];").dump();

  for (const std::string theme : {"light", "dark"}) {
    ASSERT_TRUE(reload_with(app, theme)) << theme;
    for (const Page& page : kPages) {
      SCOPED_TRACE(std::string(page.id) + " " + theme);
      ASSERT_TRUE(show_page(app, page)) << e2e_testing::page_text(app);
      settle(app);
      EXPECT_EQ(app.execute(kWrappedButtons), json::array());
      EXPECT_EQ(app.execute(kHorizontalOverflow), json::array());
      save(app, std::string(page.id) + "-900x600-" + theme + ".png");
    }
  }
}
