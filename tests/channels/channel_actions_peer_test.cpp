// The credential test and the pairing approval against the real OpenClaw command line.

#include <gtest/gtest.h>

#include <chrono>

#include "base/local_time.h"
#include "channels/channel_login.h"
#include "channels/channel_test.h"
#include "channels/channels_fixture.h"

namespace {

using namespace channels_testing;
using channels::ChannelTestResult;

// `channels capabilities` takes up to a minute on a loaded machine; the verdict is what counts.
const channels::ChannelTestLimits kPatient{.capabilities_secs = 240};
// Time limit in seconds for the approval run, passed as the last argument of
// approve_channel_pairing.
constexpr std::uint64_t kPatientApproveSecs = 240;

class ChannelActionsPeerTest : public ChannelsPeerTestBase {
 protected:
  /// A pending request of the peer's own pairing store for the Telegram sender `id`.
  void seed_pairing_request(const std::string& id, const std::string& code) const {
    // Both time stamps get the same current UTC time in RFC 3339 form.
    const std::string now = local_time::rfc3339_utc();
    // The store file holds version 1 and a single request for the given id and code.
    write_file(state_dir() / "credentials" / "telegram-pairing.json",
               json{{"version", 1},
                    {"requests", {{{"id", id}, {"code", code}, {"createdAt", now}, {"lastSeenAt", now}}}}}
                   .dump(2));
  }
};

TEST_F(ChannelActionsPeerTest, AnUnconfiguredChannelAsksToBeAdded) {
  // A channel missing from the configuration still gives a result, with success false, rather than
  // an error of the call.
  auto got = channels::test_channel("telegram", std::nullopt, kPatient);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (ChannelTestResult{false, "telegram", "telegram 未配置",
                                     "请运行: openclaw channels add --channel telegram"}));
}

TEST_F(ChannelActionsPeerTest, AnUnknownChannelCannotBeVerified) {
  auto got = channels::test_channel("nope", std::nullopt, kPatient);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->message, "nope 无法验证连接");
  ASSERT_TRUE(got->error);
  EXPECT_TRUE(got->error->starts_with("命令执行失败: Unknown channel")) << *got->error;
}

TEST_F(ChannelActionsPeerTest, ASeededRequestIsApproved) {
  seed_pairing_request("424242", "ABCD2345");
  // The code is seeded in capitals but passed padded and in lower case, and the approval still
  // succeeds.
  const ChannelTestResult got = channels::approve_channel_pairing("telegram", " abcd2345 ", std::nullopt, kPatientApproveSecs);
  EXPECT_TRUE(got.success) << got.error.value_or("");
  EXPECT_EQ(got.message, "telegram 配对码已批准");
  ASSERT_TRUE(got.error);
  // On success the error field carries the command's own output rather than staying empty.
  EXPECT_NE(got.error->find("Approved telegram sender 424242"), std::string::npos) << *got.error;
  // With exceptions off, text that does not parse gives a discarded value instead of throwing.
  const json allowed = json::parse(read_file(state_dir() / "credentials" / "telegram-allowFrom.json"), nullptr, false);
  EXPECT_EQ(allowed["allowFrom"], json({"424242"})) << allowed.dump();
}

TEST_F(ChannelActionsPeerTest, UnknownCodesAndOptionLikeCodesAreRefused) {
  seed_pairing_request("424242", "ABCD2345");
  for (const std::string code : {"ZZZZ9999", "--help"}) {
    SCOPED_TRACE(code);
    const ChannelTestResult got = channels::approve_channel_pairing("telegram", code, std::nullopt, kPatientApproveSecs);
    EXPECT_FALSE(got.success);
    EXPECT_EQ(got.message, "telegram 配对码批准失败");
  }
  // Neither refused code wrote an allow list.
  EXPECT_FALSE(fs::exists(state_dir() / "credentials" / "telegram-allowFrom.json"));
}

}  // namespace
