#pragma once
// The terminal wizards' script templates (resources/wizards), embedded at build time. Their
// placeholders: @@ENV_FILE@@, @@CONFIG_PATH@@, @@GATEWAY_PORT@@ and, for the plugin channels,
// @@PLUGIN_SPEC@@.

#include <string_view>

namespace channels {

std::string_view whatsapp_login_template();
std::string_view qqbot_setup_template();
std::string_view dingtalk_setup_template();
std::string_view feishu_login_template();
std::string_view weixin_login_template();

}  // namespace channels
