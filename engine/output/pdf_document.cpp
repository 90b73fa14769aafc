/*
 * Lets a script write a PDF file page by page. The object moves between idle, open and adding-page
 * states: PdfOpen creates the file, and PdfAddPage has a report draw into an EMF metafile recorded
 * against a reference device context, then converts that metafile into a PDF page. PdfClose writes
 * the five document texts and frees the writer's tables. Properties and methods are reached by
 * member id through Invoke and the two row tables. Members 518 and 519 refuse text holding
 * full-width characters, which is checked against the sorted Unicode range table.
 */
#include "engine/output/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/application.h"
#include "engine/core/class_info.h"
#include "engine/core/object_signature.h"
#include "engine/include/member_table.h"
#include "engine/include/units.h"
#include "engine/output/pdf_translate.h"
#include "platform/gdi/emf_recorder.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/handles.h"

namespace kp {

using plat::Variant;

namespace {

// An inclusive range of code points. kFullWidth must stay sorted by first and free of overlaps,
// because IsFullWidth searches it by binary search.
struct CodeRange {
    char32_t first;
    char32_t last;
};
// Unicode 15.0 East Asian Width F and W (EastAsianWidth.txt): what the system's character
// typing calls full-width.
constexpr CodeRange kFullWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E3},   {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},
    {0x4E00, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},   {0xFE54, 0xFE66},
    {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155}, {0x1B164, 0x1B167},
    {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// upper_bound finds the first range starting after c, so only the range just before it can hold c.
// For 0x3042 that range is {0x3041, 0x3096} and the answer is true; for 0x3097 it is the same
// range and the answer is false; anything below 0x1100 has no earlier range and is false.
bool IsFullWidth(char32_t c) {
    auto it = std::upper_bound(std::begin(kFullWidth), std::end(kFullWidth), c,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != std::begin(kFullWidth) && c <= (it - 1)->last;
}

// Walks the UTF-16 text, joining a high surrogate and the low surrogate after it into one code
// point. For example, 0xD840 0xDC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000, which is
// full-width. An unpaired surrogate is tested as it stands and lies outside every range.
bool HasFullWidth(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (IsFullWidth(c)) return true;
    }
    return false;
}

// A null string in the Variant becomes empty text, so a missing text argument stores "".
std::u16string TextOf(const Variant& v) {
    return v.bstrVal != nullptr ? std::u16string(plat::BstrView(v.bstrVal)) : std::u16string();
}

// Pixels of a length in 0.1 mm at dpi, rounded half up.
int32_t Pixels(int32_t tenthMm, int32_t dpi) {
    // For example, 2100 tenths of a millimetre at 96 dpi gives 2100 * 96 / 254 = 793.70, which
    // rounds to 794 pixels.
    return int32_t(std::floor(double(tenthMm) * dpi / 254.0 + 0.5));
}

// Whatever happens in a page, the state, the report's use and the clip go back.
class PageGuard {
  public:
    // Enters the adding-page state and counts one use of the report. The destructor puts back
    // kOpen and drops the use on every return from PdfAddPage, early failures included. It
    // restores kOpen rather than the earlier state, so it is only made while the document is open.
    // access_ is a reference and must outlive the guard.
    PageGuard(int16_t& state, ScriptableObject* report, const PdfReportAccess& access)
        : state_(state), report_(report), access_(access) {
        state_ = PdfDocumentObject::kAddingPage;
        if (access_.use) access_.use(report_, +1);
    }
    ~PageGuard() {
        state_ = PdfDocumentObject::kOpen;
        if (access_.use) access_.use(report_, -1);
    }
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

  private:
    int16_t& state_;
    ScriptableObject* report_;
    const PdfReportAccess& access_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

PdfDocumentObject::PdfDocumentObject(ApplicationObject* owner)
    : PdfDocumentObject(owner,
                        owner != nullptr ? owner->Services().pdfReports : PdfReportAccess{}) {}

// Takes the report access explicitly. The owner-only constructor passes the owner's services, or
// an empty access when there is no owner, which makes PdfAddPage answer kNotImplemented.
PdfDocumentObject::PdfDocumentObject(ApplicationObject* owner, const PdfReportAccess& reports)
    : owner_(owner), reports_(reports) {}

// Takes the document off its owner's list, so the owner keeps no pointer to a destroyed document.
PdfDocumentObject::~PdfDocumentObject() {
    if (owner_ != nullptr) owner_->UnregisterPdfDocument(this);
}

// out is cleared before any other failure, so a caller never keeps a stale pointer. The interfaces
// answered are the owner's.
int32_t PdfDocumentObject::QueryInterface(const InterfaceId* iid, void** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (owner_ == nullptr) return rc::kNotReady;
    return owner_->QueryInterface(iid, out);
}

int32_t PdfDocumentObject::AddRef() {
    std::lock_guard guard(lock_);
    return ++refs_;
}

// The count drops under the lock, but the delete happens only after the lock is released, because
// lock_ is a member that dies with the object.
int32_t PdfDocumentObject::Release() {
    int32_t left;
    {
        std::lock_guard guard(lock_);
        left = --refs_;
    }
    if (left > 0) return left;
    delete this;
    return 0;
}

// The document has no class information of its own; it answers with the printer job's.
int32_t PdfDocumentObject::GetTypeInfo(ClassInfo** out) {
    if (owner_ == nullptr) return rc::kNotReady;
    return owner_->Classes().ClassInfoQueryInterface(&iid::kPrinterJob, out);
}

// PDF_FIELD binds a member field to its property row. PDF_SWITCH adds CheckIdle, so a switch
// changes only while no file is open, and stores any true value as 1.
#define PDF_FIELD(FIELD, ...) KP_FIELD(PdfDocumentObject, FIELD, __VA_ARGS__)
#define PDF_SWITCH(FIELD) \
    PDF_FIELD(FIELD, .check = &PdfDocumentObject::CheckIdle, .boolStore = BoolStore::kOne)

// The switches are answered as 1, not as the Variant's true; 517 is put as VT_UI2 and answered
// as VT_UI1.
const PropertyRow<PdfDocumentObject> PdfDocumentObject::kProperties[] = {
    {KP_PROPERTY(PDF_DOCUMENT, STATE), KP_FIELD_GET(PdfDocumentObject, state_)},
    {KP_PROPERTY(PDF_DOCUMENT, CREATOR), PDF_FIELD(creator_)},
    {KP_PROPERTY(PDF_DOCUMENT, TITLE), PDF_FIELD(title_)},
    {KP_PROPERTY(PDF_DOCUMENT, SUBJECT), PDF_FIELD(subject_)},
    {KP_PROPERTY(PDF_DOCUMENT, AUTHOR), PDF_FIELD(author_)},
    {KP_PROPERTY(PDF_DOCUMENT, KEYWORDS), PDF_FIELD(keywords_)},
    {KP_PROPERTY(PDF_DOCUMENT, VALUE506), &PdfDocumentObject::Get506, &PdfDocumentObject::Put506},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH507), PDF_SWITCH(switch507_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH508), PDF_SWITCH(switch508_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH509), PDF_SWITCH(switch509_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH510), PDF_SWITCH(switch510_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH511), PDF_SWITCH(switch511_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH512), PDF_SWITCH(switch512_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH513), PDF_SWITCH(switch513_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH514), PDF_SWITCH(switch514_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH515), PDF_SWITCH(switch515_)},
    {KP_PROPERTY(PDF_DOCUMENT, SWITCH516), PDF_SWITCH(switch516_)},
    {KP_PROPERTY(PDF_DOCUMENT, VALUE517),
     PDF_FIELD(mode517_, .max = 2, .check = &PdfDocumentObject::CheckIdle), plat::VT_UI1},
    {KP_PROPERTY(PDF_DOCUMENT, VALUE518), &PdfDocumentObject::Get518<0>,
     &PdfDocumentObject::Put518<0>},
    {KP_PROPERTY(PDF_DOCUMENT, VALUE519), &PdfDocumentObject::Get518<1>,
     &PdfDocumentObject::Put518<1>},
};

#undef PDF_SWITCH
#undef PDF_FIELD

// Together with kProperties, this must cover every member of the class; Invoke's static_assert
// checks the count.
const MethodRow<PdfDocumentObject> PdfDocumentObject::kMethods[] = {
    {KP_METHOD(PDF_DOCUMENT, PDF_OPEN), &PdfDocumentObject::PdfOpenMember},
    {KP_METHOD(PDF_DOCUMENT, PDF_CLOSE), &PdfDocumentObject::PdfCloseMember},
    {KP_METHOD(PDF_DOCUMENT, PDF_ADD_PAGE), &PdfDocumentObject::PdfAddPageMember},
    {KP_METHOD(PDF_DOCUMENT, PDF_RELEASE), &PdfDocumentObject::PdfReleaseMember},
};

// The hold keeps the owner alive for the whole call, and GuardedCall wraps argument probing and
// dispatch together.
int32_t PdfDocumentObject::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                                  Variant* result) {
    static_assert(std::size(kProperties) + std::size(kMethods) == KP_MEMBER_COUNT(PDF_DOCUMENT));
    // A page drawn here may fire its objects' events, and a sink may release the application.
    ApplicationHold hold(owner_);
    return GuardedCall([&]() -> int32_t {
        // Unlike the other classes, an argument block that cannot be read is a bad pointer here.
        std::span<const Variant> given;
        if (const int32_t code = ProbeCall(args, result, kind, &given, true); code != rc::kOk) {
            return code;
        }
        return DispatchProbed<PdfDocumentObject>(*this, kProperties, kMethods, memberId, kind,
                                                 given, result);
    });
}

