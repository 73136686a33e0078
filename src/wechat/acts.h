// The irreversible acts of the tasks, each in one function: a like, a comment's send, a
// message's paste and send, ending a WeChat process. The flows call these and nothing
// else for them, so a rehearsal is this module's switch, not a copy of a flow: while it
// is on, each act asks the family's steps where it would act, points there, captures
// the region around the spot with the spot marked, writes its "预演: ..." line and does
// nothing more. The reversible steps before an act (opening Moments, the popup, a chat)
// happen for real, and the families note what they found with note().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/processes.h"
#include "platform/screen_capture.h"
#include "wechat/steps.h"

namespace wechat::acts {

// --- the rehearsal switch ---

bool rehearsing();

// One step of a rehearsal as its result lists it.
struct Step {
    std::string step;        // what the flow did there: "点赞", "打开朋友圈"
    bool found = false;
    std::string looked_for;  // the control as the table describes it
    std::string key;         // the control table's key (to correct when not found)
    std::string target;      // the post's author or the contact, where there is one
    std::string capture;     // a PNG as a data: address; empty without a capture
    std::string png;         // the same PNG's bytes
};

// Turns the switch on for the task under way, with an empty list of steps; end() turns
// it off and gives the steps noted meanwhile. A scope holds it on.
void begin();
std::vector<Step> end();
struct Rehearsal {
    Rehearsal() { begin(); }
    ~Rehearsal() { if (rehearsing()) end(); }
    Rehearsal(const Rehearsal&) = delete;
    Rehearsal& operator=(const Rehearsal&) = delete;
};
nlohmann::json to_json(const std::vector<Step>& steps);
// The steps of the last rehearsal that ended (the diagnostics take its captures).
std::vector<Step> last_steps();

// A reversible step's outcome, noted by a family while rehearsing (nothing otherwise):
// where it looked (the control's rectangle or the spot) is captured when given.
void note(const std::string& step, bool found, const std::string& looked_for, const std::string& key,
          std::optional<platform::Rect> where = std::nullopt, double scale = 1.0);

// Whether this post was rehearsed already in this window's round: a post that a real
// run would have liked is passed over as the record would have it passed over, and one
// whose controls were not found is not looked at again.
bool rehearsed_post(const std::string& post_key);
// A family's steps looked at this post (found or not); a new round (an instance's
// Moments window) starts with none.
void examined_post(const std::string& post_key);
void new_round();
// While rehearsing: whether this round has looked at as many posts as a rehearsal goes
// through, so that a feed whose controls are never found ends the round all the same.
inline constexpr size_t posts_per_round = 3;
bool round_done();

// --- the acts ---

// Likes the post taken; false when WeChat showed no like to click, and always while
// rehearsing (nothing was liked).
bool like(steps::MomentSteps& moments, const std::string& author);
// Comments on the post taken; false while rehearsing (nothing was sent).
bool comment(steps::MomentSteps& moments, const std::string& author, const std::string& text);
// Pastes the message into the open chat and sends it; false while rehearsing.
bool send_message(steps::ContactSteps& contacts, const std::string& name, const std::string& text);
// Ends a process (multi-open's and the tree remedy's restart of WeChat); while
// rehearsing it is noted and left running.
bool end_process(platform::Pid pid, const std::string& image_name);

// --- captures ---

// The screen around a point, 64 × 64 pixels at 96 DPI (scaled to the window's DPI),
// with the point marked by a red cross; nothing when the screen cannot be read.
std::optional<platform::ScreenImage> capture_around(long x, long y, double scale);
// The same as a PNG data: address; empty when there is no capture.
std::string data_address(const std::optional<platform::ScreenImage>& image);

}  // namespace wechat::acts
