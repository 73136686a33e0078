#include "core/png.h"

#include <vector>

#include <png.h>

namespace app::png {

// libpng's simplified writing API (png.h, "Simplified API", libpng 1.6): the image is
// described by a png_image and written from one buffer of rows; png_image_free releases
// what a failed write left.
std::optional<std::string> encode(const platform::ScreenImage& image) {
    const long width = image.width();
    const long height = image.height();
    if (width <= 0 || height <= 0 || image.pixels.size() != static_cast<size_t>(width * height))
        return std::nullopt;
    std::vector<unsigned char> rgb;
    rgb.reserve(image.pixels.size() * 3);
    for (const platform::Colour c : image.pixels) {
        rgb.push_back(static_cast<unsigned char>(platform::red_of(c)));
        rgb.push_back(static_cast<unsigned char>(platform::green_of(c)));
        rgb.push_back(static_cast<unsigned char>(platform::blue_of(c)));
    }
    png_image described{};
    described.version = PNG_IMAGE_VERSION;
    described.width = static_cast<png_uint_32>(width);
    described.height = static_cast<png_uint_32>(height);
    described.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&described, nullptr, &size, 0, rgb.data(), 0, nullptr) || size == 0) {
        png_image_free(&described);
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&described, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        png_image_free(&described);
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string data_address(const platform::ScreenImage& image) {
    const auto bytes = encode(image);
    return bytes ? "data:image/png;base64," + base64(*bytes) : std::string();
}

}  // namespace app::png
