/* A host of the report engine written in plain C, as an outside program would write one: its own
   interface ids, Variants and strings, its own operation tables, the engine library opened with
   dlopen and reached only through WGetClassInfo, WCreateObject and the objects' operations. No
   header of this project is included but the one written for hosts (the entries that read and
   free the lists the engine hands out), and nothing here knows the engine is C++.

     c_host ENGINE CONTROLS REPORT PDF [print]
     c_host INTERFACE CONTROLS REPORT - kpcif
     c_host ENGINE CONTROLS REPORT - lifetime
     c_host ENGINE CONTROLS REPORT PDF handles

   ENGINE and CONTROLS are the two libraries, REPORT a report file with the text "KORVA C HOST"
   on layer 1, PDF the file to export to. With "print" the report also goes to the default
   printer three times in one document; with "kpcif" the same three pages go there through the
   report interface library's functions instead (INTERFACE, which loads the engine beside it).
   With "lifetime" the host ends its objects where the engine calls it: each row, run 20 times,
   releases the application (or unadvises every sink) from inside an event, or lets go of it
   while a page prints on the engine's print thread. With "handles" the host frees lists twice
   after their slots were reused, and fills one application's room for lists.
   Every check that fails is printed; the exit status is 0 only when none did. */
/* POSIX has the program define it. NOLINTNEXTLINE(bugprone-reserved-identifier) */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "qzs_global_memory.h"

/* ---- The boundary's types -------------------------------------------------------------- */

typedef struct Iid {
    /* The two words together are an interface or class id. SameIid compares both. */
    uint32_t first;
    uint32_t second;
} Iid;

/* One UTF-16 code unit, as the engine's strings and GetNames answers hold them. */
typedef uint16_t OleChar;
typedef OleChar* Bstr; /* text after a 32-bit byte count, in one malloc block */

/* Only the Variant types this host builds or checks for. The member table also sends a Variant of
   type 72 (through AddBoxes) that has no name here. */
enum {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UI2 = 18,
    VT_UI4 = 19
};

/* Vt tells which union member is live. Raw spans all eight union bytes, so V can clear or set them
   in one store. The three reserved words are left zero by V. */
typedef struct Variant {
    uint16_t vt;
    uint16_t reserved1, reserved2, reserved3;
    union {
        int16_t iVal;
        uint16_t uiVal;
        int16_t boolVal;
        int32_t lVal;
        uint32_t ulVal;
        Bstr bstrVal;
        void* pdispVal;
        uint64_t raw;
    } u;
} Variant;

/* Call passes a null block instead of this struct when the count is 0. */
typedef struct InvokeArgs {
    Variant* args;
    uint32_t count;
} InvokeArgs;

/* The member table also sends kind 3, which is none of these, and expects it to be refused. */
enum { KIND_METHOD = 0, KIND_GET = 1, KIND_PUT = 2 };

/* Every scriptable object and every sink: exactly these six operations. */
typedef struct Object Object;
/* The engine calls through this table by position, so the six pointers must stay in this order.
   The sink tables below add traps past the sixth slot. */
typedef struct ObjectOps {
    int32_t (*QueryInterface)(Object* self, const Iid* iid, void** out);
    int32_t (*AddRef)(Object* self);
    int32_t (*Release)(Object* self);
    int32_t (*GetTypeInfo)(Object* self, void** out);
    int32_t (*Reserved)(Object* self, void* first, void* second);
    int32_t (*Invoke)(Object* self, int32_t member, int32_t kind, const InvokeArgs* args,
                      Variant* result);
} ObjectOps;
/* Only the table pointer, at offset 0. Sink, BadSink and EndingSink start with the same field so
   that they can be handed to the engine cast to Object*. */
struct Object {
    const ObjectOps* ops;
};

/* The six reserved slots keep the table at its full length. Main calls Reserved[5], the very last
   slot, and expects it to be refused. */
typedef struct SiteHolder SiteHolder;
struct SiteHolder {
    const struct {
        int32_t (*QueryInterface)(SiteHolder*, const Iid*, void**);
        int32_t (*AddRef)(SiteHolder*);
        int32_t (*Release)(SiteHolder*);
        int32_t (*GetTypeLibrary)(SiteHolder*, void** out);
        int32_t (*SetSite)(SiteHolder*, uint32_t value);
        int32_t (*GetSite)(SiteHolder*, uint32_t* out);
        int32_t (*Reserved[6])(SiteHolder*);
    } * ops;
};

/* AdviseSink hands out a cookie that UnadviseSink takes back. In this host the first sink advised
   on a list gets 1. */
typedef struct SinkList SinkList;
struct SinkList {
    const struct {
        int32_t (*QueryInterface)(SinkList*, const Iid*, void**);
        int32_t (*AddRef)(SinkList*);
        int32_t (*Release)(SinkList*);
        int32_t (*AdviseSink)(SinkList*, Object* sink, uint32_t* cookie);
        int32_t (*UnadviseSink)(SinkList*, uint32_t cookie);
    } * ops;
};

typedef struct EventSource EventSource;
struct EventSource {
    const struct {
        int32_t (*QueryInterface)(EventSource*, const Iid*, void**);
        int32_t (*AddRef)(EventSource*);
        int32_t (*Release)(EventSource*);
        int32_t (*FindEventList)(EventSource*, const Iid*, SinkList** out);
    } * ops;
};

/* GetDescription fills a caller buffer. CheckClassList passes 140 bytes and reads the record's
   size from its first four bytes. */
typedef struct ClassEntry ClassEntry;
struct ClassEntry {
    const struct {
        int32_t (*QueryInterface)(ClassEntry*, const Iid*, void**);
        int32_t (*AddRef)(ClassEntry*);
        int32_t (*Release)(ClassEntry*);
        int32_t (*Reserved)(ClassEntry*);
        int32_t (*GetClassId)(ClassEntry*, Iid* out);
        int32_t (*GetDescription)(ClassEntry*, unsigned char* out);
    } * ops;
};

typedef struct ClassList ClassList;
struct ClassList {
    const struct {
        int32_t (*QueryInterface)(ClassList*, const Iid*, void**);
        int32_t (*AddRef)(ClassList*);
        int32_t (*Release)(ClassList*);
        int32_t (*GetClassCount)(ClassList*);
        int32_t (*GetClassAttribute)(ClassList*, int32_t index);
        int32_t (*GetClassEntry)(ClassList*, int32_t index, ClassEntry** out);
    } * ops;
};

/* The host calls GetNames, GetFuncDesc with ReleaseFuncDesc, Reserved, GetImplTypeFlags and
   Release. The other entries are declared so that these sit at the positions the engine uses. */
typedef struct ClassInfo ClassInfo;
struct ClassInfo {
    const struct {
        int32_t (*QueryInterface)(ClassInfo*, const Iid*, void**);
        int32_t (*AddRef)(ClassInfo*);
        int32_t (*Release)(ClassInfo*);
        int32_t (*GetTypeAttr)(ClassInfo*, void** out);
        int32_t (*GetFuncDesc)(ClassInfo*, int32_t index, void** out);
        int32_t (*GetVarDesc)(ClassInfo*, int32_t index, void** out);
        void (*ReleaseTypeAttr)(ClassInfo*, void*);
        void (*ReleaseFuncDesc)(ClassInfo*, void*);
        void (*ReleaseVarDesc)(ClassInfo*, void*);
        int32_t (*GetNames)(ClassInfo*, int32_t member, Bstr* names, uint32_t max, uint32_t* count);
        int32_t (*Reserved)(ClassInfo*);
        int32_t (*GetRefTypeInfo)(ClassInfo*, uint32_t typeCode, ClassInfo** out);
        int32_t (*GetImplTypeFlags)(ClassInfo*, uint32_t index, int32_t* out);
        int32_t (*GetRefTypeOfImplType)(ClassInfo*, uint32_t index, uint32_t* out);
    } * ops;
};

typedef int32_t (*GetClassInfoFn)(void** out);
/* CreateObject takes a class id, an interface id and an out pointer. Main shows that a refusal
   must leave the out pointer null. */
typedef int32_t (*CreateObjectFn)(const Iid* classId, const Iid* iid, void** out);

/* Compared word by word with what the engine answers. kApplicationClass serves both as the class
   id and as the interface id when the application is created. */
static const Iid kApplicationClass = {0x00010000, 0x00000100};
static const Iid kApplicationEvents = {0x00010000, 0x00000101};
static const Iid kBase = {0x80010000, 0x00000001};
static const Iid kClassEntryId = {0x80040000, 0x00000001};
static const Iid kSiteHolderId = {0x80050000, 0x00000001};
static const Iid kEventSourceId = {0x800B0000, 0x00000001};

/* ---- Checks ------------------------------------------------------------------------------ */

static int failures;

/* Prints and counts, then returns. Every check therefore runs even after an earlier one failed,
   and the count alone decides the exit status. */
static void Fail(const char* format, ...) {
    va_list list;
    va_start(list, format);
    fputs("FAILED: ", stderr);
    vfprintf(stderr, format, list);
    fputc('\n', stderr);
    va_end(list);
    ++failures;
}

/* The expression is evaluated exactly once into got_, so a call inside it runs once. #expr prints
   the call's source text in the failure. */
