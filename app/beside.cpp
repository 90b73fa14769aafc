/*
 * A thread-local marshal marks work beside the window thread: BesideScope swaps one in and
 * restores the previous one when it ends, so scopes nest, and OnWindowThread sends work through it
 * or runs it at once.
 */
#include "app/beside.h"

#include <utility>

namespace qzs::app {
namespace {

WindowMarshal& CurrentMarshal() {
    thread_local WindowMarshal marshal;
    return marshal;
}

}  // namespace

BesideScope::BesideScope(WindowMarshal marshal)
    : previous_(std::exchange(CurrentMarshal(), std::move(marshal))) {}

BesideScope::~BesideScope() {
    CurrentMarshal() = std::move(previous_);
}

bool InBeside() {
    return static_cast<bool>(CurrentMarshal());
}

void OnWindowThread(const std::function<void()>& work) {
    const WindowMarshal& marshal = CurrentMarshal();
    if (marshal) {
        marshal(work);
    } else {
        work();
    }
}

}  // namespace qzs::app
