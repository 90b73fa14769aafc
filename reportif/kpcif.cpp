/*
 * Exposes a C interface for loading report layouts, filling their text objects, and previewing and
 * printing them, on top of a scriptable report engine loaded at run time. Each exported function
 * runs its body inside Guarded, resolves numeric handles to engine objects through the shared
 * handle table, and issues property puts, gets or method calls through Invoke. Any failure code is
 * stored as the last error, printed when error display is on, and answered as 0. The engine and
 * its application are bound on the first call that needs them or by KPStartEngine, which also
 * registers the one event sink that passes preview events to the program's procedure. Report,
 * preview and printer handles come from the load and create functions, are checked by kind on
 * every use, and are dropped by the delete functions or all at once by KPExit.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/include/event_sinks.h"
#include "engine/include/exports.h"
#include "engine/include/kpengn_members.h"
#include "reportif/include/kpcif30.h"
#include "reportif/kpcif_internal.h"

// Gives each exported function C linkage and default visibility, so the program finds it by its
// plain, unmangled name even when the library is built with hidden symbols by default.
#define KPCIF_EXPORT extern "C" __attribute__((visibility("default")))

namespace kpcif {
namespace {

using kp::ScriptableObject;
using namespace plat;

// Preview events and the numbers the event procedure sees them as.
constexpr int32_t kFirstPreviewEvent = KPM_EVENT_PREVIEW_ON_PRINT,
                  kLastPreviewEvent = KPM_EVENT_PREVIEW_ON_RIGHT_CLICK;
// The procedure sees the print event as 1001, because KPM_EVENT_PREVIEW_ON_PRINT minus
// kEventOffset is 1001. Each later preview event id maps one higher, so an event two ids after the
// print event reaches the procedure as 1003.
constexpr int kEventOffset = KPM_EVENT_PREVIEW_ON_PRINT - 1001;

// The library's own failure: a handle that is not live or of another kind.
constexpr int32_t kBadHandle = 4;
// The layer numbers a report has.
constexpr int kLayers = 5;

// One live engine object behind a handle. kind is compared on every lookup, so a report handle is
// refused where a preview or printer is expected. object is the pointer the engine answered, and
// editLayer is what the text functions search for named objects.
struct Entry {
    HandleKind kind;
    ScriptableObject* object;
    int editLayer = 1;  // until KPRSetEditLayer: the layer the program fills
};

// Declared ahead so that State can hold the sink pointer before the class is defined.
class EventSink;

// Everything the library keeps. The lock guards these fields only; engine calls run without it,
// since the engine calls back into the event sink from inside them.
struct State {
    std::mutex lock;
    // The dlopen handle of the engine. It is set once and kept across KPExit, so a later bind only
    // makes a new application.
    void* engine = nullptr;
    // WCreateObject from the engine. It stays null when the symbol is missing, and every later
    // bind then fails with kFailed, because the engine is not loaded again.
    WCreateObjectFn create = nullptr;
    // Non-null means bound. BindLocked sets it last and KPExit clears it.
    ScriptableObject* app = nullptr;
    // Made on the first bind that finds an event list and reused for every later application.
    EventSink* sink = nullptr;
    uint32_t cookie = 0;
    // Any nonzero value makes Report print each failure to stderr.
    int errorDisplay = 0;
    // The magnitude of the most recent failure. It is overwritten by the next failure and is not
    // cleared by a success or by being read.
    uint32_t lastError = 0;
    // Null means preview events are answered without the program.
    KPEventProc proc = nullptr;
    // Handles are never reused, so a stale handle finds nothing.
    uint32_t nextHandle = 1;
    std::map<uint32_t, Entry> handles;
};

// A function-local static is built on first call with initialisation that C++ makes thread-safe,
// so an exported function called before any setup still sees a valid, empty state.
State& S() {
    static State state;
    return state;
}

// The engine file: QZS_ENGINE when set, else beside this library, else the engine folder of the
// build tree beside the running program's folder, else by the loader's search.
std::string EngineFile() {
    // QZS_ENGINE wins outright, even when no file exists at that path; an empty value counts as
    // unset.
    if (const char* env = std::getenv("QZS_ENGINE"); env != nullptr && env[0] != '\0') return env;
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    Dl_info info{};
    // dladdr on a function of this library yields the path of the library file itself, so the
    // first candidate sits beside this library.
    if (dladdr(reinterpret_cast<void*>(&EngineFile), &info) != 0 && info.dli_fname != nullptr) {
        candidates.push_back(std::filesystem::path(info.dli_fname).parent_path() /
                             "libkpengn30.so");
    }
    // For a program at /x/bin/app the next candidates are /x/bin/libkpengn30.so, then
    // /x/engine/libkpengn30.so. A failed read of the link adds neither.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back(self.parent_path() / "libkpengn30.so");
        candidates.push_back(self.parent_path().parent_path() / "engine/libkpengn30.so");
    }
    // The first candidate that exists wins; an error from exists counts as absent.
    for (const auto& candidate : candidates) {
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    }
    // With no candidate present, the bare name leaves the search to dlopen's own rules, such as
    // the run path and LD_LIBRARY_PATH.
    return "libkpengn30.so";
}

// Records a failure as the last error and, when error display is on, prints it with the function's
// name. The code is kept as its magnitude: -5 is stored as 5, and kBadHandle stays 4. The print
// happens after the lock is released, so a slow stderr holds up no other caller.
void Report(int32_t code, const char* what) {
    // Negation is done in unsigned arithmetic, so even INT32_MIN gives the defined value
    // 2147483648 instead of overflowing.
    const uint32_t magnitude =
        code < 0 ? 0u - static_cast<uint32_t>(code) : static_cast<uint32_t>(code);
    State& s = S();
    int display = 0;
    {
        std::lock_guard guard(s.lock);
        s.lastError = magnitude;
        display = s.errorDisplay;
    }
    if (display != 0) std::fprintf(stderr, "kpcif30: %s failed (%u)\n", what, magnitude);
}

// ---------------------------------------------------------------------------------------------
// Preview events

uint32_t HandleOfObjectLocked(State& s, const plat::Unknown* object, HandleKind kind) {
    // Scans every handle and must be called with s.lock held. The match is by pointer seen as the
    // base interface, so an event's dispatch argument finds a handle only when it is the very
    // pointer the engine answered at creation.
    for (const auto& [handle, entry] : s.handles) {
        if (entry.kind == kind && static_cast<const plat::Unknown*>(entry.object) == object) {
            return handle;
        }
    }
    // 0 means no handle; it is never issued, since nextHandle starts at 1.
    return 0;
}

// The pointer a by-reference page number argument carries, or null.
// A page number of an event: by reference, or by value as the preview's print event passes its
// range (then the copy is what the procedure reads).
uint32_t* PageArgument(const Variant& value, uint32_t* copy) {
    // By-reference values let the procedure's writes reach the engine. Signed and unsigned are
    // both read as uint32_t, so a negative page arrives as a large unsigned number.
    if (value.vt == (VT_BYREF | VT_UI4) || value.vt == (VT_BYREF | VT_I4)) {
        return static_cast<uint32_t*>(value.byref);
    }
    if (value.vt == VT_UI4 || value.vt == VT_I4) {
        *copy = value.ulVal;
        return copy;
    }
    // Any other type gives null; Invoke then hands the procedure a local zero whose writes are
    // dropped.
    return nullptr;
}

// The library's one sink in the application's event list. It passes the preview events to the
// program's procedure; the engine's preset answers stay unless the procedure writes them.
class EventSink final : public ScriptableObject {
  public:
    // Answers the application-events, scriptable and base ids with the same pointer. *out is
    // cleared first, so a caller reading it after a refusal sees null.
    int32_t QueryInterface(const InterfaceId* iid, void** out) override {
        if (out == nullptr) return kp::rc::kBadPointer;
        *out = nullptr;
        if (iid == nullptr) return kp::rc::kBadPointer;
        if (IsEqualInterfaceId(*iid, kp::iid::kApplicationEvents) ||
            IsEqualInterfaceId(*iid, kp::iid::kScriptable) ||
            IsEqualInterfaceId(*iid, kp::iid::kBase)) {
            *out = static_cast<Unknown*>(this);
            return kp::rc::kOk;
        }
        return kp::rc::kNotImplemented;
    }
    // Owned by the library; the list takes no references.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(kp::ClassInfo** out) override {
        if (out != nullptr) *out = nullptr;
        return kp::rc::kNotImplemented;
    }
    // Passes one engine event to the program's procedure. Non-preview events, a missing procedure,
    // and previews without a handle here all return kOk without touching result, which leaves the
    // engine's preset answer. The lock is taken only to find the handle and copy the procedure,
    // and is released before the call, so the procedure may call exported functions that take the
    // non-recursive mutex without deadlocking.
    int32_t Invoke(int32_t eventId, int32_t /*kind*/, const kp::InvokeArgs* args,
                   Variant* result) override {
        if (eventId < kFirstPreviewEvent || eventId > kLastPreviewEvent) return kp::rc::kOk;
        State& s = S();
        KPEventProc proc = nullptr;
        uint32_t preview = 0;
        uint32_t* first = nullptr;
        uint32_t* last = nullptr;
        uint32_t firstValue = 0, lastValue = 0;
        if (args != nullptr && args->args != nullptr) {
            // Argument 0 is the preview object; the first and last page follow as arguments 1 and
            // 2, each optional.
            if (args->count >= 1 && args->args[0].vt == VT_DISPATCH) {
                std::lock_guard guard(s.lock);
                preview = HandleOfObjectLocked(s, args->args[0].pdispVal, HandleKind::kPreview);
            }
            if (args->count >= 2) first = PageArgument(args->args[1], &firstValue);
            if (args->count >= 3) last = PageArgument(args->args[2], &lastValue);
        }
        {
            std::lock_guard guard(s.lock);
            proc = s.proc;
        }
        // Events of previews the program did not make through this library are not its own.
        if (proc == nullptr || preview == 0) return kp::rc::kOk;
        uint32_t firstLocal = 0, lastLocal = 0;
        // Example: the print event for preview handle 7, with pages passed by reference, reaches
        // proc as (7, 1001, &first, &last). Pages it rewrites go back through the engine's
        // references, and its return value becomes the VT_I4 result.
        const int handled =
            proc(preview, eventId - kEventOffset, first != nullptr ? first : &firstLocal,
                 last != nullptr ? last : &lastLocal);
        if (result != nullptr) {
            result->vt = VT_I4;
            result->lVal = handled;
        }
        return kp::rc::kOk;
    }
};

