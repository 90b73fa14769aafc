// The host's Qt application, asked without linking Qt. A host with windows has made its
// QApplication and runs its event loop on that application's thread; a console host, a host
// written in C or an exporting tool has none, and loading Qt Core only to learn that costs such a
// host more than a short export spends on its pages. So Qt is looked for among the libraries the
// process has already loaded, and only where it is there does a small module of the engine's,
// libkpengn30qt.so (linked to Qt Core, installed beside the engine), ask it.
#pragma once

#include <cstdint>

namespace kp {

enum class HostApplication {
    kNone,     // no Qt application (or no Qt) in the process
    kCore,     // a QCoreApplication
    kWidgets,  // a QApplication: windows can be made
};

HostApplication TheHostApplication();
// The calling thread is the host application's (any kind of application).
bool OnHostApplicationThread();
// A QApplication, and the calling thread is its thread: where the engine's windows can live.
bool OnHostWidgetsThread();
// Lets the host's pending events run, for up to maxMs milliseconds when maxMs >= 0 (Qt's
// processEvents with a deadline); nothing without an application or off its thread.
void RunHostEvents(int maxMs = -1);

// The module's side.
struct HostApplicationCalls {
    int (*kind)();       // a HostApplication as its number
    bool (*onThread)();  // the calling thread is the application's
    void (*runEvents)(int maxMs);
};
inline constexpr char kHostApplicationModuleFile[] = "libkpengn30qt.so";
inline constexpr char kHostApplicationEntry[] = "QzsHostApplicationCalls";
// Fills calls for a caller of the same build (size tells); 0 on success.
using HostApplicationEntryFn = int (*)(uint32_t size, HostApplicationCalls* calls);

}  // namespace kp
