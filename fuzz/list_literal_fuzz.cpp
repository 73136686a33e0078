// The list-literal reader takes text that any page or outside tool may have stored in a
// table. It must never crash or loop, and what it accepts must survive a trip through
// the writer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "store/list_literal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace literal = store::list_literal;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = literal::read(text);
    if (!value) return 0;
    if (!value->is_array()) std::abort();
    const std::string written = literal::write(*value);
    const auto again = literal::read(written);
    if (!again || *again != *value || literal::write(*again) != written) {
        std::fprintf(stderr, "round trip changed the value:\n  written: %s\n", written.c_str());
        std::abort();
    }
    return 0;
}
