// The user's own folders, worked out by one rule for every part of the system: the XDG variable
// when it names an absolute folder, else the usual place under HOME when HOME is absolute, else
// none. A relative or empty value would put files wherever the program happens to run, so it
// counts as unset. The runtime folder has no place under HOME: a folder there outlives the
// session and may lie on a shared disk, so without XDG_RUNTIME_DIR there is none.
#pragma once

#include <string>

namespace qzs::base {

enum class UserFolder {
    kConfig,   // $XDG_CONFIG_HOME, else $HOME/.config
    kCache,    // $XDG_CACHE_HOME, else $HOME/.cache
    kRuntime,  // $XDG_RUNTIME_DIR, else none
};

// The folder without a separator at its end, or empty when the rule names none. lookup reads a
// variable (the process's environment when null; tests hand a table of their own).
using EnvironmentLookup = const char* (*)(const char* name);
std::string UserFolderPath(UserFolder kind, EnvironmentLookup lookup = nullptr);

}  // namespace qzs::base