#define EXPECT_CODE(expr, expected)                                                       \
    do {                                                                                  \
        const int32_t got_ = (expr);                                                      \
        if (got_ != (expected)) Fail("%s answered %d, want %d", #expr, got_, (expected)); \
    } while (0)

static int SameIid(const Iid* a, const Iid* b) {
    return a->first == b->first && a->second == b->second;
}

/* ---- Strings ----------------------------------------------------------------------------- */

static Bstr MakeBstr(const char* ascii) {
    /* The count is in bytes, not characters. For "abc" it is 6, and the block is 4 + 6 + 2 = 12
       bytes: count, three code units, terminator. Each ASCII byte is widened to one code unit. */
    const uint32_t bytes = (uint32_t)strlen(ascii) * 2;
    unsigned char* block = malloc(4 + bytes + 2);
    memcpy(block, &bytes, 4);
    Bstr text = (Bstr)(block + 4);
    for (uint32_t i = 0; i < bytes / 2; ++i) text[i] = (OleChar)(unsigned char)ascii[i];
    text[bytes / 2] = 0;
    return text;
}

/* Steps back over the count to the start of the malloc block. The host also passes strings the
   engine answered, so those are taken to share this layout and allocator. Null is allowed and
   ignored. */
static void FreeBstr(Bstr text) {
    if (text != NULL) free((unsigned char*)text - 4);
}

/* 1 when the string holds exactly the ASCII text, its byte count included. */
static int BstrIs(Bstr text, const char* ascii) {
    /* Two nulls match. Null against any text, or text against null, does not. */
    if (text == NULL) return ascii == NULL;
    if (ascii == NULL) return 0;
    uint32_t bytes;
    memcpy(&bytes, (unsigned char*)text - 4, 4);
    /* The stored count must match first. A string with the right letters but a longer count fails
       even if a terminator follows the letters. */
    if (bytes != strlen(ascii) * 2) return 0;
    for (uint32_t i = 0; i < bytes / 2; ++i) {
        if (text[i] != (OleChar)(unsigned char)ascii[i]) return 0;
    }
    /* A text of the right length still fails unless a terminator follows it. */
    return text[bytes / 2] == 0;
}

/* ---- Variants and calls ------------------------------------------------------------------ */

static Variant V(uint16_t vt, uint64_t raw) {
    /* The whole Variant is zeroed first, so the reserved words and any union bytes a narrower
       member leaves unwritten are 0. */
    Variant v;
    memset(&v, 0, sizeof v);
    v.vt = vt;
    v.u.raw = raw;
    return v;
}
static Variant VUi2(uint16_t value) {
    /* V clears all eight union bytes first. Writing the 16-bit member afterwards leaves the upper
       bytes zero. */
    Variant v = V(VT_UI2, 0);
    v.u.uiVal = value;
    return v;
}
static Variant VI2(int16_t value) {
    Variant v = V(VT_I2, 0);
    v.u.iVal = value;
    return v;
}
static Variant VUi4(uint32_t value) {
    Variant v = V(VT_UI4, 0);
    v.u.ulVal = value;
    return v;
}
static Variant VI4(int32_t value) {
    Variant v = V(VT_I4, 0);
    v.u.lVal = value;
    return v;
}
static Variant VBool(int on) {
    Variant v = V(VT_BOOL, 0);
    /* True is all bits set (-1) and false is 0. Any non-zero int turns on. */
    v.u.boolVal = on ? -1 : 0;
    return v;
}
static Variant VObject(void* object) {
    Variant v = V(VT_DISPATCH, 0);
    v.u.pdispVal = object;
    return v;
}
static Variant VText(Bstr text) {
    Variant v = V(VT_BSTR, 0);
    v.u.bstrVal = text;
    return v;
}

/* With no result wanted, a local Variant takes the answer. A string answered there is freed, so a
   discarded result leaks no text. An object answered there is not released. */
static int32_t Call(Object* object, int32_t member, int32_t kind, Variant* args, uint32_t count,
                    Variant* result) {
    InvokeArgs block = {args, count};
    Variant ignored;
    memset(&ignored, 0, sizeof ignored);
    /* Arguments go by block pointer only when there are some. A count of 0 passes null whatever
       args points at. */
    const int32_t code = object->ops->Invoke(object, member, kind, count != 0 ? &block : NULL,
                                             result != NULL ? result : &ignored);
    if (result == NULL && ignored.vt == VT_BSTR) FreeBstr(ignored.u.bstrVal);
    return code;
}

/* A method or get that answers an object; null when it did not. */
static Object* CallForObject(Object* object, int32_t member, int32_t kind, Variant* args,
                             uint32_t count, const char* what) {
    /* Zeroed so that a call that writes no result reads as VT_EMPTY and fails the type check. */
    Variant result;
    memset(&result, 0, sizeof result);
    const int32_t code = Call(object, member, kind, args, count, &result);
    /* Success needs all three: code 0, an object type and a non-null object. Otherwise the failure
       names the member and what it answered, and the caller gets null. */
    if (code != 0 || result.vt != VT_DISPATCH || result.u.pdispVal == NULL) {
        Fail("%s: member %d answered %d with type %u", what, member, code, result.vt);
        return NULL;
    }
    return result.u.pdispVal;
}

/* ---- The event sink: six operations and nothing behind them ------------------------------ */

typedef struct Sink {
    /* Members of the events heard, in arrival order. Only the first 64 are kept and later ones are
       dropped. */
    const ObjectOps* ops;
    int32_t events[64];
    int count;
} Sink;

/* Answers itself for the application-events id and the base id, and sets the out pointer to null
   for any other id. */
static int32_t SinkQueryInterface(Object* self, const Iid* iid, void** out) {
    if (SameIid(iid, &kApplicationEvents) || SameIid(iid, &kBase)) {
        *out = self;
        return 0;
    }
    *out = NULL;
    return -2;
}
/* The constant counts mean the engine's AddRef and Release never end the sink. The sink lives in
   main's frame, not on the heap. */
static int32_t SinkAddRef(Object* self) {
    (void)self;
    return 1;
}
static int32_t SinkRelease(Object* self) {
    (void)self;
    return 1;
}
static int32_t SinkGetTypeInfo(Object* self, void** out) {
    (void)self;
    if (out != NULL) *out = NULL;
    return -2;
}
static int32_t SinkReserved(Object* self, void* first, void* second) {
    (void)self, (void)first, (void)second;
    return -2;
}
/* Records only the member id. The arguments and result are not read, and every event answers 0. */
static int32_t SinkInvoke(Object* self, int32_t member, int32_t kind, const InvokeArgs* args,
                          Variant* result) {
    (void)kind, (void)args, (void)result;
    Sink* sink = (Sink*)self;
    if (sink->count < 64) sink->events[sink->count++] = member;
    return 0;
}
/* Anything the engine calls past the sixth entry lands here instead of in whatever memory
   follows the table. */
static void PastTheSixthEntry(void) {
    fputs("FAILED: the engine called a sink operation past the sixth entry\n", stderr);
    _exit(3);
}

/* The sink's six operations followed by four trap slots. A call through any of the four slots
   after the sixth reaches PastTheSixthEntry instead of unrelated memory. */
static const struct {
    ObjectOps ops;
    void (*beyond[4])(void);
} kSinkTable = {
    {SinkQueryInterface, SinkAddRef, SinkRelease, SinkGetTypeInfo, SinkReserved, SinkInvoke},
    {PastTheSixthEntry, PastTheSixthEntry, PastTheSixthEntry, PastTheSixthEntry},
};

/* Whether the member appears among the recorded events, at any position. */
static int SinkSaw(const Sink* sink, int32_t event) {
    for (int i = 0; i < sink->count; ++i) {
        if (sink->events[i] == event) return 1;
    }
    return 0;
}

/* ---- The member table -------------------------------------------------------------------- */

enum { APP, PRINTER, PREVIEW, FILEOBJ, REPORT, LAYERS, LAYER, OBJECTS, DRAWING, PDF, CLASSES };
/* Indexed by the class enum above, so the order of the names must follow it. */
static const char* const kClassNames[CLASSES] = {
    "application",      "printer job", "preview",           "file object",    "report",
    "layer collection", "layer",       "object collection", "drawing object", "PDF document"};

/* One call and its expected answer. A field a row leaves out is zero: no arguments, kind METHOD,
   no type check (VT_EMPTY) and no value check. */
typedef struct MemberCase {
    int target;
    int32_t member;
    int32_t kind;
    uint32_t count;
    Variant args[3];
    int32_t code;      /* the answer */
    uint16_t resultVt; /* checked when not VT_EMPTY */
    int checkValue;    /* compare the value's low 16 or 32 bits with value */
    int32_t value;
} MemberCase;

/* Objects is indexed by the class enum. Report is passed separately because several rows hand it
   to another object as an argument. */
static void RunMemberTable(Object* const* objects, Object* report) {
    /* The two strings are shared by several rows and freed once, after the loop, rather than by
       any row. */
    Bstr missingFolder = MakeBstr("/nonexistent-korva-folder");
    Bstr empty = MakeBstr("");
    /* Each row gives the exact code expected, the non-zero refusal codes included. Where resultVt
       is set the answer's type is checked too. Where checkValue is set, its value is compared. */
    const MemberCase cases[] = {
        /* The application */
        {.target = APP, .member = 3, .kind = KIND_GET, .code = 0, .resultVt = VT_UI4},
        {.target = APP, .member = 3, .kind = KIND_PUT, .count = 1, .args = {VUi4(1)}, .code = -6},
        {.target = APP,
         .member = 7,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VText(empty)},
         .code = -6},
        {.target = APP, .member = 1, .kind = KIND_PUT, .count = 1, .args = {VI4(1)}, .code = -7},
        {.target = APP,
         .member = 1,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VText(missingFolder)},
         .code = -7},
        {.target = APP, .member = 1, .kind = KIND_PUT, .code = -7}, /* a put with no argument */
        {.target = APP,
         .member = 4,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VText(empty)},
         .code = 0},
        {.target = APP,
         .member = 10007,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VUi4(9999)},
         .code = -7},
        {.target = APP,
         .member = 10007,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VI4(0)},
         .code = -7},
        {.target = APP,
         .member = 10009,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VText(empty)},
         .code = -1},
        {.target = APP,
         .member = 10004,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VUi4(0)},
         .code = -7},
        {.target = APP,
         .member = 10003,
         .kind = KIND_METHOD,
         .count = 3,
         .args = {VObject(NULL), VUi4(0), VUi4(0)},
         .code = -7},
        {.target = APP, .member = 99, .kind = KIND_GET, .code = -6},
        {.target = APP, .member = 3, .kind = 3, .code = -7},
        /* The printer job, ready with no document */
        {.target = PRINTER,
         .member = 1011,
         .kind = KIND_GET,
         .code = 0,
         .resultVt = VT_UI2,
         .checkValue = 1,
         .value = 16},
        {.target = PRINTER,
         .member = 1028,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VUi2(4)},
         .code = -8},
        {.target = PRINTER,
         .member = 1028,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VI2(100)},
         .code = -7},
        {.target = PRINTER,
         .member = 1011,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VUi2(1)},
         .code = -6},
        {.target = PRINTER,
         .member = 11002,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VBool(1)},
         .code = -10301},
        {.target = PRINTER,
         .member = 11009,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VUi4(1), VUi4(9)},
         .code = -8},
        {.target = PRINTER,
         .member = 11019,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VObject(report)},
         .code = -10301},
        {.target = PRINTER,
         .member = 11018,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VI2(2100), VI2(2970)},
         .code = 0,
         .resultVt = VT_I2,
         .checkValue = 1,
         .value = 9},
        /* The preview, not open */
        {.target = PREVIEW,
         .member = 2008,
         .kind = KIND_GET,
         .code = 0,
         .resultVt = VT_UI2,
         .checkValue = 1,
         .value = 16},
        {.target = PREVIEW, .member = 2009, .kind = KIND_GET, .code = -10301},
        {.target = PREVIEW,
         .member = 2012,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VUi2(4)},
         .code = -8},
        {.target = PREVIEW,
         .member = 2003,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VI4(3001)},
         .code = -8},
        /* The file object, nothing open */
        {.target = FILEOBJ,
         .member = 3005,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VI4(1)},
         .code = -7},
        {.target = FILEOBJ, .member = 3002, .kind = KIND_GET, .code = 0, .resultVt = VT_BSTR},
        /* The report loaded from the file */
        {.target = REPORT,
         .member = 5011,
         .kind = KIND_GET,
         .code = 0,
         .resultVt = VT_I2,
         .checkValue = 1,
         .value = 9},
        {.target = REPORT,
         .member = 5003,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VUi2(4)},
         .code = -8},
        {.target = REPORT,
         .member = 5014,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VI2(3)},
         .code = -8},
        {.target = REPORT,
         .member = 5001,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VText(empty)},
         .code = -6},
        {.target = REPORT, .member = 15003, .kind = KIND_METHOD, .code = -1, .resultVt = VT_BOOL},
        /* Layers and objects */
        {.target = LAYERS,
         .member = 6001,
         .kind = KIND_GET,
         .code = 0,
         .resultVt = VT_UI2,
         .checkValue = 1,
         .value = 5},
        {.target = LAYERS,
         .member = 16001,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VUi2(6)},
         .code = -8},
        {.target = LAYER,
         .member = 7001,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VObject(NULL)},
         .code = -6},
        {.target = LAYER, .member = 7003, .kind = KIND_GET, .code = 0, .resultVt = VT_BOOL},
        {.target = OBJECTS,
         .member = 18005,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VObject(NULL), VUi2(3)},
         .code = -7},
        {.target = OBJECTS,
         .member = 18015,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VObject(NULL), VUi4(99)},
         .code = -10308},
        {.target = DRAWING,
         .member = 19003,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VI2(2)},
         .code = -8},
        {.target = DRAWING,
         .member = 9001,
         .kind = KIND_PUT,
         .count = 1,
         .args = {VObject(NULL)},
         .code = -6},
        /* The PDF document, idle */
        {.target = PDF,
         .member = 500,
         .kind = KIND_GET,
         .code = 0,
         .resultVt = VT_I2,
         .checkValue = 1,
         .value = 16},
        {.target = PDF, .member = 500, .kind = KIND_PUT, .count = 1, .args = {VI2(1)}, .code = -6},
        {.target = PDF, .member = 517, .kind = KIND_PUT, .count = 1, .args = {VUi2(3)}, .code = -8},
        {.target = PDF, .member = 601, .kind = KIND_METHOD, .code = -15010},
        {.target = PDF,
         .member = 600,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VText(empty), VBool(1)},
         .code = -15201},
        {.target = PDF,
         .member = 602,
         .kind = KIND_METHOD,
         .count = 2,
         .args = {VObject(NULL), VObject(report)},
         .code = -15200},
        {.target = PDF,
         .member = 600,
         .kind = KIND_METHOD,
         .count = 1,
         .args = {VText(empty)},
         .code = -7},
    };
    /* Rows run in table order against the objects main created, so the state each row sees can
       include effects left by the rows before it. */
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const MemberCase* c = &cases[i];
        Object* target = objects[c->target];
        /* A failed creation has already counted its failure, so the rows on that object are
           skipped rather than calling through null. */
        if (target == NULL) continue; /* its creation already failed */
        Variant args[3];
        /* The table is const. The engine gets a copy it may change. */
        memcpy(args, c->args, sizeof args);
        Variant result;
        memset(&result, 0, sizeof result);
        const int32_t code = Call(target, c->member, c->kind, args, c->count, &result);
        if (code != c->code) {
            Fail("%s member %d kind %d answered %d, want %d", kClassNames[c->target], c->member,
                 c->kind, code, c->code);
        } else if (c->resultVt != VT_EMPTY && result.vt != c->resultVt) {
            Fail("%s member %d: result type %u, want %u", kClassNames[c->target], c->member,
                 result.vt, c->resultVt);
        } else if (c->checkValue) {
            /* 16-bit answers are read from the matching union member and widened: UI2 unsigned, I2
               and BOOL signed. Anything else is read as 32 bits. For example, a VT_I2 answer of 9
               gives got = 9. */
            const int32_t got =
                (c->resultVt == VT_I2 || c->resultVt == VT_UI2 || c->resultVt == VT_BOOL)
                    ? (int32_t)(c->resultVt == VT_UI2 ? result.u.uiVal : result.u.iVal)
                    : result.u.lVal;
            if (got != c->value) {
                Fail("%s member %d: value %d, want %d", kClassNames[c->target], c->member, got,
                     c->value);
            }
        }
        /* Any string answer is freed, whether the row passed or failed. */
        if (result.vt == VT_BSTR) FreeBstr(result.u.bstrVal);
    }
    FreeBstr(missingFolder);
    FreeBstr(empty);
}

