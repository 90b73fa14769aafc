// The program's run: the Qt application, its look and its Japanese texts, then the composition,
// whose application object runs the top menu until it closes. The shipped program runs it with no
// stand-ins; a test build of the program passes its own.
#pragma once

#include "program/composition.h"

namespace qzs::program {

// The exit code; 1 without a display to show the program on.
int RunProgram(int argc, char** argv, app::Composition::Overrides overrides);

}  // namespace qzs::program
