// The log on Windows: the daily log file is written in the ANSI code page, and standard
// output moves to it through the C runtime's descriptors.
#include "platform/log_output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/win32/text.h"

namespace platform {

namespace {

// The code page number of a name as system_code_page() gives it; 0 when it names none.
UINT code_page_number(std::string_view name) {
    if (name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8") return CP_UTF8;
    if (name.size() > 2 && (name.substr(0, 2) == "CP" || name.substr(0, 2) == "cp")) name.remove_prefix(2);
    UINT number = 0;
    if (name.empty()) return 0;
    for (char c : name) {
        if (c < '0' || c > '9' || number > 100000) return 0;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return IsValidCodePage(number) ? number : 0;
}

// Decodes one code point of UTF-8 at text[at]; a broken sequence gives U+FFFF and one byte.
char32_t decode(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5) length = 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFF;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFF;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        ++at;
        return 0xFFFF;
    }
    at += length;
    return code;
}

// Wide text in a code page; false when a character had no form there.
bool encode(UINT code_page, std::wstring_view wide, std::string& out) {
    BOOL used_default = FALSE;
    // Best-fit mappings ("é" as "e") would change the text quietly: a replacement shows it.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL* used = &used_default;
    int length = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                                     0, "?", used);
    const DWORD error = length == 0 ? GetLastError() : ERROR_SUCCESS;
    if (error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER) {
        // Code pages such as GB18030 and UTF-7 take neither flags nor a default character.
        flags = 0;
        used = nullptr;
        length = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    }
    if (length <= 0) return false;
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                        used ? "?" : nullptr, used);
    out += bytes;
    return !used_default;
}

}  // namespace

std::string system_code_page() {
    const UINT ansi = GetACP();
    return ansi == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(ansi);
}

std::string to_code_page(std::string_view utf8, const std::string& code_page) {
    const UINT number = code_page_number(code_page);
    if (number == 0 || number == CP_UTF8 || utf8.empty()) return std::string(utf8);
    std::string out;
    // Whole text first; only text with something the code page cannot hold goes
    // character by character, so that each such character becomes one "?".
    std::string whole;
    bool broken = false;
    for (size_t at = 0; at < utf8.size() && !broken;) broken = decode(utf8, at) == 0xFFFF;
    if (!broken && encode(number, win32::widen(utf8), whole)) return whole;
    for (size_t at = 0; at < utf8.size();) {
        const char32_t code = decode(utf8, at);
        if (code == 0xFFFF) {
            out += '?';
            continue;
        }
        wchar_t units[2];
        size_t count = 1;
        if (code >= 0x10000) {
            units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<wchar_t>(code);
        }
        std::string one;
        if (encode(number, std::wstring_view(units, count), one))
            out += one;
        else
            out += '?';
    }
    return out;
}

OutputHandle redirect_standard_output(const std::filesystem::path& path) {
    int file = -1;
    const errno_t opened = _wsopen_s(&file, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                     _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (opened != 0) throw std::system_error(opened, std::generic_category(), win32::narrow(path.wstring()));
    const int out = _fileno(stdout);
    if (out < 0) {
        // A program without a console has no descriptor under stdout: it gets the file.
        _close(file);
        if (!_wfreopen(path.c_str(), L"ab", stdout))
            throw std::system_error(errno, std::generic_category(), "cannot redirect standard output");
        return -1;
    }
    const int first = _dup(out);
    if (first < 0 || _dup2(file, out) < 0) {
        const int error = errno;
        _close(file);
        if (first >= 0) _close(first);
        throw std::system_error(error, std::generic_category(), "cannot redirect standard output");
    }
    _close(file);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(out)));
    return first;
}

void write_output(OutputHandle output, std::string_view bytes) {
    if (output < 0) return;
    while (!bytes.empty()) {
        const unsigned chunk = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<unsigned>(bytes.size());
        const int written = _write(static_cast<int>(output), bytes.data(), chunk);
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

std::tm local_time(std::time_t t) {
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

unsigned long current_process_id() { return GetCurrentProcessId(); }

}  // namespace platform
