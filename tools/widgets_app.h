// A Qt widgets application for a tool that needs one only on some of its roads (printing with the
// engine's dialogs), made by a small module loaded then, libqzs_widgets_app.so beside the tool:
// the tool itself links no Qt Widgets, so that its other roads (a PDF export, a usage error) never
// load them.
#pragma once

#include <QCoreApplication>
#include <memory>
#include <string>

namespace qzs::tools {

// The application over argc and argv (which must outlive it), or null with the reason in *error
// when the module cannot be loaded.
std::unique_ptr<QCoreApplication> MakeWidgetsApplication(int& argc, char** argv,
                                                         std::string* error);

}  // namespace qzs::tools
