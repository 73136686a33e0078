#include "store/list_literal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <utf8proc.h>

namespace store::list_literal {

namespace {

// --- writing ---------------------------------------------------------------------

// Python's str.isprintable for one code point: everything but the Other and Separator
// categories, the plain blank excepted.
bool is_printable(utf8proc_int32_t code_point) {
    if (code_point == ' ') return true;
    switch (utf8proc_category(code_point)) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_ZS:
            return false;
        default:
            return true;
    }
}

void append_hex_escape(std::string& out, utf8proc_int32_t code_point) {
    char buffer[16];
    if (code_point < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code_point));
    else if (code_point < 0x10000)
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code_point));
    else
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(code_point));
    out += buffer;
}

void write_text(std::string& out, std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    out += quote;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        utf8proc_int32_t code_point = 0;
        const auto length = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i),
                                             &code_point);
        if (length <= 0) throw std::invalid_argument("text is not valid UTF-8");
        if (code_point == quote || code_point == '\\') {
            out += '\\';
            out += static_cast<char>(code_point);
        } else if (code_point == '\t') {
            out += "\\t";
        } else if (code_point == '\n') {
            out += "\\n";
        } else if (code_point == '\r') {
            out += "\\r";
        } else if (code_point < 0x20 || code_point == 0x7f) {
            append_hex_escape(out, code_point);
        } else if (code_point < 0x7f || is_printable(code_point)) {
            out.append(text.substr(i, static_cast<size_t>(length)));
        } else {
            append_hex_escape(out, code_point);
        }
        i += static_cast<size_t>(length);
    }
    out += quote;
}

// Python's float repr: the shortest digits that read back to the same double, in
// exponent form when the decimal point would sit more than 4 places before the first
// digit or more than 16 after it.
void write_float(std::string& out, double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("a number that is not finite has no text form");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));  // "-d.ddde+XX"
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    std::string digits(1, text[0]);
    if (e > 1) digits += text.substr(2, e - 2);
    int exponent = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
    if (text[e + 1] == '-') exponent = -exponent;

    const int point = exponent + 1;  // digits before the decimal point
    const int digit_count = static_cast<int>(digits.size());
    if (point <= -4 || point > 16) {
        out += digits[0];
        if (digit_count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char exponent_text[16];
        std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        out += exponent_text;
    } else if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= digit_count) {
        out += digits;
        out.append(static_cast<size_t>(point - digit_count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point));
    }
}

void write_value(std::string& out, const Json& value, int depth) {
    switch (value.type()) {
        case Json::value_t::null: out += "None"; return;
        case Json::value_t::boolean: out += value.get<bool>() ? "True" : "False"; return;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float: write_float(out, value.get<double>()); return;
        case Json::value_t::string: write_text(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::array:
        case Json::value_t::object: break;
        default: throw std::invalid_argument("a value of this kind has no text form");
    }
    if (depth >= max_depth) throw std::invalid_argument("lists and objects are nested too deeply");
    const bool is_list = value.is_array();
    out += is_list ? '[' : '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        if (!is_list) {
            write_text(out, it.key());
            out += ": ";
        }
        write_value(out, *it, depth + 1);
    }
    out += is_list ? ']' : '}';
}

// --- reading ---------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) {
    return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A recursive descent reader over Python's literal notation for lists, dicts, texts,
