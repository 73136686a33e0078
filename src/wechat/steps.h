// What the tasks do inside WeChat, one interface per view, with an implementation per
// WeChat family. The tasks keep their flow (settings, counts, error limits, stop checks,
// status lines, pauses) and call these steps for everything that touches WeChat's
// windows; which implementation they get follows the instance's family.
//
// Every step works in the current instance (the one open_wechat brought to the front)
// and nowhere else. A step that finds WeChat not as it expects is an ordinary failure
// (std::exception); a stop check inside a step ends the task (TaskAbort).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "wechat/controls.h"

namespace wechat::steps {

// Where an irreversible act would act, for a rehearsal (wechat/acts.h): the point it
// would click or the field it would paste into, found by the steps' own lookups as the
// act would find it, and what was looked for.
struct Spot {
    bool found = false;
    long x = 0;  // the point, in screen pixels
    long y = 0;
    double scale = 1.0;          // the window's DPI / 96, for the capture around it
    std::string looked_for;      // the control, as the status line and the result name it
    std::string key;             // its entry in the control table
};

// --- the contacts view: the broadcast ---
class ContactSteps {
public:
    virtual ~ContactSteps() = default;

    // Opens the contacts view of the instance's main window.
    virtual void open_view() = 0;
    // Brings the contact list to its top (stop checks between tries).
    virtual void go_to_top() = 0;
    // Selects the first contact of the list and gives it the keyboard focus (stop checks
    // between tries).
    virtual void select_first() = 0;
    // Moves the selection to the next contact; no pause.
    virtual void next_contact() = 0;

    // Takes the selected contact as the one the steps below work on, and shows its
    // profile. Fails when no contact of the list is selected.
    virtual void hold_selected() = 0;
    // The held contact's name as the list shows it (the remark, else the nickname).
    virtual std::string held_name() const = 0;
    // What tells the held contact from others of its name where WeChat shows it (read
    // by the steps above: 3.x's WeChat id); empty where it shows nothing.
    virtual std::string held_id() const = 0;
    // The held contact's profile fields; nothing when the profile shows none (the WeChat
    // id and the tags: no such row, or an empty one).
    virtual std::optional<std::string> wechat_id() = 0;
    virtual std::optional<std::string> tags() = 0;
    // The nickname (the shown name when the profile has no nickname row) and the remark;
    // a reading that fails is an ordinary failure.
    virtual std::string nickname() = 0;
    virtual std::string remark() = 0;
    // Opens the chat with the held contact. False: the chat could not be opened for
    // certain (WeChat offers no single chat of that contact, or opens another one); the
    // steps have written the contact's status line, typed nothing, and the contact is
    // passed over.
    virtual bool open_chat() = 0;
    // Types the whole text into the open chat and sends it (stop checks between keys).
    virtual void send_text(const std::string& text) = 0;
    // Where send_text would paste and send, in the open chat; types nothing.
    virtual Spot message_spot() = 0;
    // Goes back to the contacts view with the selection and the keyboard focus on the
    // held contact, so that next_contact moves on from it.
    virtual void back_to_held() = 0;
};

// --- the Moments window: the liker ---

// A post as the liker sees it.
struct Post {
    std::string author;  // the poster's nickname as WeChat shows it
    std::string text;    // what WeChat shows of the post besides the author
    // What the action record keeps of the post to know it again.
    std::string key;
};

// The outcome of choosing a post to work on.
enum class Pick {
    Ready,      // a post is taken: post(), is_liked(), like() and comment() work on it
    NoControl,  // the top post lacks what the steps work it through (not drawn yet)
    OutOfView,  // the post to take lies below the window's visible part
};

class MomentSteps {
public:
    virtual ~MomentSteps() = default;

    // Opens the instance's Moments window; fails when it does not come up.
    virtual void open() = 0;
    // Brings the Moments window to the front and maximises it.
    virtual void bring_to_front() = 0;
    // Reads the posts the window shows now; fails when the list cannot be read or
    // holds no post.
    virtual void read_posts() = 0;
    // Takes the top post of the posts read that is not scrolled away under the top of
    // the window. Sets took_later() when that is not the list's first.
    virtual Pick take_top() = 0;
    // Whether the post taken is not the first of the list (the one above it is done).
    virtual bool took_later() const = 0;
    // Takes the post after the first, from the list as it is now.
    virtual Pick take_next() = 0;
    // The post taken.
    virtual Post post() const = 0;
    // Whether the post taken is liked already. May leave a menu open: dismiss closes it.
    virtual bool is_liked() = 0;
    // Closes what is_liked left open.
    virtual void dismiss() = 0;
    // Likes the post taken; false when WeChat showed no like to click.
    virtual bool like() = 0;
    // Comments on the post taken with this text (stop checks between keys).
    virtual void comment(const std::string& text) = 0;
    // Where like() would click, with the popup or menu that is_liked opened still open
    // (dismiss closes it); clicks nothing that cannot be undone.
    virtual Spot like_spot() = 0;
    // Where comment() would send: opens what it opens before the send (the menu, the
    // editor) and types nothing; dismiss closes it.
    virtual Spot comment_spot() = 0;
    // Moves the view on to the next posts: notches of the wheel.
    virtual void scroll(int notches) = 0;
    // Closes the Moments window; false when it shows no way to close it.
    virtual bool close() = 0;
    // The account the flow works for, as the action record names it; a family that cannot
    // read a post's like state passes over the posts that account liked by the record.
    virtual void work_for(const std::string& account) { (void)account; }
    // Whether nothing more in this window can be worked on safely (the steps have said
    // why in a status line): the like state cannot be read, or the posts name no author
    // while the nickname filter wants one. Set by take_top and is_liked; and by open when
    // Moments came up in a form the steps cannot work (nothing more is done in it then).
    virtual bool leave() const { return false; }
    // Whether the feed has come to its end: none of the posts in view is left to take and
    // a few scrolls in a row moved nothing. Set by take_top.
    virtual bool feed_end() const { return false; }
};

// The implementation for the instance's family; null when the tasks have none for it
// yet (the task then skips the instance with unsupported_instance_line).
std::unique_ptr<ContactSteps> contact_steps(const controls::Family& family);
std::unique_ptr<MomentSteps> moment_steps(const controls::Family& family);
bool has_contact_steps(const controls::Family& family);
bool has_moment_steps(const controls::Family& family);

// --- the signed-in account ---
// The nickname the current instance's main window shows for its signed-in account;
// nothing when its family shows none (or the window cannot be read). Clicks nothing.
std::optional<std::string> signed_in_nickname(const controls::Family& family);
// What the current instance shows of its signed-in account: the WeChat id its own
// profile card shows (the steps open the card from the avatar and close it again) and
// the nickname; each empty where it shows none or cannot be read. Never fails.
struct ShownAccount {
    std::string wechat_id;
    std::string nickname;
};
ShownAccount signed_in_account(const controls::Family& family);

}  // namespace wechat::steps
