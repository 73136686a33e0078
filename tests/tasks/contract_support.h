// What the broadcast's task tests share: scenarios of contacts, a harness per test with
// one template text, and the messages and status lines read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/g.h"
#include "support/harness.h"
#include "tasks/mp_contract.h"
#include "wechat/helper.h"

namespace contract_tests {

using nlohmann::json;
using testing_support::Harness;
using testing_support::StatusLine;
using testing_support::summary_line;

// A contact under A with an id: {"name": name, "letter": "A", "wechat_id": id}.
inline json contact(const std::string& name, const std::string& id, json more = json::object()) {
    json entry = {{"name", name}, {"letter", "A"}, {"wechat_id", id}};
    entry.update(more);
    return entry;
}

// n contacts c0, c1, ... with ids id0, id1, ... (a prefix keeps instances apart).
inline json numbered(int n, const std::string& prefix = "") {
    json list = json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(
            contact(prefix + "c" + std::to_string(i), prefix + "id" + std::to_string(i)));
    return list;
}

inline json instance(json contacts, json faults = json::object()) {
    return {{"contacts", std::move(contacts)}, {"faults", std::move(faults)}};
}

inline json scenario(std::vector<json> instances) { return {{"instances", instances}}; }

inline const char* const step_failed =
    "任务过程出错: 如果是微信登录状态丢失, 请登录微信后, 重新执行任务";

struct ContractTask : ::testing::Test {
    std::unique_ptr<Harness> h;

    // A program on this scenario whose four templates all read "T", so that every
    // message is known: the prefix, one blank, "T".
    void start(const json& scenario_json) {
        tasks::mp_contract::reset_progress();
        h.reset();  // first: the old harness puts the working directory back as it goes
        h = std::make_unique<Harness>(scenario_json);
        for (int i = 1; i <= 4; ++i) h->set_setting("contract_content" + std::to_string(i), "T");
    }
    void set(const std::string& key, const std::string& value) { h->set_setting(key, value); }

    platform::CallOutcome run() { return h->call("contract_run"); }

    // The names messaged in the index-th WeChat instance, in order.
    std::vector<std::string> messaged(size_t index = 0) {
        std::vector<std::string> names;
        const json report = h->report();
        for (const auto& m : report["instances"].at(index)["messages"])
            names.push_back(m["to"].get<std::string>());
        return names;
    }
    std::vector<std::string> texts(size_t index = 0) {
        std::vector<std::string> all;
        const json report = h->report();
        for (const auto& m : report["instances"].at(index)["messages"])
            all.push_back(m["text"].get<std::string>());
        return all;
    }
    std::vector<StatusLine> lines() { return h->status_lines(); }
    bool has_line(const std::string& text, const std::string& kind) {
        for (const auto& line : lines())
            if (line.text == text && line.kind == kind) return true;
        return false;
    }

    void TearDown() override {
        if (!h) return;
        h->release_stop_watcher();
        h->clock().sleep_for(5);
    }
};

}  // namespace contract_tests
