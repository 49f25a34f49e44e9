/*
 * Carries page calls from raw posted text to their handlers and builds the scripts that carry
 * answers and events back to the page. parse_bridge_message checks depth, parses, and records
 * repeated members under "args". route_call wraps the reply with once; then "plugin:" keys go to
 * route_shell_key, checked by is_granted and served through ShellHost, and other names go to
 * dispatch_command. When a message cannot be parsed, its id is recovered by a shallow parse so
 * that the page can still be answered. The outgoing scripts call window.__VEXLAN__ with JSON text
 * passed as a JS string literal.
 */
#include "app/bridge.h"

#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "app/app_context.h"
#include "base/events.h"
#include "base/json_depth.h"
#include "base/log.h"
#include "app/command_table.h"
#include "app/private_link.h"
#include "dispatch/dispatch.h"

namespace app {
namespace {

using nlohmann::json;

// The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing; non-ASCII text is
// kept literally rather than escaped.
std::string js_string(std::string_view text) {
  // A JSON string literal is a valid JS string literal.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

/// Wraps a reply so that only its first call answers.
dispatch::Reply once(dispatch::Reply reply) {
  // The flag is shared by every copy of the wrapper, and exchange lets exactly one caller through
  // even when several threads answer at once.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [reply = std::move(reply), answered](bool ok, std::string text) {
    if (!answered->exchange(true)) {
      reply(ok, std::move(text));
    } else {
      logs::get(logs::kApp)->warn("重复应答已忽略");
    }
  };
}

// A failure is sent as a JSON string, so the page always receives JSON text.
void answer(const dispatch::Reply& reply, const Result<JsonText>& result) {
  if (result) {
    reply(true, result->text);
  } else {
    reply(false, JsonText::string(result.error()).text);
  }
}

// This yields an empty string for args that are not an object, a missing key or a non-string
// value, so callers cannot tell missing from empty.
std::string text_arg(const json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) {
      return it->get<std::string>();
    }
  }
  return {};
}

void route_shell_key(const BridgeMessage& message, ShellHost& host, const dispatch::Reply& reply) {
  const std::string& key = message.cmd;
  const json& args = message.args;
  // The grant check comes before any key comparison, so an ungranted key always gets the ACL
  // failure.
  if (!is_granted(key)) {
    answer(reply, fail(fmt::format("Command {} not allowed by ACL", key)));
    return;
  }
  if (key == "plugin:app|version") {
    answer(reply, JsonText::string(kVersion));
  } else if (key == "plugin:event|listen") {
    const std::string event = text_arg(args, "event");
    if (event.empty()) {
      answer(reply, fail("invalid args `event` for command `listen`: missing event name"));
      return;
    }
    events::add_listener(event);
    // One counter serves every listen; ids start at 1. Unlisten goes by event name, not by this
    // id.
    static std::atomic<std::uint64_t> next_id{1};
    answer(reply, JsonText(json(next_id.fetch_add(1))));
  } else if (key == "plugin:event|unlisten") {
    events::remove_listener(text_arg(args, "event"));
    answer(reply, JsonText());
  } else if (key == "plugin:dialog|open") {
    // Pointed at, not copied: the options are the page's, read in place.
    static const json kNoOptions = json::object();
    // Options are the object under "options" when there is one, otherwise the args object itself;
    // non-object args give an empty object. For example, {"options":{"multiple":true}} yields the
    // inner object.
    const json* options = &kNoOptions;
    if (args.is_object()) {
      auto it = args.find("options");
      options = it != args.end() && it->is_object() ? &*it : &args;
    }
    // The reply is captured by value, so the host may answer after this function has returned.
    host.open_dialog(*options, [reply](Result<JsonText> r) { answer(reply, r); });
  } else if (key == "plugin:shell|open") {
    const std::string address = text_arg(args, "path");
    if (!is_openable_address(address)) {
      answer(reply, fail(fmt::format("address not allowed: {}", address)));
      return;
    }
    // A tokened link goes through a private page: never onto the handler's command line.
    auto target = system_handler_target(address);
    if (!target) {
      answer(reply, fail(target.error()));
      return;
    }
    auto opened = host.open_external(*target);
    answer(reply, opened ? Result<JsonText>(JsonText()) : fail(opened.error()));
  } else if (key == "plugin:autostart|is_enabled") {
    auto enabled = host.autostart_is_enabled();
    answer(reply, enabled ? Result<JsonText>(JsonText(json(*enabled))) : fail(enabled.error()));
  } else if (key == "plugin:autostart|enable" || key == "plugin:autostart|disable") {
    auto done = host.autostart_set(key == "plugin:autostart|enable");
    answer(reply, done ? Result<JsonText>(JsonText()) : fail(done.error()));
  } else if (key.rfind("plugin:fs|", 0) == 0) {
    // The file area's scope allows no path.
    answer(reply, fail(fmt::format("forbidden path: {}", text_arg(args, "path"))));
  } else if (key == "plugin:shell|execute" || key == "plugin:shell|spawn") {
    answer(reply, fail(fmt::format("program not allowed on the configured shell scope: {}",
                                   text_arg(args, "program"))));
  } else {
    // Granted, but nothing in the interface uses it: the shell offers no such operation.
    answer(reply, fail(fmt::format("Command {} not allowed by ACL", key)));
  }
}

