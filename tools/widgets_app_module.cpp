// The module's only export: a new QApplication, owned by the caller.
#include <QApplication>

extern "C" __attribute__((visibility("default"))) QCoreApplication* QzsNewWidgetsApplication(
    int* argc, char** argv) {
    return new QApplication(*argc, argv);
}
