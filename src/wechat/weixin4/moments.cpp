// WeChat 4.x's Moments window. The posts are ListItems whose Name holds the whole post,
// while the "…" (drawn only while the pointer is over its post), the like/comment popup
// and the comment's send button are, in most versions, not reported to UI Automation.
// Where they are drawn moves by version and once others have commented, so the "…" is
// looked for by its looks (the control table's) in a capture of the post's right-hand
// strip, and the send button by its green in the comment area; the popup's entries are
// clicked at the table's offsets from the "…" found, scaled to the window's DPI and
// checked to lie inside the popup. What is not found is never clicked: the post is left
// alone with a line.
//
// A click on the like entry of a post already liked takes the like back, so a post is
// liked only when its state is known: from the popup's "取消" / "赞" where the popup is in
// the tree, else from the popup as the screen shows it; and a post the action record
// says this program liked is passed over without a click. A post whose state neither
// tells is left alone, and with it the window (leave()), with one line per run.
// Moments shown inside the main window (no window of its own, no list of posts) is left
// alone too, with one line.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/g.h"
#include "core/log.h"
#include "platform/services.h"
#include "store/db_actions.h"
#include "wechat/acts.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/weixin4/looks.h"
#include "wechat/weixin4/popup.h"
#include "wechat/weixin4/post_name.h"
#include "wechat/weixin4/steps.h"

namespace wechat::weixin4 {

namespace {

using platform::Key;
using platform::Rect;
using uia::Control;
using uia::Point;

constexpr double hover_pause = 0.5;  // for the "…" to show
constexpr double popup_pause = 0.5;  // for the popup to open
constexpr double paste_wait = 2.0;   // for the pasted comment to reach the editor
constexpr double send_wait = 1.0;    // for the editor to close after the send
constexpr double poll_step = 0.1;
constexpr double window_wait = 3.0;  // for the Moments window after its button
// The status lines name a post without an author by the start of its text.
constexpr std::size_t shown_chars = 16;

void pause(double seconds) { platform::clock().sleep_for(seconds); }

const controls::TaskControl& entry(std::string_view key) { return controls::entry(controls::FamilyId::Weixin4, key); }
int depth() { return controls::weixin4.default_search_depth; }

// True the first time for this flag.
bool first_time(bool& said) { return !std::exchange(said, true); }

std::string start_of(const std::string& text) {
    std::string shown;
    std::size_t chars = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && chars++ == shown_chars) break;
        shown += c;
    }
    return shown;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Waits until the check passes or the time is up; whether it passed.
template <typename Check>
bool wait_for(double seconds, const Check& check) {
    for (double waited = 0;; waited += poll_step) {
        if (check()) return true;
        if (waited >= seconds) return false;
        pause(poll_step);
    }
}

// The post being worked on.
struct Taken {
    Control item;
    Rect rect;  // as the list gave it
    weixin4::PostName name;
    std::string key;
};

// The instances whose Moments the task entry under way found inside the main window: the
// refresh liker, going round again, neither clicks their Moments button again nor says
// it again.
struct InMainWindow {
    std::mutex mutex;
    unsigned long long entry = 0;
    std::set<platform::Pid> pids;
};
InMainWindow& in_main_window() {
    static auto* found = new InMainWindow;  // worker threads may use it at exit
    return *found;
}
// Whether the entry under way has found it so for the process; with `found`, it has now.
bool moments_in_main_for_entry(platform::Pid pid, bool found = false) {
    auto& known = in_main_window();
    std::lock_guard lock(known.mutex);
    if (known.entry != task_entries_claimed()) {
        known.entry = task_entries_claimed();
        known.pids.clear();
    }
    if (found) known.pids.insert(pid);
    return known.pids.count(pid) > 0;
}

// What hovering a post and looking for its "…" came to.
enum class Popup { Open, NoMore, NoScreen };

class Moments final : public steps::MomentSteps {
public:
    // A Moments that shows inside the main window has no list to work: it is said once
    // and left alone (leave()), nothing in it clicked.
    void open() override {
        leave_ = false;
        if (moments_in_main_for_entry(instance_pid())) {
            leave_ = true;
            return;
        }
        tell_variant();  // the names of this version and language
        in_instance(entry("moments_button")).click();
        if (!wait_for(window_wait, [] { return instance_moments_window_handle().has_value(); }) &&
            shown_in_main_window()) {
            moments_in_main_for_entry(instance_pid(), true);
            app::p("这个微信的朋友圈显示在主窗口里 (没有单独的朋友圈窗口和动态列表), 无法点赞, 这个微信的朋友圈不操作; "
                   "请运行自检 (--self-check --self-check-open), 把报告和它保存的主窗口截图发给我们",
                   "w");
            leave_ = true;
            return;
        }
        window_ = instance_moments_window();
    }

