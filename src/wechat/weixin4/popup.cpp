#include "wechat/weixin4/popup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace wechat::weixin4 {

namespace table = looks;

long at_dpi(long length, unsigned dpi) {
    if (dpi == 0) dpi = 96;
    return std::lround(static_cast<double>(length) * dpi / 96.0);
}

Point offset_from(Point anchor, table::PointOffset offset, unsigned dpi) {
    return {anchor.x + at_dpi(offset.dx, dpi), anchor.y + at_dpi(offset.dy, dpi)};
}

platform::Rect area_around(Point anchor, table::Area area, unsigned dpi) {
    return {anchor.x + at_dpi(area.left, dpi), anchor.y + at_dpi(area.top, dpi), anchor.x + at_dpi(area.right, dpi),
            anchor.y + at_dpi(area.bottom, dpi)};
}

const char* like_look_name(LikeLook look) {
    switch (look) {
        case LikeLook::NotLiked: return "not_liked";
        case LikeLook::Liked: return "liked";
        case LikeLook::Unknown: break;
    }
    return "unknown";
}

namespace {

bool close_to(platform::Colour seen, platform::Colour wanted) {
    return std::abs(platform::red_of(seen) - platform::red_of(wanted)) <= table::colour_tolerance &&
           std::abs(platform::green_of(seen) - platform::green_of(wanted)) <= table::colour_tolerance &&
           std::abs(platform::blue_of(seen) - platform::blue_of(wanted)) <= table::colour_tolerance;
}

bool shows(const platform::ScreenImage& screen, Point more, unsigned dpi, const table::Appearance& look) {
    return std::all_of(look.samples.begin(), look.samples.end(), [&](const table::Sample& sample) {
        const Point at = offset_from(more, sample.at, dpi);
        return screen.rect.contains(at.x, at.y) && close_to(screen.at(at.x, at.y), sample.colour);
    });
}

}  // namespace

LikeLook read_like_look(const platform::ScreenImage& screen, Point more, unsigned dpi) {
    const bool plain = shows(screen, more, dpi, table::not_liked_look);
    const bool liked = shows(screen, more, dpi, table::liked_look);
    if (plain == liked) return LikeLook::Unknown;
    return liked ? LikeLook::Liked : LikeLook::NotLiked;
}

namespace {
void put_le(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

// The BMP layout of "Bitmap Storage" (learn.microsoft.com/windows/win32/gdi/bitmap-storage):
// a BITMAPFILEHEADER, a BITMAPINFOHEADER, then the rows bottom-up, each padded to 4 bytes.
bool save_bmp(const platform::ScreenImage& image, const std::string& path) {
    const auto width = static_cast<std::uint32_t>(std::max(0L, image.width()));
    const auto height = static_cast<std::uint32_t>(std::max(0L, image.height()));
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t offset = 14 + 40;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.put('B');
    out.put('M');
    put_le(out, offset + row * height, 4);
    put_le(out, 0, 4);
    put_le(out, offset, 4);
    put_le(out, 40, 4);
    put_le(out, width, 4);
    put_le(out, height, 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
    for (std::uint32_t y = height; y-- > 0;) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const platform::Colour c = image.pixels[y * width + x];
            out.put(static_cast<char>(platform::blue_of(c)));
            out.put(static_cast<char>(platform::green_of(c)));
            out.put(static_cast<char>(platform::red_of(c)));
        }
        for (std::uint32_t pad = width * 3; pad < row; ++pad) out.put('\0');
    }
    return static_cast<bool>(out);
}

}  // namespace wechat::weixin4
