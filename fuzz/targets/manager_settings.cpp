// manager-settings.json: the reader, and what it reads written back unchanged.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "store/config_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Emptying the state folder leaves the settings file as the only input the reader sees.
  fuzz::empty_folder(fuzz::state_dir());
  const auto text = fuzz::text_of(data, size);
  fuzz::write_file(store::manager_settings_path(), text);
  const auto read = store::read_manager_settings();
  // A refused file must stay byte for byte as written. An accepted one must write back and read
  // again as an equal value.
  if (!read) {
    fuzz::require(fuzz::read_file(store::manager_settings_path()) == text, "refused file changed");
    return 0;
  }
  fuzz::require(static_cast<bool>(store::write_manager_settings(*read)), "write of read settings failed");
  const auto again = store::read_manager_settings();
  fuzz::require(again && *again == *read, "settings read back differently");
  return 0;
}
