/*
 * Tests decode_args, which turns a command's payload into typed Args according to a list of
 * ArgSpec rows. One table walks every ArgType through present, absent, null and wrongly typed
 * values. It checks either the decoded value or that the error starts with the argument and
 * command names. Further tests cover payloads that are not objects or are raw bytes, the reporting
 * of only the first missing key, and which repeated member paths become duplicate-field errors.
 */
#include <gtest/gtest.h>

#include "dispatch/command.h"

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::decode_args;
using dispatch::Payload;
using dispatch::RawBytes;
using nlohmann::json;

namespace {

// Validator passed as the third ArgSpec member. An empty return means valid; any other string is
// the failure text that the record cases expect to find in the error.
std::string require_field_name(const json& v) {
  if (!v.contains("name")) return "missing field `name`";
  if (!v["name"].is_string()) return "invalid type for field `name`";
  return {};
}

struct Case {
  const char* name;
  ArgType type;
  json payload;  // the whole payload object (key "k")
  bool ok;
  std::string want;  // given() and the value as JSON for ok cases, or a fragment of the failure
};

// Reads argument 0 back through the accessor matching its type, so each case compares one string;
// an optional that was not given renders as <not given>.
std::string render(const dispatch::Args& a, ArgType type) {
  if (!a.given(0)) return "<not given>";
  switch (type) {
    case ArgType::Text:
    case ArgType::OptText:
      // Reached only when given(0) is true, so value() has something to return.
      return a.opt_text(0).value();
    case ArgType::Bool:
    case ArgType::OptBool:
      return a.opt_flag(0).value() ? "true" : "false";
    case ArgType::U16:
    case ArgType::OptU16:
    case ArgType::OptU32:
    case ArgType::OptU64:
      // Every unsigned kind shares opt_uint, so U16 and the optional widths all print as plain
      // decimals.
      return std::to_string(a.opt_uint(0).value());
    case ArgType::OptF64:
      // Dumped as JSON so a whole number keeps a fraction: integer 3 read as OptF64 renders 3.0.
      return json(a.opt_f64(0).value()).dump();
    case ArgType::TextList:
      return json(a.text_list(0)).dump();
    default:
      // Json, JsonObject and the record kinds are compared as their raw JSON dump.
      return a.json(0).dump();
  }
}

TEST(DecodeArgs, EveryArgumentType) {
  // Null means not given for optional kinds but is a real value for Json. Required kinds reject
  // absence with the missing-key message. The edges are 65535 fitting U16 while 70000 and -1 do
  // not, and 4294967296 being one past the u32 range.
  const Case cases[] = {
      {"text", ArgType::Text, {{"k", "a"}}, true, "a"},
      {"text absent", ArgType::Text, json::object(), false, "command c missing required key k"},
      {"text null", ArgType::Text, {{"k", nullptr}}, false, "invalid type: null"},
      {"text number", ArgType::Text, {{"k", 1}}, false, "invalid type: integer `1`"},
      {"opt text absent", ArgType::OptText, json::object(), true, "<not given>"},
      {"opt text null", ArgType::OptText, {{"k", nullptr}}, true, "<not given>"},
      {"opt text wrong", ArgType::OptText, {{"k", true}}, false, "invalid type: boolean `true`"},
      {"bool", ArgType::Bool, {{"k", false}}, true, "false"},
      {"bool as string", ArgType::Bool, {{"k", "true"}}, false, "expected a boolean"},
      {"bool absent", ArgType::Bool, json::object(), false, "missing required key k"},
      {"opt bool null", ArgType::OptBool, {{"k", nullptr}}, true, "<not given>"},
      {"u16 max", ArgType::U16, {{"k", 65535}}, true, "65535"},
      {"u16 zero", ArgType::U16, {{"k", 0}}, true, "0"},
      {"u16 over", ArgType::U16, {{"k", 70000}}, false, "invalid value: integer `70000`"},
      {"u16 negative", ArgType::U16, {{"k", -1}}, false, "invalid value: integer `-1`"},
      {"u16 fraction", ArgType::U16, {{"k", 1.5}}, false, "floating point"},
      {"u16 string", ArgType::U16, {{"k", "80"}}, false, "invalid type: string \"80\""},
      {"opt u16 absent", ArgType::OptU16, json::object(), true, "<not given>"},
      {"opt u32 max", ArgType::OptU32, {{"k", 4294967295ULL}}, true, "4294967295"},
      {"opt u32 over", ArgType::OptU32, {{"k", 4294967296ULL}}, false, "expected u32"},
      {"opt u64 max", ArgType::OptU64, {{"k", 18446744073709551615ULL}}, true,
       "18446744073709551615"},
      {"opt u64 negative", ArgType::OptU64, {{"k", -5}}, false, "expected u64"},
      {"opt f64 integer", ArgType::OptF64, {{"k", 3}}, true, "3.0"},
      {"opt f64 fraction", ArgType::OptF64, {{"k", 0.25}}, true, "0.25"},
      {"opt f64 string", ArgType::OptF64, {{"k", "1"}}, false, "expected f64"},
      {"text list", ArgType::TextList, {{"k", {"a", "b"}}}, true, R"(["a","b"])"},
      {"text list empty", ArgType::TextList, {{"k", json::array()}}, true, "[]"},
      {"text list mixed", ArgType::TextList, {{"k", {"a", 1}}}, false, "expected a string"},
      {"text list null", ArgType::TextList, {{"k", nullptr}}, false, "invalid type: null"},
      {"json null is a value", ArgType::Json, {{"k", nullptr}}, true, "null"},
      {"json absent", ArgType::Json, json::object(), false, "missing required key k"},
      {"json any", ArgType::Json, {{"k", {{"x", 1}}}}, true, R"({"x":1})"},
      {"object", ArgType::JsonObject, {{"k", {{"x", {1, 2}}}}}, true, R"({"x":[1,2]})"},
      {"object as array", ArgType::JsonObject, {{"k", {1}}}, false, "expected a map"},
      {"record", ArgType::Record, {{"k", {{"name", "n"}}}}, true, R"({"name":"n"})"},
      {"record field error", ArgType::Record, {{"k", {{"name", 1}}}}, false,
       "invalid type for field `name`"},
      {"record not object", ArgType::Record, {{"k", "x"}}, false, "expected struct"},
      {"record list", ArgType::RecordList, {{"k", {{{"name", "a"}}}}}, true, R"([{"name":"a"}])"},
      {"record list bad item", ArgType::RecordList, {{"k", {{{"x", 1}}}}}, false,
       "missing field `name`"},
      {"opt record null", ArgType::OptRecord, {{"k", nullptr}}, true, "<not given>"},
      {"opt record bad", ArgType::OptRecord, {{"k", json::object()}}, false, "missing field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A one-row spec with key k, so every error names argument k of command c.
    const ArgSpec spec[] = {{"k", c.type, require_field_name}};
    auto got = decode_args("c", spec, Payload(c.payload));
    // On a mismatch the streamed error text shows why decoding failed.
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error());
    if (c.ok) {
      EXPECT_EQ(render(*got, c.type), c.want);
    } else {
      // rfind from position 0 matches only at the start, so this asserts the prefix; the case's
      // fragment may appear anywhere in the error.
      EXPECT_EQ(got.error().rfind("invalid args `k` for command `c`: ", 0), 0u) << got.error();
      EXPECT_NE(got.error().find(c.want), std::string::npos) << got.error();
    }
  }
}

TEST(DecodeArgs, PayloadShapes) {
  const ArgSpec spec[] = {{"fileId", ArgType::Text}, {"keyword", ArgType::Text},
                          {"limit", ArgType::OptU32}};
  // Only the first missing key is reported.
  auto both_absent = decode_args("search_log_file", spec, Payload(json::object()));
  ASSERT_FALSE(both_absent);
  // fileId is listed first, so it is the one named even though keyword is missing too.
  EXPECT_EQ(both_absent.error(),
            "invalid args `fileId` for command `search_log_file`: "
            "command search_log_file missing required key fileId");

  // JSON that is not an object has no keys.
  const ArgSpec optional_only[] = {{"limit", ArgType::OptU32}};
  auto from_array = decode_args("x_command", optional_only, Payload(json::array({1})));
  ASSERT_TRUE(from_array);
  // The optional limit is simply not given; a non-object payload fails only when a required key is
  // listed, as the string payload below shows.
  EXPECT_FALSE(from_array->given(0));
  EXPECT_FALSE(decode_args("x_command", spec, Payload(json("text"))));

  // Raw bytes fail the first argument read, optional or not.
  auto bytes = decode_args("x_command", optional_only, Payload(RawBytes{{1, 2}}));
  ASSERT_FALSE(bytes);
  // The message names the key being read and says the payload was bytes.
  EXPECT_EQ(bytes.error(),
            "invalid args `limit` for command `x_command`: command x_command expected a value "
            "for key limit but the IPC call used a bytes payload");
  // ...and a command without arguments reads nothing.
  EXPECT_TRUE(decode_args("x_command", {}, Payload(RawBytes{{1}})));

  // Keys the row does not list are ignored.
  auto extra = decode_args("get_ai_config", {}, Payload(json{{"agentId", "a"}}));
  EXPECT_TRUE(extra);
}

}  // namespace

