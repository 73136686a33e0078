// Multi-open: ends WeChat and starts it again as several instances, so that several
// accounts can sign in on one computer. It takes no part in the task run control:
// it neither raises nor reads running, and the stop key does not stop it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wechat/controls.h"

namespace tasks::mp_multi {

// The most copies one multi-open starts, as the page's field allows: each has a
// launcher thread of its own.
inline constexpr long long max_copies = 20;

// Host API task entry: reports the count asked for, launches, waits 5 s and reports
// how many windows titled "微信" came up.
void multi_run();

// Finds WeChat.exe (the stored wechat_path, else looked up, then stored), checks it and
// the count, and only then ends WeChat and starts count copies as its family's launcher
// does (3.x: at once; 4.x from 4.1.12: one after another; an older 4.x: one, saying
// why); returns when they are started. Every check comes before the first WeChat is
// ended: a path that why_not_started refuses, no path, or a count below 1 ends and
// starts nothing and says why in a status line that says nothing was closed
// (nothing_closed); a count that is not a whole number, or above max_copies, does the
// same and fails.
// When wechat_path is empty, a running WeChat 4.x (with no 3.x running) gives its
// Weixin.exe, else the registry's WeChat.exe, else Weixin.exe from 4.x's registry key.
// Without any path it says so (no_executable_line). Returns the family of what it
// starts; null when it starts nothing.
const wechat::controls::Family* run(std::string_view count = "2");
const wechat::controls::Family* run(long long count);

inline constexpr const char* no_executable_line = "没有找到微信的安装位置, 不启动";
// The end of every line of a check that failed: the running WeChats were left running.
inline constexpr const char* nothing_closed = "没有关闭任何微信";

// How many running processes multi-open would end now (the page's confirmation names it).
size_t wechats_to_end();

// Why the file at this path is not started as WeChat (a status line's text), or nothing
// when it may be: only a file named WeChat.exe or Weixin.exe, letter case aside, that
// exists. The path is a setting that the page can write, so anything else is refused.
// Run as administrator, a WeChat that the user's unelevated programs could change (the
// file or its folder) is refused too.
std::optional<std::string> why_not_started(const std::string& path);

// Ends every process whose image name contains "WeChat" (letter case included) and,
// with weixin4, every WeChat 4.x instance (Weixin.exe) too.
void kill_wechat_processes(bool weixin4 = false);

// The running instances of this family.
size_t running_instances(const wechat::controls::Family& family);

// Starts the executable at this path as a new process, with no arguments and no
// shell, and does not wait for it. Throws when it cannot be started.
void open_wechat(const std::string& wechat_path);

}  // namespace tasks::mp_multi