    void bring_to_front() override {
        window().activate();
        window().maximize();
        // The newest posts, where the window has a refresh control.
        Control refresh = window().find(entry("refresh_button"), depth());
        if (refresh.exists()) {
            refresh.click();
            pause(1);
        }
    }

    // The posts wholly inside the list's visible part: one partly scrolled away or not
    // yet in view is no post to click on.
    void read_posts() override {
        posts_.clear();
        taken_.reset();
        leave_ = false;
        step_window_ = instance_moments_window();
        const Rect window_rect = step_window_->rect();
        Control list = step_window_->find(entry("moments_list"), depth());
        const Rect list_rect = list.rect();
        const Rect view{std::max(list_rect.left, window_rect.left), std::max(list_rect.top, window_rect.top),
                        std::min(list_rect.right, window_rect.right), std::min(list_rect.bottom, window_rect.bottom)};
        for (auto& child : list.children()) {
            const auto info = child.cached_info();
            if (info.control_type == entry("moments_post").type && !info.offscreen && inside(info.rect, view))
                posts_.push_back(std::move(child));
        }
        if (posts_.empty()) throw std::out_of_range("朋友圈列表没有完整显示的动态");
        window_rect_ = window_rect;
        list_rect_ = view;
    }

    // The first post that the record does not hold as liked by this program; the posts
    // before it are done (took_later).
    steps::Pick take_top() override {
        later_ = false;
        next_ = 0;
        return take_from(0);
    }

    bool took_later() const override { return later_; }

    steps::Pick take_next() override {
        later_ = true;
        return take_from(next_);
    }

    steps::Post post() const override {
        const auto& name = taken().name;
        // Without an author (the filter is off then) the start of the text names it.
        return {name.author.value_or(start_of(name.text)), name.text, taken().key};
    }

    bool is_liked() override {
        const Taken& post = taken();
        const Popup popup = open_popup(post);
        acts::examined_post(post.key);
        acts::note("找到动态的 \"…\"", popup != Popup::NoMore, "动态右侧的 \"…\"", "post_more",
                   popup == Popup::Open ? Rect{more_.x, more_.y, more_.x + 1, more_.y + 1} : post.rect, scale());
        if (popup == Popup::NoMore) {
            // Once per post: the passes after it find it again.
            if (said_no_more_.insert(post.key).second)
                app::p(fmt::format("没有在动态右侧找到 \"…\" (与控件表记录的样子不符), 这条动态不点赞: [{}]",
                                   post_label(post)),
                       "w");
            return true;  // left alone, as a liked post is
        }
        is_exit();  // a stop meanwhile brings the program's window over the popup
        const auto look = popup == Popup::NoScreen ? weixin4::LikeLook::Unknown : read_look(post);
        if (look == weixin4::LikeLook::Liked) read_as_liked_.insert(post.key);
        acts::note("读出点赞菜单", look != weixin4::LikeLook::Unknown, "点赞菜单 (赞 / 取消) 的样子", "popup_like_spot",
                   popup_rect_, scale());
        if (look != weixin4::LikeLook::Unknown) return look == weixin4::LikeLook::Liked;
        if (first_time(said_unknown_look))
            app::p(screen_unreadable_ ? "无法读取屏幕, 不能判断朋友圈动态是否已点赞, 为免取消已有的赞, 这个微信本次不点赞"
                                      : "朋友圈点赞菜单的样子与记录的不符, 不能判断动态是否已点赞, 为免取消已有的赞, "
                                        "这个微信本次不点赞",
                   "w");
        leave_ = true;
        return true;  // left alone, as a liked post is
    }

