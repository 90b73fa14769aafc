// The one interface every engine object speaks to its host and to the other engine objects:
// reference counting, interface lookup by 8-byte id, class information and a single Invoke that
// reaches every property and method by member id, with arguments and result in Variants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "automation_values.h"
#include "pointer_probe.h"
#include "result_codes.h"

namespace kp {

using plat::InterfaceId;

// Interface ids of the engine.
namespace iid {
inline constexpr InterfaceId kApplication{0x00010000, 0x00000100};  // also WCreateObject's class
inline constexpr InterfaceId kApplicationEvents{0x00010000, 0x00000101};
inline constexpr InterfaceId kPrinterJob{0x00010000, 0x10000100};
inline constexpr InterfaceId kPreview{0x00010000, 0x20000100};
inline constexpr InterfaceId kFileObject{0x00010000, 0x30000100};
inline constexpr InterfaceId kReport{0x00010000, 0x40000100};
inline constexpr InterfaceId kLayerCollection{0x00010000, 0x40100100};
inline constexpr InterfaceId kLayer{0x00010000, 0x40200100};
inline constexpr InterfaceId kObjectCollection{0x00010000, 0x40300100};
inline constexpr InterfaceId kDrawingObject{0x00010000, 0x40400100};
inline constexpr InterfaceId kBase{0x80010000, 0x00000001};
inline constexpr InterfaceId kScriptable{0x80020000, 0x00000001};
inline constexpr InterfaceId kClassList{0x80030000, 0x00000001};
inline constexpr InterfaceId kClassEntry{0x80040000, 0x00000001};
inline constexpr InterfaceId kSiteHolder{0x80050000, 0x00000001};
inline constexpr InterfaceId kTypeLibrary{0x80060000, 0x00000001};
inline constexpr InterfaceId kEventSource{0x800B0000, 0x00000001};
}  // namespace iid

// The engine class id that WCreateObject accepts.
inline constexpr InterfaceId kEngineClassId = iid::kApplication;

enum InvokeKind : int32_t {
    kInvokeMethod = 0,
    kInvokeGet = 1,
    kInvokePut = 2,
};

// Arguments of a member call: element 0 is the first argument (call order, not reversed). A null
// block or a count of 0 means no arguments.
struct InvokeArgs {
    plat::Variant* args;
    uint32_t count;
};

class ClassInfo;

// A host sees exactly six operations in this order: QueryInterface, AddRef, Release (from
// plat::Unknown), GetTypeInfo, Reserved, Invoke. The Itanium ABI lays virtual functions out in
// declaration order, so anything of the engine's own, the destructor's two entries included, is
// declared after Invoke: a host's table of six entries never sees them, and the engine never
// calls past the sixth entry of an object that is not its own.
class ScriptableObject : public plat::Unknown {
  public:
    // The class information of the object's class; one reference taken.
    virtual int32_t GetTypeInfo(ClassInfo** out) = 0;
    // The fifth operation of every engine object; it does nothing.
    virtual int32_t Reserved(void* /*first*/, void* /*second*/) { return rc::kNotImplemented; }
    // result may be null only where a class says so (event sinks are called without one).
    virtual int32_t Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                           plat::Variant* result) = 0;

    // Children are destroyed directly by their owner (the application's tables), hence public.
    // Only ever called on the engine's own objects, never on a host's sink.
    virtual ~ScriptableObject() = default;

    // Our own libraries' road to a member (the report interface library, the engine itself):
    // Invoke without the probes of the caller's memory, for callers that made every block,
    // array, string and result themselves. Past the six entries a host sees, so only ever
    // called on objects of the engine and of its control library, never on a host's.
    virtual int32_t InvokeTrusted(int32_t memberId, int32_t kind, const InvokeArgs* args,
                                  plat::Variant* result) {
        probe::TrustScope trust;
        return Invoke(memberId, kind, args, result);
    }
};

// Runs an operation whose code may throw and answers its result; an exception becomes a code
// (-5 for memory, -1 for anything else), so that nothing thrown reaches a host, which may not
// be written in C++ at all.
template <class F>
int32_t GuardedCall(F&& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    } catch (...) {
        return rc::kFailed;
    }
}

// Pointer probes of what a caller hands across the binary interface: null, or memory the
// process cannot reach, is bad, and finding out never faults (pointer_probe.h). Engine objects
// handed back as arguments are checked against the live-object table by their signature instead
// (object_signature.h).
inline bool SafeIsBadReadPtr(const void* p, size_t size) {
    return p == nullptr || !probe::CanRead(p, size);
}
inline bool SafeIsBadWritePtr(const void* p, size_t size) {
    return p == nullptr || !probe::CanWrite(const_cast<void*>(p), size);
}
// An interface pointer is bad when its operation table, or the table's six entries, cannot be
// read; what the entries point at cannot be checked before it is called.
inline bool IsBadInterfacePtr(const void* p) {
    const void* table = nullptr;
    if (!probe::CopyIn(&p, 1, &table, sizeof table)) return true;
    return SafeIsBadReadPtr(table, 6 * sizeof(void*));
}
// The same check for an interface last found sound with the operation table *table: one system
// call reads the object's table pointer and the old table together, and only a table that
// changed since is probed on its own (then kept in *table).
inline bool IsBadInterfacePtr(const void* p, const void** table) {
    if (p == nullptr) return true;
    const void* now = nullptr;
    std::array<const void*, 6> entries;
    const std::array<probe::CopyRange, 2> ranges = {probe::CopyRange{p, &now, sizeof now},
                                                    {*table, entries.data(), sizeof entries}};
    if (*table != nullptr && probe::CopyRanges(ranges.data(), ranges.size()) && now == *table) {
        return false;
    }
    if (IsBadInterfacePtr(p)) return true;
    *table = *static_cast<const void* const*>(p);
    return false;
}

