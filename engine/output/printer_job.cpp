/*
 * Implements the scriptable printer job: the host's Invoke calls are routed through the property
 * and method tables to getters, putters and members that read a printer's capabilities, edit its
 * settings, open a document and print report pages onto it. One state value in state_ decides
 * which member may run. It moves from constructed to ready at Open, to document open at
 * OpenPrinter, to printing a page while a page runs, to cancelled on a cancel, and back to ready
 * at ClosePrinter; it is selecting while the printer dialog runs and resetting while the
 * document's DC is reset. Most members take lock_ and check the state first. Print runs a page
 * either on the caller's thread or on one print thread guarded by threadLock_. A Close only sets a
 * flag in users_, and the object is deleted once no member, page, dialog or print thread still
 * holds it.
 */
#include "engine/output/printer_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/core/application.h"
#include "engine/core/module.h"
#include "engine/core/report.h"
#include "engine/include/kpengn_members.h"
#include "engine/include/member_table.h"
#include "engine/output/printer_select_dialog.h"
#include "platform/gdi/handles.h"

namespace kp {

using plat::DevMode;
using plat::Variant;
using namespace plat;  // VarType names

namespace {

// Job name set by Open, and the title OpenPrinterMember uses whenever no job name is set.
constexpr char16_t kDefaultJobName[] = u"無題";
// Cancel dialog message that Open sets before the host can change it.
constexpr char16_t kDefaultCancelMessage[] = u"印刷中です。";

// Folds only A to Z; every other character, non-ASCII letters included, compares exactly as it is.
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Lengths must match before any character is compared, so "Office" matches "OFFICE" but not
// "Office " with its trailing space.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// A BSTR's text, up to its stored length.
std::u16string WideOf(const OleChar* s) {
    // The string is built from an explicit length, so zero characters inside the stored length are
    // kept rather than ending the text.
    return std::u16string(BstrView(s).data(), WideLen(s));
}

// NaN gives 0 and anything outside the 16-bit range is clamped: 40000.0 gives 32767 and -1e6 gives
// -32768. The cast then drops the fraction toward zero, so 2100.7 gives 2100.
int16_t Saturate16(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The two states in which a document exists and a cancel can still take effect.
bool IsDocumentState(uint16_t s) {
    return s == kJobDocumentOpen || s == kJobPrintingPage;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Member tables

const PropertyRow<PrinterJobObject> PrinterJobObject::kProperties[] = {
    {KP_PROPERTY(PRINTER_JOB, SUPPORT_PAPERS), &PrinterJobObject::GetSupportPapers, nullptr},
    {KP_PROPERTY(PRINTER_JOB, SUPPORT_SOURCES), &PrinterJobObject::GetSupportSources, nullptr},
    {KP_PROPERTY(PRINTER_JOB, INFO_SIZE), &PrinterJobObject::GetInfoSize, nullptr},
    {KP_PROPERTY(PRINTER_JOB, PRINTER_NAME), &PrinterJobObject::GetPrinterName, nullptr},
    {KP_PROPERTY(PRINTER_JOB, DEVICE_NAME), &PrinterJobObject::GetDeviceName, nullptr},
    {KP_PROPERTY(PRINTER_JOB, CANCEL_DLG_CAPTION), &PrinterJobObject::GetCancelDlgCaption,
     &PrinterJobObject::PutCancelDlgCaption},
    {KP_PROPERTY(PRINTER_JOB, CANCEL_DLG), &PrinterJobObject::GetCancelDlg,
     &PrinterJobObject::PutCancelDlg},
    {KP_PROPERTY(PRINTER_JOB, CANCEL_DLG_MESSAGE), &PrinterJobObject::GetCancelDlgMessage,
     &PrinterJobObject::PutCancelDlgMessage},
    {KP_PROPERTY(PRINTER_JOB, CANCEL_BUTTON), &PrinterJobObject::GetCancelButton,
     &PrinterJobObject::PutCancelButton},
    {KP_PROPERTY(PRINTER_JOB, STATUS), KP_FIELD_GET(PrinterJobObject, state_, .lock = kLockNone)},
    {KP_PROPERTY(PRINTER_JOB, MIN_PAPER_WIDTH), &PrinterJobObject::GetMinPaperWidth, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MIN_PAPER_LENGTH), &PrinterJobObject::GetMinPaperLength, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MAX_PAPER_WIDTH), &PrinterJobObject::GetMaxPaperWidth, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MAX_PAPER_LENGTH), &PrinterJobObject::GetMaxPaperLength, nullptr},
    {KP_PROPERTY(PRINTER_JOB, PAPER_SIZE), &PrinterJobObject::GetPaperSize,
     &PrinterJobObject::PutPaperSize},
    {KP_PROPERTY(PRINTER_JOB, PAPER_WIDTH), &PrinterJobObject::GetPaperWidth,
     &PrinterJobObject::PutPaperWidth},
    {KP_PROPERTY(PRINTER_JOB, PAPER_LENGTH), &PrinterJobObject::GetPaperLength,
     &PrinterJobObject::PutPaperLength},
    {KP_PROPERTY(PRINTER_JOB, SOURCE), &PrinterJobObject::GetSource, &PrinterJobObject::PutSource},
    {KP_PROPERTY(PRINTER_JOB, ORIENTATION), &PrinterJobObject::GetOrientation,
     &PrinterJobObject::PutOrientation},
    {KP_PROPERTY(PRINTER_JOB, COPIES), &PrinterJobObject::GetCopies, &PrinterJobObject::PutCopies},
    {KP_PROPERTY(PRINTER_JOB, QUALITY), &PrinterJobObject::GetQuality,
     &PrinterJobObject::PutQuality},
    {KP_PROPERTY(PRINTER_JOB, COLOR), &PrinterJobObject::GetColor, &PrinterJobObject::PutColor},
    {KP_PROPERTY(PRINTER_JOB, ASYNC_MODE), &PrinterJobObject::GetASyncMode,
     &PrinterJobObject::PutASyncMode},
    {KP_PROPERTY(PRINTER_JOB, PAGE_COUNT), &PrinterJobObject::GetPageCount, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MULTI_PRINT), &PrinterJobObject::GetMultiPrint,
     &PrinterJobObject::PutMultiPrint},
    {KP_PROPERTY(PRINTER_JOB, MULTI_PRINT_LAYOUT), &PrinterJobObject::GetMultiPrintLayout,
     &PrinterJobObject::PutMultiPrintLayout},
    {KP_PROPERTY(PRINTER_JOB, SCALE), &PrinterJobObject::GetScale, &PrinterJobObject::PutScale},
    {KP_PROPERTY(PRINTER_JOB, JOB_NAME), &PrinterJobObject::GetJobName,
     &PrinterJobObject::PutJobName},
    {KP_PROPERTY(PRINTER_JOB, JOB_NUMBER), &PrinterJobObject::GetJobNumber, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MIN_TOP_MARGIN), &PrinterJobObject::GetMinTopMargin, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MIN_LEFT_MARGIN), &PrinterJobObject::GetMinLeftMargin, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MIN_BOTTOM_MARGIN), &PrinterJobObject::GetMinBottomMargin, nullptr},
    {KP_PROPERTY(PRINTER_JOB, MIN_RIGHT_MARGIN), &PrinterJobObject::GetMinRightMargin, nullptr},
    {KP_PROPERTY(PRINTER_JOB, HDC), &PrinterJobObject::GetHdc, nullptr},
    {KP_PROPERTY(PRINTER_JOB, SCALE_PRINT), &PrinterJobObject::GetScalePrint,
     &PrinterJobObject::PutScalePrint},
    {KP_PROPERTY(PRINTER_JOB, SCALE_PAPER_FIT), &PrinterJobObject::GetScalePaperFit,
     &PrinterJobObject::PutScalePaperFit},
    {KP_PROPERTY(PRINTER_JOB, SCALE_PRINT_LAYOUT), &PrinterJobObject::GetScalePrintLayout,
     &PrinterJobObject::PutScalePrintLayout},
    {KP_PROPERTY(PRINTER_JOB, PAPER_SIZE_SUPPORTED), &PrinterJobObject::GetPaperSizeSupported,
     nullptr},
    {KP_PROPERTY(PRINTER_JOB, PAPER_WIDTH_SUPPORTED), &PrinterJobObject::GetPaperWidthSupported,
     nullptr},
    {KP_PROPERTY(PRINTER_JOB, PAPER_LENGTH_SUPPORTED), &PrinterJobObject::GetPaperLengthSupported,
     nullptr},
    {KP_PROPERTY(PRINTER_JOB, SOURCE_SUPPORTED), &PrinterJobObject::GetSourceSupported, nullptr},
    {KP_PROPERTY(PRINTER_JOB, ORIENTATION_SUPPORTED), &PrinterJobObject::GetOrientationSupported,
     nullptr},
    {KP_PROPERTY(PRINTER_JOB, COPIES_SUPPORTED), &PrinterJobObject::GetCopiesSupported, nullptr},
    {KP_PROPERTY(PRINTER_JOB, QUALITY_SUPPORTED), &PrinterJobObject::GetQualitySupported, nullptr},
    {KP_PROPERTY(PRINTER_JOB, COLOR_SUPPORTED), &PrinterJobObject::GetColorSupported, nullptr},
    {KP_PROPERTY(PRINTER_JOB, SUPPORTED_FIELDS), &PrinterJobObject::GetSupportedFields, nullptr},
    {KP_PROPERTY(PRINTER_JOB, DEV_MODE_PAPER_WIDTH), nullptr,
     &PrinterJobObject::PutDevModePaperWidth},
    {KP_PROPERTY(PRINTER_JOB, DEV_MODE_PAPER_LENGTH), nullptr,
     &PrinterJobObject::PutDevModePaperLength},
};

