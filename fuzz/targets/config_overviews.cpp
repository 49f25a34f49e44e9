// The provider and channel overviews the pages show, built from openclaw.json and the env file.
#include <nlohmann/json.hpp>

#include "channels/listing.h"
#include "fuzz_support.h"
#include "models/overview.h"
#include "store/paths.h"

// The input is split into two texts: the first becomes openclaw.json and the second the env file.
// Both are written into a state folder emptied first, so no earlier input leaks in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::text_of(data, size), 2);
  fuzz::empty_folder(fuzz::state_dir());
  fuzz::write_file(store::openclaw_config_path(), parts[0]);
  fuzz::write_file(store::openclaw_env_file_path(), parts[1]);
  // A build that fails is accepted; only what builds is serialised.
  if (const auto overview = models::build_ai_config_overview()) {
    (void)models::to_ordered_json(*overview).dump();
  }
  if (const auto channels = channels::get_channels_config()) {
    for (const auto& channel : *channels) {
      (void)channels::to_ordered_json(channel).dump();
    }
  }
  return 0;
}