/* ---- Host mistakes and large levels ------------------------------------------------------ */

/* A sink whose QueryInterface answers success with something no call can go through. */
typedef struct BadSink {
    /* Answer is what QueryInterface hands back as the sink, whatever id is asked for. */
    const ObjectOps* ops;
    void* answer;
} BadSink;
static int32_t BadSinkQueryInterface(Object* self, const Iid* iid, void** out) {
    (void)iid;
    *out = ((BadSink*)self)->answer;
    return 0;
}
static const ObjectOps kBadSinkOps = {BadSinkQueryInterface, SinkAddRef,   SinkRelease,
                                      SinkGetTypeInfo,       SinkReserved, SinkInvoke};

/* Two successful QueryInterface answers that no call can go through: a small non-null address, and
   a struct whose table pointer is 64. Advise must refuse both with -4. The cookie is preset to 5
   so that leaving it unwritten shows up as a failure. */
static void CheckBadSinks(SinkList* sinks) {
    /* An object whose operation table lies where nothing is mapped, and no object at all. */
    static const struct { const void* ops; } kTableNowhere = {(const void*)(uintptr_t)64};
    void* const answers[] = {(void*)(uintptr_t)16, (void*)&kTableNowhere};
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
        BadSink bad = {&kBadSinkOps, answers[i]};
        uint32_t cookie = 5;
        EXPECT_CODE(sinks->ops->AdviseSink(sinks, (Object*)&bad, &cookie), -4);
        if (cookie != 0) Fail("a sink refused at advise got cookie %u", cookie);
    }
}

/* Resident memory of this process, in kilobytes. */
static long ResidentKb(void) {
    /* /proc/self/statm gives total pages and then resident pages. Only the second is used. */
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL) return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(statm);
    /* Resident pages times kilobytes per page. For example, 1000 pages of 4096 bytes give 1000 × 4
       = 4000 kB. Any failure answers -1. */
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/* As the checks use them: lock gives the list's entry array or null, unlock answers 0 once no lock
   remains, and free answers 0 on success and the handle itself when the handle is refused. */
typedef void* (*GlobalLockFn)(uint32_t);
typedef int (*GlobalUnlockFn)(uint32_t);
typedef uint32_t (*GlobalFreeFn)(uint32_t);
typedef struct ListEntries {
    GlobalLockFn lock;
    GlobalUnlockFn unlock;
    GlobalFreeFn release;
} ListEntries;

/* The drawing layer came with the engine; its entries are found by its name. */
static int FindListEntries(ListEntries* entries) {
    /* RTLD_NOLOAD finds the library only if it is already in the process and never loads it. The
       dlclose below balances this dlopen's own reference. */
    void* gdi = dlopen("libqzsgdi.so", RTLD_NOW | RTLD_NOLOAD);
    if (gdi == NULL) return 0;
    void* symbol = dlsym(gdi, "QzsGlobalLock");
    /* Each pointer is copied bytewise, for the reason main gives for its entry points. */
    if (symbol != NULL) memcpy(&entries->lock, &symbol, sizeof symbol);
    symbol = dlsym(gdi, "QzsGlobalUnlock");
    if (symbol != NULL) memcpy(&entries->unlock, &symbol, sizeof symbol);
    symbol = dlsym(gdi, "QzsGlobalFree");
    if (symbol != NULL) memcpy(&entries->release, &symbol, sizeof symbol);
    dlclose(gdi);
    /* Succeeds only when all three entries were found. */
    return entries->lock != NULL && entries->unlock != NULL && entries->release != NULL;
}