namespace {

// The fourth argument lists member paths that the payload's JSON named more than once. Each path
// starts with the argument key and is followed by a field name or a list index.
TEST(DecodeArgs, RecordsThatNamedAFieldTwice) {
  const std::vector<ArgSpec> spec = {{"one", ArgType::OptRecord},
                                     {"many", ArgType::RecordList},
                                     {"free", ArgType::JsonObject}};
  // Every case reuses this payload of one record, a list holding one record, and a free object,
  // changing only the repeated paths.
  const json payload = {{"one", {{"a", 1}}}, {"many", json::array({{{"b", 1}}})}, {"free", {{"c", 1}}}};
  struct Case {
    const char* name;
    std::vector<dispatch::MemberPath> repeated;
    std::string want;  // empty: decoded
  };
  // Only a field directly inside a record, or inside a list item through its index, fails. A
  // deeper path, a path into a JsonObject, or the argument key alone decodes.
  const Case cases[] = {
      {"none", {}, ""},
      {"record field", {{"one", "a"}}, "invalid args `one` for command `c`: duplicate field `a`"},
      {"field of a list's record", {{"many", "0", "b"}},
       "invalid args `many` for command `c`: duplicate field `b`"},
      {"deeper inside a record's value is the value's own affair", {{"one", "a", "z"}}, ""},
      {"a free object keeps the last", {{"free", "c"}}, ""},
      {"the argument itself named twice", {{"one"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode_args("c", spec, Payload(payload), c.repeated);
    if (c.want.empty()) {
      // The streamed error() is evaluated only when the expectation fails, that is, when got holds
      // an error.
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.want);
    }
  }
}

}  // namespace
