// The screen-reader flag on Windows: SystemParametersInfoW with SPI_GETSCREENREADER and
// SPI_SETSCREENREADER.
#pragma once

#include "platform/accessibility.h"

namespace platform::win32 {

class Win32ScreenReaderFlag final : public ScreenReaderFlag {
public:
    bool is_set() override;
    void set(bool on) override;
};

// The process-wide instance.
Win32ScreenReaderFlag& screen_reader_flag();

}  // namespace platform::win32
