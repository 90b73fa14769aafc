#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/host_application.h"
#include "engine/core/module.h"
#include "engine/output/cancel_dialog.h"
#include "engine/output/printer_select_dialog.h"
#include "engine/preview/viewer_logic.h"
#include "engine/window_library.h"

namespace kp {

namespace {

// Every window needs the host's widgets application and its thread; elsewhere none can be made
// and loading Qt Widgets would only cost the host.
bool OnWidgetsThread() {
    return OnHostWidgetsThread();
}

struct WindowLibrary {
    std::once_flag once;
    EngineServices windows;  // filled by the library; empty when it could not be loaded
};

WindowLibrary& Library() {
    // Never destroyed, and the library never unloaded: its windows' code may still run from the
    // host's event loop (a deferred deletion) after the engine has let go of them.
    static auto* library = new WindowLibrary;
    return *library;
}

void* OpenWindowLibrary(std::string* error) {
    if (const std::string beside = LibraryBesideEngine(kWindowLibraryFile); !beside.empty()) {
        if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        *error = dlerror();
        return nullptr;
    }
    if (void* handle = dlopen(kWindowLibraryFile, RTLD_NOW | RTLD_LOCAL)) return handle;
    *error = dlerror();
    return nullptr;
}

void Load(EngineServices* windows) {
    std::string error;
    void* handle = OpenWindowLibrary(&error);
    if (handle != nullptr) {
        auto entry = reinterpret_cast<WindowLibraryEntryFn>(dlsym(handle, kWindowLibraryEntry));
        if (entry == nullptr) {
            error = std::string(kWindowLibraryFile) + " has no " + kWindowLibraryEntry;
        } else if (entry(uint32_t(sizeof(EngineServices)), windows) != 0) {
            *windows = EngineServices{};
            error = std::string(kWindowLibraryFile) + " is of another build of the engine";
        } else {
            return;
        }
    }
    // A host sees only the code of the member that wanted a window; this says why.
    std::fprintf(stderr, "libkpengn30.so: no windows: %s\n", error.c_str());
}

// The window library's services, loaded on the first call from a widgets thread; null where no
// window can be made.
const EngineServices* Windows() {
    if (!OnWidgetsThread()) return nullptr;
    WindowLibrary& library = Library();
    std::call_once(library.once, [&] { Load(&library.windows); });
    return &library.windows;
}

}  // namespace

void AddWindowLibraryServices(EngineServices& services) {
    services.frameView = [](preview::PreviewCore* core, bool child,
                            uint32_t parent) -> preview::FrameView* {
        const EngineServices* windows = Windows();
        if (windows == nullptr || windows->frameView == nullptr) return nullptr;
        return windows->frameView(core, child, parent);
    };
    services.viewerDialogs = [](uint32_t owner) -> std::unique_ptr<preview::ViewerDialogPort> {
        const EngineServices* windows = Windows();
        if (windows == nullptr || windows->viewerDialogs == nullptr) return nullptr;
        return windows->viewerDialogs(owner);
    };
    OutputDialogViews& views = services.outputDialogs;
    views.makeCancel = [](CancelDialogPresenter* presenter,
                          void* owner) -> std::unique_ptr<CancelDialogView> {
        const EngineServices* windows = Windows();
        if (windows == nullptr || windows->outputDialogs.makeCancel == nullptr) return nullptr;
        return windows->outputDialogs.makeCancel(presenter, owner);
    };
    // Only a view the library made comes here, so the library is loaded.
    views.destroyCancel = [](std::unique_ptr<CancelDialogView> view) {
        Library().windows.outputDialogs.destroyCancel(std::move(view));
    };
    views.runPrinterSelect = [](PrinterSelectDialog* dialog, void* owner,
                                uint32_t optionBits) -> int32_t {
        // Without printer lists the dialog ends at once, window or not.
        if (dialog == nullptr || !dialog->HasLists()) return PrinterSelectDialog::kNoLists;
        const EngineServices* windows = Windows();
        if (windows == nullptr || windows->outputDialogs.runPrinterSelect == nullptr) {
            return PrinterSelectDialog::kFailed;
        }
        return windows->outputDialogs.runPrinterSelect(dialog, owner, optionBits);
    };
}

}  // namespace kp
