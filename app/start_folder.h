// Where the program starts. Installed, the launcher names the user's start folder and the report
// layouts beside the installed files; the program makes the folder, places every layout missing
// there and enters it, so that whatever fails is told to the user in a window (a menu-started
// program's output is read by no one). Run from the build tree without the options, it starts in
// the current directory as before.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qzs::app {

struct StartOptions {
    std::string start_folder;  // empty: start in the current directory
    std::string layouts;       // the report layouts to place into start_folder/QzSReport
};

// Reads --start-folder DIR and --layouts DIR (or --start-folder=DIR, --layouts=DIR) out of the
// arguments; every other argument stays. A malformed option answers its complaint in error.
std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& arguments,
                                              std::string* error);

struct StartFailure {
    std::string path;      // the folder or file that could not be made
    std::string reason;    // in Japanese, from the system's error
    bool layouts = false;  // the folder exists, the layouts could not be placed into it
};

// Makes the start folder (with its parents) and its QzSReport folder, copies each layout that is
// not there yet (whole or not at all), and makes the folder the current directory. An existing
// folder that cannot be written starts as long as nothing is missing in it.
std::optional<StartFailure> EnterStartFolder(const StartOptions& options);

// The message the user reads when the start fails.
std::string StartFailureText(const StartFailure& failure);

// A system error number as a short Japanese reason.
std::string ErrorReason(int error);

}  // namespace qzs::app
