/*
 * Tests how the runner finds the openclaw program and builds the environment children run with,
 * all under the temporary home set up by RunnerTest. openclaw_candidate_paths lists fixed system
 * paths, then per-user and nvm paths led by the nvm default alias. find_openclaw_binary returns
 * the first of these that exists, or else asks PATH and the user's login shell, whose answer is
 * reused until its startup files change. Other tests cover the PATH given to children, the nvm
 * alias reader, the managed runtime and the gateway token.
 */
#include <gtest/gtest.h>

#include <optional>

#include "runner/child_path.h"
#include "runner/locate.h"
#include "runner/runner.h"
#include "runner/runner_fixture.h"
#include "store/paths.h"

namespace {

using namespace runner_testing;

class LocateTest : public RunnerTest {
 protected:
  // Creates an nvm version folder with a bin folder, and an openclaw script in it only when asked.
  void add_nvm_version(const std::string& name, bool with_openclaw) {
    const fs::path dir = m_home / ".nvm" / "versions" / "node" / name;
    fs::create_directories(dir / "bin");
    if (with_openclaw) {
      make_executable_script(dir / "bin" / "openclaw", "#!/bin/sh\n");
    }
  }
};

TEST_F(LocateTest, CandidateOrder) {
  // The alias " 22\n" is trimmed and prefixed with v, so the first nvm candidate is v22/bin, which
  // does not exist here.
  write_file(m_home / ".nvm" / "alias" / "default", " 22\n");
  add_nvm_version("v18.20.0", true);
  add_nvm_version("v22.12.0", true);
  add_nvm_version("v9.0.0", true);
  add_nvm_version("v20.1.0", false);  // no openclaw: left out
  const std::string h = m_home.string();
  // Installed versions follow the alias in descending order of folder name as text, so v9.0.0
  // comes before v22.12.0 and v18.20.0; v20.1.0 has no openclaw and is left out. The fixed nvm
  // versions come after them whether or not they exist.
  const std::vector<std::string> want = {
      "/usr/local/bin/openclaw",
      "/opt/homebrew/bin/openclaw",
      "/usr/bin/openclaw",
      h + "/.npm-global/bin/openclaw",
      h + "/.nvm/versions/node/v22/bin/openclaw",
      h + "/.nvm/versions/node/v9.0.0/bin/openclaw",
      h + "/.nvm/versions/node/v22.12.0/bin/openclaw",
      h + "/.nvm/versions/node/v18.20.0/bin/openclaw",
      h + "/.nvm/versions/node/v22.22.0/bin/openclaw",
      h + "/.nvm/versions/node/v22.12.0/bin/openclaw",
      h + "/.nvm/versions/node/v22.11.0/bin/openclaw",
      h + "/.nvm/versions/node/v22.0.0/bin/openclaw",
      h + "/.nvm/versions/node/v23.0.0/bin/openclaw",
      h + "/.fnm/aliases/default/bin/openclaw",
      h + "/.volta/bin/openclaw",
      h + "/.pnpm/bin/openclaw",
      h + "/Library/pnpm/openclaw",
      h + "/.asdf/shims/openclaw",
      h + "/.local/share/mise/shims/openclaw",
      h + "/.yarn/bin/openclaw",
      h + "/.config/yarn/global/node_modules/.bin/openclaw",
  };
  EXPECT_EQ(runner::openclaw_candidate_paths(), want);
  // The first existing one is found, in that order.
  EXPECT_EQ(runner::find_openclaw_binary(), h + "/.nvm/versions/node/v9.0.0/bin/openclaw");
}

TEST_F(LocateTest, ExtendedPath) {
  write_file(m_home / ".nvm" / "alias" / "default", "v22.12.0");
  add_nvm_version("v18.20.0", false);
  add_nvm_version("v22.12.0", false);
  // A version folder without bin is left out of the PATH, unlike v20.1.0 in CandidateOrder, which
  // had a bin folder.
  fs::create_directories(m_home / ".nvm" / "versions" / "node" / "v10.0.0");  // no bin: left out
  fs::create_directories(m_home / "openclaw" / ".runtime" / "tools" / "git" / "bin");
  const std::string h = m_home.string();
  // Order: the nvm default's bin, ~/.local/bin, the managed node bin, the git tools bin only when
  // it exists, the system folders, installed nvm bins, the fixed nvm bins, the tool shims, and
  // finally the inherited PATH.
  const std::string want = h + "/.nvm/versions/node/v22.12.0/bin:" +  //
                           h + "/.local/bin:" +                         //
                           h + "/openclaw/.runtime/node/bin:" +         //
                           h + "/openclaw/.runtime/tools/git/bin:" +    //
                           "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" +
                           h + "/.nvm/versions/node/v22.12.0/bin:" +  //
                           h + "/.nvm/versions/node/v18.20.0/bin:" +  //
                           h + "/.nvm/versions/node/v22.22.0/bin:" +  //
                           h + "/.nvm/versions/node/v22.12.0/bin:" +  //
                           h + "/.nvm/versions/node/v22.11.0/bin:" +  //
                           h + "/.nvm/versions/node/v22.0.0/bin:" +   //
                           h + "/.nvm/versions/node/v23.0.0/bin:" +   //
                           h + "/.fnm/aliases/default/bin:" +         //
                           h + "/.volta/bin:" +                       //
                           h + "/.asdf/shims:" +                      //
                           h + "/.local/share/mise/shims:" +          //
                           "/usr/bin:/bin";
  EXPECT_EQ(runner::build_extended_path(), want);
}

TEST_F(LocateTest, MinimalExtendedPath) {
  // No nvm, no git tools, no inherited PATH.
  ::unsetenv("PATH");
  const std::string h = m_home.string();
  const std::string want = h + "/.local/bin:" + h + "/openclaw/.runtime/node/bin:" +
                           "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" +
                           h + "/.nvm/versions/node/v22.22.0/bin:" +
                           h + "/.nvm/versions/node/v22.12.0/bin:" +
                           h + "/.nvm/versions/node/v22.11.0/bin:" +
                           h + "/.nvm/versions/node/v22.0.0/bin:" +
                           h + "/.nvm/versions/node/v23.0.0/bin:" +
                           h + "/.fnm/aliases/default/bin:" + h + "/.volta/bin:" +
                           h + "/.asdf/shims:" + h + "/.local/share/mise/shims";
  EXPECT_EQ(runner::build_extended_path(), want);
}

TEST_F(LocateTest, NvmDefaultVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> want;
  };
  // The file is trimmed; an empty or blank result gives nullopt, and a value without a leading v
  // gets one, even an alias name such as lts/iron.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"blank", " \n", std::nullopt},
      {"major only", "22\n", "v22"},
      {"full version", "v22.12.0", "v22.12.0"},
      {"alias name kept as text", "lts/iron", "vlts/iron"},
  };
  const fs::path alias = m_home / ".nvm" / "alias" / "default";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(alias);
    if (c.file) {
      write_file(alias, *c.file);
    }
    EXPECT_EQ(runner::nvm_default_version(m_home), c.want);
  }
}