// Each row pairs a public method id with its member; the static_assert in Invoke ties the size of
// both tables to the public member count.
const MethodRow<PrinterJobObject> PrinterJobObject::kMethods[] = {
    {KP_METHOD(PRINTER_JOB, OPEN_PRINTER), &PrinterJobObject::OpenPrinterMember},
    {KP_METHOD(PRINTER_JOB, CLOSE_PRINTER), &PrinterJobObject::ClosePrinterMember},
    {KP_METHOD(PRINTER_JOB, CLOSE), &PrinterJobObject::CloseMember},
    {KP_METHOD(PRINTER_JOB, GET_PAPER), &PrinterJobObject::GetPaperMember},
    {KP_METHOD(PRINTER_JOB, GET_PAPER_NAME), &PrinterJobObject::GetPaperNameMember},
    {KP_METHOD(PRINTER_JOB, GET_SOURCE), &PrinterJobObject::GetSourceMember},
    {KP_METHOD(PRINTER_JOB, GET_SOURCE_NAME), &PrinterJobObject::GetSourceNameMember},
    {KP_METHOD(PRINTER_JOB, GET_JOB_STATUS), &PrinterJobObject::GetJobStatusMember},
    {KP_METHOD(PRINTER_JOB, SET_JOB_STATUS), &PrinterJobObject::SetJobStatusMember},
    {KP_METHOD(PRINTER_JOB, PRINT), &PrinterJobObject::PrintMember},
    {KP_METHOD(PRINTER_JOB, FILE_PRINT), &PrinterJobObject::FilePrintMember},
    {KP_METHOD(PRINTER_JOB, PREVIEW_PRINT), &PrinterJobObject::PreviewPrintMember},
    {KP_METHOD(PRINTER_JOB, SHOW_PRT_SELECT_DLG), &PrinterJobObject::ShowPrtSelectDlgMember},
    {KP_METHOD(PRINTER_JOB, UPDATE_INFO), &PrinterJobObject::UpdateInfoMember},
    {KP_METHOD(PRINTER_JOB, RESET_PENDING_SETTINGS), &PrinterJobObject::ResetPendingSettingsMember},
    {KP_METHOD(PRINTER_JOB, GET_DEV_MODE), &PrinterJobObject::GetDevModeMember},
    {KP_METHOD(PRINTER_JOB, SET_DEV_MODE), &PrinterJobObject::SetDevModeMember},
    {KP_METHOD(PRINTER_JOB, FIND_PAPER_BY_SIZE), &PrinterJobObject::FindPaperBySizeMember},
    {KP_METHOD(PRINTER_JOB, DRAW_REPORT_ON_PRINTER), &PrinterJobObject::DrawReportOnPrinterMember},
    {KP_METHOD(PRINTER_JOB, GET_PAPER_LENGTH), &PrinterJobObject::GetPaperLengthMember},
    {KP_METHOD(PRINTER_JOB, GET_PAPER_WIDTH), &PrinterJobObject::GetPaperWidthMember},
};

// ---------------------------------------------------------------------------------------------
// Life

PrinterJobObject::PrinterJobObject() = default;

// The print thread is joined or handed off before lock_ is taken, because that thread's PrintPage
// and CountPage take lock_ themselves. Waiting for it while holding lock_ could therefore block
// forever.
PrinterJobObject::~PrinterJobObject() {
    ReleaseThread();
    std::lock_guard guard(lock_);
    if (app_ != nullptr) app_->UnregisterPrinter(this);
    cancel_.Destroy();
    loop_.DiscardDocument();
    // -1 means no DC owner entry is registered for this job.
    if (dcOwnerIndex_ != -1) {
        RemovePrintDcOwner(dcOwnerIndex_);
        dcOwnerIndex_ = -1;
    }
}

// Identity and reference counts belong to the application; before Open binds one, AddRef and
// Release answer 1 and never free the job, whose end comes through Close.
int32_t PrinterJobObject::QueryInterface(const InterfaceId* iid, void** out) {
    return app_ ? app_->QueryInterface(iid, out) : rc::kNotReady;
}
int32_t PrinterJobObject::AddRef() {
    return app_ ? app_->AddRef() : 1;
}
int32_t PrinterJobObject::Release() {
    return app_ ? app_->Release() : 1;
}
// Type information comes from the application's class registry and is refused before Open.
int32_t PrinterJobObject::GetTypeInfo(ClassInfo** out) {
    if (app_ == nullptr) return rc::kNotReady;
    return app_->Classes().ClassInfoQueryInterface(&iid::kPrinterJob, out);
}

int32_t PrinterJobObject::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                                 Variant* result) {
    // Every member of the public table has its row here (the ones Invoke takes itself aside).
    static_assert(std::size(kProperties) + std::size(kMethods) == KP_MEMBER_COUNT(PRINTER_JOB));
    // A member that pumps the GUI may reach a sink that releases the application: it goes after
    // the member, and after the job's own close below.
    ApplicationHold hold(app_);
    // A Close asked for inside this member (by a sink, or from a pump) is done once the member
    // has ended, a throw included; the job may be gone then and nothing of it is touched.
    users_.fetch_add(1);
    // The member's code is kept in a local because LeaveUse below may delete this object, after
    // which no member may be read.
    const int32_t code = GuardedCall([&] {
        return DispatchMember<PrinterJobObject>(*this, kProperties, kMethods, memberId, kind, args,
                                                result);
    });
    // LeaveUse runs as its own guarded call, so the use count is lowered even when the member
    // itself failed.
    GuardedCall([&] {
        LeaveUse();
        return rc::kOk;
    });
    return code;
}

// users_ counts the members in progress, with kCloseWaiting as a flag bit above the count.
// fetch_sub returns the old value, so with Close asked for and one member running, the old value
// is kCloseWaiting|1 and the new one is exactly kCloseWaiting: the last user tries the close.
void PrinterJobObject::LeaveUse() {
    if (users_.fetch_sub(1) == (kCloseWaiting | 1)) TryClose();
}

