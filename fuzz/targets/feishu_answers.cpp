// The Feishu/Lark accounts service's answers to the three registration actions, and the QR
// address built from the verification address.
#include "channels/feishu_qr.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = fuzz::text_of(data, size);
  (void)channels::parse_registration_init(body);
  (void)channels::parse_registration_poll(body);
  if (const auto begin = channels::parse_registration_begin(body)) {
    if (const auto url = channels::feishu_qr_url(begin->verification_uri_complete)) {
      // The two markers are always there, after whatever query the address had.
      fuzz::require(url->find("from=oc_onboard") != std::string::npos &&
                        url->find("tp=ob_cli_app") != std::string::npos,
                    "the QR address lacks its markers");
    }
  }
  (void)channels::feishu_qr_url(body);
  return 0;
}
