#include "platform/gtk/thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace platform::gtk {

namespace {
std::atomic<std::thread::id> gtk_thread;
}  // namespace

void become_gtk_thread() { gtk_thread = std::this_thread::get_id(); }

bool on_gtk_thread() { return std::this_thread::get_id() == gtk_thread.load(); }

void post(std::function<void()> work) {
    // Always queued, also from the GTK thread itself: g_main_context_invoke would run the
    // work on a caller that happens to acquire the idle context, off the GTK thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform::gtk