    // Esc closes an open popup or editor; without one it would close the window.
    void dismiss() override {
        if (!popup_open_ && !editor_open_) return;
        pause(1);
        uia::press(Key::Escape);
        popup_open_ = false;
        editor_open_ = false;
    }

    // Where like() clicks: the popup's 赞 in the tree, else the table's spot off the "…"
    // inside the popup that is_liked opened.
    steps::Spot like_spot() override {
        if (!popup_open_) return {false, 0, 0, scale(), "朋友圈菜单的 赞", "popup_like_spot"};
        if (popup_like_) return at_control(*popup_like_, "朋友圈菜单的 赞", "popup_like");
        return at_point(spot_from_more("popup_like_spot"), popup_rect_, "朋友圈菜单的 赞", "popup_like_spot");
    }

    // Where comment() sends: opens the popup and the editor as comment() does, and
    // types nothing; dismiss closes the editor.
    steps::Spot comment_spot() override {
        const Taken& post = taken();
        if (open_popup(post) != Popup::Open) return {false, 0, 0, scale(), "动态右侧的 \"…\"", "post_more"};
        click_popup_comment();
        Control editor = step_window().find(entry("comment_editor"), depth());
        editor_open_ = editor.exists(1);
        acts::note("打开评论框", editor_open_, "评论框", "popup_comment_spot",
                   editor_open_ ? std::optional<Rect>(editor.rect()) : std::nullopt, scale());
        if (!editor_open_) return {false, 0, 0, scale(), "评论的 发送", "comment_send_spot"};
        Control send = step_window().find(entry("comment_send_button"), depth());
        if (send.exists(0.01)) return at_control(send, "评论的 发送", "comment_send_button");
        if (const auto point = send_button_seen(post)) return at_point(*point, post.rect, "评论的 发送", "comment_send_spot");
        return {false, 0, 0, scale(), "评论的 发送 (绿色)", "comment_send_spot"};
    }

    // The flow records the like under the instance's account.
    bool like() override {
        if (!popup_open_) throw std::logic_error("the popup is not open");
        if (popup_like_) {
            popup_like_->click();
        } else {
            click_at(spot_from_more("popup_like_spot"), popup_rect_, "赞");
        }
        popup_open_ = false;
        return true;
    }

    void comment(const std::string& text) override {
        const Taken& post = taken();
        if (open_popup(post) != Popup::Open) throw std::runtime_error("没有找到动态的 \"…\", 不评论: " + post_label(post));
        click_popup_comment();
        Control editor = step_window().find(entry("comment_editor"), depth());
        editor.click();
        uia::set_clipboard(text);
        pause(1);
        uia::press(Key::CtrlV);
        // Pasting is asynchronous: the send waits until the editor shows the text.
        auto& automation = *platform::services().automation;
        if (!wait_for(paste_wait, [&] { return automation.value(editor.element()).value_or("").find(text) != std::string::npos; }))
            throw std::runtime_error("评论框里没有出现评论的内容");
        is_exit();
        Control send = step_window().find(entry("comment_send_button"), depth());
        if (send.exists(0.01)) {
            send.click();
        } else if (const auto point = send_button_seen(post)) {
            click_at(*point, post.rect, "发送");
        } else {
            uia::press(Key::Escape);
            throw std::runtime_error("没有在评论框里找到发送按钮 (与控件表记录的绿色不符), 评论没有发送");
        }
        Control editor_again = step_window().find(entry("comment_editor"), depth());
        if (!wait_for(send_wait, [&] { return !editor_again.exists(); })) {
            uia::press(Key::Escape);
            throw std::runtime_error("评论发送后评论框没有关闭");
        }
        // No Down press here: it would scroll the list by more than a post, past the next
        // one; the flow's scroll moves on by a notch.
    }

