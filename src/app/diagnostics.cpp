#include "app/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/self_check.h"
#include "core/g.h"
#include "core/log.h"
#include "core/zip.h"
#include "platform/log_output.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "safety/safety.h"
#include "store/db_actions.h"
#include "wechat/acts.h"
#include "wechat/controls.h"
#include "wechat/family.h"
#include "wechat/helper.h"

namespace app::diagnostics {

namespace {

using nlohmann::json;

std::atomic<bool> real_desktop{false};

// The settings whose values are texts of the user's (templates) or lists of names and
// tags: masked as a whole and, for the lists, entry by entry.
constexpr const char* text_settings[] = {"moment_content1", "moment_content2", "moment_content3", "moment_content4",
                                         "contract_content1", "contract_content2", "contract_content3",
                                         "contract_content4"};
constexpr const char* list_settings[] = {"moment_nickname_in", "moment_nickname_out", "contract_tag_in",
                                         "contract_tag_out"};

size_t characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool only_digits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Personal texts and the placeholder each gets: the same text the same placeholder
// wherever it stands, the longest replaced first so that a name inside a longer text
// goes with it.
class Masker {
public:
    void name(const std::string& text) { add(text, "联系人"); }
    void text(const std::string& text) { add(text, "文本"); }
    // The placeholder of a name, given it if it has none.
    std::string placeholder_of_name(const std::string& text) {
        name(text);
        const auto found = placeholders_.find(text);
        return found == placeholders_.end() ? text : found->second;
    }

    std::string apply(std::string text) const {
        for (const auto& word : by_length_) {
            const auto& placeholder = placeholders_.at(word);
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + placeholder.size()))
                text.replace(at, word.size(), placeholder);
        }
        return text;
    }

    json apply(const json& value) const {
        if (value.is_string()) return apply(value.get<std::string>());
        if (value.is_array()) {
            json out = json::array();
            for (const auto& item : value) out.push_back(apply(item));
            return out;
        }
        if (value.is_object()) {
            json out = json::object();
            for (const auto& [key, item] : value.items()) out[apply(key)] = apply(item);
            return out;
        }
        return value;
    }

private:
    // A text too short to tell anything (one character, digits) is no name: masking it
    // would take every such character out of the file.
    void add(const std::string& raw, const char* kind) {
        const std::string text = strip(raw);
        if (characters(text) < 2 || only_digits(text) || placeholders_.count(text)) return;
        placeholders_[text] = fmt::format("{}{}", kind, ++counts_[kind]);
        by_length_.push_back(text);
        std::stable_sort(by_length_.begin(), by_length_.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
    static std::string strip(const std::string& text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return "";
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }

    std::map<std::string, std::string> placeholders_;
    std::map<std::string, int> counts_;
    std::vector<std::string> by_length_;
};

// The list settings' entries, split at every separator the tasks know.
std::vector<std::string> list_entries(const std::string& value) {
    std::vector<std::string> entries;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) entries.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < value.size();) {
        bool separator = false;
        for (const char* mark : {",", ";", " ", "，", "；", "、", "|", "[", "]", "'", "\""}) {
            const std::string_view m = mark;
            if (value.compare(i, m.size(), m) == 0) {
                flush();
                i += m.size();
                separator = true;
                break;
            }
        }
        if (!separator) current += value[i++];
    }
    flush();
    return entries;
}

// Every Name the control table looks for: those stay readable in the tree dumps.
std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const auto* family : wechat::controls::families)
        for (const auto& entry : wechat::controls::entries(family->id)) {
            if (entry.name) names.insert(*entry.name);
        }
    for (const char* known : {"微信", "朋友圈", "通讯录", "聊天", "搜索", "发送", "取消", "赞", "评论", "关闭", "刷新"})
        names.insert(known);
    return names;
}

// The Names in a tree dump that the table does not know: contacts, posts, chats.
void learn_tree_names(const json& node, const std::set<std::string>& known, Masker& masker) {
    if (node.is_object()) {
        if (const auto name = node.find("name"); name != node.end() && name->is_string()) {
            const std::string text = *name;
            if (!known.count(text)) {
                masker.name(text);
                // A 4.x post's Name holds its author and its text on lines of their own.
                size_t start = 0;
                for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                    masker.name(text.substr(start, end - start));
                masker.name(text.substr(start));
            }
        }
        for (const auto& [key, item] : node.items()) learn_tree_names(item, known, masker);
    } else if (node.is_array()) {
        for (const auto& item : node) learn_tree_names(item, known, masker);
    }
}

