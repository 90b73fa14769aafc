/*
 * Exposes a print preview to script hosts. The property and method tables route each member to the
 * preview core, and Invoke dispatches through them after checking the object's signature and the
 * call's arguments. The object keeps no reference count of its own. AddRef, Release and every
 * interface other than the preview's go to the application passed to Initialize. One scripted
 * member sits outside the tables and deletes the object. The printer job reaches the recorded
 * pages through LockPages, PlayPage and UnlockPages, and the functions at the end register
 * creation, initialization and page sources in the engine services.
 */
#include "engine/preview/preview_object.h"

#include <new>

#include "engine/core/application.h"
#include "engine/include/member_table.h"
#include "engine/output/printer_job.h"
#include "engine/preview/recorded_page_source.h"

namespace kp {

using plat::Variant;
using plat::VT_BOOL;
using plat::VT_BSTR;
using plat::VT_DISPATCH;
using plat::VT_EMPTY;
using plat::VT_I4;
using plat::VT_UI2;
using plat::VT_UI4;
using preview::PreviewCore;

const PropertyRow<PreviewCore> PreviewObject::kProperties[] = {
    KP_PREVIEW_CORE_ROWS(PREVIEW),
    {KP_PROPERTY(PREVIEW, STATUS), KP_FIELD_GET(PreviewCore, state_, .lock = kLockPut)},
    {KP_PROPERTY(PREVIEW, REPORT_INDEX_LEVEL), &PreviewCore::GetReportIndexLevel,
     &PreviewCore::PutReportIndexLevel},
    {KP_PROPERTY(PREVIEW, REPORT_INDEX_TITLE),
     KP_FIELD(PreviewCore, indexTitle_, .lock = kLockPut)},
    {KP_PROPERTY(PREVIEW, INDEX_VISIBLE), &PreviewCore::GetIndexVisible,
     &PreviewCore::PutIndexVisible},
};

const MethodRow<PreviewCore> PreviewObject::kMethods[] = {
    {KP_METHOD(PREVIEW, OPEN_PREVIEW), &PreviewCore::OpenPreviewMember},
    {KP_METHOD(PREVIEW, CLOSE_PREVIEW), &PreviewCore::ClosePreviewMember},
    {KP_METHOD(PREVIEW, PRINT), &PreviewCore::PrintMember},
    {KP_METHOD(PREVIEW, SHOW_PRINTING_DIALOG), &PreviewCore::ShowPrintingDialogMember},
    {KP_METHOD(PREVIEW, HIDE_PRINTING_DIALOG), &PreviewCore::HidePrintingDialogMember},
    {KP_METHOD(PREVIEW, FIT_TO_PARENT), &PreviewCore::FitToParentMember},
    {KP_METHOD(PREVIEW, REFRESH), &PreviewCore::RefreshMember},
    {KP_METHOD(PREVIEW, PREPARE_REPORT), &PreviewCore::PrepareReportMember},
};

PreviewObject::PreviewObject()
    : signature_(static_cast<ScriptableObject*>(this), signature::kDisplay), core_(this, false) {}

// Unregisters only if Initialize was given a non-null application, so a preview that was never
// initialized has nothing to undo.
PreviewObject::~PreviewObject() {
    if (app_ != nullptr) app_->UnregisterPreview(this);
}

int32_t PreviewObject::Initialize(ApplicationObject* app) {
    app_ = app;
    return core_.Initialize(app);
}

int32_t PreviewObject::QueryInterface(const InterfaceId* iid, void** out) {
    // Out is cleared before iid is checked, so every later failure leaves it null.
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (SafeIsBadReadPtr(iid, sizeof(InterfaceId))) return rc::kBadPointer;
    if (plat::IsEqualInterfaceId(*iid, iid::kPreview)) {
        *out = static_cast<plat::Unknown*>(this);
        AddRef();
        return rc::kOk;
    }
    // Without an application, only the preview interface can be handed out.
    if (app_ == nullptr) return rc::kNotReady;
    return app_->QueryInterface(iid, out);
}

int32_t PreviewObject::AddRef() {
    // With no application the call reports 1 and counts nothing, so the object's lifetime follows
    // the application rather than these calls.
    return app_ != nullptr ? app_->AddRef() : 1;
}

int32_t PreviewObject::Release() {
    return app_ != nullptr ? app_->Release() : 1;
}

int32_t PreviewObject::GetTypeInfo(ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (app_ == nullptr) return rc::kNotReady;
    return app_->Classes().ClassInfoQueryInterface(&iid::kPreview, out);
}

int32_t PreviewObject::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                              Variant* result) {
    // Every member of the public table has its row here (the ones Invoke takes itself aside).
    static_assert(std::size(kProperties) + std::size(kMethods) + 1 == KP_MEMBER_COUNT(PREVIEW));
    // Members fire the preview's events; a sink may release the application meanwhile.
    ApplicationHold hold(
        CheckObjectSignature(static_cast<ScriptableObject*>(this), signature::kDisplay) ? app_
                                                                                        : nullptr);
    return GuardedCall([&]() -> int32_t {
        if (!CheckObjectSignature(static_cast<ScriptableObject*>(this), signature::kDisplay))
            return rc::kBadSignature;
        std::span<const Variant> given;
        if (const int32_t code = ProbeCall(args, result, kind, &given); code != rc::kOk) {
            return code;
        }
        // This member is the one outside both tables, the +1 in the assert. It takes no arguments
        // and deletes the object, so nothing after the delete may touch members. The hold taken
        // above keeps the application alive meanwhile.
        if (memberId == 12003 && kind == kInvokeMethod) {
            if (!given.empty()) return rc::kBadArgument;
            // A sink running inside a member or a window handler must not free the object under it.
            if (core_.IsInUse()) return rc::kBusy;
            const uint16_t s = core_.state();
            // Only states other than idle and constructed need the preview closed before the
            // delete.
            if (s != preview::kStateIdle && s != preview::kStateConstructed) core_.ClosePreview();
            result->vt = VT_EMPTY;
            delete this;
            return rc::kOk;
        }
        // Marks the core in use for the whole dispatch, which is what makes a nested call to the
        // deleting member return busy.
        PreviewCore::InUse use(core_);
        return DispatchProbed<PreviewCore>(core_, kProperties, kMethods, memberId, kind, given,
                                           result);
    });
}

