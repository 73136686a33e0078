// config.ini is a file anyone may edit by hand: any bytes must end in its System
// section or in a ConfigError, never in a crash, a hang or another kind of failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& [key, value] : app::config::parse(text)) {
            // Keys are found by their lower-case names and never hold a separator.
            if (key.empty() || key.find_first_of("=:ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos) {
                std::fprintf(stderr, "bad key '%s'\n", key.c_str());
                std::abort();
            }
        }
    } catch (const app::config::ConfigError&) {
    }
    return 0;
}
