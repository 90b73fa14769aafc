// The module's exports: a new QApplication with Qt's Japanese texts, owned by the caller, and
// its destruction.
#include <QApplication>

#include "platform/qt_japanese.h"

extern "C" __attribute__((visibility("default"))) void* QzsNewWidgetsApplication(
    int* argc, char** argv, const char* program) {
    auto* app = new QApplication(*argc, argv);
    plat::LoadQtJapanese(*app, program);
    return app;
}

extern "C" __attribute__((visibility("default"))) void QzsDeleteWidgetsApplication(void* app) {
    delete static_cast<QApplication*>(app);
}
