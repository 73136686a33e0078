// WeChat 3.x's Moments window: a top-level window of the main window's class titled
// "朋友圈", a List of posts whose Names are "nickname:text", a comment button on each post
// that opens its action menu (赞 or, on a post liked already, 取消; and 评论), and a close
// button. Lookups go below the Moments window of the instance being worked on.
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/services.h"
#include "wechat/acts.h"
#include "wechat/controls.h"
#include "wechat/helper.h"
#include "wechat/uia.h"
#include "wechat/wechat3/controls.h"
#include "wechat/wechat3/steps.h"

namespace wechat::wechat3 {

namespace {

using platform::Key;
using platform::Rect;
using uia::Control;

void pause(double seconds) { platform::clock().sleep_for(seconds); }

// Scrolls in a row that move nothing once every post in view was taken: the feed's end.
constexpr int scrolls_at_the_end = 3;

Control comment_button_of(const Control& post) { return post.find(table::post_comment_button()); }

// The post being worked on, with its comment button.
struct Target {
    Control post;
    Control button;
};

// Where a comment button lies, as its search found it just before.
Rect place_of(const Control& button) { return button.cached_info().rect; }

class Moments final : public steps::MomentSteps {
public:
    void open() override {
        in_instance(table::moments_button()).click();
        window_ = instance_moments_window();  // searched at its first use, after the pause
    }

    void bring_to_front() override {
        window().activate();
        window().maximize();
    }

    void read_posts() override {
        posts_.clear();
        target_.reset();
        step_window_ = instance_moments_window();
        list_ = step_window_->find(table::moments_list());
        posts_ = list_->children();
        if (posts_.empty()) throw std::out_of_range("朋友圈列表没有动态");
        note_whether_the_list_moved();
    }

    steps::Pick take_top() override {
        later_ = false;
        if (still_) return take_in_turn();
        target_ = Target{posts_.front(), comment_button_of(posts_.front())};
        if (!target_->button.exists(1)) return steps::Pick::NoControl;
        // A post scrolled up under the window's top strip is done with.
        if (place_of(target_->button).top <= moments_top_strip) {
            later_ = true;
            return take_second(posts_);
        }
        note_taken();
        return steps::Pick::Ready;
    }

    bool took_later() const override { return later_; }

    // The list as it is now: closing the menu may have drawn its posts anew.
    steps::Pick take_next() override { return take_second(list_->children()); }

    steps::Post post() const override {
        // The Name came with the list's children.
        const std::string name = taken().post.cached_info().name;
        const auto colon = name.find(':');
        return {name.substr(0, colon), colon == std::string::npos ? std::string() : name.substr(colon + 1), name};
    }

    // The post's action menu shows "取消" in place of "赞" on a post already liked.
    // A post a rehearsal has pointed at counts as liked, as after a real run's like.
    bool is_liked() override {
        taken().button.click();
        if (acts::rehearsed_post(post().key)) return true;
        return step_window().find(table::unlike_button()).exists(0.01);
    }

    void dismiss() override {
        pause(1);
        uia::press(Key::Escape);
    }

    bool like() override {
        Control like = step_window().find(table::like_button());
        if (!like.exists(0.01)) return false;
        like.click();
        return true;
    }

    // The menu is_liked opened.
    steps::Spot like_spot() override {
        Control like = step_window().find(table::like_button());
        if (!like.exists(0.01)) return {false, 0, 0, 1.0, "菜单的 赞", table::like_button().key};
        const Rect rect = like.rect();
        return {true, rect.center_x(), rect.center_y(), 1.0, "菜单的 赞", table::like_button().key};
    }

    // The menu's 评论 entry: the editor it opens is not closed by Esc, so a rehearsal
    // stops short of it.
    steps::Spot comment_spot() override {
        comment_button_now().click();
        pause(1);
        Control entry = step_window().find(table::menu_comment_button());
        if (!entry.exists(0.5)) return {false, 0, 0, 1.0, "菜单的 评论", table::menu_comment_button().key};
        const Rect rect = entry.rect();
        return {true, rect.center_x(), rect.center_y(), 1.0, "菜单的 评论", table::menu_comment_button().key};
    }

