/*
 * Turns an openclaw.json document into AgentConfig records, and checks and converts those records
 * to and from their camelCase JSON form. load_agent_list reads each agents.list entry through
 * read_agent_entry, which fills defaults and attaches the top-level bindings whose agentId
 * matches. It then puts a main agent first when none is listed, and marks main as default when no
 * agent is. check_agent_config validates the shape to_ordered_json writes, and decode_agent_config
 * reads that shape only after the check has passed. writable_agents_section and ensure_main_agent
 * edit the document in place, and get_agents_list reads the config, loads the list and creates
 * each agent's folders.
 */
#include "agents/agent_records.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/json_text.h"
#include "base/log.h"
#include "dispatch/record_check.h"
#include "store/agent_paths.h"
#include "store/config_document.h"
#include "store/file_write.h"
#include "store/json_file.h"
#include "store/json_member.h"
#include "store/paths.h"

namespace agents {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using dispatch::field_error;
using dispatch::is_text_list;

// Error text for a document, or an agents member, that is not an object.
constexpr std::string_view kInvalidAgentsSection = "agents 配置格式无效";
constexpr std::string_view kDefaultEmoji = "\xF0\x9F\xA4\x96";  // 🤖

using store::json_member;
using store::text_member;

/// The text elements of the array `object`.`key`, in order.
std::vector<std::string> text_elements(const json& object, std::string_view key) {
  // Elements that are not strings are skipped, so ["a", 1, "b"] gives {"a", "b"}. A member that is
  // missing or is not an array gives an empty list.
  std::vector<std::string> out;
  if (const json* v = json_member(object, key); v != nullptr && v->is_array()) {
    for (const auto& item : *v) {
      if (item.is_string()) {
        out.push_back(item.get<std::string>());
      }
    }
  }
  return out;
}

// A single static empty object, so object_or_empty can return a reference that is still valid
// after the call.
const json* empty_object() {
  static const json kEmpty = json::object();
  return &kEmpty;
}

/// The member `key` when it is an object, else an empty object.
const json& object_or_empty(const json& value, std::string_view key) {
  if (const json* v = json_member(value, key); v != nullptr && v->is_object()) {
    return *v;
  }
  return *empty_object();
}



// Returns an empty string when value has the AgentBinding shape, else the first problem found.
// channel must be present and text, while accountId may be absent, null or text.
std::string check_binding(const json& value) {
  if (!value.is_object()) {
    return "invalid type: expected struct AgentBinding";
  }
  auto channel = value.find("channel");
  if (channel == value.end()) {
    return "missing field `channel`";
  }
  if (!channel->is_string()) {
    return field_error("channel", "a string");
  }
  if (auto account = value.find("accountId");
      account != value.end() && !account->is_null() && !account->is_string()) {
    return field_error("accountId", "a string");
  }
  return {};
}

// A missing member or one that is not a string becomes nullopt, so a null theme or accountId reads
// as absent.
std::optional<std::string> opt_text(const json& value, std::string_view key) {
  if (auto it = value.find(key); it != value.end() && it->is_string()) {
    return it->get<std::string>();
  }
  return std::nullopt;
}

// at() and get() throw when the member is missing or is not a list of strings. decode_agent_config
// depends on check_agent_config having accepted the value first.
std::vector<std::string> texts(const json& value, std::string_view key) {
  return value.at(key).get<std::vector<std::string>>();
}

nlohmann::ordered_json text_list_json(const std::vector<std::string>& list) {
  return nlohmann::ordered_json(list);
}

}  // namespace

// Writes the same keys check_agent_config requires, in the same order. Optional texts go through
// text_or_null, so the keys are present even when the values are unset.
nlohmann::ordered_json to_ordered_json(const AgentConfig& agent) {
  nlohmann::ordered_json bindings = nlohmann::ordered_json::array();
  for (const auto& binding : agent.bindings) {
    nlohmann::ordered_json b;
    b["channel"] = binding.channel;
    b["accountId"] = text_or_null(binding.account_id);
    bindings.push_back(std::move(b));
  }
  nlohmann::ordered_json out;
  out["id"] = agent.id;
  out["name"] = agent.name;
  out["emoji"] = agent.emoji;
  out["theme"] = text_or_null(agent.theme);
  out["workspace"] = agent.workspace;
  out["agentDir"] = text_or_null(agent.agent_dir);
  out["model"] = text_or_null(agent.model);
  out["isDefault"] = agent.is_default;
  out["sandboxMode"] = agent.sandbox_mode;
  out["toolsProfile"] = text_or_null(agent.tools_profile);
  out["toolsAllow"] = text_list_json(agent.tools_allow);
  out["toolsDeny"] = text_list_json(agent.tools_deny);
  out["bindings"] = std::move(bindings);
  out["mentionPatterns"] = text_list_json(agent.mention_patterns);
  out["subagentAllow"] = text_list_json(agent.subagent_allow);
  return out;
}

