// libkpengn30qt.so: the engine's questions to the host's Qt application (core/host_application.h),
// loaded only where the process has Qt already.
#include <QCoreApplication>
#include <QThread>

#include "engine/core/host_application.h"

namespace {

int Kind() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return int(kp::HostApplication::kNone);
    // Asked by name: this module links Qt Core alone.
    return int(app->inherits("QApplication") ? kp::HostApplication::kWidgets
                                             : kp::HostApplication::kCore);
}

bool OnThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void RunEvents(int maxMs) {
    if (maxMs < 0) {
        QCoreApplication::processEvents();
    } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QzsHostApplicationCalls(
    uint32_t size, kp::HostApplicationCalls* calls) {
    if (size != sizeof(kp::HostApplicationCalls) || calls == nullptr) return -1;
    *calls = {&Kind, &OnThread, &RunEvents};
    return 0;
}
