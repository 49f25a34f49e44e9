// install_openclaw and update_openclaw through the dispatcher with stand-in archives: a Node.js
// that runs its script with bash, and an openclaw.mjs that records its arguments.

#include "install/openclaw_deploy.h"

#include <gtest/gtest.h>

#include <map>

#include "install/install_fixture.h"
#include "support/download_server.h"
#include "support/webdriver.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using install_testing::InstallerEvents;
using install_testing::InstallTest;
using nlohmann::json;
using store_testing::call_command;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::DownloadServer;
using testing_support::ZipBuilder;

constexpr const char* kNodeZip = "/base/linux-x64/node.zip";
constexpr const char* kOpenclawZip = "/base/linux-x64/OpenClaw.zip";
constexpr const char* kStandinVersion = "OpenClaw 2026.5.7 (stand-in)";
// Answers --version with v22.9.0 and otherwise runs its arguments with bash. This is how the bash
// entry script runs when the installer invokes it through node.
constexpr const char* kStandinNode =
    "#!/bin/bash\nif [ \"${1:-}\" = --version ]; then echo v22.9.0; exit 0; fi\nexec /bin/bash \"$@\"\n";

/// Every file, folder and link below `root` with its content (or target) and mode.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are paths relative to root. Values are the mode, a colon, then the content for files or
  // "-> target" for links; folders get only the mode. Two equal snapshots therefore mean no entry,
  // content, mode or link changed.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    std::string what = std::to_string(file_mode(entry.path())) + ":";
    if (entry.is_symlink()) {
      what += "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      what += read_file(entry.path());
    }
    out[name] = what;
  }
  return out;
}

std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that comparisons do not depend on directory order.
  std::sort(names.begin(), names.end());
  return names;
}

class OpenclawDeployTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(m_server.ok());
    download_from(m_server);
    m_events = install_testing::capture_installer_events();
    m_args = m_root / "openclaw-args.txt";
  }
  void TearDown() override {
    install_testing::release_installer_events();
    InstallTest::TearDown();
  }

  fs::path install_root() const { return m_home / "openclaw"; }
  fs::path node() const { return install_root() / ".runtime" / "node" / "bin" / "node"; }

  /// The stand-in entry script: records each run's arguments on one line.
  std::string standin_entry() const {
    // "$*" joins the arguments with single spaces, so the tests compare whole joined lines. An
    // argument containing spaces cannot be told apart from several.
    return "#!/bin/bash\nprintf '%s\\n' \"$*\" >> '" + m_args.string() +
           "'\nif [ \"${1:-}\" = --version ]; then echo '" + kStandinVersion + "'; fi\n";
  }

  /// A package with the three required entries (less `missing`), two packaged extensions
  /// and, when given, the two configuration manifests.
  ZipBuilder package(std::string_view missing = "", std::optional<std::string> general = {},
                     std::optional<std::string> platform = {}) const {
    ZipBuilder zip;
    // Entries sit under an openclaw/ top folder. missing drops one of openclaw.mjs, dist or
    // node_modules, which the incomplete-package test shows are required.
    zip.folder("openclaw/").file("openclaw/package.json", R"({"name":"openclaw"})", 0644);
    if (missing != "openclaw.mjs") zip.file("openclaw/openclaw.mjs", standin_entry(), 0755);
    if (missing != "dist") zip.file("openclaw/dist/index.js", "// new dist", 0644);
    if (missing != "node_modules") zip.file("openclaw/node_modules/dep/index.js", "// dep", 0644);
    // memory-core is also placed in the global extensions folder by one test, where it is removed
    // as a duplicate of this packaged one.
    zip.file("openclaw/extensions/openclaw-weixin/package.json", R"({"name":"weixin","v":2})", 0644)
        .file("openclaw/extensions/memory-core/openclaw.plugin.json", "{}", 0644);
    if (general) zip.file("openclaw/config-manifests/openclaw-config.json", *general, 0644);
    if (platform) zip.file("openclaw/config-manifests/openclaw-config.linux.json", *platform, 0644);
    return zip;
  }

  void serve(const char* path, const ZipBuilder& zip) {
    // The zip is written under the test root with the route's file name, then served with its
    // digest.
    const fs::path file = m_root / fs::path(path).filename();
    ASSERT_EQ(zip.write(file), "");
    m_server.set_with_digest(path, read_file(file));
  }
  void serve_node() {
    serve(kNodeZip, ZipBuilder().file("node-v22.9.0-linux-x64/bin/node", kStandinNode, 0755));
  }

  /// An installed older version: the stand-in runtime and entry, and files the new one lacks.
  void install_old_version() {
    // The .runtime marker shows the runtime folder survives a reinstall. old.txt, dist/old.js and
    // node_modules/old-dep are absent from the new package and must be gone afterwards.
    write_file(node(), kStandinNode);
    fs::permissions(node(), fs::perms(0755));
    write_file(install_root() / ".runtime" / "marker", "runtime");
    write_file(install_root() / "openclaw.mjs", standin_entry());
    write_file(install_root() / "old.txt", "old");
    write_file(install_root() / "dist" / "old.js", "// old dist");
    write_file(install_root() / "node_modules" / "old-dep" / "index.js", "// old dep");
  }

  json call(std::string_view command) {
    const auto answer = call_command(command, json::object());
    EXPECT_TRUE(answer.ok) << answer.json_text;
    return json::parse(answer.json_text);
  }

  /// The recorded openclaw runs, one argument line each.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(m_args));
    // One line per recorded run, in run order.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool logged_line(const std::string& line) const {
    const auto lines = logged();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::size_t log_index(const std::string& line) const {
    const auto lines = logged();
    // Gives the position of the first matching logged line, or the line count when it is absent.
    // An absent earlier line therefore makes an EXPECT_LT fail.
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
  }

  DownloadServer m_server;
  std::shared_ptr<InstallerEvents> m_events;
  fs::path m_args;
};

