// Finding a control that WeChat 4.x draws out of the tree by its looks in a capture:
// a patch of its colour about its size at the window's DPI, within the area searched.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "wechat/weixin4/popup.h"

using namespace wechat;
using platform::Colour;
using platform::Rect;
using wechat::weixin4::Point;

namespace {

constexpr Colour ground = 0xFFFFFF;
constexpr Colour mark = 0x5B6B8C;
constexpr controls::Looks looks{.colour = 0x576B95, .tolerance = 24, .width = 24, .height = 14};

// A capture of [0, 0, 200, 200] on the ground, with the patches drawn in (later ones
// above), each with two dots of the ground inside.
struct Patch {
    Rect rect;
    Colour colour = mark;
};
platform::ScreenImage capture(const std::vector<Patch>& patches) {
    platform::ScreenImage image;
    image.rect = {0, 0, 200, 200};
    image.pixels.assign(200 * 200, ground);
    for (const auto& patch : patches) {
        for (long y = patch.rect.top; y < patch.rect.bottom; ++y)
            for (long x = patch.rect.left; x < patch.rect.right; ++x) image.pixels[static_cast<size_t>(y * 200 + x)] = patch.colour;
        const long cy = patch.rect.center_y(), cx = patch.rect.center_x();
        for (const long dx : {-4L, 4L}) image.pixels[static_cast<size_t>(cy * 200 + cx + dx)] = ground;
    }
    return image;
}

std::optional<Point> found(const std::vector<Patch>& patches, unsigned dpi = 96, Rect area = {0, 0, 200, 200},
                           Point expected = {100, 100}) {
    return weixin4::find_by_looks(capture(patches), area, looks, dpi, expected);
}

}  // namespace

TEST(Weixin4Looks, APatchOfTheColourAndSizeAtTheDpiIsFoundAtItsCentre) {
    struct Case {
        unsigned dpi;
        Rect rect;
    };
    for (const Case& c : {Case{96, {50, 60, 74, 74}}, Case{144, {50, 60, 86, 81}}, Case{192, {10, 10, 58, 38}},
                          Case{96, {50, 60, 71, 76}}}) {  // a few pixels off the size still is it
        SCOPED_TRACE(c.dpi);
        const auto at = found({{c.rect}}, c.dpi);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at, (Point{c.rect.center_x(), c.rect.center_y()}));
    }
}

TEST(Weixin4Looks, WhatIsNotItIsNotFound) {
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        unsigned dpi;
        Rect area;
    };
    const Case cases[] = {
        {"nothing drawn", {}, 96, {0, 0, 200, 200}},
        {"too small", {{{50, 60, 62, 67}}}, 96, {0, 0, 200, 200}},
        {"too large", {{{50, 60, 90, 90}}}, 96, {0, 0, 200, 200}},
        {"the 100 % size at 200 %", {{{50, 60, 74, 74}}}, 192, {0, 0, 200, 200}},
        {"another colour", {{{50, 60, 74, 74}, 0x4C4C4C}}, 96, {0, 0, 200, 200}},
        {"just beyond the tolerance", {{{50, 60, 74, 74}, 0x576B95 + 25}}, 96, {0, 0, 200, 200}},
        {"half of it outside the area", {{{50, 60, 74, 74}}}, 96, {62, 0, 200, 200}},
        {"outside the area", {{{50, 60, 74, 74}}}, 96, {100, 0, 200, 200}},
        {"the area outside the capture", {{{50, 60, 74, 74}}}, 96, {300, 300, 400, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found(c.patches, c.dpi, c.area), std::nullopt);
    }
}

// Of two patches that both look right, the one nearer to where the table expects it.
TEST(Weixin4Looks, OfTwoPatchesTheOneNearerTheExpectedPointCounts) {
    const std::vector<Patch> two{{{20, 20, 44, 34}}, {{150, 150, 174, 164}}};
    EXPECT_EQ(found(two, 96, {0, 0, 200, 200}, {40, 30}), (Point{32, 27}));
    EXPECT_EQ(found(two, 96, {0, 0, 200, 200}, {190, 190}), (Point{162, 157}));
}

TEST(Weixin4Looks, AnAreaOffTheAnchorScalesWithTheDpi) {
    const Rect post{100, 200, 500, 420};
    const controls::Area strip{{controls::Corner::TopRight, -64, 0}, {controls::Corner::BottomRight, 0, 0}};
    EXPECT_EQ(weixin4::area_of(post, strip, 96), (Rect{436, 200, 500, 420}));
    EXPECT_EQ(weixin4::area_of(post, strip, 144), (Rect{404, 200, 500, 420}));
}
