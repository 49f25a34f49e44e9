// The reader of optional unsigned whole numbers in records from outside JSON.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/optional_number.h"

namespace {

// Error texts quote the value as nlohmann::json stored it. "5.0" and "1e3" parse as floating point
// even though they are whole, and show as 5.0 and 1000.0. One past the largest u64 fits no integer
// type and is stored as the double 1.8446744073709552e+19. "-0" still reads as zero, and JSON null
// is an empty optional rather than an error.
TEST(OptionalNumber, ValuesAndFailures) {
  struct Case {
    std::string name, json;
    std::optional<std::uint64_t> want;
    std::string error;  // empty when the read succeeds
  } cases[] = {
      {"null is none", "null", std::nullopt, ""},
      {"zero", "0", 0, ""},
      {"negative zero is zero", "-0", 0, ""},
      {"whole number", "5", 5, ""},
      {"largest u64", "18446744073709551615", UINT64_C(18446744073709551615), ""},
      {"negative", "-1", std::nullopt, "invalid value: integer `-1`, expected an unsigned integer"},
      {"most negative", "-9223372036854775808", std::nullopt,
       "invalid value: integer `-9223372036854775808`, expected an unsigned integer"},
      {"fraction", "1.5", std::nullopt, "invalid type: floating point `1.5`, expected an unsigned integer"},
      {"whole value written with a fraction", "5.0", std::nullopt,
       "invalid type: floating point `5.0`, expected an unsigned integer"},
      {"exponent", "1e3", std::nullopt, "invalid type: floating point `1000.0`, expected an unsigned integer"},
      {"beyond u64", "18446744073709551616", std::nullopt,
       "invalid type: floating point `1.8446744073709552e+19`, expected an unsigned integer"},
      {"quoted", "\"5\"", std::nullopt, "invalid type: string \"5\", expected an unsigned integer"},
      {"boolean", "true", std::nullopt, "invalid type: boolean `true`, expected an unsigned integer"},
      {"array", "[5]", std::nullopt, "invalid type: sequence, expected an unsigned integer"},
      {"object", "{\"n\":5}", std::nullopt, "invalid type: map, expected an unsigned integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every input is valid JSON, so parse does not throw here.
    const auto got = deserialize_optional_number(nlohmann::json::parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// A missing key reads like a null value and gives an empty optional. A value that fails carries
// the key in backticks before the reader's own error text.
TEST(OptionalNumber, MemberOfARecord) {
  const auto record = nlohmann::json::parse(R"({"interval": null, "expire_in": 600, "size": -3})");
  EXPECT_EQ(*optional_number_member(record, "interval"), std::nullopt);
  EXPECT_EQ(*optional_number_member(record, "missing"), std::nullopt);
  EXPECT_EQ(*optional_number_member(record, "expire_in"), 600u);
  // -3 fails as a record member just as -1 fails on its own.
  const auto bad = optional_number_member(record, "size");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "`size`: invalid value: integer `-3`, expected an unsigned integer");
}

}  // namespace
