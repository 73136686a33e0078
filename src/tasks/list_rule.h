// The lists a user types (tags, keywords, excluded tags) are read by one rule
// (app::list_entries). Earlier versions split tag lists at commas alone and keyword lists
// at commas and semicolons, so a stored list may now read as more entries than before.
#pragma once

namespace tasks::list_rule {

// At the first task start after the update: one status line for each stored list that
// now reads as more entries, naming the list and its entries; never again after that
// (the setting list_rule_noted).
void note_lists_read_anew();

}  // namespace tasks::list_rule
