/*
 * Finds the openclaw package.json behind a prepared command and checks a Node.js version against
 * its engines.node range. openclaw_package_of resolves the program, or for node itself its first
 * non-option argument, and follows links to the real file. It then reads package.json beside that
 * file, accepting it only when name is "openclaw" and version is a non-empty string.
 * node_range_allows handles a subset of npm's range syntax. Each '||' alternative becomes a
 * ComparatorSet of plain bounds on three-number versions, with x-ranges, tildes, carets and hyphen
 * ranges rewritten as >= and < bounds.
 */
#include "runner/openclaw_package.h"

#include <array>
#include <cctype>
#include <charconv>
#include <system_error>
#include <vector>

#include "store/file_write.h"
#include "store/json_file.h"
#include "store/text.h"

namespace runner {
namespace fs = std::filesystem;

namespace {

// A package.json is a few kilobytes; anything far larger is not one to read.
constexpr std::uintmax_t kPackageJsonCap = 1u << 20;

bool is_node_program(const fs::path& program) {
  const std::string name = program.filename().string();
  return name == "node" || name == "nodejs";
}

// The script Node.js is asked to run: its first argument that is not an option.
std::optional<fs::path> node_script(const PreparedCommand& command) {
  // The first argument without a leading '-' is taken, so `node --x openclaw.mjs` gives
  // openclaw.mjs. A relative script is joined to cwd when one is set; otherwise it stays relative.
  for (const std::string& arg : command.args) {
    if (!arg.starts_with('-')) {
      fs::path script = arg;
      if (script.is_relative() && command.cwd) {
        script = *command.cwd / script;
      }
      return script;
    }
  }
  return std::nullopt;
}

std::optional<OpenclawPackage> package_in(const fs::path& dir) {
  const fs::path file = dir / "package.json";
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A missing file sets ec, and the size is checked before any bytes are read.
  if (ec || size > kPackageJsonCap) {
    return std::nullopt;
  }
  const auto text = store::read_file_bytes(file);
  if (!text) {
    return std::nullopt;
  }
  const auto document = store::parse_json_strict(*text);
  if (!document || !document->is_object()) {
    return std::nullopt;
  }
  const nlohmann::json* name = store::find_json_member(*document, {"name"});
  const nlohmann::json* version = store::find_json_member(*document, {"version"});
  // name is compared as a JSON value, so a non-string name fails too.
  if (!name || *name != "openclaw" || !version || !version->is_string() || version->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  OpenclawPackage package{dir, version->get<std::string>(), std::nullopt};
  // engines.node is optional, and a non-string value is ignored.
  if (const nlohmann::json* range = store::find_json_member(*document, {"engines", "node"}); range && range->is_string()) {
    package.node_range = range->get<std::string>();
  }
  return package;
}

// ---- npm's range syntax -------------------------------------------------------------------

using Triple = std::array<unsigned, 3>;

// A version with pieces left out or written as x: `given` leading numbers, zeros after them.
struct Partial {
  Triple number{0, 0, 0};
  // The count of leading numeric pieces: "1.2" gives 2, "1.x" gives 1, and "*" gives 0.
  int given = 0;
};

enum class Op { ge, gt, le, lt, eq };

struct Comparator {
  Op op;
  Triple version;
};

// One alternative: every comparator must hold; `never` when one can hold for no version.
struct ComparatorSet {
  std::vector<Comparator> comparators;
  // Set by "<*" or ">*", which no version can satisfy.
  bool never = false;
};

bool is_wildcard(std::string_view piece) {
  return piece == "x" || piece == "X" || piece == "*";
}

// "v22.1" gives 22.1.0 with two pieces given, "22.x.x" gives one piece, and "*" gives none. A
// number after a wildcard ("x.1"), a trailing dot ("22."), a fourth piece or an empty text gives
// nothing.
std::optional<Partial> parse_partial(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V' || text.front() == '=')) {
    text.remove_prefix(1);
  }
  // A pre-release or build suffix belongs to the version it follows; Node.js releases carry
  // none, so the release part is what is compared.
  if (const std::size_t suffix = text.find_first_of("-+"); suffix != std::string_view::npos) {
    text = text.substr(0, suffix);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  Partial partial;
  bool wild = false;
  for (int place = 0; place < 3 && !text.empty(); ++place) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (is_wildcard(piece)) {
      wild = true;
    } else {
      unsigned value = 0;
      const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      if (piece.empty() || error != std::errc() || end != piece.data() + piece.size() || wild) {
        return std::nullopt;
      }
      partial.number[static_cast<std::size_t>(place)] = value;
      partial.given = place + 1;
    }
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (dot != std::string_view::npos && text.empty()) {
      return std::nullopt;
    }
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  return partial;
}

// The first version past every one the partial's given pieces describe ("1.2" gives 1.3.0).
Triple next_after(const Partial& partial) {
  // The caller must give at least one piece. The last given piece is raised and the rest are
  // zeroed: "1.2" gives 1.3.0 and "22" gives 23.0.0.
  Triple next = partial.number;
  const auto last = static_cast<std::size_t>(partial.given - 1);
  ++next[last];
  for (std::size_t i = last + 1; i < 3; ++i) {
    next[i] = 0;
  }
  return next;
}

// No operator and "=" take the last two branches. With no pieces given, ">=", "<=" and "=" add
// nothing, so any version matches, while "<" and ">" make the set never hold. Examples: ">1.2"
// becomes >=1.3.0, "<=1.2" becomes <1.3.0, and "1.2" becomes >=1.2.0 <1.3.0.
void add_primitive(ComparatorSet& set, std::string_view op, const Partial& p) {
  if (p.given == 0) {
    if (op == "<" || op == ">") {
      set.never = true;
    }
    return;
  }
  const bool whole = p.given == 3;
  if (op == ">=") {
    set.comparators.push_back({Op::ge, p.number});
  } else if (op == ">") {
    set.comparators.push_back(whole ? Comparator{Op::gt, p.number} : Comparator{Op::ge, next_after(p)});
  } else if (op == "<") {
    set.comparators.push_back({Op::lt, p.number});
  } else if (op == "<=") {
    set.comparators.push_back(whole ? Comparator{Op::le, p.number} : Comparator{Op::lt, next_after(p)});
  } else if (whole) {
    set.comparators.push_back({Op::eq, p.number});
  } else {
    set.comparators.push_back({Op::ge, p.number});
    set.comparators.push_back({Op::lt, next_after(p)});
  }
}

// The upper bound raises at most the minor piece: "~1.2.3" gives >=1.2.3 <1.3.0, and "~1" gives
// >=1.0.0 <2.0.0.
void add_tilde(ComparatorSet& set, const Partial& p) {
  if (p.given == 0) {
    return;
  }
  set.comparators.push_back({Op::ge, p.number});
  set.comparators.push_back({Op::lt, next_after(Partial{p.number, std::min(p.given, 2)})});
}

void add_caret(ComparatorSet& set, const Partial& p) {
  if (p.given == 0) {
    return;
  }
  set.comparators.push_back({Op::ge, p.number});
  // The first piece that is not zero may not change; with all given pieces zero, the last.
  int keep = p.given;
  for (int i = 0; i < p.given; ++i) {
    if (p.number[static_cast<std::size_t>(i)] != 0) {
      keep = i + 1;
      break;
    }
  }
  set.comparators.push_back({Op::lt, next_after(Partial{p.number, keep})});
}

std::optional<ComparatorSet> parse_alternative(std::string_view text) {
  std::vector<std::string_view> words = store::split_white_space(text);
  ComparatorSet set;
  // The hyphen form is recognised only as exactly three words with "-" in the middle. "18 - 20"
  // gives >=18.0.0 <21.0.0, while "18 - 20.1.2" gives <=20.1.2.
  if (words.size() == 3 && words[1] == "-") {
    const auto low = parse_partial(words[0]);
    const auto high = parse_partial(words[2]);
    if (!low || !high) {
      return std::nullopt;
    }
    if (low->given > 0) {
      set.comparators.push_back({Op::ge, low->number});
    }
    if (high->given == 3) {
      set.comparators.push_back({Op::le, high->number});
    } else if (high->given > 0) {
      set.comparators.push_back({Op::lt, next_after(*high)});
    }
    return set;
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    std::string_view op;
    // Longer operators are listed before their prefixes, so ">=" is not read as ">" and "~>" is
    // not read as "~".
    for (std::string_view candidate : {">=", "<=", ">", "<", "=", "~>", "~", "^"}) {
      if (word.starts_with(candidate)) {
        op = candidate;
        break;
      }
    }
    word.remove_prefix(op.size());
    // An operator may stand apart from its version (">= 22").
    if (word.empty() && !op.empty() && i + 1 < words.size()) {
      word = words[++i];
    }
    // An operator with no version after it, such as a trailing ">=", makes the whole alternative
    // invalid.
    const auto partial = word.empty() ? std::optional<Partial>() : parse_partial(word);
    if (!partial) {
      return std::nullopt;
    }
    if (op == "~" || op == "~>") {
      add_tilde(set, *partial);
    } else if (op == "^") {
      add_caret(set, *partial);
    } else {
      add_primitive(set, op, *partial);
    }
  }
  // An empty alternative yields an empty set, which every version satisfies.
  return set;
}

// std::array compares piece by piece, so 22.1.0 is below 22.10.0.
bool holds(const Comparator& c, const Triple& v) {
  switch (c.op) {
    case Op::ge: return v >= c.version;
    case Op::gt: return v > c.version;
    case Op::le: return v <= c.version;
    case Op::lt: return v < c.version;
    case Op::eq: return v == c.version;
  }
  return false;
}

}  // namespace

std::optional<OpenclawPackage> openclaw_package_of(const PreparedCommand& command) {
  const auto program = resolve_program(command);
  if (!program) {
    return std::nullopt;
  }
  std::optional<fs::path> entry = fs::path(*program);
  if (is_node_program(*entry)) {
    entry = node_script(command);
  }
  if (!entry) {
    return std::nullopt;
  }
  std::error_code ec;
  // A missing file makes canonical fail. Links are followed, so package.json is looked for beside
  // the link's target, not beside the link.
  const fs::path real = fs::canonical(*entry, ec);
  if (ec) {
    return std::nullopt;
  }
  return package_in(real.parent_path());
}

// Returns the first word that, after an optional 'v', starts with a digit and has all three
// pieces. "openclaw 1.2.3 (abc)" gives "1.2.3", and "1.2" is skipped. A suffix stays in the
// returned text, so "1.2.3-beta" is returned whole.
std::optional<std::string> openclaw_version_in(std::string_view text) {
  for (std::string_view word : store::split_white_space(text)) {
    if (word.starts_with('v')) {
      word.remove_prefix(1);
    }
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word.front()))) {
      continue;
    }
    if (const auto partial = parse_partial(word); partial && partial->given == 3) {
      return std::string(word);
    }
  }
  return std::nullopt;
}

// All alternatives are parsed even after one matches, so a malformed later one still gives
// nothing. For 22.14.0, ">=22.12 || ^20.19" is allowed through its first alternative. An empty
// range is allowed for any version.
std::optional<bool> node_range_allows(std::string_view range, const NodeVersion& version) {
  const Triple v{version.major, version.minor, version.patch};
  bool allowed = false;
  while (true) {
    const std::size_t bar = range.find("||");
    const auto alternative = parse_alternative(range.substr(0, bar));
    if (!alternative) {
      return std::nullopt;
    }
    if (!alternative->never) {
      bool all = true;
      for (const Comparator& c : alternative->comparators) {
        all = all && holds(c, v);
      }
      allowed = allowed || all;
    }
    if (bar == std::string_view::npos) {
      break;
    }
    range.remove_prefix(bar + 2);
  }
  return allowed;
}

}  // namespace runner
