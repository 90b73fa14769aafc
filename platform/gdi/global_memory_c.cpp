// The host's road to the blocks the engine hands out: plain C entries over the handle table, so
// that a host in C (or one of another compiler) can read and free a list without this library's
// C++ names. Nothing is thrown across them.
#include "engine/include/qzs_global_memory.h"
#include "platform/gdi/handles.h"

extern "C" {

void* QzsGlobalLock(uint32_t block) {
    try {
        return plat::GlobalLock(block);
    } catch (...) {
        return nullptr;
    }
}

int QzsGlobalUnlock(uint32_t block) {
    try {
        return plat::GlobalUnlock(block) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

uint32_t QzsGlobalFree(uint32_t block) {
    try {
        return plat::GlobalFree(block);
    } catch (...) {
        return block;
    }
}

}  // extern "C"
