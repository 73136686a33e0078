// UTF-8 (our strings) and UTF-16 (the system's wide strings), and system error texts.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// Ill-formed input becomes U+FFFD; never fails.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "what: the system's message (code N)" for a GetLastError or HRESULT code.
std::string error_text(const std::string& what, unsigned long code);
// The same with GetLastError().
std::string last_error_text(const std::string& what);

}  // namespace platform::win32
