/*
 * Holds the security scan's rules as pure functions: each reads the parsed configuration, a
 * command's printed text, or a skill list, and returns what to report, doing no I/O of its own.
 * The JSON readers go through json_member and fall back to a fixed result (the default port,
 * false, or nothing) when a member is missing or has the wrong type. parse_ipv4, is_public_ipv4
 * and listing_has_public_address form one chain: each word of an interface listing is parsed
 * strictly, then tested against the private and loopback ranges. skill_entries turns the three
 * list shapes into SkillEntry values, which risky_skill_word and clean_skill_id then read.
 */
#include "security/checks.h"

#include <algorithm>
#include <cctype>

#include "store/json_member.h"
#include "store/text.h"

namespace security {
namespace {

using nlohmann::json;
using store::json_member;

// A member used only when it is a string, trimmed.
std::optional<std::string_view> trimmed_text(const json& object, std::string_view key) {
  // The returned view points into the document's own string, so it is valid only while object
  // lives.
  const json* value = json_member(object, key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return store::trim_white_space(value->get_ref<const std::string&>());
}

// Tests the six C white-space characters directly, without std::isspace's locale and its need for
// an unsigned char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::uint16_t gateway_port_of(const json& document) {
  const json* gateway = json_member(document, "gateway");
  const json* port = gateway ? json_member(*gateway, "port") : nullptr;
  if (port == nullptr || !port->is_number_integer()) {
    return kDefaultGatewayPort;
  }
  // Unsigned and signed integers are read separately, so -1 is rejected instead of wrapping to a
  // large value; 0 and 70000 also give the default.
  if (port->is_number_unsigned()) {
    const auto value = port->get<std::uint64_t>();
    return value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : kDefaultGatewayPort;
  }
  const auto value = port->get<std::int64_t>();
  return value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : kDefaultGatewayPort;
}

std::optional<bool> is_non_loopback_host(std::optional<std::string_view> host) {
  if (!host) {
    return std::nullopt;
  }
  return *host != "loopback" && *host != "127.0.0.1" && *host != "localhost";
}

bool port_binding_exposed(const json& document) {
  const json* gateway = json_member(document, "gateway");
  if (gateway == nullptr || !gateway->is_object()) {
    return false;
  }
  if (trimmed_text(*gateway, "host") == "0.0.0.0") {
    return true;
  }
  std::string_view bind = trimmed_text(*gateway, "bind").value_or("");
  // A missing, non-string or blank bind is read as loopback, which is not exposed.
  if (bind.empty()) {
    bind = "loopback";
  }
  if (bind == "custom") {
    const auto custom = trimmed_text(*gateway, "customBindHost");
    // A custom bind with a missing or blank customBindHost is not exposed; since custom is set at
    // this point, value_or never supplies its false.
    return custom && !custom->empty() && is_non_loopback_host(custom).value_or(false);
  }
  return bind != "loopback" && bind != "127.0.0.1" && bind != "localhost";
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) {
      return std::nullopt;
    }
    address = (address << 8) | value;
    ++parts;
    if (parts == 4) {
      break;
    }
    if (i >= text.size() || text[i] != '.') {
      return std::nullopt;
    }
    ++i;
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  return address;
}

bool is_public_ipv4(std::uint32_t address) {
  const auto in = [address](std::uint32_t network, int prefix) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == network;
  };
  return !(address == 0 || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
           in(0xAC100000, 12) || in(0xC0A80000, 16));
}

bool listing_has_public_address(std::string_view listing) {
  std::size_t i = 0;
  while (i < listing.size()) {
    while (i < listing.size() && is_space(listing[i])) {
      ++i;
    }
    const std::size_t start = i;
    while (i < listing.size() && !is_space(listing[i])) {
      ++i;
    }
    std::string_view word = listing.substr(start, i - start);
    while (word.starts_with("addr:")) {
      word.remove_prefix(5);
    }
    if (const auto address = parse_ipv4(word); address && is_public_ipv4(*address)) {
      return true;
    }
  }
  return false;
}

bool gateway_token_missing(const std::optional<std::string>& token) {
  if (!token) {
    return true;
  }
  const std::string_view value = store::trim_white_space(*token);
  // A token of only white space counts as missing, just like the default token.
  return value.empty() || value == kDefaultGatewayToken;
}

std::optional<std::vector<SkillEntry>> skill_entries(const json& root) {
  const json* list = nullptr;
  if (root.is_array()) {
    list = &root;
  } else if (const json* skills = json_member(root, "skills"); skills && skills->is_array()) {
    list = skills;
  } else if (const json* installed = json_member(root, "installed"); installed && installed->is_array()) {
    list = installed;
  } else {
    return std::nullopt;
  }
  std::vector<SkillEntry> entries;
  for (const json& element : *list) {
    SkillEntry entry{"unknown", std::nullopt};
    const json* name = json_member(element, "name");
    // id is tried only when name is absent, so {"name": 5, "id": "x"} keeps the name "unknown".
    if (name == nullptr) {
      name = json_member(element, "id");
    }
    if (name != nullptr && name->is_string()) {
      entry.name = name->get<std::string>();
    }
    if (const json* description = json_member(element, "description"); description && description->is_string()) {
      entry.description = description->get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string_view> risky_skill_word(const SkillEntry& skill) {
  // Matching is by substring on lower-cased text, and the first word in kRiskySkillWords order
  // wins, not the earliest position; for example, "Formatter" matches "rm".
  const std::string text = store::lower_ascii(skill.name + " " + skill.description.value_or(""));
  for (const std::string_view word : kRiskySkillWords) {
    if (text.find(word) != std::string::npos) {
      return word;
    }
  }
  return std::nullopt;
}

std::string clean_skill_id(std::string_view name) {
  std::string out(name);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '/' || c == '@' || c == ' '; }, '_');
  return out;
}

std::optional<std::string> loose_env_file_mode(std::string_view stat_output) {
  const std::string_view mode = store::trim_white_space(stat_output);
  // For example, "644" is returned, "640" gives nothing because others have no access, and a
  // four-digit "4755" gives nothing.
  if (mode.size() != 3 || mode == "600" || mode == "700" || mode.back() == '0') {
    return std::nullopt;
  }
  return std::string(mode);
}

bool file_access_unrestricted(const json& document) {
  const json* permissions = json_member(document, "permissions");
  const json* access = permissions ? json_member(*permissions, "fileAccess") : nullptr;
  if (access == nullptr || !access->is_string()) {
    return false;
  }
  const std::string& value = access->get_ref<const std::string&>();
  // The comparison is exact and case-sensitive, so "Full" does not count.
  return value == "unrestricted" || value == "full";
}

}  // namespace security
