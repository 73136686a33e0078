#include "platform/bridge.h"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/json_limits.h"

namespace platform {

namespace {

// The id at the start of a message, {"id":N, as the bridge writes it; null otherwise.
Json leading_id(std::string_view text) {
    constexpr std::string_view start = R"({"id":)";
    if (!text.starts_with(start)) return nullptr;
    const char* begin = text.data() + start.size();
    const char* end = text.data() + text.size();
    long long id = 0;
    const auto [stop, error] = std::from_chars(begin, end, id);
    if (error != std::errc() || stop == end || (*stop != ',' && *stop != '}')) return nullptr;
    return id;
}

}  // namespace

BridgeMessage read_bridge_message(std::string_view text) {
    BridgeMessage message;
    Json parsed;
    try {
        parsed = parse_outside_json(text);
    } catch (const JsonInputError& failure) {
        message.id = leading_id(text);
        message.error = std::string("the call's message cannot be read: ") + failure.what();
        return message;
    }
    if (!parsed.is_object() || !parsed.contains("id") || !parsed["id"].is_number_integer() ||
        !parsed.contains("method") || !parsed["method"].is_string())
        return message;
    message.id = parsed["id"];
    message.method = parsed["method"].get<std::string>();
    if (parsed.contains("args")) message.args = std::move(parsed["args"]);
    return message;
}

CallOutcome failed_call(std::string why) {
    CallOutcome outcome;
    outcome.kind = CallOutcome::Kind::Failed;
    outcome.error = std::move(why);
    return outcome;
}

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

namespace {

struct QueuedCall {
    Clock* clock;
    std::shared_ptr<BridgeObject> object;
    std::string method;
    Json args;
    CallContext context;
    std::function<void(CallOutcome)> done;
};

// The workers that run ordinary calls, and the calls waiting for one. A waiting call
// counts as active on its clock only while an idle worker is there to take it at
// once, so virtual time never jumps between a call's arrival and its start, and calls
// that wait behind busy workers hold no time back. The counted calls are the first
// counted_waiting of the queue, never more than there are idle workers.
struct Workers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<QueuedCall> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t counted_waiting = 0;
    std::size_t long_calls = 0;
};

// Never destroyed: workers wait on it for the life of the process.
Workers& workers() {
    static Workers* shared = new Workers;
    return *shared;
}

// Counts waiting calls as active for as many idle workers as there are to take them.
void count_waiting_calls(Workers& pool) {
    while (pool.idle > pool.counted_waiting && pool.counted_waiting < pool.queue.size()) {
        pool.queue[pool.counted_waiting].clock->join_pending();
        ++pool.counted_waiting;
    }
}

void run_queued(QueuedCall& call) {
    try {
        call.done(run_call(*call.object, call.method, call.args, call.context));
    } catch (const std::exception&) {
        // The outcome could not be handed on (out of memory): the worker goes on.
    }
}

// A worker's life; it is counted idle by whoever starts it.
void work() {
    Workers& pool = workers();
    std::unique_lock lock(pool.mutex);
    for (;;) {
        pool.arrived.wait(lock, [&] { return !pool.queue.empty(); });
        QueuedCall call = std::move(pool.queue.front());
        pool.queue.pop_front();
        --pool.idle;
        if (pool.counted_waiting > 0)
            --pool.counted_waiting;
        else
            call.clock->join_pending();
        lock.unlock();
        call.clock->adopt();
        run_queued(call);
        lock.lock();
        // Idle again: a call that waits is counted before this one leaves the clock.
        ++pool.idle;
        count_waiting_calls(pool);
        call.clock->leave();
    }
}

// Queues an ordinary call; false when the queue is full.
bool queue_call(QueuedCall call) {
    Workers& pool = workers();
    std::lock_guard lock(pool.mutex);
    if (pool.queue.size() >= bridge_queue_limit) return false;
    if (pool.idle == pool.counted_waiting && pool.workers < bridge_workers) {
        try {
            std::thread(work).detach();
            ++pool.workers;
            ++pool.idle;
        } catch (const std::system_error&) {
            // No new worker: the call waits for one of those there are.
            if (pool.workers == 0) return false;
        }
    }
    pool.queue.push_back(std::move(call));
    count_waiting_calls(pool);
    pool.arrived.notify_one();
    return true;
}

// Starts a long call on a thread of its own; false when too many run already or no
// thread can be had.
bool start_long_call(QueuedCall call) {
    Workers& pool = workers();
    {
        std::lock_guard lock(pool.mutex);
        if (pool.long_calls >= bridge_long_calls) return false;
        ++pool.long_calls;
    }
    auto ended = [] {
        std::lock_guard lock(workers().mutex);
        --workers().long_calls;
    };
    try {
        Clock& clock = *call.clock;
        participant_thread(clock, [call = std::move(call), ended]() mutable {
            run_queued(call);
            ended();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        ended();
        return false;
    }
}

}  // namespace

void dispatch_call(Clock& clock, std::shared_ptr<BridgeObject> object, std::string method,
                   Json args, CallContext context,
                   std::function<void(CallOutcome)> done) {
    const bool long_call = object->runs_long(method);
    QueuedCall call{&clock, std::move(object), std::move(method), std::move(args), std::move(context), done};
    if (long_call ? start_long_call(std::move(call)) : queue_call(std::move(call))) return;
    done(failed_call(long_call ? "the host is busy: too many tasks are starting at once"
                          : "the host is busy: too many calls are waiting"));
}

}  // namespace platform
