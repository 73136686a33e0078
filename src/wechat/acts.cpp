#include "wechat/acts.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/png.h"
#include "platform/services.h"

namespace wechat::acts {

namespace {

// A capture's side at 96 DPI: small enough to hold one control and little around it
// (names and photos are pixels too), large enough to see where the spot lies.
constexpr long capture_side = 64;
constexpr platform::Colour mark_colour = 0xFF0000;

struct State {
    bool on = false;
    std::vector<Step> steps;
    std::vector<Step> last;
    std::set<std::string> posts;
};

std::mutex state_mutex;
State& state() {
    static State* s = new State();  // tasks' threads may outlive main
    return *s;
}

void add(Step step) {
    std::lock_guard lock(state_mutex);
    if (state().on) state().steps.push_back(std::move(step));
}

// Marks the spot with a cross through it, a few pixels wide either way.
void mark(platform::ScreenImage& image, long x, long y, long arm) {
    for (long d = -arm; d <= arm; ++d) {
        if (image.rect.contains(x + d, y)) image.pixels[static_cast<size_t>((y - image.rect.top) * image.width() + (x + d - image.rect.left))] = mark_colour;
        if (image.rect.contains(x, y + d)) image.pixels[static_cast<size_t>((y + d - image.rect.top) * image.width() + (x - image.rect.left))] = mark_colour;
    }
}

void capture_into(Step& step, long x, long y, double scale) {
    const auto image = capture_around(x, y, scale);
    if (!image) return;
    if (auto bytes = app::png::encode(*image)) {
        step.png = *bytes;
        step.capture = "data:image/png;base64," + app::png::base64(*bytes);
    }
}

// Points at the spot, captures around it and notes the step; the act's line says what
// a real run would have done.
void rehearse_at(const steps::Spot& spot, const std::string& step, const std::string& target,
                 const std::string& line) {
    Step noted{step, spot.found, spot.looked_for, spot.key, target, "", ""};
    if (spot.found) {
        platform::services().input->move_pointer(spot.x, spot.y);
        capture_into(noted, spot.x, spot.y, spot.scale);
        app::p(line, "i");
    } else {
        app::p(fmt::format("预演: 没有找到 {} (控件表: {})", spot.looked_for, spot.key), "w");
    }
    add(std::move(noted));
}

}  // namespace

bool rehearsing() {
    std::lock_guard lock(state_mutex);
    return state().on;
}

void begin() {
    std::lock_guard lock(state_mutex);
    state().on = true;
    state().steps.clear();
    state().posts.clear();
}

std::vector<Step> end() {
    std::lock_guard lock(state_mutex);
    state().on = false;
    state().last = state().steps;
    return std::exchange(state().steps, {});
}

std::vector<Step> last_steps() {
    std::lock_guard lock(state_mutex);
    return state().last;
}

nlohmann::json to_json(const std::vector<Step>& steps) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& step : steps) {
        nlohmann::json entry{{"step", step.step}, {"found", step.found}, {"looked_for", step.looked_for},
                             {"key", step.key}, {"target", step.target}, {"capture", step.capture}};
        if (!step.found) entry["correct"] = step.key;
        list.push_back(std::move(entry));
    }
    return list;
}

void note(const std::string& step, bool found, const std::string& looked_for, const std::string& key,
          std::optional<platform::Rect> where, double scale) {
    if (!rehearsing()) return;
    Step noted{step, found, looked_for, key, "", "", ""};
    if (where) capture_into(noted, where->center_x(), where->center_y(), scale);
    if (!found) app::p(fmt::format("预演: 没有找到 {} (控件表: {})", looked_for, key), "w");
    add(std::move(noted));
}

bool rehearsed_post(const std::string& post_key) {
    std::lock_guard lock(state_mutex);
    return state().on && state().posts.count(post_key) > 0;
}

void examined_post(const std::string& post_key) {
    std::lock_guard lock(state_mutex);
    if (state().on) state().posts.insert(post_key);
}

void new_round() {
    std::lock_guard lock(state_mutex);
    state().posts.clear();
}

bool round_done() {
    std::lock_guard lock(state_mutex);
    return state().on && state().posts.size() >= posts_per_round;
}

bool like(steps::MomentSteps& moments, const std::string& author) {
    if (!rehearsing()) return moments.like();
    const auto spot = moments.like_spot();
    rehearse_at(spot, "点赞", author, fmt::format("预演: 将点赞 [{}] 的朋友圈", author));
    {
        std::lock_guard lock(state_mutex);
        state().posts.insert(moments.post().key);
    }
    moments.dismiss();
    return false;
}

bool comment(steps::MomentSteps& moments, const std::string& author, const std::string& text) {
    if (!rehearsing()) {
        moments.comment(text);
        return true;
    }
    const auto spot = moments.comment_spot();
    rehearse_at(spot, "发送评论", author, fmt::format("预演: 将评论 [{}] 的朋友圈", author));
    moments.dismiss();
    return false;
}

bool send_message(steps::ContactSteps& contacts, const std::string& name, const std::string& text) {
    if (!rehearsing()) {
        contacts.send_text(text);
        return true;
    }
    const auto spot = contacts.message_spot();
    rehearse_at(spot, "发送消息", name, fmt::format("预演: 将给 [{}] 发送消息", name));
    return false;
}

bool end_process(platform::Pid pid, const std::string& image_name) {
    if (!rehearsing()) return platform::services().processes->terminate(pid);
    app::p(fmt::format("预演: 将结束 {} (进程 {})", image_name, pid), "i");
    add({"结束微信", true, image_name, "", std::to_string(pid), "", ""});
    return false;
}

std::optional<platform::ScreenImage> capture_around(long x, long y, double scale) {
    auto* capture = platform::services().screen_capture;
    if (!capture) return std::nullopt;
    const long half = std::max(1L, std::lround(capture_side * std::max(scale, 0.5) / 2));
    auto image = capture->capture({x - half, y - half, x + half, y + half});
    if (!image || image->pixels.empty()) return std::nullopt;
    mark(*image, x, y, std::max(3L, half / 6));
    return image;
}

std::string data_address(const std::optional<platform::ScreenImage>& image) {
    return image ? app::png::data_address(*image) : std::string();
}

}  // namespace wechat::acts
