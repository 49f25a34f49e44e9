#pragma once
// Files the page downloads (its exports) are saved into the user's download folder, under a
// free name, without a dialog.

#include <string_view>

struct _WebKitWebContext;

namespace app {

/// True for the address of a blob the app's own page made ("blob:vexlan://…"): navigating to
/// one is a download of the page's, never an outside link.
bool is_page_blob_uri(std::string_view uri);

/// Saves every download of `context` into platform::download_target of its suggested name.
void watch_page_downloads(_WebKitWebContext* context);

}  // namespace app
