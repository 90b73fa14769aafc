/*
 * Runs a preview or viewer object as a state machine over state_: idle after Initialize, open once
 * OpenWindow has made a frame, recording while a page is saved, and cancelled after the printing
 * dialog's button. Members first check that state, then hand reports to page_player, which saves
 * each printed page into pages_ and loads pages back as reports. shown_ holds the current page's
 * report and, when loaded, the next one, and the frame draws them through Paint. The frame calls
 * the On* handlers, which fire events to the application and defer any close they cause until the
 * outermost handler ends. Many calls take lock_ while a caller already holds it (PutIndexVisible
 * to PutBoolIn, RecordPage to PageAdded to MoveToPage), so the calls rely on that lock being
 * re-entrant.
 */
#include "engine/preview/preview_core.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/core/application.h"
#include "engine/core/host_application.h"
#include "engine/core/report.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/handles.h"

namespace kp::preview {

using plat::Variant;
using plat::VT_BOOL;
using plat::VT_BSTR;
using plat::VT_BYREF;
using plat::VT_UI4;

namespace {

bool OnGuiThread() {
    return OnHostApplicationThread();
}

}  // namespace

// Zero is never a window. Otherwise the platform is asked whether the handle still maps to a
// window, which is why ParentWindow is checked again when a window opens: the parent may have gone
// since it was set.
bool IsWindowHandle(uint32_t handle) {
    return handle != 0 && plat::WindowFromHandle(handle) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Life

PreviewCore::InUse::~InUse() {
    // Runs as a guard leaves scope, so inUse_ goes down on every return path of the member that
    // made the guard.
    --core_.inUse_;
}

PreviewCore::PreviewCore(ScriptableObject* owner, bool viewer) : owner_(owner), viewer_(viewer) {}

PreviewCore::~PreviewCore() {
    // Same order as TearDown, but with no events and no state change. std::exchange empties frame_
    // before Destroy runs, so a callback made during the destruction sees no frame.
    std::lock_guard guard(lock_);
    DestroyPrintingDialog();
    if (frame_ != nullptr) std::exchange(frame_, nullptr)->Destroy();
    ReleaseShown();
    pages_.Clear();
}

int32_t PreviewCore::Initialize(ApplicationObject* app) {
    std::lock_guard guard(lock_);
    app_ = app;
    tempPath_.clear();
    if (app_ != nullptr) {
        plat::Bstr path = nullptr;
        // A failed call or a null Bstr leaves tempPath_ empty, and the list then picks the system
        // temporary folder itself.
        if (app_->GetTempPath(&path) == 0 && path != nullptr) {
            plat::Utf8FromWide(plat::BstrView(path), &tempPath_);
        }
        plat::BstrFree(path);
    }
    // Reopening the list also drops the pages and files of any earlier opening. On failure the
    // state stays as it was, so every window and page member keeps refusing.
    if (const int32_t rc = pages_.Open(tempPath_); rc != 0) return rc;
    state_.store(kStateIdle);
    return rc::kOk;
}

uint32_t PreviewCore::frameHandle() const {
    return frame_ != nullptr ? frame_->Handle() : 0;
}

int32_t PreviewCore::Fire(int32_t event, std::vector<Variant> args) {
    return Fire(event, &args);
}

// Answers -1 when there is no application. The close queries read that as "no sink said no" and
// close.
int32_t PreviewCore::Fire(int32_t event, std::vector<Variant>* args) {
    if (app_ == nullptr) return -1;
    // The owner always goes in as the first argument, so a caller's own arguments start at index
    // 1. PrintButton reads its flag back from args[1] for this reason.
    args->insert(args->begin(), plat::VariantDispatch(owner_));
    // The block points into the vector's storage, which must stay unchanged until FireEvent
    // returns.
    InvokeArgs block{args->data(), static_cast<uint32_t>(args->size())};
    return app_->FireEvent(event, &block);
}

// ---------------------------------------------------------------------------------------------
// Shapes of the members

bool PreviewCore::StateIn(std::initializer_list<uint16_t> states) const {
    const uint16_t s = state_.load();
    return std::find(states.begin(), states.end(), s) != states.end();
}

int32_t PreviewCore::GetFlag(Variant* v, bool flag) {
    v->boolVal = flag ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
    return rc::kOk;
}

int32_t PreviewCore::IdleOnly() {
    return StateIn({kStateIdle}) ? rc::kOk : rc::kWrongState;
}

int32_t PreviewCore::IdleOrOpen() {
    return StateIn({kStateIdle, kStateOpen}) ? rc::kOk : rc::kWrongState;
}

int32_t PreviewCore::IdleOpenOrCancelled() {
    return StateIn({kStateIdle, kStateOpen, kStateCancelled}) ? rc::kOk : rc::kWrongState;
}

// The flag is written only while the state is one of states; otherwise it stays untouched and
// rc::kWrongState is returned.
int32_t PreviewCore::PutBoolIn(const Variant& a, bool* flag,
                               std::initializer_list<uint16_t> states) {
    std::lock_guard guard(lock_);
    if (!StateIn(states)) return rc::kWrongState;
    *flag = a.boolVal != 0;
    return rc::kOk;
}

// Window position and size: pixels, or the system's default before the window opens.
int32_t PreviewCore::PutPosition(const Variant& a, int32_t* field, bool size) {
    std::lock_guard guard(lock_);
    const int32_t value = a.lVal;
    // Example: a width of 0 or 3001 is out of range, while 3000 is accepted. A left of -5 is
    // refused, unless it equals kDefaultPosition and the object is still idle.
    const bool valid = size ? (value >= 1 && value <= 3000) : value >= 0;
    if (!valid && !(value == kDefaultPosition && state_.load() == kStateIdle)) {
        return rc::kOutOfRange;
    }
    // A child frame keeps its parent's client area.
    if (frame_ != nullptr && child_) return rc::kOk;
    *field = value;
    // Move always sends all four stored fields, so changing one field re-applies the other three
    // as stored. A default value is stored but never sent to the frame.
    if (frame_ != nullptr && value != kDefaultPosition) frame_->Move(left_, top_, width_, height_);
    return rc::kOk;
}

// Page members work on an open object; a page being recorded makes them wait.
int32_t PreviewCore::PageMemberState() const {
    // A cancelled object answers rc::kWrongState here, unlike GetPage and PutPage, which also
    // accept the cancelled state.
    const uint16_t s = state_.load();
    if (s == kStateRecording) return rc::kBusy;
    return s == kStateOpen ? rc::kOk : rc::kWrongState;
}

// ---------------------------------------------------------------------------------------------
// Properties

int32_t PreviewCore::PutWindowTop(const Variant& a) {
    return PutPosition(a, &top_, false);
}
int32_t PreviewCore::PutWindowLeft(const Variant& a) {
    return PutPosition(a, &left_, false);
}
// The Right and Bottom properties store the width and the height, and go through the size range
// 1..3000.
int32_t PreviewCore::PutWindowRight(const Variant& a) {
    return PutPosition(a, &width_, true);
}
int32_t PreviewCore::PutWindowBottom(const Variant& a) {
    return PutPosition(a, &height_, true);
}

// Maximised and minimised exclude each other, so setting one clears the other. A child frame never
// changes its show state.
void PreviewCore::WindowMaxChanged() {
    if (windowMax_) windowMin_ = false;
    if (frame_ != nullptr && !child_) frame_->ShowState(windowMax_, windowMin_);
}
void PreviewCore::WindowMinChanged() {
    if (windowMin_) windowMax_ = false;
    if (frame_ != nullptr && !child_) frame_->ShowState(windowMax_, windowMin_);
}

int32_t PreviewCore::PutParentWindow(const Variant& a) {
    std::lock_guard guard(lock_);
    // The parent can only change before a window exists. 0 clears it; any other value must be a
    // live window.
    if (state_.load() != kStateIdle) return rc::kWrongState;
    if (a.ulVal != 0 && !IsWindowHandle(a.ulVal)) return rc::kBadArgument;
    parentWindow_ = a.ulVal;
    return rc::kOk;
}

int32_t PreviewCore::GetPageCount(Variant* v) {
    std::lock_guard guard(lock_);
    if (const int32_t rc = PageMemberState(); rc != rc::kOk) return rc;
    v->ulVal = static_cast<uint32_t>(pages_.Count());
    return rc::kOk;
}

int32_t PreviewCore::GetPage(Variant* v) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s == kStateRecording) return rc::kBusy;
    if (s != kStateOpen && s != kStateCancelled) return rc::kWrongState;
    v->ulVal = static_cast<uint32_t>(current_);
    return rc::kOk;
}
int32_t PreviewCore::PutPage(const Variant& a) {
    // The guard is taken before the lock, so the object counts as in use even while it waits for
    // the lock.
    InUse use(*this);
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s == kStateRecording) return rc::kBusy;
    if (s != kStateOpen && s != kStateCancelled) return rc::kWrongState;
    // Pages count from 1. With 4 pages, 0 and 5 are both rejected before MoveToPage.
    if (a.ulVal < 1 || a.ulVal > static_cast<uint32_t>(pages_.Count())) return rc::kOutOfRange;
    return MoveToPage(static_cast<int>(a.ulVal));
}

