#include "engine/output/cancel_dialog.h"

#include "engine/core/host_application.h"
#include "engine/output/printer_codes.h"
#include "platform/gdi/handles.h"

namespace kp {

void CancelDialogPresenter::OnCommand(int32_t id, int32_t notification) {
    if (id != kCancelButtonId || notification != 0 || !button_ || !cancel_) return;
    // The action may end the presenter's owner, and the presenter with it.
    const std::function<void()> cancel = cancel_;
    cancel();
}

bool CancelDialogPresenter::IsButtonKey(int key, bool alt) {
    // The view hands Qt's key codes (Qt::Key_Return, Qt::Key_Enter, Qt::Key_C), spelled out
    // here: the engine links no Qt.
    constexpr int kKeyReturn = 0x01000004;
    constexpr int kKeyEnter = 0x01000005;
    constexpr int kKeyC = 0x43;
    return key == kKeyReturn || key == kKeyEnter || (key == kKeyC && alt);
}

int32_t JobCancelDialog::Show(const OutputDialogViews& views, uint32_t ownerWindow) {
    if (!wanted_) return rc::kOk;
    // A process without a GUI (no QApplication: a console host, a host written in C) has no one
    // to show the dialog to and no loop to bring its clicks: the job prints without it, as with
    // CancelDlg off, and its host cancels through SetJobStatus. A GUI process still gets the
    // dialog or -11005 (off its GUI thread it cannot be made).
    // Asked by name: the dialog's logic needs no widgets of its own, only its view does.
    if (TheHostApplication() != HostApplication::kWidgets) return rc::kOk;
    if (views.makeCancel == nullptr) return rc::kCancelDialogFailed;
    views_ = views;
    presenter_ = std::make_unique<CancelDialogPresenter>(cancel_);
    presenter_->SetCaption(caption_);
    presenter_->SetMessage(message_);
    presenter_->SetButton(button_);
    view_ = views.makeCancel(presenter_.get(),
                             ownerWindow ? plat::WindowFromHandle(ownerWindow) : nullptr);
    if (!view_) {
        presenter_.reset();
        return rc::kCancelDialogFailed;
    }
    return rc::kOk;
}

void JobCancelDialog::Destroy() {
    if (view_ && views_.destroyCancel != nullptr) views_.destroyCancel(std::move(view_));
    view_.reset();
    presenter_.reset();
}

void JobCancelDialog::SetCaption(std::u16string text) {
    caption_ = std::move(text);
    Refresh();
}
void JobCancelDialog::SetMessage(std::u16string text) {
    message_ = std::move(text);
    Refresh();
}
void JobCancelDialog::SetButton(bool shown) {
    button_ = shown;
    Refresh();
}

void JobCancelDialog::Refresh() {
    if (!presenter_) return;
    presenter_->SetCaption(caption_);
    presenter_->SetMessage(message_);
    presenter_->SetButton(button_);
    if (view_) view_->Refresh();
}

}  // namespace kp
