// The privileged helper's request and response files: what parses round-trips.
#include "fuzz_support.h"
#include "privileged/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  // A parsed request must parse again from its own serialisation with operation, paths, response
  // path, requesting user and state dir unchanged. Only these five fields are compared.
  if (const auto request = privileged::parse_request(text)) {
    const auto again = privileged::parse_request(privileged::serialize_request(*request));
    fuzz::require(again && again->operation == request->operation && again->paths == request->paths &&
                      again->response_path == request->response_path &&
                      again->request_username == request->request_username &&
                      again->state_dir == request->state_dir,
                  "request does not survive a round trip");
  }
  // The same text is also tried as a response whether or not it parsed as a request. The success
  // flag and error text must both survive.
  if (const auto response = privileged::parse_response(text)) {
    const auto again = privileged::parse_response(privileged::serialize_response(*response));
    fuzz::require(again && again->success == response->success && again->error == response->error,
                  "response does not survive a round trip");
  }
  return 0;
}