/* Adds count boxes one call at a time and stops at the first call that fails, answering its code.
   Every call passes the same six arguments. */
static int32_t AddBoxes(Object* objects, int count) {
    const uint64_t boxClass = 0x40120000u | (uint64_t)0x00000100u << 32;
    for (int i = 0; i < count; ++i) {
        Variant args[6] = {V(72, boxClass), VObject(NULL), VI4(100), VI4(100), VI4(200), VI4(200)};
        Variant result;
        memset(&result, 0, sizeof result);
        const int32_t code = Call(objects, 18002, KIND_METHOD, args, 6, &result);
        if (code != 0) return code;
    }
    return 0;
}

/* The list of a level in drawing order: its handle, or 0. */
static uint32_t ObjectList(Object* objects) {
    /* The second argument 2 is the drawing-order choice the comment above names. The handle is 0
       whenever the code, type or value is wrong, and that case has already been counted as a
       failure. */
    Variant args[2] = {VObject(NULL), VUi2(2)};
    Variant result;
    memset(&result, 0, sizeof result);
    const int32_t code = Call(objects, 18005, KIND_METHOD, args, 2, &result);
    if (code != 0 || result.vt != VT_UI4 || result.u.ulVal == 0) {
        Fail("GetObjectList answered %d with type %u", code, result.vt);
        return 0;
    }
    return result.u.ulVal;
}

/* Layer 5, empty in the banner: 1,000 boxes, their list read and freed 20,000 times with the
   resident memory flat; then 100,000 boxes, whose Count says 65,535 while ObjectAt reaches the
   last. Answers a list left for the application's end to free (0 when none could be made). */
static uint32_t CheckLargeLevel(Object* layers, const ListEntries* entries) {
    /* Layer 5 is reached through the collection's member 16001, the same way main reaches layer 1. */
    Variant fifth = VUi2(5);
    Object* layer = CallForObject(layers, 16001, KIND_METHOD, &fifth, 1, "Layer 5");
    Object* objects =
        layer != NULL ? CallForObject(layer, 7001, KIND_GET, NULL, 0, "Objects") : NULL;
    if (objects == NULL) return 0;
    EXPECT_CODE(AddBoxes(objects, 1000), 0);
    long before = 0;
    /* The baseline is read at round 1000, so growth in the first thousand rounds is not counted.
       The comparison covers the 19,000 rounds after it. */
    for (int round = 1; round <= 20000; ++round) {
        const uint32_t list = ObjectList(objects);
        if (list == 0) return 0;
        void* const* entry = entries->lock(list);
        if (entry == NULL) {
            Fail("the list handle %u does not lock", list);
            return 0;
        }
        int count = 0;
        while (entry[count] != NULL && count <= 1000) ++count;
        if (count != 1000) Fail("round %d: the list holds %d objects, want 1000", round, count);
        /* Each round locks, unlocks and frees its list. Any of these failing is counted, and the
           next round still runs. */
        if (entries->unlock(list) != 0) Fail("a lock left on the list");
        if (entries->release(list) != 0) Fail("round %d: the list did not free", round);
        if (round == 1000) before = ResidentKb();
    }
    const long after = ResidentKb();
    printf("resident memory over 19,000 lists of 1,000 objects: %ld kB to %ld kB\n", before, after);
    /* Each list is 8 kB: kept, the 19,000 would be 150 MB. */
    if (before < 0 || after - before > 16 * 1024)
        Fail("resident memory grew by %ld kB", after - before);

    /* 1000 boxes already there plus 99,000 makes the 100,000 that the checks below count on. */
    EXPECT_CODE(AddBoxes(objects, 99000), 0);
    Variant group = VObject(NULL);
    Variant count;
    memset(&count, 0, sizeof count);
    EXPECT_CODE(Call(objects, 18007, KIND_METHOD, &group, 1, &count), 0);
    if (count.vt != VT_UI2 || count.u.uiVal != 65535) {
        Fail("Count of 100,000 objects answered %u of type %u, want 65535", count.u.uiVal,
             count.vt);
    }
    /* Index 100,000 is the last box by the 1-based numbering the table also uses. 100,001 is one
       past it and must be refused. */
    Variant at[2] = {VObject(NULL), VUi4(100000)};
    Variant last;
    memset(&last, 0, sizeof last);
    EXPECT_CODE(Call(objects, 18015, KIND_METHOD, at, 2, &last), 0);
    if (last.vt != VT_DISPATCH || last.u.pdispVal == NULL) Fail("ObjectAt(100000) is no object");
    at[1] = VUi4(100001);
    EXPECT_CODE(Call(objects, 18015, KIND_METHOD, at, 2, &last), -10308);
    /* Made and not freed. Main checks after the application's release that the list went with it. */
    return ObjectList(objects);
}

/* ---- The steps --------------------------------------------------------------------------- */

static void CheckClassList(GetClassInfoFn getClassInfo) {
    /* A null out pointer is refused with -4 before anything is handed out. */
    EXPECT_CODE(getClassInfo(NULL), -4);
    ClassList* list = NULL;
    EXPECT_CODE(getClassInfo((void**)&list), 0);
    if (list == NULL) return;
    EXPECT_CODE(list->ops->GetClassCount(list), 1);
    /* Index 1 is one past the single class, so both per-index calls must refuse it with -7. */
    EXPECT_CODE(list->ops->GetClassAttribute(list, 0), 24);
    EXPECT_CODE(list->ops->GetClassAttribute(list, 1), -7);
    ClassEntry* entry = NULL;
    EXPECT_CODE(list->ops->GetClassEntry(list, 1, &entry), -7);
    EXPECT_CODE(list->ops->GetClassEntry(list, 0, &entry), 0);
    if (entry == NULL) return;
    ClassEntry* again = NULL;
    EXPECT_CODE(list->ops->QueryInterface(list, &kClassEntryId, (void**)&again), 0);
    if (again != entry) Fail("the class list answers another entry for the class-entry id");
    /* The out pointer first points at itself, so only an explicit write of null by the refusal
       passes. */
    void* none = &none;
    EXPECT_CODE(list->ops->QueryInterface(list, &kSiteHolderId, &none), -2);
    if (none != NULL) Fail("an unknown id left the out pointer set");

    EXPECT_CODE(entry->ops->Reserved(entry), -2);
    Iid id = {0, 0};
    EXPECT_CODE(entry->ops->GetClassId(entry, &id), 0);
    if (!SameIid(&id, &kApplicationClass)) Fail("class id %08x %08x", id.first, id.second);
    /* The record must declare its own size of 140 in its first four bytes. The buffer is prefilled
       with 0xAA rather than zeroes. */
    unsigned char description[140];
    memset(description, 0xAA, sizeof description);
    EXPECT_CODE(entry->ops->GetDescription(entry, description), 0);
    uint32_t size;
    memcpy(&size, description, 4);
    if (size != 140) Fail("description record size %u", size);
    /* Sixteen bytes compared, so the text's terminating zero byte is checked along with the
       letters. */
    if (memcmp(description + 108, "Kelvaprint v3.0", 16) != 0) {
        Fail("description text is not \"Kelvaprint v3.0\"");
    }
    /* UTF-16 text at 44: the same letters, one per code unit. */
    if (description[44] != 'K' || description[45] != 0 || description[46] != 'e') {
        Fail("description's UTF-16 text");
    }
    /* Release answers the count that remains, and 0 is expected here. */
    EXPECT_CODE(list->ops->Release(list), 0);
}

static void CheckClassInformation(Object* app) {
    ClassInfo* info = NULL;
    EXPECT_CODE(app->ops->GetTypeInfo(app, (void**)&info), 0);
    if (info == NULL) return;
    Bstr names[3] = {NULL, NULL, NULL};
    /* The count is preset to 9 so that an unwritten count fails. Three slots are offered for two
       names. The third stays null, which FreeBstr ignores. */
    uint32_t count = 9;
    EXPECT_CODE(info->ops->GetNames(info, 501, names, 3, &count), 0);
    if (count != 2 || !BstrIs(names[0], "CreatePrinter") || !BstrIs(names[1], "Source")) {
        Fail("GetNames(501) gave %u names", count);
    }
    for (int i = 0; i < 3; ++i) FreeBstr(names[i]);
    /* An unknown member must answer -6, write a count of 0 and put null in the first slot. */
    EXPECT_CODE(info->ops->GetNames(info, 999, names, 3, &count), -6);
    if (count != 0 || names[0] != NULL) Fail("GetNames(999) left names behind");
    /* The pointer first points at itself, so a call that answers nothing leaves a non-null value
       behind. */
    void* description = &description;
    EXPECT_CODE(info->ops->GetFuncDesc(info, 7, &description), -7);
    EXPECT_CODE(info->ops->GetFuncDesc(info, 6, &description), 0);
    if (description != NULL) {
        int32_t member;
        /* The member id is read from byte offset 4 of the description, which is released through
           the same info object. */
        memcpy(&member, (unsigned char*)description + 4, 4);
        if (member != 506) Fail("method description 6 is member %d", member);
        info->ops->ReleaseFuncDesc(info, description);
    }
    EXPECT_CODE(info->ops->Reserved(info), -2);
    int32_t flags = 0;
    EXPECT_CODE(info->ops->GetImplTypeFlags(info, 0, &flags), -2);
    info->ops->Release(info);
}

/* The document is opened, one page is added from the report, and the document is closed, in that
   order. The text is then read back from the file that was written. */