// ---------------------------------------------------------------------------------------------
// Engine binding

// Binds the engine and makes the application when there is none. Answers 0 or the failure.
int32_t BindLocked(State& s) {
    // The caller holds s.lock, so two threads cannot both load the engine or make two
    // applications. A call after a successful bind does nothing.
    if (s.app != nullptr) return kp::rc::kOk;
    // The engine library is loaded once per process; after KPExit only a new application is made.
    if (s.engine == nullptr) {
        const std::string file = EngineFile();
        // The engine finds its control library by name through its own run path; under the
        // sanitizers dlopen's caller is their runtime, whose search does not see the engine's
        // folder. Loaded first from beside the engine, the library is found by its name either
        // way (and stays loaded with the process, as the engine's own load would keep it).
        if (const size_t slash = file.rfind('/'); slash != std::string::npos) {
            // The control library is loaded only when the engine path has a folder part and the
            // file is readable; its handle is not kept.
            const std::string controls = file.substr(0, slash + 1) + "libkpctrl30.so";
            if (::access(controls.c_str(), R_OK) == 0) dlopen(controls.c_str(), RTLD_NOW);
        }
        // RTLD_LOCAL keeps the engine's symbols out of the global namespace. A failed load leaves
        // engine null, so the next call tries the load again.
        s.engine = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (s.engine == nullptr) return kp::rc::kFailed;
        s.create = reinterpret_cast<WCreateObjectFn>(dlsym(s.engine, "WCreateObject"));
    }
    if (s.create == nullptr) return kp::rc::kFailed;
    void* out = nullptr;
    // A nonzero code from the factory is returned unchanged for the caller to record.
    if (int32_t code = s.create(&kp::kEngineClassId, &kp::iid::kApplication, &out); code != 0) {
        return code;
    }
    auto* app = static_cast<ScriptableObject*>(static_cast<Unknown*>(out));
    void* site = nullptr;
    // SetSite is applied only when the application offers the site-holder interface; without it
    // binding goes on.
    if (app->QueryInterface(&kp::iid::kSiteHolder, &site) == 0) {
        static_cast<kp::SiteHolder*>(static_cast<Unknown*>(site))->SetSite(1);
        app->Release();
    }
    // Layer orders as the layout files store them.
    Variant keep = VariantBool(true);
    kp::InvokeArgs args{&keep, 1};
    Variant ignored{};
    // The put's code and result are ignored, so a failure here does not stop binding.
    app->Invoke(KPM_APPLICATION_KEEP_LAYER_ORDER, kp::kInvokePut, &args, &ignored);
    void* list = nullptr;
    // The sink is registered only when the application offers an event source with an
    // application-events list. Without one binding still succeeds, but preview events never reach
    // the procedure.
    if (app->QueryInterface(&kp::iid::kEventSource, &list) == 0) {
        auto* source = static_cast<kp::EventSource*>(static_cast<Unknown*>(list));
        void* sinks = nullptr;
        if (source->FindEventList(&kp::iid::kApplicationEvents, &sinks) == 0) {
            auto* sinkList = static_cast<kp::EventSinkList*>(static_cast<Unknown*>(sinks));
            if (s.sink == nullptr) s.sink = new EventSink;
            sinkList->AdviseSink(static_cast<Unknown*>(s.sink), &s.cookie);
            sinkList->Release();
        }
        source->Release();
    }
    // app is set last, so every earlier return leaves the library unbound and the next call starts
    // the bind over.
    s.app = app;
    return kp::rc::kOk;
}

