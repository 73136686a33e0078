// Zip files of a few entries made in memory: deflate through zlib, the container as
// PKWARE's APPNOTE.TXT (6.3) describes it, names in UTF-8 (general purpose bit 11).
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app::zip {

struct Entry {
    std::string name;  // a relative path with '/' between folders
    std::string data;
};

// Writes the entries to path, each deflated, stamped with this local time; false when
// the file cannot be written (a partial file is removed).
bool write(const std::filesystem::path& path, const std::vector<Entry>& entries, const std::tm& local_time);
// Reads a zip that write made (stored or deflated entries, no ZIP64); nothing when the
// file is not one.
std::optional<std::vector<Entry>> read(const std::filesystem::path& path);

}  // namespace app::zip
