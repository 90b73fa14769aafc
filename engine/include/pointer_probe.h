// Probes of memory a caller hands across the binary interface (argument blocks and arrays,
// strings, results, out pointers, settings records). A host may pass a pointer that is not null
// and still cannot be read or written; such a pointer must answer an error code, never take the
// process down. The kernel does the touching for us: process_vm_writev on our own process copies
// from the ranges to be read and onto the ranges to be written, and reports a range it cannot
// reach as a short count (EFAULT) instead of a fault. Protection is kept per page, so one byte of
// each page a range touches stands for the page; one system call covers every range of a batch.
//
// A range to be written is copied onto itself, byte for byte: it keeps its value (unless another
// thread writes the same byte at that instant, which no caller does to memory it is handing to a
// call). Pointers the engine made itself are never probed: only what crosses the interface.
//
// Where the system call is refused (a sandbox's filter), a pipe does the same: a write from the
// range into the pipe fails with EFAULT for a range that cannot be read, and reading the byte back
// onto a range to be written fails for one that cannot be written.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kp::probe {

// The id of our own process for the calls above, kept rather than asked of the kernel on every
// probe (that would be a system call of its own, a third of a probe's cost). A forked child has
// an id of its own: a pthread_atfork handler, registered before the id is first kept, gives the
// child its new id before any code of the child runs. Chosen over checking getpid() against the
// kept id, which would cost the very call it saves. A vfork child shares our memory and may go on
// using our id; a child of a bare clone system call runs no handlers, and none of our code probes
// in one.
inline std::atomic<pid_t>& KeptPid() {
    static std::atomic<pid_t> pid{0};
    return pid;
}
inline pid_t SelfPid() {
    const pid_t kept = KeptPid().load(std::memory_order_relaxed);
    if (kept != 0) return kept;
    static const bool registered = [] {
        return pthread_atfork(nullptr, nullptr,
                              [] { KeptPid().store(getpid(), std::memory_order_relaxed); }) == 0;
    }();
    const pid_t pid = getpid();
    // Without the handler a child would probe its parent: ask the kernel every time instead.
    if (registered) KeptPid().store(pid, std::memory_order_relaxed);
    return pid;
}

inline size_t PageSize() {
    static const size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t{4096};
    }();
    return size;
}

// The live part of the calling thread's stack, from the frame of the caller up to the stack's
// top: every byte of it is mapped, readable and writable, so a range inside it needs no system
// call (a caller's block, array and result are often there). A range below the current frame, or
// on another thread's stack or an alternate signal stack, is probed as any other.
inline bool OnLiveStack(const void* at, size_t size) {
    struct Bounds {
        uintptr_t top = 0;
        bool known = false;
    };
    thread_local Bounds bounds;
    if (!bounds.known) {
        bounds.known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            size_t length = 0;
            if (pthread_attr_getstack(&attr, &low, &length) == 0) {
                bounds.top = reinterpret_cast<uintptr_t>(low) + length;
            }
            pthread_attr_destroy(&attr);
        }
    }
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const auto first = reinterpret_cast<uintptr_t>(at);
    return first >= frame && first < bounds.top && size <= bounds.top - first;
}

// Our own libraries' road: the report interface library and the engine call members through
// ScriptableObject::InvokeTrusted with blocks, arrays, strings and results they made themselves.
// The flag is per library and per thread, set for one call and taken by the first probe of its
// arguments, so that anything the member calls in turn (a host's sink calling back) is probed.
inline thread_local bool tTrustNextCall = false;

class TrustScope {
  public:
    TrustScope() { tTrustNextCall = true; }
    ~TrustScope() { tTrustNextCall = false; }
    TrustScope(const TrustScope&) = delete;
    TrustScope& operator=(const TrustScope&) = delete;
};

inline bool TakeTrust() {
    if (!tTrustNextCall) return false;
    tTrustNextCall = false;
    return true;
}

