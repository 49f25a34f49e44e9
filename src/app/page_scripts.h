#pragma once

namespace app {

/// Injected before the page's own scripts in the top frame of app pages: the bridge
/// object window.__VEXLAN__, the link rule and the reports of the page's failures.
extern const char* const kBridgeScript;

}  // namespace app
