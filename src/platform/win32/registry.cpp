#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

// A string value in one registry view; Missing for a missing key or value.
RegistryRead read_in_view(HKEY hive, const std::wstring& key, const std::wstring& value, DWORD view) {
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | view;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        LSTATUS status = RegGetValueW(hive, key.c_str(), value.c_str(), flags, nullptr, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return {RegistryRead::Status::Missing, {}};
        if (status != ERROR_SUCCESS) return {RegistryRead::Status::Failed, error_text("RegGetValueW", status)};
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(hive, key.c_str(), value.c_str(), flags, nullptr, text.data(), &bytes);
        if (status == ERROR_MORE_DATA) {  // grew between the two calls
            size = bytes;
            continue;
        }
        if (status == ERROR_FILE_NOT_FOUND) return {RegistryRead::Status::Missing, {}};
        if (status != ERROR_SUCCESS) return {RegistryRead::Status::Failed, error_text("RegGetValueW", status)};
        text.resize(bytes / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return {RegistryRead::Status::Found, narrow(text)};
    }
    return {RegistryRead::Status::Failed, "RegGetValueW: the value keeps changing"};
}

}  // namespace

RegistryRead Win32Registry::read_string(Hive hive, const std::string& key, const std::string& value) {
    const std::wstring wide_key = widen(key);
    const std::wstring wide_value = widen(value);
    if (hive == Hive::CurrentUser) return read_in_view(HKEY_CURRENT_USER, wide_key, wide_value, 0);
    RegistryRead read = read_in_view(HKEY_LOCAL_MACHINE, wide_key, wide_value, RRF_SUBKEY_WOW6464KEY);
    if (read.status != RegistryRead::Status::Missing) return read;
    return read_in_view(HKEY_LOCAL_MACHINE, wide_key, wide_value, RRF_SUBKEY_WOW6432KEY);
}

Win32Registry& registry() {
    static auto* instance = new Win32Registry();
    return *instance;
}

}  // namespace platform::win32
