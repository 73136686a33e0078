#include "platform/bridge.h"

#include <thread>

namespace platform {

CallOutcome run_call(BridgeObject& object, const std::string& method, const Json& args,
                     const CallContext& context) {
    CallOutcome outcome;
    try {
        outcome.value = object.call(method, args, context);
    } catch (const std::exception& failure) {
        outcome.kind = CallOutcome::Kind::Failed;
        outcome.error = failure.what();
    } catch (...) {
        // The task abort: the call ends without a result.
        outcome.kind = CallOutcome::Kind::Aborted;
    }
    return outcome;
}

void dispatch_call(Clock& clock, std::shared_ptr<BridgeObject> object, std::string method,
                   Json args, CallContext context,
                   std::function<void(CallOutcome)> done) {
    participant_thread(clock, [object = std::move(object), method = std::move(method),
                               args = std::move(args), context = std::move(context),
                               done = std::move(done)] {
        done(run_call(*object, method, args, context));
    }).detach();
}

}  // namespace platform
