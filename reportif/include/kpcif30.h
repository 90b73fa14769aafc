/* The report interface library libkpcif30.so: 51 plain C functions over the report engine, for
   the program's sheet printing, declared from the rows of kpcif30_functions.h. Handles are
   nonzero 32-bit values from the library's own tables (0 means failure); strings are CP932; every
   int result is nonzero for success. A C host includes it as a C++ one does. */
#ifndef KPCIF30_H
#define KPCIF30_H

#include <stdint.h>

#include "reportif/include/kpcif30_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The preview event procedure: events arrive as 1001-1012 with the preview's handle and the
   engine's first and last page numbers by reference. Answers 1 when it handled the event. */
typedef int (*KPEventProc)(uint32_t preview, int event, uint32_t* first, uint32_t* last);

#define KPCIF_PROTOTYPE_(RET, NAME, METHOD, PARAMS, ARGS) RET NAME PARAMS;
#define KPCIF_LAYER_PROTOTYPE_(NAME, N) int NAME##N(uint32_t preview, int on);
#define KPCIF_LAYER_PROTOTYPES_(NAME, METHOD) KPCIF_LAYERS(KPCIF_LAYER_PROTOTYPE_, NAME)
KPCIF_FUNCTIONS(KPCIF_PROTOTYPE_, KPCIF_LAYER_PROTOTYPES_, const char*, KPEventProc)
#undef KPCIF_PROTOTYPE_
#undef KPCIF_LAYER_PROTOTYPE_
#undef KPCIF_LAYER_PROTOTYPES_

#ifdef __cplusplus
}
#endif

#endif /* KPCIF30_H */
