// The manager's origins, its entry in paired.json, and the scopes of OpenClaw's own
// command-line device.

#include "device/device_pairing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "device/device_fixture.h"

namespace {

using namespace device_testing;
using nlohmann::json;
using nlohmann::ordered_json;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;

// The three origins merged_allowed_origins adds when they are missing, in the order it appends
// them after the caller's own entries, as the "duplicates kept" case shows.
const json kManagerOrigins = {"vexlan://localhost", "http://localhost:1420",
                              "http://127.0.0.1:1420"};
// Kept in alphabetical order because full_entry uses it for both scopes and approvedScopes, and
// the repaired entries are compared as text.
const json kScopes = {"operator.admin", "operator.approvals", "operator.pairing", "operator.read",
                      "operator.write"};
// A fixed millisecond time passed as "now", so a fresh entry's createdAtMs and approvedAtMs can be
// predicted exactly.
constexpr std::uint64_t kNow = 1767225600123;

// Every pairing case uses this identity: "dev-1" is the key under which the entry is looked up in
// the root, and "pub-1" must match full_entry's publicKey.
device::DeviceIdentity test_identity() {
  device::DeviceIdentity identity;
  identity.device_id = "dev-1";
  identity.public_key = "pub-1";
  return identity;
}

/// The entry the manager writes for test_identity(), in the order it writes it.
ordered_json full_entry(std::uint64_t created, std::uint64_t approved) {
  // Building through json, whose members are sorted, and reparsing into ordered_json fixes the
  // members in alphabetical order. The tests compare dump() text, so this order is part of what
  // the manager is expected to write.
  return ordered_json::parse(json{{"approvedAtMs", approved},
                                  {"approvedScopes", kScopes},
                                  {"clientId", "openclaw-control-ui"},
                                  {"clientMode", "ui"},
                                  {"createdAtMs", created},
                                  {"deviceFamily", "desktop"},
                                  {"deviceId", "dev-1"},
                                  {"platform", "linux"},
                                  {"publicKey", "pub-1"},
                                  {"role", "operator"},
                                  {"roles", {"operator"}},
                                  {"scopes", kScopes},
                                  {"tokens", json::object()}}
                                 .dump());
}

// The cases show the merge rules: a missing or non-array member gives just the manager origins;
// strings are trimmed; non-strings and blanks are dropped; the caller's entries keep their place
// and their duplicates; missing manager origins are appended in kManagerOrigins order.
TEST(ManagerOriginsTest, MergedList) {
  struct Case {
    const char* name;
    json current;  // null: no member
    json want;
  };
  json mixed_want = {"https://mine.example"};
  for (const auto& o : kManagerOrigins) {
    mixed_want.push_back(o);
  }
  const std::vector<Case> cases = {
      {"missing", nullptr, kManagerOrigins},
      {"not an array", "vexlan://localhost", kManagerOrigins},
      {"trimmed, non-strings and blanks dropped, manager origin kept in place",
       {"  https://mine.example\t", 7, "", "   ", "vexlan://localhost"},
       {"https://mine.example", "vexlan://localhost", "http://localhost:1420",
        "http://127.0.0.1:1420"}},
      {"duplicates kept", {"a", "a", "http://127.0.0.1:1420"},
       {"a", "a", "http://127.0.0.1:1420", "vexlan://localhost", "http://localhost:1420"}},
      {"complete list unchanged", kManagerOrigins, kManagerOrigins},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null current means "no member", so a null pointer is passed rather than a pointer to a
    // JSON null.
    EXPECT_EQ(device::merged_allowed_origins(c.current.is_null() ? nullptr : &c.current), c.want);
  }
}

TEST(ManagerOriginsTest, PutIntoTheDocument) {
  json document = {{"agents", {{"x", 1}}}};
  // With no gateway member, the whole gateway.controlUi.allowedOrigins path is created and the
  // unrelated agents member is left as it was.
  ASSERT_TRUE(device::put_manager_origins(document));
  EXPECT_EQ(document, json({{"agents", {{"x", 1}}},
                            {"gateway", {{"controlUi", {{"allowedOrigins", kManagerOrigins}}}}}}));

  struct Case {
    const char* name;
    json document;
    std::string want_error;
  };
  // Each error names the first level that is not an object: the root, gateway or
  // gateway.controlUi.
  const std::vector<Case> refused = {
      {"gateway a string", {{"gateway", "x"}}, "gateway 配置格式无效"},
      {"controlUi an array", {{"gateway", {{"port", 1}, {"controlUi", json::array()}}}},
       "gateway.controlUi 配置格式无效"},
      {"root an array", json::array(), "openclaw.json 配置格式无效"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    json changed = c.document;
    const auto put = device::put_manager_origins(changed);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error(), c.want_error);
    // The refused document must be unchanged, so the shape is checked before anything is written;
    // in the "controlUi an array" case gateway.port must survive.
    EXPECT_EQ(changed, c.document);
  }
}

TEST(PairManagerDeviceTest, Repairs) {
  const ordered_json full = full_entry(111, 222);
  // Both helpers copy full, so a replaced member stays in full's position and a removed one leaves
  // the rest in order.
  auto without = [&](const char* member) {
    ordered_json entry = full;
    entry.erase(member);
    return entry;
  };
  auto with = [&](const char* member, ordered_json value) {
    ordered_json entry = full;
    entry[member] = std::move(value);
    return entry;
  };
  // An entry whose first member is an unknown "zz" and which lacks role; the repair must keep zz
  // and re-sort it, so it ends up last, as with("zz", 1) puts it.
  ordered_json own_member_first = {{"zz", 1}};
  const ordered_json without_role = without("role");
  for (const auto& [name, value] : without_role.items()) {
    own_member_first[name] = value;
  }
  struct Case {
    const char* name;
    ordered_json root;
    device::PairingOutcome want_outcome;
    ordered_json want_entry;
  };
  // Traced outcomes: a non-object root or entry gives Paired with both times at kNow. A complete
  // entry gives AlreadyPaired, untouched. Missing approvedScopes is restored and approvedAtMs
  // stays 222. Missing approvedAtMs gets kNow while createdAtMs stays 111. Wrong scopes, platform
  // or role are overwritten (Completed). A string tokens member is not checked (AlreadyPaired).
  const std::vector<Case> cases = {
      {"empty file", ordered_json::object(), device::PairingOutcome::Paired, full_entry(kNow, kNow)},
      {"root an array", ordered_json::array({1}), device::PairingOutcome::Paired,
       full_entry(kNow, kNow)},
      {"entry not an object", {{"dev-1", "x"}}, device::PairingOutcome::Paired,
       full_entry(kNow, kNow)},
      {"complete", {{"dev-1", full}}, device::PairingOutcome::AlreadyPaired, full},
      {"only approvedScopes missing", {{"dev-1", without("approvedScopes")}},
       device::PairingOutcome::Completed, full},
      {"only approvedAtMs missing", {{"dev-1", without("approvedAtMs")}},
       device::PairingOutcome::Completed, full_entry(111, kNow)},
      {"scopes in another order", {{"dev-1", with("scopes", {"operator.read"})}},
       device::PairingOutcome::Completed, full},
      {"paired as another platform", {{"dev-1", with("platform", "macos")}},
       device::PairingOutcome::Completed, full},
      {"role not a string", {{"dev-1", with("role", 1)}}, device::PairingOutcome::Completed, full},
      {"string tokens kept", {{"dev-1", with("tokens", "kept")}},
       device::PairingOutcome::AlreadyPaired, with("tokens", "kept")},
      {"member of its own kept, members sorted", {{"dev-1", own_member_first}},
       device::PairingOutcome::Completed, with("zz", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json root = c.root;
    EXPECT_EQ(device::pair_manager_device(root, test_identity(), kNow), c.want_outcome);
    // Comparing dump() text makes member order part of the expectation.
    EXPECT_EQ(root["dev-1"].dump(), c.want_entry.dump());
  }
}

class PairingFileTest : public DeviceTest {};

TEST_F(PairingFileTest, OtherEntriesStayByteForByteAndTheModeIsKept) {
  // As OpenClaw writes it: members in the order it made them, not sorted.
  const std::string other =
      "{\n  \"cli-1\": {\n    \"deviceId\": \"cli-1\",\n    \"publicKey\": \"k\",\n"
      "    \"tokens\": {\n      \"operator\": {\n        \"token\": \"t\",\n"
      "        \"scopes\": [\n          \"operator.read\"\n        ]\n      }\n    },\n"
      "    \"clientId\": \"cli\",\n    \"scopes\": [\n      \"operator.read\"\n    ],\n"
      "    \"approvedAtMs\": 5\n  }";
  // The file ends in "\n}" with no trailing newline, and the other entry's members are not sorted;
  // the check below needs both to come through unchanged.
  write_file(paired_file(), other + "\n}");
  ::chmod(paired_file().c_str(), 0600);

  const auto message = device::pair_device_in_state(test_identity());
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "设备配对成功");
  const std::string written = read_file(paired_file());
  // The new entry must follow the existing text byte for byte at the same two-space indentation,
  // with its members sorted so approvedAtMs comes first.
  EXPECT_TRUE(written.starts_with(other + ",\n  \"dev-1\": {\n    \"approvedAtMs\": ")) << written;
  EXPECT_FALSE(written.ends_with("\n"));
  EXPECT_EQ(file_mode(paired_file()), 0600u);

  struct stat before {};
  ::stat(paired_file().c_str(), &before);
  // A second call returns the already-paired message. The same inode and bytes show the file was
  // neither rewritten nor replaced.
  EXPECT_EQ(device::pair_device_in_state(test_identity()).value(), "设备已配对");
  struct stat after {};
  ::stat(paired_file().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(read_file(paired_file()), written);
}

// Under umask 022 new files would normally get 0644 and new directories 0755, so 0600 and 0700
// show the modes are set explicitly.
TEST_F(PairingFileTest, NewFileIsPrivateAndBadFilesFail) {
  ::umask(022);
  ASSERT_EQ(device::pair_device_in_state(test_identity()).value(), "设备配对成功");
  EXPECT_EQ(file_mode(paired_file()), 0600u);
  EXPECT_EQ(file_mode(paired_file().parent_path()), 0700u);

  // A truncated document must fail with the parse prefix and leave the file as it was.
  write_file(paired_file(), "{\"a\":");
  const auto parsed = device::pair_device_in_state(test_identity());
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().starts_with("解析 paired.json 失败: ")) << parsed.error();
  EXPECT_EQ(read_file(paired_file()), "{\"a\":");

  fs::remove(paired_file());
  // A directory at the file's path makes reading fail, which separates the read-error prefix from
  // the parse-error prefix.
  fs::create_directory(paired_file());
  const auto read = device::pair_device_in_state(test_identity());
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("读取 paired.json 失败: ")) << read.error();
}

// Only the entry under the given id whose clientId is "cli" is changed. Its existing scopes stay
// first and the missing ones from kScopes follow in kScopes order. A missing approvedScopes is
// created, and the return value says whether anything changed.
TEST(CliScopesTest, AddsOnlyToTheCliEntry) {
  struct Case {
    const char* name;
    ordered_json root;
    bool want_changed;
    ordered_json want_root;
  };
  // An ordered_json copy of kScopes, so the dumped text of the expected roots matches the order
  // the code writes.
  const ordered_json all_scopes = ordered_json::parse(kScopes.dump());
  const std::vector<Case> cases = {
      {"read only",
       {{"cli-1", {{"clientId", "cli"}, {"scopes", {"operator.read"}}, {"approvedScopes", {"operator.read"}}, {"x", 1}}}},
       true,
       {{"cli-1",
         {{"clientId", "cli"},
          {"scopes", {"operator.read", "operator.admin", "operator.approvals", "operator.pairing", "operator.write"}},
          {"approvedScopes", {"operator.read", "operator.admin", "operator.approvals", "operator.pairing", "operator.write"}},
          {"x", 1}}}}},
      {"approvedScopes missing",
       {{"cli-1", {{"clientId", "cli"}, {"scopes", all_scopes}}}},
       true,
       {{"cli-1", {{"clientId", "cli"}, {"scopes", all_scopes}, {"approvedScopes", all_scopes}}}}},
      {"complete", {{"cli-1", {{"clientId", "cli"}, {"scopes", all_scopes}, {"approvedScopes", all_scopes}}}},
       false, {{"cli-1", {{"clientId", "cli"}, {"scopes", all_scopes}, {"approvedScopes", all_scopes}}}}},
      {"another client", {{"cli-1", {{"clientId", "openclaw-control-ui"}, {"scopes", json::array()}}}},
       false, {{"cli-1", {{"clientId", "openclaw-control-ui"}, {"scopes", json::array()}}}}},
      {"no entry", {{"other", {{"clientId", "cli"}}}}, false, {{"other", {{"clientId", "cli"}}}}},
      {"root an array", ordered_json::array(), false, ordered_json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json root = c.root;
    EXPECT_EQ(device::add_cli_operator_scopes(root, "cli-1"), c.want_changed);
    EXPECT_EQ(root.dump(), c.want_root.dump());
  }
}

// The fixture writes a CLI identity whose deviceId is "cli-1", which is how
// ensure_cli_device_operator_scopes finds the entry to change.
class CliScopesFileTest : public DeviceTest {
 protected:
  void write_identity() {
    write_file(state_dir() / "identity" / "device.json",
               R"({"version":1,"deviceId":"cli-1","publicKeyPem":"p","privateKeyPem":"q"})");
  }
  // Both entries have clientId "cli" when called with "cli". Only "cli-1" matches the identity, so
  // an unchanged "other" shows the entry is chosen by id, not by clientId.
  std::string paired_text(const char* client) const {
    return ordered_json{{"other", {{"clientId", "cli"}, {"scopes", {"operator.read"}}}},
                        {"cli-1", {{"clientId", client}, {"scopes", {"operator.read"}}}}}
        .dump(2);
  }
};

TEST_F(CliScopesFileTest, AddsScopesAndKeepsTheRest) {
  write_identity();
  write_file(paired_file(), paired_text("cli"));
  ::chmod(paired_file().c_str(), 0600);
  device::ensure_cli_device_operator_scopes();
  const ordered_json after = ordered_json::parse(read_file(paired_file()));
  EXPECT_EQ(after["other"].dump(), R"({"clientId":"cli","scopes":["operator.read"]})");
  EXPECT_EQ(after["cli-1"]["approvedScopes"].size(), 5u);
  EXPECT_EQ(after["cli-1"]["scopes"].size(), 5u);
  EXPECT_EQ(file_mode(paired_file()), 0600u);
}

TEST_F(CliScopesFileTest, NothingToDoWritesNothing) {
  struct Case {
    const char* name;
    bool identity;
    const char* client;
  };
  // The cases run in this order in one fixture, so the first really has no identity file and the
  // second writes one.
  for (const Case& c : {Case{"no identity file", false, "cli"}, Case{"another client", true, "node"}}) {
    SCOPED_TRACE(c.name);
    if (c.identity) {
      write_identity();
    }
    const std::string text = paired_text(c.client);
    write_file(paired_file(), text);
    struct stat before {};
    ::stat(paired_file().c_str(), &before);
    device::ensure_cli_device_operator_scopes();
    struct stat after {};
    ::stat(paired_file().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(paired_file()), text);
  }
  // No paired.json at all: nothing is created.
  fs::remove(paired_file());
  device::ensure_cli_device_operator_scopes();
  EXPECT_FALSE(fs::exists(paired_file()));
}

}  // namespace
