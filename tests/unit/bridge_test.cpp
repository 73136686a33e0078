// The bridge shared by every window toolkit: reading a page's messages with a bound on
// their nesting, and the workers that run the calls.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bridge.h"
#include "platform/headless/toolkit.h"
#include "platform/json_limits.h"
#include "platform/services.h"

using platform::CallOutcome;
using platform::Json;

namespace {

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonLimits, NestingIsCountedFromTheBracketsOutsideStrings) {
    const struct {
        std::string text;
        size_t depth;
    } cases[] = {
        {"1", 0},
        {"[]", 1},
        {R"({"a": [1, {"b": []}]})", 4},
        {R"(["[[[[", "\"[[", "\\"])", 1},  // brackets and escaped quotes inside strings
        {"[[[", 3},                          // unclosed brackets count too
        {"]]][", 1},
        {nested(600), 513},  // the count stops past the bound
    };
    for (const auto& c : cases) EXPECT_EQ(platform::json_nesting_depth(c.text), c.depth) << c.text.substr(0, 40);
}

TEST(JsonLimits, OutsideJsonIsRefusedPastTheBoundBeforeAnythingIsBuilt) {
    EXPECT_EQ(platform::parse_outside_json(nested(512)).size(), 1u);
    const struct {
        std::string text;
        std::string said;
    } bad[] = {
        {nested(513), "arrays and objects are nested deeper than 512 levels"},
        {nested(100000), "arrays and objects are nested deeper than 512 levels"},
        {std::string(100000, '{'), "arrays and objects are nested deeper than 512 levels"},
        {"[1e400]", "number overflow parsing '1e400'"},
        {"[1,", "parse error at line 1, column 4"},
    };
    for (const auto& c : bad) {
        try {
            platform::parse_outside_json(c.text);
            ADD_FAILURE() << c.said;
        } catch (const platform::JsonInputError& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.said), std::string::npos) << failure.what();
            EXPECT_EQ(std::string(failure.what()).find("json.exception"), std::string::npos) << failure.what();
        }
    }
}

// '点赞😀'.slice(0, 3), as a paste or a cut can leave a page's text, is a lone high
// surrogate, which JSON.stringify writes as an escape: it reads as U+FFFD, the rest as
// written, whole pairs and other escapes included.
TEST(JsonLimits, ALoneSurrogateReadsAsTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string json;
        std::string text;
    } cases[] = {
        {R"(["点赞\ud83d"])", "点赞" + replacement},
        {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {R"(["\uD83D\uDE00\uD83D"])", "\xF0\x9F\x98\x80" + replacement},
        {R"(["\ud83d\ud83d\ude00"])", replacement + "\xF0\x9F\x98\x80"},
        {R"(["a\udc00b"])", "a" + replacement + "b"},
        {R"(["\ud83dx\u0041"])", replacement + "xA"},
        {R"(["\\ud83d"])", "\\ud83d"},  // an escaped backslash: no escape of a surrogate
        {R"(["\"\ud800\""])", "\"" + replacement + "\""},
        {R"(["\ud83d)" "\\" R"(ude0"])", ""},  // not four hex digits: still a syntax error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.text.empty()) {
            EXPECT_THROW(platform::parse_outside_json(c.json), platform::JsonInputError);
            continue;
        }
        EXPECT_EQ(platform::parse_outside_json(c.json), Json::array({c.text}));
    }
    // In a key, and through to a call the page made.
    EXPECT_EQ(platform::parse_outside_json(R"({"\udbff": 1})"), Json::parse(R"({"\ufffd": 1})"));
    const auto call = platform::read_bridge_message(
        R"({"id":3,"method":"update_dict","args":["moment_content1","点赞\ud83d"]})");
    EXPECT_TRUE(call.error.empty()) << call.error;
    EXPECT_EQ(call.args, Json::array({"moment_content1", "点赞" + replacement}));
}

