// Screen captures as PNG files, through libpng, and as data: addresses for the page.
#pragma once

#include <optional>
#include <string>

#include "platform/screen_capture.h"

namespace app::png {

// The image as the bytes of a PNG file (8-bit RGB); nothing for an empty image or when
// libpng fails.
std::optional<std::string> encode(const platform::ScreenImage& image);
// The bytes in base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);
// "data:image/png;base64,..." of the image; empty when it cannot be encoded.
std::string data_address(const platform::ScreenImage& image);

}  // namespace app::png
