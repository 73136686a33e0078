// What a task did, summed over every WeChat it worked on, for its one closing line
// ("2 个微信: 点赞 4, 评论 4, 消息 0, 用时 00:59"), and the line that names each message
// and comment as it goes out ("→ [安娜] 新年好！本店年货节…").
#pragma once

#include <string>

#include "platform/processes.h"

namespace tasks::run_summary {

// Whether the task entry ends with a summary line: the broadcast and the two Moments
// likers (not the preview, which has its own end line, nor multi-open).
bool sums(const std::string& method);

// At the task's start: nothing counted, the clock's time noted.
void begin();
// A WeChat instance the task has worked on (counted once however often it comes round).
void worked_on(platform::Pid pid);
void liked();
void commented();
void messaged();

// The summary of the task so far, with the time since begin().
std::string line();
// Writes it as a status line (kind "w", with the task's end).
void write();

// The "n" line of a message or comment that has gone out: the contact or author and
// the text's first 20 characters (line breaks read as blanks), "…" when there is more.
std::string sent_line(const std::string& name, const std::string& text);

}  // namespace tasks::run_summary