// Binds on demand for the exported functions that need the application. A null answer has already
// been recorded under what, with the bind's code or kFailed when that code was 0.
ScriptableObject* App(const char* what) {
    State& s = S();
    int32_t code = 0;
    ScriptableObject* app = nullptr;
    {
        std::lock_guard guard(s.lock);
        code = BindLocked(s);
        app = s.app;
    }
    if (app == nullptr) Report(code != 0 ? code : kp::rc::kFailed, what);
    return app;
}

// ---------------------------------------------------------------------------------------------
// Calls

// One Invoke; failures are recorded under the function's name. Every object here is one of our
// engine's or of our control library, and every block, array, string and result is made here:
// the call takes the road without the probes of a host's memory, which would cost a sheet run
// several system calls per member call.
bool Invoke(ScriptableObject* object, int32_t id, int32_t kind, std::vector<Variant> args,
            Variant* result, const char* what) {
    // An empty argument list is passed as a null array with count 0.
    kp::InvokeArgs invokeArgs{args.empty() ? nullptr : args.data(),
                              static_cast<uint32_t>(args.size())};
    // Callers that want no result still give the engine a place to write; that value is discarded.
    Variant local{};
    const int32_t code =
        object->InvokeTrusted(id, kind, &invokeArgs, result != nullptr ? result : &local);
    // Any nonzero code is a failure, recorded under what as its magnitude.
    if (code != 0) {
        Report(code, what);
        return false;
    }
    return true;
}

// Puts a single property value and discards the result.
bool Put(ScriptableObject* object, int32_t id, Variant value, const char* what) {
    return Invoke(object, id, kp::kInvokePut, {value}, nullptr, what);
}

// Reads a property or calls a method that should answer an object. A successful call that answers
// anything but a non-null dispatch pointer counts as kFailed, so callers can chain the result
// without checking its type.
ScriptableObject* GetObject(ScriptableObject* object, int32_t id, std::vector<Variant> args,
                            int32_t kind, const char* what) {
    Variant result{};
    if (!Invoke(object, id, kind, std::move(args), &result, what)) return nullptr;
    if (result.vt != VT_DISPATCH || result.pdispVal == nullptr) {
        Report(kp::rc::kFailed, what);
        return nullptr;
    }
    return static_cast<ScriptableObject*>(result.pdispVal);
}

// The live object and entry of a handle, or a recorded failure.
ScriptableObject* Lookup(uint32_t handle, HandleKind kind, const char* what,
                         int* editLayer = nullptr) {
    State& s = S();
    {
        std::lock_guard guard(s.lock);
        const auto it = s.handles.find(handle);
        // A handle of the wrong kind is treated exactly like an unknown one: kBadHandle is
        // recorded and null returned. editLayer is copied under the lock, so the caller's later
        // engine calls use one consistent value.
        if (it != s.handles.end() && it->second.kind == kind) {
            if (editLayer != nullptr) *editLayer = it->second.editLayer;
            return it->second.object;
        }
    }
    Report(kBadHandle, what);
    return nullptr;
}

// Registers an engine object under the next number, with edit layer 1. A 0 answer goes back to the
// program as a failure with nothing recorded.
uint32_t AddHandle(HandleKind kind, ScriptableObject* object) {
    State& s = S();
    std::lock_guard guard(s.lock);
    // After 2^32 - 1 handles the counter would reach 0 again; it skips 0 and stops at the end.
    if (s.nextHandle == 0) return 0;
    const uint32_t handle = s.nextHandle++;
    s.handles.emplace(handle, Entry{kind, object});
    return handle;
}

// Erasing an absent handle does nothing, so removing a handle twice has no effect.
void RemoveHandle(uint32_t handle) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.handles.erase(handle);
}

// CP932 text as a new Bstr; an empty text is an empty (not null) string. A byte or pair that
// CP932 does not define becomes U+FFFD, so that a damaged name still prints readably.
UniqueBstr Text(const char* text, const char* what) {
    std::u16string wide;
    const std::string_view bytes = text != nullptr ? std::string_view(text) : std::string_view();
    // Each step decodes one character. A lead byte in 0x81–0x9F or 0xE0–0xFC takes the next byte
    // when that is a valid trail (0x40–0x7E or 0x80–0xFC); otherwise the byte is decoded alone.
    // Example: bytes 0x82 0x20 give width 1, so 0x82 is tried alone and 0x20 is handled on the
    // next step.
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        const bool pairLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        size_t width = 1;
        if (pairLead && i + 1 < bytes.size()) {
            const auto trail = static_cast<uint8_t>(bytes[i + 1]);
            if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) width = 2;
        }
        std::u16string one;
        // Requiring exactly one UTF-16 unit per step means a conversion that fails or yields
        // several units still adds a single U+FFFD.
        if (WideFromCp932(bytes.substr(i, width), &one) && one.size() == 1) {
            wide += one;
        } else {
            wide += u'\uFFFD';
        }
        i += width;
    }
    Bstr value = BstrAllocView(wide);
    // Only an allocation failure gives null; callers treat null as a failure that is already
    // recorded.
    if (value == nullptr) Report(kp::rc::kOutOfMemory, what);
    return UniqueBstr(value);
}

