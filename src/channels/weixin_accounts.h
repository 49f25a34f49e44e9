#pragma once
// Writing WeChat accounts into channels.openclaw-weixin of openclaw.json: the account a QR
// login connected, and a display name. Both move a legacy `channels.wechat` entry to the new id
// and end by reconciling the channel with the plugin's account index.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace channels {

/// Copies the source's members into the target where the target lacks the member or holds
/// null or blank text there. Nothing happens without a source.
void fill_missing_account_fields(nlohmann::json& target, const nlohmann::json* source);

/// The raw id the plugin reports for a normalised id: "x-im-bot" is "x@im.bot", "x-im-wechat"
/// is "x@im.wechat"; none for any other id.
std::optional<std::string> weixin_raw_account_id(std::string_view normalized);

/// The start of a QR login's change to the document: the plugin allowed and enabled, the
/// legacy entries removed, the channel's dmPolicy defaulted. Fails, changing nothing, when the
/// document or a member it must add to is not an object.
Status apply_weixin_login_config(nlohmann::json& document);

/// persist_weixin_account's change to the document (see persist_weixin_account).
Status apply_weixin_account(nlohmann::json& document, std::string_view connected_id,
                            const std::optional<std::string>& requested_id,
                            const std::optional<std::string>& account_name);

/// set_weixin_account_display_name's change to the document.
Status apply_weixin_display_name(nlohmann::json& document, std::string_view account_id,
                                 std::string_view account_name);

/// Records an account a QR login connected under its normalised id, folding in the earlier
/// forms of it (the requested id, the raw id), under CONFIG_WRITE_LOCK with a direct write.
Status persist_weixin_account(std::string_view connected_id,
                              const std::optional<std::string>& requested_id,
                              const std::optional<std::string>& account_name);

/// Gives an account a display name; "微信账号显示名称已更新" or a failure text.
Result<std::string> set_weixin_account_display_name(std::string_view account_id,
                                                    std::string_view account_name);

}  // namespace channels
