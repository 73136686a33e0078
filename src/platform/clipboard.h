#pragma once

#include <optional>
#include <string>

namespace platform {

// Unicode text on a clipboard, UTF-8 in our strings.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(const std::string& text) = 0;  // throws when it cannot be written
    virtual std::optional<std::string> text() = 0;        // nothing when it holds no text
};

}  // namespace platform
