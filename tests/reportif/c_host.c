/* A C host of the report interface library: its header compiles as C, and every function it
   declares is one the library exports under that name (the program would not link otherwise). */
#include <stdio.h>

#include "reportif/include/kpcif30.h"

typedef void (*AnyFunction)(void);

#define ADDRESS_(RET, NAME, METHOD, PARAMS, ARGS) (AnyFunction)(NAME),
#define LAYER_ADDRESS_(NAME, N) (AnyFunction)(NAME##N),
#define LAYER_ADDRESSES_(NAME, METHOD) KPCIF_LAYERS(LAYER_ADDRESS_, NAME)
static const AnyFunction kFunctions[] = {
    KPCIF_FUNCTIONS(ADDRESS_, LAYER_ADDRESSES_, const char*, KPEventProc)};

int main(void) {
    size_t linked = 0;
    for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i) {
        if (kFunctions[i] != NULL) ++linked;
    }
    printf("%zu functions\n", linked);
    return linked == 51 ? 0 : 1;
}
