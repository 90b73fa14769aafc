// The program's start, before its first window: the start folder the launcher names is made and
// entered, and the folder's one-copy lock taken. What stops the start is said in a message box
// (a program started from the desktop's menu has no terminal), and the program then ends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/single_instance.h"

namespace qzs::app::ui {

class ProgramStart {
  public:
    // private_base holds the per-user folder the lock goes to when $XDG_RUNTIME_DIR cannot take
    // it (the tests give one of their own).
    explicit ProgramStart(std::string private_base = "/tmp")
        : private_base_(std::move(private_base)) {}
    // nullopt: the program goes on; otherwise the exit code it ends with. Needs the QApplication.
    std::optional<int> Enter(int argc, char** argv);

  private:
    std::string private_base_;
    std::unique_ptr<InstanceLock> lock_;  // held for the program's life
};

}  // namespace qzs::app::ui