// numbers, True, False and None. Every step either moves forward or fails, and nesting
// is bounded, so no input makes it loop or exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Json> read_list_document() {
        skip_blanks();
        if (peek() != '[') return std::nullopt;
        Json list;
        if (!read_value(list, 0)) return std::nullopt;
        skip_blanks();
        if (pos_ != text_.size()) return std::nullopt;
        return list;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool at_end() const { return pos_ >= text_.size(); }
    void skip_blanks() {
        while (!at_end() && is_blank(text_[pos_])) ++pos_;
    }

    bool read_value(Json& out, int depth) {
        if (at_end()) return false;
        const char c = text_[pos_];
        if (c == '[' || c == '{') {
            if (depth >= max_depth) return false;
            return c == '[' ? read_list(out, depth) : read_object(out, depth);
        }
        if (c == '\'' || c == '"') {
            std::string text;
            if (!read_text(text)) return false;
            out = std::move(text);
            return true;
        }
        if (c == '-' || c == '+' || c == '.' || is_digit(c)) return read_number(out);
        return read_keyword(out);
    }

    bool read_list(Json& out, int depth) {
        ++pos_;  // '['
        out = Json::array();
        skip_blanks();
        while (peek() != ']') {
            Json element;
            if (!read_value(element, depth + 1)) return false;
            out.push_back(std::move(element));
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                skip_blanks();
            } else if (peek() != ']') {
                return false;
            }
        }
        ++pos_;  // ']'
        return true;
    }

    bool read_object(Json& out, int depth) {
        ++pos_;  // '{'
        out = Json::object();
        skip_blanks();
        while (peek() != '}') {
            std::string key;
            if (peek() != '\'' && peek() != '"') return false;  // only text keys
            if (!read_text(key)) return false;
            skip_blanks();
            if (peek() != ':') return false;
            ++pos_;
            skip_blanks();
            Json value;
            if (!read_value(value, depth + 1)) return false;
            out[key] = std::move(value);  // a repeated key keeps its place and takes the last value
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                skip_blanks();
            } else if (peek() != '}') {
                return false;
            }
        }
        ++pos_;  // '}'
        return true;
    }

    bool read_keyword(Json& out) {
        size_t end = pos_;
        while (end < text_.size() && is_name_char(text_[end])) ++end;
        const std::string_view word = text_.substr(pos_, end - pos_);
        if (word == "True") out = true;
        else if (word == "False") out = false;
        else if (word == "None") out = nullptr;
        else return false;
        pos_ = end;
        return true;
    }

    // Appends a code point as UTF-8; surrogates and values beyond Unicode have none.
    static bool append_code_point(std::string& out, std::uint32_t code_point) {
        if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
        utf8proc_uint8_t buffer[4];
        const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
        return true;
    }

    bool read_hex(std::string& out, int digits) {
        if (text_.size() - pos_ < static_cast<size_t>(digits)) return false;
        std::uint32_t code_point = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = hex_digit(text_[pos_ + static_cast<size_t>(i)]);
            if (digit < 0) return false;
            code_point = code_point * 16 + static_cast<std::uint32_t>(digit);
        }
        pos_ += static_cast<size_t>(digits);
        return append_code_point(out, code_point);
    }

    // After the backslash.
    bool read_escape(std::string& out) {
        if (at_end()) return false;
        const char c = text_[pos_++];
        switch (c) {
            case '\n': return true;  // a line continued
            case '\\': out += '\\'; return true;
            case '\'': out += '\''; return true;
            case '"': out += '"'; return true;
            case 'a': out += '\a'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'v': out += '\v'; return true;
            case 'x': return read_hex(out, 2);
            case 'u': return read_hex(out, 4);
            case 'U': return read_hex(out, 8);
            case 'N': return false;  // named characters are not supported
            default: break;
        }
        if (c >= '0' && c <= '7') {
            std::uint32_t code_point = static_cast<std::uint32_t>(c - '0');
            for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                code_point = code_point * 8 + static_cast<std::uint32_t>(text_[pos_++] - '0');
            return append_code_point(out, code_point);
        }
        // An unknown escape keeps its backslash, as Python does; the character after it
        // is read again as an ordinary one.
        out += '\\';
        --pos_;
        return true;
    }

    bool read_text(std::string& out) {
        const char quote = text_[pos_++];
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == quote) {
                ++pos_;
                return true;
            }
            if (c == '\n' || c == '\r') return false;  // a text ends on its own line
            if (c == '\\') {
                ++pos_;
                if (!read_escape(out)) return false;
                continue;
            }
            utf8proc_int32_t code_point = 0;
            const auto length =
                utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + pos_),
                                 static_cast<utf8proc_ssize_t>(text_.size() - pos_), &code_point);
            if (length <= 0) return false;
            out.append(text_.substr(pos_, static_cast<size_t>(length)));
            pos_ += static_cast<size_t>(length);
        }
        return false;
    }

    // Digits with single underscores between them; appended to out without them.
    bool read_digits(std::string& out) {
        if (!is_digit(peek())) return false;
        out += text_[pos_++];
        while (true) {
            if (is_digit(peek())) {
                out += text_[pos_++];
            } else if (peek() == '_' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
                ++pos_;
            } else {
                return true;
            }
        }
    }

    bool read_number(Json& out) {
        bool negative = false;
        if (peek() == '-' || peek() == '+') {
            negative = text_[pos_++] == '-';
            skip_blanks();
        }
        std::string whole, fraction, exponent;
        bool has_point = false, has_exponent = false;
        if (is_digit(peek()) && !read_digits(whole)) return false;
        if (peek() == '.') {
            has_point = true;
            ++pos_;
            if (is_digit(peek()) && !read_digits(fraction)) return false;
        }
        if (whole.empty() && fraction.empty()) return false;
        if (peek() == 'e' || peek() == 'E') {
            has_exponent = true;
            ++pos_;
            if (peek() == '-' || peek() == '+') exponent += text_[pos_++];
            if (!read_digits(exponent)) return false;
        }
        if (is_name_char(peek()) || peek() == '.') return false;  // 1j, 0x1f, 1.2.3

        if (!has_point && !has_exponent) return make_integer(out, whole, negative);
        std::string number = negative ? "-" : "";
        number += whole.empty() ? "0" : whole;
        number += '.';
        number += fraction.empty() ? "0" : fraction;
        if (has_exponent) number += 'e' + exponent;
        double value = 0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        if (result.ec != std::errc() || !std::isfinite(value)) return false;
        out = value;
        return true;
    }

    static bool make_integer(Json& out, const std::string& digits, bool negative) {
        if (digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos)
            return false;  // 007 is no decimal integer
        std::uint64_t magnitude = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (result.ec != std::errc()) return false;
        constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (negative) {
            if (magnitude > int64_max + 1) return false;
            out = static_cast<std::int64_t>(0 - magnitude);
        } else if (magnitude <= int64_max) {
            out = static_cast<std::int64_t>(magnitude);
        } else {
            out = magnitude;
        }
        return true;
    }
};

}  // namespace

std::string write(const Json& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

std::string text_form(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return write(value);
}

std::optional<Json> read(std::string_view text) { return Reader(text).read_list_document(); }

Json convert_to_list_if_needed(Json value) {
    if (!value.is_string()) return value;
    if (auto list = read(value.get_ref<const std::string&>())) return std::move(*list);
    return value;
}

}  // namespace store::list_literal
