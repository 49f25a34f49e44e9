#pragma once
// The reader of optional unsigned whole numbers in records parsed from outside JSON (service
// answers). Blanks and a truncated text are the JSON parser's to refuse before this runs.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

/// Null gives none; an integer from 0 to 2^64−1 gives its value. A negative integer fails
/// ("invalid value: integer `-1`, expected an unsigned integer"); a number with a fraction or
/// an exponent, a text or any other type fails ("invalid type: floating point `1.5`, …").
Result<std::optional<std::uint64_t>> deserialize_optional_number(const nlohmann::json& value);

/// deserialize_optional_number of the member `key` of `object`, a missing member (or an
/// `object` that is not one) giving none.
/// A failure names the member: "`interval`: invalid value: …".
Result<std::optional<std::uint64_t>> optional_number_member(const nlohmann::json& object,
                                                           std::string_view key);
