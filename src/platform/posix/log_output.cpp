#include "platform/log_output.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace platform {

namespace {

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

bool is_utf8_name(std::string_view codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

}  // namespace

// The code page of the user's locale, without changing the process's own locale.
std::string system_code_page() {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
}

std::string to_code_page(std::string_view utf8, const std::string& code_page) {
    if (is_utf8_name(code_page)) return std::string(utf8);
    iconv_t converter = iconv_open(code_page.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out;
    std::string buffer(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    while (in_left > 0) {
        char* dest = buffer.data();
        size_t dest_left = buffer.size();
        const size_t result = iconv(converter, &in, &in_left, &dest, &dest_left);
        out.append(buffer.data(), buffer.size() - dest_left);
        if (result != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: a character the code page cannot hold, or broken UTF-8.
        out += '?';
        const size_t skip = std::min(in_left, utf8_sequence_length(static_cast<unsigned char>(*in)));
        in += skip;
        in_left -= skip;
    }
    iconv_close(converter);
    return out;
}

OutputHandle redirect_standard_output(const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) throw std::system_error(errno, std::generic_category(), path.string());
    const int first = ::dup(STDOUT_FILENO);
    if (first < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
        const int error = errno;
        ::close(file);
        if (first >= 0) ::close(first);
        throw std::system_error(error, std::generic_category(), "cannot redirect standard output");
    }
    ::close(file);
    ::fcntl(first, F_SETFD, FD_CLOEXEC);
    return first;
}

void write_output(OutputHandle output, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(output), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

std::tm local_time(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace platform