// The pages one probe found sound, so that a later range on the same pages of the same call
// needs no system call of its own. A handful is enough: a call's ranges sit on few pages.
class ProvenPages {
  public:
    bool Has(uintptr_t page, bool write) const {
        for (size_t i = 0; i < used_; ++i) {
            if (pages_[i].page == page && (pages_[i].write || !write)) return true;
        }
        return false;
    }
    void Add(uintptr_t page, bool write) {
        for (size_t i = 0; i < used_; ++i) {
            if (pages_[i].page == page) {
                pages_[i].write = pages_[i].write || write;
                return;
            }
        }
        if (used_ < pages_.size()) pages_[used_++] = {page, write};
    }

  private:
    struct Entry {
        uintptr_t page;
        bool write;
    };
    std::array<Entry, 16> pages_{};
    size_t used_ = 0;
};

// The pipe of the fallback, made once; its users take turns.
struct FallbackPipe {
    std::mutex lock;
    int fds[2] = {-1, -1};
    bool made = false;
};
inline FallbackPipe& Fallback() {
    static FallbackPipe pipe;
    return pipe;
}

// One byte through the pipe: read from at, and written back onto at when write is set.
inline bool FallbackByte(void* at, bool write) {
    FallbackPipe& p = Fallback();
    std::lock_guard guard(p.lock);
    if (!p.made) {
        if (pipe2(p.fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        p.made = true;
    }
    ssize_t n;
    do {
        n = ::write(p.fds[1], at, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    char spare = 0;
    do {
        n = ::read(p.fds[0], write ? at : &spare, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) return true;
    // The byte could not land on the range: drain it so the pipe stays empty.
    do {
        n = ::read(p.fds[0], &spare, 1);
    } while (n < 0 && errno == EINTR);
    return false;
}

// A set of ranges checked together: Read and Write add ranges, Run answers whether every one
// can be reached, with one system call for up to 64 pages (in practice one).
class Batch {
  public:
    explicit Batch(ProvenPages* proven = nullptr) : proven_(proven) {}

    // Empty ranges need nothing; a null pointer fails without a system call.
    void Read(const void* at, size_t size) { Add(at, size, false); }
    void Write(void* at, size_t size) { Add(at, size, true); }

    bool Run() { return !failed_ && Flush(); }

  private:
    // Pages per system call: a call's ranges touch a few pages; a longer range (a string of
    // megabytes) takes one call per this many pages, and stops at the first page that fails.
    static constexpr size_t kMaxPages = 64;

    struct Page {
        uintptr_t page;
        uintptr_t byte;  // the byte of the range that stands for the page
        bool write;
    };

    void Add(const void* at, size_t size, bool write) {
        if (failed_ || size == 0) return;
        if (at == nullptr) {
            failed_ = true;
            return;
        }
        if (OnLiveStack(at, size)) return;
        const uintptr_t first = reinterpret_cast<uintptr_t>(at);
        if (first + (size - 1) < first) {  // a range that wraps around cannot be ours
            failed_ = true;
            return;
        }
        const size_t pageSize = PageSize();
        const uintptr_t last = first + (size - 1);
        for (uintptr_t page = first / pageSize; page <= last / pageSize; ++page) {
            if (proven_ != nullptr && proven_->Has(page, write)) continue;
            if (pending_ == kMaxPages && !Flush()) {
                failed_ = true;
                return;
            }
            const uintptr_t byte = page == first / pageSize ? first : page * pageSize;
            pages_[pending_++] = {page, byte, write};
        }
    }

    // Checks the pending pages: true when all of them are sound (then kept as proven).
    bool Flush() {
        if (pending_ == 0) return true;
        if (!SystemCallRefused().load(std::memory_order_relaxed)) {
            std::array<iovec, kMaxPages> local;
            std::array<iovec, kMaxPages> remote;
            std::array<char, kMaxPages> scratch;
            for (size_t i = 0; i < pending_; ++i) {
                void* byte = reinterpret_cast<void*>(pages_[i].byte);
                local[i] = {byte, 1};
                remote[i] = {pages_[i].write ? byte : &scratch[i], 1};
            }
            const ssize_t copied =
                process_vm_writev(SelfPid(), local.data(), pending_, remote.data(), pending_, 0);
            if (copied == static_cast<ssize_t>(pending_)) return Proven();
            if (copied >= 0 || errno == EFAULT) return Failed();
            if (errno != ENOSYS && errno != EPERM) return Failed();
            SystemCallRefused().store(true, std::memory_order_relaxed);
        }
        for (size_t i = 0; i < pending_; ++i) {
            if (!FallbackByte(reinterpret_cast<void*>(pages_[i].byte), pages_[i].write)) {
                return Failed();
            }
        }
        return Proven();
    }

    bool Proven() {
        if (proven_ != nullptr) {
            for (size_t i = 0; i < pending_; ++i) proven_->Add(pages_[i].page, pages_[i].write);
        }
        pending_ = 0;
        return true;
    }
    bool Failed() {
        failed_ = true;
        return false;
    }

    static std::atomic<bool>& SystemCallRefused() {
        static std::atomic<bool> refused{false};
        return refused;
    }

    ProvenPages* proven_;
    std::array<Page, kMaxPages> pages_;
    size_t pending_ = 0;
    bool failed_ = false;
};

inline bool CanRead(const void* at, size_t size) {
    Batch batch;
    batch.Read(at, size);
    return batch.Run();
}

inline bool CanWrite(void* at, size_t size) {
    Batch batch;
    batch.Write(at, size);
    return batch.Run();
}

// One range of the caller's memory to be copied into one of ours.
struct CopyRange {
    const void* from;
    void* into;
    size_t size;
};

// Copies each range without touching the caller's memory directly, in one system call for up to
// eight ranges; false (the copies then undefined) when any cannot be read. A range on the live
// stack, or on pages proven sound earlier in the same call, is copied directly.
inline bool CopyRanges(const CopyRange* ranges, size_t count, const ProvenPages* proven = nullptr) {
    constexpr size_t kMaxRanges = 8;
    const size_t pageSize = PageSize();
    auto near = [&](const CopyRange& r) {
        if (OnLiveStack(r.from, r.size)) return true;
        if (proven == nullptr) return false;
        const auto first = reinterpret_cast<uintptr_t>(r.from);
        const uintptr_t last = first + (r.size - 1);
        if (last < first) return false;
        for (uintptr_t page = first / pageSize; page <= last / pageSize; ++page) {
            if (!proven->Has(page, false)) return false;
        }
        return true;
    };
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kMaxRanges ? count - done : kMaxRanges;
        std::array<iovec, kMaxRanges> local;
        std::array<iovec, kMaxRanges> remote;
        size_t far = 0;  // ranges copied through the kernel
        size_t total = 0;
        for (size_t i = 0; i < n; ++i) {
            const CopyRange& r = ranges[done + i];
            if (r.size == 0) continue;
            if (r.from == nullptr) return false;
            if (near(r)) {
                __builtin_memcpy(r.into, r.from, r.size);
                continue;
            }
            local[far] = {r.into, r.size};
            remote[far] = {const_cast<void*>(r.from), r.size};
            total += r.size;
            ++far;
        }
        done += n;
        if (far == 0) continue;
        const ssize_t copied =
            process_vm_readv(SelfPid(), local.data(), far, remote.data(), far, 0);
        if (copied < 0 && (errno == ENOSYS || errno == EPERM)) {
            for (size_t i = 0; i < far; ++i) {
                if (!CanRead(remote[i].iov_base, remote[i].iov_len)) return false;
                __builtin_memcpy(local[i].iov_base, remote[i].iov_base, remote[i].iov_len);
            }
        } else if (copied != static_cast<ssize_t>(total)) {
            return false;
        }
    }
    return true;
}

// Copies size bytes from each of the caller's pointers at[i] into out + i * size (CopyRanges).
inline bool CopyIn(const void* const* at, size_t count, void* out, size_t size,
                   const ProvenPages* proven = nullptr) {
    constexpr size_t kGroup = 8;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < kGroup ? count - done : kGroup;
        std::array<CopyRange, kGroup> ranges;
        for (size_t i = 0; i < n; ++i) {
            if (at[done + i] == nullptr) return false;
            ranges[i] = {at[done + i], static_cast<char*>(out) + (done + i) * size, size};
        }
        if (!CopyRanges(ranges.data(), n, proven)) return false;
        done += n;
    }
    return true;
}

}  // namespace kp::probe
