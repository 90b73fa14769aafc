/*
 * Finds a module file by trying a fixed order of folders, then loads it with dlopen by full path
 * and looks up one entry symbol. FindModuleFile feeds OpenModuleEntry, which turns each failure
 * into a message in *error.
 */
#include "base/module_path.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qzs::base {

namespace {

// Empty for a bare name or for a path whose only slash leads it, e.g. "/x.so" gives "". Such
// folders are skipped below instead of being searched as "".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string FindModuleFile(const char* file, const void* ownCode, const char* buildFolder) {
    std::vector<std::string> folders;
    Dl_info info{};
    if (ownCode != nullptr && dladdr(ownCode, &info) != 0 && info.dli_fname != nullptr) {
        folders.push_back(FolderOf(info.dli_fname));
    }
    std::string exe(4096, '\0');
    // readlink does not end the name with a NUL, so one byte is held back and the string is cut to
    // the n bytes it returned.
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        exe.resize(size_t(n));
        const std::string folder = FolderOf(exe);
        folders.push_back(folder);
        // From "/b/tools/t" the folder is "/b/tools", and this adds "/b/engine".
        if (const std::string up = FolderOf(folder); !up.empty()) folders.push_back(up + "/engine");
    }
    if (buildFolder != nullptr && buildFolder[0] != '\0') folders.emplace_back(buildFolder);
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::string path = folder + '/' + file;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
}

void* OpenModuleEntry(const char* file, const void* ownCode, const char* buildFolder,
                      const char* entryName, std::string* error) {
    const std::string path = FindModuleFile(file, ownCode, buildFolder);
    if (path.empty()) {
        *error = std::string(file) + " not found";
        return nullptr;
    }
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here with dlerror's
    // reason rather than later at a call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : path;
        return nullptr;
    }
    void* entry = dlsym(handle, entryName);
    if (entry == nullptr) *error = path + " has no " + entryName;
    return entry;
}

}  // namespace qzs::base