void PreviewObject::LockPages() {
    // The lock is taken before the in-use count rises and released only after it falls, so the
    // count changes only under the lock.
    core_.lock().lock();
    core_.inUseAdd(1);
}

void PreviewObject::UnlockPages() {
    core_.inUseAdd(-1);
    core_.lock().unlock();
}

int32_t PreviewObject::PlayPage(uint32_t dc, int page) {
    return core_.PlayPage(dc, page, 0, 0);
}

namespace {

// The print loop's source first checks the display signature, then casts the object back to
// PreviewObject for page access.
std::unique_ptr<PageSource> PreviewPageSource(ScriptableObject* object, uint32_t page) {
    return std::make_unique<preview::RecordedPageSource<PreviewObject>>(object, page,
                                                                        signature::kDisplay);
}

}  // namespace

ScriptableObject* NewPreview() {
    // Returns null instead of throwing when allocation fails. The object has no application until
    // InitializePreview runs.
    return new (std::nothrow) PreviewObject();
}

int32_t InitializePreview(ScriptableObject* preview, ApplicationObject* app) {
    // Rejects any object that is not a PreviewObject, including null.
    auto* object = dynamic_cast<PreviewObject*>(preview);
    if (object == nullptr) return rc::kBadArgument;
    return object->Initialize(app);
}

void AddPreviewServices(EngineServices& services) {
    services.children.newPreview = &NewPreview;
    services.children.initializePreview = &InitializePreview;
    services.recordedPages.preview = &PreviewPageSource;
}

}  // namespace kp
