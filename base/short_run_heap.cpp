#include "base/short_run_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace qzs::base {

void PrepareHeapForShortRun() {
    constexpr int kMb = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, 32 * kMb);  // glibc's largest on 64 bits
    mallopt(M_TRIM_THRESHOLD, 256 * kMb);
    mallopt(M_TOP_PAD, 32 * kMb);
    // Grow the heap by its first step now, so that the step can be advised as a whole.
    auto* before = static_cast<char*>(sbrk(0));
    void* block = std::malloc(64 * 1024);
    // Kept from being folded away with its free: the growth is the point.
    __asm__ volatile("" : : "r"(block) : "memory");
    std::free(block);
    auto* after = static_cast<char*>(sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1)) return;
    constexpr uintptr_t kHuge = uintptr_t{2} * kMb;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(before) + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<uintptr_t>(after) & ~(kHuge - 1);
    // Advice only: a kernel without transparent huge pages refuses it, and nothing is lost.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace qzs::base