// Gets layer 1 to 5 of a report through its layer collection, passing the number as an unsigned
// 16-bit value. A number outside that range is refused with kOutOfRange before any engine call.
// Each call asks the engine afresh; nothing is cached.
ScriptableObject* Layer(ScriptableObject* report, int layer, const char* what) {
    if (layer < 1 || layer > kLayers) {
        Report(kp::rc::kOutOfRange, what);
        return nullptr;
    }
    ScriptableObject* layers = GetObject(report, KPM_REPORT_LAYERS, {}, kp::kInvokeGet, what);
    if (layers == nullptr) return nullptr;
    return GetObject(layers, KPM_LAYER_COLLECTION_LAYER, {VariantUI2(static_cast<uint16_t>(layer))},
                     kp::kInvokeMethod, what);
}

// The text control of the named object on the report's edit layer.
ScriptableObject* TextControl(uint32_t handle, const char* name, const char* what) {
    // Searches only the layer stored in the handle entry, which is 1 until KPRSetEditLayer changes
    // it, so names on other layers are not found.
    int editLayer = 1;
    ScriptableObject* report = Lookup(handle, HandleKind::kReport, what, &editLayer);
    if (report == nullptr) return nullptr;
    ScriptableObject* layer = Layer(report, editLayer, what);
    if (layer == nullptr) return nullptr;
    ScriptableObject* objects = GetObject(layer, KPM_LAYER_OBJECTS, {}, kp::kInvokeGet, what);
    if (objects == nullptr) return nullptr;
    UniqueBstr objectName = Text(name, what);
    if (objectName == nullptr) return nullptr;
    // The collection is searched by name, with a null object as the first argument; the found
    // drawing object's draw-object property then gives the text control.
    ScriptableObject* item = GetObject(objects, KPM_OBJECT_COLLECTION_OBJECT,
                                       {VariantDispatch(nullptr), VariantBstr(objectName.get())},
                                       kp::kInvokeMethod, what);
    if (item == nullptr) return nullptr;
    return GetObject(item, KPM_DRAWING_OBJECT_DRAW_OBJECT, {}, kp::kInvokeGet, what);
}

// Resolves a handle of the given kind and puts one property. It answers 1 on success, or 0 with
// the failure recorded.
int PutOn(uint32_t handle, HandleKind kind, int32_t id, Variant value, const char* what) {
    ScriptableObject* object = Lookup(handle, kind, what);
    return object != nullptr && Put(object, id, value, what) ? 1 : 0;
}

// Resolves a handle of the given kind and calls one method, discarding its result. It answers 1 on
// success, or 0 with the failure recorded.
int CallOn(uint32_t handle, HandleKind kind, int32_t id, std::vector<Variant> args,
           const char* what) {
    ScriptableObject* object = Lookup(handle, kind, what);
    return object != nullptr &&
                   Invoke(object, id, kp::kInvokeMethod, std::move(args), nullptr, what)
               ? 1
               : 0;
}

// Deletes the engine object and its handle; a handle of another kind is left alone.
int DeleteOn(uint32_t handle, HandleKind kind, int32_t id, const char* what) {
    ScriptableObject* object = Lookup(handle, kind, what);
    if (object == nullptr) return 0;
    // The close runs while the handle is still registered; the handle is removed only after the
    // engine answers.
    const bool done = Invoke(object, id, kp::kInvokeMethod, {}, nullptr, what);
    // The handle goes either way: an object the engine could not close is no longer usable.
    RemoveHandle(handle);
    return done ? 1 : 0;
}

// Reads a status property into *status. A VT_UI2 answer is read through uiVal, and every other
// type through lVal. A null status is refused before the handle is checked.
int GetStatus(uint32_t handle, HandleKind kind, int32_t id, int* status, const char* what) {
    if (status == nullptr) {
        Report(kp::rc::kBadPointer, what);
        return 0;
    }
    ScriptableObject* object = Lookup(handle, kind, what);
    if (object == nullptr) return 0;
    Variant result{};
    if (!Invoke(object, id, kp::kInvokeGet, {}, &result, what)) return 0;
    *status = result.vt == VT_UI2 ? result.uiVal : result.lVal;
    return 1;
}

// Any nonzero int becomes true.
Variant Bool(int on) {
    return VariantBool(on != 0);
}

// The five layer properties are consecutive ids from firstId, so layer 3 uses firstId + 2. There
// is no range check here; the exported callers pass only 1 to 5.
int PreviewLayer(uint32_t preview, int32_t firstId, int layer, int on, const char* what) {
    return PutOn(preview, HandleKind::kPreview, firstId + layer - 1, Bool(on), what);
}

// Runs the body of an exported function: whatever it throws is recorded as the last error
// (-5 for memory, -1 otherwise) and answered as a failure (0), since the caller is C.
template <class R, class F>
R Guarded(const char* what, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        Report(kp::rc::kOutOfMemory, what);
    } catch (...) {
        Report(kp::rc::kFailed, what);
    }
    // Both catch paths fall through to here, and 0 converts to R, so the handle-returning
    // functions answer handle 0.
    return 0;
}

}  // namespace

// Gives other code in the library the object of a handle, or null when the handle is unknown or of
// another kind. Unlike Lookup it records no failure.
ScriptableObject* ObjectOf(uint32_t handle, HandleKind kind) {
    State& s = S();
    std::lock_guard guard(s.lock);
    const auto it = s.handles.find(handle);
    return it != s.handles.end() && it->second.kind == kind ? it->second.object : nullptr;
}

// Returns the bound application, binding on first use; failures are recorded under "Application".
ScriptableObject* Application() {
    return App("Application");
}

