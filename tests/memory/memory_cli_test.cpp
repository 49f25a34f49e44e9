// The memory commands against the fake `openclaw`: argument lists, the plugin hints and their
// precedence, and the message of an index run.

#include <gtest/gtest.h>

#include "cron/cli_command_fixture.h"
#include "memory/cli.h"

namespace {

using nlohmann::json;
using store_testing::call_command;
using cli_testing::Argv;

// Adds nothing to cli_testing::CliCommandTest; the tests below rely on its run and
// fake_openclaw_answers helpers and on store_testing::call_command.
class MemoryCliTest : public cli_testing::CliCommandTest {};

// Each case gives a command name and its JSON arguments, and expects the exact argument vector
// handed to openclaw. Booleans become bare flags, so deep, which defaults to on, gives --deep
// unless it is false. Texts are trimmed and dropped when blank: " coder " becomes "--agent coder",
// and "   " adds no --agent at all. A maxResults or limit of 0 is left out rather than passed on.
TEST_F(MemoryCliTest, ArgumentLists) {
  struct Case {
    const char* name;
    const char* command;
    json args;
    Argv want;
  };
  // The vectors are compared whole, so the flag order is pinned as well: for search it is --query,
  // --json, then --max-results, --agent and --min-score. For promote-explain the selector is a
  // positional argument that comes right after the subcommand.
  const Case cases[] = {
      {"status defaults to deep", "get_memory_status", json::object(), {"memory", "status", "--json", "--deep"}},
      {"status shallow with fix", "get_memory_status", {{"deep", false}, {"fix", true}},
       {"memory", "status", "--json", "--fix"}},
      {"status everything", "get_memory_status", {{"deep", true}, {"autoIndex", true}, {"fix", true}, {"agentId", " coder "}},
       {"memory", "status", "--json", "--deep", "--index", "--fix", "--agent", "coder"}},
      {"status blank agent", "get_memory_status", {{"agentId", "   "}}, {"memory", "status", "--json", "--deep"}},
      {"search trimmed with max results", "search_memory", {{"query", "  咖啡  "}, {"maxResults", 8}},
       {"memory", "search", "--query", "咖啡", "--json", "--max-results", "8"}},
      {"search max results 0 left out", "search_memory", {{"query", "q"}, {"maxResults", 0}},
       {"memory", "search", "--query", "q", "--json"}},
      {"search min score 0.25 and agent", "search_memory", {{"query", "q"}, {"agentId", "a"}, {"minScore", 0.25}},
       {"memory", "search", "--query", "q", "--json", "--agent", "a", "--min-score", "0.25"}},
      {"search min score 0.5", "search_memory", {{"query", "q"}, {"minScore", 0.5}},
       {"memory", "search", "--query", "q", "--json", "--min-score", "0.5"}},
      {"search min score 1", "search_memory", {{"query", "q"}, {"minScore", 1.0}},
       {"memory", "search", "--query", "q", "--json", "--min-score", "1"}},
      {"search min score 0.0001 without exponent", "search_memory", {{"query", "q"}, {"minScore", 0.0001}},
       {"memory", "search", "--query", "q", "--json", "--min-score", "0.0001"}},
      {"promote apply with limit", "promote_memory", {{"apply", true}, {"limit", 8}, {"includePromoted", false}},
       {"memory", "promote", "--json", "--apply", "--limit", "8"}},
      {"promote everything", "promote_memory",
       {{"apply", true}, {"includePromoted", true}, {"agentId", "a"}, {"limit", 0}, {"minScore", 0.3}},
       {"memory", "promote", "--json", "--apply", "--include-promoted", "--agent", "a", "--min-score", "0.3"}},
      {"explain trimmed selector", "explain_memory_promotion", {{"selector", "  cand-1 "}, {"includePromoted", true}},
       {"memory", "promote-explain", "cand-1", "--json", "--include-promoted"}},
      {"explain with agent", "explain_memory_promotion", {{"selector", "c"}, {"agentId", "x"}},
       {"memory", "promote-explain", "c", "--json", "--agent", "x"}},
      {"index", "index_memory", json::object(), {"memory", "index"}},
      {"index forced for an agent", "index_memory", {{"force", true}, {"agentId", " a "}},
       {"memory", "index", "--force", "--agent", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A mismatch in any element, in the order of flags or in a stray extra flag fails the case;
    // SCOPED_TRACE names the case in the report.
    EXPECT_EQ(run(c.command, c.args), c.want);
  }
}

// A blank required text stops the command before openclaw is started. A query of only spaces
// counts as blank in the same way as an empty selector.
TEST_F(MemoryCliTest, BlankRequiredTextsRunNothing) {
  struct Case {
    const char* command;
    json args;
    const char* want;
  };
  const Case cases[] = {
      {"search_memory", {{"query", "  "}}, "搜索内容不能为空"},
      {"explain_memory_promotion", {{"selector", ""}}, "候选选择器不能为空"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string failure;
    // An empty optional from run means that no command line was produced, and the failure text
    // arrives through the out pointer instead.
    EXPECT_EQ(run(c.command, c.args, &failure), std::nullopt);
    EXPECT_EQ(failure, c.want);
  }
}

// The fake's output and exit status feed get_memory_status, and the answer is either the JSON that
// was found or a failure text that may carry a hint.
TEST_F(MemoryCliTest, HintsAndTheirPrecedence) {
  const std::string allow_hint = "当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。";
  const std::string gateway = "无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。\n";
  struct Case {
    const char* name;
    std::string out;
    int status;
    std::string want;  // the failure, or the JSON returned
    // Most cases expect a failure, so ok is false by default; only a JSON object found in the
    // output turns the answer into a success.
    bool ok = false;
  };
  // The order of precedence traced from the cases is as follows. A non-zero exit returns the raw
  // output with no hint. A JSON object beats the warning lines before it. The allow hint beats
  // "gateway closed". A slot hint needs the quoted "none", or the Error line is used instead. The
  // gateway hint is followed by the Config and Bind rows. Plain output keeps only its first four
  // lines.
  const Case cases[] = {
      {"allow hint beats gateway closed",
       "plugins.allow excludes \"memory\"\ngateway closed\nSource: x\n", 0, allow_hint},
      {"slot none", "plugins.slots.memory is \"none\"\n", 0,
       "当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。"},
      {"slot without quoted none falls through to Error line", "plugins.slots.memory is none\nError: slot\n", 0,
       "Error: slot"},
      {"old plugin id", "Error: plugin not found: memory\n", 0,
       "检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。"},
      {"unknown command", "error: unknown command 'memory'\n", 0,
       "当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。"},
      {"gateway closed after the plugin rows", "gateway closed\nConfig: /x.json\nBind: loopback\n", 0,
       gateway + "Config: /x.json\nBind: loopback"},
      {"an object after a warning wins", "plugins.allow excludes \"memory\"\n{\"files\":3}\n", 0, R"({"files":3})", true},
      {"non-zero exit gets no hint", "plugins.allow excludes \"memory\"", 1, "plugins.allow excludes \"memory\""},
      {"plain lines", "one\ntwo\nthree\nfour\nfive\n", 0, "one\ntwo\nthree\nfour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_openclaw_answers(c.out, c.status);
    const auto answer = call_command("get_memory_status", json::object());
    // On a failed assertion, the raw answer is printed so that an unexpected hint can be seen.
    ASSERT_EQ(answer.ok, c.ok) << answer.json_text;
    // A success is compared as raw text, which also pins the compact serialization; a failure is a
    // JSON string, so it is parsed and then compared with the expected text.
    if (c.ok) {
      EXPECT_EQ(answer.json_text, c.want);
    } else {
      EXPECT_EQ(json::parse(answer.json_text), c.want);
    }
  }
}

// index_message turns an index run's output into one message. Blank output gives a fixed
// completion text. Repeated lines are kept once, and "Config warnings:" together with its "- "
// rows is dropped. Lone "Memory search disabled." output is explained from the configuration. When
// it comes with other lines, those lines are only joined.
TEST(MemoryIndexMessage, LinesAndTheDisabledExplanation) {
  const std::string general =
      "Memory 搜索当前已禁用。请先检查 `openclaw memory status`，确认 `memorySearch.enabled` 已开启，并补齐可用的 memory provider / API Key。";
  // A configuration whose memory search switch is explicitly off; the explanation names this
  // switch before any model or key is checked.
  const json switched_off = {{"agents", {{"defaults", {{"memorySearch", {{"enabled", false}}}}}}}};
  // Builds a configuration with a primary model and a single provider named "stub". The provider
  // is the part of the trimmed primary before the slash, or the whole primary if it has no slash,
  // so both " stub/m1 " and "stub" point at models.providers.stub.
  const auto with_model = [](const char* primary, json provider) {
    return json{{"agents", {{"defaults", {{"model", {{"primary", primary}}}}}}},
                {"models", {{"providers", {{"stub", std::move(provider)}}}}}};
  };
  struct Case {
    const char* name;
    std::string out;
    std::optional<json> document;
    std::string want;
  };
  // A key that is blank after trimming counts as empty, and so does a key that is missing. A key
  // that is present, a missing primary model or an unreadable document all fall back to the
  // general text.
  const Case cases[] = {
      {"no lines", "\n  \n", json::object(), "命令执行完成。"},
      {"distinct lines once, warnings dropped", "Indexed 3 files\nConfig warnings:\nIndexed 3 files\n- plugins.entries.a: x\n",
       json::object(), "Indexed 3 files"},
      {"two lines joined", "Memory search disabled.\nother\n", switched_off, "Memory search disabled.\nother"},
      {"switch off named", "Memory search disabled.\n", switched_off,
       "Memory 搜索当前已禁用：`agents.defaults.memorySearch.enabled` 现在是 `false`。这和聊天主模型、服务是否启动是两回事；请先把 Memory Search 开关打开，再重建索引。"},
      {"empty key of the primary's provider", "Memory search disabled.\n", with_model(" stub/m1 ", {{"apiKey", " "}}),
       "Memory 搜索当前仍不可用：默认主模型是 `stub/m1`，但 `models.providers.stub.apiKey` 为空。若你不是走独立 env / secret 注入，请先补齐这个 provider 的 API Key。"},
      {"model without slash names itself as provider", "Memory search disabled.\n", with_model("stub", json::object()),
       "Memory 搜索当前仍不可用：默认主模型是 `stub`，但 `models.providers.stub.apiKey` 为空。若你不是走独立 env / secret 注入，请先补齐这个 provider 的 API Key。"},
      {"a key present gives the general hint", "Memory search disabled.\n", with_model("stub/m1", {{"apiKey", "sk"}}), general},
      {"no primary model", "Memory search disabled.\n", json::object(), general},
      {"unreadable configuration", "Memory search disabled.\n", std::nullopt, general},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null document stands for a configuration that could not be read.
    EXPECT_EQ(memory::index_message(c.out, c.document ? &*c.document : nullptr), c.want);
  }
}

// An index run answers ok with the message and echoes force. The warning that fails
// get_memory_status in the hint test does not fail index_memory, and a missing force is answered
// as false.
TEST_F(MemoryCliTest, IndexAnswersMessageAndForce) {
  fake_openclaw_answers("Memory index updated.\n");
  auto answer = call_command("index_memory", {{"force", true}});
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(answer.json_text, R"({"message":"Memory index updated.","force":true})");

  fake_openclaw_answers("plugins.allow excludes \"memory\"\n");
  answer = call_command("index_memory", json::object());
  ASSERT_TRUE(answer.ok) << answer.json_text;
  EXPECT_EQ(json::parse(answer.json_text)["force"], false);
}

// format_min_score writes the shortest decimal that round-trips and never uses an exponent. 1e-7
// comes out as "0.0000001", while 1.0 and 120.0 lose their fraction. 0.3333333333333333 keeps all
// sixteen digits, because fewer digits would read back as a different double.
TEST(MemoryScore, ShortestDecimalWithoutExponent) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"}, {1.0, "1"}, {0.0001, "0.0001"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {0.3333333333333333, "0.3333333333333333"}, {120.0, "120"}};
  for (const auto& [score, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(memory::format_min_score(score), want);
  }
}

}  // namespace