// Answers true only when this call deleted the job; a caller that gets true must touch nothing of
// it afterwards.
bool PrinterJobObject::TryClose() {
    if (users_.load() != kCloseWaiting) return false;
    const uint16_t s = state_.load();
    // A running page or an open selection dialog keeps the job alive; the print thread calls
    // TryClose again when its page ends.
    if (s == kJobPrintingPage || s == kJobSelecting) return false;
    {
        std::lock_guard threadGuard(threadLock_);
        if (threadBusy_) return false;
    }
    // Only one of those finding the job idle closes it.
    uint32_t waiting = kCloseWaiting;
    // The compare-and-swap fails when another caller closed first or a new user arrived after the
    // load, so at most one caller reaches FinishClose.
    if (!users_.compare_exchange_strong(waiting, 0)) return false;
    FinishClose();
    return true;
}

// Runs with users_ already at 0, so no member can be running on the job.
void PrinterJobObject::FinishClose() {
    {
        std::lock_guard guard(lock_);
        const uint16_t s = state_.load();
        // ClosePrinter is called with jobCancel false, which hands an open document over rather
        // than aborting it.
        if (s == kJobDocumentOpen || s == kJobCancelled) ClosePrinter(false);
    }
    // The job must have been made with new, as NewPrinterJob does; nothing of it is read after
    // this line.
    delete this;
}

// Returns a copy of the current settings taken under lock_, or no value when none are set.
std::optional<DevMode> PrinterJobObject::CurrentDevMode() {
    std::lock_guard guard(lock_);
    return settings_.Current();
}

// The pointer is the open document's DC and is only meaningful while that document stays open.
DeviceContext* PrinterJobObject::DocumentDc() {
    std::lock_guard guard(lock_);
    return loop_.Dc();
}

// Returns the bound printer model by value, read under lock_.
PrinterModel PrinterJobObject::Model() {
    std::lock_guard guard(lock_);
    return binding_.Model();
}

// ---------------------------------------------------------------------------------------------
// Binding to a printer and reading what it can do

int32_t PrinterJobObject::Open(ApplicationObject* app, const OleChar* printerName) {
    // Open is accepted only once, from the constructed state; any failure below leaves the job
    // constructed.
    std::lock_guard guard(lock_);
    if (state_.load() != kJobConstructed) return rc::kWrongState;
    // app_ is stored before the name is checked, so identity calls reach the application even when
    // Open then fails.
    app_ = app;
    if (printerName == nullptr) return rc::kBadArgument;
    const std::u16string requested = WideOf(printerName);
    if (app == nullptr) return rc::kNotReady;

    // The application lists the printers the first time one is asked for.
    if (const int32_t code = app->EnsurePrinters(); code != rc::kOk) return code;
    std::u16string name, driver, port;
    bool found = false;
    // The first listed printer whose name matches without regard to ASCII case wins. name keeps
    // the listed spelling, while the requested spelling is kept as the wide name.
    for (uint32_t n = 0, count = app->PrinterCount(); n < count; ++n) {
        if (app->PrinterAt(n, &name, &driver, &port) && SameNameIgnoringCase(name, requested)) {
            found = true;
            break;
        }
    }
    if (!found) return rc::kNoSuchPrinter;
    std::string cupsName;
    // The UTF-8 form of the listed name is the one used for the CUPS queries.
    if (!Utf8FromWide(name, &cupsName)) return rc::kStringConversion;
    binding_.SetNames(cupsName, requested, driver, port);
    // Clearing the current settings makes BindPrinterModel apply the printer's own defaults.
    settings_.Current().reset();

    // A failed capability read clears the binding and returns its code, leaving the job
    // constructed.
    if (const int32_t code = ReadPrinterCapabilities(cupsName); code != rc::kOk) return code;
    cancel_.SetMessage(kDefaultCancelMessage);
    jobName_ = kDefaultJobName;
    jobNameSet_ = true;
    // The job becomes ready only after names, capabilities, cancel message and job name are all in
    // place.
    state_.store(kJobReady);
    return rc::kOk;
}

// Callable only while the job is still constructed, which in this file means from Open.
int32_t PrinterJobObject::ReadPrinterCapabilities(const std::string& printer) {
    if (state_.load() != kJobConstructed) return rc::kWrongState;
    PrinterModel model;
    // A failed query clears the binding, so a half-read printer is never left bound.
    if (const int32_t code = PrinterBinding::Query(printer, &model); code != rc::kOk) {
        binding_.Clear();
        return code;
    }
    if (const int32_t code = BindPrinterModel(std::move(model), std::nullopt); code != rc::kOk) {
        binding_.Clear();
        return code;
    }
    return rc::kOk;
}

// Explicit settings are applied when they are given; without them, the printer's defaults are
// applied only when no current settings exist. After that, the info is measured against the
// current settings and the paper limits are taken over.
int32_t PrinterJobObject::BindPrinterModel(PrinterModel model,
                                           const std::optional<DevMode>& settings) {
    binding_.Bind(std::move(model));
    if (settings || !settings_.Current()) {
        if (const int32_t code = settings_.Apply(settings ? *settings : binding_.Model().defaults);
            code != rc::kOk) {
            return code;
        }
    }
    binding_.MeasureInfo(*settings_.Current());
    binding_.AdoptLimits();
    return rc::kOk;
}

// While the loop resets the document, the state reads resetting, so GetDevMode answers busy and
// OpenPrinter answers document busy. The previous state is restored whatever the reset returns.
int32_t PrinterJobObject::ResetPrinterDC(PrinterDocument* doc) {
    const uint16_t before = state_.exchange(kJobResetting);
    const int32_t code = loop_.ResetDocument(doc);
    state_.store(before);
    return code;
}

// ---------------------------------------------------------------------------------------------
// Shared shapes

int32_t PrinterJobObject::RefusedPut(bool cancelDialogPut) const {
    const uint16_t s = state_.load();
    if (s == kJobCancelled) return rc::kJobCancelled;
    if (!cancelDialogPut && s == kJobPrintingPage) return rc::kBusy;
    return rc::kWrongState;
}

// Refused before Open. When needsDevMode is set it is also refused without current settings, so
// read may dereference them; read fills v under lock_.
int32_t PrinterJobObject::GetGuarded(Variant* v, bool needsDevMode, auto read) {
    std::lock_guard guard(lock_);
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    if (needsDevMode && !settings_.Current()) return rc::kNotReady;
    read(v);
    return rc::kOk;
}

// Writes -1 for true and 0 for false.
int32_t PrinterJobObject::GetBool(Variant* v, int32_t value) {
    return GetGuarded(v, false, [&](Variant* out) { out->boolVal = value ? -1 : 0; });
}

// An unset string leaves v untouched and still answers kOk. A failed allocation answers
// kOutOfMemory.
int32_t PrinterJobObject::GetString(Variant* v, const std::u16string& s, bool isSet) {
    std::lock_guard guard(lock_);
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    if (!isSet) return rc::kOk;
    v->bstrVal = BstrAllocView(s);
    return v->bstrVal ? rc::kOk : rc::kOutOfMemory;
}

// A put taken in state 16, and with `open` in state 128 too; `put` hears which and answers.
int32_t PrinterJobObject::PutWhen(bool open, bool cancelDialogPut, auto put) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    // PutCopies has open false, so with a document open it is refused through RefusedPut.
    // PutPaperSize has open true and is passed to put with ready false.
    if (s != kJobReady && (!open || s != kJobDocumentOpen)) return RefusedPut(cancelDialogPut);
    return put(s == kJobReady);
}

// Layout settings: in state 16 the live value and its deferred copy, in 128 the copy alone.
int32_t PrinterJobObject::PutLayout(const Variant& a, auto write) {
    return PutWhen(true, false, [&](bool ready) {
        // The deferred copy is written and checked first, so a value the writer rejects, such as
        // scale 3, changes neither copy. The live write repeats the same check, and its result is
        // not read.
        if (const int32_t code = write(settings_.Deferred(), a); code != rc::kOk) return code;
        if (ready) write(settings_.Layout(), a);
        return rc::kOk;
    });
}

