#include "tools/widgets_app.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace qzs::tools {

namespace {

constexpr const char* kModuleFile = "libqzs_widgets_app.so";
constexpr const char* kEntry = "QzsNewWidgetsApplication";
using Entry = QCoreApplication* (*)(int* argc, char** argv);

}  // namespace

std::unique_ptr<QCoreApplication> MakeWidgetsApplication(int& argc, char** argv,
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
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntry));
    if (entry == nullptr) {
        *error = module + " has no " + kEntry;
        return nullptr;
    }
    return std::unique_ptr<QCoreApplication>(entry(&argc, argv));
}

}  // namespace qzs::tools
