// The functions of printers.h that ask libcups, through the module that holds them
// (cups_module.h), loaded on the first such call.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/module_path.h"
#include "platform/printing/cups_module.h"
#include "platform/printing/printers.h"

namespace plat {

namespace {

struct Loaded {
    std::once_flag once;
    bool ready = false;
    CupsModule module{};
};

void Load(Loaded* loaded) {
#ifdef QZS_CUPS_MODULE_BUILD_DIR
    const char* buildFolder = QZS_CUPS_MODULE_BUILD_DIR;
#else
    const char* buildFolder = nullptr;
#endif
    // Never unloaded: the printer system it makes lives as long as the process may use it.
    std::string error;
    auto entry = reinterpret_cast<CupsModuleEntryFn>(
        qzs::base::OpenModuleEntry(kCupsModuleFile, reinterpret_cast<const void*>(&Load),
                                   buildFolder, kCupsModuleEntry, &error));
    if (entry != nullptr) {
        if (entry(uint32_t(sizeof(CupsModule)), &RunWaitingCall, &loaded->module) == 0) {
            loaded->ready = true;
            return;
        }
        error = std::string(kCupsModuleFile) + " is of another build";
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
    bool StopRelease(const std::string&, int32_t) override { return false; }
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
