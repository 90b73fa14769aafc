// Command tables a test makes of its own, laid out as the built-in one: the test's records in
// their groups, each group closed by an end record, then the catch-all record. Records come from
// rows with their columns named (Describe).
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "programming/command_table.h"

namespace qzs::testing {

// Group g holds the given records from its first number on; the other groups are empty.
inline CommandTable MakeTable(const std::map<int, std::vector<CommandDescriptor>>& groups) {
    std::vector<CommandDescriptor> records;
    for (int g = 0; g < static_cast<int>(kCommandGroupCount); ++g) {
        if (auto it = groups.find(g); it != groups.end()) {
            records.insert(records.end(), it->second.begin(), it->second.end());
        }
        records.push_back(Describe({.end = true}));
    }
    records.push_back(Describe({.slot = 0x3C}));  // the slot that always refuses
    return CommandTable(std::move(records));
}

// Group 0 holds the given records as *000, *001, ...
inline CommandTable TableOfGroupZero(const std::vector<CommandDescriptor>& commands) {
    return MakeTable({{0, commands}});
}

}  // namespace qzs::testing
