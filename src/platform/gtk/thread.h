// The GTK thread: the one thread that may touch GTK and WebKit. Other threads hand it
// their work.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "platform/services.h"

namespace platform::gtk {

// Makes the calling thread the GTK thread (open_display does it).
void become_gtk_thread();
bool on_gtk_thread();

// Queues work for the GTK thread; it runs once the event loop runs. The work must not
// throw.
void post(std::function<void()> work);

// Runs work on the GTK thread and returns its result (or rethrows its failure): at
// once on the GTK thread, else queued there while the caller waits (virtual time may
// pass meanwhile).
template <class Work>
auto on_gtk(Work work) -> decltype(work()) {
    if (on_gtk_thread()) return work();
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    auto result = task->get_future();
    post([task] { (*task)(); });
    ClockBlocked waiting(platform::clock());
    return result.get();
}

}  // namespace platform::gtk
