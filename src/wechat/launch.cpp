#include "wechat/launch.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/services.h"

namespace wechat::launch {

namespace {

std::vector<long> version_parts(const std::string& version) {
    std::vector<long> parts;
    std::stringstream in(version);
    std::string part;
    while (std::getline(in, part, '.')) {
        try {
            parts.push_back(std::stol(part));
        } catch (const std::exception&) {
            parts.push_back(0);
        }
    }
    return parts;
}

}  // namespace

void start_one(const std::string& path) {
    try {
        platform::services().processes->start_detached(path);
    } catch (const std::exception& failure) {
        app::log_line(fmt::format("Failed to start WeChat from {}: {}", path, failure.what()));
    }
}

bool version_older(const std::string& a, const std::string& b) {
    auto left = version_parts(a);
    auto right = version_parts(b);
    const size_t size = std::max(left.size(), right.size());
    left.resize(size, 0);
    right.resize(size, 0);
    return left < right;
}

}  // namespace wechat::launch
