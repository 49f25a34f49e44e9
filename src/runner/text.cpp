#include "runner/text.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "store/text.h"

namespace runner {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kCodeMask = "<code>";
constexpr std::string_view kSecretMask = "<redacted>";

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool names_secret(std::string_view option_name) {
  const std::string name = store::lower_ascii(option_name);
  static constexpr std::array<std::string_view, 4> kWords = {"token", "key", "secret", "password"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

bool is_option(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-';
}

/// Options of the OpenClaw command line that take a value in the next argument. Any other
/// option counts as a flag: a value taken for an operand only masks more, never less.
bool takes_value(std::string_view option) {
  static constexpr std::array<std::string_view, 8> kExact = {
      "--profile", "--container", "--log-level", "--channel",
      "--account", "--batch-file", "--batch-json", "--port"};
  if (std::find(kExact.begin(), kExact.end(), option) != kExact.end()) {
    return true;
  }
  // The provider and secret-reference builders of "config set"; their flags are the few
  // below.
  if (option.starts_with("--provider-") || option.starts_with("--ref-")) {
    return option != "--provider-allow-insecure-path" &&
           option != "--provider-allow-symlink-command" && option != "--provider-json-only";
  }
  return false;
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

/// OSC sequences (ESC "]" … BEL or ESC "\\"), which strip_ansi_escapes would leave as text.
std::string strip_osc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kEsc && i + 1 < text.size() && text[i + 1] == ']') {
      std::size_t j = i + 2;
      while (j < text.size() && text[j] != '\a' && !(text[j] == kEsc && j + 1 < text.size() && text[j + 1] == '\\')) {
        ++j;
      }
      i = j < text.size() && text[j] == kEsc ? j + 1 : j;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

/// A line that says something: some letter, digit or non-ASCII character.
bool has_words(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0;
  });
}

/// The opening line of a JSON document: "{", or "[" before a quote, bracket, brace or digit.
bool opens_json(std::string_view line) {
  if (line.starts_with('{') || line == "[") {
    return true;
  }
  return line.size() >= 2 && line[0] == '[' &&
         (line[1] == '"' || line[1] == '[' || line[1] == '{' || (line[1] >= '0' && line[1] <= '9'));
}

}  // namespace

std::string failure_output(std::string_view text, std::size_t max_lines, OutputEnd end) {
  const std::string plain = strip_ansi_escapes(strip_osc(text));
  std::vector<std::string> lines;
  std::string line;
  const auto close_line = [&] {
    std::string_view trimmed = store::trim_white_space(line);
    lines.emplace_back(trimmed);
    line.clear();
  };
  for (const char c : plain) {
    if (c == '\n' || c == '\r') {
      close_line();
    } else if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
      line.push_back(c == '\t' ? ' ' : c);
    }
  }
  close_line();
  if (end == OutputEnd::cut_short) {
    const auto json_start = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return opens_json(l); });
    lines.erase(json_start, lines.end());
  }
  std::erase_if(lines, [](const std::string& l) { return !has_words(l); });

  std::vector<std::string_view> kept;
  std::size_t bytes = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < max_lines; ++it) {
    if (!kept.empty() && bytes + it->size() + 1 > kFailureOutputTail) {
      break;
    }
    bytes += it->size() + 1;
    kept.push_back(*it);
  }
  std::string out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!out.empty()) {
      out += '\n';
    }
    out += it->size() > kFailureOutputTail ? failure_output_tail(*it) : std::string_view(*it);
  }
  return out;
}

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
  enum class Show { as_is, masked_code, masked_secret, masked_assignment };
  std::vector<Show> shown(args.size(), Show::as_is);

  // Options (and the values of those that take one) are set apart, so that the command
  // words and its positional arguments are found wherever the options stand.
  std::vector<std::size_t> positionals;
  bool channel_option = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || !is_option(arg)) {
      positionals.push_back(i);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const auto eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    channel_option = channel_option || name == "--channel";
    if (eq != std::string_view::npos) {
      continue;
    }
    if (names_secret(name)) {
      if (i + 1 < args.size()) {
        shown[++i] = Show::masked_secret;
      }
    } else if (takes_value(name) && i + 1 < args.size()) {
      ++i;
    }
  }

  const auto command_is = [&](std::string_view first, std::string_view second) {
    return positionals.size() >= 2 && args[positionals[0]] == first &&
           args[positionals[1]] == second;
  };
  if (command_is("config", "set")) {
    // config set <path> <value>: everything after the path is the value.
    for (std::size_t p = 3; p < positionals.size(); ++p) {
      shown[positionals[p]] = Show::masked_secret;
    }
  } else if (command_is("pairing", "approve")) {
    // pairing approve [<channel>] <code>: with two operands and no --channel, the first
    // is the channel; any other operand is the code.
    const std::size_t first_code = (positionals.size() >= 4 && !channel_option) ? 3 : 2;
    for (std::size_t p = first_code; p < positionals.size(); ++p) {
      shown[positionals[p]] = Show::masked_code;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (shown[i] != Show::as_is) {
      continue;
    }
    const std::string_view arg = args[i];
    const auto eq = arg.find('=');
    if (eq != std::string_view::npos && names_secret(arg.substr(0, eq))) {
      shown[i] = Show::masked_assignment;
    }
  }

  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    const std::string_view arg = args[i];
    switch (shown[i]) {
      case Show::as_is: append_quoted(out, arg); break;
      case Show::masked_code: append_quoted(out, kCodeMask); break;
      case Show::masked_secret: append_quoted(out, kSecretMask); break;
      case Show::masked_assignment:
        append_quoted(out, fmt::format("{}{}", arg.substr(0, arg.find('=') + 1), kSecretMask));
        break;
    }
  }
  out += "]";
  return out;
}

std::string_view failure_output_tail(std::string_view text) {
  if (text.size() <= kFailureOutputTail) {
    return text;
  }
  std::size_t start = text.size() - kFailureOutputTail;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    ++start;
  }
  return text.substr(start);
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace runner
