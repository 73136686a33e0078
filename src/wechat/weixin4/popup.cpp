#include "wechat/weixin4/popup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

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

platform::Rect area_of(const platform::Rect& anchor, const controls::Area& area, unsigned dpi) {
    const auto corner_point = [&](const controls::Offset& at) {
        using controls::Corner;
        const bool right = at.corner == Corner::TopRight || at.corner == Corner::BottomRight;
        const bool bottom = at.corner == Corner::BottomLeft || at.corner == Corner::BottomRight;
        return Point{(right ? anchor.right : anchor.left) + at_dpi(at.dx, dpi),
                     (bottom ? anchor.bottom : anchor.top) + at_dpi(at.dy, dpi)};
    };
    const Point from = corner_point(area.from), to = corner_point(area.to);
    return {from.x, from.y, to.x, to.y};
}

namespace {

bool within(platform::Colour seen, platform::Colour wanted, int tolerance) {
    return std::abs(platform::red_of(seen) - platform::red_of(wanted)) <= tolerance &&
           std::abs(platform::green_of(seen) - platform::green_of(wanted)) <= tolerance &&
           std::abs(platform::blue_of(seen) - platform::blue_of(wanted)) <= tolerance;
}

bool about(long seen, long wanted) { return std::labs(seen - wanted) <= std::max(2L, wanted / 3); }

}  // namespace

// Each patch is a 4-connected set of pixels of the colour; its bounding box is its size,
// so that dots or a word drawn inside it (holes in the set) do not split it.
std::optional<Point> find_by_looks(const platform::ScreenImage& screen, const platform::Rect& area,
                                   const controls::Looks& looks, unsigned dpi, Point expected) {
    const platform::Rect part{std::max(area.left, screen.rect.left), std::max(area.top, screen.rect.top),
                              std::min(area.right, screen.rect.right), std::min(area.bottom, screen.rect.bottom)};
    if (part.left >= part.right || part.top >= part.bottom) return std::nullopt;
    const long width = part.right - part.left, height = part.bottom - part.top;
    const auto index = [&](long x, long y) { return static_cast<size_t>((y - part.top) * width + (x - part.left)); };
    std::vector<char> seen(static_cast<size_t>(width * height), 0);
    const long wanted_width = at_dpi(looks.width, dpi), wanted_height = at_dpi(looks.height, dpi);
    std::optional<Point> best;
    long best_distance = 0;
    std::vector<Point> stack;
    for (long y = part.top; y < part.bottom; ++y) {
        for (long x = part.left; x < part.right; ++x) {
            if (seen[index(x, y)] || !within(screen.at(x, y), looks.colour, looks.tolerance)) continue;
            platform::Rect box{x, y, x + 1, y + 1};
            seen[index(x, y)] = 1;
            stack.assign(1, Point{x, y});
            while (!stack.empty()) {
                const Point at = stack.back();
                stack.pop_back();
                box = {std::min(box.left, at.x), std::min(box.top, at.y), std::max(box.right, at.x + 1),
                       std::max(box.bottom, at.y + 1)};
                const Point next[] = {{at.x + 1, at.y}, {at.x - 1, at.y}, {at.x, at.y + 1}, {at.x, at.y - 1}};
                for (const Point& near : next) {
                    if (!part.contains(near.x, near.y) || seen[index(near.x, near.y)]) continue;
                    if (!within(screen.at(near.x, near.y), looks.colour, looks.tolerance)) continue;
                    seen[index(near.x, near.y)] = 1;
                    stack.push_back(near);
                }
            }
            if (!about(box.right - box.left, wanted_width) || !about(box.bottom - box.top, wanted_height)) continue;
            const Point centre{box.center_x(), box.center_y()};
            const long distance = std::labs(centre.x - expected.x) + std::labs(centre.y - expected.y);
            if (!best || distance < best_distance) {
                best = centre;
                best_distance = distance;
            }
        }
    }
    return best;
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
