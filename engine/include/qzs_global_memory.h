/* Memory blocks the report engine hands to its host, for hosts in C and C++: the entries that
   lock, unlock and free them. They live in the drawing layer, libqzsgdi.so, which declares them
   beside their code; a host includes them from here, with the engine's other headers. */
#ifndef QZS_ENGINE_GLOBAL_MEMORY_H
#define QZS_ENGINE_GLOBAL_MEMORY_H

#include "platform/gdi/qzs_global_memory.h"

#endif /* QZS_ENGINE_GLOBAL_MEMORY_H */
