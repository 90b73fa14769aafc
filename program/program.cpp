#include "program/program.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/ui/dialog_view.h"
#include "app/ui/program_start.h"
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
    QApplication application(argc, argv);
    plat::LoadQtJapanese(application, "korva-qzs");
    // Every window of the program shows its icon and its look, the engine's preview included.
    app::ui::InstallProgramLook(application);
    // The start folder and its one copy of the program, or a window saying why not.
    app::ui::ProgramStart start;
    if (const std::optional<int> code = start.Enter(argc, argv)) return *code;
    app::Composition program(overrides);
    return program.Run();
}

}  // namespace qzs::program
