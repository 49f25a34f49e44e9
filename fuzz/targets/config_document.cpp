// openclaw.json as the manager reads it: the strict reader, the one-off migrations it runs on
// read, and the manager's own settings taken out of and merged back into the document.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "store/config_document.h"
#include "store/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::text_of(data, size), 2);
  fuzz::empty_folder(fuzz::state_dir());
  fuzz::write_file(store::openclaw_config_path(), parts[0]);
  if (!parts[1].empty()) {
    fuzz::write_file(store::manager_settings_path(), parts[1]);
  }

  const auto first = store::read_openclaw_config();
  if (!first) {
    // A refused document is left exactly as it was.
    fuzz::require(fuzz::read_file(store::openclaw_config_path()) == parts[0], "refused file changed");
    return 0;
  }
  // The migrations ran on the first read: a second read finds nothing more to do.
  const auto second = store::read_openclaw_config();
  fuzz::require(second && *second == *first, "second read differs");

  // What reads also writes and reads back to the same value.
  fuzz::require(static_cast<bool>(store::write_openclaw_config(*first)), "write of a read document failed");
  const auto third = store::read_openclaw_config();
  fuzz::require(third && *third == *first, "written document reads back differently");

  (void)store::load_config_with_manager_settings();
  return 0;
}
