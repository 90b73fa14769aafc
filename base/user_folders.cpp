/*
 * Resolves a user folder by trying the kind's XDG variable, then a fixed place under HOME, through
 * a lookup that tests can replace. Each path it finds loses its trailing separators.
 */
#include "base/user_folders.h"

#include <cstdlib>

namespace qzs::base {

namespace {

bool Absolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

const char* ProcessEnvironment(const char* name) {
    return std::getenv(name);
}

}  // namespace

std::string UserFolderPath(UserFolder kind, EnvironmentLookup lookup) {
    if (lookup == nullptr) lookup = ProcessEnvironment;
    const char* variable = nullptr;
    const char* underHome = nullptr;
    switch (kind) {
        case UserFolder::kConfig:
            variable = "XDG_CONFIG_HOME";
            underHome = "/.config";
            break;
        case UserFolder::kCache:
            variable = "XDG_CACHE_HOME";
            underHome = "/.cache";
            break;
        case UserFolder::kRuntime:
            variable = "XDG_RUNTIME_DIR";
            break;
    }
    // A relative or empty XDG value falls through to HOME instead of being used.
    if (const char* value = lookup(variable); Absolute(value)) {
        return WithoutTrailingSeparators(value);
    }
    // kRuntime sets no place under HOME, so it ends here empty when its variable is unusable.
    if (underHome == nullptr) return {};
    const char* home = lookup("HOME");
    if (!Absolute(home)) return {};
    std::string base = WithoutTrailingSeparators(home);
    if (base == "/") base.clear();  // "/" + "/.config", not "//.config"
    return base + underHome;
}

}  // namespace qzs::base