// Returns the first problem as text, or an empty string when the object fits. Fields are checked
// in table order, so a missing id is reported before a wrong name, and unknown extra members are
// ignored.
std::string check_agent_config(const json& value) {
  if (!value.is_object()) {
    return "invalid type: expected struct AgentConfig";
  }
  struct Field {
    std::string_view key;
    enum { Text, OptText, Bool, TextList, Bindings } kind;
  };
  static constexpr Field kFields[] = {
      {"id", Field::Text},           {"name", Field::Text},
      {"emoji", Field::Text},        {"theme", Field::OptText},
      {"workspace", Field::Text},    {"agentDir", Field::OptText},
      {"model", Field::OptText},     {"isDefault", Field::Bool},
      {"sandboxMode", Field::Text},  {"toolsProfile", Field::OptText},
      {"toolsAllow", Field::TextList}, {"toolsDeny", Field::TextList},
      {"bindings", Field::Bindings}, {"mentionPatterns", Field::TextList},
      {"subagentAllow", Field::TextList},
  };
  for (const auto& field : kFields) {
    auto it = value.find(field.key);
    // Only OptText fields may be missing, and for them a present null is accepted too. A missing
    // isDefault or toolsAllow fails.
    if (it == value.end()) {
      if (field.kind == Field::OptText) {
        continue;
      }
      return fmt::format("missing field `{}`", field.key);
    }
    switch (field.kind) {
      case Field::Text:
        if (!it->is_string()) {
          return field_error(field.key, "a string");
        }
        break;
      case Field::OptText:
        if (!it->is_null() && !it->is_string()) {
          return field_error(field.key, "a string");
        }
        break;
      case Field::Bool:
        if (!it->is_boolean()) {
          return field_error(field.key, "a boolean");
        }
        break;
      case Field::TextList:
        if (!is_text_list(*it)) {
          return field_error(field.key, "a sequence of strings");
        }
        break;
      case Field::Bindings:
        if (!it->is_array()) {
          return field_error(field.key, "a sequence");
        }
        // Each binding is checked in turn, and the first binding error is returned as it is,
        // without saying which element failed.
        for (const auto& binding : *it) {
          if (auto err = check_binding(binding); !err.empty()) {
            return err;
          }
        }
        break;
    }
  }
  return {};
}

// Precondition: check_agent_config(value) returned empty. A missing optional text or a null one
// becomes nullopt through opt_text.
AgentConfig decode_agent_config(const json& value) {
  AgentConfig agent;
  agent.id = value.at("id").get<std::string>();
  agent.name = value.at("name").get<std::string>();
  agent.emoji = value.at("emoji").get<std::string>();
  agent.theme = opt_text(value, "theme");
  agent.workspace = value.at("workspace").get<std::string>();
  agent.agent_dir = opt_text(value, "agentDir");
  agent.model = opt_text(value, "model");
  agent.is_default = value.at("isDefault").get<bool>();
  agent.sandbox_mode = value.at("sandboxMode").get<std::string>();
  agent.tools_profile = opt_text(value, "toolsProfile");
  agent.tools_allow = texts(value, "toolsAllow");
  agent.tools_deny = texts(value, "toolsDeny");
  for (const auto& binding : value.at("bindings")) {
    agent.bindings.push_back({binding.at("channel").get<std::string>(), opt_text(binding, "accountId")});
  }
  agent.mention_patterns = texts(value, "mentionPatterns");
  agent.subagent_allow = texts(value, "subagentAllow");
  return agent;
}

