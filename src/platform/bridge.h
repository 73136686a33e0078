// The script bridge between a window's page and a host object, the same for every
// window toolkit: a page calls a method by name with JSON arguments, each call runs on
// a worker thread, and its outcome goes back to the page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"

namespace platform {

// JSON across the bridge keeps the order of object keys as the page wrote them.
using Json = nlohmann::ordered_json;

struct CallOutcome {
    enum class Kind { Ok, Failed, Aborted };
    Kind kind = Kind::Ok;
    Json value;  // the result when Ok
    std::string error;     // the description when Failed
};

// A failed outcome with this description.
CallOutcome failed_call(std::string why);

struct CallContext {
    std::string origin;  // origin of the page that made the call ("file://" for local files)
};

// An object whose methods a page can call. call() throws std::exception-derived
// failures for failed calls; anything else thrown (the task abort) ends the call quietly.
class BridgeObject {
public:
    virtual ~BridgeObject() = default;
    virtual std::vector<std::string> method_names() const = 0;
    virtual Json call(const std::string& method, const Json& args,
                                const CallContext& context) = 0;
    // Whether a method may run for long (a task): it then gets a thread of its own and
    // never holds up the workers of the other calls.
    virtual bool runs_long(const std::string& /*method*/) const { return false; }
};

// Ordinary calls run on at most this many workers, with at most this many waiting;
// calls that run long (the tasks) each have a thread of their own, this many at once.
inline constexpr std::size_t bridge_workers = 8;
inline constexpr std::size_t bridge_queue_limit = 1024;
inline constexpr std::size_t bridge_long_calls = 8;

// A call as the page's half of the bridge posts it: {"id": N, "method": M, "args": [...]}.
struct BridgeMessage {
    Json id;  // null when no id can be read: there is nobody to answer
    std::string method;
    Json args = Json::array();
    std::string error;  // why the call cannot be made; empty when it can
};

// Reads a page's message. Text of nobody's making (no JSON object with an integer id
// and a method name) has a null id. Text nested too deeply is never parsed: its id is
// read from its start, where the bridge writes it, so that the page hears why.
BridgeMessage read_bridge_message(std::string_view text);

// Runs one call on a worker, which takes part in the clock, and hands the outcome to
// done (on that worker). Never throws: when the call cannot be run (too many wait) done
// gets a failed outcome at once, on the calling thread.
void dispatch_call(Clock& clock, std::shared_ptr<BridgeObject> object, std::string method,
                   Json args, CallContext context,
                   std::function<void(CallOutcome)> done);

// Runs a call on the calling thread and returns its outcome (used by dispatch_call).
CallOutcome run_call(BridgeObject& object, const std::string& method, const Json& args,
                     const CallContext& context);

}  // namespace platform