// Lets other code record a failure in the same last-error slot, under the same display mode, as
// the exported functions.
void NoteFailure(int32_t code, const char* what) {
    Report(code, what);
}

}  // namespace kpcif

using namespace kpcif;
using plat::Variant;

// Binds ahead of any other call, so the program can learn of a load failure early. *code gets 0 or
// the bind's code, and the answer is 1 or 0. Once bound, a further call does nothing more.
KPCIF_EXPORT int KPStartEngine(int* code) {
    return Guarded<int>("KPStartEngine", [&]() -> int {
        State& s = S();
        int32_t answer = 0;
        {
            std::lock_guard guard(s.lock);
            answer = BindLocked(s);
        }
        if (code != nullptr) *code = answer;
        if (answer != 0) Report(answer, "KPStartEngine");
        return answer == 0 ? 1 : 0;
    });
}

// Clears the application, every handle and the cookie under the lock, then releases the
// application outside it. Events raised during teardown find no handle and are answered without
// the procedure. The engine library, sink, procedure, error mode and handle counter stay, so a
// later call binds a new application and old handles find nothing. The answer is always 1.
KPCIF_EXPORT int KPExit(int* code) {
    return Guarded<int>("KPExit", [&]() -> int {
        State& s = S();
        ScriptableObject* app = nullptr;
        {
            std::lock_guard guard(s.lock);
            app = s.app;
            s.app = nullptr;
            s.handles.clear();
            s.cookie = 0;
        }
        // The application destroys every child still in its tables as it goes.
        if (app != nullptr) app->Release();
        if (code != nullptr) *code = 0;
        return 1;
    });
}

// The mode is stored as given; any nonzero value turns printing on.
KPCIF_EXPORT int KPSetErrorDispMode(int mode) {
    return Guarded<int>("KPSetErrorDispMode", [&]() -> int {
        State& s = S();
        std::lock_guard guard(s.lock);
        s.errorDisplay = mode;
        return 1;
    });
}

// Reading leaves the value in place, and no success clears it, so it shows the most recent failure
// of any function. A null pointer answers 0 with nothing recorded.
KPCIF_EXPORT int KPGetLastErrorCode(int* code) {
    return Guarded<int>("KPGetLastErrorCode", [&]() -> int {
        if (code == nullptr) return 0;
        State& s = S();
        std::lock_guard guard(s.lock);
        *code = static_cast<int>(s.lastError);
        return 1;
    });
}

// A null procedure stops forwarding. Since Invoke copies the procedure per event, a change applies
// from the next event on.
KPCIF_EXPORT int KPSetWEventProc(KPEventProc proc) {
    return Guarded<int>("KPSetWEventProc", [&]() -> int {
        State& s = S();
        std::lock_guard guard(s.lock);
        s.proc = proc;
        return 1;
    });
}

KPCIF_EXPORT uint32_t KPRLoadReport(const char* path) {
    return Guarded<uint32_t>("KPRLoadReport", [&]() -> uint32_t {
        ScriptableObject* app = App("KPRLoadReport");
        if (app == nullptr) return 0;
        // The engine takes the name as text and opens it as UTF-8 on this system.
        UniqueBstr name = Text(path, "KPRLoadReport");
        if (name == nullptr) return 0;
        ScriptableObject* report =
            GetObject(app, KPM_APPLICATION_OPEN_REPORT, {plat::VariantBstr(name.get())},
                      kp::kInvokeMethod, "KPRLoadReport");
        // The handle answered here is the one events and print calls take for this report; 0 means
        // the open failed and was recorded.
        return report != nullptr ? AddHandle(HandleKind::kReport, report) : 0;
    });
}

// Shows or hides layer 1 to 5 of a report through its visible property; out-of-range layers are
// refused with kOutOfRange.
KPCIF_EXPORT int KPRSetLayerVisible(uint32_t report, int layer, int visible) {
    return Guarded<int>("KPRSetLayerVisible", [&]() -> int {
        ScriptableObject* object = Lookup(report, HandleKind::kReport, "KPRSetLayerVisible");
        if (object == nullptr) return 0;
        ScriptableObject* target = Layer(object, layer, "KPRSetLayerVisible");
        return target != nullptr &&
                       Put(target, KPM_LAYER_VISIBLE, Bool(visible), "KPRSetLayerVisible")
                   ? 1
                   : 0;
    });
}

// The layer is checked through Layer first, so an out-of-range or missing layer leaves the edit
// layer as it was. The handle is found again under the lock, since it may be deleted during those
// engine calls; in that case 0 is answered with nothing recorded.
KPCIF_EXPORT int KPRSetEditLayer(uint32_t report, int layer) {
    return Guarded<int>("KPRSetEditLayer", [&]() -> int {
        ScriptableObject* object = Lookup(report, HandleKind::kReport, "KPRSetEditLayer");
        if (object == nullptr || Layer(object, layer, "KPRSetEditLayer") == nullptr) return 0;
        State& s = S();
        std::lock_guard guard(s.lock);
        const auto it = s.handles.find(report);
        if (it == s.handles.end()) return 0;
        it->second.editLayer = layer;
        return 1;
    });
}

// Clears the data of the objects on the given layer, whatever the edit layer is.
KPCIF_EXPORT int KPRClearLayerData(uint32_t report, int layer) {
    return Guarded<int>("KPRClearLayerData", [&]() -> int {
        ScriptableObject* object = Lookup(report, HandleKind::kReport, "KPRClearLayerData");
        if (object == nullptr) return 0;
        ScriptableObject* target = Layer(object, layer, "KPRClearLayerData");
        if (target == nullptr) return 0;
        ScriptableObject* objects =
            GetObject(target, KPM_LAYER_OBJECTS, {}, kp::kInvokeGet, "KPRClearLayerData");
        return objects != nullptr && Invoke(objects, KPM_OBJECT_COLLECTION_CLEAR_DATA,
                                            kp::kInvokeMethod, {}, nullptr, "KPRClearLayerData")
                   ? 1
                   : 0;
    });
}

