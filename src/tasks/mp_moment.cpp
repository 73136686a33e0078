// The Moments liker. Normal mode likes up to moment_num posts in every instance and
// ends; refresh mode likes up to moment_num_2 new posts per instance, waits
// moment_refresh_time minutes, and goes round the instances again until stopped.
#include "tasks/mp_moment.h"

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "core/pause.h"
#include "core/text.h"
#include "platform/services.h"
#include "safety/safety.h"
#include "store/db_dict.h"
#include "tasks/list_rule.h"
#include "tasks/run_summary.h"
#include "wechat/acts.h"
#include "wechat/family.h"
#include "wechat/helper.h"
#include "wechat/steps.h"

namespace tasks::mp_moment {

int global_count = 1;
int global_error_count = 0;

namespace {

using wechat::is_exit;
using wechat::steps::MomentSteps;
using wechat::steps::Pick;

constexpr int list_error_limit = 30;
constexpr int like_error_limit = 5;
constexpr double scroll_settle_seconds = 0.1;

bool refresh_mode() { return app::g().is_refresh.load(); }

void pause(double seconds) { platform::clock().sleep_for(seconds); }

// The steps of the instance being worked on, for the whole of its Moments round: made
// for its family when the round begins, or at the first step called alone.
std::unique_ptr<MomentSteps> current_steps;
const wechat::controls::Family* current_steps_family = nullptr;

MomentSteps& steps() {
    // A step called alone after another family's steps gets its own family's.
    if (!current_steps || current_steps_family != &wechat::instance_family()) {
        current_steps_family = &wechat::instance_family();
        current_steps = wechat::steps::moment_steps(*current_steps_family);
        if (current_steps) current_steps->work_for(safety::current_account().name);
    }
    if (!current_steps) throw std::logic_error("no Moments steps for this WeChat family");
    return *current_steps;
}

// Makes the round's steps for the family and drops them when the round ends however.
struct RoundSteps {
    explicit RoundSteps(const wechat::controls::Family& family) {
        current_steps = wechat::steps::moment_steps(family);
        current_steps_family = &family;
        if (current_steps) current_steps->work_for(safety::current_account().name);
    }
    ~RoundSteps() { current_steps.reset(); }
    RoundSteps(const RoundSteps&) = delete;
    RoundSteps& operator=(const RoundSteps&) = delete;
};

// The lines this run said once per account (normal mode) or once per account and day
// (refresh mode, where every cycle would say them again): by account, line and day.
std::set<std::string> told_once;

// Says a line of the account once, as told_once keeps it.
void tell_once(const std::string& line, const char* kind) {
    const std::string day = refresh_mode() ? store::db_actions::today_text() : "";
    if (!told_once.insert(safety::current_account().name + "\n" + line + "\n" + day).second) return;
    app::p(line, kind);
}

// The comment cap stops comments only: at it the liker goes on liking.
bool comments_at_limit() {
    if (auto reached = safety::limit_reached(store::db_actions::kind_comment, 0, "只点赞, 不再评论")) {
        tell_once(*reached, "w");
        return true;
    }
    return false;
}

void comment_on(MomentSteps& moments, const std::string& nickname) {
    if (comments_at_limit()) return;
    const long long template_number = app::random_int(1, 4);
    const std::string comment = app::setting("moment_content" + std::to_string(template_number));
    if (wechat::acts::comment(moments, nickname, comment)) {
        safety::record(store::db_actions::kind_comment, moments.post().key, comment);
        run_summary::commented();
        app::p(run_summary::sent_line(nickname, comment), "n");
    }
    app::p(fmt::format("评论: [{}]", nickname), "n");
}

// When the account being worked on has reached today's cap of likes: the line that says
// so. The liker stops for that account.
std::optional<std::string> limit_reached() { return safety::limit_reached(store::db_actions::kind_like); }

// The refresh liker waited in this cycle (after an instance's round), and an account met
// its like cap in it.
bool waited_this_cycle = false;
bool cap_met_this_cycle = false;

// Says that the account has reached its like cap: once per run in normal mode, once a
// day in refresh mode.
void tell_limit(const std::string& line) {
    cap_met_this_cycle = true;
    tell_once(line, "w");
}

// The refresh wait: a stop ends it at once, and the check after it ends the task.
void refresh_wait_seconds(double seconds) {
    waited_this_cycle = true;
    is_exit();
    app::stoppable_sleep(seconds);
    is_exit();
}

void refresh_wait(long long minutes) { refresh_wait_seconds(static_cast<double>(minutes) * 60); }

// Ends the task once the shared error counter has reached the like limit.
void end_at_the_error_limit(const std::exception& failure) {
    if (global_error_count < like_error_limit) return;
    app::p("达到最大错误次数，任务结束", "e");
    app::trace("click_moment", failure);
    throw wechat::TaskAbort{};
}

void count_like_failure(const std::exception& failure) {
    ++global_error_count;
    end_at_the_error_limit(failure);
}

// When the line that no post in view can be liked was last written (clock seconds).
double nothing_in_view_said_at = -1;

}  // namespace

std::optional<std::string> click_moment() {
    is_exit();
    MomentSteps& moments = steps();

    try {
        moments.read_posts();
    } catch (...) {
        pause(1);
        ++global_error_count;
        app::log_line(fmt::format("获取朋友圈列表出错, 重试 {} 次 e", global_error_count));
        if (global_error_count >= list_error_limit) {
            app::p("获取朋友圈列表出错, 请确认网络正常, 且电脑不能进入屏保", "e");
            app::trace_current("click_moment");
            throw wechat::TaskAbort{};
        }
        return std::nullopt;
    }

    // A post scrolled up under the top strip is done with: the next one is the post.
    const Pick top = moments.take_top();
    if (moments.leave()) return leave_window;
    if (moments.feed_end()) return feed_end;
    switch (top) {
        case Pick::Ready: break;
        case Pick::NoControl:
            app::log_line("评论不存在===============================================");
            return std::nullopt;
        case Pick::OutOfView:
            // At the end of a feed this comes at every pass: once a minute is enough.
            if (nothing_in_view_said_at < 0 || platform::clock().now() - nothing_in_view_said_at >= 60) {
                nothing_in_view_said_at = platform::clock().now();
                app::p("当前页面没有可点赞的按钮, 继续", "w");
            }
            return std::nullopt;
    }
    const bool on_second = moments.took_later();

    std::string nickname = moments.post().author;
    if (!wechat::nickname_mode(nickname)) return std::nullopt;

    try {
        is_exit();
        if (moments.is_liked()) {
            moments.dismiss();
            if (moments.leave()) return leave_window;
            if (on_second) return "over";
            const Pick next = moments.take_next();
            if (moments.leave()) return leave_window;
            if (next != Pick::Ready) {
                app::p("当前页面没有可点赞的朋友圈, 继续...", "w");
                return "over";
            }
            nickname = moments.post().author;
            if (!wechat::nickname_mode(nickname)) return std::nullopt;
            if (moments.is_liked()) {
                moments.dismiss();
                return moments.leave() ? leave_window : "over";
            }
        }
    } catch (const wechat::TaskAbort&) {
        app::p("判断是否已经点过赞时报错, 继续", "e");  // a stop: the next stop check ends the task
        return std::nullopt;
    } catch (const std::exception& failure) {
        // A step that fails every time (a corrected offset outside the window) would
        // otherwise be tried again without end: it counts as a failed like.
        app::p("判断是否已经点过赞时报错, 继续", "e");
        count_like_failure(failure);
        return std::nullopt;
    }

    try {
        is_exit();
        if (wechat::acts::like(moments, nickname)) {
            safety::record(store::db_actions::kind_like, moments.post().key);
            run_summary::liked();
        }
        app::p(fmt::format("点赞: [{}], 已完成数量[{}]", nickname, global_count), "n");
        ++global_count;
        is_exit();
        app::delay(app::setting("moment_delay_time"));
        is_exit();
    } catch (const std::exception& failure) {
        ++global_error_count;
        app::p(fmt::format("点赞出错, 重试 {} 次", global_error_count), "e");
        end_at_the_error_limit(failure);
        return std::nullopt;
    }

    is_exit();

    try {
        if (app::setting_int("moment_mode") == 2) comment_on(moments, nickname);
    } catch (...) {
        app::p("评论过程出错, 继续", "e");
        app::trace_current("click_moment");
    }
    return std::nullopt;
}

void do_task() {
    for (;;) {
        is_exit();
        if (auto reached = limit_reached()) {
            tell_limit(*reached);
            return;
        }
        if (refresh_mode()) {
            const long long wanted = app::setting_int("moment_num_2");
            const long long minutes = app::setting_int("moment_refresh_time");
            if (global_count > wanted) {
                app::p(fmt::format("等待{}分钟后刷新朋友圈, 请勿操作键盘鼠标", minutes), "i");
                refresh_wait(minutes);
                return;
            }
            const auto result = click_moment();
            if (result == "over" || result == leave_window || result == feed_end) {
                if (global_count > 1)
                    app::p(fmt::format("没有更多新帖需要点赞, 等待{}分钟, 请勿操作键盘鼠标", minutes), "i");
                refresh_wait(minutes);
                return;
            }
            steps().scroll(5);
            pause(1);
        } else {
            const long long wanted = app::setting_int("moment_num");
            if (global_count > wanted) {
                // What this WeChat got, as the mode makes it: the task goes on with the next.
                const bool commenting = app::setting("moment_mode") == "2";
                app::p(fmt::format("共点赞{}{}条朋友圈, 这个微信完成", commenting ? "评论" : "", global_count - 1), "i");
                return;
            }
            const auto result = click_moment();
            if (result == leave_window) return;
            if (result == feed_end) {
                app::p(fmt::format("已到朋友圈底部, 没有更多动态, 本次共点赞{}条", global_count - 1), "i");
                return;
            }
            steps().scroll(1);
            // Lets the list settle after the scroll; without it a pass that takes no post
            // (all filtered out, nothing in view) would spin without time passing.
            pause(scroll_settle_seconds);
        }
    }
}

void open_moment() {
    is_exit();
    MomentSteps& moments = steps();
    try {
        moments.open();
        if (moments.leave()) return;  // the steps have said why this Moments is left alone
        if (!refresh_mode()) app::p("打开朋友圈", "i");
    } catch (const std::exception& failure) {
        app::p("打开朋友圈报错, 任务执行时请勿操作键盘鼠标, 且确保朋友圈按钮在微信界面上有显示, 且电脑不能进入屏保",
               "e");
        app::p(failure.what(), "e");
        throw wechat::TaskAbort{};
    }

    is_exit();
    pause(1);
    try {
        moments.bring_to_front();
    } catch (...) {
        app::p("激活朋友圈报错, 请确认已经正常登录微信. 任务执行时请勿使用键盘鼠标, 且电脑不能进入屏保", "e");
        throw wechat::TaskAbort{};
    }
    pause(1);

    do_task();

    if (moments.close()) {
        if (!refresh_mode()) app::p("关闭朋友圈", "w");
        pause(1);
    }
}

void run(bool start_run) {
    store::db_dict::refresh_snapshot();
    if (auto bad = safety::bad_setting(safety::moment_setting_keys)) {
        app::p(*bad, "e");
        throw std::runtime_error(*bad);
    }
    list_rule::note_lists_read_anew();
    if (start_run) {
        wechat::start_stop_watcher();
        safety::forget_accounts();
        told_once.clear();
    }
    int opened = 0;
    int at_limit = 0;
    waited_this_cycle = false;
    cap_met_this_cycle = false;
    for (const auto& instance : wechat::workable_instances(wechat::steps::has_moment_steps)) {
        is_exit();
        try {
            wechat::open_wechat(instance.pid, *instance.family);
        } catch (...) {
            app::p("微信没有正常登录", "w");
            continue;
        }
        ++opened;
        safety::enter_instance(instance.pid, *instance.family);
        if (auto reached = limit_reached()) {  // Moments stays closed for it today
            tell_limit(*reached);
            ++at_limit;
            continue;
        }
        global_count = 1;
        global_error_count = 1;
        run_summary::worked_on(instance.pid);
        nothing_in_view_said_at = -1;
        const RoundSteps round(*instance.family);
        open_moment();
    }
    // Without a cap met the cycle is as it always was. With one: every instance that
    // could be opened has had its fill today, and the refresh liker waits for the next
    // day; else the cycle waits its time as a round would have, so that an account at
    // its cap never makes it spin.
    if (!refresh_mode() || !cap_met_this_cycle || waited_this_cycle) return;
    if (at_limit > 0 && at_limit == opened) {
        app::p("所有微信今日已达上限, 明天继续", "i");
        refresh_wait_seconds(safety::seconds_until_tomorrow());
        return;
    }
    const long long minutes = app::setting_int("moment_refresh_time");
    app::p(fmt::format("等待{}分钟后刷新朋友圈, 请勿操作键盘鼠标", minutes), "i");
    refresh_wait(minutes);
}

void moment_run() {
    app::g().is_refresh = false;
    app::p("朋友圈点赞 任务开始", "i");
    pause(1);
    run();
    app::g().running = false;
    app::p("任务结束", "w");
}

void moment_run_refresh() {
    app::g().is_refresh = true;
    app::p("朋友圈秒赞 任务开始", "i");
    pause(1);
    for (bool first_run = true;; first_run = false) {
        run(first_run);
        is_exit();
    }
}

}  // namespace tasks::mp_moment
