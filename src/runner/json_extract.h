#pragma once
// Cutting the JSON text out of a command's mixed output (colour codes, warnings, log lines).

#include <optional>
#include <string>
#include <string_view>

namespace runner {

/// The text from `text[start]` (the bracket `open`) through the `close` that balances it, only
/// `open` and `close` counted and brackets inside JSON strings ignored; none when it never closes.
std::optional<std::string_view> balanced_json_span(std::string_view text, std::size_t start,
                                                   char open, char close);

/// The first balanced JSON object of the output (colour codes removed; braces inside strings
/// ignored), else the lines from the first that opens JSON to the last that closes it.
/// Nothing when neither is found. Arrays are never balanced; the caller parses the text.
std::optional<std::string> extract_first_json_object(std::string_view output);

}  // namespace runner
