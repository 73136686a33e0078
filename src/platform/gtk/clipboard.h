// The desktop's clipboard through GTK: the program's own clipboard (what the page's
// paste reads). The simulated WeChat keeps a clipboard of its own.
#pragma once

#include "platform/clipboard.h"

namespace platform::gtk {

class DesktopClipboard final : public Clipboard {
public:
    // Both run on the GTK thread; text() waits there for the clipboard's owner, so it
    // must be called from another thread (a host API worker).
    void set_text(const std::string& text) override;
    std::optional<std::string> text() override;
};

// The process-wide instance.
DesktopClipboard& clipboard();

}  // namespace platform::gtk
