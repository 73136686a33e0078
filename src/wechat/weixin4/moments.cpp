// WeChat 4.x's Moments window. The posts are ListItems whose Name holds the whole post,
// while the "…" (drawn only while the pointer is over its post), the like/comment popup
// and the comment's send button are, in most versions, not reported to UI Automation:
// they are clicked at the control table's offsets from the post, scaled to the window's
// DPI and checked to lie inside the post or the popup.
//
// A click on the like entry of a post already liked takes the like back, so a post is
// liked only when its state is known: from the popup's "取消" / "赞" where the popup is in
// the tree, else from the popup as the screen shows it; and a post the action record
// says this program liked is passed over without a click. A post whose state neither
// tells is left alone, and with it the window (leave()), with one line per run.
#include <algorithm>
#include <cmath>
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

class Moments final : public steps::MomentSteps {
public:
    void open() override {
        in_instance(entry("moments_button")).click();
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
        open_popup(post);
        is_exit();  // a stop meanwhile brings the program's window over the popup
        const auto look = read_look(post);
        acts::note("打开动态的菜单", look != weixin4::LikeLook::Unknown, "动态的 \"…\" 和它打开的菜单", "post_more",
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

    void dismiss() override {
        pause(1);
        uia::press(Key::Escape);
    }

    // The flow records the like under the instance's account.
    bool like() override {
        const Taken& post = taken();
        if (popup_like_) {
            popup_like_->click();
        } else {
            click_at(spot(post, "popup_like_spot"), popup_rect_, "赞");
        }
        return true;
    }

    // Where like() clicks: the popup's 赞 in the tree, else the table's spot inside the
    // popup as is_liked opened it.
    steps::Spot like_spot() override {
        const Taken& post = taken();
        if (popup_like_) return at_control(*popup_like_, "朋友圈菜单的 赞", "popup_like");
        return at_point(spot(post, "popup_like_spot"), popup_rect_, "朋友圈菜单的 赞", "popup_like_spot");
    }

    // Where comment() sends: opens the popup and the editor as comment() does.
    steps::Spot comment_spot() override {
        const Taken& post = taken();
        open_comment_editor(post);
        Control editor = step_window().find(entry("comment_editor"), depth());
        const bool editor_there = editor.exists(1);
        acts::note("打开评论框", editor_there, "评论框", "comment_editor",
                   editor_there ? std::optional<Rect>(editor.rect()) : std::nullopt, scale());
        Control send = step_window().find(entry("comment_send_button"), depth());
        if (send.exists(0.01)) return at_control(send, "评论的 发送", "comment_send_button");
        return at_point(spot(post, "comment_send_spot"), post.rect, "评论的 发送", "comment_send_spot");
    }

    void comment(const std::string& text) override {
        const Taken& post = taken();
        open_comment_editor(post);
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
        if (send.exists(0.01))
            send.click();
        else
            click_at(spot(post, "comment_send_spot"), post.rect, "发送");
        Control editor_again = step_window().find(entry("comment_editor"), depth());
        if (!wait_for(send_wait, [&] { return !editor_again.exists(); })) {
            uia::press(Key::Escape);
            throw std::runtime_error("评论发送后评论框没有关闭");
        }
        uia::press(Key::Down);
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

    void work_for(const std::string& account) override { account_ = account; }
    bool leave() const override { return leave_; }

    PopupCapture capture_first() {
        bring_to_front();
        read_posts();
        if (take_top() != steps::Pick::Ready) throw std::runtime_error("朋友圈里没有可以打开菜单的动态");
        open_popup(taken());
        auto* capture = platform::services().screen_capture;
        auto screen = capture ? capture->capture(popup_rect_) : std::nullopt;
        dismiss();
        if (!screen) throw std::runtime_error("无法读取屏幕");
        const auto look = weixin4::read_like_look(*screen, more_, static_cast<unsigned>(std::lround(scale() * 96)));
        return {std::move(*screen), weixin4::like_look_name(look)};
    }

private:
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
            if (store::db_actions::has_liked(account_, post.key) || acts::rehearsed_post(post.key)) {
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

    // A point the table gives from the post, at the window's DPI; nothing outside the window.
    Point spot(const Taken& post, std::string_view key) const {
        const auto& wanted = entry(key);
        const auto point = uia::offset_point(post.rect, *wanted.offset, scale(), window_rect_);
        if (!point) throw std::runtime_error("控件 " + wanted.key + " 的位置在窗口之外");
        return *point;
    }

    // A click at a point that must also lie inside `where`, the post or the popup it
    // belongs to: an offset that scaled out of it would click some other control.
    static void click_at(Point point, const Rect& where, const char* what) {
        if (!where.contains(point.x, point.y))
            throw std::runtime_error(fmt::format("{} 的位置 ({}, {}) 不在它所属的区域内", what, point.x, point.y));
        platform::services().input->move_pointer(point.x, point.y);
        uia::pointer_click();
    }

    void open_comment_editor(const Taken& post) {
        open_popup(post);
        Control entry_button = step_window().find(entry("popup_comment"), depth());
        if (entry_button.exists(0.01))
            entry_button.click();
        else
            click_at(spot(post, "popup_comment_spot"), popup_rect_, "评论");
        pause(1);
    }

    steps::Spot at_control(const Control& control, const char* what, const char* key) const {
        const Rect rect = control.rect();
        return {true, rect.center_x(), rect.center_y(), scale(), what, key};
    }
    // A spot that must lie inside `where`, as click_at requires.
    steps::Spot at_point(Point point, const Rect& where, const char* what, const char* key) const {
        return {where.contains(point.x, point.y), point.x, point.y, scale(), what, key};
    }

    // Hovers the post so that its "…" shows, and clicks the "…".
    void open_popup(const Taken& post) {
        popup_like_.reset();
        screen_unreadable_ = false;
        platform::services().input->move_pointer(post.rect.center_x(), post.rect.center_y());
        pause(hover_pause);
        more_ = spot(post, "post_more");
        click_at(more_, post.rect, "\"…\"");
        pause(popup_pause);
        const auto dpi = static_cast<unsigned>(std::lround(scale() * 96));
        popup_rect_ = weixin4::area_around(more_, looks::popup_around_more, dpi);
    }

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
        return weixin4::read_like_look(*screen, more_, static_cast<unsigned>(std::lround(scale() * 96)));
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
    // The lines said once in an instance's round.
    bool said_no_author = false;
    bool said_unknown_look = false;
    Point more_;
    Rect popup_rect_;
    std::optional<Control> popup_like_;
    bool screen_unreadable_ = false;
};

}  // namespace

std::unique_ptr<steps::MomentSteps> moment_steps() { return std::make_unique<Moments>(); }

PopupCapture capture_first_popup() { return Moments().capture_first(); }

}  // namespace wechat::weixin4
