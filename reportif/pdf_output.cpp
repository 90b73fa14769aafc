/*
 * Writes a PDF file through the engine's PDF document object. Open creates the document from the
 * application object and opens the file, AddPage appends one page per loaded report, and Close
 * finishes the file. The destructor releases the document whether or not Close ran. All engine
 * calls go through Call, and each failure is recorded with NoteFailure before returning null or
 * false.
 */
#include <vector>

#include "engine/include/kpengn_members.h"
#include "reportif/kpcif_internal.h"

namespace kpcif {
namespace {

using kp::ScriptableObject;
using namespace plat;

int32_t Call(ScriptableObject* object, int32_t id, std::initializer_list<Variant> list,
             Variant* result = nullptr) {
    // The list is copied so InvokeArgs gets a non-const array; an empty list passes null with a
    // count of 0.
    std::vector<Variant> args(list);
    kp::InvokeArgs invokeArgs{args.empty() ? nullptr : args.data(),
                              static_cast<uint32_t>(args.size())};
    // Gives the engine a result slot when the caller asks for none.
    Variant local{};
    // The engine's own objects and our arguments: the road without the probes (kpcif.cpp).
    return object->InvokeTrusted(id, kp::kInvokeMethod, &invokeArgs,
                                 result != nullptr ? result : &local);
}

}  // namespace

std::unique_ptr<PdfOutput> PdfOutput::Open(const std::string& path) {
    ScriptableObject* app = Application();
    if (app == nullptr) return nullptr;
    Variant created{};
    if (int32_t code = Call(app, KPM_APPLICATION_CREATE_PDF_DOCUMENT, {}, &created); code != 0) {
        NoteFailure(code, "PdfOutput");
        return nullptr;
    }
    auto* document = static_cast<ScriptableObject*>(created.pdispVal);
    UniqueBstr name(BstrFromUtf8(path));
    // A path that cannot be converted takes the same failure path, so the document is still
    // released.
    int32_t code = name != nullptr ? 0 : kp::rc::kBadArgument;
    if (code == 0)
        code =
            Call(document, KPM_PDF_DOCUMENT_PDF_OPEN, {VariantBstr(name.get()), VariantBool(true)});
    if (code != 0) {
        NoteFailure(code, "PdfOutput");
        Call(document, KPM_PDF_DOCUMENT_PDF_RELEASE, {});
        return nullptr;
    }
    return std::unique_ptr<PdfOutput>(new PdfOutput(document));
}

PdfOutput::~PdfOutput() {
    // An unfinished file goes with its document.
    Call(document_, KPM_PDF_DOCUMENT_PDF_RELEASE, {});
}

bool PdfOutput::AddPage(uint32_t report) {
    ScriptableObject* page = ObjectOf(report, HandleKind::kReport);
    if (page == nullptr || closed_) {
        NoteFailure(4, "PdfOutput::AddPage");
        return false;
    }
    if (int32_t code = Call(document_, KPM_PDF_DOCUMENT_PDF_ADD_PAGE,
                            {VariantDispatch(nullptr), VariantDispatch(page)});
        code != 0) {
        NoteFailure(code, "PdfOutput::AddPage");
        return false;
    }
    ++pages_;
    return true;
}

bool PdfOutput::Close() {
    if (closed_) return false;
    // Set before the call, so a failed Close is not retried and AddPage refuses afterwards.
    closed_ = true;
    if (int32_t code = Call(document_, KPM_PDF_DOCUMENT_PDF_CLOSE, {}); code != 0) {
        NoteFailure(code, "PdfOutput::Close");
        return false;
    }
    return true;
}

}  // namespace kpcif
