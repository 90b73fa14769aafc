// The program's start, before its first window: the start folder the launcher names is made and
// entered, and the folder's one-copy lock taken. What stops the start is said in a message box
// (a program started from the desktop's menu has no terminal), and the program then ends.
#pragma once

#include <memory>
#include <optional>

#include "app/single_instance.h"

namespace qzs::app::ui {

class ProgramStart {
  public:
    // nullopt: the program goes on; otherwise the exit code it ends with. Needs the QApplication.
    std::optional<int> Enter(int argc, char** argv);

  private:
    std::unique_ptr<InstanceLock> lock_;  // held for the program's life
};

}  // namespace qzs::app::ui
