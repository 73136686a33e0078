// The program's entry sequence and the host API object with the task entries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_fun.h"
#include "platform/bridge.h"
#include "platform/clipboard.h"
#include "platform/keyboard_hook.h"
#include "platform/window_toolkit.h"

namespace app {

// The object attached to the main window: the general methods and the task entries.
// A call checks its arguments (count and kinds; optional ones get their defaults)
// before the method runs; bad arguments make a failed call. One task runs at a time: a
// task entry called while another task's call runs is refused with a status line, and
// the page hears of each task's start and end through js_from_py("task_state", ...).
class Api : public CommonApi, public platform::BridgeObject {
public:
    // Beside the task entries: what the stop key does, for the task under way.
    void stop_task();
    void contract_run();
    void moment_run_refresh();
    void moment_run();
    void multi_run();
    // The broadcast's walk without sending: {"count", "recipients": [{"account", "name",
    // "message"}]}. A task entry like the others (one task at a time, the stop key).
    platform::Json contract_preview();
    // Sends the last preview's messages, the rows numbered in excluded left out:
    // {"sent", "not_sent": [row...]}. A task entry like the others.
    platform::Json contract_send_preview(const platform::Json& excluded);
    // The task's flow up to each irreversible act, which it points at and reports
    // (app/rehearse.h). A task entry like the others.
    platform::Json rehearse(const std::string& task);
    // Calibration by pointing (app/calibrate.h): the keys it serves with their source,
    // and the task entry for one key.
    platform::Json calibration_keys();
    platform::Json calibrate(const std::string& key);
    // The guided remedy for a 4.x that hides its tree (tasks/mp_expose.h); a task entry.
    platform::Json expose_tree();
    // What the diagnostics file holds, one line each; and the file written into folder
    // (app/diagnostics.h), its path.
    platform::Json diagnostics_contents();
    std::string save_diagnostics(const std::string& folder);
    // Today's actions per account and kind: {"day", "counts": [...], "unidentified":
    // whether an account that could not be read is among them}.
    platform::Json today_counts();
    // The messages whose send was not seen: [{"id", "time", "family", "account",
    // "target", "text"}], oldest first.
    platform::Json pending_messages();
    // Removes those pending rows (these ids; an empty list: all) so that their contacts
    // are messaged again; how many went.
    long long clear_pending(const platform::Json& ids);
    // The history lines the page passes and the action record of the day range, as a
    // CSV file in folder; its path.
    std::string export_records(const std::string& folder, const std::string& first_day,
                               const std::string& last_day, const platform::Json& history);
    // How many running WeChats multi-open would end now (its confirmation names them).
    long long running_wechats();

    // Every method of CommonApi in its order of declaration, then stop_task, the task
    // entries, and the account-safety methods.
    std::vector<std::string> method_names() const override;
    platform::Json call(const std::string& method, const platform::Json& args,
                        const platform::CallContext& context) override;
    // The task entries and the runtime installer: each call on a thread of its own.
    bool runs_long(const std::string& method) const override;
};

// The arguments a call of the host API method gets, in full with the defaults filled in;
// an ordinary failure for a method the host API lacks or arguments that do not fit. Runs
// nothing: Api::call checks every call this way before its method runs.
std::vector<platform::Json> check_call(const std::string& method, const platform::Json& args);

// Every host API method with its arguments, one a line, as --help shows them.
std::string host_api_help();

// Start-up on the platform services in place: config.ini into g(), the script
// evaluator, the host API object, the main window in frm_main. A failure (a missing or
// malformed config.ini, a page that cannot be assembled) is thrown: a fatal start-up
// error.
std::shared_ptr<Api> start_up();

// The line the command line prints when a --call has ended.
std::string format_outcome(const std::string& method, const platform::CallOutcome& outcome);

// The program's own side on a real desktop: its windows, its clipboard and, where the
// desktop offers one, the stop key listener. The WeChat side stays simulated.
struct RealDesktop {
    platform::WindowToolkit* toolkit = nullptr;
    platform::Clipboard* clipboard = nullptr;
    platform::KeyboardHook* keyboard_hook = nullptr;  // none: the simulated Shift key serves
};
// Opens the real desktop on the calling thread (which then runs the event loop);
// nothing when there is no display. Throws when a display is there but its toolkit
// cannot be had (a missing or broken window module): a fatal start-up error.
using OpenDesktop = std::function<std::optional<RealDesktop>()>;

// The whole program: the command line, start-up, the event loop. Without --headless it
// opens the real desktop when the build has one (open_desktop) and a display is there,
// else it runs headless with a note. Returns the exit code; the caller ends the process
// at once with it (threads may still run).
int main(int argc, char** argv, const OpenDesktop& open_desktop = nullptr);

}  // namespace app