// Closes the report and drops its handle even when the close fails.
KPCIF_EXPORT int KPRDeleteReport(uint32_t report) {
    return Guarded<int>("KPRDeleteReport", [&]() -> int {
        return DeleteOn(report, HandleKind::kReport, KPM_REPORT_CLOSE_REPORT, "KPRDeleteReport");
    });
}

// Finds the named text object on the report's edit layer and sets its text, decoded from CP932
// like every text argument here. A null text sets an empty string.
KPCIF_EXPORT int KPOSetText(uint32_t report, const char* name, const char* text) {
    return Guarded<int>("KPOSetText", [&]() -> int {
        ScriptableObject* control = TextControl(report, name, "KPOSetText");
        if (control == nullptr) return 0;
        UniqueBstr value = Text(text, "KPOSetText");
        return value != nullptr && Put(control, KPM_TEXT_CONTROL_TEXT,
                                       plat::VariantBstr(value.get()), "KPOSetText")
                   ? 1
                   : 0;
    });
}

// The size goes unchecked to the engine as a single-precision VT_R4 value.
KPCIF_EXPORT int KPOSetFontSize(uint32_t report, const char* name, float size) {
    return Guarded<int>("KPOSetFontSize", [&]() -> int {
        ScriptableObject* control = TextControl(report, name, "KPOSetFontSize");
        if (control == nullptr) return 0;
        Variant value{};
        value.vt = plat::VT_R4;
        value.fltVal = size;
        return Put(control, KPM_TEXT_CONTROL_FONT_SIZE, value, "KPOSetFontSize") ? 1 : 0;
    });
}

// Creates a preview and answers its handle, which the event sink uses to identify the preview to
// the procedure; 0 means failure.
KPCIF_EXPORT uint32_t KPVCreatePreview() {
    return Guarded<uint32_t>("KPVCreatePreview", [&]() -> uint32_t {
        ScriptableObject* app = App("KPVCreatePreview");
        if (app == nullptr) return 0;
        ScriptableObject* preview = GetObject(app, KPM_APPLICATION_CREATE_PREVIEW, {},
                                              kp::kInvokeMethod, "KPVCreatePreview");
        return preview != nullptr ? AddHandle(HandleKind::kPreview, preview) : 0;
    });
}

KPCIF_EXPORT int KPVGetStatus(uint32_t preview, int* status) {
    return Guarded<int>("KPVGetStatus", [&]() -> int {
        return GetStatus(preview, HandleKind::kPreview, KPM_PREVIEW_STATUS, status, "KPVGetStatus");
    });
}

// Display layer n of a preview uses the property KPM_PREVIEW_LAYER_DISPLAY1 + n - 1.
KPCIF_EXPORT int KPVSetPreviewLayer1(uint32_t v, int on) {
    return Guarded<int>("KPVSetPreviewLayer1", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_DISPLAY1, 1, on, "KPVSetPreviewLayer1");
    });
}
KPCIF_EXPORT int KPVSetPreviewLayer2(uint32_t v, int on) {
    return Guarded<int>("KPVSetPreviewLayer2", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_DISPLAY1, 2, on, "KPVSetPreviewLayer2");
    });
}
KPCIF_EXPORT int KPVSetPreviewLayer3(uint32_t v, int on) {
    return Guarded<int>("KPVSetPreviewLayer3", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_DISPLAY1, 3, on, "KPVSetPreviewLayer3");
    });
}
KPCIF_EXPORT int KPVSetPreviewLayer4(uint32_t v, int on) {
    return Guarded<int>("KPVSetPreviewLayer4", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_DISPLAY1, 4, on, "KPVSetPreviewLayer4");
    });
}
KPCIF_EXPORT int KPVSetPreviewLayer5(uint32_t v, int on) {
    return Guarded<int>("KPVSetPreviewLayer5", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_DISPLAY1, 5, on, "KPVSetPreviewLayer5");
    });
}
// Print layer n of a preview uses the property KPM_PREVIEW_LAYER_PRINT1 + n - 1.
KPCIF_EXPORT int KPVSetPrintLayer1(uint32_t v, int on) {
    return Guarded<int>("KPVSetPrintLayer1", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_PRINT1, 1, on, "KPVSetPrintLayer1");
    });
}
KPCIF_EXPORT int KPVSetPrintLayer2(uint32_t v, int on) {
    return Guarded<int>("KPVSetPrintLayer2", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_PRINT1, 2, on, "KPVSetPrintLayer2");
    });
}
KPCIF_EXPORT int KPVSetPrintLayer3(uint32_t v, int on) {
    return Guarded<int>("KPVSetPrintLayer3", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_PRINT1, 3, on, "KPVSetPrintLayer3");
    });
}
KPCIF_EXPORT int KPVSetPrintLayer4(uint32_t v, int on) {
    return Guarded<int>("KPVSetPrintLayer4", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_PRINT1, 4, on, "KPVSetPrintLayer4");
    });
}
KPCIF_EXPORT int KPVSetPrintLayer5(uint32_t v, int on) {
    return Guarded<int>("KPVSetPrintLayer5", [&]() -> int {
        return PreviewLayer(v, KPM_PREVIEW_LAYER_PRINT1, 5, on, "KPVSetPrintLayer5");
    });
}

// The item set goes to the engine unchanged as a VT_UI4 value.
KPCIF_EXPORT int KPVSetToolBarItems(uint32_t preview, uint32_t items) {
    return Guarded<int>("KPVSetToolBarItems", [&]() -> int {
        return PutOn(preview, HandleKind::kPreview, KPM_PREVIEW_TOOLS, plat::VariantUI4(items),
                     "KPVSetToolBarItems");
    });
}

KPCIF_EXPORT int KPVSetAutoScale(uint32_t preview, int on) {
    return Guarded<int>("KPVSetAutoScale", [&]() -> int {
        return PutOn(preview, HandleKind::kPreview, KPM_PREVIEW_FIT_TO_WINDOW, Bool(on),
                     "KPVSetAutoScale");
    });
}

// Only 0 to 65535 fits the unsigned 16-bit property: 150 is sent as 150, while 70000 or -1 is
// refused with kOutOfRange.
KPCIF_EXPORT int KPVSetPreviewScale(uint32_t preview, int percent) {
    return Guarded<int>("KPVSetPreviewScale", [&]() -> int {
        if (percent < 0 || percent > 0xFFFF) {
            Report(kp::rc::kOutOfRange, "KPVSetPreviewScale");
            return 0;
        }
        return PutOn(preview, HandleKind::kPreview, KPM_PREVIEW_ZOOM,
                     plat::VariantUI2(static_cast<uint16_t>(percent)), "KPVSetPreviewScale");
    });
}

