// The control table as the tasks read it: each family's built-in entries (its folder's
// controls.cpp), with the correction file's entries in place.
#include "wechat/controls.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

namespace wechat::controls {

TaskControl control(const char* key, View view, Lookup lookup, const char* about) {
    TaskControl entry;
    static_cast<Alternative&>(entry) = std::move(lookup);
    entry.key = key;
    entry.about = about;
    entry.view = view;
    return entry;
}

TaskControl control_with(const char* key, View view, std::vector<Alternative> ways, const char* about) {
    TaskControl entry;
    entry.key = key;
    entry.about = about;
    entry.view = view;
    return with_alternatives(std::move(entry), std::move(ways));
}

namespace {

std::vector<long> version_parts(std::string_view version) {
    std::vector<long> parts;
    long part = 0;
    bool digits = false;
    for (const char c : version) {
        if (c >= '0' && c <= '9') {
            part = part * 10 + (c - '0');
            digits = true;
        } else if (c == '.') {
            parts.push_back(part);
            part = 0;
            digits = false;
        } else {
            break;  // a suffix ("4.1.8 beta") says nothing of the order
        }
    }
    if (digits || !parts.empty()) parts.push_back(part);
    return parts;
}

// Told on the task's thread, read by any lookup (the stop watcher's too): under a lock.
struct CurrentVariant {
    std::mutex mutex;
    Variant variant;
};
CurrentVariant& variant_now() {
    static CurrentVariant current;
    return current;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    const auto left = version_parts(a);
    const auto right = version_parts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long l = i < left.size() ? left[i] : 0;
        const long r = i < right.size() ? right[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

bool holds_for(const Alternative& alternative, const Variant& variant) {
    if (!variant.version.empty()) {
        if (alternative.from_version && compare_versions(variant.version, *alternative.from_version) < 0) return false;
        if (alternative.below_version && compare_versions(variant.version, *alternative.below_version) >= 0) return false;
    }
    return variant.language.empty() || !alternative.language || *alternative.language == variant.language;
}

std::vector<Alternative> alternatives(const TaskControl& entry) {
    std::vector<Alternative> all{static_cast<const Alternative&>(entry)};
    all.insert(all.end(), entry.more.begin(), entry.more.end());
    return all;
}

std::vector<std::pair<size_t, Alternative>> alternatives_for(const TaskControl& entry, const Variant& variant) {
    std::vector<std::pair<size_t, Alternative>> holding;
    const auto all = alternatives(entry);
    for (size_t i = 0; i < all.size(); ++i)
        if (holds_for(all[i], variant)) holding.emplace_back(i, all[i]);
    return holding;
}

TaskControl with_alternatives(TaskControl entry, std::vector<Alternative> ways) {
    if (ways.empty()) ways.emplace_back();
    static_cast<Alternative&>(entry) = ways.front();
    entry.more.assign(ways.begin() + 1, ways.end());
    return entry;
}

Alternative for_chat(Alternative alternative, const std::string& chat_name) {
    if (alternative.name && *alternative.name == chat_name_placeholder) alternative.name = chat_name;
    return alternative;
}

std::string describe(const Alternative& alternative) {
    std::string text = platform::control_type_name(alternative.type);
    if (alternative.name) text += " Name " + *alternative.name;
    if (alternative.class_name) text += " class " + *alternative.class_name;
    if (alternative.automation_id) text += " AutomationId " + *alternative.automation_id;
    if (alternative.from_version) text += ", from " + *alternative.from_version;
    if (alternative.below_version) text += ", below " + *alternative.below_version;
    if (alternative.language) text += ", " + *alternative.language;
    switch (alternative.evidence) {
        case Evidence::Reported: break;
        case Evidence::Guessed: text += " (guessed)"; break;
        case Evidence::Calibrated: text += " (calibrated)"; break;
        case Evidence::Corrected: text += " (controls.json)"; break;
    }
    return text;
}

void set_current_variant(Variant variant) {
    auto& current = variant_now();
    std::lock_guard lock(current.mutex);
    current.variant = std::move(variant);
}

Variant current_variant() {
    auto& current = variant_now();
    std::lock_guard lock(current.mutex);
    return current.variant;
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

TaskControl by_looks(const char* key, View view, const char* anchor, Offset offset, Area area, Looks looks,
                     const char* about) {
    TaskControl entry = at_offset(key, view, anchor, offset, about);
    entry.area = area;
    entry.looks = looks;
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

std::string language_of_names(FamilyId family, const std::vector<std::string>& names) {
    std::string best;
    size_t best_count = 0;
    for (const char* language : languages) {
        size_t count = 0;
        for (const auto& entry : entries(family)) {
            if (entry.view != View::Main) continue;
            for (const auto& way : alternatives(entry))
                if (way.language && *way.language == language && way.name &&
                    std::find(names.begin(), names.end(), *way.name) != names.end())
                    ++count;
        }
        if (count > best_count) {
            best = language;
            best_count = count;
        }
    }
    return best;
}

int search_depth_of(FamilyId family, const Alternative& wanted) {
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
