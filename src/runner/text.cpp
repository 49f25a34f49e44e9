#include "runner/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include <fmt/format.h>

namespace runner {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kCodeMask = "<code>";
constexpr std::string_view kSecretMask = "<redacted>";

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool names_secret(std::string_view option_name) {
  const std::string name = lower_ascii(option_name);
  static constexpr std::array<std::string_view, 4> kWords = {"token", "key", "secret", "password"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

void append_quoted(std::string& out, std::string_view arg) {
  out.push_back('"');
  for (const char c : arg) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kEsc) {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !is_ascii_letter(text[j])) {
        ++j;
      }
      i = j;  // the letter (or the end) is dropped with the sequence
    }
    // A lone ESC is dropped; the character after it is handled on its own.
  }
  return out;
}

std::string format_args_for_log(const std::vector<std::string>& args) {
  std::vector<std::optional<std::string_view>> shown(args.begin(), args.end());
  const auto masked = [&](std::size_t i, std::string_view mask) {
    if (i < shown.size()) {
      shown[i] = mask;
    }
  };
  if (args.size() >= 2 && args[0] == "config" && args[1] == "set") {
    masked(3, kSecretMask);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      continue;
    }
    const auto eq = arg.find('=');
    if (eq != std::string_view::npos) {
      if (names_secret(arg.substr(0, eq))) {
        shown[i] = std::nullopt;  // shown as the option name with a masked value
      }
    } else if (names_secret(arg)) {
      masked(i + 1, kSecretMask);
    }
  }
  if (args.size() >= 2 && args[0] == "pairing" && args[1] == "approve") {
    masked(args.size() - 1, kCodeMask);
  }

  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    if (shown[i]) {
      append_quoted(out, *shown[i]);
    } else {
      const std::string_view arg = args[i];
      append_quoted(out, std::string(arg.substr(0, arg.find('=') + 1)) + std::string(kSecretMask));
    }
  }
  out += "]";
  return out;
}

}  // namespace runner