    // One wheel notch at a time, whatever the flow asks: a notch moves the list by less
    // than a post's height, so the post after the one just worked on stays wholly in
    // view and is never scrolled past (a Down press and more notches can be).
    // The pointer goes over the list first: the wheel scrolls what lies under it, and the
    // last click may have been elsewhere (the refresh control).
    void scroll(int) override {
        if (list_rect_.right > list_rect_.left)
            platform::services().input->move_pointer(list_rect_.center_x(), list_rect_.center_y());
        uia::wheel_down(1);
    }

    // Esc closes the window (the first press a popup, when one was left open); a close
    // button is used where a version shows one.
    bool close() override {
        Control close = window().find(entry("close_button"), depth());
        if (close.exists()) {
            close.click();
            return true;
        }
        try {
            window().activate();
        } catch (const std::exception&) {
            return false;  // closed already
        }
        for (int press = 0; press < 2 && instance_moments_window_handle(); ++press) {
            uia::press(Key::Escape);
            pause(0.5);
        }
        return !instance_moments_window_handle();
    }

    void work_for(const std::string& account) override {
        account_ = account;
        acts::new_round();
    }
    // A rehearsal leaves the window once it has looked at its few posts.
    bool leave() const override { return leave_ || acts::round_done(); }

    HoveredPost hover_first() {
        open();
        if (leave_) throw std::runtime_error("这个微信的朋友圈显示在主窗口里, 无法校准");
        pause(1);
        bring_to_front();
        read_posts();
        if (take_top() != steps::Pick::Ready) throw std::runtime_error("朋友圈里没有可以校准的动态");
        const Taken& post = taken();
        platform::services().input->move_pointer(post.rect.center_x(), post.rect.center_y());
        pause(hover_pause);
        return {post.rect, scale()};
    }

    PopupCapture capture_first() {
        bring_to_front();
        read_posts();
        if (take_top() != steps::Pick::Ready) throw std::runtime_error("朋友圈里没有可以打开菜单的动态");
        const Popup popup = open_popup(taken());
        if (popup == Popup::NoScreen) throw std::runtime_error("无法读取屏幕");
        if (popup == Popup::NoMore) throw std::runtime_error("没有在第一条动态右侧找到 \"…\" (与控件表记录的样子不符)");
        auto* capture = platform::services().screen_capture;
        auto screen = capture ? capture->capture(popup_rect_) : std::nullopt;
        dismiss();
        if (!screen) throw std::runtime_error("无法读取屏幕");
        const auto look = weixin4::read_like_look(*screen, more_, dpi());
        return {std::move(*screen), weixin4::like_look_name(look)};
    }

private:
    // The open popup's comment entry, from the tree where it shows one, else at its spot;
    // the editor comes up a moment later.
    void click_popup_comment() {
        Control entry_button = step_window().find(entry("popup_comment"), depth());
        if (entry_button.exists(0.01))
            entry_button.click();
        else
            click_at(spot_from_more("popup_comment_spot"), popup_rect_, "评论");
        popup_open_ = false;
        pause(1);
    }
    Control window() const { return window_ ? *window_ : instance_moments_window(); }
    const Control& step_window() const {
        if (!step_window_) throw std::logic_error("the posts have not been read");
        return *step_window_;
    }
    const Taken& taken() const {
        if (!taken_) throw std::logic_error("no post is taken");
        return *taken_;
    }

    double scale() const {
        const auto handle = instance_moments_window_handle();
        return handle ? window_scale(*handle) : 1.0;
    }

