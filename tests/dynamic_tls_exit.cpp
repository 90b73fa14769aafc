// A sanitized program whose dlopen'd module's TLS block starts 16 bytes into a page must end as
// it would unsanitized: exit 0, no leak reported, the leak check's tracer alive. The allocator's
// small chunks are taken one by one until the next one begins a page, so that the module's block
// (allocated on first use) lands exactly there; had it not, the program says so and fails rather
// than pass without having tried.
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dynamic_tls_exit MODULE\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Hold = void** (*)();
    auto hold = reinterpret_cast<Hold>(dlsym(module, "HoldInThreadLocal"));
    if (hold == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    constexpr std::uintptr_t kPage = 4096;
    static std::array<void*, kPage> steer{};
    std::size_t taken = 0;
    while (taken < steer.size()) {
        // Eight bytes: the size class of the module's block (one pointer).
        void* chunk = std::malloc(8);  // NOLINT(cppcoreguidelines-no-malloc)
        steer[taken++] = chunk;
        if ((reinterpret_cast<std::uintptr_t>(chunk) & (kPage - 1)) == kPage - 16) break;
    }
    void** slot = hold();
    for (std::size_t i = 0; i < taken; ++i)
        std::free(steer[i]);  // NOLINT(cppcoreguidelines-no-malloc)
    if ((reinterpret_cast<std::uintptr_t>(slot) & (kPage - 1)) != 16) {
        std::fprintf(stderr, "the TLS block is at %p, not 16 bytes into a page\n",
                     static_cast<void*>(slot));
        return 1;
    }
    return 0;
}