int32_t PreviewCore::PutZoom(const Variant& a) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s == kStateRecording) return rc::kBusy;
    // An idle object only stores the zoom; it takes effect when the window opens.
    if (s != kStateIdle && s != kStateOpen && s != kStateCancelled) return rc::kWrongState;
    return SetZoom(a.uiVal);
}

int32_t PreviewCore::SetZoom(int zoom) {
    if (zoom < kMinZoom || zoom > kMaxZoom) return rc::kOutOfRange;
    zoom_ = zoom;
    // Only a window with pages shown has scroll ranges and a view to refresh.
    if (StateIn({kStateOpen, kStateCancelled})) {
        UpdateScroll(false);
        UpdateView();
        RepaintView();
    }
    return rc::kOk;
}

void PreviewCore::CancelButtonChanged() {
    // Without a dialog, the new text is still picked up, because ShowPrintingDialogMember applies
    // all three values when it creates one.
    if (printingPresenter_) {
        printingPresenter_->SetButton(cancelButton_);
        if (printingView_) printingView_->Refresh();
    }
}

void PreviewCore::CancelMessageChanged() {
    if (printingPresenter_) {
        printingPresenter_->SetMessage(cancelMessage_);
        if (printingView_) printingView_->Refresh();
    }
}

void PreviewCore::CancelDlgTitleChanged() {
    if (printingPresenter_) {
        printingPresenter_->SetCaption(cancelDlgTitle_);
        if (printingView_) printingView_->Refresh();
    }
}

