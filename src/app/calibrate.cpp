#include "app/calibrate.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/root.h"
#include "platform/json_limits.h"
#include "platform/services.h"
#include "wechat/acts.h"
#include "wechat/controls.h"
#include "wechat/controls_file.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "wechat/steps.h"
#include "wechat/weixin4/steps.h"

namespace app::calibrate {

namespace {

using nlohmann::ordered_json;
using wechat::controls::Corner;
using wechat::controls::FamilyId;
using wechat::controls::Offset;

constexpr const char* calibrated_keys[] = {"post_more"};

const char* corner_name(Corner corner) {
    switch (corner) {
        case Corner::TopLeft: return "top_left";
        case Corner::TopRight: return "top_right";
        case Corner::BottomLeft: return "bottom_left";
        case Corner::BottomRight: return "bottom_right";
    }
    return "top_left";
}

ordered_json offset_json(const Offset& offset) {
    return {{"corner", corner_name(offset.corner)}, {"dx", offset.dx}, {"dy", offset.dy}};
}

std::pair<long, long> corner_of(const platform::Rect& rect, Corner corner) {
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    return {right ? rect.right : rect.left, bottom ? rect.bottom : rect.top};
}

// The colour most of the patch around the point shows: the control's ground, whatever
// marks lie on it.
std::optional<std::uint32_t> ground_colour(long x, long y, int width, int height, double scale) {
    auto* capture = platform::services().screen_capture;
    if (!capture) return std::nullopt;
    const long half_width = std::max(1L, std::lround(width * scale / 2));
    const long half_height = std::max(1L, std::lround(height * scale / 2));
    const auto image = capture->capture({x - half_width, y - half_height, x + half_width, y + half_height});
    if (!image || image->pixels.empty()) return std::nullopt;
    std::map<std::uint32_t, int> counts;
    for (const auto colour : image->pixels) ++counts[colour];
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

std::string colour_text(std::uint32_t colour) { return fmt::format("#{:06X}", colour & 0xFFFFFF); }

// The correction file with this entry's placement merged into what it holds; the old
// file kept beside it.
void write_correction(const std::string& key, const wechat::controls::TaskControl& entry) {
    const auto path = get_root_path() / wechat::controls::correction_file_name;
    ordered_json document = ordered_json::object();
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            document = platform::parse_outside_json(text);
        } catch (const std::exception&) {
            document = ordered_json::object();  // the file stays as the .bak
        }
        if (!document.is_object()) document = ordered_json::object();
        std::filesystem::copy_file(path, path.string() + ".bak", std::filesystem::copy_options::overwrite_existing, error);
        if (error) throw std::runtime_error("controls.json.bak 无法写入: " + error.message());
    }
    auto& fields = document[wechat::controls::weixin4.label][key];
    if (!fields.is_object()) fields = ordered_json::object();
    fields["offset"] = offset_json(*entry.offset);
    if (entry.area) fields["area"] = {{"from", offset_json(entry.area->from)}, {"to", offset_json(entry.area->to)}};
    if (entry.looks)
        fields["looks"] = {{"colour", colour_text(entry.looks->colour)},
                           {"tolerance", entry.looks->tolerance},
                           {"width", entry.looks->width},
                           {"height", entry.looks->height}};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << document.dump(2) << "\n";
    if (!out) throw std::runtime_error("controls.json 无法写入");
    out.close();
    for (const auto& line : wechat::controls::load_correction_file(path)) log_line(line);
}

// The entry as the pointed spot places it: its offset from the anchor's corner at 96
// DPI, the area it is searched in moved by as much, the looks' colour from the screen.
wechat::controls::TaskControl placed(wechat::controls::TaskControl entry, const platform::Rect& anchor,
                                     std::pair<long, long> at, double scale) {
    const auto [cx, cy] = corner_of(anchor, entry.offset->corner);
    Offset moved = *entry.offset;
    moved.dx = static_cast<int>(std::lround((at.first - cx) / scale));
    moved.dy = static_cast<int>(std::lround((at.second - cy) / scale));
    const int shift_x = moved.dx - entry.offset->dx;
    const int shift_y = moved.dy - entry.offset->dy;
    entry.offset = moved;
    if (entry.area) {
        for (auto* side : {&entry.area->from, &entry.area->to}) {
            side->dx += shift_x;
            side->dy += shift_y;
        }
    }
    if (entry.looks)
        if (const auto colour = ground_colour(at.first, at.second, entry.looks->width, entry.looks->height, scale))
            entry.looks->colour = *colour;
    return entry;
}

std::optional<wechat::Instance> first_weixin4() {
    for (const auto& instance : wechat::workable_instances(wechat::steps::has_moment_steps))
        if (instance.family == &wechat::controls::weixin4) return instance;
    return std::nullopt;
}

}  // namespace