TEST_F(LocateTest, ManagedRuntimeCheck) {
  const fs::path entry = m_home / "openclaw" / "openclaw.mjs";
  const fs::path node = m_home / "openclaw" / ".runtime" / "node" / "bin" / "node";
  // The entry script is checked before the node binary, so with both missing only the entry is
  // reported.
  EXPECT_EQ(runner::check_managed_runtime(), "托管 OpenClaw 入口不存在: " + entry.string());
  auto none = runner::build_managed_runtime_command({"x"});
  // A missing runtime is a success holding nullopt, not an error, so callers can fall back to
  // other searches.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  write_file(entry, "");
  EXPECT_EQ(runner::check_managed_runtime(), "托管 Node Runtime 不存在: " + node.string());
  // Both files are empty and not executable, yet the check passes; the built command runs node on
  // the entry followed by the given arguments, in ~/openclaw.
  write_file(node, "");
  EXPECT_EQ(runner::check_managed_runtime(), std::nullopt);
  auto built = runner::build_managed_runtime_command({"--version"});
  ASSERT_TRUE(built && built->has_value());
  EXPECT_EQ((*built)->program, node.string());
  EXPECT_EQ((*built)->args, (std::vector<std::string>{entry.string(), "--version"}));
  EXPECT_EQ((*built)->cwd, m_home / "openclaw");
}