int32_t PreviewCore::GetReportIndexLevel(Variant* v) {
    std::lock_guard guard(lock_);
    if (state_.load() != kStateOpen) return rc::kWrongState;
    v->ulVal = static_cast<uint32_t>(indexLevel_);
    return rc::kOk;
}
int32_t PreviewCore::PutReportIndexLevel(const Variant& a) {
    std::lock_guard guard(lock_);
    if (state_.load() != kStateOpen) return rc::kWrongState;
    const uint32_t level = a.ulVal;
    // 0 means top level. 0xFFFFFFFF becomes -1, which RecordPage reads as "no outline entry".
    if (level == 0 || level == 0xFFFFFFFFu) {
        indexLevel_ = static_cast<int32_t>(level);
        return rc::kOk;
    }
    // Any other level must name a page already recorded that has an entry. Example: with 2 pages,
    // level 3 is out of range; level 2 without an entry answers rc::kNoOutlineEntry.
    if (level > static_cast<uint32_t>(pages_.Count())) return rc::kOutOfRange;
    if (std::find(outlinePages_.begin(), outlinePages_.end(), static_cast<int32_t>(level)) ==
        outlinePages_.end()) {
        return rc::kNoOutlineEntry;
    }
    indexLevel_ = static_cast<int32_t>(level);
    return rc::kOk;
}

void PreviewCore::FitToWindowChanged() {
    if (fitToWindow_ && state_.load() == kStateOpen) Fit();
}

int32_t PreviewCore::GetIndexVisible(Variant* v) {
    return GetFlag(v, indexVisible_);
}
int32_t PreviewCore::PutIndexVisible(const Variant& a) {
    std::lock_guard guard(lock_);
    // The lock is taken again inside PutBoolIn, and the view refreshes only when the flag was
    // accepted.
    const int32_t rc = PutBoolIn(a, &indexVisible_, {kStateIdle, kStateOpen, kStateCancelled});
    if (rc == rc::kOk) UpdateView();
    return rc;
}

