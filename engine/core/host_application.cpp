#include "engine/core/host_application.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "base/module_path.h"

namespace kp {

namespace {

struct Module {
    std::once_flag once;
    bool ready = false;
    HostApplicationCalls calls{};
};

void Load(Module* module) {
#ifdef QZS_ENGINE_BUILD_DIR
    const char* buildFolder = QZS_ENGINE_BUILD_DIR;
#else
    const char* buildFolder = nullptr;
#endif
    std::string error;
    auto entry = reinterpret_cast<HostApplicationEntryFn>(
        qzs::base::OpenModuleEntry(kHostApplicationModuleFile, reinterpret_cast<const void*>(&Load),
                                   buildFolder, kHostApplicationEntry, &error));
    if (entry != nullptr) {
        if (entry(uint32_t(sizeof(HostApplicationCalls)), &module->calls) == 0) {
            module->ready = true;
            return;
        }
        error = std::string(kHostApplicationModuleFile) + " is of another build";
    }
    // The engine then works as in a host without an application: no windows, no events run.
    std::fprintf(stderr, "libkpengn30.so: the host's Qt cannot be asked: %s\n", error.c_str());
}

// The module's calls where the process has Qt loaded; null where it has not (then it has no
// application). Looked for at every call until found: a host may load Qt after the engine.
const HostApplicationCalls* Calls() {
    void* qt = dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (qt == nullptr) return nullptr;
    dlclose(qt);                       // the look took a reference of its own
    static auto* module = new Module;  // never destroyed, as the module is never unloaded
    std::call_once(module->once, [] { Load(module); });
    return module->ready ? &module->calls : nullptr;
}

}  // namespace

HostApplication TheHostApplication() {
    const HostApplicationCalls* calls = Calls();
    return calls == nullptr ? HostApplication::kNone : HostApplication(calls->kind());
}

bool OnHostApplicationThread() {
    const HostApplicationCalls* calls = Calls();
    return calls != nullptr && calls->onThread();
}

bool OnHostWidgetsThread() {
    const HostApplicationCalls* calls = Calls();
    return calls != nullptr && HostApplication(calls->kind()) == HostApplication::kWidgets &&
           calls->onThread();
}

void RunHostEvents(int maxMs) {
    const HostApplicationCalls* calls = Calls();
    if (calls != nullptr && calls->onThread()) calls->runEvents(maxMs);
}

}  // namespace kp
