// What a screen reader is told of a read-only one-line field: its text, read-only, never editable.
#pragma once

namespace qzs::app::ui {

// Qt's own interface for a line edit reports it editable even when it is read-only, so a reader
// offers to type into the progress window's message. Installed once per process, before the
// first window is shown; fields that can be typed into keep Qt's own interface.
void InstallReadOnlyEditAccessible();

}  // namespace qzs::app::ui
