// The script bridge between a window's page and a host object, the same for every
// window toolkit: a page calls a method by name with JSON arguments, each call runs on
// a worker thread of its own, and its outcome goes back to the page.
#pragma once

#include <functional>
#include <memory>
#include <string>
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
};

// Runs one call on a detached worker of its own, which takes part in the clock, and
// hands the outcome to done (on that worker).
void dispatch_call(Clock& clock, std::shared_ptr<BridgeObject> object, std::string method,
                   Json args, CallContext context,
                   std::function<void(CallOutcome)> done);

// Runs a call on the calling thread and returns its outcome (used by dispatch_call).
CallOutcome run_call(BridgeObject& object, const std::string& method, const Json& args,
                     const CallContext& context);

}  // namespace platform