// The list entry of an index, refused beyond the list's end.
int32_t PrinterJobObject::GetListed(const Variant* args, const auto& list, auto read) {
    std::lock_guard guard(lock_);
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    // The index is read as an unsigned 16-bit value. With three papers only 0, 1 and 2 are
    // answered, and 3 or any larger value gives kOutOfRange.
    if (args[0].uiVal >= list.size()) return rc::kOutOfRange;
    return read(list[args[0].uiVal]);
}

// A paper's size by its code (0.1 mm), while the job is bound to a printer.
int32_t PrinterJobObject::GetPaperOfCode(const Variant* args, Variant* v, bool length) {
    // The state is checked before lock_ is taken; an unopened job answers kBusy.
    if (state_.load() == kJobConstructed) return rc::kBusy;
    std::lock_guard guard(lock_);
    if (!binding_.Bound()) return rc::kNotReady;
    const CodedPaper* paper = binding_.PaperOfCode(args[0].iVal);
    if (paper == nullptr) return rc::kUnknownPaper;
    // The size is saturated into 16 bits, so an oversized or NaN entry cannot wrap.
    v->iVal = Saturate16(length ? paper->length : paper->width);
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Properties

int32_t PrinterJobObject::GetSupportPapers(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) {
        // The count of papers in the bound model.
        o->iVal = static_cast<int16_t>(binding_.Model().papers.size());
    });
}
int32_t PrinterJobObject::GetSupportSources(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) {
        // The count of input sources in the bound model.
        o->iVal = static_cast<int16_t>(binding_.Model().sources.size());
    });
}
int32_t PrinterJobObject::GetInfoSize(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) {
        // Fixed size plus the driver part of the current record, or 0 with no settings. A record
        // stored through SetDevMode has its driver part set to 0, so it reports its fixed size
        // alone.
        o->uiVal = settings_.Current() ? static_cast<uint16_t>(settings_.Current()->dmSize +
                                                               settings_.Current()->dmDriverExtra)
                                       : 0;
    });
}
int32_t PrinterJobObject::GetPrinterName(Variant* v) {
    // An empty printer name counts as unset and leaves the result untouched.
    return GetString(v, binding_.PrinterNameWide(), !binding_.PrinterNameWide().empty());
}
int32_t PrinterJobObject::GetDeviceName(Variant* v) {
    return GetString(v, binding_.DriverName(), !binding_.DriverName().empty());
}
int32_t PrinterJobObject::GetCancelDlgCaption(Variant* v) {
    return GetString(v, cancel_.Caption(), !cancel_.Caption().empty());
}
// The dialog's texts and button show at once while the document is open.
int32_t PrinterJobObject::PutCancelDlgCaption(const Variant& a) {
    // Accepted while ready or with a document open; during a page it is refused with kWrongState.
    return PutWhen(true, true, [&](bool) {
        cancel_.SetCaption(WideOf(a.bstrVal));
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetCancelDlg(Variant* v) {
    return GetBool(v, cancel_.Wanted());
}
int32_t PrinterJobObject::PutCancelDlg(const Variant& a) {
    // open is false here, so the dialog can be switched on or off only while the job is ready,
    // before OpenPrinter shows it.
    return PutWhen(false, true, [&](bool) {
        cancel_.SetWanted(a.boolVal != 0);
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetCancelDlgMessage(Variant* v) {
    return GetString(v, cancel_.Message(), !cancel_.Message().empty());
}
int32_t PrinterJobObject::PutCancelDlgMessage(const Variant& a) {
    return PutWhen(true, true, [&](bool) {
        cancel_.SetMessage(WideOf(a.bstrVal));
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetCancelButton(Variant* v) {
    return GetBool(v, cancel_.Button());
}
int32_t PrinterJobObject::PutCancelButton(const Variant& a) {
    return PutWhen(true, true, [&](bool) {
        cancel_.SetButton(a.boolVal != 0);
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetMinPaperWidth(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = binding_.MinWidth(); });
}
int32_t PrinterJobObject::GetMinPaperLength(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = binding_.MinLength(); });
}
int32_t PrinterJobObject::GetMaxPaperWidth(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = binding_.MaxWidth(); });
}
int32_t PrinterJobObject::GetMaxPaperLength(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = binding_.MaxLength(); });
}
int32_t PrinterJobObject::GetPaperSize(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) { o->iVal = settings_.Current()->dmPaperSize; });
}
int32_t PrinterJobObject::GetPaperWidth(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) { o->iVal = settings_.Current()->dmPaperWidth; });
}
int32_t PrinterJobObject::GetPaperLength(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) { o->iVal = settings_.Current()->dmPaperLength; });
}
int32_t PrinterJobObject::GetSource(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) { o->iVal = settings_.Current()->dmDefaultSource; });
}
int32_t PrinterJobObject::GetOrientation(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) {
        o->uiVal = static_cast<uint16_t>(settings_.Current()->dmOrientation);
    });
}
int32_t PrinterJobObject::GetCopies(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) {
        o->uiVal = static_cast<uint16_t>(settings_.Current()->dmCopies);
    });
}
int32_t PrinterJobObject::GetQuality(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) { o->iVal = settings_.Current()->dmPrintQuality; });
}
int32_t PrinterJobObject::GetColor(Variant* v) {
    return GetGuarded(v, true, [&](Variant* o) {
        o->uiVal = static_cast<uint16_t>(settings_.Current()->dmColor);
    });
}

int32_t PrinterJobObject::PutPaperSize(const Variant& a) {
    // settings_ is told whether the job is ready, so it can decide whether the live record changes
    // or only the pending edit.
    return PutWhen(true, false, [&](bool ready) { return settings_.PutPaperSize(a.iVal, ready); });
}

int32_t PrinterJobObject::PutPaperWidth(const Variant& a) {
    return PutWhen(true, false, [&](bool ready) { return settings_.PutPaperWidth(a.iVal, ready); });
}

int32_t PrinterJobObject::PutPaperLength(const Variant& a) {
    return PutWhen(true, false,
                   [&](bool ready) { return settings_.PutPaperLength(a.iVal, ready); });
}

int32_t PrinterJobObject::PutSource(const Variant& a) {
    return PutWhen(true, false, [&](bool ready) { return settings_.PutSource(a.iVal, ready); });
}

int32_t PrinterJobObject::PutOrientation(const Variant& a) {
    return PutWhen(true, false,
                   [&](bool ready) { return settings_.PutOrientation(a.uiVal, ready); });
}

int32_t PrinterJobObject::PutCopies(const Variant& a) {
    // Copies, quality and colour are taken only while ready, with no live or deferred distinction.
    return PutWhen(false, false, [&](bool) { return settings_.PutCopies(a.uiVal); });
}

int32_t PrinterJobObject::PutQuality(const Variant& a) {
    return PutWhen(false, false, [&](bool) { return settings_.PutQuality(a.iVal); });
}

int32_t PrinterJobObject::PutColor(const Variant& a) {
    return PutWhen(false, false, [&](bool) { return settings_.PutColor(a.uiVal); });
}