TEST_F(LocateTest, LauncherNeedsTheManagedRuntime) {
  const fs::path launcher = m_home / ".local" / "bin" / "openclaw";
  make_executable_script(launcher, "#!/bin/sh\nexit 0\n");
  // Skipped as a launcher; the user-shell search, whose PATH holds ~/.local/bin, still sees it.
  EXPECT_EQ(runner::find_openclaw_binary(), launcher.string());
  // With only read permission the shell search no longer finds the launcher, and without a managed
  // runtime the launcher is not taken, so nothing is found.
  fs::permissions(launcher, fs::perms::owner_read);
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);

  // Once the managed runtime exists, the launcher path is returned even though it is still not
  // executable.
  install_fake_managed_runtime();
  EXPECT_EQ(runner::find_openclaw_binary(), launcher.string());
}

TEST_F(LocateTest, FoundOnlyByWhichGivesTheBareName) {
  const fs::path dir = m_root / "elsewhere";
  fs::create_directories(dir);
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, dir / "openclaw");
  ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
  // Found only through PATH, the result is the bare name, and the built command keeps that name as
  // its program.
  EXPECT_EQ(runner::find_openclaw_binary(), "openclaw");
  auto command = runner::build_openclaw_command({"--version"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "openclaw");
  ::setenv("FAKE_OPENCLAW_STDOUT", "fake 1.0\n", 1);
  // The run's output equals the text given in FAKE_OPENCLAW_STDOUT.
  EXPECT_EQ(runner::run_openclaw({"--version"}), "fake 1.0\n");
}

TEST_F(LocateTest, FoundThroughTheUsersShellStartupFile) {
  const fs::path dir = m_root / "from-bashrc";
  fs::create_directories(dir);
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, dir / "openclaw");
  // The directory is added to PATH only by .bashrc, so only the login-shell search can find the
  // command there.
  write_file(m_home / ".bashrc", "export PATH=\"" + dir.string() + ":$PATH\"\n");
  EXPECT_EQ(runner::find_openclaw_binary(), (dir / "openclaw").string());
}

// The status poll matches the owner record every 3 s: the user's shell is asked again only
// when what it reads changed.
TEST_F(LocateTest, TheShellIsAskedOncePerStateOfItsStartupFiles) {
  const fs::path runs = m_root / "shell-runs";
  const std::string count_line = "echo run >> '" + runs.string() + "'\n";
  // Each shell run appends a line to the counter file; two calls with an unchanged .bashrc add
  // just one line.
  write_file(m_home / ".bashrc", count_line);
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  EXPECT_EQ(read_file(runs), "run\n");

  const fs::path dir = m_root / "from-bashrc";
  fs::create_directories(dir);
  fs::create_symlink(VEXLAN_FAKE_OPENCLAW, dir / "openclaw");
  // Rewriting .bashrc changes its state, so the shell runs again and finds openclaw; the repeat
  // call is answered without another run.
  write_file(m_home / ".bashrc", count_line + "export PATH=\"" + dir.string() + ":$PATH\"\n");
  EXPECT_EQ(runner::find_openclaw_binary(), (dir / "openclaw").string());
  EXPECT_EQ(runner::find_openclaw_binary(), (dir / "openclaw").string());
  EXPECT_EQ(read_file(runs), "run\nrun\n");

  SCOPED_TRACE("a found command that went away is looked for again");
  // Removing the found command forces a new shell run even though .bashrc is unchanged.
  fs::remove(dir / "openclaw");
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  EXPECT_EQ(read_file(runs), "run\nrun\nrun\n");

  SCOPED_TRACE("a .zshrc that appears counts too");
  // A newly present .zshrc counts as a change and triggers another run.
  write_file(m_home / ".zshrc", count_line);
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  EXPECT_EQ(read_file(runs), "run\nrun\nrun\nrun\n");
}

