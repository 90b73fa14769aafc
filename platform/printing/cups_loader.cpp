// The functions of printers.h that ask libcups, through the module that holds them
// (cups_module.h), loaded on the first such call.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/printing/cups_module.h"
#include "platform/printing/printers.h"

namespace plat {

namespace {

// Where the module may lie, in this order: beside the library or program holding this code (the
// installed layout, where all of them lie in one folder), beside the running program, in the
// engine's folder of the build tree seen from a tool's folder, and in the build tree's engine
// folder itself, for the tests deep inside it.
std::vector<std::string> Candidates() {
    std::vector<std::string> folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Candidates), &info) != 0 && info.dli_fname != nullptr) {
        const std::string self = info.dli_fname;
        if (const size_t slash = self.rfind('/'); slash != std::string::npos) {
            folders.push_back(self.substr(0, slash));
        }
    }
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        exe.resize(size_t(n));
        if (const size_t slash = exe.rfind('/'); slash != std::string::npos && slash > 0) {
            const std::string folder = exe.substr(0, slash);
            folders.push_back(folder);
            if (const size_t up = folder.rfind('/'); up != std::string::npos) {
                folders.push_back(folder.substr(0, up) + "/engine");
            }
        }
    }
#ifdef QZS_CUPS_MODULE_BUILD_DIR
    folders.emplace_back(QZS_CUPS_MODULE_BUILD_DIR);
#endif
    std::vector<std::string> files;
    for (const std::string& folder : folders) files.push_back(folder + '/' + kCupsModuleFile);
    return files;
}

struct Loaded {
    std::once_flag once;
    bool ready = false;
    CupsModule module{};
};

void Load(Loaded* loaded) {
    std::string error = "not found";
    for (const std::string& file : Candidates()) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Never unloaded: the printer system it makes lives as long as the process may use it.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            error = why != nullptr ? why : file;
            break;
        }
        auto entry = reinterpret_cast<CupsModuleEntryFn>(dlsym(handle, kCupsModuleEntry));
        if (entry == nullptr) {
            error = file + " has no " + kCupsModuleEntry;
        } else if (entry(uint32_t(sizeof(CupsModule)), &RunWaitingCall, &loaded->module) != 0) {
            error = file + " is of another build";
        } else {
            loaded->ready = true;
            return;
        }
        break;
    }
    // The callers see a printer system that fails; this says why.
    std::fprintf(stderr, "%s: no printing: %s\n", kCupsModuleFile, error.c_str());
}

const CupsModule* Module() {
    static auto* loaded = new Loaded;  // never destroyed, as the module is never unloaded
    std::call_once(loaded->once, [] { Load(loaded); });
    return loaded->ready ? &loaded->module : nullptr;
}

// Without the module no printer answers, as with a scheduler that cannot be reached.
class NoPrinterSystem final : public PrinterSystem {
  public:
    bool ListPrinters(std::vector<PrinterInfo>*) override { return false; }
    bool DefaultPrinter(std::string*) override { return false; }
    bool ReadCapabilities(const std::string&, PrinterCapabilities*) override { return false; }
    PrintError CreateJob(const std::string&, const std::string&, const JobOptions&,
                         int32_t*) override {
        return PrintError::kFailed;
    }
    PrintError SetJobOptions(const std::string&, int32_t, const JobOptions&) override {
        return PrintError::kFailed;
    }
    PrintError SubmitDocument(const std::string&, int32_t, const std::string&) override {
        return PrintError::kFailed;
    }
    PrintError CancelJob(const std::string&, int32_t) override { return PrintError::kFailed; }
    PrintError GetJobState(const std::string&, int32_t, JobState*) override {
        return PrintError::kFailed;
    }
    PrintError ControlJob(const std::string&, int32_t, JobControl) override {
        return PrintError::kFailed;
    }
};

}  // namespace

std::shared_ptr<PrinterSystem> MakeCupsPrinterSystem() {
    if (const CupsModule* m = Module()) return m->makeSystem();
    return std::make_shared<NoPrinterSystem>();
}

bool PwgMediaSize(const std::string& media, int32_t* width, int32_t* length) {
    const CupsModule* m = Module();
    return m != nullptr && m->pwgMediaSize(media, width, length);
}

std::string PaperDisplayName(const std::string& media) {
    const CupsModule* m = Module();
    return m != nullptr ? m->paperDisplayName(media) : media;
}

std::string PwgMediaName(int32_t width, int32_t length) {
    const CupsModule* m = Module();
    return m != nullptr ? m->pwgMediaName(width, length) : std::string();
}

}  // namespace plat
