// The window library's only exported symbol: the engine hands it its services to fill with the Qt
// windows' factories.
#include "engine/output/ui/output_dialog_views.h"
#include "engine/preview/ui/frame_window.h"
#include "engine/preview/ui/viewer_dialog_views.h"
#include "engine/window_library.h"

extern "C" __attribute__((visibility("default"))) int32_t QzsEngineWindows(
    uint32_t servicesSize, kp::EngineServices* services) {
    if (services == nullptr || servicesSize != sizeof(kp::EngineServices)) return -1;
    kp::ui::AddOutputDialogServices(*services);
    kp::preview::AddPreviewWindowServices(*services);
    kp::preview::ui::AddQtViewerDialogServices(*services);
    return 0;
}
