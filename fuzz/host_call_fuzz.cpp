// A bridge call's method name and arguments come from the page: any JSON must pass the
// host API's argument check, or fail it with an ordinary failure, before a method runs.
// The input is {"method": ..., "args": ...} or any other JSON (then the whole input is
// the arguments of a method picked by its first byte). Nothing is run. The same text
// also goes through the bridge's message reader, as a page would post it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/main.h"
#include "platform/bridge.h"
#include "platform/json_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The page's methods (building an Api would open the store, so they are listed here).
    static const std::vector<std::string> names = {
        "get_dict", "update_dict", "insert", "update", "select", "select_one", "remove",
        "wechat_login_sucess", "open_wechat_login", "login_out", "test_env", "load_html",
        "paste", "print", "install_edge", "minimize", "close", "begin_move", "contract_run",
        "moment_run_refresh", "moment_run", "multi_run", "no_such_method"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto message = platform::read_bridge_message(text);
    if (!message.error.empty() && message.method.size()) std::abort();  // a refused message names no call
    platform::Json input;
    try {
        input = platform::parse_outside_json(text);
    } catch (const platform::JsonInputError&) {
        return 0;
    }

    std::string method = size ? names[data[0] % names.size()] : names.front();
    platform::Json args = input;
    if (input.is_object() && input.contains("method") && input["method"].is_string()) {
        method = input["method"].get<std::string>();
        args = input.contains("args") ? input["args"] : platform::Json::array();
    }
    try {
        const auto checked = app::check_call(method, args);
        // What passes is a list of the method's parameters, each given or defaulted.
        if (!args.is_array() || checked.size() < args.size()) std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
