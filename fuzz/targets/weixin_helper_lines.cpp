// Lines the WeChat helper script writes on its standard output and error.
#include <nlohmann/json.hpp>

#include "channels/weixin_helper.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto line = fuzz::text_of(data, size);
  const std::string shown = channels::raw_output_for_message(line);
  // What a failure text shows of the output is bounded and never carries a link.
  fuzz::require(shown.size() <= 4 * 4096, "raw output shown unbounded");
  fuzz::require(shown.find("http://") == std::string::npos && shown.find("https://") == std::string::npos,
                "a link reached the failure text");
  if (const auto value = channels::parse_helper_json(line)) {
    (void)channels::read_weixin_protocol_message(*value);
    (void)channels::read_weixin_event_message(*value);
  }
  return 0;
}
