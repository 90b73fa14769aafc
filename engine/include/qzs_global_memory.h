/* Memory blocks the report engine hands to its host, for hosts in C and C++. The object
   collection's GetObjectList and GetSelectedList (18005, 18010) answer a VT_UI4 handle of such a
   block: the object pointers of the list followed by a null pointer. The host locks the handle
   to read the block, unlocks it, and frees it when done; a block the host has not freed when the
   application that made it ends is freed then, and its handle is bad from then on.

   The entries live in libqzsgdi.so, the drawing layer the engine loads beside it, which takes
   their declarations from here: link it (or find them with dlsym once the engine is loaded). The
   prefix keeps them apart from any other library of the host. */
#ifndef QZS_GLOBAL_MEMORY_H
#define QZS_GLOBAL_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The block's address, counting one lock; NULL for a bad handle (0, freed, never handed out). */
void* QzsGlobalLock(uint32_t block);
/* Takes one lock off: 1 while locks remain, 0 when none does or the handle is bad. */
int QzsGlobalUnlock(uint32_t block);
/* 0 when the block was freed; the handle itself when it is bad (already freed by the host or at
   its application's end, or never handed out). */
uint32_t QzsGlobalFree(uint32_t block);

#ifdef __cplusplus
}
#endif

#endif