// Keeps the bindings elements whose agentId equals agent_id and whose match is an object with a
// text channel. For example, {agentId:"main", match:{channel:"feishu"}} gives one binding with no
// account. Matching elements without a text channel are dropped.
std::vector<AgentBinding> collect_agent_bindings(const json* bindings, std::string_view agent_id) {
  std::vector<AgentBinding> out;
  if (bindings == nullptr || !bindings->is_array()) {
    return out;
  }
  for (const auto& element : *bindings) {
    if (text_member(element, "agentId") != agent_id) {
      continue;
    }
    const json* match = json_member(element, "match");
    if (match == nullptr || !match->is_object()) {
      continue;
    }
    if (auto channel = text_member(*match, "channel")) {
      out.push_back({std::move(*channel), text_member(*match, "accountId")});
    }
  }
  return out;
}

// Fills defaults for a loosely shaped entry: id falls back to the main agent id, name to the id,
// emoji to the robot, sandbox mode to "off", and workspace to the default workspace. Members of
// the wrong type count as missing.
AgentConfig read_agent_entry(const json& entry, const json* bindings) {
  AgentConfig agent;
  agent.id = text_member(entry, "id").value_or(std::string(kMainAgentId));
  if (const json* flag = json_member(entry, "default"); flag != nullptr && flag->is_boolean()) {
    agent.is_default = flag->get<bool>();
  }
  const json& identity = object_or_empty(entry, "identity");
  agent.name = text_member(identity, "name").value_or(agent.id);
  agent.emoji = text_member(identity, "emoji").value_or(std::string(kDefaultEmoji));
  agent.theme = text_member(identity, "theme");
  const auto workspace = text_member(entry, "workspace");
  agent.workspace = workspace ? store::resolve_agent_workspace(*workspace)
                              : store::default_agent_workspace();
  agent.agent_dir = text_member(entry, "agentDir");
  // model may be an object whose primary is taken, or else it is read as text from the entry. A
  // missing model stays unset.
  if (const json* model = json_member(entry, "model"); model != nullptr) {
    agent.model = model->is_object() ? text_member(*model, "primary") : text_member(entry, "model");
  }
  agent.sandbox_mode = text_member(object_or_empty(entry, "sandbox"), "mode").value_or("off");
  const json& tools = object_or_empty(entry, "tools");
  agent.tools_profile = text_member(tools, "profile");
  agent.tools_allow = text_elements(tools, "allow");
  agent.tools_deny = text_elements(tools, "deny");
  agent.mention_patterns = text_elements(object_or_empty(entry, "groupChat"), "mentionPatterns");
  agent.subagent_allow = text_elements(object_or_empty(entry, "subagents"), "allowAgents");
  agent.bindings = collect_agent_bindings(bindings, agent.id);
  return agent;
}

json main_agent_entry(const json& document) {
  std::string workspace = store::default_agent_workspace();
  if (const json* configured = store::find_json_member(document, {"agents", "defaults", "workspace"});
      configured != nullptr && configured->is_string()) {
    workspace = store::resolve_agent_workspace(configured->get_ref<const std::string&>());
  }
  return {{"id", kMainAgentId},
          {"workspace", workspace},
          {"identity", {{"name", "主智能体"}, {"emoji", kDefaultEmoji}, {"theme", "通用智能助手"}}},
          {"subagents", {{"allowAgents", json::array({"*"})}}}};
}

std::vector<AgentConfig> load_agent_list(const json& document) {
  const json* bindings = json_member(document, "bindings");
  // A bindings member that is not an array is treated as absent, so no agent gets bindings.
  if (bindings != nullptr && !bindings->is_array()) {
    bindings = nullptr;
  }
  std::vector<AgentConfig> records;
  if (const json* list = store::find_json_member(document, {"agents", "list"});
      list != nullptr && list->is_array()) {
    for (const auto& entry : *list) {
      records.push_back(read_agent_entry(entry, bindings));
    }
  }
  auto is_main = [](const AgentConfig& a) { return a.id == kMainAgentId; };
  // When no entry has the main id, a main agent is inserted first, so the returned list is never
  // empty.
  if (std::none_of(records.begin(), records.end(), is_main)) {
    records.insert(records.begin(), read_agent_entry(main_agent_entry(document), bindings));
  }
  // find_if cannot reach end here because the step above guarantees a main agent. When several
  // agents are default, they are all left as they are.
  if (std::none_of(records.begin(), records.end(), [](const auto& a) { return a.is_default; })) {
    std::find_if(records.begin(), records.end(), is_main)->is_default = true;
  }
  return records;
}

