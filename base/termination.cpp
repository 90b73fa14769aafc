#include "base/termination.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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

// The temporaries of the open atomic writers, readable from a signal handler: a slot's path is
// written while the slot is taken (kFilling) and read only while it is kLive.
constexpr int kSlots = 64;
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kLive = 2;
struct TemporarySlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
TemporarySlot g_temporaries[kSlots];

// The folders and name prefixes of the temporaries another copy of the writer makes.
constexpr int kPrefixSlots = 8;
constexpr std::size_t kUniqueLength = 6;
struct PrefixSlot {
    std::atomic<int> state{kFree};
    char folder[PATH_MAX];
    char prefix[NAME_MAX + 1];
};
PrefixSlot g_prefixes[kPrefixSlots];

// Reads the folder with the system call itself (opendir allocates) and removes every name of the
// prefix and six characters more.
void RemoveByPrefix(const PrefixSlot& slot) {
    const int fd = ::open(slot.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const std::size_t prefix_length = std::strlen(slot.prefix);
    alignas(8) static char buffer[16384];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            if (std::strlen(name) == prefix_length + kUniqueLength &&
                std::strncmp(name, slot.prefix, prefix_length) == 0) {
                ::unlinkat(fd, name, 0);
            }
            at += length;
        }
    }
    ::close(fd);
}

// The writers between the creation of a temporary and its registration.
std::atomic<int> g_being_made{0};
// How long an immediate termination waits for them, in milliseconds: a registration follows its
// file's creation by microseconds, but a thread stopped for good must not hold the end.
constexpr int kBeingMadeWaits = 1000;

extern "C" void EndAtOnce(int signal) {
    for (int waited = 0; g_being_made.load() > 0 && waited < kBeingMadeWaits; ++waited) {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == kLive) ::unlink(slot.path);
    }
    for (PrefixSlot& slot : g_prefixes) {
        if (slot.state.load() == kLive) RemoveByPrefix(slot);
    }
    ::_exit(TerminationExitCode(signal));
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

bool InstallImmediateTermination() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = EndAtOnce;
        sigemptyset(&action.sa_mask);
        // The other two wait while one of them removes the temporaries.
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&action.sa_mask, signal);
        installed = true;
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
        }
    });
    return installed;
}

TemporaryBeingMade::TemporaryBeingMade() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &saved_mask_);
    g_being_made.fetch_add(1);
}

TemporaryBeingMade::~TemporaryBeingMade() {
    g_being_made.fetch_sub(1);
    // A signal that came meanwhile to this thread alone is taken here, the temporary registered.
    ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

int RegisterTemporary(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_temporaries[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_temporaries[i].path, path, length + 1);
        g_temporaries[i].state.store(kLive);
        return i;
    }
    return -1;
}

bool RegisterTemporaryPrefix(const char* folder, const char* prefix) {
    if (std::strlen(folder) >= PATH_MAX || std::strlen(prefix) > NAME_MAX) return false;
    for (PrefixSlot& slot : g_prefixes) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        std::strcpy(slot.folder, folder);
        std::strcpy(slot.prefix, prefix);
        slot.state.store(kLive);
        return true;
    }
    return false;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0 && slot < kSlots) g_temporaries[slot].state.store(kFree);
}

int TerminationSignal() {
    return g_signal.load();
}

int TerminationFd() {
    return g_read_end.load();
}

}  // namespace qzs::base
