/*
 * Implements the report object: a scriptable object whose properties and methods are dispatched
 * through two member tables, whose paper settings are filled in lazily from the default printer,
 * and which reads and writes its settings as tagged records in a named stream of a container file,
 * followed by the data of its layers. A call counter with a close flag decides when the report is
 * destroyed. Invoke, LockUse and Close each hold a call, and the last call to leave after Close
 * deletes it. Drawing paints the area outside the page and a white page, then lets the layers
 * draw.
 */
#include "engine/core/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/atomic_file.h"
#include "engine/core/application.h"
#include "engine/core/container.h"
#include "engine/core/engine_class.h"
#include "engine/core/paper.h"
#include "engine/include/member_table.h"
#include "engine/include/units.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/handles.h"
#include "platform/printing/printers.h"

namespace kp {

using namespace plat;

namespace {

// Name of the stream in the container that holds the report's own records; SaveToContainer creates
// it and LoadFromContainer opens it.
constexpr char16_t kReportElement[] = u"KPREPORT30";
// Units in text5019_: Put5019 accepts at most 12, and the load forces unit 12 to zero, so a
// terminator always remains.
constexpr size_t kText5019Units = 13;

// Version words of the description block, each (major << 16) | minor.
constexpr size_t kDescriptionMajorOffset = 12;
// Byte offsets into the class description block that LoadFromContainer reads back.
constexpr size_t kDescriptionMinorOffset = 16;
// Both the major and minor words are compared against this one bound; a file with either word
// above it is refused as rc::kNewerFormat.
constexpr uint32_t kNewestVersion = 0x30000;

// Truncated toward zero, stopping at the 32-bit limits.
int32_t Trunc32(double v) {
    // NaN is tested first because every comparison with it is false, and converting NaN or an
    // out-of-range double to int32_t is undefined behaviour; e.g. 3e9 gives INT32_MAX and -2.7
    // gives -2.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, before the clamp of
// Trunc32.
int32_t Round32(double v) {
    return Trunc32(std::round(v));
}

// Container and stream results pass through here, so these two codes reach callers as
// rc::kNotReady; every other code is unchanged.
int32_t MapContainerCode(int32_t code) {
    if (code == rc::kStreamAlreadyOpen || code == rc::kBadArgument) {
        return rc::kNotReady;
    }
    return code;
}

// Where the stream stands and how many bytes follow.
int32_t Remaining(EngineStream* stream, uint32_t* remaining) {
    // Learns the size by seeking to the end and then returns to the saved position, so the
    // caller's next read starts where it left off.
    uint32_t at = 0, end = 0;
    if (int32_t code = stream->Seek(0, kSeekCur, &at); code != 0) return code;
    if (int32_t code = stream->Seek(0, kSeekEnd, &end); code != 0) return code;
    // If this seek fails, the stream is left at its end and the error is returned.
    if (int32_t code = stream->Seek(static_cast<int32_t>(at), kSeekSet, nullptr); code != 0) {
        return code;
    }
    *remaining = end > at ? end - at : 0;
    return 0;
}

}  // namespace

// Refuses negative lengths and lengths longer than the bytes left, so a corrupt header cannot make
// a reader allocate or seek past the end; e.g. length 10 with 6 bytes left gives
// rc::kMalformedRecords.
int32_t CheckTaggedLength(EngineStream* stream, int32_t length) {
    if (length < 0) return rc::kMalformedRecords;
    uint32_t remaining = 0;
    if (int32_t code = Remaining(stream, &remaining); code != 0) return code;
    return static_cast<uint32_t>(length) > remaining ? rc::kMalformedRecords : 0;
}

namespace {

// A null string becomes a zero-length record, which ReadTaggedString reads back as null. Otherwise
// the length counts the terminator in bytes: "abc" has 3 units and is written as 8 bytes.
int32_t WriteString(EngineStream* stream, int32_t id, const OleChar* text) {
    if (text == nullptr) return WriteTaggedRecord(stream, {id, 0}, nullptr);
    const uint32_t units = BstrLen(text);
    // The copy appends the terminator, so the buffer holds exactly the (units + 1) units that the
    // record declares.
    std::u16string copy(BstrView(text));
    copy.push_back(u'\0');
    return WriteTaggedRecord(stream, {id, static_cast<int32_t>((units + 1) * 2)}, copy.data());
}

// Writes the value's raw bytes with length sizeof(T). For the text5019_ array this is the whole
// buffer, zeros included. The widths that LoadFromContainer uses must match these sizes.
template <class T>
int32_t WriteValue(EngineStream* stream, int32_t id, const T& value) {
    return WriteTaggedRecord(stream, {id, static_cast<int32_t>(sizeof(T))}, &value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record readers

int32_t SkipTaggedValue(EngineStream* stream, int32_t length) {
    // Validates before seeking, so an unknown record with a bogus length cannot move the stream
    // past its end. Records with unknown ids are passed over this way.
    if (int32_t code = CheckTaggedLength(stream, length); code != 0) return code;
    if (length == 0) return 0;
    return stream->Seek(length, kSeekCur, nullptr);
}

// *out is null after any failure and after a zero-length record. An odd length cannot hold whole
// UTF-16 units and is refused.
int32_t ReadTaggedString(EngineStream* stream, int32_t length, Bstr* out) {
    *out = nullptr;
    if (int32_t code = CheckTaggedLength(stream, length); code != 0) return code;
    if (length == 0) return 0;
    // A string is whole UTF-16 units ending in its terminator.
    if (length % 2 != 0) return rc::kMalformedRecords;
    std::u16string units(static_cast<size_t>(length) / 2, u'\0');
    if (int32_t code = ReadExact(stream, units.data(), static_cast<uint32_t>(length)); code != 0) {
        // The length has already been checked against the bytes left, so a short read here means
        // the records are malformed.
        return code == rc::kEndOfStream ? rc::kMalformedRecords : code;
    }
    // Cuts at the first terminator: 8 bytes holding "ab" and two zeros give "ab". Text without a
    // terminator is kept whole.
    const size_t end = units.find(u'\0');
    if (end != std::u16string::npos) units.resize(end);
    *out = BstrAllocView(units);
    return *out != nullptr ? 0 : rc::kOutOfMemory;
}

// A zero-length record returns before the memset, so the field keeps its current value, which is
// the ResetDefaults value during a load.
int32_t ReadTaggedField(EngineStream* stream, int32_t length, void* field, size_t width) {
    if (int32_t code = CheckTaggedLength(stream, length); code != 0) return code;
    // Files always carry the table's widths; a record of another length gives what fits of it
    // and the rest is passed over, so that a later format that widens a field still loads.
    if (length == 0) return 0;
    // Zeroing first means a short record leaves the high bytes zero. Width 4 with length 2 reads 2
    // bytes and leaves 2 zero; length 6 reads 4 bytes and seeks over the other 2.
    const size_t take = std::min(static_cast<size_t>(length), width);
    std::memset(field, 0, width);
    if (int32_t code = ReadExact(stream, field, static_cast<uint32_t>(take)); code != 0) {
        return code == rc::kEndOfStream ? rc::kMalformedRecords : code;
    }
    if (static_cast<size_t>(length) > take) {
        return stream->Seek(static_cast<int32_t>(length - take), kSeekCur, nullptr);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Member tables

const PropertyRow<ReportObject> ReportObject::kProperties[] = {
    {KP_PROPERTY(REPORT, FILE_NAME), KP_FIELD_GET(ReportObject, fileName_)},
    {KP_PROPERTY(REPORT, TITLE), KP_FIELD(ReportObject, title_)},
    {KP_PROPERTY(REPORT, UNIT),
     KP_FIELD(ReportObject, unit_, .min = 1, .max = 3, .after = &ReportObject::UnitChanged)},
    {KP_PROPERTY(REPORT, ON_GRID), KP_FIELD(ReportObject, onGrid_, .boolStore = BoolStore::kOne)},
    {KP_PROPERTY(REPORT, GRID_VIEW),
     KP_FIELD(ReportObject, gridView_, .boolStore = BoolStore::kOne)},
    {KP_PROPERTY(REPORT, GRID_INTERVAL), KP_FIELD(ReportObject, gridInterval_)},
    {KP_PROPERTY(REPORT, GRID_PITCH), KP_FIELD(ReportObject, gridPitch_)},
    {KP_PROPERTY(REPORT, CPI),
     KP_FIELD(ReportObject, cpi_, .min = 1, .max = 20, .after = &ReportObject::PitchChanged)},
    {KP_PROPERTY(REPORT, CPL),
     KP_FIELD(ReportObject, cpl_, .min = 1, .max = 20, .after = &ReportObject::PitchChanged)},
    {KP_PROPERTY(REPORT, PRINTER_SELECT_MODE),
     KP_FIELD(ReportObject, selectMode_, .min = 1, .max = 3)},
    {KP_PROPERTY(REPORT, PAPER_SIZE),
     KP_FIELD_GET_PUT(ReportObject, paperCode_, &ReportObject::PutPaperSize)},
    {KP_PROPERTY(REPORT, PAPER_LENGTH), &ReportObject::GetPaperLength,
     &ReportObject::PutPaperLength},
    {KP_PROPERTY(REPORT, PAPER_WIDTH), &ReportObject::GetPaperWidth, &ReportObject::PutPaperWidth},
    {KP_PROPERTY(REPORT, PAPER_ORIENTATION),
     KP_FIELD(ReportObject, orientation_, .min = 1, .max = 2)},
    {KP_PROPERTY(REPORT, MEMO), KP_FIELD(ReportObject, memo_)},
    {KP_PROPERTY(REPORT, LAYERS), &ReportObject::GetLayers, nullptr},
    {KP_PROPERTY(REPORT, HWND), KP_FIELD_GET_PUT(ReportObject, window_, &ReportObject::PutHwnd)},
    {KP_PROPERTY(REPORT, VALUE5019), &ReportObject::Get5019, &ReportObject::Put5019},
    {KP_PROPERTY(REPORT, VALUE5020),
     KP_FIELD(ReportObject, flag5020_, .boolStore = BoolStore::kOne)},
    {KP_PROPERTY(REPORT, VALUE5021), KP_FIELD(ReportObject, text5021_)},
    {KP_PROPERTY(REPORT, VALUE5022), KP_FIELD(ReportObject, value5022_)},
    {KP_PROPERTY(REPORT, VALUE5023), KP_FIELD(ReportObject, date5023_)},
    {KP_PROPERTY(REPORT, PRINTER_NAME), KP_FIELD(ReportObject, printerName_)},
    {KP_PROPERTY(REPORT, VALUE5029), KP_FIELD(ReportObject, value5029_, .lock = kLockNone)},
    {KP_PROPERTY(REPORT, VALUE5030), KP_FIELD(ReportObject, value5030_, .lock = kLockNone)},
    {KP_PROPERTY(REPORT, VALUE5031), KP_FIELD(ReportObject, value5031_, .lock = kLockNone)},
    {KP_PROPERTY(REPORT, VALUE5032), &ReportObject::Get5032, &ReportObject::Put5032},
};

// Each row binds a method id to a handler that takes the argument array the dispatcher built;
// DrawMember, SaveMember and LoadReportFileMember index those arguments directly.
const MethodRow<ReportObject> ReportObject::kMethods[] = {
    {KP_METHOD(REPORT, DRAW), &ReportObject::DrawMember},
    {KP_METHOD(REPORT, SAVE), &ReportObject::SaveMember},
    {KP_METHOD(REPORT, IS_DIRTY), &ReportObject::IsDirtyMember},
    {KP_METHOD(REPORT, CLEAR_DATA), &ReportObject::ClearDataMember},
    {KP_METHOD(REPORT, CLOSE_REPORT), &ReportObject::CloseReportMember},
    {KP_METHOD(REPORT, LOAD_REPORT_FILE), &ReportObject::LoadReportFileMember},
};

// ---------------------------------------------------------------------------------------------
// Life

ReportObject::ReportObject() : signature_(static_cast<Unknown*>(this), signature::kReport) {
    // The layers start with the report's own unit and character pitch, matching the fields before
    // any put or load.
    layers_.SetUnit(unit_);
    layers_.SetCharacterPitch(cpl_, cpi_);
}

// Unregistering first means the application keeps no pointer to a report that is being freed.
ReportObject::~ReportObject() {
    if (owner_ != nullptr) owner_->UnregisterReport(this);
    FreeStrings();
}

// Each string is nulled after it is freed, so a later FreeStrings, reload or destructor does not
// free it again.
void ReportObject::FreeStrings() {
    for (Bstr* s : {&text5021_, &fileName_, &title_, &memo_, &printerName_}) {
        BstrFree(*s);
        *s = nullptr;
    }
}

// LoadFromContainer calls this before it reads any record, so a setting missing from the file
// keeps the value given here. useCount_ is zeroed, but useHolds_ is not, so outstanding LockUse
// holds are still released by UnlockUse.
void ReportObject::ResetDefaults() {
    std::lock_guard guard(lock_);
    // A loaded report has the paper of its file, not the default printer's.
    defaultsPending_ = false;
    FreeStrings();
    window_ = 0;
    std::memset(text5019_, 0, sizeof(text5019_));
    unit_ = 1;
    onGrid_ = 0;
    gridView_ = 1;
    flag5020_ = 0;
    gridInterval_ = 0x00010001;
    gridPitch_ = 0x000A000A;
    value5022_ = 0;
    value5032_ = 0;
    cpl_ = 1;
    cpi_ = 1;
    selectMode_ = 1;
    paperCode_ = 9;
    paperWidth_ = 2100;
    paperLength_ = 2970;
    orientation_ = 1;
    date5023_ = 0;
    value5029_ = 0;
    value5030_ = 0;
    value5031_ = 100;
    useCount_ = 0;
    // The layers are told the reset unit and pitch, because the table's after-hooks do not run for
    // direct assignments.
    layers_.SetUnit(unit_);
    layers_.SetCharacterPitch(cpl_, cpi_);
}

// Answers 1 or 0 from the object's signature, so a caller can test any pointer before casting it.
int32_t IsReportObject(const void* object) {
    return CheckObjectSignature(object, signature::kReport) ? 1 : 0;
}

// Deletion is left to the call counter: the report is destroyed only when no call is still inside
// it.
int32_t DestroyReportObject(ReportObject* report) {
    return report->Close();
}

int32_t ReportObject::Close() {
    // The first close wins; a second one (a sink of this report's own ReportClose, another
    // thread) finds the report on its way and does nothing more.
    if (closing_.exchange(true)) return rc::kOk;
    // The scope holds a call while the sinks run, so a sink cannot cause the report to be deleted
    // under them.
    ReportCallScope call(this);
    // The sinks see the report whole; their answers do not matter.
    if (ApplicationObject* app = owner_; app != nullptr) {
        // The sinks receive the report itself as a dispatch argument.
        Variant arg = VariantDispatch(static_cast<ScriptableObject*>(this));
        InvokeArgs args{&arg, 1};
        app->FireEvent(kReportCloseEvent, &args);
    }
    // Sets the flag while this scope still counts as one call. Example: with one Invoke in flight,
    // calls_ is flag|2; this scope leaves at flag|1, and Invoke's scope leaving sees flag|1 and
    // deletes.
    calls_.fetch_or(kCloseWaiting);
    return rc::kOk;
}  // the scope's end destroys the report unless a call is still in it

void ReportObject::LeaveCall() {
    // fetch_sub returns the count before the decrement, so only the last call out after Close sees
    // exactly kCloseWaiting|1. Without the flag, the counter never triggers deletion.
    if (calls_.fetch_sub(1) == (kCloseWaiting | 1)) delete this;
}

// A null report leaves the scope inert on both ends; hold_ is taken from the report's owner.
ReportCallScope::ReportCallScope(ReportObject* report)
    : hold_(report != nullptr ? report->owner() : nullptr), report_(report) {
    if (report_ != nullptr) report_->EnterCall();
}

ReportCallScope::~ReportCallScope() {
    // Leaving may delete the report, so nothing may use it after the scope ends.
    if (report_ != nullptr) report_->LeaveCall();
}

// Returns false only when there is no printer system or no default printer. When capabilities
// cannot be read, it returns true with just the printer name. Orientation stays 0 unless mapped
// below.
bool QueryDefaultPaper(DefaultPaper* out) {
    *out = DefaultPaper{};
    std::shared_ptr<PrinterSystem> system = GetPrinterSystem();
    if (!system) return false;
    std::string name;
    if (!system->DefaultPrinter(&name) || name.empty()) return false;
    out->printer = WideFromUtf8(name);
    PrinterCapabilities caps;
    if (!system->ReadCapabilities(name, &caps)) return true;
    // Reverse portrait and reverse landscape print the same page turned round.
    switch (caps.orientationDefault) {
        // Other values leave orientation 0, which TakeDefaultPaper treats as no answer.
        case 3:
        case 6:
            out->orientation = 1;
            break;
        case 4:
        case 5:
            out->orientation = 2;
            break;
        default:
            break;
    }
    if (caps.defaultMedia.empty()) return true;
    for (const MediaInfo& media : caps.media) {
        if (media.media != caps.defaultMedia) continue;
        // CUPS gives hundredths of a millimetre; the report keeps tenths.
        const int32_t width = (media.width + 5) / 10;
        const int32_t length = (media.length + 5) / 10;
        // The 20000 bound keeps both values within int16_t. An unusable size leaves hasMedia
        // false, so only the printer name and orientation are taken.
        if (width <= 0 || length <= 0 || width > 20000 || length > 20000) return true;
        out->hasMedia = true;
        out->width = static_cast<int16_t>(width);
        out->length = static_cast<int16_t>(length);
        out->code = kPaperUserDefined;
        // A paper of the table within a tenth of a millimetre each way: the conversions of
        // inch sizes to millimetres round differently on each side.
        for (int32_t code = 1; code < kPaperUserDefined; ++code) {
            const int32_t dims = GetPaperDimensions(code);
            if (dims < 0) continue;
            const int32_t w = (dims >> 16) & 0xFFFF, l = dims & 0xFFFF;
            if (std::abs(w - width) <= 1 && std::abs(l - length) <= 1) {
                out->code = static_cast<int16_t>(code);
                break;
            }
        }
        // Only the first media whose name equals the default is considered.
        return true;
    }
    return true;
}

int32_t ReportObject::AttachHost(ApplicationObject* app) {
    // Setting pending means the first read of a paper setting asks the default printer; the layers
    // are attached after the lock is released.
    if (app == nullptr) return rc::kBadPointer;
    {
        std::lock_guard guard(lock_);
        owner_ = app;
        defaultsPending_ = true;
    }
    return layers_.Attach(this);
}

void ReportObject::TakeDefaultPaper() {
    {
        std::lock_guard guard(lock_);
        // A cheap check under lock_ lets readers skip defaultsLock_ once the question has been
        // settled.
        if (!defaultsPending_) return;
    }
    // The question runs without the report's lock: a print server slow to answer keeps only
    // the readers of the paper waiting, and a host's put meanwhile wins over the answer.
    std::lock_guard once(defaultsLock_);
    {
        std::lock_guard guard(lock_);
        // Another thread may have answered while this one waited on defaultsLock_.
        if (!defaultsPending_) return;
    }
    DefaultPaper paper;
    const bool found = QueryDefaultPaper(&paper);
    std::lock_guard guard(lock_);
    // A put or a load that ran during the query cleared the flag, and the query's answer is then
    // dropped.
    if (!defaultsPending_) return;
    // Asked once, answered or not: a server that does not answer is not asked at every read.
    defaultsPending_ = false;
    if (!found) return;
    if (paper.hasMedia) {
        if (paper.code != kPaperUserDefined) {
            // A code from the paper table takes the table's dimensions, not the measured ones.
            SetPaperCode(paper.code);
        } else {
            // A paper outside the table keeps the printer's measured size as a user-defined paper.
            paperCode_ = kPaperUserDefined;
            paperWidth_ = paper.width;
            paperLength_ = paper.length;
        }
    }
    if (paper.orientation != 0) orientation_ = paper.orientation;
    BstrFree(printerName_);
    printerName_ = BstrAllocView(paper.printer);
}

// ---------------------------------------------------------------------------------------------
// Unknown

int32_t ReportObject::QueryInterface(const InterfaceId* iid, void** out) {
    // out is checked and nulled before iid is checked, so the caller's pointer is cleared even
    // when iid is bad.
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (SafeIsBadReadPtr(iid, sizeof(InterfaceId))) return rc::kBadPointer;
    if (owner_ == nullptr) return rc::kNotReady;
    // Only the report's own interface is answered here; every other request goes to the
    // application.
    if (IsEqualInterfaceId(*iid, iid::kReport)) {
        *out = static_cast<ScriptableObject*>(this);
        return rc::kOk;
    }
    return owner_->QueryInterface(iid, out);
}

int32_t ReportObject::AddRef() {
    // Reference counts belong to the application; a detached report answers 1 and counts nothing.
    return owner_ != nullptr ? owner_->AddRef() : 1;
}

int32_t ReportObject::Release() {
    return owner_ != nullptr ? owner_->Release() : 1;
}

int32_t ReportObject::GetTypeInfo(ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (owner_ == nullptr) return rc::kNotReady;
    // The class information comes from the owner's class registry, so it is unavailable until
    // AttachHost.
    return owner_->Classes().ClassInfoQueryInterface(&iid::kReport, out);
}

// Runs every member inside a call scope, so CloseReport invoked through here leaves the report
// alive until Invoke returns.
int32_t ReportObject::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                             Variant* result) {
    // Every member of the public table has its row here (the ones Invoke takes itself aside).
    static_assert(std::size(kProperties) + std::size(kMethods) == KP_MEMBER_COUNT(REPORT));
    ReportCallScope call(this);
    return GuardedCall([&]() -> int32_t {
        // The settings the default printer gives: a read, and a put of a paper length (which
        // depends on the paper code), sees them; a put of any of them is the host's own choice,
        // after which the default printer is no longer asked.
        const bool printerSetting = memberId == kPaperSize || memberId == kPaperLength ||
                                    memberId == kPaperWidth || memberId == kPaperOrientation ||
                                    memberId == kPrinterName;
        const bool put = kind == kInvokePut;
        // Reads of printer settings ask the printer first. Puts of length or width ask too,
        // because PutPaperDim depends on paperCode_, which the answer may change. Puts of size,
        // orientation or name replace the answer, so they skip the question.
        if (printerSetting && (!put || memberId == kPaperLength || memberId == kPaperWidth)) {
            TakeDefaultPaper();
        }
        const int32_t code = DispatchMember<ReportObject>(*this, kProperties, kMethods, memberId,
                                                          kind, args, result);
        // Only a successful put ends the pending query; a refused put still lets the default
        // printer fill the settings in later.
        if (printerSetting && put && code == rc::kOk) {
            std::lock_guard guard(lock_);
            defaultsPending_ = false;
        }
        return code;
    });
}

// ---------------------------------------------------------------------------------------------
// Properties

void ReportObject::UnitChanged() {
    // Run by the table after a checked put, so the layers measure in the new unit.
    layers_.SetUnit(unit_);
}

void ReportObject::PitchChanged() {
    // Both pitch properties share this hook, so the layers always get the pair.
    layers_.SetCharacterPitch(cpl_, cpi_);
}

// Unknown codes are refused before the lock is taken. User-defined codes, and codes whose
// dimensions come back as -1, keep the current width and length.
int32_t ReportObject::SetPaperCode(int32_t code) {
    if (!IsKnownPaperSize(code)) return rc::kOutOfRange;
    std::lock_guard guard(lock_);
    paperCode_ = static_cast<int16_t>(code);
    if (code < kPaperUserDefined) {
        if (const int32_t dims = GetPaperDimensions(code); dims != -1) {
            paperWidth_ = static_cast<int16_t>((dims >> 16) & 0xFFFF);
            paperLength_ = static_cast<int16_t>(dims & 0xFFFF);
        }
    }
    return rc::kOk;
}

int32_t ReportObject::PutPaperSize(const Variant& argument) {
    // Only the 16-bit member of the argument is read.
    return SetPaperCode(argument.iVal);
}

int32_t ReportObject::GetPaperDim(int16_t ReportObject::*field, Variant* value) {
    std::lock_guard guard(lock_);
    const int16_t tenths = this->*field;
    // Rounded as the put rounds, so that a value put reads back unchanged.
    value->lVal = unit_ == 1 ? tenths * 10 : Round32(tenths * 100 * 0.03937007874015748);
    return rc::kOk;
}

int32_t ReportObject::PutPaperDim(int16_t ReportObject::*field, const Variant& argument) {
    std::lock_guard guard(lock_);
    // Width and length can be put only for a user-defined paper; table papers take their size from
    // the code.
    if (paperCode_ != kPaperUserDefined) return rc::kPaperNotInList;
    if (argument.lVal <= 0) return rc::kOutOfRange;
    const double factor = unit_ == 1 ? 0.1 : 0.254;
    // Inverse of the get: 21000 * 0.1 + 0.5 gives 2100, and 8268 * 0.254 + 0.5 = 2100.57 also
    // gives 2100, so values read back unchanged.
    const int32_t tenths = Trunc32(argument.lVal * factor + 0.5);
    if (tenths < -20000 || tenths > 20000) return rc::kOutOfRange;
    this->*field = static_cast<int16_t>(tenths);
    return rc::kOk;
}

int32_t ReportObject::GetLayers(Variant* value) {
    // Hands out the embedded layers object, which lives exactly as long as the report.
    value->pdispVal = static_cast<ScriptableObject*>(&layers_);
    return rc::kOk;
}

int32_t ReportObject::PutHwnd(const Variant& argument) {
    // The handle must name a known window; the check runs before the lock is taken.
    if (WindowFromHandle(argument.ulVal) == nullptr) return rc::kBadArgument;
    std::lock_guard guard(lock_);
    window_ = argument.ulVal;
    return rc::kOk;
}

uint32_t ReportObject::window() {
    std::lock_guard guard(lock_);
    return window_;
}

int32_t ReportObject::Get5019(Variant* value) {
    std::lock_guard guard(lock_);
    // The length stops at the first zero, and the forced terminator bounds it within the buffer.
    const std::u16string_view text(text5019_, std::char_traits<char16_t>::length(text5019_));
    // Empty text leaves the variant untouched, with no string allocated.
    if (text.empty()) return rc::kOk;
    value->bstrVal = BstrAllocView(text);
    return value->bstrVal != nullptr ? rc::kOk : rc::kOutOfMemory;
}

int32_t ReportObject::Put5019(const Variant& argument) {
    const std::u16string_view text =
        argument.bstrVal != nullptr ? BstrView(argument.bstrVal) : std::u16string_view{};
    // A null string counts as empty and clears the text; a 13-unit string is refused.
    if (text.size() > kText5019Units - 1) return rc::kOutOfRange;
    std::lock_guard guard(lock_);
    // Clearing first means that after a longer text is replaced by a shorter one, no units of the
    // old text remain.
    std::memset(text5019_, 0, sizeof(text5019_));
    std::copy(text.begin(), text.end(), text5019_);
    return rc::kOk;
}

int32_t ReportObject::Get5032(Variant* value) {
    value->lVal = value5032_;
    return rc::kOk;
}

int32_t ReportObject::Put5032(const Variant& argument) {
    // The value is taken from the argument's boolean member and read back as a long by Get5032.
    value5032_ = argument.boolVal;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Direct accessors

int32_t ReportObject::LockUse() {
    // Each use holds a call, so a Close during drawing defers destruction until the matching
    // UnlockUse; useHolds_ counts how many calls are to be released.
    EnterCall();
    std::lock_guard guard(lock_);
    ++useHolds_;
    return ++useCount_;
}

// A close that came while the report was locked for drawing (a page on the print thread, a
// preview) destroys it here; the caller touches it no more.
int32_t ReportObject::UnlockUse() {
    bool held = false;
    int32_t left;
    {
        std::lock_guard guard(lock_);
        // Extra unlocks leave the count at zero.
        if (useCount_ > 0) --useCount_;
        left = useCount_;
        // A call is released only for an unlock that matches a LockUse hold, so the call count
        // cannot go below the holds actually taken.
        if (useHolds_ > 0) {
            --useHolds_;
            held = true;
        }
    }
    // Runs after the lock is released, because LeaveCall may delete the report; left was copied
    // out first.
    if (held) LeaveCall();
    return left;
}

int32_t ReportObject::useCount() {
    std::lock_guard guard(lock_);
    return useCount_;
}

int16_t ReportObject::paperWidth() {
    // Direct readers, such as the print code, also see the default printer's paper until the host
    // sets its own.
    TakeDefaultPaper();
    std::lock_guard guard(lock_);
    return paperWidth_;
}
int16_t ReportObject::paperLength() {
    TakeDefaultPaper();
    std::lock_guard guard(lock_);
    return paperLength_;
}
int16_t ReportObject::paperSizeCode() {
    TakeDefaultPaper();
    std::lock_guard guard(lock_);
    return paperCode_;
}
int16_t ReportObject::paperOrientation() {
    TakeDefaultPaper();
    std::lock_guard guard(lock_);
    return orientation_;
}

int32_t LockReportUse(ReportObject* report) {
    // These wrappers require a non-null report; they add nothing else to the members they call.
    return report->LockUse();
}
int32_t UnlockReportUse(ReportObject* report) {
    return report->UnlockUse();
}
int16_t GetPaperWidth(ReportObject* report) {
    return report->paperWidth();
}
int16_t GetPaperLength(ReportObject* report) {
    return report->paperLength();
}
int16_t GetPaperSizeCode(ReportObject* report) {
    return report->paperSizeCode();
}
int16_t GetPaperOrientation(ReportObject* report) {
    return report->paperOrientation();
}

// ---------------------------------------------------------------------------------------------
// Drawing

int32_t ReportObject::Draw(ScriptableObject* group, uint32_t drawDc, uint32_t attributeDc,
                           int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t flags) {
    const RectL rect{left, top, right, bottom};
    // Only the passed bits reach the background and layer drawing.
    const uint32_t passed = flags & drawflag::kPassed;
    int32_t result = rc::kOk;
    // This is a numeric comparison, not a bit test: any flag value at or above kBackgroundOnly
    // draws the background.
    if (flags >= drawflag::kBackgroundOnly) {
        result = DrawBackground(group, drawDc, attributeDc, rect, passed);
    }
    // Without layer bits, the background's result is returned as it is.
    if ((flags & (drawflag::kLayers | drawflag::kEverything)) == 0) return result;
    ItemObject* item = nullptr;
    if (group != nullptr) {
        // A non-null group must carry the object signature before it is cast to an item.
        if (!CheckObjectSignature(group, signature::kObject)) return rc::kBadArgument;
        item = static_cast<ItemObject*>(group);
    }
    const bool emptyRect = rect.left >= rect.right || rect.top >= rect.bottom;
    // kEverything, or an empty rectangle such as left equal to right, draws the layers unclipped.
    const RectL* clip = (flags & drawflag::kEverything) != 0 || emptyRect ? nullptr : &rect;
    const int32_t layers = layers_.Draw(item, drawDc, attributeDc, clip, passed);
    // An error from the layers takes precedence over the background's result.
    return layers != rc::kOk ? layers : result;
}

int32_t ReportObject::GroupRectPixels(ScriptableObject* group, int32_t dpiX, int32_t dpiY,
                                      int32_t* across, int32_t* down) {
    // The group's rectangle is converted to the engine's internal length, then to pixels: a width
    // of 254000 at 96 dpi gives 96 pixels.
    if (!CheckObjectSignature(group, signature::kObject)) return rc::kBadArgument;
    auto* item = static_cast<ItemObject*>(group);
    RectL r{};
    if (int32_t code = item->GetRect(&r); code != rc::kOk) return code;
    uint16_t unit = 0, cpl = 0, cpi = 0;
    {
        // Unit and pitch are copied under the lock, so the two conversions use one consistent set.
        std::lock_guard guard(lock_);
        unit = unit_;
        cpl = cpl_;
        cpi = cpi_;
    }
    int32_t width = 0, height = 0;
    ConvertUnitsIn(static_cast<LengthUnitKind>(unit), kAxisHorizontal, cpl, cpi, r.right - r.left,
                   &width);
    ConvertUnitsIn(static_cast<LengthUnitKind>(unit), kAxisVertical, cpl, cpi, r.bottom - r.top,
                   &height);
    *across = Trunc32(width * static_cast<double>(dpiX) * 3.937007874015748e-6 + 0.5);
    *down = Trunc32(height * static_cast<double>(dpiY) * 3.937007874015748e-6 + 0.5);
    return rc::kOk;
}

int32_t ReportObject::DrawBackground(ScriptableObject* group, uint32_t drawDc, uint32_t attributeDc,
                                     const RectL& rect, uint32_t flags) {
    DeviceContext* dc = DcFromHandle(drawDc);
    if (dc == nullptr) return rc::kBadArgument;
    DeviceContext* attr = DcFromHandle(attributeDc);
    int32_t dpiX = 0, dpiY = 0;
    // Resolution comes from the attribute DC when one is given, otherwise from the drawing DC.
    GetDeviceDotsPerInch(DeviceMetricsOf(attr != nullptr ? *attr : *dc), &dpiX, &dpiY);

    int32_t across = 0, down = 0;
    TakeDefaultPaper();
    {
        std::lock_guard guard(lock_);
        // Landscape swaps the sides: across comes from the length. 2100 tenths at 96 dpi give 2100
        // * 96 / 254 = 793.7, which rounds to 794 pixels.
        const bool portrait = orientation_ == 1;
        const int32_t w = portrait ? paperWidth_ : paperLength_;
        const int32_t h = portrait ? paperLength_ : paperWidth_;
        across = Trunc32(w * static_cast<double>(dpiX) / 254.0 + 0.5);
        down = Trunc32(h * static_cast<double>(dpiY) / 254.0 + 0.5);
    }
    if (group != nullptr) {
        int32_t gx = 0, gy = 0;
        // A group whose rectangle cannot be read leaves the page's extent.
        if (GroupRectPixels(group, dpiX, dpiY, &gx, &gy) == rc::kOk) {
            across = gx;
            down = gy;
        }
    }
    std::array<POINT, 2> page{{{0, 0}, {across, down}}};
    // The page corners become device coordinates before the mapping is reset, so they match the
    // identity mapping used for the clip.
    dc->LPtoDP(page);

    int32_t result = rc::kOk;
    POINT oldWindowOrg{}, oldViewportOrg{};
    SIZE oldWindowExt{}, oldViewportExt{};
    int changed = 0;
    // The mapping is made identity one step at a time; changed counts the steps that succeeded, so
    // only those are undone, in reverse order.
    if (dc->SetWindowOrgEx(0, 0, &oldWindowOrg)) ++changed;
    if (changed == 1 && dc->SetViewportOrgEx(0, 0, &oldViewportOrg)) ++changed;
    if (changed == 2 && dc->SetWindowExtEx(1, 1, &oldWindowExt)) ++changed;
    if (changed == 3 && dc->SetViewportExtEx(1, 1, &oldViewportExt)) ++changed;
    if (changed != 4) result = rc::kMappingFailed;

    if (result == rc::kOk && (flags & drawflag::kBackground) != 0) {
        HBRUSH brush = CreateSolidBrush(0x808000);
        if (brush == 0) {
            result = rc::kBrushFailed;
        } else {
            dc->SaveDC();
            HRGN pageRegion = CreateRectRgn(page[0].x, page[0].y, page[1].x, page[1].y);
            HRGN rectRegion = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
            if (pageRegion != 0 && rectRegion != 0) {
                // XOR of the page and the rectangle clips the fill to the parts of the rectangle
                // that lie outside the page. If either region could not be made, the fill is not
                // clipped.
                CombineRgn(rectRegion, pageRegion, rectRegion, kRgnXor);
                dc->SelectClipRgn(rectRegion);
            }
            dc->FillRect(RECT{rect.left, rect.top, rect.right, rect.bottom}, brush);
            DeleteObject(brush);
            if (pageRegion != 0) DeleteObject(pageRegion);
            if (rectRegion != 0) DeleteObject(rectRegion);
            // Restores the clip region saved by SaveDC, so the later white fill is not clipped.
            dc->RestoreDC(-1);
        }
    }
    if (changed >= 4) dc->SetViewportExtEx(oldViewportExt.cx, oldViewportExt.cy);
    if (changed >= 3) dc->SetWindowExtEx(oldWindowExt.cx, oldWindowExt.cy);
    if (changed >= 2) dc->SetViewportOrgEx(oldViewportOrg.x, oldViewportOrg.y);
    if (changed >= 1) dc->SetWindowOrgEx(oldWindowOrg.x, oldWindowOrg.y);

    // After the original mapping is back, the page area from 0,0 to across,down is filled white in
    // logical coordinates.
    if (result == rc::kOk && (flags & drawflag::kBackground) != 0) {
        HBRUSH white = CreateSolidBrush(0xFFFFFF);
        if (white == 0) return rc::kBrushFailed;
        dc->FillRect(RECT{0, 0, across, down}, white);
        DeleteObject(white);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Methods

int32_t ReportObject::DrawMember(const Variant* args, Variant*) {
    // The arguments are read in order: group, two DC handles, the rectangle and the flags, eight
    // in all.
    return Draw(static_cast<ScriptableObject*>(args[0].pdispVal), args[1].ulVal, args[2].ulVal,
                args[3].lVal, args[4].lVal, args[5].lVal, args[6].lVal, args[7].ulVal);
}

int32_t ReportObject::SaveMember(const Variant* args, Variant*) {
    return Save(args[0].bstrVal, args[1].boolVal != 0);
}

int32_t ReportObject::IsDirtyMember(const Variant*, Variant* value) {
    // Answers false with rc::kFailed whatever the report's state.
    value->boolVal = 0;
    return rc::kFailed;
}

int32_t ReportObject::ClearDataMember(const Variant*, Variant*) {
    return layers_.ClearData();
}

int32_t ReportObject::CloseReportMember(const Variant*, Variant*) {
    // Runs inside Invoke's call scope, so the report outlives this call and is deleted when that
    // scope ends.
    return DestroyReportObject(this);
}

int32_t ReportObject::LoadReportFileMember(const Variant* args, Variant*) {
    return LoadReportFile(args[0].bstrVal);
}

// ---------------------------------------------------------------------------------------------
// Files

int32_t ReportObject::FullPath(const OleChar* name, std::u16string* out) {
    const std::u16string_view given = BstrView(name);
    // A leading slash marks an absolute path, which is kept as given.
    if (!given.empty() && given.front() == u'/') {
        *out = std::u16string(given);
        return rc::kOk;
    }
    std::u16string base;
    if (owner_ != nullptr) {
        Bstr current = nullptr;
        if (int32_t code = owner_->GetCurrentPath(&current); code != rc::kOk) return code;
        if (current != nullptr) base = std::u16string(BstrView(current));
        BstrFree(current);
    }
    // Joins with exactly one slash: base "/home/r" and "a.rpt" give "/home/r/a.rpt". With no owner
    // or no current path, the name stays unchanged.
    if (!base.empty() && base.back() != u'/') base.push_back(u'/');
    *out = base + std::u16string(given);
    return rc::kOk;
}

int32_t ReportObject::Save(const OleChar* fileName, bool writeMode) {
    const bool named = fileName != nullptr;
    std::u16string full;
    {
        std::lock_guard guard(lock_);
        // An unnamed save uses the stored name, copied under the lock; a given name is resolved
        // outside the lock because FullPath calls into the owner.
        if (fileName == nullptr) {
            if (fileName_ == nullptr) return rc::kSaveWithoutName;
            full = std::u16string(BstrView(fileName_));
        }
    }
    if (named) {
        if (int32_t code = FullPath(fileName, &full); code != rc::kOk) return code;
    }
    std::string target;
    // The path must convert, be non-empty and contain no embedded NUL, because it goes to C-string
    // file calls.
    if (!Utf8FromWide(full, &target) || target.empty() || target.find('\0') != std::string::npos) {
        return rc::kStringConversion;
    }

    // Saving goes to a temporary file beside the target that replaces it only once whole, so a
    // failed save never costs the report that was there. Without WriteMode an existing target
    // is refused, before the save and again when it is put in place.
    if (!writeMode) {
        struct stat info {};
        // lstat also counts a dangling symbolic link as an existing target.
        if (::lstat(target.c_str(), &info) == 0) return stream_code::FileOpenErrorCode(EEXIST);
    }
    qzs::base::AtomicFile file(target, writeMode ? qzs::base::AtomicFile::Replace::kAlways
                                                 : qzs::base::AtomicFile::Replace::kNever);
    if (!file.Open()) {
        return writeMode ? rc::kNoTemporaryFile : stream_code::FileOpenErrorCode(file.error());
    }

    StreamFileFactory factory;
    StreamFile* container = nullptr;
    int32_t code =
        factory.Create(WideFromUtf8(file.temporary()), kCreateAlways, kAccessReadWrite, &container);
    if (code == 0) {
        code = SaveToContainer(container, 0, nullptr);
        // The streams reach the file here at the latest, and a failure to write them is answered.
        const int32_t unwritten = container->Flush();
        if (code == 0 && unwritten != 0) code = MapContainerCode(unwritten);
        container->Release();
    }
    if (code != 0) return code;
    if (!file.Commit()) {
        // EEXIST at commit means the target appeared after the lstat check while replacing was not
        // allowed.
        return file.error() == EEXIST ? stream_code::FileOpenErrorCode(EEXIST) : rc::kCopyFailed;
    }
    // The stored name changes only after a successful commit; an unnamed save keeps it.
    if (named) {
        Bstr copy = BstrAllocView(full);
        if (copy == nullptr) return rc::kOutOfMemory;
        std::lock_guard guard(lock_);
        BstrFree(fileName_);
        fileName_ = copy;
    }
    return rc::kOk;
}

int32_t ReportObject::LoadReportFile(const OleChar* fileName) {
    // A null name is answered as not found.
    if (fileName == nullptr) return rc::kNotFound;
    std::u16string full;
    if (int32_t code = FullPath(fileName, &full); code != rc::kOk) return code;
    StreamFileFactory factory;
    StreamFile* container = nullptr;
    if (int32_t code = factory.Open(full, kAccessRead, &container); code != 0) return code;
    // Released however the load ends, a throw included.
    const std::unique_ptr<StreamFile, void (*)(StreamFile*)> held(
        container, [](StreamFile* file) { file->Release(); });
    // A failed load has already reset the fields and may have read some records; the stored file
    // name stays as it was.
    const int32_t code = LoadFromContainer(container, 0);
    if (code != rc::kOk) return code;
    Bstr copy = BstrAllocView(full);
    if (copy == nullptr) return rc::kOutOfMemory;
    std::lock_guard guard(lock_);
    BstrFree(fileName_);
    fileName_ = copy;
    return rc::kOk;
}

int32_t ReportObject::SaveToContainer(StreamFile* container, int32_t drawingOnly,
                                      FontUsageTable* fonts) {
    // Asks the printer first, so a report never given a paper saves the default printer's.
    TakeDefaultPaper();
    Stream* stream = nullptr;
    int32_t code = container->CreateStream(kReportElement, &stream);
    if (code != 0) return MapContainerCode(code);
    {
        std::lock_guard guard(lock_);
        // drawingOnly 1 writes only the records that drawing needs: unit, pitch, paper, and 5019
        // to 5021.
        const bool full = drawingOnly != 1;
        // After the first failure, the remaining writes are skipped and that code is kept.
        auto run = [&](auto write) {
            if (code == 0) code = write();
        };
        if (full) run([&] { return WriteString(stream, kTitle, title_); });
        run([&] { return WriteValue(stream, kUnit, unit_); });
        if (full) {
            run([&] { return WriteValue(stream, kOnGrid, onGrid_); });
            run([&] { return WriteValue(stream, kGridView, gridView_); });
            run([&] { return WriteValue(stream, kGridInterval, gridInterval_); });
            run([&] { return WriteValue(stream, kGridPitch, gridPitch_); });
        }
        // Record 5008 carries CPL and 5009 CPI, crosswise to the property ids, as files have it.
        run([&] { return WriteValue(stream, 5008, cpl_); });
        run([&] { return WriteValue(stream, 5009, cpi_); });
        if (full) run([&] { return WriteValue(stream, kPrinterSelectMode, selectMode_); });
        run([&] { return WriteValue(stream, kPaperSize, paperCode_); });
        run([&] { return WriteValue(stream, kPaperLength, paperLength_); });
        run([&] { return WriteValue(stream, kPaperWidth, paperWidth_); });
        run([&] { return WriteValue(stream, kPaperOrientation, orientation_); });
        if (full) run([&] { return WriteString(stream, kMemo, memo_); });
        run([&] { return WriteValue(stream, kText5019, text5019_); });
        run([&] { return WriteValue(stream, kFlag5020, flag5020_); });
        run([&] { return WriteString(stream, kText5021, text5021_); });
        if (full) {
            run([&] { return WriteValue(stream, kValue5022, value5022_); });
            run([&] { return WriteValue(stream, kDate5023, date5023_); });
            run([&] { return WriteString(stream, kPrinterName, printerName_); });
            run([&] { return WriteValue(stream, kValue5029, value5029_); });
            run([&] { return WriteValue(stream, kValue5030, value5030_); });
            run([&] { return WriteValue(stream, kValue5031, value5031_); });
            run([&] { return WriteValue(stream, kValue5032, value5032_); });
        }
        // The class description goes last with id -1; LoadFromContainer takes the version words
        // from it.
        run([&] {
            return WriteTaggedRecord(stream, {-1, static_cast<int32_t>(kClassDescriptionSize)},
                                     EngineClassDescription().data());
        });
    }
    // The report's stream is released before the layers write their own data into the container.
    stream->Release();
    if (code == 0) code = layers_.Save(container, drawingOnly, fonts);
    return MapContainerCode(code);
}

int32_t ReportObject::LoadFromContainer(StreamFile* container, int32_t drawingOnly) {
    // Resets under its own lock before reading, so records missing from the file leave defaults,
    // not earlier values.
    ResetDefaults();
    Stream* stream = nullptr;
    int32_t code = container->OpenStream(kReportElement, &stream);
    if (code != 0) {
        code = MapContainerCode(code);
        // A missing or empty element is reported as unusable rather than as end of stream.
        return code == rc::kEndOfStream ? rc::kUnusableElement : code;
    }
    // Keeps the stream referenced until reset, on every path out of the loop.
    HeldReference<Stream> held(stream);
    bool anyProperty = false;
    bool description = false;
    std::array<uint8_t, kClassDescriptionSize> block{};
    {
        std::lock_guard guard(lock_);
        for (;;) {
            TaggedRecordHeader header{};
            // End of stream at a header boundary is the normal end of the records; any other error
            // stops the loop.
            code = ReadExact(stream, &header, sizeof(header));
            if (code == rc::kEndOfStream) {
                code = 0;
                break;
            }
            if (code != 0) break;
            const int32_t length = header.length;
            Bstr* text = nullptr;
            void* field = nullptr;
            size_t width = 0;
            // Each width must equal the stored field's size, because ReadTaggedField zeroes that
            // many bytes; ids not listed here are skipped.
            switch (header.id) {
                case kTitle:
                    text = &title_;
                    break;
                case kMemo:
                    text = &memo_;
                    break;
                case kText5021:
                    text = &text5021_;
                    break;
                case kPrinterName:
                    text = &printerName_;
                    break;
                case kUnit:
                    field = &unit_, width = 2;
                    break;
                case kOnGrid:
                    field = &onGrid_, width = 4;
                    break;
                case kGridView:
                    field = &gridView_, width = 4;
                    break;
                case kGridInterval:
                    field = &gridInterval_, width = 4;
                    break;
                case kGridPitch:
                    field = &gridPitch_, width = 4;
                    break;
                case 5008:
                    field = &cpl_, width = 2;
                    break;
                case 5009:
                    field = &cpi_, width = 2;
                    break;
                case kPrinterSelectMode:
                    field = &selectMode_, width = 2;
                    break;
                case kPaperSize:
                    field = &paperCode_, width = 2;
                    break;
                case kPaperLength:
                    field = &paperLength_, width = 2;
                    break;
                case kPaperWidth:
                    field = &paperWidth_, width = 2;
                    break;
                case kPaperOrientation:
                    field = &orientation_, width = 2;
                    break;
                case kText5019:
                    field = text5019_, width = sizeof(text5019_);
                    break;
                case kFlag5020:
                    field = &flag5020_, width = 4;
                    break;
                case kValue5022:
                    field = &value5022_, width = 4;
                    break;
                case kDate5023:
                    field = &date5023_, width = 8;
                    break;
                case kValue5029:
                    field = &value5029_, width = 2;
                    break;
                case kValue5030:
                    field = &value5030_, width = 2;
                    break;
                case kValue5031:
                    field = &value5031_, width = 2;
                    break;
                case kValue5032:
                    field = &value5032_, width = 4;
                    break;
                default:
                    break;
            }
            if (text != nullptr) {
                Bstr value = nullptr;
                code = ReadTaggedString(stream, length, &value);
                if (code == 0) {
                    BstrFree(*text);
                    *text = value;
                }
                // Counts even when the read failed; that failure then breaks the loop.
                anyProperty = true;
            } else if (field != nullptr) {
                code = ReadTaggedField(stream, length, field, width);
                anyProperty = true;
            } else if (header.id == -1 && length == static_cast<int32_t>(kClassDescriptionSize)) {
                if (!anyProperty) {
                    // Nothing but the description: not a usable report element.
                    code = rc::kUnusableElement;
                    break;
                }
                code = ReadTaggedField(stream, length, block.data(), block.size());
                description = true;
            } else {
                code = SkipTaggedValue(stream, length);
            }
            if (code != 0) break;
        }
        // The text keeps its terminator whatever the file held.
        text5019_[kText5019Units - 1] = 0;
    }
    // Releases the stream before the layers open their own data.
    held.reset();
    // An element with no property record at all is refused.
    if (code == 0 && !anyProperty) code = rc::kUnusableElement;
    if (code == 0 && description) {
        uint32_t major = 0, minor = 0;
        std::memcpy(&major, block.data() + kDescriptionMajorOffset, 4);
        std::memcpy(&minor, block.data() + kDescriptionMinorOffset, 4);
        // Versions are checked only when a description was read; a major word of 0x40000 gives
        // rc::kNewerFormat.
        if (major > kNewestVersion || minor > kNewestVersion) code = rc::kNewerFormat;
    }
    // End of stream inside a record means it was cut short, which makes the element unusable.
    if (code != 0) return code == rc::kEndOfStream ? rc::kUnusableElement : MapContainerCode(code);
    {
        std::lock_guard guard(lock_);
        // The layers receive the unit and pitch just loaded, because the fields were written
        // directly.
        layers_.SetUnit(unit_);
        layers_.SetCharacterPitch(cpl_, cpi_);
    }
    code = layers_.Load(container, drawingOnly);
    // Layers with no data of their own count as loaded.
    if (code == rc::kEndOfStream) code = 0;
    return MapContainerCode(code);
}

// ---------------------------------------------------------------------------------------------
// Factories

namespace {

ScriptableObject* NewReport() {
    // Returns null instead of throwing when allocation fails.
    return new (std::nothrow) ReportObject();
}

int32_t AttachReport(ScriptableObject* report, ApplicationObject* app) {
    // The signature is checked before the cast, so a foreign object is refused.
    if (!IsReportObject(report)) return rc::kBadArgument;
    return static_cast<ReportObject*>(report)->AttachHost(app);
}

}  // namespace

void AddReportServices(EngineServices& services) {
    // Registers both factories in the engine's child services.
    services.children.newReport = &NewReport;
    services.children.attachReport = &AttachReport;
}

}  // namespace kp
