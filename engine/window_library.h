// The engine's windows (the preview and viewer frame, the viewer's dialogs, the cancel and printer
// selection dialogs) are a library of their own, libkpengn30ui.so, installed beside
// libkpengn30.so. The engine loads it the first time a window is asked for, so that a host that
// only prints or exports (qzs-sheets --pdf, qzs-report pdf, a console host in C) never loads Qt
// Widgets. The window library links none of the engine's objects: it reaches them through the
// services' tables and their virtual members, and it is handed the engine's set of services to
// fill with its factories.
#pragma once

#include <cstdint>

#include "engine/core/services.h"

namespace kp {

// Looked for beside the engine's own file first, then through the loader's search, as the
// control library is.
inline constexpr const char* kWindowLibraryFile = "libkpengn30ui.so";

// Its one export: puts the window factories into services. The size of the caller's set guards
// against a window library of another build: 0 when filled, -1 when the sizes differ.
inline constexpr const char* kWindowLibraryEntry = "QzsEngineWindows";
using WindowLibraryEntryFn = int32_t (*)(uint32_t servicesSize, EngineServices* services);

// Puts into services the factories that load the window library when first called and then hand
// each call to it. Without a QApplication, or off its thread, no window can be made and the
// library is not loaded; when it cannot be loaded each factory answers as one that cannot make
// its window (the members then answer their codes for a window or dialog that cannot be made),
// and the reason is written once on stderr.
void AddWindowLibraryServices(EngineServices& services);

}  // namespace kp