int32_t PreviewCore::GetHwnd(Variant* v) {
    std::lock_guard guard(lock_);
    if (state_.load() != kStateOpen) return rc::kWrongState;
    if (frame_ == nullptr) return rc::kNotReady;
    v->ulVal = frame_->Handle();
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Methods

int32_t PreviewCore::OpenWindow(uint32_t style, bool requireIdle) {
    // Exactly one of the two style bits must be set; both or neither is a bad argument.
    const bool topLevel = (style & kStyleTopLevel) != 0;
    const bool child = (style & kStyleChild) != 0;
    if (topLevel == child) return rc::kBadArgument;
    // The handle checks run before the lock; a top-level window may have no parent at all.
    if (topLevel && parentWindow_ != 0 && !IsWindowHandle(parentWindow_)) {
        return rc::kParentGone;
    }
    if (child && !IsWindowHandle(parentWindow_)) return rc::kChildWithoutParent;
    std::lock_guard guard(lock_);
    // OpenPreviewMember needs an idle object. The other path needs an object still open with no
    // frame, which is what a viewer keeps after ClosePreview.
    if (state_.load() != (requireIdle ? kStateIdle : kStateOpen) || frame_ != nullptr) {
        return rc::kWrongState;
    }
    const FrameViewFactory factory = app_ != nullptr ? app_->Services().frameView : nullptr;
    // The frame is a window of the host's GUI thread.
    if (factory == nullptr || !OnGuiThread()) return rc::kFrameFailed;
    // The view state is reset before the frame is made, because the factory may call back into the
    // object.
    child_ = child;
    current_ = 0;
    twoPages_ = twoPagesVertical_ = false;
    scrollX_ = scrollY_ = 0;
    FrameView* frame = factory(this, child, parentWindow_);
    if (frame == nullptr) return rc::kFrameFailed;
    frame_ = frame;
    // The state is open before UpdateView, so the frame reads the view of an open object.
    state_.store(kStateOpen);
    // A top-level frame's real geometry replaces the stored values, so the properties report the
    // position the system chose for default values.
    if (!child_) {
        int32_t l = 0, t = 0, w = 0, h = 0;
        frame_->Geometry(&l, &t, &w, &h);
        left_ = l;
        top_ = t;
        width_ = w;
        height_ = h;
    }
    UpdateView();
    // Both flags false means a normal window, and both true cannot occur because each setter
    // clears the other. So the frame is only told when one of them is set.
    if (!child_ && (windowMax_ != windowMin_)) frame_->ShowState(windowMax_, windowMin_);
    return rc::kOk;
}

int32_t PreviewCore::OpenPreviewMember(const Variant* args, Variant*) {
    InUse use(*this);
    return OpenWindow(args[0].ulVal, true);
}

int32_t PreviewCore::ClosePreviewMember(const Variant*, Variant*) {
    return ClosePreview();
}

int32_t PreviewCore::ClosePreview() {
    {
        std::lock_guard guard(lock_);
        if (!StateIn({kStateOpen, kStateCancelled})) return rc::kWrongState;
        // Inside a window handler (or a sink it fired) the frame still runs: it closes as soon
        // as the handler has ended.
        if (handlerDepth_ > 0) {
            closePending_ = true;
            return rc::kOk;
        }
    }
    int32_t result;
    {
        std::lock_guard guard(lock_);
        // A viewer stays in its state after closing, so OpenWindow(style, false) can give it a new
        // frame.
        if (!viewer_) state_.store(kStateIdle);
        result = TearDown();
    }
    if (closeHook_) {
        // The hook's code is used only when the teardown itself succeeded.
        if (const int32_t hook = closeHook_(); result == rc::kOk) result = hook;
    }
    // The event fires after the lock is released, so a sink may call back into the object.
    Fire(viewer_ ? kEvViewerClose : kEvClose);
    return result;
}

int32_t PreviewCore::TearDown() {
    std::lock_guard guard(lock_);
    DestroyPrintingDialog();
    if (frame_ != nullptr) std::exchange(frame_, nullptr)->Destroy();
    ReleaseShown();
    outlinePages_.clear();
    current_ = 0;
    // The list answers rc::kNotReady if it was never opened.
    return pages_.Clear();
}

int32_t PreviewCore::PrintMember(const Variant* args, Variant*) {
    int32_t result;
    {
        InUse use(*this);
        std::lock_guard guard(lock_);
        const uint16_t s = state_.load();
        // A cancelled preview refuses further pages with its own code, so the host can tell
        // cancelling from misuse.
        if (s != kStateOpen) return s == kStateCancelled ? rc::kPreviewCancelled : rc::kWrongState;
        auto* object = static_cast<ScriptableObject*>(args[0].pdispVal);
        if (const int32_t rc = PrepareReport(object); rc != rc::kOk) return rc;
        // The report is laid out on the screen context before its page is saved.
        result = RecordPage(AsReport(object));
    }
    // Host events run after the lock is released, so a press on the cancel button can run its
    // callback, which locks, between pages.
    PumpPrintingDialog();
    return result;
}

int32_t PreviewCore::RecordPage(ReportObject* report) {
    std::lock_guard guard(lock_);
    if (report == nullptr) return rc::kBadArgument;
    // While the state is recording, page members answer rc::kBusy and the cancel callback does
    // nothing.
    state_.store(kStateRecording);
    // indexTitle_ is used only for a page with an outline entry. Otherwise, or when it is empty,
    // the list gives the page its default numbered heading.
    const std::u16string* heading =
        indexLevel_ != -1 && !indexTitle_.empty() ? &indexTitle_ : nullptr;
    int count = 0;
    const int32_t rc = RecordPreviewPage(pages_, report, indexLevel_, heading, &count);
    // Open is restored whether or not the save succeeded.
    state_.store(kStateOpen);
    if (rc != rc::kOk) return rc;
    PreviewPageRecord record;
    // The record is read back so that PageAdded shows the heading the list actually stored,
    // including the default.
    pages_.Get(count, &record);
    PageAdded(count, record.outlineParent, record.heading);
    return rc::kOk;
}

void PreviewCore::PageAdded(int count, int32_t outlineParent, const std::u16string& heading) {
    std::lock_guard guard(lock_);
    if (outlineParent != -1) {
        // The page's own number is added before its parent is looked up.
        outlinePages_.push_back(count);
        // The parent is the entry of that page, or the top level.
        int parent = 0;
        if (outlineParent > 0 && std::find(outlinePages_.begin(), outlinePages_.end(),
                                           outlineParent) != outlinePages_.end()) {
            parent = outlineParent;
        }
        // An empty heading is shown as a single space.
        if (frame_ != nullptr) frame_->AddOutline(count, parent, heading.empty() ? u" " : heading);
    }
    // The first page is shown as soon as it exists. A second page is loaded beside it when
    // two-page mode was chosen before it arrived.
    if (count == 1 && current_ == 0) {
        MoveToPage(1);
    } else {
        if (count == 2 && twoPages_) ApplyTwoPages();
        UpdateView();
    }
}

int32_t PreviewCore::PrepareReport(ScriptableObject* object) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s != kStateOpen) return s == kStateCancelled ? rc::kPreviewCancelled : rc::kWrongState;
    ReportObject* report = AsReport(object);
    if (report == nullptr) return rc::kBadArgument;
    // The preview draws on its frame's context; the viewer also without a frame, on the
    // screen's. Both are the screen's 96 dpi here.
    if (frame_ == nullptr && !viewer_) return rc::kBadArgument;
    plat::InfoDc dc;
    if (dc.handle() == 0) return rc::kNoDc;
    // The report is held for use only while it draws with every draw flag.
    LockReportUse(report);
    const int32_t rc =
        report->Draw(nullptr, dc.handle(), dc.handle(), 0, 0, 0, 0, drawflag::kEverything);
    UnlockReportUse(report);
    return rc;
}

