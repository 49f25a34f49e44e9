/*
 * Checks how the store derives its folders and files from HOME and the two state and config
 * variables, and the path helpers built on them: user-path expansion, normalization, equality,
 * dialog defaults, and agent workspaces and folders. Every test inherits StoreTest, so HOME starts
 * inside a fresh temporary folder and both variables start unset. Tests that need fixed values
 * overwrite them, and TearDown restores them. Most tests are tables run in a loop under
 * SCOPED_TRACE, so a failure names its row. One test forks a child under an unknown user id to
 * observe the no-home fallbacks.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "store/agent_paths.h"
#include "store/paths.h"
#include "store_fixture.h"

using namespace store_testing;
using nlohmann::json;

namespace {

class PathsTest : public StoreTest {};

// One environment setup and the five locations expected from it: state folder, config file, env
// file, managed root and user bin folder, all compared as strings.
struct LocationCase {
  const char* name;
  const char* home;          // nullptr: unset
  const char* state_env;     // nullptr: unset
  const char* config_env;    // nullptr: unset
  std::string state, config, env_file, managed_root, local_bin;
};

TEST_F(PathsTest, LocationsFollowTheEnvironment) {
  // The state variable is trimmed of whitespace, including U+3000 and U+00A0, and ignored when
  // blank or not valid UTF-8. A final slash stays in the state folder and so meets the env file's
  // own '/', but not in the config path. The config variable is trimmed and kept as given even
  // when relative. In every row the managed root and local bin follow HOME alone.
  const std::vector<LocationCase> cases = {
      {"defaults", "/Users/u", nullptr, nullptr, "/Users/u/.openclaw",
       "/Users/u/.openclaw/openclaw.json", "/Users/u/.openclaw/env", "/Users/u/openclaw",
       "/Users/u/.local/bin"},
      {"state dir trimmed", "/Users/u", "  /tmp/oc  ", nullptr, "/tmp/oc", "/tmp/oc/openclaw.json",
       "/tmp/oc/env", "/Users/u/openclaw", "/Users/u/.local/bin"},
      {"blank state dir ignored", "/Users/u", " \t ", nullptr, "/Users/u/.openclaw",
       "/Users/u/.openclaw/openclaw.json", "/Users/u/.openclaw/env", "/Users/u/openclaw",
       "/Users/u/.local/bin"},
      {"ideographic space trimmed", "/Users/u", "\u3000/tmp/oc\u00a0", nullptr, "/tmp/oc",
       "/tmp/oc/openclaw.json", "/tmp/oc/env", "/Users/u/openclaw", "/Users/u/.local/bin"},
      {"state dir not UTF-8 ignored", "/Users/u", "/tmp/\xff", nullptr, "/Users/u/.openclaw",
       "/Users/u/.openclaw/openclaw.json", "/Users/u/.openclaw/env", "/Users/u/openclaw",
       "/Users/u/.local/bin"},
      {"final slash doubles only in env", "/Users/u", "/tmp/oc/", nullptr, "/tmp/oc/",
       "/tmp/oc/openclaw.json", "/tmp/oc//env", "/Users/u/openclaw", "/Users/u/.local/bin"},
      {"relative config path kept", "/Users/u", nullptr, "cfg.json", "/Users/u/.openclaw",
       "cfg.json", "/Users/u/.openclaw/env", "/Users/u/openclaw", "/Users/u/.local/bin"},
      {"config path trimmed", "/Users/u", "/tmp/oc", " /etc/oc.json ", "/tmp/oc", "/etc/oc.json",
       "/tmp/oc/env", "/Users/u/openclaw", "/Users/u/.local/bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("HOME", c.home, 1);
    // Each row sets or clears both variables itself, so a value from an earlier row cannot leak
    // into the next.
    c.state_env ? ::setenv("OPENCLAW_STATE_DIR", c.state_env, 1) : ::unsetenv("OPENCLAW_STATE_DIR");
    c.config_env ? ::setenv("OPENCLAW_CONFIG_PATH", c.config_env, 1)
                 : ::unsetenv("OPENCLAW_CONFIG_PATH");
    EXPECT_EQ(store::openclaw_state_dir(), c.state);
    EXPECT_EQ(store::openclaw_config_path(), c.config);
    EXPECT_EQ(store::openclaw_env_file_path(), c.env_file);
    EXPECT_EQ(store::managed_openclaw_root().string(), c.managed_root);
    EXPECT_EQ(store::user_local_bin_dir().string(), c.local_bin);
  }
}

// With only HOME set, the cache sits under the default state folder, while the runtime and node
// binary hang off the managed root. platform_name is expected to be "linux", so this test assumes
// a Linux build.
TEST_F(PathsTest, DerivedLocations) {
  ::setenv("HOME", "/Users/u", 1);
  EXPECT_EQ(store::openclaw_cache_dir().string(), "/Users/u/.openclaw/cache");
  EXPECT_EQ(store::package_cache_dir().string(), "/Users/u/.openclaw/cache/packages");
  EXPECT_EQ(store::managed_runtime_dir().string(), "/Users/u/openclaw/.runtime");
  EXPECT_EQ(store::managed_node_binary_path().string(), "/Users/u/openclaw/.runtime/node/bin/node");
  EXPECT_EQ(store::user_openclaw_entry_path().string(), "/Users/u/.local/bin/openclaw");
  EXPECT_EQ(store::platform_name(), "linux");
}

// An empty HOME counts as unset. home_dir falls back to the user-database entry of the effective
// user id, and the state folder follows it.
TEST_F(PathsTest, EmptyHomeComesFromTheUserDatabase) {
  ::setenv("HOME", "", 1);
  passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(store::home_dir()->string(), entry->pw_dir);
  EXPECT_EQ(store::openclaw_state_dir(), std::string(entry->pw_dir) + "/.openclaw");
}

// Without HOME and without a user-database entry there is no home folder at all. Only a
// process running as a user id the database does not know can show that.
TEST_F(PathsTest, NoHomeFolderGivesLiteralFallbacks) {
  // Switching to an arbitrary user id with setresuid requires root; any other user skips.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to switch to a user id without a database entry";
  }
  // Probes upward from a starting id until getpwuid finds no entry, so the child runs as a user
  // the database does not know.
  uid_t unknown = 54321;
  while (::getpwuid(unknown) != nullptr) {
    ++unknown;
  }
  // The child reports its results as JSON through a pipe, so the parent can check them with its
  // own expectations. The parent closes its write end first, so its read loop ends at end of file
  // once the child exits.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child changes its user id, so the test runner keeps root. Exit code 2 marks a failed
  // switch, and _exit skips the child's copy of the runner's exit-time cleanup.
  if (child == 0) {
    ::close(fds[0]);
    ::unsetenv("HOME");
    ::unsetenv("OPENCLAW_STATE_DIR");
    if (::setresuid(unknown, unknown, unknown) != 0) {
      ::_exit(2);
    }
    json out = {
        {"home", store::home_dir().has_value()},
        {"state", store::openclaw_state_dir()},
        {"config", store::openclaw_config_path()},
        {"root", store::managed_openclaw_root().string()},
        {"bin", store::user_local_bin_dir().string()},
        {"tilde", store::expand_user_path("~").has_value()},
        {"tilde_x", store::expand_user_path("~/x").has_value()},
        {"workspace", store::resolve_agent_workspace("~/x")},
    };
    std::string text = out.dump();
    ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A nonzero status, such as 2 from a failed setresuid or a crash, fails here before the text is
  // parsed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  json got = json::parse(text);
  // With no home at all, the locations come back as literal text starting with "~" rather than
  // failing. expand_user_path gives nullopt for "~" and "~/x", so a "~/x" workspace falls back to
  // the default workspace under the literal state folder.
  EXPECT_EQ(got["home"], false);
  EXPECT_EQ(got["state"], "~/.openclaw");
  EXPECT_EQ(got["config"], "~/.openclaw/openclaw.json");
  EXPECT_EQ(got["root"], "~/openclaw");
  EXPECT_EQ(got["bin"], "~/.local/bin");
  EXPECT_EQ(got["tilde"], false);
  EXPECT_EQ(got["tilde_x"], false);
  EXPECT_EQ(got["workspace"], "~/.openclaw/workspace");
}

// With HOME at /h and the state folder at /s, input is trimmed and a blank input gives nullopt.
// "~" alone or followed by '/' or '\\' expands to HOME. Anything else that is not absolute,
// "~alice/x" included, is joined onto the state folder, so "work" becomes "/s/work".
TEST_F(PathsTest, ExpandUserPath) {
  ::setenv("HOME", "/h", 1);
  ::setenv("OPENCLAW_STATE_DIR", "/s", 1);
  struct Case {
    const char* name;
    const char* input;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"white space", " \t ", std::nullopt},
      {"lone tilde", "~", "/h"},
      {"tilde slash", "~/x", "/h/x"},
      {"tilde backslash", "~\\x", "/h/x"},
      {"trimmed", "  ~/x  ", "/h/x"},
      {"other user's tilde is relative", "~alice/x", "/s/~alice/x"},
      {"absolute", "/etc/hosts", "/etc/hosts"},
      {"relative to the state dir", "work", "/s/work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = store::expand_user_path(c.input);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

// The temporary root becomes the working folder, so the relative rows name paths that do not
// exist. real is taken through canonical, so any link in the temporary folder's own path is
// resolved there too. Missing paths are cleaned lexically: ".." above the root or leading a
// relative path is dropped, and repeated or final separators are removed. Existing paths are made
// canonical. The last row shows ".." folded first, so link/sub/.. gives real and not the link
// target's parent.
TEST_F(PathsTest, NormalizePath) {
  fs::create_directories(m_root / "real" / "sub");
  fs::create_directory_symlink(m_root / "real", m_root / "link");
  fs::current_path(m_root);
  const fs::path real = fs::canonical(m_root / "real");
  struct Case {
    const char* name;
    fs::path input;
    fs::path want;
  };
  const std::vector<Case> cases = {
      {"dots removed lexically", "/vexlan-missing/./b/../c", "/vexlan-missing/c"},
      {"parent of root", "/..", "/"},
      {"leading parent of a relative path", "../x", "x"},
      {"repeated and final separators", "vexlan-a//b/", "vexlan-a/b"},
      {"existing path canonical", m_root / "link" / "." / "sub", real / "sub"},
      {"parent folded before the link is resolved", m_root / "link" / "sub" / "..", real},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::normalize_path(c.input), c.want);
  }
}

// In these rows, a bare name is any text with no '/' or '\\', and the empty string counts as bare.
TEST_F(PathsTest, BareFileNames) {
  struct Case {
    const char* input;
    bool want;
  };
  for (const auto& c : std::vector<Case>{{"", true},
                                         {"openclaw.json", true},
                                         {"my file.txt", true},
                                         {"a/b", false},
                                         {"/x", false},
                                         {"a\\b", false}}) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(store::is_bare_file_name(c.input), c.want);
  }
}

// path_exists follows symbolic links: a link to a file exists, and a dangling link does not.
TEST_F(PathsTest, PathExistsFollowsLinks) {
  write_file(m_root / "file", "x");
  fs::create_symlink(m_root / "file", m_root / "good");
  fs::create_symlink(m_root / "gone", m_root / "dangling");
  EXPECT_TRUE(store::path_exists(m_root));
  EXPECT_TRUE(store::path_exists(m_root / "good"));
  EXPECT_FALSE(store::path_exists(m_root / "dangling"));
  EXPECT_FALSE(store::path_exists(m_root / "missing"));
}

// Each pair is checked both ways round. Existing paths match when they are the same file, even
// through a link, dot segments or a final separator. Missing ones are compared lexically after
// normalizing, so a/../gone equals gone.
TEST_F(PathsTest, PathsEqualBySameFileOrLexically) {
  const fs::path runtime = m_home / "openclaw" / ".runtime";
  fs::create_directories(runtime);
  fs::create_directory_symlink(m_home / "openclaw", m_home / "linked");
  struct Case {
    const char* name;
    fs::path a;
    fs::path b;
    bool equal;
  };
  for (const auto& c : std::vector<Case>{
           {"same text", runtime, runtime, true},
           {"through a link", m_home / "linked" / ".runtime", runtime, true},
           {"dot and dot-dot", m_home / "openclaw" / "x" / ".." / "." / ".runtime", runtime, true},
           {"trailing separator", fs::path(runtime.string() + "/"), runtime, true},
           {"missing but lexically equal", m_home / "a" / ".." / "gone", m_home / "gone", true},
           {"other folder", m_home / "openclaw", runtime, false},
           {"missing and different", m_home / "gone", m_home / "other", false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::paths_equal(c.a, c.b), c.equal);
    EXPECT_EQ(store::paths_equal(c.b, c.a), c.equal);
  }
}

// Fifty calls must each give 48 lowercase hex digits, and the set must end with fifty entries, so
// a repeated token is caught.
TEST_F(PathsTest, GatewayTokensAreFreshLowerHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = store::generate_gateway_token();
    ASSERT_EQ(token.size(), 48u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(PathsTest, DisplayTextReplacesInvalidUtf8) {
  // The lone byte 0xFF is not valid UTF-8 and becomes U+FFFD, while the valid characters after it
  // pass through unchanged. The literal is split so the hex escape does not swallow the following
  // 'a'.
  EXPECT_EQ(store::path_to_display("/tmp/\xff" "a/文件"), "/tmp/\uFFFDa/文件");
}

// Blank input and any text with a URL scheme give nullopt. Otherwise the path is expanded and the
// nearest existing ancestor is used, and a folder picker given a file gets that file's folder. In
// the last row the state folder does not exist, so "work/a" climbs past it to HOME.
TEST_F(PathsTest, DialogDefaultPath) {
  fs::create_directories(m_home / "Documents");
  write_file(m_home / "notes.txt", "n");
  const std::string home = m_home.string();
  struct Case {
    const char* name;
    std::string raw;
    bool directory;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"empty", "", false, std::nullopt},
      {"blank", "   ", true, std::nullopt},
      {"web address", "https://example.com/a", false, std::nullopt},
      {"any scheme", "file:///etc", true, std::nullopt},
      {"nearest existing ancestor", "~/Documents/missing/report.txt", false, home + "/Documents"},
      {"file for a file picker", home + "/notes.txt", false, home + "/notes.txt"},
      {"folder of a file for a folder picker", " ~/notes.txt ", true, home},
      {"folder stays", "~/Documents", true, home + "/Documents"},
      {"relative path under a missing state dir", "work/a", false, home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::resolve_dialog_default_path(c.raw, c.directory), c.want);
  }
}

// The command reads rawPath and directory from the payload. A nullopt result is sent as JSON null
// with ok true, and a missing directory flag fails with a message naming the argument and the
// command.
TEST_F(PathsTest, DialogDefaultPathCommand) {
  fs::create_directories(m_home / "Documents");
  struct Case {
    const char* name;
    json payload;
    bool ok;
    json want;
  };
  const std::vector<Case> cases = {
      {"resolved", {{"rawPath", "~/Documents/x.txt"}, {"directory", false}}, true,
       (m_home / "Documents").string()},
      {"url gives null", {{"rawPath", "http://x"}, {"directory", true}}, true, nullptr},
      {"missing flag", {{"rawPath", "~"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call_command("resolve_dialog_default_path", c.payload);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(json::parse(answer.json_text), c.want);
    } else {
      EXPECT_TRUE(json::parse(answer.json_text).get<std::string>().starts_with(
          "invalid args `directory` for command `resolve_dialog_default_path`"))
          << answer.json_text;
    }
  }
}

// Every spelling of the conventional workspace maps to the workspace under the current state
// folder /s: blank, bare "workspace", "~/.openclaw/workspace", or another user's full path even
// written with backslashes. Other relative names join /s, "~" joins HOME, and absolute paths stay
// as given.
TEST_F(PathsTest, AgentWorkspaces) {
  ::setenv("HOME", "/h", 1);
  ::setenv("OPENCLAW_STATE_DIR", "/s", 1);
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"blank", "  ", "/s/workspace"},
      {"bare workspace", "workspace", "/s/workspace"},
      {"home's conventional workspace", "~/.openclaw/workspace", "/s/workspace"},
      {"full path of the convention", "/Users/x/.openclaw/workspace", "/s/workspace"},
      {"backslashes", "C:\\Users\\x\\.openclaw\\workspace", "/s/workspace"},
      {"relative", "ws-a", "/s/ws-a"},
      {"tilde", "~/work", "/h/work"},
      {"absolute", "/data/ws", "/data/ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::resolve_agent_workspace(c.input), c.want);
  }
}

// For a duplicate id the first entry wins. A non-string or blank agentDir falls back to
// agents/<id>/agent under the state folder. An entry without an id serves "main", and its relative
// agentDir joins the state folder. A non-object entry or a document without the list does not stop
// resolution.
TEST_F(PathsTest, AgentDirs) {
  ::setenv("HOME", "/h", 1);
  ::setenv("OPENCLAW_STATE_DIR", "/s", 1);
  const json doc = json::parse(R"({"agents": {"list": [
      {"id": "a", "agentDir": "~/agents/a"},
      {"id": "a", "agentDir": "/elsewhere"},
      {"id": "b", "agentDir": 7},
      {"id": "c", "agentDir": "  "},
      {"agentDir": "rel/main"},
      "not an object"
  ]}})");
  struct Case {
    const char* id;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{{"a", "/h/agents/a"},
                                         {"b", "/s/agents/b/agent"},
                                         {"c", "/s/agents/c/agent"},
                                         {"main", "/s/rel/main"},
                                         {"unknown", "/s/agents/unknown/agent"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(store::resolve_agent_dir(doc, c.id), c.want);
  }
  EXPECT_EQ(store::resolve_agent_dir(json::array(), "main"), "/s/agents/main/agent");
}

}  // namespace
