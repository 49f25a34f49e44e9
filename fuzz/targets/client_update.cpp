// The client-information service's answer: the strict envelope reader, the choice of release
// and package for both platforms, and the file name taken from the record.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "install/client_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::text_of(data, size), 3);
  const auto envelope = install::decode_client_info(parts[0]);
  if (envelope && envelope->records) {
    const install::ClientIdentity client{std::string(parts[1]), std::nullopt};
    for (const auto* platform : {&install::linux_client_platform(), &install::macos_client_platform()}) {
      const auto check = install::choose_client_release(*envelope->records, client, *platform);
      // A package is offered only with an update, never beside an error.
      fuzz::require(!check.package || (check.update_available && !check.error), "package offered without an update");
      (void)install::to_json(check).dump();
    }
  }
  // The download's file name is one path component, never empty, "." or "..".
  const std::string name = install::client_update_file_name(parts[1], parts[2]);
  fuzz::require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                    name.find('\0') == std::string::npos,
                "a file name that is not one path component");
  return 0;
}