// The bracketed values of the status lines ("点赞: [安娜]") that are not counts.
void learn_bracketed(const std::vector<std::string>& lines, Masker& masker) {
    for (const auto& line : lines) {
        for (size_t open = line.find('['); open != std::string::npos; open = line.find('[', open + 1)) {
            const size_t close = line.find(']', open + 1);
            if (close == std::string::npos) break;
            masker.name(line.substr(open + 1, close - open - 1));
        }
    }
}

void learn_settings(const Settings& settings, Masker& masker) {
    for (const char* key : text_settings)
        if (const auto* value = settings.find(key)) masker.text(*value);
    for (const char* key : list_settings)
        if (const auto* value = settings.find(key))
            for (const auto& entry : list_entries(*value)) masker.name(entry);
    if (const auto* nickname = settings.find("wechat_nickname")) masker.name(*nickname);
}

// What the record holds of the last 90 days: the accounts, the contacts, the posts (their
// keys hold the author and the text) and the texts sent.
void learn_record(Masker& masker) {
    const json rows = store::db_actions::rows_between(store::db_actions::days_ago_text(90),
                                                      store::db_actions::today_text());
    for (const auto& row : rows) {
        auto text_of = [&](const char* column) {
            const auto found = row.find(column);
            return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        masker.name(text_of("account"));
        if (text_of("kind") == store::db_actions::kind_message)
            masker.name(text_of("target"));
        else
            masker.text(text_of("target"));
        masker.text(text_of("text"));
    }
}

bool left_out(const std::string& key) {
    return std::any_of(std::begin(left_out_settings), std::end(left_out_settings),
                       [&](const char* out) { return key == out; });
}

json settings_json(const Settings& settings) {
    json out = json::object();
    for (const auto& [key, value] : settings.entries())
        if (!left_out(key)) out[key] = value;
    return out;
}

json offset_json(const std::optional<wechat::controls::Offset>& offset) {
    if (!offset) return nullptr;
    static constexpr const char* corners[] = {"top_left", "top_right", "bottom_left", "bottom_right"};
    return {{"corner", corners[static_cast<int>(offset->corner)]}, {"dx", offset->dx}, {"dy", offset->dy}};
}

// The control table as the tasks use it now, each entry with where it came from.
json controls_json() {
    json out = json::object();
    for (const auto* family : wechat::controls::families) {
        json entries = json::array();
        for (const auto& entry : wechat::controls::entries(family->id)) {
            const bool corrected =
                wechat::controls::origin(family->id, entry.key) == wechat::controls::Origin::CorrectionFile;
            entries.push_back({{"key", entry.key},
                               {"type", platform::control_type_name(entry.type)},
                               {"name", entry.name ? json(*entry.name) : json()},
                               {"class_name", entry.class_name ? json(*entry.class_name) : json()},
                               {"automation_id", entry.automation_id ? json(*entry.automation_id) : json()},
                               {"anchor", entry.anchor ? json(*entry.anchor) : json()},
                               {"offset", offset_json(entry.offset)},
                               {"origin", corrected ? "controls.json" : "built-in"}});
        }
        out[family->label] = std::move(entries);
    }
    return out;
}

// The program's, each WeChat's and the system's versions, and each WeChat window's
// place and DPI (the monitor it is on).
json versions_json(const json& self_check) {
    json out = {{"program", WX_VERSION}, {"instances", json::array()}, {"system", json::array()}};
    for (const auto& instance : wechat::list_instances()) {
        json windows = json::array();
        auto& desktop_windows = *platform::services().windows;
        for (const auto& window : desktop_windows.list()) {
            if (window.owner_pid != instance.pid) continue;
            const auto details = desktop_windows.details(window.handle);
            if (!details) continue;
            windows.push_back({{"class", window.class_name},
                               {"rect", {details->rect.left, details->rect.top, details->rect.right, details->rect.bottom}},
                               {"dpi", details->dpi},
                               {"scaling", details->dpi ? details->dpi / 96.0 : 0.0}});
        }
        out["instances"].push_back({{"pid", instance.pid},
                                    {"family", instance.family->label},
                                    {"version", instance.version},
                                    {"image", instance.image_name},
                                    {"windows", std::move(windows)}});
    }
    for (const auto& check : self_check.value("checks", json::array()))
        if (check.value("details", json::object()).contains("version") || check.value("name", "") != "")
            out["system"].push_back({{"check", check.value("name", "")}, {"summary", check.value("summary", "")}});
    return out;
}

std::string local_stamp(const std::tm& local) {
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

json self_check_report(const std::filesystem::path& folder) {
    self_check::Options options;
    options.report = folder / ".wxassist-self-check.json";
    options.real_desktop = real_desktop;
    self_check::run(options);
    json report = json::object();
    {
        std::ifstream in(options.report, std::ios::binary);
        if (in) report = json::parse(in, nullptr, false);
    }
    std::error_code ignored;
    std::filesystem::remove(options.report, ignored);
    if (report.is_discarded()) report = json::object();
    return report;
}

}  // namespace

std::vector<std::string> contents() {
    return {"自检报告 (self-check.json)",
            "控件表及每一项的来源 (内置 / controls.json)",
            "版本: 本程序, 每个微信的版本, 系统, 微信窗口的大小和缩放",
            "上次预演时控件周围的小截图 (每张不超过 64×64 像素, 96 DPI; 不含整个窗口)",
            fmt::format("日志的最后 {} 行", kept_log_lines),
            "设置 (不含登录凭据 wechat_token, 分享码 share_code 和设备标识)",
            "好友名, 昵称, 备注, 消息和评论的内容都以 \"联系人1\", \"文本1\" 等代替"};
}

void set_real_desktop(bool real) { real_desktop = real; }

std::filesystem::path save(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error("保存诊断信息的文件夹不存在: " + platform::utf8_text(folder));

    json self_check = self_check_report(folder);
    const auto log = recent_log_lines();
    const auto steps = wechat::acts::last_steps();
    const SettingsPtr settings = g().db_dict.load();

    Masker masker;
    if (settings) learn_settings(*settings, masker);
    learn_record(masker);
    masker.name(safety::current_account().name);
    for (const auto& step : steps) masker.name(step.target);
    learn_tree_names(self_check.value("trees", json::object()), table_names(), masker);
    learn_bracketed(log, masker);

    std::vector<zip::Entry> entries;
    entries.push_back({"self-check.json", masker.apply(self_check).dump(2, ' ', false, json::error_handler_t::replace)});
    entries.push_back({"controls.json", controls_json().dump(2)});
    entries.push_back({"versions.json", masker.apply(versions_json(self_check)).dump(2, ' ', false, json::error_handler_t::replace)});
    std::string log_text;
    for (const auto& line : log) log_text += masker.apply(line) + "\n";
    entries.push_back({"log.txt", std::move(log_text)});
    entries.push_back({"settings.json", masker.apply(settings ? settings_json(*settings) : json::object()).dump(2)});
    json rehearsal = json::array();
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        json entry = {{"step", step.step}, {"found", step.found}, {"looked_for", step.looked_for},
                      {"key", step.key}, {"target", masker.apply(step.target)}};
        if (!step.png.empty()) {
            const std::string name = fmt::format("captures/{:02}-{}.png", i + 1, step.key.empty() ? "step" : step.key);
            entries.push_back({name, step.png});
            entry["capture"] = name;
        }
        rehearsal.push_back(std::move(entry));
    }
    entries.push_back({"rehearsal.json", rehearsal.dump(2)});

    const auto now = std::chrono::system_clock::to_time_t(platform::clock().wall_time());
    const std::tm local = platform::local_time(now);
    const auto path = folder / platform::utf8_path("微信助手诊断-" + local_stamp(local) + ".zip");
    if (!zip::write(path, entries, local))
        throw std::runtime_error("诊断信息文件无法写入: " + platform::utf8_text(path));
    p("诊断信息已保存: " + platform::utf8_text(path), "i");
    return path;
}

}  // namespace app::diagnostics
