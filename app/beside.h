// Work that runs beside the window thread: a transfer that waits on the main unit for many
// seconds runs on a thread of its own while the window thread keeps painting and answering (a
// screen reader included). What such work shows (progress, a message) reaches the windows
// through the window thread.
#pragma once

#include <functional>

namespace qzs::app {

// Runs a function on the window thread and returns once it has run.
using WindowMarshal = std::function<void(const std::function<void()>&)>;

// Marks the calling thread, for its lifetime, as work beside the window thread.
class BesideScope {
  public:
    explicit BesideScope(WindowMarshal marshal);
    ~BesideScope();
    BesideScope(const BesideScope&) = delete;
    BesideScope& operator=(const BesideScope&) = delete;

  private:
    WindowMarshal previous_;
};

// True on a thread inside a BesideScope.
bool InBeside();

// Runs the work on the window thread: through the marshal beside it, at once elsewhere.
void OnWindowThread(const std::function<void()>& work);

}  // namespace qzs::app
