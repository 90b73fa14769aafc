// Memory a careless host might hand the engine: three pages in a row, the first readable and
// writable, the second without any access, the third read-only. Pointers into the second page
// cannot be read, pointers into the third cannot be written, and a range that ends the first page
// runs into the second.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "engine/include/scriptable.h"

namespace testpages {

class UnreadablePages {
  public:
    UnreadablePages() : size_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* base =
            mmap(nullptr, 3 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = base == MAP_FAILED ? nullptr : static_cast<char*>(base);
        if (base_ == nullptr) return;
        std::memset(base_, 0, 3 * size_);
        if (mprotect(base_ + size_, size_, PROT_NONE) != 0 ||
            mprotect(base_ + 2 * size_, size_, PROT_READ) != 0) {
            munmap(base_, 3 * size_);
            base_ = nullptr;
        }
    }
    ~UnreadablePages() {
        if (base_ != nullptr) munmap(base_, 3 * size_);
    }
    UnreadablePages(const UnreadablePages&) = delete;
    UnreadablePages& operator=(const UnreadablePages&) = delete;

    bool ok() const { return base_ != nullptr; }
    // The last n bytes of the readable page, right before the page that cannot be read.
    char* EndOfReadable(size_t n) const { return base_ + size_ - n; }
    char* Unreadable() const { return base_ + size_; }
    char* ReadOnly() const { return base_ + 2 * size_; }

    // A string whose length word and first code units sit at the end of the readable page and
    // whose length claims more text than that page holds.
    plat::Bstr StringRunningIntoUnreadable() const {
        char* word = EndOfReadable(8);
        const uint32_t bytes = 64;
        std::memcpy(word, &bytes, sizeof bytes);
        return reinterpret_cast<plat::Bstr>(word + sizeof bytes);
    }

  private:
    size_t size_;
    char* base_ = nullptr;
};

}  // namespace testpages