// Steps 2 and 3 of every Invoke from a caller: the argument block (when not null), its array,
// and for puts and methods the strings among the arguments must be readable, the result writable
// for 16 bytes; otherwise -4 and nothing of the call was touched. A block that cannot be read
// means no arguments, unless blockMustBeReadable (the PDF document's rule). given receives the
// arguments, empty when the call has none. Where the caller's memory lies together this is one
// system call: a block on the caller's stack is read at once, so its array is probed with the
// result; a block elsewhere is probed with the result and its array after it. The strings' length
// words are copied in by one more call only when they lie off the pages already found sound (and
// rarely one for texts that run onto further pages).
inline int32_t ProbeCall(const InvokeArgs* args, plat::Variant* result, int32_t kind,
                         std::span<const plat::Variant>* given, bool blockMustBeReadable = false) {
    *given = {};
    if (result == nullptr) return rc::kBadPointer;
    if (probe::TakeTrust()) {
        if (args != nullptr && args->count != 0) *given = {args->args, args->count};
        return rc::kOk;
    }
    probe::ProvenPages proven;
    InvokeArgs block{};
    const bool blockOnStack = args != nullptr && probe::OnLiveStack(args, sizeof(InvokeArgs));
    {
        // The result and the block (or, for a block on the stack, its array) together; only when
        // that fails are they told apart.
        probe::Batch first(&proven);
        first.Write(result, sizeof(plat::Variant));
        if (blockOnStack) {
            block = *args;
            first.Read(block.args, sizeof(plat::Variant) * block.count);
        } else if (args != nullptr) {
            first.Read(args, sizeof(InvokeArgs));
        }
        if (!first.Run()) {
            if (!probe::CanWrite(result, sizeof(plat::Variant))) return rc::kBadPointer;
            if (blockOnStack) return rc::kBadPointer;  // the block was sound: its array is not
            return blockMustBeReadable ? rc::kBadPointer : rc::kOk;
        }
    }
    if (args == nullptr) return rc::kOk;
    if (!blockOnStack) {
        block = *args;
        if (block.count == 0) return rc::kOk;
        probe::Batch array(&proven);
        array.Read(block.args, sizeof(plat::Variant) * block.count);
        if (!array.Run()) return rc::kBadPointer;
    }
    if (block.count == 0) return rc::kOk;
    const std::span<const plat::Variant> arguments{block.args, block.count};
    if (kind != kInvokeGet) {
        // Each string's length word sits in the 4 bytes before its text; the text is followed by
        // a 16-bit zero. The length words come in by copy (one call), then the texts are probed.
        constexpr size_t kGroup = 8;
        std::array<const void*, kGroup> words;
        std::array<const plat::OleChar*, kGroup> texts;
        std::array<uint32_t, kGroup> lengths;
        size_t n = 0;
        auto check = [&]() {
            if (n == 0) return true;
            if (!probe::CopyIn(words.data(), n, lengths.data(), sizeof(uint32_t), &proven)) {
                return false;
            }
            const size_t pageSize = probe::PageSize();
            for (size_t i = 0; i < n; ++i) {
                const auto word = reinterpret_cast<uintptr_t>(words[i]);
                proven.Add(word / pageSize, false);
                proven.Add((word + sizeof(uint32_t) - 1) / pageSize, false);
            }
            probe::Batch strings(&proven);
            for (size_t i = 0; i < n; ++i) strings.Read(texts[i], size_t{lengths[i]} + 2);
            n = 0;
            return strings.Run();
        };
        for (const plat::Variant& argument : arguments) {
            if (argument.vt != plat::VT_BSTR || argument.bstrVal == nullptr) continue;
            texts[n] = argument.bstrVal;
            words[n] = reinterpret_cast<const char*>(argument.bstrVal) - sizeof(uint32_t);
            if (++n == kGroup && !check()) return rc::kBadPointer;
        }
        if (!check()) return rc::kBadPointer;
    }
    *given = arguments;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Member dispatch through tables. A class checks itself (signature or site) and then hands its
// member tables to DispatchMember, which applies the argument and result rules shared by all
// classes.

// Width of the value a type carries in the Variant's value field.
inline size_t VariantValueWidth(plat::VarType type) {
    switch (type) {
        case plat::VT_EMPTY:
        case plat::VT_NULL:
        case plat::VT_I4:
        case plat::VT_UI4:
        case plat::VT_ERROR:
        case plat::VT_R4:
            return 4;
        case plat::VT_I2:
        case plat::VT_UI2:
        case plat::VT_BOOL:
            return 2;
        case plat::VT_UI1:
            return 1;
        default:
            return 8;  // pointers, doubles and dates
    }
}

// Copies a getter's or method's value into the caller's result: the type word and the value at
// the width of its type. The reserved words are not written, nor the rest of the value field, as
// callers of the original interface expect. Inline, like the dispatch below, so that the control
// library shares it without linking the engine.
inline void SetResult(plat::Variant* result, plat::VarType type, const plat::Variant& value) {
    result->vt = type;
    std::memcpy(&result->raw, &value.raw, VariantValueWidth(type));
}

template <class T>
struct PropertyRow {
    int32_t id;
    plat::VarType type;
    // The getter leaves its value in the union of the Variant it is given (zeroed beforehand).
    int32_t (T::*get)(plat::Variant* value);
    // The setter receives the one argument, already checked to be of the row's type.
    int32_t (T::*put)(const plat::Variant& argument);
    // A property bound to a field (member_table.h's KP_FIELD) is reached through these instead;
    // a row has either kind for each direction, not both.
    int32_t (*boundGet)(T& object, plat::Variant* value) = nullptr;
    int32_t (*boundPut)(T& object, const plat::Variant& argument) = nullptr;
    // The type a get answers when it is not the type a put takes (VT_EMPTY: the same).
    plat::VarType answered = plat::VT_EMPTY;
};

inline constexpr size_t kMaxMethodArgs = 8;

template <class T>
struct MethodRow {
    int32_t id;
    plat::VarType resultType;
    uint8_t argCount;
    std::array<plat::VarType, kMaxMethodArgs> argTypes;
    // args holds exactly argCount Variants of the row's types; the method leaves its value in the
    // union of the Variant it is given (zeroed beforehand).
    int32_t (T::*call)(const plat::Variant* args, plat::Variant* value);
};

// The rules of the kinds once the caller's memory was probed: a put takes exactly one argument
// of the property's type, a get ignores its arguments, a method takes its exact count and types;
// unknown ids answer -6, wrong counts, types and kinds -7.
template <class T>
int32_t DispatchProbed(T& object, std::span<const PropertyRow<T>> properties,
                       std::span<const MethodRow<T>> methods, int32_t memberId, int32_t kind,
                       std::span<const plat::Variant> given, plat::Variant* result) {
    switch (kind) {
        case kInvokePut: {
            if (given.size() != 1) return rc::kBadArgument;
            for (const auto& row : properties) {
                if (row.id != memberId) continue;
                if (row.put == nullptr && row.boundPut == nullptr) return rc::kUnknownMember;
                if (given[0].vt != row.type) return rc::kBadArgument;
                if (row.boundPut != nullptr) return row.boundPut(object, given[0]);
                return (object.*row.put)(given[0]);
            }
            return rc::kUnknownMember;
        }
        case kInvokeGet: {
            for (const auto& row : properties) {
                if (row.id != memberId) continue;
                if (row.get == nullptr && row.boundGet == nullptr) return rc::kUnknownMember;
                // A getter that fails part-way leaves nothing stale behind: the caller receives
                // the type with a zero value. The type word tells a bound getter which member of
                // the value to fill.
                const plat::VarType type = row.answered != plat::VT_EMPTY ? row.answered : row.type;
                plat::Variant value{};
                value.vt = type;
                const int32_t code = row.boundGet != nullptr ? row.boundGet(object, &value)
                                                             : (object.*row.get)(&value);
                SetResult(result, type, value);
                return code;
            }
            return rc::kUnknownMember;
        }
        case kInvokeMethod: {
            for (const auto& row : methods) {
                if (row.id != memberId) continue;
                if (given.size() != row.argCount) return rc::kBadArgument;
                for (size_t i = 0; i < given.size(); ++i) {
                    if (given[i].vt != row.argTypes[i]) return rc::kBadArgument;
                }
                plat::Variant value{};
                const int32_t code = (object.*row.call)(given.data(), &value);
                SetResult(result, row.resultType, value);
                return code;
            }
            return rc::kUnknownMember;
        }
        default:
            return rc::kBadArgument;
    }
}

// Steps shared by every Invoke after the object's own check: the caller's memory is probed (-4),
// then the kind's rules apply (DispatchProbed).
template <class T>
int32_t DispatchMember(T& object, std::span<const PropertyRow<T>> properties,
                       std::span<const MethodRow<T>> methods, int32_t memberId, int32_t kind,
                       const InvokeArgs* args, plat::Variant* result) {
    std::span<const plat::Variant> given;
    if (const int32_t code = ProbeCall(args, result, kind, &given); code != rc::kOk) return code;
    return DispatchProbed(object, properties, methods, memberId, kind, given, result);
}

}  // namespace kp
