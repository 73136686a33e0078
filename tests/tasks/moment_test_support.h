// Scenarios and readings shared by the Moments task tests.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/g.h"
#include "platform/sim/desktop.h"
#include "platform/sim/wechat_moments.h"
#include "support/harness.h"

namespace moment_test {

using nlohmann::json;
using testing_support::Harness;
using testing_support::StatusLine;
using testing_support::summary_line;
// A summary line's text, as texts() lists it.
inline std::string summary(int instances, int likes, int comments, int messages) {
    return summary_line(instances, likes, comments, messages).text;
}

// A text that makes a post exactly `lines` lines tall.
inline std::string text_of_lines(int lines) {
    return std::string(static_cast<size_t>(lines) * platform::sim::moments::chars_per_line, 'x');
}

inline json post(const std::string& nickname, bool liked = false, const std::string& text = "动态") {
    return {{"nickname", nickname}, {"text", text}, {"liked", liked}};
}

inline json instance(json posts, json faults = json::object(), json arrivals = json::array()) {
    return {{"moments", std::move(posts)}, {"faults", std::move(faults)}, {"arrivals", std::move(arrivals)}};
}

inline json scenario(std::vector<json> instances) { return {{"instances", instances}}; }

// Settings that keep runs short and free of chance: a like delay of 1 second (a
// negative setting always gives 1), like only, every poster.
inline void quick_settings(Harness& h) {
    h.set_setting("moment_delay_time", "-5");
    h.set_setting("moment_mode", "1");
    h.set_setting("moment_nickname_mode", "0");
}

// The WeChat processes of the desktop, in the order the task visits them.
inline std::vector<platform::Pid> wechat_pids(Harness& h) {
    std::vector<platform::Pid> pids;
    for (const auto& process : h.desktop().processes().list())
        if (process.image_name == "WeChat.exe") pids.push_back(process.pid);
    return pids;
}

inline json likes(Harness& h, size_t instance_index = 0) {
    return h.desktop().instance_report(wechat_pids(h).at(instance_index))["likes"];
}

inline json comments(Harness& h, size_t instance_index = 0) {
    return h.desktop().instance_report(wechat_pids(h).at(instance_index))["comments"];
}

inline std::vector<std::string> texts(const Harness& h) {
    std::vector<std::string> result;
    for (const auto& line : h.status_lines()) result.push_back(line.text);
    return result;
}

inline int count_of(const Harness& h, const std::string& text) {
    int count = 0;
    for (const auto& line : h.status_lines()) count += line.text == text;
    return count;
}

inline std::string like_line(const std::string& nickname, int count) {
    return "点赞: [" + nickname + "], 已完成数量[" + std::to_string(count) + "]";
}

}  // namespace moment_test

namespace moment_test {


}  // namespace moment_test
