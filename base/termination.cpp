#include "base/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace qzs::base {
namespace {

std::atomic<int> g_signal{0};
// The pipe's two ends; the handler writes to the second. Set once, before any handler.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    const int fd = g_write_end.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe is readable already, which is all a waiter looks at.
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

bool Install() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_read_end.store(ends[0]);
    g_write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call that is not a watched wait (a read of standard input) returns
    // with EINTR, so that nothing holds the program past the end it was asked for.
    action.sa_flags = 0;
    bool installed = true;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    }
    return installed;
}

}  // namespace

bool InstallTerminationHandlers() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = Install(); });
    return installed;
}

int TerminationSignal() {
    return g_signal.load();
}

int TerminationFd() {
    return g_read_end.load();
}

}  // namespace qzs::base
