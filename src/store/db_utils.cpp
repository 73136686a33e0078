#include "store/db_utils.h"

#include <stdexcept>

namespace store::db_utils {

// Placeholders until the table access lands.
namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("table access is not available yet"); }
}  // namespace

Json insert(const std::string&, const Json&) { unavailable(); }
void update(const std::string&, const Json&) { unavailable(); }
void remove(const std::string&, const Json&) { unavailable(); }
Json select(const std::string&, const Json&, const Json&) { unavailable(); }
Json select_one(const std::string&, const Json&, const Json&) { unavailable(); }

}  // namespace store::db_utils