    steps::Pick take_from(std::size_t first) {
        for (std::size_t index = first; index < posts_.size(); ++index) {
            const auto info = posts_[index].cached_info();
            const auto name = weixin4::parse_post_name(info.name);
            if (!name) {
                app::log_line("朋友圈动态的名称无法识别: " + info.name);
                continue;
            }
            if (!name->author && !author_not_needed()) {
                leave_ = true;
                return steps::Pick::NoControl;
            }
            Taken post{posts_[index], info.rect, *name, weixin4::post_key(*name)};
            // Passed over: what the record holds as liked by this account, what this
            // round read as liked already (by hand), which a scroll by a notch may leave
            // on top again, and what a rehearsal looked at already.
            if (read_as_liked_.count(post.key) || store::db_actions::has_liked(account_, post.key) ||
                acts::rehearsed_post(post.key)) {
                later_ = true;
                continue;
            }
            taken_ = std::move(post);
            next_ = index + 1;
            return steps::Pick::Ready;
        }
        return steps::Pick::OutOfView;
    }

    // The Names show no author: the nickname filter cannot be applied.
    bool author_not_needed() {
        if (app::setting_int("moment_nickname_mode") != 0) {
            app::p("这个微信的朋友圈动态不显示作者, 无法按昵称筛选, 这个微信本次不点赞", "w");
            return false;
        }
        if (first_time(said_no_author)) app::p("这个微信的朋友圈动态不显示作者, 无法按昵称筛选, 将为所有动态点赞", "w");
        return true;
    }

    unsigned dpi() const { return static_cast<unsigned>(std::lround(scale() * 96)); }

    // A point the table gives from an anchor, at the window's DPI; nothing outside the window.
    Point spot(const Rect& anchor, std::string_view key) const {
        const auto& wanted = entry(key);
        const auto point = uia::offset_point(anchor, *wanted.offset, scale(), window_rect_);
        if (!point) throw std::runtime_error("控件 " + wanted.key + " 的位置在窗口之外");
        return *point;
    }
    // A point off the "…" found: the anchor is that point.
    Point spot_from_more(std::string_view key) const { return spot({more_.x, more_.y, more_.x, more_.y}, key); }

    // Where a control the table describes by its looks shows in its area of the post (the
    // part inside the window); nothing when it does not, or the screen cannot be read.
    std::optional<Point> seen_by_looks(const Rect& post_rect, std::string_view key, bool& screen_read) const {
        const auto& wanted = entry(key);
        const unsigned at = dpi();
        const Rect area = weixin4::area_of(post_rect, *wanted.area, at);
        const Rect part{std::max(area.left, window_rect_.left), std::max(area.top, window_rect_.top),
                        std::min(area.right, window_rect_.right), std::min(area.bottom, window_rect_.bottom)};
        screen_read = false;
        auto* capture = platform::services().screen_capture;
        if (!capture || part.left >= part.right || part.top >= part.bottom) return std::nullopt;
        const auto screen = capture->capture(part);
        if (!screen) return std::nullopt;
        screen_read = true;
        const Point expected = spot(post_rect, key);
        return weixin4::find_by_looks(*screen, part, *wanted.looks, at, expected);
    }

    std::optional<Point> send_button_seen(const Taken& post) const {
        bool screen_read = false;
        return seen_by_looks(post.rect, "comment_send_spot", screen_read);
    }

    // How the status lines name a post.
    std::string post_label(const Taken& post) const { return post.name.author.value_or(start_of(post.name.text)); }

    steps::Spot at_control(const Control& control, const char* what, const char* key) const {
        const Rect rect = control.rect();
        return {true, rect.center_x(), rect.center_y(), scale(), what, key};
    }
    // A spot that must lie inside `where`, as click_at requires.
    steps::Spot at_point(Point point, const Rect& where, const char* what, const char* key) const {
        return {where.contains(point.x, point.y), point.x, point.y, scale(), what, key};
    }