int32_t PrinterJobObject::GetASyncMode(Variant* v) {
    return GetBool(v, asyncMode_);
}
int32_t PrinterJobObject::PutASyncMode(const Variant& a) {
    // asyncMode_ decides whether PrintMember prints on the caller's thread or on the print thread.
    // It can change only while ready, so a running document keeps its mode.
    return PutWhen(false, false, [&](bool) {
        asyncMode_ = a.boolVal != 0;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetPageCount(Variant* v) {
    std::lock_guard guard(lock_);
    // The page count exists only while a document is open and no page is running.
    if (state_.load() != kJobDocumentOpen) return rc::kWrongState;
    v->ulVal = loop_.PageCount();
    return rc::kOk;
}
int32_t PrinterJobObject::GetJobNumber(Variant* v) {
    std::lock_guard guard(lock_);
    if (state_.load() != kJobDocumentOpen) return rc::kWrongState;
    // The loop's job number is reinterpreted as unsigned for the host.
    v->ulVal = static_cast<uint32_t>(loop_.JobNumber());
    return rc::kOk;
}
int32_t PrinterJobObject::GetMultiPrint(Variant* v) {
    return GetBool(v, settings_.Layout().multiPrint);
}
int32_t PrinterJobObject::PutMultiPrint(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        l.multiPrint = x.boolVal != 0;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetMultiPrintLayout(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) {
        o->uiVal = static_cast<uint16_t>(settings_.Layout().multiPrintLayout);
    });
}
int32_t PrinterJobObject::PutMultiPrintLayout(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        // Only 1 or 2 are taken; 0 or 3 give kOutOfRange and change neither copy.
        if (x.uiVal != 1 && x.uiVal != 2) return rc::kOutOfRange;
        l.multiPrintLayout = static_cast<int16_t>(x.uiVal);
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetScale(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->uiVal = settings_.Layout().scale; });
}
int32_t PrinterJobObject::PutScale(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        // Bounds are inclusive: 5 and 1000 are taken, while 4 and 1001 are refused.
        if (x.uiVal < 5 || x.uiVal > 1000) return rc::kOutOfRange;
        l.scale = x.uiVal;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetScalePrint(Variant* v) {
    return GetBool(v, settings_.Layout().scalePrint);
}
int32_t PrinterJobObject::PutScalePrint(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        l.scalePrint = x.boolVal != 0;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetScalePaperFit(Variant* v) {
    return GetBool(v, settings_.Layout().scalePaperFit);
}
int32_t PrinterJobObject::PutScalePaperFit(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        l.scalePaperFit = x.boolVal != 0;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetScalePrintLayout(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) {
        o->uiVal = static_cast<uint16_t>(settings_.Layout().scalePrintLayout);
    });
}
int32_t PrinterJobObject::PutScalePrintLayout(const Variant& a) {
    return PutLayout(a, [](LayoutSettings& l, const Variant& x) {
        // Only 1, 2 or 3 are taken.
        if (x.uiVal < 1 || x.uiVal > 3) return rc::kOutOfRange;
        l.scalePrintLayout = static_cast<int16_t>(x.uiVal);
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetJobName(Variant* v) {
    return GetString(v, jobName_, jobNameSet_);
}
int32_t PrinterJobObject::PutJobName(const Variant& a) {
    return PutWhen(false, false, [&](bool) {
        // An empty name clears jobNameSet_. GetJobName then leaves its result untouched, and
        // OpenPrinter titles the document with the default name.
        jobName_ = WideOf(a.bstrVal);
        jobNameSet_ = !jobName_.empty();
        return rc::kOk;
    });
}
int32_t PrinterJobObject::GetMinTopMargin(Variant* v) {
    // The minimum margins come from the settings editor, not from the printer binding.
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = settings_.MarginTop(); });
}
int32_t PrinterJobObject::GetMinLeftMargin(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = settings_.MarginLeft(); });
}
int32_t PrinterJobObject::GetMinBottomMargin(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = settings_.MarginBottom(); });
}
int32_t PrinterJobObject::GetMinRightMargin(Variant* v) {
    return GetGuarded(v, false, [&](Variant* o) { o->iVal = settings_.MarginRight(); });
}
int32_t PrinterJobObject::GetHdc(Variant* v) {
    std::lock_guard guard(lock_);
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    // Answers kNotReady when the binding has no information context.
    if (!binding_.Info()) return rc::kNotReady;
    v->ulVal = binding_.Info()->handle();
    return rc::kOk;
}
int32_t PrinterJobObject::GetPaperSizeSupported(Variant* v) {
    // Each supported flag asks the binding whether the bound printer takes that settings field.
    return GetBool(v, binding_.Supports(kDmPaperSize));
}
int32_t PrinterJobObject::GetPaperWidthSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmPaperWidth));
}
int32_t PrinterJobObject::GetPaperLengthSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmPaperLength));
}
int32_t PrinterJobObject::GetSourceSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmDefaultSource));
}
int32_t PrinterJobObject::GetOrientationSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmOrientation));
}
int32_t PrinterJobObject::GetCopiesSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmCopies));
}
int32_t PrinterJobObject::GetQualitySupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmPrintQuality));
}
int32_t PrinterJobObject::GetColorSupported(Variant* v) {
    return GetBool(v, binding_.Supports(kDmColor));
}
int32_t PrinterJobObject::GetSupportedFields(Variant* v) {
    // The whole field mask the binding reports, as one unsigned value.
    return GetGuarded(v, false, [&](Variant* o) { o->ulVal = binding_.Fields(); });
}
int32_t PrinterJobObject::PutDevModePaperWidth(const Variant& a) {
    return PutWhen(false, false, [&](bool) {
        // Writes straight into the current record, bypassing the pending and deferred edits, and
        // only while ready.
        if (!settings_.Current()) return rc::kNotReady;
        settings_.Current()->dmPaperWidth = a.iVal;
        return rc::kOk;
    });
}
int32_t PrinterJobObject::PutDevModePaperLength(const Variant& a) {
    return PutWhen(false, false, [&](bool) {
        if (!settings_.Current()) return rc::kNotReady;
        settings_.Current()->dmPaperLength = a.iVal;
        return rc::kOk;
    });
}

// ---------------------------------------------------------------------------------------------
// Settings methods

int32_t PrinterJobObject::UpdateInfoMember(const Variant*, Variant*) {
    // Applies waiting settings changes, in a way that depends on whether a document is open, and
    // commits the edits only when that succeeds.
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s == kJobReady) {
        if (!settings_.Current()) return rc::kNotReady;
        // Nothing to apply: the layout's deferred copy stays deferred too.
        if (!settings_.HasWaitingChanges()) return rc::kOk;
        if (const int32_t code = settings_.UpdateReady(); code != rc::kOk) return code;
    } else if (s == kJobDocumentOpen) {
        if (!settings_.Current()) return rc::kNotReady;
        // The sheet under way is ended before the settings change and the document's DC is reset
        // through ResetPrinterDC.
        if (const int32_t code = loop_.EndSheet(); code != rc::kOk) return code;
        if (const int32_t code =
                settings_.UpdateOpen([this] { return ResetPrinterDC(loop_.Document()); });
            code != rc::kOk) {
            return code;
        }
    } else if (s == kJobPrintingPage) {
        return rc::kBusy;
    } else if (s == kJobCancelled) {
        return rc::kJobCancelled;
    } else {
        return rc::kWrongState;
    }
    // Any failure above returns before this line, so the pending edits survive a failed update.
    settings_.CommitEdits();
    return rc::kOk;
}

int32_t PrinterJobObject::ResetPendingSettingsMember(const Variant*, Variant*) {
    // Dropping pending edits is allowed while ready or with a document open.
    return PutWhen(true, false, [&](bool) {
        settings_.DropEdits();
        return rc::kOk;
    });
}

int32_t PrinterJobObject::GetDevModeMember(const Variant* args, Variant*) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    // Refused before Open and during a DC reset, when the record could be half-changed.
    if (s == kJobConstructed || s == kJobResetting) return rc::kBusy;
    if (!settings_.Current()) return rc::kNotReady;
    // The buffer is the host's: one it cannot write is refused, never written into.
    if (SafeIsBadWritePtr(args[0].byref, sizeof(DevMode))) return rc::kDevModeBuffer;
    // Only the fixed part of the record is copied; no driver part is written into the host's
    // buffer.
    std::memcpy(args[0].byref, &*settings_.Current(), sizeof(DevMode));
    return rc::kOk;
}

