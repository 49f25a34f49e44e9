// The lenient readers of outside JSON: a member of the wrong type, or a step that is not there,
// reads as missing.

#include "store/json_member.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// The shared document holds a padded text, a whitespace-only text, a number, an array mixing an
// object and a string, and a key containing both '/' and '~' so that pointer escapes can be
// checked.
const json kDocument = json::parse(R"({
  "name": "  spaced  ",
  "blank": " \t",
  "count": 3,
  "choices": [{"delta": {"content": "late"}}, "second"],
  "a/b": {"~c": "escaped"}
})");

TEST(JsonMember, MembersOfObjectsOnly) {
  struct Case {
    const char* name;
    json object;
    const char* key;
    std::optional<std::string> text;
    std::optional<std::string> trimmed;
  };
  // Each row gives the expected result of both readers. text_member returns the string untouched.
  // trimmed_text_member trims it and turns an all-whitespace string into nullopt, as the blank row
  // shows. Numbers, absent keys and non-object holders give nullopt to both.
  const Case cases[] = {
      {"a text", kDocument, "name", "  spaced  ", "spaced"},
      {"a blank text", kDocument, "blank", " \t", std::nullopt},
      {"a number", kDocument, "count", std::nullopt, std::nullopt},
      {"missing", kDocument, "absent", std::nullopt, std::nullopt},
      {"not an object", json::array({"name"}), "name", std::nullopt, std::nullopt},
      {"null", json(nullptr), "name", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::text_member(c.object, c.key), c.text);
    EXPECT_EQ(store::trimmed_text_member(c.object, c.key), c.trimmed);
  }
  // json_member returns a pointer into the document for a value of any type, unlike the text
  // readers. It returns null when the key is absent or the holder is not an object.
  ASSERT_NE(store::json_member(kDocument, "count"), nullptr);
  EXPECT_EQ(*store::json_member(kDocument, "count"), 3);
  EXPECT_EQ(store::json_member(kDocument, "absent"), nullptr);
  EXPECT_EQ(store::json_member(json::array(), "count"), nullptr);
}

TEST(JsonMember, ValuesAtPointers) {
  struct Case {
    const char* pointer;
    std::optional<json> want;
  };
  // The empty pointer is the whole document. An array step must be a plain decimal index in range,
  // so "-", "01" and "x" fail. "~1" reads as '/' and "~0" as '~'. Any other escape, a step into a
  // number, or a pointer not starting with '/' gives null.
  const Case cases[] = {
      {"", kDocument},
      {"/choices/0/delta/content", json("late")},
      {"/choices/1", json("second")},
      {"/choices/2", std::nullopt},
      {"/choices/-", std::nullopt},
      {"/choices/01", std::nullopt},
      {"/choices/x", std::nullopt},
      {"/count/0", std::nullopt},
      {"/absent/deeper", std::nullopt},
      {"/a~1b/~0c", json("escaped")},
      {"no leading slash", std::nullopt},
      {"/bad~2escape", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    const json* got = store::json_at_pointer(kDocument, c.pointer);
    if (c.want) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
}

}  // namespace
