#include "platform/gtk/clipboard.h"

#include <future>
#include <stdexcept>

#include <gtk/gtk.h>

#include "platform/gtk/thread.h"

namespace platform::gtk {

void DesktopClipboard::set_text(const std::string& text) {
    on_gtk([&] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                               static_cast<gint>(text.size()));
    });
}

std::optional<std::string> DesktopClipboard::text() {
    if (on_gtk_thread())
        throw std::logic_error("the clipboard cannot be awaited on the window's own thread");
    using Answer = std::promise<std::optional<std::string>>;
    auto answer = std::make_shared<Answer>();
    auto result = answer->get_future();
    // The owner of the clipboard answers through the event loop: the request goes out
    // on the GTK thread and its callback fulfils the promise there.
    post([answer] {
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* text, gpointer data) {
                std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
                (*answer)->set_value(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new std::shared_ptr<Answer>(answer));
    });
    ClockBlocked waiting(platform::clock());
    return result.get();
}

DesktopClipboard& clipboard() {
    static auto* instance = new DesktopClipboard();  // lives as long as the process
    return *instance;
}

}  // namespace platform::gtk
