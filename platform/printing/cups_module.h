// The CUPS back end lives in a module of its own, libqzscups.so, loaded the first time a printer
// or a paper of libcups is asked for: libcups brings some twenty libraries (GnuTLS, Kerberos,
// Avahi, systemd), and loading and binding them costs a process more than a short PDF export
// spends on its pages, though an export never prints. The module lies beside the engine and the
// program; both sides are of one build, so C++ types cross between them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/printing/printers.h"

namespace plat {

inline constexpr char kCupsModuleFile[] = "libqzscups.so";
inline constexpr char kCupsModuleEntry[] = "QzsCupsModule";

// What the module gives: the functions of printers.h that ask libcups.
struct CupsModule {
    std::shared_ptr<PrinterSystem> (*makeSystem)();
    bool (*pwgMediaSize)(const std::string& media, int32_t* width, int32_t* length);
    std::string (*paperDisplayName)(const std::string& media);
    std::string (*pwgMediaName)(int32_t width, int32_t length);
};

// The module's entry: fills module for a caller of the same build (size tells) and takes the
// caller's RunWaitingCall, through which every call of the module that may wait is run. 0 on
// success.
using CupsModuleEntryFn = int (*)(uint32_t size,
                                  void (*runWaitingCall)(const std::function<void()>&),
                                  CupsModule* module);

}  // namespace plat