TEST(BridgeMessage, ReadsCallsAndKeepsTheIdOfOneTooDeepToRead) {
    const auto ok = platform::read_bridge_message(R"({"id":7,"method":"print","args":["a"]})");
    EXPECT_EQ(ok.id, 7);
    EXPECT_EQ(ok.method, "print");
    EXPECT_EQ(ok.args, Json::parse(R"(["a"])"));
    EXPECT_TRUE(ok.error.empty());
    EXPECT_EQ(platform::read_bridge_message(R"({"id":1,"method":"get_dict"})").args, Json::array());

    const auto deep = platform::read_bridge_message(R"({"id":12,"method":"print","args":)" + nested(60000) + "}");
    EXPECT_EQ(deep.id, 12);
    EXPECT_EQ(deep.error, "the call's message cannot be read: arrays and objects are nested deeper than 512 levels");

    // Not of the bridge's making: nobody to answer.
    for (const std::string& text : std::vector<std::string>{"", "[]", R"({"method":"print"})", R"({"id":"1","method":"print"})",
                                   R"({"id":1,"method":2})", R"({"id": 3, "args":)" + nested(600) + "}",
                                   R"({"id":3x)" + nested(600)})
        EXPECT_TRUE(platform::read_bridge_message(text).id.is_null()) << text.substr(0, 40);
}

// A host object whose calls record themselves; "slow" waits until the gate opens.
class GatedObject final : public platform::BridgeObject {
public:
    std::vector<std::string> method_names() const override { return {"fast", "slow", "task", "now", "nap"}; }
    bool runs_long(const std::string& method) const override { return method == "task"; }
    Json call(const std::string& method, const Json&, const platform::CallContext&) override {
        ++calls;
        if (method == "now") return platform::clock().now();
        if (method == "fast") return "fast";
        if (method == "nap") {
            platform::clock().sleep_for(5);
            return "nap";
        }
        std::unique_lock lock(mutex_);
        ++running_;
        most_running_ = std::max(most_running_, running_);
        changed_.notify_all();
        {
            platform::ClockBlocked waiting(platform::clock());
            changed_.wait(lock, [&] { return open_; });
        }
        --running_;
        return method;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait_running(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ >= count; });
    }
    int most_running() {
        std::lock_guard lock(mutex_);
        return most_running_;
    }
    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int most_running_ = 0;
};

// Outcomes as they come in, from any worker.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<CallOutcome> all;
    std::function<void(CallOutcome)> collector() {
        return [this](CallOutcome outcome) {
            std::lock_guard lock(mutex);
            all.push_back(std::move(outcome));
            arrived.notify_all();
        };
    }
    std::vector<CallOutcome> wait_for(size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return all.size() >= count; });
        return all;
    }
    size_t failed_with(const std::string& error) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const CallOutcome& o) {
            return o.kind == CallOutcome::Kind::Failed && o.error == error;
        }));
    }
};

class BridgeWorkers : public ::testing::Test {
protected:
    void SetUp() override { platform::services().clock = &clock_; }
    void dispatch(const std::string& method, Outcomes& outcomes) {
        platform::dispatch_call(clock_, object_, method, Json::array(), {"file://"}, outcomes.collector());
    }
    // Workers reach a call's clock after handing over its outcome: it outlives the test.
    platform::RealClock& clock_ = *new platform::RealClock;
    std::shared_ptr<GatedObject> object_ = std::make_shared<GatedObject>();
};

// A flood of slow calls: a fixed set of workers, a bounded queue, and a clear failure
// for every call past it, made at once on the caller's thread.
TEST_F(BridgeWorkers, AFloodOfSlowCallsRunsOnBoundedWorkersAndThoseBeyondTheQueueFail) {
    Outcomes outcomes;
    const size_t taken = platform::bridge_workers + platform::bridge_queue_limit;
    const size_t beyond = 500;
    for (size_t i = 0; i < taken; ++i) dispatch("slow", outcomes);
    object_->wait_running(static_cast<int>(platform::bridge_workers));
    for (size_t i = 0; i < beyond; ++i) dispatch("slow", outcomes);
    EXPECT_EQ(outcomes.failed_with("the host is busy: too many calls are waiting"), beyond);
    object_->open();
    const auto all = outcomes.wait_for(taken + beyond);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const CallOutcome& o) { return o.kind == CallOutcome::Kind::Ok; }),
              static_cast<long>(taken));
    EXPECT_EQ(object_->most_running(), static_cast<int>(platform::bridge_workers));
    EXPECT_EQ(object_->calls, static_cast<int>(taken));
}