int32_t PreviewCore::PrepareReportMember(const Variant* args, Variant*) {
    InUse use(*this);
    return PrepareReport(static_cast<ScriptableObject*>(args[0].pdispVal));
}

int32_t PreviewCore::ShowPrintingDialogMember(const Variant*, Variant*) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s != kStateOpen) return s == kStateCancelled ? rc::kPreviewCancelled : rc::kWrongState;
    // Calling this again while a dialog exists does nothing.
    if (printingPresenter_) return rc::kOk;
    // The cancel button acts only on an open object: it fires kEvCancel, then marks the object
    // cancelled, after which PrintMember answers rc::kPreviewCancelled.
    printingPresenter_ = std::make_unique<CancelDialogPresenter>([this] {
        std::lock_guard inner(lock_);
        if (state_.load() != kStateOpen) return;
        Fire(kEvCancel);
        state_.store(kStateCancelled);
    });
    printingPresenter_->SetCaption(cancelDlgTitle_);
    printingPresenter_->SetMessage(cancelMessage_);
    printingPresenter_->SetButton(cancelButton_);
    const OutputDialogViews views =
        app_ != nullptr ? app_->Services().outputDialogs : OutputDialogViews{};
    // The view is later freed through the same services that made it.
    destroyPrintingView_ = views.destroyCancel;
    if (views.makeCancel != nullptr) {
        printingView_ = views.makeCancel(
            printingPresenter_.get(),
            frame_ != nullptr ? plat::WindowFromHandle(frame_->Handle()) : nullptr);
    }
    if (!printingView_) {
        // Without a view the presenter is dropped too, so a later call can try again.
        printingPresenter_.reset();
        return rc::kCancelDialogFailed;
    }
    return rc::kOk;
}

int32_t PreviewCore::HidePrintingDialogMember(const Variant*, Variant*) {
    std::lock_guard guard(lock_);
    DestroyPrintingDialog();
    return rc::kOk;
}

void PreviewCore::DestroyPrintingDialog() {
    // With no destroy function the view is simply reset; in both cases the presenter goes last.
    if (printingView_ && destroyPrintingView_ != nullptr) {
        destroyPrintingView_(std::move(printingView_));
    }
    printingView_.reset();
    printingPresenter_.reset();
}

void PreviewCore::PumpPrintingDialog() {
    bool dialog;
    {
        std::lock_guard guard(lock_);
        // Only the check is made under the lock; the events run without it, so the dialog's
        // callback can take the lock.
        dialog = printingView_ != nullptr;
    }
    if (dialog) RunHostEvents();
}

int32_t PreviewCore::FitToParentMember(const Variant*, Variant*) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s != kStateOpen) return s == kStateCancelled ? rc::kPreviewCancelled : rc::kWrongState;
    if (frame_ != nullptr && child_) frame_->FitToParent();
    return rc::kOk;
}

