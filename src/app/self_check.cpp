#include "app/self_check.h"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "platform/services.h"
#include "platform/system_checks.h"
#include "wechat/controls.h"
#include "wechat/controls_file.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "safety/safety.h"
#include "wechat/screen_reader.h"
#include "wechat/steps.h"
#include "wechat/uia.h"
#include "wechat/weixin4/popup.h"
#include "wechat/weixin4/steps.h"

namespace app::self_check {

namespace {

using nlohmann::json;
using platform::Check;
namespace controls = wechat::controls;

// The bound of the automation tree dump of a main window.
constexpr int dump_depth = 12;
constexpr int dump_elements = 5000;

// --- the one place that reads the controls table ---

// The table's controls of a family's view, in the table's order. Entries at an offset from
// another one are not in the tree: their anchor is what is looked up.
std::vector<const controls::TaskControl*> controls_of(const controls::Family& family, controls::View view) {
    std::vector<const controls::TaskControl*> found;
    for (const auto& entry : controls::entries(family.id))
        if (entry.view == view && !entry.offset) found.push_back(&entry);
    return found;
}

// Of an opened view, the controls that are there as soon as it is open; the others
// need a selected contact, a post or an open menu and are reported without counting.
// (The table has no such mark yet; this is the one place that knows it.)
bool there_once_open(const controls::TaskControl& entry) {
    static const std::set<std::string> keys = {"contact_list", "new_friends_entry", "moments_window",
                                               "moments_list", "moments_close_button"};
    return entry.view == controls::View::Main || keys.count(entry.key) > 0;
}

const char* view_name(controls::View view) {
    switch (view) {
        case controls::View::Main: return "main window";
        case controls::View::Contacts: return "contacts view";
        case controls::View::Moments: return "Moments";
        case controls::View::Chat: return "chat";
        case controls::View::AnyDialog: return "dialog";
    }
    return "?";
}

json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

// The entry's alternatives in order, each said in a line, those that do not hold for the
// instance marked so.
json alternatives_json(const controls::TaskControl& wanted) {
    json ways = json::array();
    for (const auto& way : controls::alternatives(wanted))
        ways.push_back(controls::describe(way) +
                       (controls::holds_for(way, controls::current_variant()) ? "" : " [not for this instance]"));
    return ways;
}

json wanted_json(const controls::TaskControl& wanted, controls::FamilyId family) {
    return {{"type", platform::control_type_name(wanted.type)},
            {"name", optional_json(wanted.name)},
            {"class", optional_json(wanted.class_name)},
            {"automation_id", optional_json(wanted.automation_id)},
            {"search_depth", controls::search_depth_of(family, wanted)},
            {"alternatives", alternatives_json(wanted)},
            {"source", controls::origin(family, wanted.key) == controls::Origin::CorrectionFile ? "controls.json"
                                                                                                  : "built-in"}};
}

// The control as the tasks look it up: in the current instance's main window, its
// Moments window, or (a dialog's) on the whole desktop.
wechat::uia::Control as_the_task_does(const controls::TaskControl& entry) {
    switch (entry.view) {
        case controls::View::AnyDialog: return wechat::uia::Control(entry);
        case controls::View::Moments:
            if (entry.key == "moments_window") return wechat::instance_moments_window();
            return wechat::instance_moments_window().find(entry);
        default: return wechat::in_instance(entry);
    }
}

// Each control of the view looked up exactly as the tasks look it up.
Check look_for(const controls::Family& family, controls::View view, const std::string& instance) {
    Check check{instance + " controls of the " + view_name(view)};
    std::vector<std::string> missing;
    std::vector<std::string> not_seen;
    size_t found_count = 0;
    const auto wanted = controls_of(family, view);
    for (const auto* entry : wanted) {
        wechat::uia::Control control = as_the_task_does(*entry);
        bool found = false;
        std::string failure;
        try {
            found = control.exists();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        json detail = wanted_json(*entry, family.id);
        detail["found"] = found;
        if (const auto place = control.matched_alternative(); found && place) {
            // Which way found it: after an update, the one that no longer does shows here.
            detail["matched"] = *place;
            detail["matched_alternative"] = controls::describe(controls::alternatives(*entry).at(*place));
        }
        if (!found && control.timed_out()) failure = "timed out: WeChat did not answer UI Automation in time";
        if (!failure.empty()) detail["failure"] = failure;
        check.details[entry->key] = detail;
        if (found) {
            ++found_count;
        } else {
            (there_once_open(*entry) ? missing : not_seen)
                .push_back(entry->key + " (" + control.description() + ") [" + detail["source"].get<std::string>() +
                           "]" + (control.timed_out() ? " timed out" : ""));
        }
    }
    check.ok = missing.empty();
    check.summary = fmt::format("{} of {} controls found", found_count, wanted.size());
    if (!missing.empty()) check.summary += "; missing: " + fmt::format("{}", fmt::join(missing, ", "));
    if (!not_seen.empty())
        check.summary += "; not seen (need a selection or a menu): " + fmt::format("{}", fmt::join(not_seen, ", "));
    return check;
}

// --- processes and windows ---

std::string integrity_name(std::optional<platform::IntegrityLevel> level) {
    if (!level) return "unknown";
    if (*level >= 0x4000) return "system";
    if (*level >= platform::integrity_high) return "high";
    if (*level >= platform::integrity_medium) return "medium";
    return "low";
}

Check process_check(platform::Pid pid, const std::string& instance) {
    auto& processes = *platform::services().processes;
    const auto details = processes.details(pid);
    const auto ours = processes.own_integrity();
    Check check{instance + " process"};
    check.ok = !wechat::runs_above_us(pid);
    check.summary = fmt::format("{} {}, {}-bit, integrity {} (ours {})", details.image_path,
                                details.file_version.empty() ? "version unknown" : details.file_version,
                                details.bits ? std::to_string(details.bits) : "?", integrity_name(details.integrity),
                                integrity_name(ours));
    if (!check.ok) check.summary += ": " + std::string(wechat::elevated_wechat_line);
    check.details = {{"pid", pid},
                     {"image_path", details.image_path},
                     {"file_version", details.file_version},
                     {"bits", details.bits},
                     {"integrity", integrity_name(details.integrity)},
                     {"own_integrity", integrity_name(ours)}};
    return check;
}

json rect_json(const platform::Rect& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

Check window_check(platform::Pid pid, const controls::Family& family, const std::string& instance) {
    Check check{instance + " main window"};
    const auto handles = wechat::main_windows_of(pid, family);
    check.details["windows"] = json::array();
    for (const auto handle : handles) {
        json window = {{"handle", handle}, {"class", family.main_window_class}};
        for (const auto& listed : platform::services().windows->list())
            if (listed.handle == handle) window["visible"] = listed.visible;
        if (const auto details = platform::services().windows->details(handle)) {
            window["minimized"] = details->minimized;
            window["rect"] = rect_json(details->rect);
            window["dpi"] = details->dpi;
        }
        check.details["windows"].push_back(window);
    }
    check.ok = !handles.empty();
    check.summary = check.ok ? fmt::format("{} window(s) of class {}", handles.size(), family.main_window_class)
                             : fmt::format("none of class {} (not signed in?)", family.main_window_class);
    return check;
}

// --- the tree dump ---

json dump(const platform::ElementRef& element, const platform::ElementInfo& info, int depth, int& budget) {
    json node = {{"type", platform::control_type_name(info.control_type)},
                 {"name", info.name},
                 {"class", info.class_name},
                 {"rect", rect_json(info.rect)}};
    if (info.offscreen) node["offscreen"] = true;
    if (depth >= dump_depth) return node;
    auto& automation = *platform::services().automation;
    json children = json::array();
    for (const auto& child : automation.children_with_info(element)) {
        if (budget <= 0) {
            node["truncated"] = true;
            break;
        }
        --budget;
        children.push_back(dump(child.element, child.info, depth + 1, budget));
    }
    if (!children.empty()) node["children"] = std::move(children);
    return node;
}

// The main window in front (open_wechat has just brought it there), with what lies in it.
json dump_front_main_window(const controls::Family& family) {
    auto& automation = *platform::services().automation;
    const char* element_class = family.main_element_class ? family.main_element_class : family.main_window_class;
    for (const auto& window : automation.children_with_info(automation.root())) {
        if (window.info.control_type != platform::ControlType::Window || window.info.class_name != element_class)
            continue;
        int budget = dump_elements - 1;
        json tree = dump(window.element, window.info, 1, budget);
        tree["elements"] = dump_elements - budget;
        return tree;
    }
    return nullptr;
}

// The signed-in account as the action record names it: the nickname the window shows,
// or, where it shows none, the instance's place in the list. Tells, never fails.
Check account_check(const std::string& instance) {
    const auto nickname = safety::signed_in_nickname();
    return Check(instance + " signed-in account", true,
                 nickname ? "nickname shown: " + *nickname
                          : std::string("no nickname shown: the record names it by its place (第 k 个微信)"));
}

// 4.x draws its Moments popup outside the tree and the liker reads the like state from
// the screen: a capture of one popup, saved beside the report, lets the user send us
// how it looks on this machine when the table's looks are wrong for it.
Check popup_capture_check(const Options& options, const std::string& instance) {
    const std::string name = instance + " Moments popup capture";
    try {
        const auto capture = wechat::weixin4::capture_first_popup();
        auto path = options.report;
        path.replace_filename(path.stem().string() + "-moments-popup-" + instance.substr(instance.rfind(' ') + 1) + ".bmp");
        if (!wechat::weixin4::save_bmp(capture.image, path.string()))
            return Check(name, false, "cannot write " + path.string());
        Check check(name, std::string(capture.look) != "unknown",
                    std::string("like entry reads as ") + capture.look + ", saved to " + path.string());
        return check;
    } catch (const std::exception& failure) {
        return Check(name, false, failure.what());
    }
}

// Moments that shows inside the main window (reported on 4.1.11) has no list of posts to
// work: the tasks leave it alone, and a capture of the main window, saved beside the
// report, shows us what this version draws there.
Check moments_in_main_check(const Options& options, const std::string& instance) {
    const std::string name = instance + " Moments";
    const std::string what = "Moments shows inside the main window (no Moments window, no list of posts): "
                             "the tasks leave this WeChat's Moments alone";
    try {
        const auto capture = wechat::weixin4::capture_moments_in_main();
        if (!capture) return Check(name, false, what);
        auto path = options.report;
        path.replace_filename(path.stem().string() + "-moments-in-main-" + instance.substr(instance.rfind(' ') + 1) + ".bmp");
        if (!wechat::weixin4::save_bmp(*capture, path.string()))
            return Check(name, false, what + "; cannot write " + path.string());
        return Check(name, false, what + "; the main window saved to " + path.string());
    } catch (const std::exception& failure) {
        return Check(name, false, what + "; " + failure.what());
    }
}

// One WeChat instance: its process, its main window, and its controls as the tasks find
// them once it is in front.
void check_instance(const wechat::Instance& of, const Options& options, std::vector<Check>& checks, json& trees) {
    const platform::Pid pid = of.pid;
    const auto& family = *of.family;
    const std::string instance = "WeChat " + std::to_string(pid);
    checks.push_back(process_check(pid, instance));
    checks.push_back(window_check(pid, family, instance));
    if (!checks.back().ok || !checks[checks.size() - 2].ok) return;
    if (!platform::services().automation) return;  // the UI Automation check says why
    try {
        wechat::open_wechat(pid, family);
    } catch (const std::exception& failure) {
        checks.push_back(Check(instance + " to the front", false, failure.what()));
        return;
    }
    // The alternatives are tried as they hold for this instance's version and language.
    if (family.id == controls::FamilyId::Weixin4)
        wechat::weixin4::tell_variant();
    else
        controls::set_current_variant({of.version, {}});
    checks.push_back(look_for(family, controls::View::Main, instance));
    checks.push_back(account_check(instance));
    try {
        trees[std::to_string(pid)] = dump_front_main_window(family);
    } catch (const std::exception& failure) {
        trees[std::to_string(pid)] = {{"failure", failure.what()}};
    }
    if (!options.open_views) return;
    // Each view as the tasks' own steps open it, and the controls that are there then;
    // nothing in it is clicked (selecting a contact would be the broadcast's own steps).
    auto& clock = platform::clock();
    try {
        if (const auto contacts = wechat::steps::contact_steps(family)) {
            contacts->open_view();
            clock.sleep_for(1);
            checks.push_back(look_for(family, controls::View::Contacts, instance));
        }
        if (const auto moments = wechat::steps::moment_steps(family)) {
            moments->open();
            clock.sleep_for(2);
            if (family.id == controls::FamilyId::Weixin4 && moments->leave()) {
                // Moments inside the main window: nothing to look for, nothing to close.
                checks.push_back(moments_in_main_check(options, instance));
                return;
            }
            checks.push_back(look_for(family, controls::View::Moments, instance));
            if (family.id == controls::FamilyId::Weixin4) checks.push_back(popup_capture_check(options, instance));
            moments->close();
        }
    } catch (const std::exception& failure) {
        checks.push_back(Check(instance + " opening the views", false, failure.what()));
    }
}

bool has_steps(const controls::Family& family) {
    return wechat::steps::has_contact_steps(family) || wechat::steps::has_moment_steps(family);
}

std::vector<Check> wechat_checks(const Options& options, json& trees) {
    std::vector<Check> checks;
    std::vector<platform::Pid> pids;
    std::vector<wechat::InstanceCheck> trees_of_instances;  // both families, before anything is clicked
    try {
        pids = wechat::get_wechat_pid();
        trees_of_instances = wechat::check_instances();
    } catch (const std::exception& failure) {
        checks.push_back(Check("WeChat processes", false, failure.what()));
        return checks;
    }
    Check found{"WeChat processes"};
    found.ok = !trees_of_instances.empty();
    found.summary = found.ok ? fmt::format("{} running, {} of them WeChat 3.x",
                                           trees_of_instances.size(), pids.size())
                             : "none running: start WeChat, sign in, and run the self-check again";
    found.details = {{"pids", pids}, {"instances", json::array()}};
    for (const auto& instance : trees_of_instances) found.details["instances"].push_back(instance.instance.pid);
    checks.push_back(found);
    // An instance whose tree cannot be read fails its tree check, which says what to do;
    // its controls would only fail again.
    for (const auto& instance : trees_of_instances)
        if (has_steps(*instance.instance.family) && instance.tree.state == wechat::TreeState::Exposed)
            check_instance(instance.instance, options, checks, trees);
    for (auto& instance : trees_of_instances) {
        Check tree(instance.name, instance.passed, instance.summary);
        tree.details = std::move(instance.details);
        checks.push_back(std::move(tree));
    }
    checks.push_back(Check("screen-reader flag", true, wechat::screen_reader::flag_state()));
    return checks;
}

// The correction file as read at start: what it corrected, and each thing it refused
// (an anchor the tasks would not use among them), which fails the check.
Check controls_file_check(const std::vector<std::string>& refused) {
    Check check{controls::correction_file_name};
    json corrected = json::array();
    for (const auto* family : controls::families)
        for (const auto& entry : controls::entries(family->id))
            if (controls::origin(family->id, entry.key) == controls::Origin::CorrectionFile)
                corrected.push_back(std::string(family->label) + "." + entry.key);
    check.details = {{"corrected", corrected}, {"refused", refused}};
    check.ok = refused.empty();
    check.summary = corrected.empty() ? "no entry corrected: the built-in table"
                                      : fmt::format("{} {} corrected ({})", corrected.size(), corrected.size() == 1 ? "entry" : "entries",
                                                    fmt::join(corrected.get<std::vector<std::string>>(), ", "));
    if (!refused.empty()) check.summary += fmt::format("; refused: {}", fmt::join(refused, " | "));
    return check;
}

json check_json(const Check& check) {
    return {{"name", check.name}, {"ok", check.ok}, {"summary", check.summary}, {"details", check.details}};
}

}  // namespace

int run(const Options& options) {
    json trees = json::object();
    // Which program looks: the first line.
    std::vector<Check> checks{Check{"program", true, std::string("wxassist ") + WX_VERSION}};
    checks.back().details = {{"version", WX_VERSION}};
    checks.push_back(controls_file_check(options.controls_file_lines));
    for (auto& check : platform::system_checks(options.real_desktop)) checks.push_back(std::move(check));
    for (auto& check : wechat_checks(options, trees)) checks.push_back(std::move(check));

    bool all_ok = true;
    json report = {{"self_check", 1}, {"open_views", options.open_views}, {"checks", json::array()}};
    for (const auto& check : checks) {
        all_ok = all_ok && check.ok;
        first_stdout_line((check.ok ? "ok   " : "FAIL ") + check.name + ": " + check.summary);
        report["checks"].push_back(check_json(check));
    }
    report["trees"] = trees;
    report["tree_bounds"] = {{"depth", dump_depth}, {"elements", dump_elements}};
    std::ofstream out(options.report, std::ios::binary);
    out << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    if (!out) {
        first_stdout_line("FAIL report: cannot write " + options.report.string());
        return 1;
    }
    first_stdout_line(std::string(all_ok ? "self-check passed" : "self-check failed") + "; details in " +
                      options.report.string());
    return all_ok ? 0 : 1;
}

}  // namespace app::self_check
