// The client-information service's answer: the strict envelope reader, the choice of release
// and package for both platforms, and the file name taken from the record.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "install/client_download.h"
#include "install/client_update.h"
#include "store/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::text_of(data, size), 3);
  const auto envelope = install::decode_client_info(parts[0]);
  if (envelope && envelope->records) {
    // The running client's version is the build's own text, always UTF-8.
    const install::ClientIdentity client{store::is_valid_utf8(parts[1]) ? std::string(parts[1]) : "0.0.19",
                                         std::nullopt};
    for (const auto* platform : {&install::linux_client_platform(), &install::macos_client_platform()}) {
      const auto check = install::choose_client_release(*envelope->records, client, *platform);
      // A package is never offered beside an error.
      fuzz::require(!check.package || !check.error, "package offered beside an error");
      (void)install::to_json(check).dump();
    }
  }
  // The name the download saves under is one path component, never empty, "." or "..".
  const std::string name = install::client_package_file_name(install::client_update_file_name(parts[1], parts[2]));
  fuzz::require(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                    name.find('\0') == std::string::npos,
                "a file name that is not one path component");
  return 0;
}
