#include <windows.h>

#include "platform/win32/desktop.h"
#include "platform/win32/text.h"

namespace platform::win32 {

namespace {

class Key {
public:
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A string value in one registry view (KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0); Missing
// for a missing key or value. REG_EXPAND_SZ values come expanded.
RegistryRead read_in_view(HKEY hive, const std::wstring& key_path, const std::wstring& value, REGSAM view) {
    Key key;
    const LSTATUS opened = RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_QUERY_VALUE | view, key.put());
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) return {RegistryRead::Status::Missing, {}};
    if (opened != ERROR_SUCCESS) return {RegistryRead::Status::Failed, error_text("RegOpenKeyExW", opened)};
    const DWORD flags = RRF_RT_REG_SZ;
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        LSTATUS status = RegGetValueW(key.get(), nullptr, value.c_str(), flags, nullptr, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return {RegistryRead::Status::Missing, {}};
        if (status != ERROR_SUCCESS) return {RegistryRead::Status::Failed, error_text("RegGetValueW", status)};
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        status = RegGetValueW(key.get(), nullptr, value.c_str(), flags, nullptr, text.data(), &bytes);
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
    RegistryRead read = read_in_view(HKEY_LOCAL_MACHINE, wide_key, wide_value, KEY_WOW64_64KEY);
    if (read.status != RegistryRead::Status::Missing) return read;
    return read_in_view(HKEY_LOCAL_MACHINE, wide_key, wide_value, KEY_WOW64_32KEY);
}

Win32Registry& registry() {
    static auto* instance = new Win32Registry();
    return *instance;
}

}  // namespace platform::win32
