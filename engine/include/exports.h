/* The two entry points of libkpengn30.so, for hosts in C and C++ that load the engine by name and
   look them up with dlsym. Everything else is reached through the objects they hand out. */
#ifndef KPENGN_EXPORTS_H
#define KPENGN_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
#include "automation_values.h"
/* A C++ host names an interface id by the automation values' type; a C host by a struct of the
   same two 32-bit words, which is all the entries' C linkage passes. */
typedef plat::InterfaceId KpInterfaceId;
extern "C" {
#else
typedef struct KpInterfaceId {
    uint32_t first;
    uint32_t second;
} KpInterfaceId;
#endif

/* *out receives the engine's static class list (no reference taken). 0, or -4 for null. */
typedef int32_t (*WGetClassInfoFn)(void** out);
/* Creates the top-level application object for classId (the engine class id
   {0x00010000, 0x00000100}) and answers its interface iid in *out, holding one reference.
   -3 for another class id, -4 for null pointers, -5 without memory, -10000 / -10001 when the
   control library libkpctrl30.so is missing or incomplete, -10102 / -10003 when the printers
   cannot be listed; on failure *out is null. */
typedef int32_t (*WCreateObjectFn)(const KpInterfaceId* classId, const KpInterfaceId* iid,
                                   void** out);

int32_t WGetClassInfo(void** out);
int32_t WCreateObject(const KpInterfaceId* classId, const KpInterfaceId* iid, void** out);

#ifdef __cplusplus
}
#endif

#endif