// Used as the put check of the switches and of 517, so those values are fixed while a file is
// open.
int32_t PdfDocumentObject::CheckIdle() {
    return state_ != kIdle ? rc::kWrongState : rc::kOk;
}

// Members 506 to 519 are kept and read back; nothing of them reaches the file.
int32_t PdfDocumentObject::Get506(Variant* value) {
    std::lock_guard guard(lock_);
    // An empty text answers kOk without setting bstrVal, so the caller's result stays as it came.
    if (text506_.empty()) return rc::kOk;
    value->bstrVal = plat::BstrAllocView(text506_);
    return value->bstrVal != nullptr ? rc::kOk : rc::kTextCopyFailed;
}

int32_t PdfDocumentObject::Put506(const Variant& argument) {
    std::lock_guard guard(lock_);
    if (state_ != kIdle) return rc::kWrongState;
    // Copying the text allocates, so an allocation failure becomes a result code instead of
    // escaping Invoke.
    try {
        text506_ = TextOf(argument);
    } catch (const std::bad_alloc&) {
        return rc::kTextAllocFailed;
    }
    return rc::kOk;
}

template <size_t index>
int32_t PdfDocumentObject::Get518(Variant* value) {
    std::lock_guard guard(lock_);
    // A null pointer means the text was never put; it reads back like empty text.
    const auto& text = text518_[index];
    if (text == nullptr || text->empty()) return rc::kOk;
    value->bstrVal = plat::BstrAllocView(*text);
    return value->bstrVal != nullptr ? rc::kOk : rc::kTextCopyFailed;
}

