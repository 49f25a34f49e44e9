// The entries of a configuration manifest and the `openclaw config set` runs they become.

#include "install/config_manifests.h"

#include <gtest/gtest.h>

#include "store/json_file.h"

namespace {

// Each case parses a manifest, turns every entry it yields into the arguments of one config set
// run, and joins those arguments with spaces into one line, so one run per entry is checked in
// order.
TEST(ConfigManifests, EntriesBecomeConfigSetArgumentsInDocumentOrder) {
  struct Case {
    const char* name;
    const char* manifest;
    std::vector<std::string> want;  // one line of arguments per run
  };
  const Case cases[] = {
      {"entries array: a string as it is, a number as strict JSON",
       R"({"entries":[{"path":"gateway.mode","value":"local"},{"path":"gateway.port","value":18789}]})",
       {"config set gateway.mode local", "config set gateway.port 18789 --strict-json"}},
      {"an object without entries: one entry per member, in document order",
       R"({"z.last":true,"a.b":{"y":[1,"two"],"x":null}})",
       {"config set z.last true --strict-json", R"(config set a.b {"y":[1,"two"],"x":null} --strict-json)"}},
      {"an array of entries; items without a string path or a value are skipped",
       R"([{"path":"a","value":"x y"},{"path":1,"value":2},{"path":"no.value"},"text",{"path":"b","value":false}])",
       {"config set a x y", "config set b false --strict-json"}},
      {"entries that is no array makes the object a map of members",
       R"({"entries":"gateway.mode"})", {"config set entries gateway.mode"}},
      {"a value that is text of JSON stays text", R"({"entries":[{"path":"p","value":"18789"}]})",
       {"config set p 18789"}},
      {"any other document has none", R"("gateway.mode")", {}},
      {"an empty object has none", R"({})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing keeps object members in the order they were written, which the member-per-entry case
    // needs: "z.last" comes before "a.b" although it sorts after it.
    const auto document = store::parse_json_strict_ordered(c.manifest);
    ASSERT_TRUE(document) << document.error();
    std::vector<std::string> lines;
    // Entries come only from a top-level object or array; a top-level string or an empty object
    // yields no entries, so the line list stays empty.
    for (const auto& entry : install::manifest_entries(*document)) {
      const auto args = install::config_set_args(entry);
      // Every entry that manifest_entries yields must convert; skipped items never reach
      // config_set_args.
      ASSERT_TRUE(args) << args.error();
      std::string line;
      // Joining with single spaces means the one argument "x y" shows as two words in the line, so
      // the line form alone cannot tell argument boundaries apart.
      for (const auto& arg : *args) line += (line.empty() ? "" : " ") + arg;
      lines.push_back(line);
    }
    // The comparison is order-sensitive, so a change in entry order fails even when the same runs
    // appear.
    EXPECT_EQ(lines, c.want);
  }
}

}  // namespace