/// Parser callback noting the path of every object member named a second time; nlohmann
/// itself keeps the last of equal keys without a word.
struct RepeatedMembers {
  // One frame for each open object or array, innermost last.
  struct Frame {
    bool object = true;
    std::set<std::string> names;
    std::string key;        // the member being read
    std::size_t index = 0;  // the element being read
  };
  std::vector<Frame> frames;
  std::vector<dispatch::MemberPath> found;

  // Returning true keeps every value. For {"args":{"a":1,"a":2}}, the second "a" fails to insert
  // and the path ["args","a"] is recorded.
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        frames.push_back({event == json::parse_event_t::object_start, {}, {}, 0});
        break;
      case json::parse_event_t::key: {
        Frame& frame = frames.back();
        frame.key = parsed.get<std::string>();
        if (!frame.names.insert(frame.key).second) {
          dispatch::MemberPath path;
          for (const Frame& f : frames) {
            path.push_back(f.object ? f.key : std::to_string(f.index));
          }
          found.push_back(std::move(path));
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // Popping first lets a finished container count as one element of the array that encloses
        // it.
        frames.pop_back();
        element_done();
        break;
      case json::parse_event_t::value:
        element_done();
        break;
    }
    return true;
  }

  // Only array frames count positions; object frames go by key.
  void element_done() {
    if (!frames.empty() && !frames.back().object) {
      ++frames.back().index;
    }
  }
};

}  // namespace

// This is a case-sensitive prefix match.
bool is_app_uri(std::string_view uri) {
  return uri.rfind("vexlan://", 0) == 0;
}

// Parsing needs an unsigned integer "id" and a string "cmd"; a missing "args" becomes an empty
// object. Only repeated members inside args are reported, with "args" stripped from each path, so
// a repeated top-level member, "args" itself included, is dropped.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text) {
  // A deeper value would later be copied or walked recursively, on the main thread's stack.
  if (json_depth::too_deep_at(text)) {
    return std::nullopt;
  }
  RepeatedMembers repeated;
  // std::ref lets the parser fill this collector rather than a copy; with exceptions off, bad text
  // yields a discarded value.
  json value = json::parse(text, std::ref(repeated), false);
  if (value.is_discarded() || !value.is_object()) {
    return std::nullopt;
  }
  auto id = value.find("id");
  auto cmd = value.find("cmd");
  if (id == value.end() || !id->is_number_unsigned() || cmd == value.end() || !cmd->is_string()) {
    return std::nullopt;
  }
  BridgeMessage message;
  message.id = id->get<std::uint64_t>();
  message.cmd = cmd->get<std::string>();
  auto args = value.find("args");
  message.args = args == value.end() ? json::object() : std::move(*args);
  for (dispatch::MemberPath& path : repeated.found) {
    if (path.size() > 1 && path.front() == "args") {
      path.erase(path.begin());
      message.repeated_members.push_back(std::move(path));
    }
  }
  return message;
}

