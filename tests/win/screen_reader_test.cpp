// The screen-reader flag through SystemParametersInfoW, and the switch over it: what it
// sets, SystemParametersInfoW(SPI_GETSCREENREADER) reads back.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/services.h"
#include "platform/win32/accessibility.h"
#include "wechat/screen_reader.h"

namespace {

namespace fs = std::filesystem;

bool system_flag() {
    BOOL on = FALSE;
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETSCREENREADER, 0, &on, 0));
    return on != FALSE;
}

void set_system_flag(bool on) {
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENREADER, on ? TRUE : FALSE, nullptr, SPIF_SENDCHANGE));
}

struct ScreenReaderWin : ::testing::Test {
    platform::Services saved = platform::services();
    bool before = false;
    fs::path marker;

    void SetUp() override {
        before = system_flag();
        set_system_flag(false);
        platform::services().screen_reader = &platform::win32::screen_reader_flag();
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        marker = fs::path(base) / (L"读屏标记 " + std::to_wstring(GetCurrentProcessId()));
        fs::remove(marker);
    }
    void TearDown() override {
        fs::remove(marker);
        set_system_flag(before);
        platform::services() = saved;
    }
};

}  // namespace

TEST_F(ScreenReaderWin, TheFlagReadsBackAsSetAndCleared) {
    auto& flag = platform::win32::screen_reader_flag();
    flag.set(true);
    EXPECT_TRUE(system_flag());
    EXPECT_TRUE(flag.is_set());
    flag.set(false);
    EXPECT_FALSE(system_flag());
    EXPECT_FALSE(flag.is_set());
}

TEST_F(ScreenReaderWin, TheSwitchSetsTheSystemFlagWithItsMarkerAndClearsBoth) {
    EXPECT_TRUE(wechat::screen_reader::switch_on(marker));
    EXPECT_TRUE(system_flag());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(wechat::screen_reader::switch_off(marker));
    EXPECT_FALSE(system_flag());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ScreenReaderWin, AFlagSetByAnotherProgramIsNeitherTakenNorCleared) {
    set_system_flag(true);
    EXPECT_FALSE(wechat::screen_reader::switch_on(marker));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(wechat::screen_reader::switch_off(marker));
    EXPECT_TRUE(system_flag());
}