int32_t PrinterJobObject::SetDevModeMember(const Variant* args, Variant*) {
    std::lock_guard guard(lock_);
    const auto* given = static_cast<const DevMode*>(args[0].byref);
    // The record's own size fields are the caller's word only: a record that is not ours in
    // size, or that claims a driver part beyond any driver's, is refused before it is copied.
    // The record is the host's: it comes in through the probe, and the driver part it claims
    // must be readable too, although only the fixed part is kept.
    DevMode copy;
    const void* from = given;
    // The fixed part is read through the probe into a local copy; a record that cannot be read
    // gives kDevModeBuffer.
    if (!probe::CopyIn(&from, 1, &copy, sizeof copy)) return rc::kDevModeBuffer;
    // The size must equal the known fixed size, and the driver part is capped: 8192 extra bytes
    // pass, while 8193 are refused.
    if (copy.dmSize != kDevModeSize || copy.dmDriverExtra > 8192) return rc::kDevModeBuffer;
    // The sum is taken in size_t, so a fixed size plus 8192 cannot wrap the way a 16-bit sum
    // could.
    if (SafeIsBadReadPtr(given, size_t{copy.dmSize} + copy.dmDriverExtra)) {
        return rc::kDevModeBuffer;
    }
    const uint16_t s = state_.load();
    // The buffer checks above run before the state check, so a bad record answers kDevModeBuffer
    // in any state. A running page answers kBusy.
    if (s != kJobReady) return s == kJobPrintingPage ? rc::kBusy : RefusedPut(false);
    // A replacement record is refused while field edits are still pending, so the two cannot mix.
    if (settings_.HasPendingEdits()) return rc::kEditsPending;
    copy.dmDriverExtra = 0;  // a foreign driver part is dropped
    settings_.SetReplacement(copy);
    return rc::kOk;
}

int32_t PrinterJobObject::GetPaperMember(const Variant* args, Variant* v) {
    return GetListed(args, binding_.Model().papers, [&](const auto& paper) {
        // The paper's code at the given list index.
        v->uiVal = paper.code;
        return rc::kOk;
    });
}

int32_t PrinterJobObject::GetPaperNameMember(const Variant* args, Variant* v) {
    return GetListed(args, binding_.Model().papers, [&](const auto& paper) {
        // The paper name is converted from UTF-8; an allocation failure answers kOutOfMemory.
        v->bstrVal = BstrFromUtf8(paper.name);
        return v->bstrVal ? rc::kOk : rc::kOutOfMemory;
    });
}

int32_t PrinterJobObject::GetSourceMember(const Variant* args, Variant* v) {
    return GetListed(args, binding_.Model().sources, [&](const auto& source) {
        v->uiVal = static_cast<uint16_t>(source.code);
        return rc::kOk;
    });
}

int32_t PrinterJobObject::GetSourceNameMember(const Variant* args, Variant* v) {
    return GetListed(args, binding_.Model().sources, [&](const auto& source) {
        v->bstrVal = BstrFromUtf8(source.name);
        return v->bstrVal ? rc::kOk : rc::kOutOfMemory;
    });
}

int32_t PrinterJobObject::FindPaperBySizeMember(const Variant* args, Variant* v) {
    // -1 is written before any check, so every refusal leaves -1 in the result.
    v->iVal = -1;
    if (state_.load() == kJobConstructed) return rc::kBusy;
    std::lock_guard guard(lock_);
    if (!binding_.Bound()) return rc::kNotReady;
    // Width in args[0] and length in args[1] are matched by the binding against its papers.
    v->iVal = binding_.FindPaperBySize(args[0].iVal, args[1].iVal);
    return rc::kOk;
}

int32_t PrinterJobObject::GetPaperLengthMember(const Variant* args, Variant* v) {
    return GetPaperOfCode(args, v, true);
}

int32_t PrinterJobObject::GetPaperWidthMember(const Variant* args, Variant* v) {
    return GetPaperOfCode(args, v, false);
}

// ---------------------------------------------------------------------------------------------
// Job status

int32_t PrinterJobObject::GetJobStatusMember(const Variant* args, Variant* v) {
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    std::lock_guard guard(lock_);
    // The job id in args[0] is passed on as signed; the binding's code is the answer and its
    // status goes into v.
    return binding_.JobStatus(static_cast<int32_t>(args[0].ulVal), &v->ulVal);
}

int32_t PrinterJobObject::SetJobStatusMember(const Variant* args, Variant*) {
    if (state_.load() == kJobConstructed) return rc::kWrongState;
    std::lock_guard guard(lock_);
    // The job id in args[0] and the command in args[1] go to the binding, whose code is returned.
    return binding_.ControlJob(static_cast<int32_t>(args[0].ulVal), args[1].ulVal);
}

// ---------------------------------------------------------------------------------------------
// The document

int32_t PrinterJobObject::OpenPrinterMember(const Variant* args, Variant*) {
    std::lock_guard guard(lock_);
    const uint32_t parent = args[0].ulVal;
    // The parent is either 0, for no parent, or a handle to a window.
    if (parent != 0 && KindOfHandle(parent) != HandleKind::kWindow) return rc::kBadArgument;
    const uint16_t s = state_.load();
    if (s != kJobReady) {
        // A job that already holds a document, or is resetting one, answers kDocumentBusy.
        if (s == kJobResetting || s == kJobDocumentOpen || s == kJobPrintingPage) {
            return rc::kDocumentBusy;
        }
        return s == kJobCancelled ? rc::kJobCancelled : rc::kWrongState;
    }
    // Waiting edits must be applied with UpdateInfo or dropped before a document opens, so the
    // document is made from settings that are complete.
    if (settings_.HasWaitingChanges()) return rc::kOpenWithEdits;
    if (!settings_.Current()) return rc::kNotReady;
    // The state reads document open from here on, and every failure below goes back through fail,
    // which restores ready.
    state_.store(kJobDocumentOpen);

    // Undoes the partial open: it destroys the cancel dialog, removes the owner entry when one was
    // registered (owner >= 0), frees the document and returns the job to ready.
    const auto fail = [&](int32_t code, std::unique_ptr<PrinterDocument>& doc, int32_t owner) {
        cancel_.Destroy();
        if (owner >= 0) RemovePrintDcOwner(owner);
        doc.reset();
        state_.store(kJobReady);
        return code;
    };
    PageGeometry page;
    // State 16 is only reached through Open with an application.
    const PrinterDocumentFactory factory = app_->Services().printerDocument;
    std::unique_ptr<PrinterDocument> doc;
    // A missing factory or a page that cannot be measured leaves doc empty, which answers
    // kNoPrinterDc.
    if (factory != nullptr && MeasurePage(binding_.Model(), *settings_.Current(), &page)) {
        doc = factory(binding_.PrinterName(), binding_.Model(), page, *settings_.Current());
    }
    if (!doc) return fail(rc::kNoPrinterDc, doc, -1);
    // The document's DC is registered as owned by this job; a negative index means registration
    // failed.
    const int32_t owner = AddPrintDcOwner(doc->dc()->handle(), this);
    if (owner < 0) return fail(rc::kNotReady, doc, -1);
    // The cancel dialog is a window of the host's GUI thread: off that thread it cannot be
    // made; a process without a GUI prints without it.
    if (const int32_t code = cancel_.Show(app_->Services().outputDialogs, parent); code != rc::kOk)
        return fail(code, doc, owner);

    // The new document replaces the old one only once it is started; until then the reset
    // works on it alone.
    if (const int32_t code = ResetPrinterDC(doc.get()); code != rc::kOk) {
        return fail(code, doc, owner);
    }
    std::string title;
    // The title is the job name when one is set, otherwise the default name, converted to UTF-8.
    if (!Utf8FromWide(jobNameSet_ ? jobName_ : std::u16string(kDefaultJobName), &title)) {
        return fail(rc::kStringConversion, doc, owner);
    }
    if (const int32_t code = loop_.StartDocument(doc, title); code != rc::kOk) {
        return fail(code, doc, owner);
    }
    // The new owner entry replaces any one left from an earlier document.
    if (dcOwnerIndex_ != -1) RemovePrintDcOwner(dcOwnerIndex_);
    dcOwnerIndex_ = owner;
    return rc::kOk;
}

