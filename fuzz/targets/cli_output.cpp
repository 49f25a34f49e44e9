// What `openclaw cron` and `openclaw memory` print: the JSON cut (an object, else an array),
// the explaining lines of a run without JSON, the memory hints and the index message.
#include <nlohmann/json.hpp>

#include "cron/cli_output.h"
#include "fuzz_support.h"
#include "memory/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto output = fuzz::text_of(data, size);
  if (const auto cut = cron::cut_cli_json(output)) {
    // The cut is a piece of the output that opens and closes with one kind of bracket.
    fuzz::require(cut->data() >= output.data() && cut->data() + cut->size() <= output.data() + output.size(),
                  "cut lies outside the output");
    fuzz::require((cut->front() == '{' && cut->back() == '}') || (cut->front() == '[' && cut->back() == ']'),
                  "cut is not bracketed");
  }
  const auto read = cron::read_cli_json(output, memory::memory_plugin_hint);
  if (read) {
    fuzz::require(read->is_object() || read->is_array(), "JSON read is neither object nor array");
    (void)read->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  (void)memory::index_message(output, nullptr);
  return 0;
}
