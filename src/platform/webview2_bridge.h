// The page's side of the bridge in a WebView2 window, as the texts the window toolkit
// gives the web view: the script every document gets before its own, and the script that
// settles one call. Plain text with no Windows in it, so that the scripts run in node on
// any system (tests/bridge) exactly as the program injects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bridge.h"

namespace platform {

// In the top-level document only: window.pywebview.api with one Promise-returning
// function per method (each posts {kind: "call", id, method, args} through
// window.chrome.webview.postMessage), and the pywebviewready event once.
std::string webview2_bridge_script(const std::vector<std::string>& methods);

// Settles call `id` in the page: its Promise resolves with the value of an Ok outcome and
// rejects with an Error of the description of a Failed one. An aborted call is never
// settled, so its outcome is not for this function.
std::string webview2_settle_script(std::int64_t id, const CallOutcome& outcome);

}  // namespace platform
