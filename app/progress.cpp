/*
 * Implements progress windows driven by numbered messages, and a registry through which working
 * code reaches a window by its caption. HandleMessage dispatches five numbers: three set the
 * start, end and range, a step is scaled onto them, and every position ends in UpDatePrg.
 * UpDatePrg caps the value, shows bar and percentage, and runs the event pump a set number of
 * times per dialog. ShownProgress ties one dialog to the registry and to the application's
 * modeless display for its lifetime. Post finds the poster under the lock and calls it on the
 * window thread.
 */
#include "app/progress.h"

#include <string>

#include "app/application.h"
#include "app/beside.h"

namespace qzs::app {

ProgressDialogBase::ProgressDialogBase(int resource_id, std::string caption, int pump_passes)
    : DialogPresenter(resource_id, std::move(caption), {0, 0, 360, 130}),
      pump_passes_(pump_passes) {}

void ProgressDialogBase::InitBar() {
    SetPosition(kBar, 0);
    SetText(kPercent, "0");
}

// wparam is narrowed to int for every message; numbers it does not handle answer false.
bool ProgressDialogBase::HandleMessage(int message, std::intptr_t wparam) {
    const int value = static_cast<int>(wparam);
    switch (message) {
        case WM_UPDATE_PRG:
            UpDatePrg(value);
            return true;
        case WM_SET_STARTPOS:
            start_pos_ = value;
            return true;
        case WM_SET_ENDPOS:
            end_pos_ = value;
            return true;
        case WM_SET_RANGE:
            range_ = value;
            return true;
        case WM_UPDATE_BYSTEP:
            UpDateByStep(value);
            return true;
        default:
            return false;
    }
}

// Each update also runs the pump pump_passes_ times (10 for transfer, 2 for file creation), so
// pending GUI events are handled while the work runs on this thread.
void ProgressDialogBase::UpDatePrg(int pos) {
    // Only the upper bound is applied: a negative value is shown as it came.
    if (pos > 100) pos = 100;
    SetPosition(kBar, pos);
    SetText(kPercent, std::to_string(pos));
    // Called on every update at or above 100, not just the first.
    if (pos >= 100) OnLastStep();
    if (pump_) {
        for (int i = 0; i < pump_passes_; ++i) pump_();
    }
}

// Maps step n of range_ onto start..end, then limits it to 0..100. For example, start 20, end 80
// and range 200: n 50 gives 20 + 60 × 0.25 = 35; n 300 gives 110, which is at least 80, so 80.
// Range 0 gives the end and a negative n gives the start.
void ProgressDialogBase::UpDateByStep(int n) {
    int pos = 0;
    if (range_ == 0) {
        pos = end_pos_;
    } else if (n < 0) {
        pos = start_pos_;
    } else {
        const double share = static_cast<double>(n) / static_cast<double>(range_);
        const double value = start_pos_ + (end_pos_ - start_pos_) * share;
        // Truncated toward zero; anything past the end is the end.
        if (value >= end_pos_) {
            pos = end_pos_;
        } else {
            // The -1000 bound keeps a very negative double from being converted to an int it
            // cannot fit.
            pos = value < -1000.0 ? -1000 : static_cast<int>(value);  // clamped below anyway
        }
    }
    if (pos < 0) pos = 0;
    if (pos > 100) pos = 100;
    UpDatePrg(pos);
}

namespace {

constexpr const char* kStateName = "状態";
constexpr const char* kPercentName = "進行状況";

// Kinds 1 to 4 have a text and any other kind gets an empty one; a nonzero remote puts the remote
// prefix before it.
std::string TransferLabel(int kind, int remote) {
    const char* text = "";
    switch (kind) {
        case 1:
            text = "主装置データアップロード実行中です。";
            break;
        case 2:
            text = "主装置データダウンロード実行中です。";
            break;
        case 3:
            text = "短縮データアップロード実行中です。";
            break;
        case 4:
            text = "短縮データダウンロード実行中です。";
            break;
        default:
            break;
    }
    return remote != 0 ? std::string("リモート") + text : std::string(text);
}

}  // namespace

CTransferProgressDialog::CTransferProgressDialog()
    : ProgressDialogBase(339, kTransferProgressCaption, 10) {
    // No label stands before the message and the percentage: a screen reader gets their names.
    Add({.id = kLabel,
         .kind = ControlKind::kReadOnlyEdit,
         .text = "",
         .rect = {16, 14, 328, 22},
         .name = kStateName});
    Add({kBar, ControlKind::kProgress, "", {16, 48, 260, 22}});
    Add({.id = kPercent,
         .kind = ControlKind::kReadOnlyEdit,
         .text = "",
         .rect = {284, 48, 40, 22},
         .name = kPercentName});
    Add({kPercentSign, ControlKind::kLabel, "%", {328, 50, 16, 18}});
    Add({kWaiting, ControlKind::kLabel, "", {16, 84, 328, 20}});
}

void CTransferProgressDialog::OnLastStep() {
    // The bar is full while the main unit may still take its time to answer: the window says
    // what it waits for rather than standing still without a word.
    SetText(kWaiting, kWaitingText);
}

// Must come before OnInit, which builds the label from these values.
void CTransferProgressDialog::SetKind(int transfer_kind, int remote) {
    transfer_kind_ = transfer_kind;
    remote_ = remote;
}

void CTransferProgressDialog::OnInit() {
    SetText(kLabel, TransferLabel(transfer_kind_, remote_));
    InitBar();
}

// Pumps twice per update and has no last-step text.
CFileCreationDialog::CFileCreationDialog() : ProgressDialogBase(377, kFileCreationCaption, 2) {
    Add({2558, ControlKind::kLabel, "ダウンロード用ファイルを作成中です。", {16, 14, 328, 20}});
    Add({kBar, ControlKind::kProgress, "", {16, 48, 260, 22}});
    Add({.id = kPercent,
         .kind = ControlKind::kReadOnlyEdit,
         .text = "",
         .rect = {284, 48, 40, 22},
         .name = kPercentName});
    Add({kPercentSign, ControlKind::kLabel, "%", {328, 50, 16, 18}});
}

void CFileCreationDialog::OnInit() {
    InitBar();
}

CConnectingDialog::CConnectingDialog(std::function<void(int message)> notify_owner)
    : DialogPresenter(380, kConnectingCaption, {0, 0, 300, 110}),
      notify_owner_(std::move(notify_owner)) {
    Add({2559, ControlKind::kLabel, "接続状態 ：", {16, 20, 80, 20}});
    Add({kState, ControlKind::kReadOnlyEdit, "", {100, 18, 180, 22}});
    Add({kIdCancel, ControlKind::kButton, "キャンセル", {190, 64, 90, 28}});
}

void CConnectingDialog::OnInit() {
    SetText(kState, "主装置呼出中");
}

// The update message only rewrites the calling text, ignoring wparam; any other message answers
// false.
bool CConnectingDialog::HandleMessage(int message, std::intptr_t /*wparam*/) {
    if (message != WM_UPDATE_PRG) return false;
    SetText(kState, "主装置呼出中");
    return true;
}

// Only the Cancel button ends this dialog, since Enter and Esc are swallowed; the owner is told
// before the dialog ends.
void CConnectingDialog::OnCommand(int id) {
    if (id != kIdCancel) return;
    if (notify_owner_) notify_owner_(kCancelNotice);
    End(kIdCancel);
}

ProgressRegistry& ProgressRegistry::Instance() {
    static ProgressRegistry registry;
    return registry;
}

// Tokens rise from 1 and are not reused, so the map's order is the order of registration, which
// Post relies on to find the newest window.
int ProgressRegistry::Add(const std::string& caption, Poster poster) {
    std::lock_guard lock(mutex_);
    const int token = next_token_++;
    windows_[token] = Entry{caption, std::move(poster)};
    return token;
}

void ProgressRegistry::Remove(int token) {
    std::lock_guard lock(mutex_);
    windows_.erase(token);
}

bool ProgressRegistry::Exists(const std::string& caption) const {
    std::lock_guard lock(mutex_);
    for (const auto& [token, entry] : windows_) {
        if (entry.caption == caption) return true;
    }
    return false;
}

// The poster is copied under the lock and called after it is released, so a poster that calls Add
// or Remove does not lock the non-recursive mutex twice.
bool ProgressRegistry::Post(const std::string& caption, int message, std::intptr_t wparam) const {
    Poster poster;
    {
        std::lock_guard lock(mutex_);
        // The newest window of the caption is the one found, as a search by caption finds the
        // top-most.
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
            if (it->second.caption == caption) {
                poster = it->second.poster;
                break;
            }
        }
    }
    if (!poster) return false;
    // A transfer beside the window thread reaches its window there.
    OnWindowThread([&poster, message, wparam] { poster(message, wparam); });
    return true;
}

