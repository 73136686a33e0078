// The guided remedy for a WeChat 4.x that hides its automation tree, as users report it
// working for many accounts: a screen reader (Narrator) running before WeChat starts and
// signs in, for some minutes. With the user's confirmation (the page asks first) it
// starts Narrator, restarts that WeChat, asks the user to sign in, waits five minutes
// with a countdown that the stop key ends, ends Narrator and looks at the tree again.
// It never patches or injects anything into WeChat.
#pragma once

#include <nlohmann/json.hpp>

namespace tasks::mp_expose {

// Seconds the screen reader runs after the restart, and between the countdown's signals.
inline constexpr int reader_seconds = 300;
inline constexpr int countdown_step = 10;

// Host API task entry. Its result: {"worked": whether every blocked 4.x instance now
// shows its tree, "instances": [{"pid", "version", "tree"}]}; the status lines say it
// plainly as well. None blocked: nothing is started, and "worked" is false.
nlohmann::json expose_tree();

}  // namespace tasks::mp_expose