// Returns a pointer to the document's agents object. A missing or null section is created as
// {defaults:{}, list:[]}, and a missing list is added. A document or section that is not an object
// fails and is not replaced.
Result<json*> writable_agents_section(json& document) {
  if (!document.is_object()) {
    return fail(std::string(kInvalidAgentsSection));
  }
  auto it = document.find("agents");
  if (it == document.end() || it->is_null()) {
    document["agents"] = {{"defaults", json::object()}, {"list", json::array()}};
    it = document.find("agents");
  } else if (!it->is_object()) {
    return fail(std::string(kInvalidAgentsSection));
  }
  // A list of the wrong type is kept as it is; only a missing list is added.
  if (!it->contains("list")) {
    (*it)["list"] = json::array();
  }
  return &*it;
}

// Uses the same creation rules as writable_agents_section but does not report anything: any wrong
// type along the path leaves the document as it is.
void ensure_main_agent(json& document) {
  if (!document.is_object()) {
    return;
  }
  json& section = document["agents"];
  if (section.is_null()) {
    section = {{"defaults", json::object()}, {"list", json::array()}};
  }
  if (!section.is_object()) {
    return;
  }
  if (!section.contains("list")) {
    section["list"] = json::array();
  }
  json& list = section["list"];
  if (!list.is_array()) {
    return;
  }
  bool any_default = false;
  for (const auto& entry : list) {
    // Only a default that equals JSON true counts, so a string "true" does not.
    if (const json* flag = json_member(entry, "default"); flag != nullptr && *flag == true) {
      any_default = true;
    }
  }
  // An existing main entry is marked default only when no entry was. In every case nothing new is
  // inserted.
  for (auto& entry : list) {
    if (text_member(entry, "id") == kMainAgentId) {
      if (!any_default) {
        entry["default"] = true;
      }
      return;
    }
  }
  // With no main entry, a new one goes at the front of the list, and it is default only when no
  // other entry is.
  json main = main_agent_entry(document);
  if (!any_default) {
    main["default"] = true;
  }
  list.insert(list.begin(), std::move(main));
}

// Goes through load_agent_list, so the implicit main agent is found even when agents.list lacks
// it. An unknown id falls back to the default workspace.
std::string agent_workspace_by_id(const json& document, std::string_view agent_id) {
  for (const auto& agent : load_agent_list(document)) {
    if (agent.id == agent_id) {
      return store::resolve_agent_workspace(agent.workspace);
    }
  }
  return store::default_agent_workspace();
}

std::string agent_sessions_dir(std::string_view agent_id) {
  // Joined as text, as the agent folder is: the id never replaces the state directory.
  std::string dir = store::openclaw_state_dir();
  // A separator is added only when missing, so both "/state" and "/state/" give
  // "/state/agents/<id>/sessions".
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  return store::path_to_display(fs::path(dir + "agents/" + std::string(agent_id) + "/sessions"));
}

void ensure_agent_dirs(const AgentConfig& agent) {
  std::string agent_dir = store::default_agent_dir(agent.id);
  // A set agentDir that expands replaces the default agent folder. One that does not expand falls
  // back to the default.
  if (agent.agent_dir) {
    if (auto expanded = store::expand_user_path(*agent.agent_dir)) {
      agent_dir = store::path_to_display(*expanded);
    }
  }
  const std::pair<std::string_view, std::string> folders[] = {
      {"工作空间目录", store::resolve_agent_workspace(agent.workspace)},
      {"Agent 目录", agent_dir},
      {"会话目录", agent_sessions_dir(agent.id)},
  };
  // Each creation failure is logged and skipped, so the other folders are still tried and the
  // caller never sees the error.
  for (const auto& [label, path] : folders) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
      logs::get(logs::kConfig)
          ->warn("[Agent 管理] {}创建失败 {}: {}", label, path, store::os_error_text(ec));
    }
  }
}

// Reads the config, then creates the folders of each listed agent on every call, including the
// implicit main agent. A failed config read is returned as the error.
Result<std::vector<AgentConfig>> get_agents_list() {
  auto log = logs::get(logs::kConfig);
  log->info("[Agent 管理] 获取 Agent 列表...");
  const json document = TRY(store::read_openclaw_config());
  auto records = load_agent_list(document);
  for (const auto& agent : records) {
    ensure_agent_dirs(agent);
  }
  log->info("[Agent 管理] ✓ 返回 {} 个 Agent", records.size());
  return records;
}

}  // namespace agents