int32_t PrinterJobObject::ClosePrinter(bool jobCancel) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    // Only an open or cancelled document can be closed.
    if (s != kJobDocumentOpen && s != kJobCancelled) return rc::kWrongState;
    // After a cancel the document is aborted whatever the host asked for. The cancel dialog
    // stays up while the document is handed over: the window that started the print takes no
    // input until it is, and a cancel meanwhile stops the transfer.
    const int32_t code = loop_.EndDocument(jobCancel && s != kJobCancelled);
    cancel_.Destroy();
    // The job returns to ready whatever EndDocument answered, and that answer is passed back.
    state_.store(kJobReady);
    if (dcOwnerIndex_ != -1) {
        RemovePrintDcOwner(dcOwnerIndex_);
        dcOwnerIndex_ = -1;
    }
    return code;
}

int32_t PrinterJobObject::ClosePrinterMember(const Variant* args, Variant*) {
    // Any nonzero boolean in args[0] counts as a request to cancel.
    return ClosePrinter(args[0].boolVal != 0);
}

// The job goes when the member returns (Invoke), or, when it is busy, once what keeps it busy
// has ended: freeing it under a running page or dialog would pull it from under them. A page
// printing on the print thread is waited for here, so that Close answers once the job is done
// with; called on the print thread itself (a sink of PrintEnd) it cannot wait for itself, and
// the job goes when that member returns.
int32_t PrinterJobObject::CloseMember(const Variant*, Variant*) {
    // Called through Invoke, users_ is 1 here and becomes kCloseWaiting|1, so Invoke's LeaveUse
    // sees the last user leave and runs TryClose.
    users_.fetch_or(kCloseWaiting);
    // Waits for a print thread other than the calling one, so that its own TryClose can delete the
    // job.
    JoinPrintThread();
    return rc::kOk;
}

int32_t PrinterJobObject::CancelPrintJob() {
    uint16_t s = state_.load();
    // Only an open document or a running page can be cancelled.
    if (!IsDocumentState(s)) return rc::kNotReady;
    // The host hears of the cancel while the job still has its old state; a Close from its
    // sink waits for the cancel to end, and a release of the application for the job's close.
    ApplicationHold hold(app_);
    // Raising users_ defers a Close made from the cancel sink until LeaveUse below.
    users_.fetch_add(1);
    if (app_ != nullptr) {
        Variant arg = VariantDispatch(this);
        InvokeArgs args{&arg, 1};
        app_->FireEvent(KPM_EVENT_PRINTER_JOB_PRINT_CANCEL, &args);
    }
    // The page loop's end and this cancel both change the state by compare-and-swap, so a
    // cancel that lands while a page ends is never overwritten.
    int32_t result = rc::kNotReady;
    // On failure compare_exchange_weak reloads s. If a page ended meanwhile, printing page becomes
    // document open and the next try still cancels; if the state left the document states, the
    // loop ends with kNotReady.
    while (IsDocumentState(s)) {
        if (state_.compare_exchange_weak(s, kJobCancelled)) {
            result = rc::kOk;
            break;
        }
    }
    // The result is kept in a local because LeaveUse may delete the job.
    LeaveUse();
    return result;
}

// ---------------------------------------------------------------------------------------------
// The printer selection dialog

int32_t PrinterJobObject::ShowPrtSelectDlgMember(const Variant* args, Variant* v) {
    std::string name;
    std::optional<DevMode> settings;
    PrinterSelectDialog::Layout layout;
    uint16_t copiesLimit = 0;
    {
        std::lock_guard guard(lock_);
        const uint16_t s = state_.load();
        // The dialog is offered only while ready.
        if (s != kJobReady) return s == kJobCancelled ? rc::kJobCancelled : rc::kWrongState;
        state_.store(kJobSelecting);
        name = binding_.PrinterName();
        settings = settings_.Current();
        layout = settings_.SelectionLayout();
        copiesLimit = binding_.CopiesLimit();
    }
    // The job stays in state 32 while the dialog runs, without its lock: other members are
    // refused by the state rather than kept waiting for the user.
    const auto finish = [this](int32_t code) {
        state_.store(kJobReady);
        return code;
    };
    PrinterSelectDialog dialog;
    // Initialise gets the current settings when there are any, otherwise null; it gets the current
    // layout and the copies limit too.
    if (!dialog.Initialise(name, settings ? &*settings : nullptr, layout, copiesLimit)) {
        return finish(rc::kSelectNotPrepared);
    }
    const uint32_t parent = args[0].ulVal;
    // Without an application or a dialog runner, the result is kFailed and the member answers
    // kSelectFailed.
    const auto run = app_ != nullptr ? app_->Services().outputDialogs.runPrinterSelect : nullptr;
    const int32_t end =
        run != nullptr ? run(&dialog, parent ? WindowFromHandle(parent) : nullptr, args[1].ulVal)
                       : PrinterSelectDialog::kFailed;
    // Only kEndOk goes on to rebind. A user's cancel answers kOk with a false result, and the
    // other ends map to their own codes, each after finish has restored ready.
    switch (end) {
        case PrinterSelectDialog::kEndOk:
            break;
        case PrinterSelectDialog::kEndCancel:
            v->boolVal = 0;
            return finish(rc::kOk);
        case PrinterSelectDialog::kNoLists:
            return finish(rc::kSelectNoLists);
        case PrinterSelectDialog::kQueryFailed:
            return finish(rc::kSelectQueryFailed);
        default:
            return finish(rc::kSelectFailed);
    }

    // lock_ is taken again only for applying the user's choice.
    std::lock_guard guard(lock_);
    if (dialog.OutputPaper()) settings_.TakeChosenLayout(dialog.Chosen());
    // Everything the new printer needs is read and checked before anything of the job is
    // replaced, so that a failure leaves the job on its old printer whole.
    PrinterModel model;
    if (PrinterBinding::Query(dialog.PrinterName(), &model) != rc::kOk)
        return finish(rc::kNotReady);
    PageGeometry page;
    // The page must be measurable with the dialog's settings merged into the new model before the
    // job is changed.
    if (!MeasurePage(model, PrinterSettingsEditor::MergedForPrinter(model, dialog.Settings()),
                     &page)) {
        return finish(rc::kNotReady);
    }
    bool nameOk = false, driverOk = false, portOk = false;
    std::u16string wide = WideFromUtf8(dialog.PrinterName(), &nameOk);
    std::u16string driver = WideFromUtf8(dialog.DriverName(), &driverOk);
    std::u16string port = WideFromUtf8(dialog.PortName(), &portOk);
    // All three names must convert to UTF-16, or the job keeps its old names.
    if (!nameOk || !driverOk || !portOk) return finish(rc::kNotReady);
    binding_.SetNames(dialog.PrinterName(), std::move(wide), std::move(driver), std::move(port));
    if (const int32_t code = BindPrinterModel(std::move(model), dialog.Settings());
        code != rc::kOk) {
        return finish(code);
    }
    // Reached only after the new printer is bound and its settings applied.
    v->boolVal = 1;
    return finish(rc::kOk);
}

// ---------------------------------------------------------------------------------------------
// Printing a page

int32_t PrinterJobObject::PrintPage(PageSource& source) {
    {
        std::lock_guard guard(lock_);
        uint16_t s = state_.load();
        // Pending GUI events are pumped once before the refusal: ready answers kWrongState and
        // cancelled answers kJobCancelled.
        if (s == kJobReady || s == kJobCancelled) {
            PumpGuiEvents();
            return s == kJobReady ? rc::kWrongState : rc::kJobCancelled;
        }
        // Re-entered from a pump, or called while the job is busy otherwise: nothing printed,
        // nothing changed.
        if (s != kJobDocumentOpen || !state_.compare_exchange_strong(s, kJobPrintingPage)) {
            return s == kJobCancelled ? rc::kJobCancelled : rc::kBusy;
        }
    }
    // The page runs without lock_. Other members see printing page and are refused rather than
    // blocked, and CancelPrintJob can switch the state meanwhile.
    const int32_t result = loop_.RunPage(source);
    // The end of the page gives the document back unless a cancel came meanwhile; the cancel's
    // own compare-and-swap and this one never overwrite each other.
    uint16_t expected = kJobPrintingPage;
    // Moves the state back to document open only if it still reads printing page; a cancel made
    // during the page stays.
    state_.compare_exchange_strong(expected, kJobDocumentOpen);
    // Only a page that succeeded is counted, under lock_, even when a cancel came during it.
    if (result == rc::kOk) {
        std::lock_guard guard(lock_);
        loop_.CountPage();
    }
    return result;
}

