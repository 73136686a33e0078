#include "core/zip.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <zlib.h>

namespace app::zip {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint16_t version_needed = 20;  // 2.0: deflate
constexpr std::uint16_t utf8_names = 1u << 11;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
std::uint32_t get16(const std::string& in, size_t at) {
    return static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8);
}
std::uint32_t get32(const std::string& in, size_t at) { return get16(in, at) | (get16(in, at + 2) << 16); }

// Raw deflate (no zlib header), as zip's method 8 wants: zlib.h, deflateInit2 with
// negative windowBits.
std::optional<std::string> deflated(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> inflated(const std::string& data, size_t size) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    std::string out(size, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != size) return std::nullopt;
    return out;
}

std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// MS-DOS date and time (APPNOTE 4.4.6): seconds / 2, from 1980.
std::uint16_t dos_time(const std::tm& t) {
    return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}
std::uint16_t dos_date(const std::tm& t) {
    const int year = t.tm_year + 1900 < 1980 ? 0 : t.tm_year + 1900 - 1980;
    return static_cast<std::uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

}  // namespace

bool write(const std::filesystem::path& path, const std::vector<Entry>& entries, const std::tm& local_time) {
    std::string file;
    std::string central;
    for (const auto& entry : entries) {
        const auto packed = deflated(entry.data);
        if (!packed) return false;
        const std::uint32_t offset = static_cast<std::uint32_t>(file.size());
        const std::uint32_t crc = crc_of(entry.data);
        auto header = [&](std::string& out, bool is_central) {
            put32(out, is_central ? central_signature : local_signature);
            if (is_central) put16(out, version_needed);  // made by: MS-DOS, 2.0
            put16(out, version_needed);
            put16(out, utf8_names);
            put16(out, method_deflated);
            put16(out, dos_time(local_time));
            put16(out, dos_date(local_time));
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(packed->size()));
            put32(out, static_cast<std::uint32_t>(entry.data.size()));
            put16(out, static_cast<std::uint32_t>(entry.name.size()));
            put16(out, 0);  // extra field
            if (is_central) {
                put16(out, 0);  // comment
                put16(out, 0);  // disk
                put16(out, 0);  // internal attributes
                put32(out, 0);  // external attributes
                put32(out, offset);
            }
            out += entry.name;
        };
        header(file, false);
        file += *packed;
        header(central, true);
    }
    const std::uint32_t central_offset = static_cast<std::uint32_t>(file.size());
    file += central;
    put32(file, end_signature);
    put16(file, 0);
    put16(file, 0);
    put16(file, static_cast<std::uint32_t>(entries.size()));
    put16(file, static_cast<std::uint32_t>(entries.size()));
    put32(file, static_cast<std::uint32_t>(central.size()));
    put32(file, central_offset);
    put16(file, 0);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return false;
    }
    return true;
}

std::optional<std::vector<Entry>> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 22) return std::nullopt;
    const size_t end = file.size() - 22;  // no archive comment: write makes none
    if (get32(file, end) != end_signature) return std::nullopt;
    const size_t count = get16(file, end + 10);
    size_t at = get32(file, end + 16);
    std::vector<Entry> entries;
    for (size_t i = 0; i < count; ++i) {
        if (at + 46 > file.size() || get32(file, at) != central_signature) return std::nullopt;
        const auto method = get16(file, at + 10);
        const size_t packed_size = get32(file, at + 20);
        const size_t size = get32(file, at + 24);
        const size_t name_length = get16(file, at + 28);
        const size_t skip = name_length + get16(file, at + 30) + get16(file, at + 32);
        const size_t local = get32(file, at + 42);
        if (at + 46 + name_length > file.size() || local + 30 > file.size()) return std::nullopt;
        Entry entry{file.substr(at + 46, name_length), {}};
        const size_t data_at = local + 30 + get16(file, local + 26) + get16(file, local + 28);
        if (data_at + packed_size > file.size()) return std::nullopt;
        const std::string packed = file.substr(data_at, packed_size);
        if (method == method_stored) {
            entry.data = packed;
        } else if (method == method_deflated) {
            auto data = inflated(packed, size);
            if (!data) return std::nullopt;
            entry.data = std::move(*data);
        } else {
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
        at += 46 + skip;
    }
    return entries;
}

}  // namespace app::zip
