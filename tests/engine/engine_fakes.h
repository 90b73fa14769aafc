// Stand-ins shared by the engine tests: a control library behind the module's loader, printers,
// and children of the application whose members answer what a test sets.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/module.h"
#include "engine/core/object_signature.h"
#include "platform/printing/printers.h"

namespace fakes {

using namespace kp;
using namespace plat;

// ---------------------------------------------------------------------------------------------
// Control library

struct ControlLibraryScript {
    // When false, OpenControl returns null, so creation fails before any symbol is looked up and
    // nothing needs closing.
    bool loads = true;
    // When false, ControlSymbol answers null for "WGetClassInfo", so the library opens but cannot
    // be bound and the module has to close it again.
    bool hasClassInfo = true;
    // The same switch for "WCreateObject"; either missing entry makes the binding incomplete.
    bool hasCreate = true;
    // Counts OpenControl calls, so a test can check that several applications bind the library
    // only once.
    int opens = 0;
    // Counts CloseControl calls, so a test can see that a half-bound library is closed and a fully
    // bound one is closed at detach.
    int closes = 0;
    // Copied from the loader's argument, so the requested file name can be compared after the call
    // has returned.
    std::string lastName;
};

// One script per process, made on first use; fixtures reset it with `Control() = {}` so that flags
// and counts start fresh in every test.
inline ControlLibraryScript& Control() {
    static ControlLibraryScript script;
    return script;
}

// Handed out for "WGetClassInfo"; tests compare its address with the bound entry, and calling it
// gives no object and returns 0.
inline int32_t ControlClassInfo(void** out) {
    *out = nullptr;
    return 0;
}
// Handed out for "WCreateObject"; tests check it only by address, and calling it gives no object
// and returns -2.
inline int32_t ControlCreate(const InterfaceId*, const InterfaceId*, void** out) {
    *out = nullptr;
    return -2;
}

// Its value is never read; only its address serves as the non-null handle of a library that
// opened.
inline int kLibraryToken;

// Records the request before deciding, so a failed open is counted and named as well; it returns
// the token's address or null, depending on `loads`.
inline void* OpenControl(const char* name) {
    ++Control().opens;
    Control().lastName = name;
    return Control().loads ? &kLibraryToken : nullptr;
}
// The handle is ignored; only the two names the module asks for resolve, and each only while its
// flag is set; any other name gives null.
inline void* ControlSymbol(void*, const char* name) {
    if (std::string(name) == "WGetClassInfo" && Control().hasClassInfo) {
        return reinterpret_cast<void*>(&ControlClassInfo);
    }
    if (std::string(name) == "WCreateObject" && Control().hasCreate) {
        return reinterpret_cast<void*>(&ControlCreate);
    }
    return nullptr;
}
// Only counts; any handle is accepted, null included.
inline void CloseControl(void*) {
    ++Control().closes;
}

// Installed with SetControlLibraryLoader, in the order open, look up, close.
inline constexpr ControlLibraryLoader kFakeLoader{OpenControl, ControlSymbol, CloseControl};

// ---------------------------------------------------------------------------------------------
// Printers

// A paper of a fake printer's media list, with 4.23 mm unprintable on every side.
inline plat::MediaInfo Media(const char* media, const char* name, int32_t w, int32_t l) {
    // Width and length share the margins' unit, hundredths of a millimetre: 21000 by 29700 is 210
    // by 297 mm.
    return {media, name, w, l, 423, 423, 423, 423};
}

// An office printer's papers: A4, A3, Letter, a second A4 (borderless) and a size of its own;
// the standard ones take codes 9, 8 and 1, the others 257 and 258.
inline std::vector<plat::MediaInfo> OfficeMedia() {
    // Two entries have the same A4 size; only the media name sets the borderless one apart.
    return {Media("iso_a4_210x297mm", "A4", 21000, 29700),
            Media("iso_a3_297x420mm", "A3", 29700, 42000),
            Media("na_letter_8.5x11in", "Letter", 21590, 27940),
            Media("iso_a4_210x297mm_borderless", "A4 (borderless)", 21000, 29700),
            Media("oe_odd_123x234mm", "Odd", 12300, 23400)};
}

// The office printer: the papers above; three trays and one unknown; two resolutions; custom
// sizes from postcard to A3; 99 copies; colour.
inline PrinterCapabilities OfficeCaps() {
    // The custom range runs from 10000 by 14800 (100 by 148 mm) up to 29700 by 42000, the same
    // size as the A3 entry.
    PrinterCapabilities c;
    c.media = OfficeMedia();
    c.defaultMedia = "iso_a4_210x297mm";
    c.sources = {
        {"auto", "Automatic"}, {"tray-1", "Tray 1"}, {"manual", "Manual"}, {"tray-9", "Tray 9"}};
    c.defaultSource = "auto";
    c.resolutions = {{300, 300}, {600, 600}};
    c.defaultResolution = {600, 600};
    c.copiesMax = 99;
    c.color = true;
    c.customMinWidth = 10000;
    c.customMinLength = 14800;
    c.customMaxWidth = 29700;
    c.customMaxLength = 42000;
    // The margins reuse MediaInfo with empty names and a zero size: only the four 500s (5 mm each)
    // carry meaning.
    c.customMargins = {"", "", 0, 0, 500, 500, 500, 500};
    return c;
}

// The order fixes the indexes the printer members use (Office is 0); the second is the only one
// whose last field is true, and the tests expect an empty or null printer name to open it.
inline std::vector<PrinterInfo> ThreePrinters() {
    return {
        {"Office", "Generic PostScript", "ipp://office/ipp", false},
        {"\xE7\xB7\x8F\xE5\x8B\x99", "Laser 9000", "socket://10.0.0.9", true},  // 総務
        {"Label/small", "Label Writer", "usb://label", false},
    };
}

// ---------------------------------------------------------------------------------------------
// Children

// What a member of a fake child answers: a code and a typed value (a text for VT_BSTR; a
// missing text gives a null string).
struct Answer {
    // With the defaults the answer is code 0 and VT_EMPTY; a brace list such as {-114} sets only
    // the code, {0, VT_I2, 9} the code, type and number.
    Answer(int32_t c = 0, VarType t = VT_EMPTY, int32_t n = 0,
           std::optional<std::u16string> s = std::nullopt)
        : code(c), vt(t), number(n), text(std::move(s)) {}
    // Returned from Invoke as it is, even when non-zero, after the result has been filled.
    int32_t code;
    VarType vt;
    // Used for every type but VT_BSTR; it is narrowed to 16 bits for VT_I2, VT_BOOL and VT_UI2.
    int32_t number;
    std::optional<std::u16string> text;
};

// Reference counting does nothing here, so the child ends only by delete: from a test, from its
// own closing member, or from whoever destroys it.
class FakeChild : public ScriptableObject {
  public:
    FakeChild(ChildKind kind, std::string_view tag)
        : kind_(kind), signature_(static_cast<plat::Unknown*>(this), tag) {}
    // Leaves the application's table first, when a factory or a test has set `app`, so the table
    // keeps no dangling pointer; then it counts itself as destroyed.
    ~FakeChild() override {
        if (app) app->UnregisterChild(kind_, this);
        ++Destroyed();
    }