// The registered poster calls the dialog through a raw pointer. That pointer stays valid because
// the destructor removes the registration before dialog_, a member, is destroyed.
ShownProgress::ShownProgress(CDataSettingApp& app, std::unique_ptr<ProgressDialogBase> dialog)
    : dialog_(std::move(dialog)) {
    dialog_->set_pump(app.ports().pump);
    ProgressDialogBase* target = dialog_.get();
    token_ = ProgressRegistry::Instance().Add(
        dialog_->caption(),
        [target](int message, std::intptr_t wparam) { target->HandleMessage(message, wparam); });
    // The window initialises its dialog when it is made; without one it is done here.
    if (app.ports().show_modeless) {
        close_ = app.ports().show_modeless(*dialog_);
    } else {
        dialog_->OnInit();
    }
    pump_ = app.ports().pump;
}

// Hides and unregisters in the body, so both happen while the dialog still exists.
ShownProgress::~ShownProgress() {
    Hide();
    ProgressRegistry::Instance().Remove(token_);
}

// Runs up to ten passes, none when no pump was given.
void ShownProgress::PumpTen() {
    for (int i = 0; pump_ && i < 10; ++i) pump_();
}

void ShownProgress::Hide() {
    // close_ is cleared after use, so a Hide before destruction does not close the window twice.
    if (close_) close_();
    close_ = nullptr;
}

}  // namespace qzs::app