static void ExportPdf(Object* pdf, Object* report, const char* path) {
    Bstr file = MakeBstr(path);
    Variant open[2] = {VText(file), VBool(1)};
    EXPECT_CODE(Call(pdf, 600, KIND_METHOD, open, 2, NULL), 0);
    Variant page[2] = {VObject(NULL), VObject(report)};
    EXPECT_CODE(Call(pdf, 602, KIND_METHOD, page, 2, NULL), 0);
    EXPECT_CODE(Call(pdf, 601, KIND_METHOD, NULL, 0, NULL), 0);
    FreeBstr(file);

    char command[4200];
    /* The path is wrapped in single quotes so that spaces in it reach the tool intact. Its error
       output is discarded. */
    snprintf(command, sizeof command, "pdftotext -q '%s' - 2>/dev/null", path);
    FILE* text = popen(command, "r");
    char buffer[4096];
    /* At most 4095 bytes, leaving room for the terminator. If the command could not start, the
       buffer is empty and the text check fails. */
    size_t length = text != NULL ? fread(buffer, 1, sizeof buffer - 1, text) : 0;
    buffer[length] = 0;
    if (text != NULL) pclose(text);
    if (strstr(buffer, "KORVA C HOST") == NULL) Fail("the PDF's text is \"%s\"", buffer);
}

/* Three pages of the report to the printer job's printer in one document. */
static void PrintThreePages(Object* printer, Object* report) {
    /* No windows in this process: the job runs without its cancel dialog. */
    Variant noDialog = VBool(0);
    /* Each step is checked and the next runs even if it failed. The order is: dialog off, member
       11001 with parent 0, the report passed once to member 11019, three pages through member
       11010, then member 11002 with true. */
    EXPECT_CODE(Call(printer, 1007, KIND_PUT, &noDialog, 1, NULL), 0);
    Variant parent = VUi4(0);
    EXPECT_CODE(Call(printer, 11001, KIND_METHOD, &parent, 1, NULL), 0);
    Variant measured = VObject(report);
    EXPECT_CODE(Call(printer, 11019, KIND_METHOD, &measured, 1, NULL), 0);
    for (int i = 0; i < 3; ++i) {
        Variant page = VObject(report);
        EXPECT_CODE(Call(printer, 11010, KIND_METHOD, &page, 1, NULL), 0);
    }
    Variant complete = VBool(1);
    EXPECT_CODE(Call(printer, 11002, KIND_METHOD, &complete, 1, NULL), 0);
}

/* ---- The same pages through the report interface library -------------------------------- */

typedef int (*StartFn)(int* code);
/* These functions answer 1 on success and handles are 0 when nothing was made, as the checks below
   expect. */
typedef uint32_t (*LoadReportFn)(const char* path);
typedef uint32_t (*CreatePrinterFn)(const char* name);
typedef int (*HandleFn)(uint32_t handle);
typedef int (*HandleIntFn)(uint32_t handle, int value);
typedef int (*HandlePairFn)(uint32_t first, uint32_t second);
typedef int (*SetJobNameFn)(uint32_t printer, const char* name);

/* The function named, or null with a failure noted. */
static void* Function(void* library, const char* name) {
    /* Notes the failure itself, so its callers only need to stop. */
    void* symbol = dlsym(library, name);
    if (symbol == NULL) Fail("the interface library has no %s", name);
    return symbol;
}

static int PrintThroughInterface(const char* interfacePath, const char* controlsPath,
                                 const char* reportPath) {
    /* The control library is loaded before the interface library, for the reason main gives for
       the engine. */
    void* controls = dlopen(controlsPath, RTLD_NOW | RTLD_LOCAL);
    void* library = dlopen(interfacePath, RTLD_NOW | RTLD_LOCAL);
    if (controls == NULL || library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    StartFn start, exitEngine, lastError;
    LoadReportFn loadReport;
    CreatePrinterFn createPrinter;
    HandleFn deleteReport, deletePrinter;
    HandleIntFn setCancelDlg, closePrinter;
    HandlePairFn openPrinter, reportPrint;
    SetJobNameFn setJobName;
    void* symbols[12];
    const char* const names[12] = {"KPStartEngine",    "KPExit",           "KPGetLastErrorCode",
                                   "KPRLoadReport",    "KPPCreatePrinter", "KPRDeleteReport",
                                   "KPPDeletePrinter", "KPPSetCancelDlg",  "KPPClosePrinter",
                                   "KPPOpenPrinter",   "KPPReportPrint",   "KPPSetJobName"};
    /* The first missing name stops the run with status 1. Its failure has already been printed by
       Function. */
    for (int i = 0; i < 12; ++i) {
        symbols[i] = Function(library, names[i]);
        if (symbols[i] == NULL) return 1;
    }
    /* Slots and names pair by index, so these copies must follow the order of names above. */
    memcpy(&start, &symbols[0], sizeof start);
    memcpy(&exitEngine, &symbols[1], sizeof exitEngine);
    memcpy(&lastError, &symbols[2], sizeof lastError);
    memcpy(&loadReport, &symbols[3], sizeof loadReport);
    memcpy(&createPrinter, &symbols[4], sizeof createPrinter);
    memcpy(&deleteReport, &symbols[5], sizeof deleteReport);
    memcpy(&deletePrinter, &symbols[6], sizeof deletePrinter);
    memcpy(&setCancelDlg, &symbols[7], sizeof setCancelDlg);
    memcpy(&closePrinter, &symbols[8], sizeof closePrinter);
    memcpy(&openPrinter, &symbols[9], sizeof openPrinter);
    memcpy(&reportPrint, &symbols[10], sizeof reportPrint);
    memcpy(&setJobName, &symbols[11], sizeof setJobName);

    /* Start must answer 1. Code is preset to -1, and the same variable later receives the last
       error code. */
    int code = -1;
    EXPECT_CODE(start(&code), 1);
    const uint32_t report = loadReport(reportPath);
    /* The queue QZS_C_HOST_PRINTER names, else the default one. */
    const char* queue = getenv("QZS_C_HOST_PRINTER");
    /* An empty name asks for the default printer. */
    const uint32_t printer = createPrinter(queue != NULL ? queue : "");
    if (report == 0 || printer == 0) {
        /* A missing report or printer is reported with the engine's last error. Printing is
           skipped, but the cleanup below still runs for whichever of the two was made. */
        lastError(&code);
        Fail("report %u, printer %u, last error %d", report, printer, code);
    } else {
        /* As the sheet printing front end does: the cancel dialog asked for, in a process that
           has no GUI to show it in. The pages are printed all the same. */
        EXPECT_CODE(setCancelDlg(printer, 1), 1);
        /* The job's name as QZS_C_HOST_JOB_NAME gives it (Shift-JIS), else the engine's own. */
        const char* jobName = getenv("QZS_C_HOST_JOB_NAME");
        if (jobName != NULL) EXPECT_CODE(setJobName(printer, jobName), 1);
        /* Open takes 0 as its second argument. On failure the error is printed on stdout as well
           as counted. */
        if (openPrinter(printer, 0) != 1) {
            lastError(&code);
            printf("error %d KPPOpenPrinter\n", code);
            Fail("KPPOpenPrinter failed with %d", code);
        } else {
            /* The same report is printed three times inside one open and close, so the three pages
               form one document. */
            for (int i = 0; i < 3; ++i) EXPECT_CODE(reportPrint(printer, report), 1);
            if (closePrinter(printer, 1) != 1) {
                lastError(&code);
                printf("error %d KPPClosePrinter\n", code);
                Fail("KPPClosePrinter failed with %d", code);
            }
        }
    }
    /* Only what was made is deleted, printer before report, and the engine is ended last. */
    if (printer != 0) EXPECT_CODE(deletePrinter(printer), 1);
    if (report != 0) EXPECT_CODE(deleteReport(report), 1);
    EXPECT_CODE(exitEngine(&code), 1);
    /* The libraries stay loaded to the end: a leak report then still names the library that
       holds the memory (fontconfig keeps its parsed configuration for the process's life). */
    (void)library;
    (void)controls;
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* ---- Ending things from inside the engine's calls ---------------------------------------- */

/* A sink that does one thing when its event comes: release the application, or unadvise every
   sink of the list. Events may come on the engine's print thread; what the host's thread reads
   of them is published through `done`. */
typedef struct EndingSink {
    /* The engine may call Invoke from its print thread while the host thread waits, so done is the
       only field the host reads before the trigger is known to have run. */
    const ObjectOps* ops;
    int32_t on;             /* the event that triggers */
    Object* releaseApp;     /* released once on that event, when set */
    SinkList* unadviseList; /* every cookie below unadvised on that event, when set */
    uint32_t cookies[3];
    int calls; /* events of any id seen */
    int triggered;
    atomic_int done;
} EndingSink;

/* Every event is counted in calls. Only the first event with the trigger member acts: it unadvises
   the three cookies, then releases the application, then sets done. */
static int32_t EndingInvoke(Object* self, int32_t member, int32_t kind, const InvokeArgs* args,
                            Variant* result) {
    (void)kind, (void)args, (void)result;
    EndingSink* sink = (EndingSink*)self;
    ++sink->calls;
    /* Triggered keeps a repeated trigger event from releasing or unadvising a second time. */
    if (member != sink->on || sink->triggered) return 0;
    sink->triggered = 1;
    if (sink->unadviseList != NULL) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_CODE(sink->unadviseList->ops->UnadviseSink(sink->unadviseList, sink->cookies[i]),
                        0);
        }
    }
    if (sink->releaseApp != NULL) {
        /* The host's last reference: the engine must still finish the call it is in. */
        sink->releaseApp->ops->Release(sink->releaseApp);
    }
    /* The sequentially consistent store comes after the unadvise and release, so a thread that
       sees done also sees their effects. */
    atomic_store(&sink->done, 1);
    return 0;
}

