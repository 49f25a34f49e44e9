#pragma once
// The page-to-core bridge, apart from any web view: message parsing, routing to
// the shell's own operations or to the command table, replies and events.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/result.h"
#include "dispatch/command.h"

namespace app {

/// The app's own scheme; only pages loaded from it may use the bridge.
inline constexpr std::string_view kScheme = "vexlan";
inline constexpr std::string_view kStartUri = "vexlan://localhost/index.html";

/// True for addresses of the app's own scheme.
bool is_app_uri(std::string_view uri);

/// One call of the page: {"id": number, "cmd": text, "args": any}.
struct BridgeMessage {
  std::uint64_t id = 0;
  std::string cmd;
  nlohmann::json args;
  /// Members of `args` named more than once in the text (the parsed `args` keeps the last).
  std::vector<dispatch::MemberPath> repeated_members = {};
};

/// Parses a message posted by the page; none for anything malformed.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text);

/// The id of a message that could not be parsed whole, when it has one; any depth is read
/// without recursion.
std::optional<std::uint64_t> bridge_message_id(std::string_view text);

/// The answer to a message that cannot be parsed (deeper than json_depth::kMax, say).
inline constexpr std::string_view kInvalidCallText = "无效的调用";

/// Script that settles call `id` in the page. The value travels as a JS string
/// literal that the page JSON.parse's, never as script.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json_text);

/// Script that hands an event to the page's listeners.
std::string event_script(std::string_view event, std::string_view json_text);

/// The shell's own operations that need the desktop (dialogs, opening links).
/// The window implements it; tests fake it.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  /// Opens a file chooser; answers null when cancelled, a path, or a list of paths.
  virtual void open_dialog(const nlohmann::json& options,
                           std::function<void(Result<JsonText>)> done) = 0;
  /// Opens an address with the system handler.
  virtual Status open_external(const std::string& address) = 0;
  /// Start at login through the shell's login item.
  virtual Result<bool> autostart_is_enabled() = 0;
  virtual Status autostart_set(bool enabled) = 0;
};

/// Answers call `id` of the page with its outcome and JSON text, from any thread.
using PageReply = std::function<void(std::uint64_t id, bool ok, std::string json_text)>;

/// Handles one raw message posted by the page: routes it, or answers a malformed message
/// that carries an id with kInvalidCallText. `reply` is called at most once.
void handle_page_message(std::string_view raw, ShellHost& host, PageReply reply);

/// Failure reports of the page larger than this are dropped unread.
inline constexpr std::size_t kMaxPageFailureBytes = 64 * 1024;

/// The log line for a failure the page reported ({kind, message, file, line, column}; kind is
/// "error", "rejection", "load" or "policy"); none for anything malformed.
std::optional<std::string> page_failure_text(std::string_view raw);

/// Routes one call: "plugin:…" keys to the shell (checked against the grant list),
/// other names to the command table. `reply` is called exactly once, from any thread.
void route_call(BridgeMessage message, ShellHost& host, dispatch::Reply reply);

/// Address check of the shell's open operation: mailto:, tel: or http(s) addresses with a
/// host, the scheme in any case.
bool is_openable_address(std::string_view address);

}  // namespace app
