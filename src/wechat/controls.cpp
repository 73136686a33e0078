// The control table as the tasks read it: each family's built-in entries (its folder's
// controls.cpp), with the correction file's entries in place.
#include "wechat/controls.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace wechat::controls {

TaskControl control(const char* key, View view, Lookup lookup, const char* about) {
    TaskControl entry;
    entry.key = key;
    entry.about = about;
    entry.type = lookup.type;
    entry.name = std::move(lookup.name);
    entry.class_name = std::move(lookup.class_name);
    entry.automation_id = std::move(lookup.automation_id);
    entry.view = view;
    entry.search_depth = lookup.search_depth;
    return entry;
}

TaskControl at_offset(const char* key, View view, const char* anchor, Offset offset, const char* about) {
    TaskControl entry;
    entry.key = key;
    entry.about = about;
    entry.view = view;
    entry.anchor = anchor;
    entry.offset = offset;
    return entry;
}

namespace {

struct FamilyTable {
    std::vector<TaskControl> built_in;
    std::vector<TaskControl> current;
    std::vector<Origin> origins;  // of current, index by index
};

FamilyTable make_table(std::vector<TaskControl> entries) {
    FamilyTable table{entries, entries, std::vector<Origin>(entries.size(), Origin::BuiltIn)};
    return table;
}

// The tables are made once, at the first use; the correction file is read at start,
// before any task runs, and tests reset them between cases: no lock.
FamilyTable& table(FamilyId family) {
    static std::array<FamilyTable, 2> tables{
        make_table(built_in_entries(FamilyId::WeChat3)),
        make_table(built_in_entries(FamilyId::Weixin4)),
    };
    return tables[family == FamilyId::WeChat3 ? 0 : 1];
}

std::optional<size_t> index_of(const std::vector<TaskControl>& entries, std::string_view key) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key) return i;
    return std::nullopt;
}

}  // namespace

const Family* family_named(std::string_view label) {
    for (const auto* family : families)
        if (label == family->label) return family;
    return nullptr;
}

std::span<const TaskControl> built_in(FamilyId family) { return table(family).built_in; }

const std::vector<TaskControl>& entries(FamilyId family) { return table(family).current; }

const TaskControl& entry(FamilyId family, std::string_view key) {
    const auto& current = table(family).current;
    const auto index = index_of(current, key);
    if (!index)
        throw std::logic_error("the control table of " + std::string(controls::family(family).label) +
                               " has no entry " + std::string(key));
    return current[*index];
}

Origin origin(FamilyId family, std::string_view key) {
    auto& t = table(family);
    const auto index = index_of(t.current, key);
    return index ? t.origins[*index] : Origin::BuiltIn;
}

int search_depth_of(FamilyId family, const TaskControl& wanted) {
    return wanted.search_depth > 0 ? wanted.search_depth : controls::family(family).default_search_depth;
}

bool correct(FamilyId family, const TaskControl& corrected) {
    auto& t = table(family);
    const auto index = index_of(t.current, corrected.key);
    if (!index) return false;
    t.current[*index] = corrected;
    t.origins[*index] = Origin::CorrectionFile;
    return true;
}

void reset_to_built_in() {
    for (const auto* family : families) {
        auto& t = table(family->id);
        t.current = t.built_in;
        std::fill(t.origins.begin(), t.origins.end(), Origin::BuiltIn);
    }
}

}  // namespace wechat::controls