KPCIF_EXPORT int KPVSetWindowCaption(uint32_t preview, const char* caption) {
    return Guarded<int>("KPVSetWindowCaption", [&]() -> int {
        ScriptableObject* object = Lookup(preview, HandleKind::kPreview, "KPVSetWindowCaption");
        if (object == nullptr) return 0;
        plat::UniqueBstr text = Text(caption, "KPVSetWindowCaption");
        return text != nullptr && Put(object, KPM_PREVIEW_TITLE, plat::VariantBstr(text.get()),
                                      "KPVSetWindowCaption")
                   ? 1
                   : 0;
    });
}

KPCIF_EXPORT int KPVSetPreviewMode(uint32_t preview, int mode) {
    return Guarded<int>("KPVSetPreviewMode", [&]() -> int {
        // The mode is the page arrangement: 1 one page, 2 two side by side, 3 two stacked; the
        // engine keeps it as two flags, two pages and the second below the first. The direction
        // goes first so that switching two pages on shows the arrangement asked for at once.
        if (mode < 1 || mode > 3) {
            Report(kp::rc::kOutOfRange, "KPVSetPreviewMode");
            return 0;
        }
        // Mode 2 puts vertical false, then two pages true. If the first put fails the second is
        // skipped and 0 is answered.
        return PutOn(preview, HandleKind::kPreview, KPM_PREVIEW_TWO_PAGES_VERTICAL,
                     plat::VariantBool(mode == 3), "KPVSetPreviewMode") != 0 &&
                       PutOn(preview, HandleKind::kPreview, KPM_PREVIEW_TWO_PAGES,
                             plat::VariantBool(mode != 1), "KPVSetPreviewMode") != 0
                   ? 1
                   : 0;
    });
}

// The style goes as VT_UI4, so a negative value keeps its bits: -1 is sent as 4294967295.
KPCIF_EXPORT int KPVOpenPreview(uint32_t preview, int style) {
    return Guarded<int>("KPVOpenPreview", [&]() -> int {
        return CallOn(preview, HandleKind::kPreview, KPM_PREVIEW_OPEN_PREVIEW,
                      {plat::VariantUI4(static_cast<uint32_t>(style))}, "KPVOpenPreview");
    });
}

// The report handle is checked before the preview handle, and a failure of either is recorded
// under this function's name.
KPCIF_EXPORT int KPVReportPrint(uint32_t preview, uint32_t report) {
    return Guarded<int>("KPVReportPrint", [&]() -> int {
        ScriptableObject* page = Lookup(report, HandleKind::kReport, "KPVReportPrint");
        if (page == nullptr) return 0;
        return CallOn(preview, HandleKind::kPreview, KPM_PREVIEW_PRINT,
                      {plat::VariantDispatch(page)}, "KPVReportPrint");
    });
}

// Closes the preview window but keeps the handle, unlike KPVDeletePreview.
KPCIF_EXPORT int KPVClosePreview(uint32_t preview) {
    return Guarded<int>("KPVClosePreview", [&]() -> int {
        return CallOn(preview, HandleKind::kPreview, KPM_PREVIEW_CLOSE_PREVIEW, {},
                      "KPVClosePreview");
    });
}

// Closes the preview object and drops its handle even when the close fails.
KPCIF_EXPORT int KPVDeletePreview(uint32_t preview) {
    return Guarded<int>("KPVDeletePreview", [&]() -> int {
        return DeleteOn(preview, HandleKind::kPreview, KPM_PREVIEW_CLOSE, "KPVDeletePreview");
    });
}

KPCIF_EXPORT uint32_t KPPCreatePrinter(const char* name) {
    return Guarded<uint32_t>("KPPCreatePrinter", [&]() -> uint32_t {
        ScriptableObject* app = App("KPPCreatePrinter");
        if (app == nullptr) return 0;
        // An empty name selects the default printer.
        plat::UniqueBstr printerName = Text(name, "KPPCreatePrinter");
        if (printerName == nullptr) return 0;
        ScriptableObject* printer =
            GetObject(app, KPM_APPLICATION_CREATE_PRINTER, {plat::VariantBstr(printerName.get())},
                      kp::kInvokeMethod, "KPPCreatePrinter");
        return printer != nullptr ? AddHandle(HandleKind::kPrinter, printer) : 0;
    });
}

KPCIF_EXPORT int KPPShowDlg(uint32_t printer, uint32_t owner, int options) {
    return Guarded<int>("KPPShowDlg", [&]() -> int {
        ScriptableObject* object = Lookup(printer, HandleKind::kPrinter, "KPPShowDlg");
        if (object == nullptr) return 0;
        Variant confirmed{};
        // owner and options go as unsigned 32-bit values; a negative options value keeps its bits.
        if (!Invoke(object, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, kp::kInvokeMethod,
                    {plat::VariantUI4(owner), plat::VariantUI4(static_cast<uint32_t>(options))},
                    &confirmed, "KPPShowDlg")) {
            return 0;
        }
        // The engine answers a cancelled dialog as a successful call whose value is false; the
        // program learns of it only from the last error, and must not print.
        if (confirmed.vt == VT_BOOL && confirmed.boolVal != 0) return 1;
        Report(kp::rc::kPrinterSelectionCancelled, "KPPShowDlg");
        return 0;
    });
}

KPCIF_EXPORT int KPPSetJobName(uint32_t printer, const char* name) {
    return Guarded<int>("KPPSetJobName", [&]() -> int {
        ScriptableObject* object = Lookup(printer, HandleKind::kPrinter, "KPPSetJobName");
        if (object == nullptr) return 0;
        plat::UniqueBstr text = Text(name, "KPPSetJobName");
        return text != nullptr && Put(object, KPM_PRINTER_JOB_JOB_NAME,
                                      plat::VariantBstr(text.get()), "KPPSetJobName")
                   ? 1
                   : 0;
    });
}