template <size_t index>
int32_t PdfDocumentObject::Put518(const Variant& argument) {
    std::lock_guard guard(lock_);
    if (state_ != kIdle) return rc::kWrongState;
    const std::u16string value = TextOf(argument);
    // A rejected text leaves the earlier value in place.
    if (HasFullWidth(value)) return rc::kBadArgument;
    try {
        text518_[index] = std::make_shared<const std::u16string>(value);
    } catch (const std::bad_alloc&) {
        return rc::kTextAllocFailed;
    }
    return rc::kOk;
}

int32_t PdfDocumentObject::PdfOpenMember(const Variant* args, Variant*) {
    // Any nonzero boolVal counts as permission to overwrite an existing file.
    return PdfOpen(args[0].bstrVal, args[1].boolVal != 0);
}

int32_t PdfDocumentObject::PdfCloseMember(const Variant*, Variant*) {
    return PdfClose();
}

int32_t PdfDocumentObject::PdfAddPageMember(const Variant* args, Variant*) {
    return PdfAddPage(static_cast<ScriptableObject*>(args[0].pdispVal),
                      static_cast<ScriptableObject*>(args[1].pdispVal));
}

// Destroyed outside its own lock; the dispatch touches only the caller's result afterwards.
int32_t PdfDocumentObject::PdfReleaseMember(const Variant*, Variant*) {
    delete this;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------

int32_t PdfDocumentObject::PdfOpen(const plat::OleChar* path, bool overwrite) {
    std::lock_guard guard(lock_);
    // Only an idle document opens. Each failure after AllocateTables frees the tables again, so an
    // idle document never holds any.
    if (state_ != kIdle) return rc::kPdfWrongState;
    const std::u16string_view wide = path != nullptr ? plat::BstrView(path) : std::u16string_view();
    if (wide.empty()) return rc::kEmptyPath;
    if (int rc = writer_.AllocateTables(); rc != rc::kOk) return rc;
    // Fonts from an earlier document must not carry into this file.
    fonts_.Clear();
    // File paths are UTF-8 here.
    std::string file;
    if (!plat::Utf8FromWide(wide, &file)) {
        writer_.FreeTables();
        return rc::kNoAnsiPath;
    }
    const int rc = writer_.CreateFile(file, overwrite);
    if (rc != rc::kOk) {
        writer_.FreeTables();
        return rc;
    }
    state_ = kOpen;
    return rc::kOk;
}

int32_t PdfDocumentObject::PdfClose() {
    std::lock_guard guard(lock_);
    // Closing is refused while a page is being drawn. After FinishFile, the tables are freed and
    // the state returns to idle whatever FinishFile answered.
    if (state_ == kAddingPage) return rc::kPageBeingAdded;
    if (!writer_.IsOpen()) return rc::kPdfPosition;
    // The texts are handed over in the order creator, title, subject, author, keywords.
    const std::u16string* texts[5] = {&creator_, &title_, &subject_, &author_, &keywords_};
    const int rc = writer_.FinishFile(texts, fonts_);
    writer_.FreeTables();
    fonts_.Clear();
    state_ = kIdle;
    return rc;
}

// With no job, a screen information context is made and owned by screen, which the caller must
// keep alive while dc is used. With a job, the job's device context handle is read as a 4-byte
// integer member.
int32_t PdfDocumentObject::ReferenceDc(ScriptableObject* job, plat::DeviceContext** dc,
                                       std::unique_ptr<plat::DeviceContext>& screen) {
    if (job == nullptr) {
        try {
            screen = std::make_unique<plat::InfoDc>(plat::DeviceInfo::Screen());
        } catch (const std::bad_alloc&) {
            return rc::kNoScreenDc;
        }
        *dc = screen.get();
        return rc::kOk;
    }
    // The job's device context is its member 1035.
    Variant value{};
    const int32_t rc = job->Invoke(KPM_PRINTER_JOB_HDC, kInvokeGet, nullptr, &value);
    if (rc != rc::kOk) {
        plat::VariantClear(&value);
        return rc;
    }
    if (value.vt != plat::VT_I4 && value.vt != plat::VT_UI4) {
        // An answer of another type may own memory (a string): give it back.
        plat::VariantClear(&value);
        return rc::kJobUnreadable;
    }
    *dc = plat::DcFromHandle(plat::HDC(value.ulVal));
    return *dc != nullptr ? rc::kOk : rc::kNotReady;
}

int32_t PdfDocumentObject::PdfAddPage(ScriptableObject* job, ScriptableObject* report) {
    std::lock_guard guard(lock_);
    // A page can only be added between PdfOpen and PdfClose, and never while another page is being
    // added.
    if (state_ != kOpen) return rc::kPdfWrongState;
    if (!CheckObjectSignature(report, signature::kReport)) return rc::kBadArgument;
    const PdfReportAccess& access = reports_;
    if (access.paper == nullptr || access.draw == nullptr) return rc::kNotImplemented;

    plat::DeviceContext* reference = nullptr;
    std::unique_ptr<plat::DeviceContext> screen;
    if (int32_t rc = ReferenceDc(job, &reference, screen); rc != rc::kOk) return rc;

    // The guard is made only after the reference context is found, so failures before it leave the
    // state and the report's use unchanged.
    PageGuard page(state_, report, access);
    int32_t paperWidth = 0, paperLength = 0, orientation = 0;
    if (access.paper(report, &paperWidth, &paperLength, &orientation) != rc::kOk) {
        return rc::kPaperUnreadable;
    }
    // Orientation 1 keeps the paper as given; any other value swaps the sides. A 2100 by 2970
    // sheet becomes 2970 wide and 2100 high.
    const int32_t width = orientation == 1 ? paperWidth : paperLength;
    const int32_t height = orientation == 1 ? paperLength : paperWidth;

    int32_t dpiX = 96, dpiY = 96;
    GetDeviceDotsPerInch(DeviceMetricsOf(*reference), &dpiX, &dpiY);
    const int32_t pixelWidth = Pixels(width, dpiX), pixelHeight = Pixels(height, dpiY);
    // Clips the drawing to the page in device pixels, so the report cannot draw past the paper.
    plat::GdiObject clip(plat::CreateRectRgn(0, 0, pixelWidth, pixelHeight));

    std::vector<uint8_t> metafile;
    {
        std::lock_guard drawing(owner_ != nullptr ? owner_->DrawingLock() : lock_);
        // width * 10 turns tenths into hundredths of a millimetre: 2100 becomes 21000. The frame
        // is then taken into the reference context's logical units.
        plat::POINT corners[2] = {{0, 0}, {width * 10, height * 10}};
        reference->DPtoLP(corners);
        const plat::RECT frame{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        plat::EmfRecorder recorder(reference->device(), frame, u"KelvaprintV3.0");
        // A 1:1 isotropic mapping with zero origins makes the recorded coordinates equal device
        // pixels, matching the clip and the drawing rectangle.
        recorder.SetMapMode(plat::kMmIsotropic);
        recorder.SetWindowOrgEx(0, 0);
        recorder.SetViewportOrgEx(0, 0);
        recorder.SetWindowExtEx(1, 1);
        recorder.SetViewportExtEx(1, 1);
        recorder.SelectClipRgn(clip.get());
        // The region handle is released right after it is selected and is not used again.
        clip.reset();
        const int32_t drawn = access.draw(report, &recorder, reference,
                                          plat::RECT{0, 0, pixelWidth, pixelHeight}, kPdfDrawFlags);
        // The clip is taken off and the metafile closed before the draw result is checked, so a
        // failed draw still ends the recording.
        recorder.SelectClipRgn(0);
        metafile = recorder.Close();
        if (drawn != rc::kOk) return drawn;
    }
    // An empty recording cannot be converted, so it fails here rather than in the converter.
    if (metafile.empty()) return rc::kBadMetafile;
    // The page is converted at its size in hundredths of a millimetre, into the open writer and
    // the document's shared font set.
    return ConvertMetafilePage(writer_, fonts_, metafile, width * 10, height * 10);
}

// ---------------------------------------------------------------------------------------------

ScriptableObject* NewPdfDocument(ApplicationObject* owner) {
    // With nothrow, an allocation failure returns null instead of throwing into the caller.
    return new (std::nothrow) PdfDocumentObject(owner);
}

void AddPdfDocumentServices(EngineServices& services) {
    // Registers the factory, so the engine's children services can make PDF documents.
    services.children.newPdfDocument = &NewPdfDocument;
}

}  // namespace kp
