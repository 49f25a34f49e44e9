// gateway-owner.json: a record that parses serialises and parses back to itself.
#include "fuzz_support.h"
#include "gateway/owner_record.h"

namespace {

// Equality over the seven fields the round trip must keep; only these are compared.
bool same(const gateway::GatewayOwnerRecord& a, const gateway::GatewayOwnerRecord& b) {
  return a.pid == b.pid && a.port == b.port && a.install_dir == b.install_dir &&
         a.config_dir == b.config_dir && a.cli_path == b.cli_path && a.started_at == b.started_at &&
         a.started_by == b.started_by;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = gateway::parse_gateway_owner(fuzz::text_of(data, size));
  if (!record) {
    return 0;
  }
  // Input that does not parse is skipped. A parsed record, serialised and parsed again, must equal
  // it under same().
  const auto again = gateway::parse_gateway_owner(gateway::serialize_gateway_owner(*record));
  fuzz::require(again && same(*again, *record), "owner record does not survive a round trip");
  return 0;
}
