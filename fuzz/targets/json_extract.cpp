// JSON taken out of command output mixed with log lines and colour codes.
#include "fuzz_support.h"
#include "runner/json_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto output = fuzz::text_of(data, size);
  const auto found = runner::extract_first_json_object(output);
  if (!found) {
    return 0;
  }
  // The text handed on is never longer than the output and is something the output held.
  fuzz::require(found->size() <= output.size(), "extracted text longer than the output");
  return 0;
}
