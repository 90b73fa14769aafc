#include "tools/widgets_app.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace qzs::tools {

namespace {

constexpr const char* kModuleFile = "libqzs_widgets_app.so";
constexpr const char* kNew = "QzsNewWidgetsApplication";
constexpr const char* kDelete = "QzsDeleteWidgetsApplication";
using NewFn = void* (*)(int* argc, char** argv, const char* program);
using DeleteFn = void (*)(void* app);

// Set when the module is loaded, which is before any application exists.
DeleteFn gDelete = nullptr;

}  // namespace

void WidgetsApplicationDeleter::operator()(WidgetsApplication* app) const {
    if (app != nullptr && gDelete != nullptr) gDelete(app);
}

WidgetsApplicationPtr MakeWidgetsApplication(int& argc, char** argv, const char* program,
                                             std::string* error) {
    // Beside the tool's own file: a dlopen by name would search the sanitizer runtime's run path
    // rather than the tool's.
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        *error = "cannot find the tool's own file: " + failed.message();
        return nullptr;
    }
    const std::string module = (self.parent_path() / kModuleFile).string();
    // Kept loaded: the application's code runs until the process ends.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    auto make = reinterpret_cast<NewFn>(dlsym(handle, kNew));
    auto destroy = reinterpret_cast<DeleteFn>(dlsym(handle, kDelete));
    if (make == nullptr || destroy == nullptr) {
        *error = module + " has no " + (make == nullptr ? kNew : kDelete);
        return nullptr;
    }
    gDelete = destroy;
    return WidgetsApplicationPtr(static_cast<WidgetsApplication*>(make(&argc, argv, program)));
}

}  // namespace qzs::tools
