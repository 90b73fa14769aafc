// The engine's side of the public member table (engine/include/kpengn_members.h): a dispatch row
// takes its member's id, type and arguments from there by the member's name, so that what Invoke
// accepts and what hosts are told are the same rows. Only the function behind a member is
// written beside the name.
//   {KP_PROPERTY(PRINTER_JOB, SCALE), &PrinterJobObject::GetScale, &PrinterJobObject::PutScale}
//   {KP_METHOD(PRINTER_JOB, SET_JOB_STATUS), &PrinterJobObject::SetJobStatusMember}
// A property that only holds a value is bound to its field instead, with its lock, its range and
// what a put sets off, and has no get or put of its own:
//   {KP_PROPERTY(REPORT, CPI), KP_FIELD(ReportObject, cpi_, .min = 1, .max = 20,
//                                        .after = &ReportObject::PitchChanged)}
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "kpengn_members.h"
#include "scriptable.h"

namespace kp::members {

struct Args {
    uint8_t count;
    std::array<plat::VarType, kMaxMethodArgs> types;
};

struct ArgsRow {
    int32_t id;
    Args args;
    plat::VarType type;  // a property's type, a method's result
    uint8_t access;      // KPM_GET, KPM_PUT, KPM_GETPUT or KPM_METHOD
};

// The argument types of a row, spelled as the suffixes of KPM_VT_*.
#define KP_VTS_0()
#define KP_VTS_1(a) KPM_VT_##a
#define KP_VTS_2(a, b) KPM_VT_##a, KPM_VT_##b
#define KP_VTS_3(a, b, c) KPM_VT_##a, KPM_VT_##b, KPM_VT_##c
#define KP_VTS_4(a, b, c, d) KP_VTS_2(a, b), KP_VTS_2(c, d)
#define KP_VTS_5(a, b, c, d, e) KP_VTS_4(a, b, c, d), KPM_VT_##e
#define KP_VTS_6(a, b, c, d, e, f) KP_VTS_4(a, b, c, d), KP_VTS_2(e, f)
#define KP_VTS_7(a, b, c, d, e, f, g) KP_VTS_4(a, b, c, d), KP_VTS_3(e, f, g)
#define KP_VTS_8(a, b, c, d, e, f, g, h) KP_VTS_4(a, b, c, d), KP_VTS_4(e, f, g, h)
#define KP_ARGS_ROW_(CLASS, NAME, ID, ACCESS, VT, ARGC, ARGS) \
    ArgsRow{ID, {ARGC, {KP_VTS_##ARGC ARGS}}, KPM_VT_##VT, ACCESS},
// NOLINTNEXTLINE(bugprone-macro-parentheses): one term of KP_MEMBER_COUNT's sum
#define KP_COUNT_ROW_(CLASS, NAME, ID, ACCESS, VT, ARGC, ARGS) +1

inline constexpr ArgsRow APPLICATION[] = {KPM_APPLICATION(KP_ARGS_ROW_)};
inline constexpr ArgsRow PRINTER_JOB[] = {KPM_PRINTER_JOB(KP_ARGS_ROW_)};
inline constexpr ArgsRow PREVIEW[] = {KPM_PREVIEW(KP_ARGS_ROW_)};
inline constexpr ArgsRow FILE_OBJECT[] = {KPM_FILE_OBJECT(KP_ARGS_ROW_)};
inline constexpr ArgsRow REPORT[] = {KPM_REPORT(KP_ARGS_ROW_)};
inline constexpr ArgsRow LAYER_COLLECTION[] = {KPM_LAYER_COLLECTION(KP_ARGS_ROW_)};
inline constexpr ArgsRow LAYER[] = {KPM_LAYER(KP_ARGS_ROW_)};
inline constexpr ArgsRow OBJECT_COLLECTION[] = {KPM_OBJECT_COLLECTION(KP_ARGS_ROW_)};
inline constexpr ArgsRow DRAWING_OBJECT[] = {KPM_DRAWING_OBJECT(KP_ARGS_ROW_)};
inline constexpr ArgsRow PDF_DOCUMENT[] = {KPM_PDF_DOCUMENT(KP_ARGS_ROW_)};

// The row of member id; an id missing from the class's rows does not compile. constexpr rather
// than consteval: clang 14 refuses a consteval call made with a consteval caller's own
// parameters; every caller is consteval, so the row is still found while compiling.
template <size_t N>
constexpr ArgsRow Row(const ArgsRow (&rows)[N], int32_t id) {
    for (const ArgsRow& row : rows) {
        if (row.id == id) return row;
    }
    throw "member not in the public member table";
}

// Number of rows of a class's table.
#define KP_MEMBER_COUNT(CLASS) (0 KPM_##CLASS(KP_COUNT_ROW_))

// The arguments of member id; an id missing from the class's rows does not compile.
template <size_t N>
consteval Args Find(const ArgsRow (&rows)[N], int32_t id) {
    return Row(rows, id).args;
}

}  // namespace kp::members

namespace kp {

// Which accesses of a bound field take the object's lock_.
enum FieldLock : uint8_t { kLockNone = 0, kLockGet = 1, kLockPut = 2, kLockBoth = 3 };

// How an integer field holds a BOOL property: as the Variant's true (-1) and answered as 0/-1,
// or as 1 and answered as the field holds it (what a loaded file put there included), or as the
// caller gave it and answered so.
enum class BoolStore : uint8_t { kVariant, kOne, kAsGiven };

// A property bound to field of T. A put runs, in this order: the lock, check (a code other than
// 0 refuses the put), the range of a number (kOutOfRange), the write, after; a get copies the
// field under the lock. Strings are answered as a null string when empty.
template <class T, class F>
struct FieldSpec {
    F T::*field;
    std::recursive_mutex T::*mutex;
    FieldLock lock = kLockBoth;
    int64_t min = INT64_MIN;
    int64_t max = INT64_MAX;
    int32_t (T::*check)() = nullptr;
    void (T::*after)() = nullptr;
    BoolStore boolStore = BoolStore::kVariant;
};

namespace field_detail {

template <class F>
int32_t Store(plat::Variant* v, const F& field, BoolStore boolStore) {
    if constexpr (std::is_same_v<F, std::u16string>) {
        if (field.empty()) return rc::kOk;
        v->bstrVal = plat::BstrAllocView(field);
        return v->bstrVal != nullptr ? rc::kOk : rc::kOutOfMemory;
    } else if constexpr (std::is_same_v<F, plat::Bstr>) {
        if (field == nullptr) return rc::kOk;
        v->bstrVal = plat::BstrCopy(field);
        return v->bstrVal != nullptr ? rc::kOk : rc::kOutOfMemory;
    } else if constexpr (std::is_floating_point_v<F>) {
        if (v->vt == plat::VT_R4) {
            v->fltVal = static_cast<float>(field);
        } else {
            v->date = field;
        }
        return rc::kOk;
    } else {
        switch (v->vt) {
            case plat::VT_BOOL:
                if (boolStore != BoolStore::kVariant) {
                    v->boolVal = static_cast<int16_t>(field);
                } else {
                    v->boolVal = field != 0 ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
                }
                break;
            case plat::VT_I2:
                v->iVal = static_cast<int16_t>(field);
                break;
            case plat::VT_UI2:
                v->uiVal = static_cast<uint16_t>(field);
                break;
            case plat::VT_UI1:
                v->bVal = static_cast<uint8_t>(field);
                break;
            case plat::VT_I4:
                v->lVal = static_cast<int32_t>(field);
                break;
            default:
                v->ulVal = static_cast<uint32_t>(field);
                break;
        }
        return rc::kOk;
    }
}

// The number an argument of an integer or BOOL type carries.
inline int64_t Number(const plat::Variant& a) {
    switch (a.vt) {
        case plat::VT_BOOL:
            return a.boolVal;
        case plat::VT_I2:
            return a.iVal;
        case plat::VT_UI2:
            return a.uiVal;
        case plat::VT_UI1:
            return a.bVal;
        case plat::VT_I4:
            return a.lVal;
        default:
            return a.ulVal;
    }
}

}  // namespace field_detail

template <class T, class F, FieldSpec<T, F> S>
struct BoundField {
    // Copies of the description's pointers: clang reads a member-function pointer of a template
    // parameter object with the wrong size (the sanitizer's "insufficient space").
    static constexpr F T::*kField = S.field;
    static constexpr std::recursive_mutex T::*kMutex = S.mutex;
    static constexpr int32_t (T::*kCheck)() = S.check;
    static constexpr void (T::*kAfter)() = S.after;

    static int32_t Get(T& object, plat::Variant* value) {
        std::unique_lock<std::recursive_mutex> guard;
        if constexpr ((S.lock & kLockGet) != 0) guard = std::unique_lock(object.*kMutex);
        return field_detail::Store(value, object.*kField, S.boolStore);
    }

    static int32_t Put(T& object, const plat::Variant& argument) {
        // A string is copied before the lock, so that a failed copy changes nothing.
        [[maybe_unused]] plat::Bstr copy = nullptr;
        if constexpr (std::is_same_v<F, plat::Bstr>) {
            if (argument.bstrVal != nullptr) {
                copy = plat::BstrCopy(argument.bstrVal);
                if (copy == nullptr) return rc::kOutOfMemory;
            }
        }
        std::unique_lock<std::recursive_mutex> guard;
        if constexpr ((S.lock & kLockPut) != 0) guard = std::unique_lock(object.*kMutex);
        if constexpr (kCheck != nullptr) {
            if (const int32_t code = (object.*kCheck)(); code != rc::kOk) {
                if constexpr (std::is_same_v<F, plat::Bstr>) plat::BstrFree(copy);
                return code;
            }
        }
        F& field = object.*kField;
        if constexpr (std::is_same_v<F, plat::Bstr>) {
            plat::BstrFree(field);
            field = copy;
        } else if constexpr (std::is_same_v<F, std::u16string>) {
            try {
                field = argument.bstrVal != nullptr
                            ? std::u16string(plat::BstrView(argument.bstrVal))
                            : std::u16string();
            } catch (const std::bad_alloc&) {
                return rc::kOutOfMemory;
            }
        } else if constexpr (std::is_floating_point_v<F>) {
            field = argument.vt == plat::VT_R4 ? argument.fltVal : argument.date;
        } else {
            const int64_t number = field_detail::Number(argument);
            if (number < S.min || number > S.max) return rc::kOutOfRange;
            if (argument.vt != plat::VT_BOOL || S.boolStore == BoolStore::kAsGiven) {
                field = static_cast<F>(number);
            } else if constexpr (std::is_same_v<F, bool>) {
                field = number != 0;
            } else {
                field = number == 0                      ? F{0}
                        : S.boolStore == BoolStore::kOne ? F{1}
                                                         : static_cast<F>(-1);
            }
        }
        if constexpr (kAfter != nullptr) (object.*kAfter)();
        return rc::kOk;
    }
};

}  // namespace kp

// A property row's id and type; a method row's id, result type, argument count and types.
#define KP_PROPERTY(CLASS, NAME) \
    KPM_##CLASS##_##NAME, static_cast<plat::VarType>(KPM_##CLASS##_##NAME##_VT)
#define KP_METHOD(CLASS, NAME)                                                   \
    KPM_##CLASS##_##NAME, static_cast<plat::VarType>(KPM_##CLASS##_##NAME##_VT), \
        ::kp::members::Find(::kp::members::CLASS, KPM_##CLASS##_##NAME).count,   \
        ::kp::members::Find(::kp::members::CLASS, KPM_##CLASS##_##NAME).types

// The accessors of a property bound to field FIELD of class T (a member lock_ is its lock), with
// the FieldSpec's further members as designated initializers: both directions, or the get only,
// or the get bound and the put written as code.
#define KP_FIELD_SPEC_(T, FIELD, ...)                       \
    ::kp::FieldSpec<T, decltype(T::FIELD)> {                \
        .field = &T::FIELD, .mutex = &T::lock_, __VA_ARGS__ \
    }
#define KP_FIELD_GET_(T, FIELD, ...) \
    &::kp::BoundField<T, decltype(T::FIELD), KP_FIELD_SPEC_(T, FIELD, __VA_ARGS__)>::Get
#define KP_FIELD(T, FIELD, ...)                             \
    nullptr, nullptr, KP_FIELD_GET_(T, FIELD, __VA_ARGS__), \
        &::kp::BoundField<T, decltype(T::FIELD), KP_FIELD_SPEC_(T, FIELD, __VA_ARGS__)>::Put
#define KP_FIELD_GET(T, FIELD, ...) nullptr, nullptr, KP_FIELD_GET_(T, FIELD, __VA_ARGS__), nullptr
#define KP_FIELD_GET_PUT(T, FIELD, PUT, ...) \
    nullptr, PUT, KP_FIELD_GET_(T, FIELD, __VA_ARGS__), nullptr