std::optional<std::uint64_t> bridge_message_id(std::string_view text) {
  // Nested values are skipped as they are parsed (the parser itself does not recurse), so a
  // message of any depth gives up its id.
  const json::parser_callback_t top_level_only = [](int depth, json::parse_event_t event, json&) {
    // Returning false at a nested start skips that value, so an "id" holding an object or array is
    // dropped and no id is found.
    return depth == 0 ||
           (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start);
  };
  json value = json::parse(text, top_level_only, false);
  if (value.is_object()) {
    auto id = value.find("id");
    if (id != value.end() && id->is_number_unsigned()) {
      return id->get<std::uint64_t>();
    }
  }
  return std::nullopt;
}

// A message that is unreadable and has no id gets no reply, only the log line.
void handle_page_message(std::string_view raw, ShellHost& host, PageReply reply) {
  auto message = parse_bridge_message(raw);
  if (!message) {
    logs::get(logs::kApp)->warn("无法解析页面调用");
    if (auto id = bridge_message_id(raw)) {
      reply(*id, false, JsonText::string(kInvalidCallText).text);
    }
    return;
  }
  const std::uint64_t id = message->id;
  route_call(std::move(*message), host,
             [id, reply = std::move(reply)](bool ok, std::string json_text) {
               reply(id, ok, std::move(json_text));
             });
}

std::optional<std::string> page_failure_text(std::string_view raw) {
  // Size and depth are checked before parsing, so an oversized or deep report is never parsed.
  if (raw.size() > kMaxPageFailureBytes || json_depth::too_deep_at(raw, 1)) {
    return std::nullopt;
  }
  json value = json::parse(raw, nullptr, false);
  if (!value.is_object()) {
    return std::nullopt;
  }
  const std::string kind = text_arg(value, "kind");
  const std::string message = text_arg(value, "message");
  const std::string file = text_arg(value, "file");
  // A line or column that is missing or not unsigned reads as 0.
  const auto number = [&](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
  };
  std::string where;
  if (!file.empty()) {
    where = fmt::format("（{}:{}:{}）", file, number("line"), number("column"));
  }
  // A load failure names the file, or the message when no file is given. Any other kind, "error"
  // included, falls to the last format.
  if (kind == "load") {
    return fmt::format("页面文件加载失败: {}", file.empty() ? message : file);
  }
  if (kind == "rejection") {
    return fmt::format("页面中有未处理的 Promise 拒绝: {}{}", message, where);
  }
  if (kind == "policy") {
    return fmt::format("页面内容被安全策略拒绝: {}{}", message, where);
  }
  return fmt::format("页面脚本错误: {}{}", message, where);
}

// Example: id 7, ok, text "42" give __settle(7,true,"42"); the guard keeps the script harmless
// when the bridge object is absent.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json_text) {
  return fmt::format("window.__VEXLAN__&&window.__VEXLAN__.__settle({},{},{});", id,
                     ok ? "true" : "false", js_string(json_text));
}

std::string event_script(std::string_view event, std::string_view json_text) {
  return fmt::format("window.__VEXLAN__&&window.__VEXLAN__.__emit({},{});", js_string(event),
                     js_string(json_text));
}

void route_call(BridgeMessage message, ShellHost& host, dispatch::Reply reply) {
  // Wrapping first means every path below, the exception handler included, shares one answer.
  reply = once(std::move(reply));
  if (message.cmd.rfind("plugin:", 0) == 0) {
    // Only shell routing is guarded; exceptions from the command table are not caught here.
    try {
      route_shell_key(message, host, reply);
    } catch (const std::exception& e) {
      answer(reply, fail(fmt::format("内部错误: {}", e.what())));
    }
    return;
  }
  // The name is copied before cmd is moved into the call, because the not-found message needs it.
  std::string name = message.cmd;
  dispatch::Call call{std::move(message.cmd), dispatch::Payload(std::move(message.args)), reply,
                      std::move(message.repeated_members)};
  // False means no command has that name, and the reply has not been used.
  if (!dispatch_command(std::move(call))) {
    answer(reply, fail(dispatch::not_found_message(name)));
  }
}

bool is_openable_address(std::string_view address) {
  // The scheme in any case; a web address needs a host, mail and phone addresses a word.
  static const RE2 pattern(R"((?i)^(mailto:\w|tel:\w|https?://[^/?#\s]))");
  return RE2::PartialMatch(re2::StringPiece(address.data(), address.size()), pattern);
}

}  // namespace app