namespace {
// Accepts -32768 to 32767 for a signed 16-bit property: -1 is sent as -1, while 40000 is refused
// with kOutOfRange before the handle is checked.
int PutPrinterI2(uint32_t printer, int32_t id, int value, const char* what) {
    if (value < INT16_MIN || value > INT16_MAX) {
        Report(kp::rc::kOutOfRange, what);
        return 0;
    }
    return PutOn(printer, HandleKind::kPrinter, id, plat::VariantI2(static_cast<int16_t>(value)),
                 what);
}
// Accepts 0 to 65535 for an unsigned 16-bit property: 40000 is sent as is, while -1 is refused
// with kOutOfRange.
int PutPrinterUI2(uint32_t printer, int32_t id, int value, const char* what) {
    if (value < 0 || value > UINT16_MAX) {
        Report(kp::rc::kOutOfRange, what);
        return 0;
    }
    return PutOn(printer, HandleKind::kPrinter, id, plat::VariantUI2(static_cast<uint16_t>(value)),
                 what);
}
}  // namespace

KPCIF_EXPORT int KPPSetScalePrint(uint32_t printer, int on) {
    return Guarded<int>("KPPSetScalePrint", [&]() -> int {
        return PutOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_SCALE_PRINT, Bool(on),
                     "KPPSetScalePrint");
    });
}
// The paper code goes as a signed 16-bit value.
KPCIF_EXPORT int KPPSetPaperSize(uint32_t printer, int paper) {
    return Guarded<int>("KPPSetPaperSize", [&]() -> int {
        return PutPrinterI2(printer, KPM_PRINTER_JOB_PAPER_SIZE, paper, "KPPSetPaperSize");
    });
}
// The orientation goes as an unsigned 16-bit value.
KPCIF_EXPORT int KPPSetOrientation(uint32_t printer, int orientation) {
    return Guarded<int>("KPPSetOrientation", [&]() -> int {
        return PutPrinterUI2(printer, KPM_PRINTER_JOB_ORIENTATION, orientation,
                             "KPPSetOrientation");
    });
}
KPCIF_EXPORT int KPPSetScalePaperFit(uint32_t printer, int on) {
    return Guarded<int>("KPPSetScalePaperFit", [&]() -> int {
        return PutOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_SCALE_PAPER_FIT, Bool(on),
                     "KPPSetScalePaperFit");
    });
}
KPCIF_EXPORT int KPPSetMultiPrint(uint32_t printer, int on) {
    return Guarded<int>("KPPSetMultiPrint", [&]() -> int {
        return PutOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_MULTI_PRINT, Bool(on),
                     "KPPSetMultiPrint");
    });
}
KPCIF_EXPORT int KPPSetMultiPrintLayout(uint32_t printer, int layout) {
    return Guarded<int>("KPPSetMultiPrintLayout", [&]() -> int {
        return PutPrinterUI2(printer, KPM_PRINTER_JOB_MULTI_PRINT_LAYOUT, layout,
                             "KPPSetMultiPrintLayout");
    });
}
KPCIF_EXPORT int KPPSetScalePrintLayout(uint32_t printer, int layout) {
    return Guarded<int>("KPPSetScalePrintLayout", [&]() -> int {
        return PutPrinterUI2(printer, KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, layout,
                             "KPPSetScalePrintLayout");
    });
}
KPCIF_EXPORT int KPPSetCancelDlg(uint32_t printer, int on) {
    return Guarded<int>("KPPSetCancelDlg", [&]() -> int {
        return PutOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_CANCEL_DLG, Bool(on),
                     "KPPSetCancelDlg");
    });
}

// Calls the printer's update-info method and discards its result.
KPCIF_EXPORT int KPPUpdateInfo(uint32_t printer) {
    return Guarded<int>("KPPUpdateInfo", [&]() -> int {
        return CallOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_UPDATE_INFO, {},
                      "KPPUpdateInfo");
    });
}

KPCIF_EXPORT int KPPOpenPrinter(uint32_t printer, uint32_t owner) {
    return Guarded<int>("KPPOpenPrinter", [&]() -> int {
        return CallOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_OPEN_PRINTER,
                      {plat::VariantUI4(owner)}, "KPPOpenPrinter");
    });
}

// The report handle is checked before the printer handle; the report object goes to the engine as
// a dispatch argument.
KPCIF_EXPORT int KPPReportPrint(uint32_t printer, uint32_t report) {
    return Guarded<int>("KPPReportPrint", [&]() -> int {
        ScriptableObject* page = Lookup(report, HandleKind::kReport, "KPPReportPrint");
        if (page == nullptr) return 0;
        return CallOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_PRINT,
                      {plat::VariantDispatch(page)}, "KPPReportPrint");
    });
}

// The preview handle is checked before the printer handle, and page goes unchanged as VT_UI4.
KPCIF_EXPORT int KPPPreviewPrint(uint32_t printer, uint32_t preview, uint32_t page) {
    return Guarded<int>("KPPPreviewPrint", [&]() -> int {
        ScriptableObject* source = Lookup(preview, HandleKind::kPreview, "KPPPreviewPrint");
        if (source == nullptr) return 0;
        return CallOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_PREVIEW_PRINT,
                      {plat::VariantDispatch(source), plat::VariantUI4(page)}, "KPPPreviewPrint");
    });
}

KPCIF_EXPORT int KPPGetStatus(uint32_t printer, int* status) {
    return Guarded<int>("KPPGetStatus", [&]() -> int {
        return GetStatus(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_STATUS, status,
                         "KPPGetStatus");
    });
}

// complete is sent as a boolean; the handle stays until KPPDeletePrinter.
KPCIF_EXPORT int KPPClosePrinter(uint32_t printer, int complete) {
    return Guarded<int>("KPPClosePrinter", [&]() -> int {
        return CallOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_CLOSE_PRINTER,
                      {Bool(complete)}, "KPPClosePrinter");
    });
}

// Closes the printer job object and drops its handle even when the close fails.
KPCIF_EXPORT int KPPDeletePrinter(uint32_t printer) {
    return Guarded<int>("KPPDeletePrinter", [&]() -> int {
        return DeleteOn(printer, HandleKind::kPrinter, KPM_PRINTER_JOB_CLOSE, "KPPDeletePrinter");
    });
}