bool calibratable(const std::string& key) {
    return std::any_of(std::begin(calibrated_keys), std::end(calibrated_keys), [&](const char* k) { return key == k; });
}

nlohmann::json keys() {
    nlohmann::json list = nlohmann::json::array();
    for (const char* key : calibrated_keys) {
        const auto& entry = wechat::controls::entry(FamilyId::Weixin4, key);
        const bool corrected = wechat::controls::origin(FamilyId::Weixin4, key) == wechat::controls::Origin::CorrectionFile;
        list.push_back({{"key", key}, {"about", entry.about}, {"source", corrected ? "controls.json" : "built-in"}});
    }
    return list;
}

nlohmann::json run(const std::string& key) {
    if (!calibratable(key)) throw std::invalid_argument("calibrate(): no calibration of '" + key + "'");
    p(fmt::format("校准 开始: {}", key), "i");
    wechat::start_stop_watcher();
    const auto instance = first_weixin4();
    if (!instance) {
        g().running = false;
        return {{"saved", false}, {"reason", "没有可以校准的微信 4.x (需要已登录且界面可以读取)"}};
    }
    wechat::open_wechat(instance->pid, *instance->family);
    const auto post = wechat::weixin4::hover_first_post();
    struct ClosesMoments {
        ~ClosesMoments() {
            try {
                wechat::weixin4::close_moments();
            } catch (...) {
                trace_current("calibrate");
            }
        }
    } closes;
    const std::string prompt = "校准: 请把鼠标指到第一条动态右侧的 \"…\" 的中间, 然后按 F9; 按 Esc 取消";
    p(prompt, "w");
    js_from_py_json("calibrate_prompt", {{"key", key}, {"text", prompt}});
    auto* hook = platform::services().keyboard_hook;
    const auto answer = hook ? hook->wait_for_pointing(key, answer_seconds) : std::nullopt;
    wechat::is_exit();
    nlohmann::json result = {{"saved", false}, {"key", key}};
    if (!answer) {
        result["reason"] = "这个系统上还不能听到 F9, 请改用 controls.json";
    } else if (!*answer) {
        result["reason"] = "校准已取消";
    } else if (const auto at = platform::services().input->pointer_position(); !at) {
        result["reason"] = "读不到鼠标的位置";
    } else {
        const auto entry = placed(wechat::controls::entry(FamilyId::Weixin4, key), post.post, *at, post.scale);
        result["capture"] = wechat::acts::data_address(wechat::acts::capture_around(at->first, at->second, post.scale));
        write_correction(key, entry);
        result["saved"] = true;
        result["offset"] = offset_json(*entry.offset);
        p(fmt::format("校准完成: {} 距动态 {} 角 ({}, {}), 已写入 controls.json", key, corner_name(entry.offset->corner),
                      entry.offset->dx, entry.offset->dy),
          "i");
    }
    if (!result["saved"].get<bool>()) p(result["reason"].get<std::string>(), "w");
    g().running = false;
    return result;
}

}  // namespace app::calibrate
