/*
 * Builds and reads the request and response files that pass between the manager and its helper,
 * names those files, and finds the helper program. Both files are written as ordered JSON and read
 * back through a reader that rejects repeated keys. member and text_member turn each missing or
 * mistyped field into a failure that names it. file_lock_temp_path makes random names in the
 * private scratch root, and is_response_file_name recognises the names it gives for kind
 * "response".
 */
#include "privileged/protocol.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "store/json_file.h"
#include "store/scratch.h"

namespace privileged {

namespace {

constexpr std::string_view kTempPrefix = "vexlan-file-lock-";

// The returned pointer points into `object` and is valid only while that document lives.
Result<const nlohmann::json*> member(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end()) {
    return fail(fmt::format("missing field `{}`", name));
  }
  return &*found;
}

Result<std::string> text_member(const nlohmann::json& object, const char* name) {
  const nlohmann::json* value = TRY(member(object, name));
  if (!value->is_string()) {
    return fail(fmt::format("`{}` must be a string, found {}", name, value->dump()));
  }
  return value->get<std::string>();
}

Result<nlohmann::json> parse_object(std::string_view text) {
  nlohmann::json document = TRY(store::parse_json_unique_keys(text));
  if (!document.is_object()) {
    return fail("expected an object");
  }
  return document;
}

// Fills all eight bytes from getrandom, looping over short reads, zero returns and EINTR; any
// other failure aborts the process, so no name is built from partly filled bytes.
std::uint64_t random_u64() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();
    }
  }
  return value;
}

}  // namespace

std::filesystem::path helper_program_beside(const std::filesystem::path& app_executable) {
  const std::filesystem::path helper = app_executable.parent_path() / kHelperProgramName;
  // access checks with the real user id. A missing or non-executable helper falls back to the app
  // itself instead of failing, unlike file_lock_helper_program below.
  return ::access(helper.c_str(), X_OK) == 0 ? helper : app_executable;
}

Result<std::filesystem::path> file_lock_helper_program(const std::filesystem::path& app_executable) {
  const std::filesystem::path helper = app_executable.parent_path() / kHelperProgramName;
  if (::access(helper.c_str(), X_OK) != 0) {
    return fail("未找到高权限 helper 程序: " + helper.string());
  }
  return helper;
}

std::string_view operation_name(FileLockOperation operation) {
  return operation == FileLockOperation::lock ? "lock" : "unlock";
}

std::string serialize_request(const PrivilegedHelperRequest& request) {
  const nlohmann::ordered_json document = {{"operation", operation_name(request.operation)},
                                           {"paths", request.paths},
                                           {"response_path", request.response_path},
                                           {"request_username", request.request_username},
                                           {"state_dir", request.state_dir}};
  // Strings that are not valid UTF-8 are written with replacement characters instead of making
  // dump throw.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string serialize_response(const PrivilegedHelperResponse& response) {
  const nlohmann::ordered_json document = {
      {"success", response.success},
      {"error", response.error ? nlohmann::ordered_json(*response.error) : nullptr}};
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<PrivilegedHelperRequest> parse_request(std::string_view text) {
  const nlohmann::json document = TRY(parse_object(text));
  PrivilegedHelperRequest request;
  const std::string operation = TRY(text_member(document, "operation"));
  if (operation == "lock") {
    request.operation = FileLockOperation::lock;
  } else if (operation == "unlock") {
    request.operation = FileLockOperation::unlock;
  } else {
    return fail(fmt::format("unknown operation \"{}\", expected \"lock\" or \"unlock\"", operation));
  }
  const nlohmann::json* paths = TRY(member(document, "paths"));
  if (!paths->is_array()) {
    return fail("`paths` must be an array of strings");
  }
  // Every element must be a string. Order and duplicates are kept, and an empty array is accepted.
  for (const auto& path : *paths) {
    if (!path.is_string()) {
      return fail("`paths` must be an array of strings");
    }
    request.paths.push_back(path.get<std::string>());
  }
  request.response_path = TRY(text_member(document, "response_path"));
  request.request_username = TRY(text_member(document, "request_username"));
  request.state_dir = TRY(text_member(document, "state_dir"));
  return request;
}

Result<PrivilegedHelperResponse> parse_response(std::string_view text) {
  const nlohmann::json document = TRY(parse_object(text));
  PrivilegedHelperResponse response;
  const nlohmann::json* success = TRY(member(document, "success"));
  if (!success->is_boolean()) {
    return fail("`success` must be a boolean");
  }
  response.success = success->get<bool>();
  if (auto error = document.find("error"); error != document.end() && !error->is_null()) {
    if (!error->is_string()) {
      return fail("`error` must be a string or null");
    }
    response.error = error->get<std::string>();
  }
  return response;
}

Result<std::filesystem::path> file_lock_temp_path(std::string_view kind) {
  const std::filesystem::path root = TRY(store::private_scratch_root());
  // Example: kind "response", pid 4242 and random 0x1f give
  // "vexlan-file-lock-response-4242-000000000000001f.json"; {:016x} pads to the 16 lowercase hex
  // digits that is_response_file_name expects.
  return root / fmt::format("{}{}-{}-{:016x}.json", kTempPrefix, kind, ::getpid(), random_u64());
}

bool is_response_file_name(std::string_view name) {
  const std::string prefix = fmt::format("{}response-", kTempPrefix);
  if (!name.starts_with(prefix) || !name.ends_with(".json")) {
    return false;
  }
  name.remove_prefix(prefix.size());
  // Removes the five characters of ".json"; what remains is split at its first dash.
  name.remove_suffix(5);
  const auto dash = name.find('-');
  // Traced: "4242-000000000000001f" splits into pid "4242" and random "000000000000001f". Each of
  // these gives false: a leading dash (empty pid), no dash at all, uppercase hex, a dash in the
  // random part, or a random part that is not 16 characters long.
  if (dash == 0 || dash == std::string_view::npos) {
    return false;
  }
  const std::string_view pid = name.substr(0, dash);
  const std::string_view random = name.substr(dash + 1);
  auto all_of = [](std::string_view s, std::string_view allowed) {
    return s.find_first_not_of(allowed) == std::string_view::npos;
  };
  return all_of(pid, "0123456789") && random.size() == 16 && all_of(random, "0123456789abcdef");
}

std::string helper_error_or_default(const std::optional<std::string>& error) {
  return error ? *error : "高权限 helper 执行失败";
}

}  // namespace privileged
