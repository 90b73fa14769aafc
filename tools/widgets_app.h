// A Qt widgets application for a tool that needs one only on some of its roads (printing with the
// engine's dialogs), made by a small module loaded then, libqzs_widgets_app.so beside the tool:
// the tool itself links no Qt at all, so that its other roads (a PDF export, a usage error) load
// none of it.
#pragma once

#include <memory>
#include <string>

namespace qzs::tools {

// The application, opaque to the tool; destroyed by the module that made it.
struct WidgetsApplication;
struct WidgetsApplicationDeleter {
    void operator()(WidgetsApplication* app) const;
};
using WidgetsApplicationPtr = std::unique_ptr<WidgetsApplication, WidgetsApplicationDeleter>;

// The application over argc and argv (which must outlive it), with Qt's Japanese texts loaded
// for program's dialogs, or null with the reason in *error when the module cannot be loaded.
WidgetsApplicationPtr MakeWidgetsApplication(int& argc, char** argv, const char* program,
                                             std::string* error);

}  // namespace qzs::tools
