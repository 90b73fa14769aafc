// A module with a thread-local of its own: loaded with dlopen, its TLS block is allocated on the
// thread's first use, from the heap.
#include <cstdlib>

namespace {
thread_local void* held = nullptr;
}  // namespace

// The pointer to a heap block lives only in this module's TLS: a leak check that did not scan
// the TLS block would report it.
extern "C" void** HoldInThreadLocal() {
    held = std::malloc(24);  // NOLINT(cppcoreguidelines-no-malloc)
    return &held;
}