    // Offers no interface and clears the out pointer.
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = nullptr;
        return rc::kNotImplemented;
    }
    // Both counts are fixed at 1, so a Release from the application or the host never destroys a
    // child.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    // Logs the call as "kind:id" followed by " vt=value" for each argument; for example, a method
    // call on 15006 with one string path logs `0:15006 8="/tmp/missing.k30"`.
    int32_t Invoke(int32_t id, int32_t kind, const InvokeArgs* args, Variant* result) override {
        std::string call = std::to_string(kind) + ":" + std::to_string(id);
        // A null argument block logs no arguments.
        for (uint32_t i = 0; args && i < args->count; ++i) {
            const Variant& a = args->args[i];
            call += " " + std::to_string(a.vt) + "=";
            // A null string logs as null and a set one in quotes, so a null text can be told apart
            // from an empty one.
            if (a.vt == VT_BSTR) {
                std::string text;
                Utf8FromWide(BstrView(a.bstrVal), &text);
                call += a.bstrVal ? "\"" + text + "\"" : "null";
            } else {
                // VT_I2 and VT_BOOL read iVal, VT_UI2 uiVal and every other type lVal; a VT_UI4 of
                // 0x55 logs as "19=85".
                call += std::to_string(a.vt == VT_I2 || a.vt == VT_BOOL ? a.iVal
                                       : a.vt == VT_UI2                 ? a.uiVal
                                                                        : a.lVal);
            }
        }
        // Logged before the close and answer checks, so calls to the closing member and calls that
        // have no answer appear as well.
        Log().push_back(call);
        // Only a method call on closeMember ends the child; `this` is not touched after the
        // delete, and the answers are not consulted.
        if (kind == kInvokeMethod && id == closeMember) {
            delete this;
            return 0;
        }
        // An id without an answer returns 0 and leaves the result as the caller passed it.
        auto it = answers.find(id);
        if (it == answers.end()) return 0;
        const Answer& a = it->second;
        // With a null result only the code is returned.
        if (result) {
            result->vt = a.vt;
            if (a.vt == VT_BSTR) {
                // A new string is made on every call; the caller owns it.
                result->bstrVal = a.text ? BstrAllocView(*a.text) : nullptr;
            } else if (a.vt == VT_I2 || a.vt == VT_BOOL) {
                result->iVal = static_cast<int16_t>(a.number);
            } else if (a.vt == VT_UI2) {
                result->uiVal = static_cast<uint16_t>(a.number);
            } else {
                result->lVal = a.number;
            }
        }
        return a.code;
    }

    // Counts the destruction of every FakeChild and subclass in the process; fixtures set it back
    // to 0.
    static int& Destroyed() {
        static int count = 0;
        return count;
    }
    // One log for all children, so calls on different objects keep their relative order.
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }

    // Set by a factory or a test; the destructor uses it to leave the application's table.
    ApplicationObject* app = nullptr;
    // Factories copy this from their script when they make the child, so editing the script later
    // changes only children made after that; a test can also edit one child's map directly.
    std::map<int32_t, Answer> answers;
    // -1 unless a factory sets a member, so by default no call closes the child.
    int32_t closeMember = -1;

  private:
    // Passed back to UnregisterChild so the child leaves the right table.
    ChildKind kind_;
    ObjectSignature signature_;
};

}  // namespace fakes