// Nothing installed yet. The package is fetched first; node is then found missing, fetched and
// deployed before the package is written into place.
TEST_F(OpenclawDeployTest, AnEmptyHomeGetsNodeFirstThenTheManifestsAndTheWorkspace) {
  serve_node();
  // The general manifest is a list of path and value entries; an entry without a value and a
  // non-object entry are skipped. The platform manifest is a flat path-to-value object.
  serve(kOpenclawZip, package("",
                             R"({"entries":[{"path":"gateway.mode","value":"local"},
                                            {"path":"gateway.port","value":18789},
                                            {"path":"skipped"}, "not an entry"]})",
                             R"({"a.b":true,"z.obj":{"y":1,"x":[2]}})"));

  const json result = call("install_openclaw");
  EXPECT_EQ(result, json({{"success", true},
                          {"message", std::string("OpenClaw 安装成功：") + kStandinVersion},
                          {"error", nullptr}}));
  const std::string workspace = (state_dir() / "workspace").string();
  // Strings are set as they are; numbers, booleans and objects are set as compact JSON with
  // --strict-json. The workspace path under the state dir comes after the manifests, and --version
  // is asked last.
  EXPECT_EQ(runs(), (std::vector<std::string>{
                        "config set gateway.mode local",
                        "config set gateway.port 18789 --strict-json",
                        "config set a.b true --strict-json",
                        R"(config set z.obj {"y":1,"x":[2]} --strict-json)",
                        "config set agents.defaults.workspace " + workspace,
                        "--version",
                    }));

  // The runtime came first: asked for after the package was fetched, deployed before it.
  const auto requests = m_server.requests();
  // Position of a request in the server's log. An earlier position means it was asked for first.
  const auto at = [&](const std::string& r) { return std::find(requests.begin(), requests.end(), r) - requests.begin(); };
  EXPECT_LT(at(std::string("GET ") + kOpenclawZip), at(std::string("GET ") + kNodeZip));
  EXPECT_LT(log_index("[安装] 检测到内置 Node Runtime 缺失，开始自动补装"), log_index("[安装] 正在写入 OpenClaw 安装目录"));
  EXPECT_EQ(read_file(node()), kStandinNode);

  EXPECT_EQ(file_mode(m_home / ".local" / "bin" / "openclaw"), 0755u);
  EXPECT_NE(read_file(m_home / ".profile").find(R"(export PATH="$HOME/.local/bin:$PATH")"), std::string::npos);
  const json config = json::parse(read_file(config_path()));
  // A token auth mode in the parsed config shows the state was initialised.
  EXPECT_EQ(config["gateway"]["auth"]["mode"], "token") << "the state was initialised";
  EXPECT_EQ(read_file(install_root() / "dist" / "extensions" / "openclaw-weixin" / "package.json"),
            R"({"name":"weixin","v":2})");
  EXPECT_TRUE(logged_line("[安装] 已补齐 bundled 运行时扩展目录: openclaw-weixin"));
  EXPECT_TRUE(logged_line(std::string("[安装] OpenClaw 安装完成，当前版本 ") + kStandinVersion));
  EXPECT_TRUE(fs::is_empty(state_dir() / "cache" / "packages")) << "both archives are removed";

  ASSERT_TRUE(m_events->wait_for(std::string("[安装] OpenClaw 安装完成，当前版本 ") + kStandinVersion));
  // Each step reports in this order, and each step's values rise without falling from 0 to 100.
  EXPECT_EQ(m_events->progress_steps(), (std::vector<std::string>{"openclaw-download", "node-download",
                                                                  "node-deploy", "openclaw-deploy",
                                                                  "openclaw-write"}));
  for (const char* step : {"openclaw-download", "node-download", "node-deploy", "openclaw-deploy", "openclaw-write"}) {
    SCOPED_TRACE(step);
    const auto progress = m_events->progress(step);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

// Reinstalling over an old install replaces everything except .runtime, and no runtime is fetched.
// A global extension is removed only when it is a folder named like a packaged one; the user's own
// extension and a plain file stay.
TEST_F(OpenclawDeployTest, AnOldInstallKeepsOnlyItsRuntimeAndDuplicateGlobalExtensionsGo) {
  install_old_version();
  write_file(state_dir() / "extensions" / "memory-core" / "index.js", "// shadowed by the packaged one");
  write_file(state_dir() / "extensions" / "my-own" / "index.js", "// the user's");
  write_file(state_dir() / "extensions" / "openclaw-weixin", "a file, not an extension folder");
  serve(kOpenclawZip, package());

  const json result = call("install_openclaw");
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(entry_names(install_root()), (std::vector<std::string>{".runtime", "dist", "extensions", "node_modules",
                                                                   "openclaw.mjs", "package.json"}));
  EXPECT_EQ(entry_names(install_root() / "node_modules"), (std::vector<std::string>{"dep"}));
  EXPECT_FALSE(fs::exists(install_root() / "dist" / "old.js"));
  EXPECT_EQ(read_file(install_root() / ".runtime" / "marker"), "runtime");
  EXPECT_EQ(m_server.count(kNodeZip), 0u) << "the runtime was there";

  EXPECT_FALSE(fs::exists(state_dir() / "extensions" / "memory-core"));
  EXPECT_EQ(read_file(state_dir() / "extensions" / "my-own" / "index.js"), "// the user's");
  EXPECT_TRUE(fs::is_regular_file(state_dir() / "extensions" / "openclaw-weixin")) << "only folders are compared";
  EXPECT_TRUE(logged_line("[安装] 已清理与 bundled 重复的全局扩展: memory-core"));
  // The exact listing of the home proves no staging folder was left there.
  EXPECT_EQ(entry_names(m_home), (std::vector<std::string>{".bashrc", ".cache", ".local", ".openclaw", ".profile",
                                                           ".zprofile", ".zshrc", "openclaw"}))
      << "no staging folder is left in the home folder";
}

TEST_F(OpenclawDeployTest, AnIncompletePackageLeavesTheInstallUntouched) {
  install_old_version();
  const auto before = snapshot(install_root());
  // Each package lacking one required entry fails with that entry's path inside the extracted
  // scratch package. The snapshot shows the install unchanged, and the entry never ran.
  for (const std::string missing : {"node_modules", "dist", "openclaw.mjs"}) {
    SCOPED_TRACE(missing);
    serve(kOpenclawZip, package(missing));
    const json result = call("install_openclaw");
    const fs::path package_dir = scratch_root() / "vexlan-openclaw-install" / "extract" / "openclaw";
    EXPECT_EQ(result, json({{"success", false},
                            {"message", "OpenClaw 安装失败"},
                            {"error", "OpenClaw 资源缺少必要内容: " + (package_dir / missing).string()}}));
    EXPECT_EQ(snapshot(install_root()), before);
    EXPECT_TRUE(logged_line("[安装] OpenClaw 部署失败: " + result["error"].get<std::string>()));
  }
  EXPECT_FALSE(fs::exists(m_args)) << "openclaw never ran";
}

// A 503 for the node archive fails the whole install. The error hides the link, and no entry file
// is written.
TEST_F(OpenclawDeployTest, AFailingNodeDownloadFailsTheInstallWithItsCause) {
  serve(kOpenclawZip, package());
  m_server.set(kNodeZip, testing_support::Route{.status = 503});
  const json result = call("install_openclaw");
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["message"], "OpenClaw 安装失败");
  const std::string error = result["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("下载资源失败: ")) << error;
  EXPECT_EQ(error.find("http"), std::string::npos) << "links are hidden: " << error;
  EXPECT_FALSE(fs::exists(install_root() / "openclaw.mjs"));
  EXPECT_TRUE(logged_line("[安装] OpenClaw 部署失败: " + error));
}

// A free port is written to the config before updating. The gateway is then stopped twice, once by
// the command and once by the service, before the first config set, and the log orders the update
// lines before the silent install.
TEST_F(OpenclawDeployTest, UpdateStopsTheGatewayBeforeAnyConfigurationIsSet) {
  install_old_version();
  // A port nobody listens on: the stop must find nothing of anyone else's to end.
  write_file(config_path(), json({{"gateway", {{"port", testing_support::free_port()}}}}).dump(2));
  serve(kOpenclawZip, package("", R"({"gateway.mode":"local"})"));

  const json result = call("update_openclaw");
  EXPECT_EQ(result["success"], true) << result.dump();
  const auto lines = runs();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "gateway stop");
  const auto first_set = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("config set"); });
  ASSERT_NE(first_set, lines.end());
  EXPECT_EQ(std::count(lines.begin(), first_set, "gateway stop"), 2) << "the command's stop, then the service's";
  EXPECT_EQ(*first_set, "config set gateway.mode local");
  EXPECT_LT(log_index("[更新] 开始更新 OpenClaw"), log_index("[更新] 使用 CDN 分发资源执行重装更新（保留 ~/.openclaw 数据）"));
  EXPECT_LT(log_index("[更新] 使用 CDN 分发资源执行重装更新（保留 ~/.openclaw 数据）"), log_index("[安装] 开始静默安装 OpenClaw"));
  EXPECT_EQ(read_file(install_root() / "dist" / "index.js"), "// new dist");
}

}  // namespace