/* The same layout as kSinkTable, with the trap slots after the sixth entry, but Invoke is
   EndingInvoke. */
static const struct {
    ObjectOps ops;
    void (*beyond[4])(void);
} kEndingSinkTable = {
    {SinkQueryInterface, SinkAddRef, SinkRelease, SinkGetTypeInfo, SinkReserved, EndingInvoke},
    {PastTheSixthEntry, PastTheSixthEntry, PastTheSixthEntry, PastTheSixthEntry},
};

/* Memset clears every field, and atomic_init then gives the atomic its starting value properly.
   The trigger member is the only other setting. */
static void InitEndingSink(EndingSink* sink, int32_t on) {
    memset(sink, 0, sizeof *sink);
    sink->ops = &kEndingSinkTable.ops;
    sink->on = on;
    atomic_init(&sink->done, 0);
}

/* An application with a site and the given sinks advised, of which the host keeps only the
   application's own reference (and the sink list's, when list is given). */
static Object* RowApplication(CreateObjectFn createObject, EndingSink** sinks, int count,
                              SinkList** list) {
    Object* app = NULL;
    EXPECT_CODE(createObject(&kApplicationClass, &kApplicationClass, (void**)&app), 0);
    if (app == NULL) return NULL;
    SiteHolder* site = NULL;
    EXPECT_CODE(app->ops->QueryInterface(app, &kSiteHolderId, (void**)&site), 0);
    if (site != NULL) {
        EXPECT_CODE(site->ops->SetSite(site, 1), 0);
        site->ops->Release(site);
    }
    EventSource* source = NULL;
    SinkList* sinkList = NULL;
    EXPECT_CODE(app->ops->QueryInterface(app, &kEventSourceId, (void**)&source), 0);
    if (source != NULL) {
        EXPECT_CODE(source->ops->FindEventList(source, &kApplicationEvents, &sinkList), 0);
        source->ops->Release(source);
    }
    for (int i = 0; i < count && sinkList != NULL; ++i) {
        uint32_t cookie = 0;
        EXPECT_CODE(sinkList->ops->AdviseSink(sinkList, (Object*)sinks[i], &cookie), 0);
        /* Cookies are expected in advise order, 1, 2, 3, so the unadvise row can name them without
           storing what was answered. */
        if (cookie != (uint32_t)i + 1) Fail("cookie %u for sink %d", cookie, i);
    }
    /* With list given, the caller takes over the sink list's reference and must release it.
       Otherwise the reference is dropped here. */
    if (list != NULL) {
        *list = sinkList;
    } else if (sinkList != NULL) {
        sinkList->ops->Release(sinkList);
    }
    return app;
}

static Object* OpenRowReport(Object* app, const char* reportPath) {
    Bstr path = MakeBstr(reportPath);
    Variant name = VText(path);
    /* The path string is freed as soon as the call returns. */
    Object* report = CallForObject(app, 10010, KIND_METHOD, &name, 1, "OpenReport");
    FreeBstr(path);
    return report;
}

/* The default printer's job, asynchronous, with its document open. */
static Object* OpenAsyncPrinter(Object* app) {
    Bstr none = MakeBstr("");
    Variant name = VText(none);
    /* An empty name selects the default printer, as in main. */
    Object* printer = CallForObject(app, 10002, KIND_METHOD, &name, 1, "CreatePrinter");
    FreeBstr(none);
    if (printer == NULL) return NULL;
    Variant on = VBool(1);
    /* Member 1024 is set to true, which makes the job asynchronous as the comment above describes.
       The dialog is then turned off and member 11001 is called with parent 0, as in
       PrintThreePages. */
    EXPECT_CODE(Call(printer, 1024, KIND_PUT, &on, 1, NULL), 0);
    Variant noDialog = VBool(0);
    EXPECT_CODE(Call(printer, 1007, KIND_PUT, &noDialog, 1, NULL), 0);
    Variant parent = VUi4(0);
    EXPECT_CODE(Call(printer, 11001, KIND_METHOD, &parent, 1, NULL), 0);
    return printer;
}