// Tasks each have a thread of their own: while as many as may run are running, the
// other calls are still served, and one task more fails at once.
TEST_F(BridgeWorkers, TasksRunOnThreadsOfTheirOwnAndNeverHoldUpOtherCalls) {
    Outcomes tasks;
    for (size_t i = 0; i < platform::bridge_long_calls; ++i) dispatch("task", tasks);
    object_->wait_running(static_cast<int>(platform::bridge_long_calls));
    dispatch("task", tasks);
    EXPECT_EQ(tasks.failed_with("the host is busy: too many tasks are starting at once"), 1u);
    Outcomes others;
    for (size_t i = 0; i < 3 * platform::bridge_workers; ++i) dispatch("fast", others);
    for (const auto& outcome : others.wait_for(3 * platform::bridge_workers)) EXPECT_EQ(outcome.value, "fast");
    object_->open();
    tasks.wait_for(platform::bridge_long_calls + 1);
    // Once they have ended, new tasks start again.
    Outcomes later;
    dispatch("task", later);
    EXPECT_EQ(later.wait_for(1).front().value, "task");
}

// On virtual time a call starts at the moment it was made, however soon a sleeper is
// due; calls that wait behind workers asleep on the clock start when those wake.
TEST(BridgeWorkersOnVirtualTime, ACallStartsWhenMadeAndQueuedCallsWhenAWorkerIsFree) {
    // Workers reach a call's clock after handing over its outcome: it outlives the test.
    auto& clock = *new platform::VirtualClock;
    platform::services().clock = &clock;
    auto object = std::make_shared<GatedObject>();
    clock.join();
    auto sleeper = platform::participant_thread(clock, [&] { clock.sleep_for(10); });
    Outcomes first;
    platform::dispatch_call(clock, object, "now", Json::array(), {"file://"}, first.collector());
    {
        platform::ClockBlocked waiting(clock);
        EXPECT_EQ(first.wait_for(1).front().value, 0.0);
    }
    const double start = clock.now();  // the sleeper may have woken meanwhile
    Outcomes naps, queued;
    for (size_t i = 0; i < platform::bridge_workers; ++i)
        platform::dispatch_call(clock, object, "nap", Json::array(), {"file://"}, naps.collector());
    platform::dispatch_call(clock, object, "now", Json::array(), {"file://"}, queued.collector());
    {
        platform::ClockBlocked waiting(clock);
        EXPECT_EQ(queued.wait_for(1).front().value, start + 5);
        naps.wait_for(platform::bridge_workers);
    }
    clock.leave();
    sleeper.join();
}

TEST(BridgeMessageHeadless, AMessageNestedTooDeeplyFailsWithoutReachingTheObject) {
    platform::services().clock = new platform::RealClock;  // outlives the workers' last use
    platform::headless::Toolkit toolkit;
    auto object = std::make_shared<GatedObject>();
    platform::WindowSpec setup;
    setup.bridge = object;
    auto window = std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(toolkit.create_window(setup));
    const auto deep = window->inject_message(R"({"id":1,"method":"fast","args":)" + nested(100000) + "}", "file://");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->kind, CallOutcome::Kind::Failed);
    EXPECT_EQ(deep->error, "the call's message cannot be read: arrays and objects are nested deeper than 512 levels");
    EXPECT_FALSE(window->inject_message("not a call", "file://"));
    const auto fine = window->inject_message(R"({"id":2,"method":"fast","args":)" + nested(511) + "}", "file://");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->value, "fast");
    EXPECT_EQ(object->calls, 1);
}

// The page's scripts as the headless window keeps them: the newest ones only, however
// many status lines a long run writes.
TEST(HeadlessWindow, KeepsTheNewestScriptsOnly) {
    platform::headless::Toolkit toolkit;
    auto window = std::dynamic_pointer_cast<platform::headless::HeadlessWindow>(toolkit.create_window({}));
    const int kept = 20000;
    for (int i = 0; i < kept + 7; ++i) window->evaluate("write_history(" + std::to_string(i) + ")");
    const auto scripts = window->scripts();
    ASSERT_EQ(scripts.size(), static_cast<size_t>(kept));
    EXPECT_EQ(scripts.front(), "write_history(7)");
    EXPECT_EQ(scripts.back(), "write_history(" + std::to_string(kept + 6) + ")");
}

}  // namespace