int32_t PrinterJobObject::PrintReport(ScriptableObject* report) {
    // The page source lives for exactly one PrintPage call.
    ReportPageSource page(report);
    return PrintPage(page);
}

// Joins the last print thread outside the thread lock (its PrintEnd sink may be calling Print).
void PrinterJobObject::ReleaseThread() {
    std::thread done;
    std::shared_ptr<std::atomic<bool>> ended;
    {
        std::lock_guard guard(threadLock_);
        // The thread and its flag are moved out under threadLock_, so a new thread can be stored
        // while this one is joined.
        done = std::move(printThread_);
        ended = std::move(threadEnded_);
    }
    if (!done.joinable()) return;
    // A thread cannot join itself, since std::thread::join on the calling thread throws, so that
    // case is handed off below.
    if (done.get_id() != std::this_thread::get_id()) {
        done.join();
        return;
    }
    // The job is being closed on its own print thread, which touches the job no more but is
    // still inside the application's event list: the application joins it before it goes.
    if (app_ != nullptr) {
        app_->KeepEndingThread(std::move(done), std::move(ended));
    } else {
        KeepOrphanThread(std::move(done));  // a job without an application fires nothing
    }
}

void PrinterJobObject::JoinPrintThread() {
    std::thread running;
    {
        std::lock_guard guard(threadLock_);
        // Returns without waiting when there is no thread, or when the caller is the print thread
        // itself.
        if (!printThread_.joinable() || printThread_.get_id() == std::this_thread::get_id()) {
            return;
        }
        running = std::move(printThread_);
        // The ended flag is dropped because this caller joins the thread now.
        threadEnded_.reset();
    }
    running.join();
}

int32_t PrinterJobObject::PrintMember(const Variant* args, Variant*) {
    auto* report = static_cast<ScriptableObject*>(args[0].pdispVal);
    // In synchronous mode the report is printed on the caller's thread and its result is returned
    // directly.
    if (!asyncMode_) return PrintReport(report);
    {
        std::lock_guard guard(threadLock_);
        // A busy thread is refused first, without joining, because it may run for a whole page.
        if (threadBusy_) return rc::kPrintThreadBusy;
    }
    // A finished thread is joined or handed off before the next one is stored.
    ReleaseThread();
    std::lock_guard guard(threadLock_);
    // Checked again under the lock, because another caller may have started a thread after the
    // first check.
    if (threadBusy_) return rc::kPrintThreadBusy;
    threadBusy_ = true;
    // Each thread is given its own job and report.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        printThread_ = std::thread([this, report, ended] {
            // Set when the thread has nothing left to do, whichever way it leaves.
            struct MarkEnded {
                std::atomic<bool>& flag;
                ~MarkEnded() { flag.store(true); }
            } mark{*ended};
            // app_ is read after the page and before threadBusy_ is cleared, which is the last
            // point at which the job is known to be alive.
            const int32_t result = PrintReport(report);
            ApplicationObject* const app = app_;
            {
                std::lock_guard threadGuard(threadLock_);
                threadBusy_ = false;
            }
            // A Close that came while the page printed is done now (or by the Close itself,
            // which waits for this thread), and the host that asked for it hears no more of
            // the job.
            if (TryClose()) return;
            // A Close is waiting but another user is still inside; that user's LeaveUse closes the
            // job, so no event fires.
            if ((users_.load() & kCloseWaiting) != 0) return;
            // After the event nothing of the job is touched: a sink may close it.
            if (app != nullptr) {
                // PrintEnd carries the job and the page's result code.
                Variant event[2] = {VariantDispatch(this), VariantI4(result)};
                InvokeArgs eventArgs{event, 2};
                app->FireEvent(KPM_EVENT_PRINTER_JOB_PRINT_END, &eventArgs);
            }
        });
    } catch (const std::system_error&) {
        threadBusy_ = false;
        return rc::kPrintThreadFailed;
    }
    threadEnded_ = std::move(ended);
    // kPrintStarted tells the host the real result arrives with the PrintEnd event.
    return rc::kPrintStarted;
}

int32_t PrinterJobObject::PrintRecordedPage(bool file, const Variant* args) {
    // The recorded-page service belongs to the application, so a job without one answers
    // kNotImplemented.
    if (app_ == nullptr) return rc::kNotImplemented;
    std::unique_ptr<PageSource> page;
    // file chooses between the file and preview sources; args[0] is the object and args[1] a value
    // passed on unchanged.
    if (const int32_t code = MakeRecordedPageSource(
            app_->Services().recordedPages, file, static_cast<ScriptableObject*>(args[0].pdispVal),
            args[1].ulVal, &page);
        code != rc::kOk) {
        return code;
    }
    return PrintPage(*page);
}

// Lets the report measure itself on the printer's information context (its controls fit their
// texts to this printer's fonts and resolution) while a document is open; nothing is printed.
// The states without an answer of their own (1, 32, 64, 256) answer -10301 and draw nothing.
int32_t PrinterJobObject::DrawReportOnPrinterMember(const Variant* args, Variant*) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s == kJobCancelled) return rc::kJobCancelled;
    if (s != kJobDocumentOpen) return rc::kWrongState;
    ReportObject* report = AsReport(static_cast<ScriptableObject*>(args[0].pdispVal));
    if (report == nullptr) return rc::kBadArgument;
    if (!binding_.Info()) return rc::kNotReady;
    // The report is locked for the whole draw and unlocked on each path after it.
    LockReportUse(report);
    int32_t result = rc::kReportPaperFailed;
    const int16_t paper = GetPaperSizeCode(report);
    const int16_t orientation = GetPaperOrientation(report);
    // Draws only for a positive paper code with orientation 1 or 2. Paper 9 with orientation 1
    // draws, while paper 0, or orientation 3, answers kReportPaperFailed.
    if (paper > 0 && (orientation == 1 || orientation == 2)) {
        result = report->Draw(nullptr, binding_.Info()->handle(), 0, 0, 0, 0, 0, 0x20000000);
    }
    UnlockReportUse(report);
    return result;
}

int32_t PrinterJobObject::FilePrintMember(const Variant* args, Variant*) {
    return PrintRecordedPage(true, args);
}

int32_t PrinterJobObject::PreviewPrintMember(const Variant* args, Variant*) {
    return PrintRecordedPage(false, args);
}

int32_t PrinterJobObject::AbortProc() {
    // Answers 0 once the job is cancelled and 1 otherwise.
    return state_.load() == kJobCancelled ? 0 : 1;
}

int32_t PrinterJobObject::PrintAbortProc() {
    // Pending GUI events are pumped first, so a cancel they deliver is seen by this same call.
    PumpGuiEvents();
    return AbortProc();
}

// ---------------------------------------------------------------------------------------------
// Factories

ScriptableObject* NewPrinterJob() {
    // nothrow new gives null when memory runs out; the new job stays constructed until Open.
    return new (std::nothrow) PrinterJobObject();
}

int32_t OpenPrinterJob(ScriptableObject* job, ApplicationObject* app,
                       const plat::OleChar* printerName) {
    // An object of another class is refused with kBadArgument rather than opened.
    auto* printer = dynamic_cast<PrinterJobObject*>(job);
    if (printer == nullptr) return rc::kBadArgument;
    return printer->Open(app, printerName);
}

}  // namespace kp
