/*
 * Checks the privileged helper's text formats without running it: the fixed member order and
 * layout of serialize_request, how strictly parse_request and parse_response read, the scratch
 * names file_lock_temp_path makes, and the argument lists for pkexec, osascript and the lock
 * tools. Each argument stays its own list item, so spaces and quotes in paths need quoting only in
 * the one shell string that osascript runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/elevation.h"
#include "privileged/protocol.h"
#include "support/temp_dir.h"

using privileged::FileLockOperation;

namespace {

TEST(Protocol, RequestIsWrittenInItsDeclaredOrder) {
  // Aggregate order: operation, paths, response_path, request_username, state_dir; the text below
  // keeps that order.
  privileged::PrivilegedHelperRequest r{FileLockOperation::unlock, {"/h/a b.md"}, "/s/resp.json",
                                        "u", "/h/.openclaw"};
  // Two-space indents, the array broken over lines, no trailing newline.
  EXPECT_EQ(privileged::serialize_request(r),
            "{\n  \"operation\": \"unlock\",\n  \"paths\": [\n    \"/h/a b.md\"\n  ],\n"
            "  \"response_path\": \"/s/resp.json\",\n  \"request_username\": \"u\",\n"
            "  \"state_dir\": \"/h/.openclaw\"\n}");
  // Parsing the written text gives back the same operation, paths and state folder.
  auto back = privileged::parse_request(privileged::serialize_request(r));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->operation, FileLockOperation::unlock);
  EXPECT_EQ(back->paths, r.paths);
  EXPECT_EQ(back->state_dir, r.state_dir);
  EXPECT_EQ(privileged::serialize_response({false, "x"}),
            "{\n  \"success\": false,\n  \"error\": \"x\"\n}");
}

TEST(Protocol, ReadersAreStrict) {
  // The members every request case shares; each case adds or breaks one thing.
  const std::string rest =
      R"("paths": [], "response_path": "/r", "request_username": "u", "state_dir": "/s")";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Unknown members pass, but a wrong-case operation, a missing member, a path that is not text, a
  // duplicate member or trailing text fails.
  const std::vector<Case> requests = {
      {"lock", R"({"operation": "lock", )" + rest + "}", true},
      {"unknown members ignored", R"({"v": 1, "operation": "unlock", )" + rest + "}", true},
      {"operation LOCK", R"({"operation": "LOCK", )" + rest + "}", false},
      {"no request_username",
       R"({"operation": "lock", "paths": [], "response_path": "/r", "state_dir": "/s"})", false},
      {"a path that is not text", R"({"operation": "lock", "paths": [1], "response_path": "/r",
          "request_username": "u", "state_dir": "/s"})", false},
      {"a member named twice", R"({"operation": "lock", "operation": "lock", )" + rest + "}", false},
      {"text after the object", R"({"operation": "lock", )" + rest + "} x", false},
  };
  for (const auto& c : requests) {
    SCOPED_TRACE(c.name);
    auto parsed = privileged::parse_request(c.text);
    EXPECT_EQ(bool(parsed), c.ok) << (parsed ? "" : parsed.error());
  }
  // error may be null or absent, but success must be present and a JSON boolean, and a duplicate
  // member fails here too.
  const std::vector<Case> responses = {
      {"success", R"({"success": true, "error": null})", true},
      {"no error member", R"({"success": false})", true},
      {"no success member", R"({"error": "x"})", false},
      {"success as text", R"({"success": "true"})", false},
      {"error named twice", R"({"success": false, "error": "a", "error": "b"})", false},
  };
  for (const auto& c : responses) {
    SCOPED_TRACE(c.name);
    auto parsed = privileged::parse_response(c.text);
    EXPECT_EQ(bool(parsed), c.ok) << (parsed ? "" : parsed.error());
  }
  auto bare = privileged::parse_response(R"({"success": false})");
  EXPECT_EQ(bare->error, std::nullopt);
  // With no error given, callers show a fixed default message.
  EXPECT_EQ(privileged::helper_error_or_default(bare->error), "高权限 helper 执行失败");
}

TEST(Protocol, TemporaryNamesAreFreshAndOnlyResponsesPass) {
  testing_support::TempDir home;
  ::setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
  auto request = privileged::file_lock_temp_path("request");
  auto response = privileged::file_lock_temp_path("response");
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(request && response);
  EXPECT_EQ(request->parent_path(), home.path() / "vexlan/scratch");
  const std::string prefix = fmt::format("vexlan-file-lock-request-{}-", ::getpid());
  EXPECT_TRUE(request->filename().string().starts_with(prefix)) << *request;
  // After the prefix come 16 hex digits and ".json", five characters.
  EXPECT_EQ(request->filename().string().size(), prefix.size() + 16 + 5);
  EXPECT_TRUE(privileged::is_response_file_name(response->filename().string())) << *response;
  // "response" is one letter longer than "request", so its tail starts one character later. The
  // two random tails must differ.
  EXPECT_NE(request->filename().string().substr(prefix.size()),
            response->filename().string().substr(prefix.size() + 1));
  // Refused: a request name, an empty pid, upper-case hex, 15 digits and a name with a folder
  // part.
  for (const char* name : {"vexlan-file-lock-request-1-0123456789abcdef.json",
                           "vexlan-file-lock-response--0123456789abcdef.json",
                           "vexlan-file-lock-response-1-0123456789ABCDEF.json",
                           "vexlan-file-lock-response-1-0123456789abcde.json",
                           "../vexlan-file-lock-response-1-0123456789abcdef.json"}) {
    EXPECT_FALSE(privileged::is_response_file_name(name)) << name;
  }
}

TEST(Elevation, ArgumentListsAsData) {
  EXPECT_EQ(platform::pkexec_argv("/opt/v x/vexlan", "--vxn-privileged-file-lock-helper", "/c/it's \"q\".json"),
            (std::vector<std::string>{"pkexec", "/opt/v x/vexlan", "--vxn-privileged-file-lock-helper",
                                      "/c/it's \"q\".json"}));
  EXPECT_EQ(platform::osascript_admin_argv("/Applications/A B.app/Contents/MacOS/a",
                                           "--vxn-privileged-file-lock-helper", "/tmp/x.json"),
            (std::vector<std::string>{
                "osascript", "-e",
                "do shell script \"'/Applications/A B.app/Contents/MacOS/a' "
                "'--vxn-privileged-file-lock-helper' '/tmp/x.json'\" with administrator privileges"}));
  // A quote ends the quoted text, goes in double-quoted, and the quoting resumes: it's becomes
  // 'it'"'"'s'.
  EXPECT_EQ(platform::shell_single_quote("it's"), R"('it'"'"'s')");
  // Inside the AppleScript string each double quote and backslash of the shell text gains a
  // backslash.
  EXPECT_EQ(platform::osascript_admin_argv("/a", "-f", "/t/it's\\x.json")[2],
            R"(do shell script "'/a' '-f' '/t/it'\"'\"'s\\x.json'" with administrator privileges)");
  // The lock tools get their arguments as separate items, so a space in a path needs no quoting.
  EXPECT_EQ(platform::lock_tool_argv("chflags", "uchg", "/a b"),
            (std::vector<std::string>{"chflags", "uchg", "/a b"}));
  EXPECT_EQ(platform::lock_tool_argv("chown", "501:20", "/x"),
            (std::vector<std::string>{"chown", "501:20", "/x"}));
}

}  // namespace
