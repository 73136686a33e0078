#include "platform/webview2_bridge.h"

namespace platform {

namespace {

// JSON with every non-ASCII character escaped: a script literal that cannot act as code,
// whatever the text holds ("</script>", U+2028, invalid UTF-8 replaced).
std::string script_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string webview2_bridge_script(const std::vector<std::string>& methods) {
    // WebView2 runs a document-created script in child frames too; a frame gets nothing,
    // and its messages never reach the host's handler anyway (only the top-level
    // document's do).
    return "(() => {\n"
           "  if (window !== window.top || window.pywebview) return;\n"
           "  const pending = new Map();\n"
           "  let next = 0;\n"
           "  const call = (method, args) => new Promise((resolve, reject) => {\n"
           "    const id = ++next;\n"
           "    pending.set(id, {resolve, reject});\n"
           "    window.chrome.webview.postMessage({kind: 'call', id, method, args});\n"
           "  });\n"
           "  const api = {};\n"
           "  for (const name of " + script_literal(Json(methods)) + ")\n"
           "    api[name] = (...args) => call(name, args);\n"
           "  const settle = (id, ok, value) => {\n"
           "    const entry = pending.get(id);\n"
           "    if (!entry) return;\n"
           "    pending.delete(id);\n"
           "    if (ok) entry.resolve(value); else entry.reject(new Error(value));\n"
           "  };\n"
           "  Object.defineProperty(window, 'pywebview', {value: Object.freeze({api: Object.freeze(api)})});\n"
           "  Object.defineProperty(window, '__wx_settle', {value: settle});\n"
           "  const ready = () => window.dispatchEvent(new CustomEvent('pywebviewready'));\n"
           "  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);\n"
           "  else ready();\n"
           "})();\n";
}

std::string webview2_settle_script(std::int64_t id, const CallOutcome& outcome) {
    const bool ok = outcome.kind == CallOutcome::Kind::Ok;
    return "window.__wx_settle(" + std::to_string(id) + ", " + (ok ? "true" : "false") + ", " +
           script_literal(ok ? outcome.value : Json(outcome.error)) + ")";
}

}  // namespace platform