    // A click at a point that must also lie inside `where`, the post or the popup it
    // belongs to: an offset that scaled out of it would click some other control.
    static void click_at(Point point, const Rect& where, const char* what) {
        if (!where.contains(point.x, point.y))
            throw std::runtime_error(fmt::format("{} 的位置 ({}, {}) 不在它所属的区域内", what, point.x, point.y));
        platform::services().input->move_pointer(point.x, point.y);
        uia::pointer_click();
    }

    // Hovers the post so that its "…" shows, looks for it by its looks, and clicks it
    // where it is; nothing is clicked when it is not seen.
    Popup open_popup(const Taken& post) {
        popup_like_.reset();
        popup_open_ = false;
        screen_unreadable_ = false;
        platform::services().input->move_pointer(post.rect.center_x(), post.rect.center_y());
        pause(hover_pause);
        bool screen_read = false;
        const auto more = seen_by_looks(post.rect, "post_more", screen_read);
        if (!screen_read) {
            screen_unreadable_ = true;
            return Popup::NoScreen;
        }
        if (!more) return Popup::NoMore;
        more_ = *more;
        click_at(more_, post.rect, "\"…\"");
        pause(popup_pause);
        popup_rect_ = weixin4::area_around(more_, looks::popup_around_more, dpi());
        popup_open_ = true;
        return Popup::Open;
    }

    // Moments inside the main window: its Chromium child window, and no Moments window.
    static bool shown_in_main_window() { return in_instance(entry("moments_in_main")).exists(0.5); }

    // The popup's like state: from the tree where the popup is in it, else the screen.
    weixin4::LikeLook read_look(const Taken&) {
        // One search each: the popup has had its time to open.
        if (step_window().find(entry("popup_unlike"), depth()).exists()) return weixin4::LikeLook::Liked;
        Control like = step_window().find(entry("popup_like"), depth());
        if (like.exists()) {
            popup_like_ = like;
            return weixin4::LikeLook::NotLiked;
        }
        auto* capture = platform::services().screen_capture;
        const auto screen = capture ? capture->capture(popup_rect_) : std::nullopt;
        if (!screen) {
            screen_unreadable_ = true;
            return weixin4::LikeLook::Unknown;
        }
        return weixin4::read_like_look(*screen, more_, dpi());
    }

    std::optional<Control> window_;
    std::optional<Control> step_window_;
    Rect window_rect_;
    Rect list_rect_;
    std::vector<Control> posts_;
    std::optional<Taken> taken_;
    std::size_t next_ = 0;
    bool later_ = false;
    bool leave_ = false;
    std::string account_;  // whose likes the record holds (work_for)
    std::set<std::string> read_as_liked_;  // keys of the posts this round read as liked
    // The lines said once in an instance's round.
    bool said_no_author = false;
    bool said_unknown_look = false;
    Point more_;
    Rect popup_rect_;
    std::optional<Control> popup_like_;
    bool popup_open_ = false;
    bool editor_open_ = false;  // opened for a rehearsal's look at the send button
    std::set<std::string> said_no_more_;  // the posts whose "…" was not found, said once
    bool screen_unreadable_ = false;
};

}  // namespace

std::unique_ptr<steps::MomentSteps> moment_steps() { return std::make_unique<Moments>(); }

PopupCapture capture_first_popup() { return Moments().capture_first(); }

HoveredPost hover_first_post() { return Moments().hover_first(); }

void close_moments() { Moments().close(); }

std::optional<platform::ScreenImage> capture_moments_in_main() {
    if (instance_moments_window_handle() || !in_instance(entry("moments_in_main")).exists(0.5)) return std::nullopt;
    auto* capture = platform::services().screen_capture;
    auto screen = capture ? capture->capture(instance_window().rect()) : std::nullopt;
    if (!screen) throw std::runtime_error("无法读取屏幕");
    return screen;
}

}  // namespace wechat::weixin4