    void comment(const std::string& text) override {
        comment_button_now().click();
        pause(1);
        step_window().find(table::menu_comment_button()).click();
        step_window().find(table::comment_edit()).click();
        uia::set_clipboard(text);
        pause(1);
        uia::press(Key::CtrlV);
        is_exit();
        step_window().find(table::comment_send_button()).click();
        uia::press(Key::Down);
    }

    void scroll(int notches) override {
        uia::press(Key::Down);
        uia::wheel_down(notches);
    }

    bool feed_end() const override { return scrolls_with_none_left_ >= scrolls_at_the_end; }

    bool close() override {
        Control close = window().find(table::moments_close_button());
        if (!close.exists()) return false;
        close.click();
        return true;
    }

private:
    // The window open() opened: what is brought to the front and closed.
    Control window() const { return window_ ? *window_ : instance_moments_window(); }
    // The window a post step works in, sought afresh as each step reads the posts.
    const Control& step_window() const {
        if (!step_window_) throw std::logic_error("the posts have not been read");
        return *step_window_;
    }
    const Target& taken() const {
        if (!target_) throw std::logic_error("no post is taken");
        return *target_;
    }

    // The posts as placed now, to tell whether the scroll before this reading moved them.
    void note_whether_the_list_moved() {
        std::vector<std::pair<std::string, Rect>> placed;
        for (const auto& post : posts_) placed.emplace_back(post.cached_info().name, post.cached_info().rect);
        still_ = placed == placed_before_;
        if (!still_) scrolls_with_none_left_ = 0;
        placed_before_ = std::move(placed);
    }

    // The post taken is done with for this window, whatever comes of it.
    void note_taken() { taken_names_.insert(target_->post.cached_info().name); }

    // At the end of the feed the list no longer scrolls and the top two posts stay the
    // same: the posts wholly in view that were not taken yet are taken one after the
    // other instead, as the one after a post already done (took_later). Posts are told
    // apart by their Names ("nickname:text"): of two alike only the first is taken.
    steps::Pick take_in_turn() {
        const Rect window = step_window().rect();
        for (const auto& post : posts_) {
            Control button = comment_button_of(post);
            if (!button.exists()) continue;
            const Rect place = place_of(button);
            if (place.top <= moments_top_strip || place.bottom >= window.bottom) continue;
            if (taken_names_.count(post.cached_info().name)) continue;
            target_ = Target{post, button};
            later_ = true;
            note_taken();
            return steps::Pick::Ready;
        }
        ++scrolls_with_none_left_;
        return steps::Pick::OutOfView;
    }

    // The list's second post: a missing one is an ordinary failure, as an index past the
    // end is; one whose button lies below the window is out of view.
    steps::Pick take_second(const std::vector<Control>& posts) {
        if (posts.size() < 2) throw std::out_of_range("朋友圈列表没有第二条动态");
        target_ = Target{posts[1], comment_button_of(posts[1])};
        if (place_of(target_->button).bottom >= step_window().rect().bottom) return steps::Pick::OutOfView;
        note_taken();
        return steps::Pick::Ready;
    }

    // The post's comment button as it is now. WeChat may have drawn its posts anew since
    // the step found it (the like closed the menu): the post of the same Name in the list
    // is the same post.
    Control comment_button_now() const {
        const auto& target = taken();
        if (target.button.exists()) return target.button;
        return comment_button_of(list_->find(table::moments_post().type, target.post.cached_info().name));
    }

    std::optional<Control> window_;
    std::optional<Control> step_window_;
    std::optional<Control> list_;
    std::vector<Control> posts_;
    std::optional<Target> target_;
    bool later_ = false;
    // Where the posts were at the reading before, whether this reading found them there
    // still, the Names of the posts taken in this window, and how many scrolls in a row
    // moved nothing once none was left to take.
    std::vector<std::pair<std::string, Rect>> placed_before_;
    bool still_ = false;
    std::set<std::string> taken_names_;
    int scrolls_with_none_left_ = 0;
};

}  // namespace

std::unique_ptr<steps::MomentSteps> moment_steps() { return std::make_unique<Moments>(); }

}  // namespace wechat::wechat3
