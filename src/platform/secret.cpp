#include "platform/secret.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>

#include "platform/win32/system_dlls.h"
#endif

namespace platform::secret {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

#if defined(_WIN32)

// The bytes of a blob that the system allocated, freed once copied.
std::string take_blob(DATA_BLOB& blob) {
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

// CRYPT32.dll is no KnownDLL: it comes from System32 (platform/win32/system_dlls.h).
using ProtectData = BOOL(WINAPI*)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                  DATA_BLOB*);
using UnprotectData = BOOL(WINAPI*)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID, CRYPTPROTECT_PROMPTSTRUCT*, DWORD,
                                    DATA_BLOB*);

template <class Function>
Function crypt32_function(const char* name) {
    const auto function = win32::system_function<Function>(L"crypt32.dll", name);
    if (!function) throw std::runtime_error(std::string("the system has no ") + name);
    return function;
}

DATA_BLOB blob_of(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max())
        throw std::runtime_error("the value is too long to protect");
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

#endif

}  // namespace

std::string encode_base64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            text += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
    return text;
}

std::string decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) throw std::runtime_error("base64 text of a bad length");
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // Only the last group may end in one or two "=".
        size_t padding = 0;
        if (i + 4 == text.size()) {
            if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int value = k < 4 - padding ? sextet(text[i + k]) : 0;
            if (value < 0) throw std::runtime_error("base64 text with a character outside its alphabet");
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        for (size_t k = 0; k < 3 - padding; ++k)
            bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xff);
    }
    return bytes;
}

#if defined(_WIN32)

std::string protect(std::string_view text) {
    if (text.empty()) return {};
    DATA_BLOB in = blob_of(text);
    DATA_BLOB out{};
    static const auto protect_data = crypt32_function<ProtectData>("CryptProtectData");
    if (!protect_data(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptProtectData failed with error " +
                                 std::to_string(GetLastError()));
    return std::string(protected_prefix) + encode_base64(take_blob(out));
}

std::string unprotect(std::string_view stored) {
    if (!stored.starts_with(protected_prefix)) return std::string(stored);
    const std::string bytes = decode_base64(stored.substr(protected_prefix.size()));
    DATA_BLOB in = blob_of(bytes);
    DATA_BLOB out{};
    static const auto unprotect_data = crypt32_function<UnprotectData>("CryptUnprotectData");
    if (!unprotect_data(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        throw std::runtime_error("CryptUnprotectData failed with error " +
                                 std::to_string(GetLastError()));
    return take_blob(out);
}

#else

// No per-user data protection here: the value is stored like every other setting.
std::string protect(std::string_view text) { return std::string(text); }

// A value protected on Windows cannot be opened here; it is kept as it is.
std::string unprotect(std::string_view stored) { return std::string(stored); }

#endif

}  // namespace platform::secret