TEST_F(LocateTest, HangingShellStartupFileDoesNotHoldTheSearch) {
  const fs::path pidfile = m_root / "sleeper.pid";
  // The .bashrc backgrounds a sleep and waits on it; the search still has to return nullopt, and
  // the sleeper's pid, written before the wait, is passed to stop_at_end.
  write_file(m_home / ".bashrc", "sleep 120 & echo $! > '" + pidfile.string() + "'; wait\n");
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  const pid_t sleeper = read_pid(pidfile);
  ASSERT_GT(sleeper, 0);
  stop_at_end(sleeper);
}

TEST_F(LocateTest, NothingFound) {
  EXPECT_EQ(runner::find_openclaw_binary(), std::nullopt);
  // With nothing found, build_openclaw_command fails with exactly kOpenclawNotFound.
  EXPECT_EQ(runner::build_openclaw_command({"x"}),
            tl::unexpected(std::string(runner::kOpenclawNotFound)));
}

TEST_F(LocateTest, GatewayTokenForChildren) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    std::optional<std::string> env_file;
    std::optional<std::string> want;
  };
  // The env file value carries blanks inside its quotes, and "env-tok" is expected, so both the
  // quotes and the blanks are stripped.
  const std::string env_token = "export OPENCLAW_GATEWAY_TOKEN=\" env-tok \"";
  // The config token wins only when the trimmed auth.mode is exactly "token" (case matters). A
  // blank or non-string config token falls back to OPENCLAW_GATEWAY_TOKEN in the env file. A
  // missing or malformed config, another mode, no mode, or an auth that is not an object gives
  // nullopt without reading the env file.
  const std::vector<Case> cases = {
      {"no configuration", std::nullopt, env_token, std::nullopt},
      {"malformed configuration", "{\"gateway\":", env_token, std::nullopt},
      {"token mode", R"({"gateway":{"auth":{"mode":"token","token":" cfg-tok "}}})", env_token, "cfg-tok"},
      {"mode with blanks", R"({"gateway":{"auth":{"mode":" token ","token":"t"}}})", std::nullopt, "t"},
      {"capital mode", R"({"gateway":{"auth":{"mode":"Token","token":"t"}}})", env_token, std::nullopt},
      {"password mode ignores the env file", R"({"gateway":{"auth":{"mode":"password"}}})", env_token, std::nullopt},
      {"no mode", R"({"gateway":{"auth":{"token":"t"}}})", env_token, std::nullopt},
      {"empty token falls back", R"({"gateway":{"auth":{"mode":"token","token":"  "}}})", env_token, "env-tok"},
      {"token not a string falls back", R"({"gateway":{"auth":{"mode":"token","token":7}}})", env_token, "env-tok"},
      {"no token anywhere", R"({"gateway":{"auth":{"mode":"token"}}})", std::nullopt, std::nullopt},
      {"blank env token", R"({"gateway":{"auth":{"mode":"token"}}})", "export OPENCLAW_GATEWAY_TOKEN=\"  \"", std::nullopt},
      {"auth not an object", R"({"gateway":{"auth":"token"}})", env_token, std::nullopt},
      {"root is an array", "[1]", env_token, std::nullopt},
  };
  // Both files are removed before every case, so no case sees a file left over from an earlier
  // one.
  const fs::path env_file = state_dir() / "env";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config_path());
    fs::remove(env_file);
    if (c.config) {
      write_file(config_path(), *c.config);
    }
    if (c.env_file) {
      write_file(env_file, *c.env_file);
    }
    EXPECT_EQ(runner::resolve_gateway_token_for_child(), c.want);
  }
}

}  // namespace
