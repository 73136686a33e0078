// Generic table access for the page's own tables. Rows and conditions are JSON objects
// whose key order is the order of the columns in the statement; fields is "*" (or null)
// or a list of column names. Every name must be a plain identifier and every value is a
// bound parameter. Failures are written to the log and give the failure result.
#pragma once

#include <string>
#include <string_view>

#include "platform/bridge.h"

namespace store::db_utils {

using platform::Json;

// The new row's id, or null after a failure.
Json insert(const std::string& table_name, const Json& row);
void update(const std::string& table_name, const Json& row);
void remove(const std::string& table_name, const Json& id);
// A list of row objects; an empty list after a failure.
Json select(const std::string& table_name, const Json& conditions = nullptr, const Json& fields = "*");
// One row object, or null when no row matches or after a failure.
Json select_one(const std::string& table_name, const Json& conditions = nullptr,
                const Json& fields = "*");

// Whether a table or column name may go into a statement's text: ASCII letters, digits
// and underscores, not beginning with a digit.
bool is_plain_identifier(std::string_view name);

}  // namespace store::db_utils
