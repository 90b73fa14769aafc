#include "program/program.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/ui/dialog_view.h"
#include "app/ui/program_start.h"
#include "base/termination.h"
#include "net/transfer_session.h"
#include "platform/qt_japanese.h"

namespace qzs::program {

int RunProgram(int argc, char** argv, app::Composition::Overrides overrides) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform != nullptr && std::strcmp(platform, "offscreen") == 0;
    if (!offscreen && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "korva-qzs: no display: start it on an X server or under xvfb-run\n");
        return 1;
    }
    // Installed before anything can start a transfer: a logout or a kill ends a running transfer
    // as its failure does, so that the unit's data staged for it are removed, and then every
    // window of the program.
    base::InstallTerminationHandlers();
    QApplication application(argc, argv);
    std::optional<QSocketNotifier> ended;
    if (base::TerminationFd() >= 0) {
        ended.emplace(base::TerminationFd(), QSocketNotifier::Read);
        QObject::connect(&*ended, &QSocketNotifier::activated, &application, [&ended] {
            ended->setEnabled(false);
            // Every event loop running (the modal dialogs) ends, and none starts again.
            QCoreApplication::exit(base::TerminationExitCode(base::TerminationSignal()));
        });
    }
    plat::LoadQtJapanese(application, "korva-qzs");
    // Every window of the program shows its icon and its look, the engine's preview included.
    app::ui::InstallProgramLook(application);
    // The start folder and its one copy of the program, or a window saying why not.
    app::ui::ProgramStart start;
    if (const std::optional<int> code = start.Enter(argc, argv)) return *code;
    // Received files that a killed upload left half in place in the start folder are finished or
    // undone before anything reads them, and the user is told which.
    if (const net::ReceivedFilesRecovery recovered = net::RecoverReceivedFiles("");
        !recovered.message.empty()) {
        std::fprintf(stderr, "korva-qzs: %s\n", recovered.message.c_str());
        QMessageBox box(recovered.settled ? QMessageBox::Information : QMessageBox::Warning,
                        recovered.settled ? "確認" : "エラー",
                        QString::fromStdString(recovered.message), QMessageBox::Ok);
        box.exec();
    }
    app::Composition program(overrides);
    const int code = program.Run();
    const int signal = base::TerminationSignal();
    return signal != 0 ? base::TerminationExitCode(signal) : code;
}

}  // namespace qzs::program
