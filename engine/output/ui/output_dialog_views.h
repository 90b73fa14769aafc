// The Qt views of the printing dialogs: the cancel dialog and the printer selection dialog over
// their logic in engine/output. The engine's objects reach them through the services the engine
// library is made with.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/services.h"
#include "engine/output/cancel_dialog.h"
#include "engine/output/printer_select_dialog.h"

namespace kp::ui {

// The view: shown at once, modeless, centred over its owner or the screen. Null when there is
// no QApplication or the caller is not on its thread.
std::unique_ptr<CancelDialogView> MakeCancelDialogView(CancelDialogPresenter* presenter,
                                                       void* ownerWindow);
// Destroys a view from any thread (off its own thread, once its thread gets to it).
void DestroyCancelDialogView(std::unique_ptr<CancelDialogView> view);

// Runs the dialog modally over the owner (a QWidget, or null for the screen's centre): the end
// code of the dialog; -2 at once without printer lists; -1 when no dialog can be made (no
// QApplication, or the caller is not on its thread).
int32_t RunPrinterSelectDialog(PrinterSelectDialog* dialog, void* ownerWindow, uint32_t optionBits);

// Puts the three above into a set of services.
void AddOutputDialogServices(EngineServices& services);

}  // namespace kp::ui