int32_t PreviewCore::RefreshMember(const Variant*, Variant*) {
    std::lock_guard guard(lock_);
    const uint16_t s = state_.load();
    if (s != kStateOpen) return s == kStateCancelled ? rc::kPreviewCancelled : rc::kWrongState;
    RepaintView();
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Pages and geometry

void PreviewCore::ReleaseShown() {
    // The application frees its reports before its previews when it goes: a shown page may be
    // gone already.
    for (ReportObject*& report : shown_) {
        // A report the application has already freed is forgotten without being destroyed.
        if (report != nullptr && IsReportObject(report)) DestroyReportObject(report);
        report = nullptr;
    }
}

int32_t PreviewCore::MoveToPage(int n) {
    std::lock_guard guard(lock_);
    if (n == current_) return rc::kOk;
    if (n < 1 || n > pages_.Count()) return rc::kOutOfRange;
    // Moving by one page keeps the neighbour already loaded. Example: showing 4 and 5, moving to 5
    // makes 5 the first report and loads 6; moving to 3 moves 4 to the second slot and loads 3.
    // Any other jump releases both.
    if (current_ == 0 || (n != current_ + 1 && n != current_ - 1)) {
        ReleaseShown();
    } else if (n == current_ + 1) {
        if (shown_[0] != nullptr) DestroyReportObject(shown_[0]);
        shown_[0] = std::exchange(shown_[1], nullptr);
        shownRecords_[0] = shownRecords_[1];
    } else {
        if (shown_[1] != nullptr) DestroyReportObject(shown_[1]);
        shown_[1] = std::exchange(shown_[0], nullptr);
        shownRecords_[1] = shownRecords_[0];
    }
    if (shown_[0] == nullptr) {
        // A failed load leaves no page shown at all, with current_ back to 0.
        if (const int32_t rc = LoadRecordedPage(app_, pages_, n, &shown_[0], &shownRecords_[0]);
            rc != rc::kOk) {
            ReleaseShown();
            current_ = 0;
            UpdateView();
            RepaintView();
            return rc;
        }
    } else {
        // A report carried over from the second slot gets its record fresh from the list.
        pages_.Get(n, &shownRecords_[0]);
    }
    int32_t result = rc::kOk;
    // The next page is loaded even in single-page mode, so that a move forward only shifts slots.
    // Only a missing file is reported, and the move still completes.
    if (n + 1 <= pages_.Count() && shown_[1] == nullptr) {
        const int32_t rc = LoadRecordedPage(app_, pages_, n + 1, &shown_[1], &shownRecords_[1]);
        if (rc != rc::kOk) {
            shown_[1] = nullptr;
            if (rc == rc::kPageFileMissing) result = rc;
        }
    } else if (n + 1 > pages_.Count() && shown_[1] != nullptr) {
        DestroyReportObject(std::exchange(shown_[1], nullptr));
    }
    current_ = n;
    if (frame_ != nullptr) frame_->SelectOutline(n);
    if (fitToWindow_) {
        Fit();
    }
    UpdateScroll(true);
    UpdateView();
    RepaintView();
    return result;
}

void PreviewCore::ApplyTwoPages() {
    if (!StateIn({kStateOpen, kStateCancelled})) return;
    // A page that cannot be loaded is simply not shown beside the current one.
    if (twoPages_ && current_ != 0 && shown_[1] == nullptr && current_ + 1 <= pages_.Count()) {
        // A page that cannot be loaded is simply not shown beside.
        LoadRecordedPage(app_, pages_, current_ + 1, &shown_[1], &shownRecords_[1]);
    }
    if (fitToWindow_) Fit();
    UpdateScroll(true);
    UpdateView();
    RepaintView();
}

ViewState PreviewCore::View() const {
    ViewState v;
    v.tools = tools_;
    v.currentPage = current_;
    v.pageCount = pages_.Count();
    v.twoPages = twoPages_;
    v.twoPagesVertical = twoPagesVertical_;
    v.indexVisible = indexVisible_;
    return v;
}

std::vector<ToolState> PreviewCore::ToolbarState() const {
    std::lock_guard guard(lock_);
    return Toolbar(View(), viewer_);
}

std::string PreviewCore::StatusZoomText() const {
    return ZoomText(zoom_);
}

std::string PreviewCore::StatusPageText() const {
    std::lock_guard guard(lock_);
    return PageText(current_, pages_.Count());
}

int PreviewCore::PageCount() const {
    return pages_.Count();
}

Arrangement PreviewCore::CurrentArrangement() const {
    constexpr int kDpi = 96;
    auto paper = [](const PreviewPageRecord& r) {
        return PaperRecord{r.orientation, r.paperWidth, r.paperLength};
    };
    // Both sizes are at 100 % on a 96 dpi screen. The second one counts only in two-page mode with
    // its report loaded.
    const Size first = PageSizeAt100(paper(shownRecords_[0]), kDpi, kDpi);
    const Size second = PageSizeAt100(paper(shownRecords_[1]), kDpi, kDpi);
    const bool hasSecond = twoPages_ && shown_[1] != nullptr;
    return Arrange(first, hasSecond ? &second : nullptr, twoPages_, twoPagesVertical_);
}

ScrollGeometry PreviewCore::CurrentScrolling() const {
    const Size canvas = frame_ != nullptr ? frame_->CanvasSize() : Size{};
    return Scrolling(canvas, CurrentArrangement().area, zoom_, current_ != 0);
}

void PreviewCore::Fit() {
    if (frame_ == nullptr || current_ == 0) return;
    const Size canvas = frame_->CanvasSize();
    // A canvas with no area, as when minimised, leaves the zoom unchanged.
    if (canvas.width <= 0 || canvas.height <= 0) return;
    SetZoom(FitZoom(canvas, CurrentArrangement().area));
}

void PreviewCore::UpdateScroll(bool toCorner) {
    if (frame_ == nullptr) return;
    const ScrollGeometry g = CurrentScrolling();
    if (toCorner) {
        // A ranged axis starts at the page's corner, and an axis with no range starts at 0.
        scrollX_ = g.rangeX > 0 ? ScrollToPageCorner(g.rangeX, g.offsetX, zoom_) : 0;
        scrollY_ = g.rangeY > 0 ? ScrollToPageCorner(g.rangeY, g.offsetY, zoom_) : 0;
    }
    // A negative range counts as 0, so the position always ends within 0..range.
    scrollX_ = std::clamp(scrollX_, 0, std::max(0, g.rangeX));
    scrollY_ = std::clamp(scrollY_, 0, std::max(0, g.rangeY));
}

void PreviewCore::UpdateView() {
    if (frame_ != nullptr) frame_->Update();
}

void PreviewCore::RepaintView() {
    if (frame_ != nullptr) frame_->Repaint();
}

void PreviewCore::Paint(plat::DeviceContext* dc, Size canvas) {
    std::lock_guard guard(lock_);
    const plat::HBRUSH teal = plat::CreateSolidBrush(plat::Rgb(0, 128, 128));
    const plat::HBRUSH white = plat::CreateSolidBrush(plat::Rgb(255, 255, 255));
    dc->FillRect(plat::RECT{0, 0, canvas.width, canvas.height}, teal);
    if (current_ != 0 && shown_[0] != nullptr) {
        const Arrangement arrangement = CurrentArrangement();
        const ScrollGeometry g = Scrolling(canvas, arrangement.area, zoom_, true);
        const int originX = g.offsetX - scrollX_;
        const int originY = g.offsetY - scrollY_;
        auto device = [&](const Rect& r) {
            // Zoom is a percentage, with integer division. Example: at 150, a page edge at 10
            // falls 15 pixels from the origin.
            return plat::RECT{originX + r.left * zoom_ / 100, originY + r.top * zoom_ / 100,
                              originX + r.right * zoom_ / 100, originY + r.bottom * zoom_ / 100};
        };
        const std::array<std::pair<ReportObject*, Rect>, 2> pages{
            std::pair{shown_[0], arrangement.first},
            std::pair{arrangement.hasSecond ? shown_[1] : nullptr, arrangement.second}};
        for (const auto& [report, rect] : pages) {
            if (report == nullptr) continue;
            const plat::RECT onCanvas = device(rect);
            dc->FillRect(onCanvas, white);
            // SaveDC and RestoreDC(-1) undo each page's clip and mapping before the next page.
            dc->SaveDC();
            const plat::HRGN clip =
                plat::CreateRectRgn(onCanvas.left, onCanvas.top, onCanvas.right, onCanvas.bottom);
            dc->SelectClipRgn(clip);
            plat::DeleteObject(clip);
            // Logical units are pixels at 100 %, the page's corner at the origin.
            dc->SetMapMode(plat::kMmAnisotropic);
            dc->SetWindowExtEx(100, 100);
            dc->SetViewportExtEx(zoom_, zoom_);
            dc->SetViewportOrgEx(onCanvas.left, onCanvas.top);
            for (int layer = 0; layer < 5; ++layer) {
                // The screen uses the display layer flags; PlayPage uses the print ones.
                report->layers().layer(layer).SetVisible(layerDisplay_[size_t(layer)] ? 1 : 0);
            }
            LockReportUse(report);
            report->Draw(nullptr, dc->handle(), dc->handle(), 0, 0, 0, 0, drawflag::kLayers);
            UnlockReportUse(report);
            dc->RestoreDC(-1);
        }
    }
    plat::DeleteObject(teal);
    plat::DeleteObject(white);
}

// The page is played from its file into a fresh report, so the shown reports and their layer flags
// stay untouched.
int32_t PreviewCore::PlayPage(uint32_t dc, int n, double offsetX, double offsetY) {
    std::lock_guard guard(lock_);
    PlayOptions options;
    options.layers = layerPrint_;
    options.offsetX = offsetX;
    options.offsetY = offsetY;
    return PlayRecordedPage(app_, pages_, n, dc, options);
}

// ---------------------------------------------------------------------------------------------
// Window events

void PreviewCore::EndHandler() {
    bool close = false;
    {
        std::lock_guard guard(lock_);
        // Only the outermost handler's end carries out a pending close, and it does so after the
        // lock is released.
        if (--handlerDepth_ == 0 && closePending_) {
            closePending_ = false;
            close = true;
        }
    }
    if (close) ClosePreview();
}

namespace {
// A window handler: the object in use, and a close asked for inside it deferred to its end. The
// handler's events may reach a sink that releases the application: it goes, with the preview,
// only after the handler (the hold is released last).
struct Handler {
    // Members are built in order hold, use, end_. On destruction end_ runs first, then InUse drops
    // the count, then the hold goes. The depth increase here pairs with EndHandler's decrease.
    explicit Handler(PreviewCore& core, int* depth, std::function<void()> end)
        : hold(core.app()), use(core), end_(std::move(end)) {
        ++*depth;
    }
    ~Handler() { end_(); }
    ApplicationHold hold;
    PreviewCore::InUse use;
    std::function<void()> end_;
};
}  // namespace

void PreviewCore::OnCommand(int command) {
    Handler handler(*this, &handlerDepth_, [this] { EndHandler(); });
    switch (command) {
        case kCmdExit: {
            // A child frame closes without asking the host.
            if (child_) {
                ClosePreview();
                return;
            }
            // The answer starts as true; a sink may write false through the reference to keep the
            // window. -1, meaning no application, closes it.
            int16_t answer = plat::VARIANT_TRUE;
            Variant arg{};
            arg.vt = VT_BOOL | VT_BYREF;
            arg.byref = &answer;
            const int32_t delivered = Fire(kEvCloseQuery, {arg});
            if (delivered == -1 || answer != 0) ClosePreview();
            return;
        }
        case kCmdFirst:
        case kCmdPrev:
        case kCmdNext:
        case kCmdLast: {
            static constexpr int32_t kEvents[] = {kEvTopPage, kEvPrevPage, kEvNextPage,
                                                  kEvLastPage};
            // kCmdFirst through kCmdLast must stay consecutive, in the order of kEvents.
            Fire(kEvents[command - kCmdFirst]);
            std::lock_guard guard(lock_);
            // A sink may have asked to close, or the frame may be gone, by the time the event
            // returns.
            if (closePending_ || frame_ == nullptr) return;
            const int target = NavigationTarget(command, View());
            if (target != 0) MoveToPage(target);
            return;
        }
        case kCmdTwoVertical:
        case kCmdTwoSide:
        case kCmdSingle: {
            Fire(kEvViewChange);
            std::lock_guard guard(lock_);
            if (closePending_ || frame_ == nullptr) return;
            // TwoVertical and TwoSide both turn on two pages; only TwoVertical stacks them.
            twoPagesVertical_ = command == kCmdTwoVertical;
            twoPages_ = command != kCmdSingle;
            ApplyTwoPages();
            return;
        }
        case kCmdOutline: {
            std::lock_guard guard(lock_);
            indexVisible_ = !indexVisible_;
            UpdateView();
            return;
        }
        case kCmdPrint:
            // A viewer hands printing to its owner, and a preview asks its host.
            if (viewer_) {
                if (viewerCommands_) viewerCommands_(command);
            } else {
                PrintButton();
            }
            return;
        case kCmdLayerPrint:
        case kCmdDocumentInfo:
            if (viewer_ && viewerCommands_) viewerCommands_(command);
            return;
        default:
            return;
    }
}

void PreviewCore::PrintButton() {
    // A press while the host is still handling the previous one is ignored. The guard clears the
    // flag on every return.
    if (printing_) return;
    printing_ = true;
    struct Printing {
        bool& flag;
        ~Printing() { flag = false; }
    } printing{printing_};
    // The flag goes by value, as the event is documented to hosts; a sink takes the printing
    // over by writing true into the argument it was handed, which is read back from the block.
    std::vector<Variant> args{plat::VariantBool(false)};
    const int32_t delivered = Fire(kEvPrintButton, &args);
    // Index 1 holds the flag because Fire put the owner in front of it.
    if (delivered != -1 && args[1].vt == VT_BOOL && args[1].boolVal != 0) return;
    int current, count;
    {
        std::lock_guard guard(lock_);
        if (frame_ == nullptr || closePending_) return;
        current = current_;
        count = pages_.Count();
    }
    if (count < 1) return;
    int start = 0, end = 0;
    // The dialog suggests the current page within 1..count; cancelling it fires nothing.
    if (!frame_->AskPrintRange(current, count, &start, &end)) return;
    Fire(kEvOnPrint, {plat::VariantUI4(static_cast<uint32_t>(start)),
                      plat::VariantUI4(static_cast<uint32_t>(end))});
}

void PreviewCore::OnCanvasClick(bool left) {
    Handler handler(*this, &handlerDepth_, [this] { EndHandler(); });
    Fire(left ? kEvLeftClick : kEvRightClick);
    std::lock_guard guard(lock_);
    if (!clickZoom_ || frame_ == nullptr || closePending_) return;
    int zoom = zoom_;
    // ClickZoom answers false when no further step exists in that direction, and the frame beeps.
    if (!ClickZoom(zoom_, left, &zoom)) {
        frame_->Beep();
        return;
    }
    SetZoom(zoom);
}

void PreviewCore::OnScroll(bool horizontal, int position) {
    std::lock_guard guard(lock_);
    (horizontal ? scrollX_ : scrollY_) = position;
    UpdateScroll(false);
    UpdateView();
    RepaintView();
}

void PreviewCore::OnScrollLines(bool horizontal, int lines) {
    std::lock_guard guard(lock_);
    // Each line moves the position by kScrollStep; lines may be negative.
    OnScroll(horizontal, (horizontal ? scrollX_ : scrollY_) + lines * kScrollStep);
}

void PreviewCore::OnCanvasResized() {
    std::lock_guard guard(lock_);
    if (fitToWindow_) Fit();
    UpdateScroll(false);
    UpdateView();
    RepaintView();
}

void PreviewCore::OnOutlineSelected(int page) {
    Handler handler(*this, &handlerDepth_, [this] { EndHandler(); });
    std::lock_guard guard(lock_);
    // 0 means no page was selected, and the current page is not loaded again.
    if (page != 0 && page != current_) MoveToPage(page);
}

void PreviewCore::OnSplitterReleased(int startX, int endX) {
    std::lock_guard guard(lock_);
    paneWidth_ = SplitterRelease(paneWidth_, startX, endX);
    UpdateView();
}

bool PreviewCore::OnCloseRequested() {
    Handler handler(*this, &handlerDepth_, [this] { EndHandler(); });
    // Answering true lets the frame close. A child frame always closes, without asking the host.
    if (child_) return true;
    int16_t answer = plat::VARIANT_TRUE;
    Variant arg{};
    arg.vt = VT_BOOL | VT_BYREF;
    arg.byref = &answer;
    const int32_t delivered = Fire(kEvCloseQuery, {arg});
    return delivered == -1 || answer != 0;
}

void PreviewCore::OnFrameDestroyed() {
    {
        std::lock_guard guard(lock_);
        // The view frees itself.
        frame_ = nullptr;
    }
    ClosePreview();
}

void PreviewCore::OnFrameGeometry(int32_t left, int32_t top, int32_t width, int32_t height) {
    std::lock_guard guard(lock_);
    if (child_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void PreviewCore::OnFrameShowState(bool maximised, bool minimised) {
    std::lock_guard guard(lock_);
    if (child_) return;
    windowMax_ = maximised;
    // When both flags arrive, maximised wins, which keeps the two exclusive.
    windowMin_ = minimised && !maximised;
}

}  // namespace kp::preview