/* Waits up to 30 s for the sink's trigger, which may come on another thread. */
static int WaitDone(EndingSink* sink) {
    /* 3000 polls, 10 ms apart, make the 30 s limit. */
    for (int i = 0; i < 3000; ++i) {
        if (atomic_load(&sink->done)) return 1;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    Fail("event %d never came", sink->on);
    return 0;
}

typedef enum {
    ROW_RELEASE_IN_REPORT_CLOSE,
    ROW_RELEASE_IN_OBJECT_EVENT,
    ROW_RELEASE_IN_PRINT_END,
    ROW_PRINT_CLOSE_RELEASE,
    ROW_PRINT_RELEASE,
    ROW_UNADVISE_ALL_IN_EVENT,
    ROW_COUNT
} LifetimeRow;

/* Indexed by LifetimeRow, so the order must match the enum. */
static const char* const kRowNames[ROW_COUNT] = {
    "release of the application inside ReportClose",
    "release of the application inside a drawing object's event",
    "release of the application inside PrintEnd",
    "asynchronous Print, Close, release",
    "asynchronous Print, release without Close",
    "a sink that unadvises every sink inside an event",
};

static void RunLifetimeRow(LifetimeRow row, CreateObjectFn createObject, const char* reportPath) {
    EndingSink first, second, third;
    EndingSink* sinks[3] = {&first, &second, &third};
    /* One trigger member per row, in enum order. The two print rows give the first sink no ending
       work, so its trigger can only set done. The other two sinks get -1. */
    const int32_t trigger[ROW_COUNT] = {20006, 20012, 21002, 0, 0, 20012};
    InitEndingSink(&first, trigger[row]);
    InitEndingSink(&second, -1);
    InitEndingSink(&third, -1);
    SinkList* list = NULL;
    /* Only the unadvise row advises three sinks and keeps the list's reference. Every other row
       advises one sink and keeps none. */
    const int sinkCount = row == ROW_UNADVISE_ALL_IN_EVENT ? 3 : 1;
    Object* app = RowApplication(createObject, sinks, sinkCount,
                                 row == ROW_UNADVISE_ALL_IN_EVENT ? &list : NULL);
    if (app == NULL) return;
    Object* report = OpenRowReport(app, reportPath);
    if (report == NULL) {
        app->ops->Release(app);
        return;
    }
    switch (row) {
        case ROW_RELEASE_IN_REPORT_CLOSE:
            /* The sink holds the host's only reference. The row returns without a Release of its
               own, because the sink made it inside the call. */
            first.releaseApp = app;
            EXPECT_CODE(Call(report, 15005, KIND_METHOD, NULL, 0, NULL), 0);
            if (!atomic_load(&first.done)) Fail("ReportClose did not reach the sink");
            return; /* the application is gone with the call */
        case ROW_RELEASE_IN_OBJECT_EVENT:
        case ROW_UNADVISE_ALL_IN_EVENT: {
            Object* layers = CallForObject(report, 5016, KIND_GET, NULL, 0, "Layers");
            Variant firstLayer = VUi2(1);
            Object* layer = layers != NULL
                                ? CallForObject(layers, 16001, KIND_METHOD, &firstLayer, 1, "Layer")
                                : NULL;
            Object* objects =
                layer != NULL ? CallForObject(layer, 7001, KIND_GET, NULL, 0, "Objects") : NULL;
            /* Index 1, the first object by the 1-based numbering used throughout. */
            Variant at[2] = {VObject(NULL), VUi4(1)};
            Object* drawing = objects != NULL
                                  ? CallForObject(objects, 18015, KIND_METHOD, at, 2, "ObjectAt")
                                  : NULL;
            if (drawing == NULL) break;
            Variant hidden = VBool(0);
            if (row == ROW_RELEASE_IN_OBJECT_EVENT) {
                first.releaseApp = app;
                EXPECT_CODE(Call(drawing, 9003, KIND_PUT, &hidden, 1, NULL), 0);
                if (!atomic_load(&first.done)) Fail("PropertyChanged did not reach the sink");
                return;
            }
            /* Cookies 1 to 3, the order RowApplication checked them in. */
            first.unadviseList = list;
            for (int i = 0; i < 3; ++i) first.cookies[i] = (uint32_t)i + 1;
            EXPECT_CODE(Call(drawing, 9003, KIND_PUT, &hidden, 1, NULL), 0);
            if (!atomic_load(&first.done)) Fail("PropertyChanged did not reach the sink");
            /* The first sink unadvised the other two during the same event's dispatch, so neither
               may have been called for it. */
            if (second.calls != 0 || third.calls != 0) {
                Fail("sinks unadvised before their turn were called (%d, %d)", second.calls,
                     third.calls);
            }
            /* Nothing is left to call, and every cookie is free again. */
            Variant shown = VBool(1);
            EXPECT_CODE(Call(drawing, 9003, KIND_PUT, &shown, 1, NULL), 0);
            if (first.calls != 1) Fail("an unadvised sink heard %d events", first.calls);
            /* Cookie 1 was already unadvised inside the event, so -7 is expected, the same code
               main gets for a second unadvise. */
            EXPECT_CODE(list->ops->UnadviseSink(list, 1), -7);
            break;
        }
        case ROW_RELEASE_IN_PRINT_END: {
            Object* printer = OpenAsyncPrinter(app);
            if (printer == NULL) break;
            first.releaseApp = app;
            Variant page = VObject(report);
            /* The asynchronous page call answers -10400 at once. The sink's trigger then comes on
               the print thread, so the host polls done rather than checking it right away. */
            EXPECT_CODE(Call(printer, 11010, KIND_METHOD, &page, 1, NULL), -10400);
            WaitDone(&first);
            return; /* the print thread ends the application once the sink is back */
        }
        case ROW_PRINT_CLOSE_RELEASE:
        case ROW_PRINT_RELEASE: {
            Object* printer = OpenAsyncPrinter(app);
            if (printer == NULL) break;
            Variant page = VObject(report);
            /* The same -10400 as above. In the Close row the job is closed before the
               application's release, and in the other row the release comes without a Close. */
            EXPECT_CODE(Call(printer, 11010, KIND_METHOD, &page, 1, NULL), -10400);
            if (row == ROW_PRINT_CLOSE_RELEASE) {
                EXPECT_CODE(Call(printer, 11003, KIND_METHOD, NULL, 0, NULL), 0);
            }
            break;
        }
        default:
            break;
    }
    /* The list's reference, held only in the unadvise row, is dropped before the application's
       own. That release must answer 0. */
    if (list != NULL) list->ops->Release(list);
    EXPECT_CODE(app->ops->Release(app), 0);
}

/* Both libraries opened, the control library first so that the engine finds it by its name,
   and kept loaded to the end: the engine's WCreateObject, or NULL when either is missing. */
static CreateObjectFn OpenLibraries(const char* enginePath, const char* controlsPath) {
    /* Neither handle is closed on either path, so both libraries stay loaded for the process's
       life. */
    void* controls = dlopen(controlsPath, RTLD_NOW | RTLD_LOCAL);
    void* engine = dlopen(enginePath, RTLD_NOW | RTLD_LOCAL);
    if (controls == NULL || engine == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return NULL;
    }
    CreateObjectFn createObject = NULL;
    void* symbol = dlsym(engine, "WCreateObject");
    /* Copied bytewise for the reason main gives for its entry points. */
    if (symbol != NULL) memcpy(&createObject, &symbol, sizeof symbol);
    if (createObject == NULL) fputs("FAILED: WCreateObject\n", stderr);
    return createObject;
}

static int RunLifetimeRows(const char* enginePath, const char* controlsPath,
                           const char* reportPath) {
    const CreateObjectFn createObject = OpenLibraries(enginePath, controlsPath);
    if (createObject == NULL) return 2;
    /* Each row runs up to 20 times but stops at its first run that added a failure, so a broken
       row is reported once, not 20 times. */
    for (int row = 0; row < ROW_COUNT; ++row) {
        const int before = failures;
        for (int run = 0; run < 20 && failures == before; ++run) {
            RunLifetimeRow((LifetimeRow)row, createObject, reportPath);
        }
        fprintf(stderr, "%s: %s\n", kRowNames[row], failures == before ? "ok" : "FAILED");
    }
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* ---- Handles a host can rely on ------------------------------------------------------------ */

/* The object collection of layer 1 of a report opened in app: the banner's one object. */
static Object* FirstLayerObjects(Object* report) {
    /* Every call here is checked, and a failure along the way answers null. */
    Object* layers = CallForObject(report, 5016, KIND_GET, NULL, 0, "Layers");
    if (layers == NULL) return NULL;
    Variant first = VUi2(1);
    Object* layer = CallForObject(layers, 16001, KIND_METHOD, &first, 1, "Layer");
    return layer != NULL ? CallForObject(layer, 7001, KIND_GET, NULL, 0, "Objects") : NULL;
}

/* GetObjectList's code, its handle in *list (0 when it made none). */
static int32_t TryObjectList(Object* objects, uint32_t* list) {
    Variant args[2] = {VObject(NULL), VUi2(2)};
    Variant result;
    memset(&result, 0, sizeof result);
    const int32_t code = Call(objects, 18005, KIND_METHOD, args, 2, &result);
    *list = code == 0 && result.vt == VT_UI4 ? result.u.ulVal : 0;
    return code;
}

/* The object a list names first, read through a lock of its own. */
static void* FirstOfList(const ListEntries* entries, uint32_t list) {
    /* Takes a lock of its own and gives it up before returning, so any lock the caller holds on
       the same list is not touched. */
    void* const* entry = entries->lock(list);
    if (entry == NULL) return NULL;
    void* first = entry[0];
    entries->unlock(list);
    return first;
}

/* A list freed, then lists made and freed as a host would in a loop (255, 4,096 and 65,536 of
   them, the last kept), then the first freed a second time: the stale free answers its handle as
   bad, and neither the list held locked throughout nor the list made last (to which a table that
   hands the freed slot straight back gives the stale handle's slot) loses a byte. */
static void CheckStaleFrees(Object* objects, const ListEntries* entries) {
    /* The held list stays locked for the whole check. Its first entry is the object every later
       list must also name first. */
    uint32_t held = 0;
    EXPECT_CODE(TryObjectList(objects, &held), 0);
    void* const* heldEntries = held != 0 ? entries->lock(held) : NULL;
    if (heldEntries == NULL) {
        Fail("the held list does not lock");
        return;
    }
    void* const banner = heldEntries[0];
    static const int kReuses[] = {255, 4096, 65536};
    for (size_t row = 0; row < sizeof kReuses / sizeof kReuses[0]; ++row) {
        uint32_t stale = 0;
        EXPECT_CODE(TryObjectList(objects, &stale), 0);
        /* Freeing this list is what makes its handle stale for the checks below. */
        if (entries->release(stale) != 0) Fail("the list to go stale did not free");
        /* The last of the reuses is kept: the list a stale free could hit. */
        for (int i = 1; i < kReuses[row]; ++i) {
            uint32_t list = 0;
            if (TryObjectList(objects, &list) != 0 || entries->release(list) != 0) {
                Fail("%d reuses: list %d did not make or free", kReuses[row], i);
                break;
            }
        }
        uint32_t last = 0;
        EXPECT_CODE(TryObjectList(objects, &last), 0);
        /* A stale free must answer its handle, as a refused free does, not 0. */
        if (entries->release(stale) != stale) {
            Fail("after %d reuses a stale free answered as a good one", kReuses[row]);
        }
        if (entries->lock(stale) != NULL)
            Fail("after %d reuses a stale handle locks", kReuses[row]);
        if (FirstOfList(entries, last) != banner) {
            Fail("after %d reuses the stale free took the list made last", kReuses[row]);
        }
        /* The held list is read both through the lock taken at the start and through a fresh lock. */
        if (heldEntries[0] != banner || FirstOfList(entries, held) != banner) {
            Fail("after %d reuses the held list changed", kReuses[row]);
        }
        if (entries->release(last) != 0) Fail("the list made last did not free");
    }
    entries->unlock(held);
    if (entries->release(held) != 0) Fail("the held list did not free");
}

/* One application's lists up to its room: -10005 to it once the room is full, while a second
   application, made afterwards, still exports its PDF and makes its own lists. */
static void CheckListRoom(CreateObjectFn createObject, const char* reportPath, const char* pdfPath,
                          const ListEntries* entries) {
    /* The count of lists one application must be able to hold at once. CheckStaleFrees runs first
       and frees every list it made, so the count below starts from none. */
    enum { kRoom = 1048575 };
    Object* first = RowApplication(createObject, NULL, 0, NULL);
    Object* report = first != NULL ? OpenRowReport(first, reportPath) : NULL;
    Object* objects = report != NULL ? FirstLayerObjects(report) : NULL;
    if (objects == NULL) return;
    CheckStaleFrees(objects, entries);
    long made = 0;
    int32_t code = 0;
    uint32_t list = 0;
    while ((code = TryObjectList(objects, &list)) == 0 && made <= kRoom) ++made;
    if (made != kRoom || code != -10005) {
        Fail("the application's lists stopped at %ld with %d, want %d with -10005", made, code,
             kRoom);
    }
    /* Made after the first application's room is full, so its export and its lists show that the
       limit is per application. */
    Object* second = RowApplication(createObject, NULL, 0, NULL);
    Object* secondReport = second != NULL ? OpenRowReport(second, reportPath) : NULL;
    Object* pdf = second != NULL
                      ? CallForObject(second, 10011, KIND_METHOD, NULL, 0, "CreatePdfDocument")
                      : NULL;
    if (pdf != NULL && secondReport != NULL) ExportPdf(pdf, secondReport, pdfPath);
    Object* secondObjects = secondReport != NULL ? FirstLayerObjects(secondReport) : NULL;
    if (secondObjects != NULL) {
        /* The second application's list is left unfreed. It goes with that application's release. */
        EXPECT_CODE(TryObjectList(secondObjects, &list), 0);
        if (FirstOfList(entries, list) == NULL) Fail("the second application's list");
    }
    /* Still full for the first; its end frees every list it holds. */
    EXPECT_CODE(TryObjectList(objects, &list), -10005);
    /* The first application still holds its full room of lists. Its release must answer 0. */
    EXPECT_CODE(first->ops->Release(first), 0);
    if (second != NULL) EXPECT_CODE(second->ops->Release(second), 0);
}

static int RunHandleRows(const char* enginePath, const char* controlsPath, const char* reportPath,
                         const char* pdfPath) {
    const CreateObjectFn createObject = OpenLibraries(enginePath, controlsPath);
    if (createObject == NULL) return 2;
    ListEntries entries = {NULL, NULL, NULL};
    /* Both creation and the list entries are needed. Without either, the run ends before any
       check. */
    if (!FindListEntries(&entries)) {
        fputs("FAILED: the list entries\n", stderr);
        return 1;
    }
    CheckListRoom(createObject, reportPath, pdfPath, &entries);
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* The fifth argument picks the mode. Kpcif, lifetime and handles return at once. Any other value,
   or none, runs the full object checks below, with printing added only for print. */
int main(int argc, char** argv) {
    if (argc < 5) {
        fputs("usage: c_host ENGINE CONTROLS REPORT PDF [print|kpcif|lifetime|handles]\n", stderr);
        return 2;
    }
    if (argc > 5 && strcmp(argv[5], "kpcif") == 0) {
        return PrintThroughInterface(argv[1], argv[2], argv[3]);
    }
    if (argc > 5 && strcmp(argv[5], "lifetime") == 0) {
        return RunLifetimeRows(argv[1], argv[2], argv[3]);
    }
    if (argc > 5 && strcmp(argv[5], "handles") == 0) {
        return RunHandleRows(argv[1], argv[2], argv[3], argv[4]);
    }
    const int print = argc > 5 && strcmp(argv[5], "print") == 0;
    /* The control library is found by its name once it is loaded. */
    void* controls = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    /* Neither handle is closed, as the comment at the end says. */
    void* engine = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (controls == NULL || engine == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    /* Through memcpy, as ISO C has no cast from an object pointer to a function pointer. */
    GetClassInfoFn getClassInfo = NULL;
    CreateObjectFn createObject = NULL;
    void* symbol = dlsym(engine, "WGetClassInfo");
    if (symbol != NULL) memcpy(&getClassInfo, &symbol, sizeof symbol);
    symbol = dlsym(engine, "WCreateObject");
    if (symbol != NULL) memcpy(&createObject, &symbol, sizeof symbol);
    if (getClassInfo == NULL || createObject == NULL) {
        fputs("FAILED: the two entry points\n", stderr);
        return 1;
    }

    CheckClassList(getClassInfo);

    /* A copy of the application-events id, used as a class id that creation must refuse with -3. */
    const Iid eventClass = kApplicationEvents;
    /* The out pointer first points at itself, so only an explicit null from the refusal passes the
       check. */
    void* out = &out;
    EXPECT_CODE(createObject(&eventClass, &kApplicationClass, &out), -3);
    if (out != NULL) Fail("a refused WCreateObject left the out pointer set");
    Object* app = NULL;
    EXPECT_CODE(createObject(&kApplicationClass, &kApplicationClass, (void**)&app), 0);
    if (app == NULL) return 1;

    /* Nothing answers before the host gives the application a site. */
    EXPECT_CODE(Call(app, 3, KIND_GET, NULL, 0, NULL), -11);
    SiteHolder* site = NULL;
    EXPECT_CODE(app->ops->QueryInterface(app, &kSiteHolderId, (void**)&site), 0);
    if (site == NULL) return 1;
    uint32_t siteValue = 7;
    /* Before any site is set, GetSite must answer -9. The value is preset to 7 so that the read
       after SetSite proves it was written. */
    EXPECT_CODE(site->ops->GetSite(site, &siteValue), -9);
    EXPECT_CODE(site->ops->SetSite(site, 1), 0);
    EXPECT_CODE(site->ops->GetSite(site, &siteValue), 0);
    if (siteValue != 1) Fail("site value %u", siteValue);
    /* The last reserved slot of the site holder's table must answer -2. */
    EXPECT_CODE(site->ops->Reserved[5](site), -2);

    /* Events through the source's sink list. */
    EventSource* source = NULL;
    EXPECT_CODE(app->ops->QueryInterface(app, &kEventSourceId, (void**)&source), 0);
    SinkList* sinks = NULL;
    if (source != NULL) {
        /* The base id is refused with -2. Only the application-events id yields the sink list. */
        EXPECT_CODE(source->ops->FindEventList(source, &kBase, &sinks), -2);
        EXPECT_CODE(source->ops->FindEventList(source, &kApplicationEvents, &sinks), 0);
    }
    /* The sink's events start empty and the count at 0. */
    Sink sink = {&kSinkTable.ops, {0}, 0};
    uint32_t cookie = 0;
    if (sinks != NULL) {
        EXPECT_CODE(sinks->ops->AdviseSink(sinks, (Object*)&sink, &cookie), 0);
        if (cookie != 1) Fail("cookie %u", cookie);
        /* Cookies 0 and 101 were never handed out, and both must answer -8. */
        EXPECT_CODE(sinks->ops->UnadviseSink(sinks, 0), -8);
        EXPECT_CODE(sinks->ops->UnadviseSink(sinks, 101), -8);
    }

    CheckClassInformation(app);

    /* One object of every class. */
    Object* objects[CLASSES] = {app};
    Bstr reportPath = MakeBstr(argv[3]);
    Variant path = VText(reportPath);
    /* The report comes first. The layer collection, the layer, the object collection and the
       drawing object below are each reached from the one before, only when it exists. */
    objects[REPORT] = CallForObject(app, 10010, KIND_METHOD, &path, 1, "OpenReport");
    FreeBstr(reportPath);
    objects[PREVIEW] = CallForObject(app, 10001, KIND_METHOD, NULL, 0, "CreatePreview");
    objects[FILEOBJ] = CallForObject(app, 10004, KIND_METHOD, NULL, 0, "CreateFile");
    objects[PDF] = CallForObject(app, 10011, KIND_METHOD, NULL, 0, "CreatePdfDocument");
    Bstr defaultPrinter = MakeBstr("");
    Variant name = VText(defaultPrinter);
    objects[PRINTER] = CallForObject(app, 10002, KIND_METHOD, &name, 1, "CreatePrinter");
    FreeBstr(defaultPrinter);
    if (objects[REPORT] != NULL) {
        objects[LAYERS] = CallForObject(objects[REPORT], 5016, KIND_GET, NULL, 0, "Layers");
    }
    if (objects[LAYERS] != NULL) {
        Variant first = VUi2(1);
        objects[LAYER] = CallForObject(objects[LAYERS], 16001, KIND_METHOD, &first, 1, "Layer");
    }
    if (objects[LAYER] != NULL) {
        objects[OBJECTS] = CallForObject(objects[LAYER], 7001, KIND_GET, NULL, 0, "Objects");
    }
    if (objects[OBJECTS] != NULL) {
        Variant at[2] = {VObject(NULL), VUi4(1)};
        objects[DRAWING] = CallForObject(objects[OBJECTS], 18015, KIND_METHOD, at, 2, "ObjectAt");
    }
    if (objects[DRAWING] != NULL) {
        Variant result;
        memset(&result, 0, sizeof result);
        /* The drawing object on layer 1 must be named "Banner". */
        EXPECT_CODE(Call(objects[DRAWING], 9002, KIND_GET, NULL, 0, &result), 0);
        if (result.vt != VT_BSTR || !BstrIs(result.u.bstrVal, "Banner")) {
            Fail("the drawing object's name");
        }
        if (result.vt == VT_BSTR) FreeBstr(result.u.bstrVal);
    }

    /* Runs after every object exists, and before the export and print steps that need the report
       in its loaded state. */
    RunMemberTable(objects, objects[REPORT]);

    if (objects[PDF] != NULL && objects[REPORT] != NULL) {
        ExportPdf(objects[PDF], objects[REPORT], argv[4]);
    }
    if (print && objects[PRINTER] != NULL && objects[REPORT] != NULL) {
        PrintThreePages(objects[PRINTER], objects[REPORT]);
    }

    /* Needed for the large-level check and for the check after the application ends. The steps in
       between still run when the entries are missing. */
    ListEntries entries = {NULL, NULL, NULL};
    if (!FindListEntries(&entries)) Fail("the list entries of libqzsgdi.so");
    uint32_t keptList = 0;
    /* CheckLargeLevel calls the lock, unlock and free entries, so it only runs when
       FindListEntries succeeded. */
    if (objects[LAYERS] != NULL && entries.lock != NULL) {
        keptList = CheckLargeLevel(objects[LAYERS], &entries);
    }
    /* Refused at advise; the events below still reach the sink registered above. */
    if (sinks != NULL) CheckBadSinks(sinks);

    /* Closing the report reaches the sink as event 20006. */
    if (objects[REPORT] != NULL) {
        /* A close of the report, whose event the sink must have recorded by the time the call
           returns. */
        EXPECT_CODE(Call(objects[REPORT], 15005, KIND_METHOD, NULL, 0, NULL), 0);
        if (!SinkSaw(&sink, 20006)) Fail("the sink did not hear the report close (20006)");
    }
    /* The preview, file object, PDF document and printer job are each sent one more method call,
       which must answer 0, before the references are released. */
    if (objects[PREVIEW] != NULL) {
        EXPECT_CODE(Call(objects[PREVIEW], 12003, KIND_METHOD, NULL, 0, NULL), 0);
    }
    if (objects[FILEOBJ] != NULL) {
        EXPECT_CODE(Call(objects[FILEOBJ], 13006, KIND_METHOD, NULL, 0, NULL), 0);
    }
    if (objects[PDF] != NULL) EXPECT_CODE(Call(objects[PDF], 603, KIND_METHOD, NULL, 0, NULL), 0);
    if (objects[PRINTER] != NULL) {
        EXPECT_CODE(Call(objects[PRINTER], 11003, KIND_METHOD, NULL, 0, NULL), 0);
    }

    if (sinks != NULL) {
        /* The first unadvise of the real cookie succeeds. The second, of the same cookie, must
           answer -7. */
        EXPECT_CODE(sinks->ops->UnadviseSink(sinks, cookie), 0);
        EXPECT_CODE(sinks->ops->UnadviseSink(sinks, cookie), -7);
        sinks->ops->Release(sinks);
    }
    /* References are dropped in the order sink list, event source, site holder, application. The
       site holder is non-null here because main returned earlier when it was null. */
    if (source != NULL) source->ops->Release(source);
    site->ops->Release(site);
    EXPECT_CODE(app->ops->Release(app), 0);
    /* The list the host never freed went with its application. */
    if (keptList != 0) {
        /* Once the application is released, its kept list must neither lock nor free: the free
           answers the handle, the same answer as a stale free. */
        if (entries.lock(keptList) != NULL) Fail("a list outlived its application");
        if (entries.release(keptList) != keptList) Fail("a list freed after its application");
    }

    /* Loaded to the end, as above. */
    (void)engine;
    (void)controls;
    if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
