/*
 * Runs the remote menu's four transfers. A kind chosen through the shared controls of
 * CTransferMenuBase reaches StartTransfer, which looks up that kind's confirmation, asks the user,
 * and on OK runs CDialDialog for the kind as a modal dialog. The dial-up provider given at
 * construction is held by reference and passed to each dial dialog, so it must outlive the menu.
 */
#include "app/remote_menu.h"

#include "app/application.h"
#include "app/dial_dialog.h"

namespace qzs::app {
namespace {

// One row per transfer kind: the question shown before that transfer and its window caption. Rows
// are found by kind, not by position.
struct Confirmation {
    net::TransferKind kind;
    const char* text;
    const char* caption;
};

constexpr Confirmation kConfirmations[] = {
    {net::TransferKind::kUnitUpload, "\nリモート主装置データアップロードを開始します。\n",
     "リモート主装置データアップロード確認"},
    {net::TransferKind::kUnitDownload,
     "\nリモート主装置データダウンロードを開始します。\n主装置側の短縮データ以外の設定内容が変更さ"
     "れます。\n\n【ＯＫ】ボタンをクリックすると主装置のデータ設定が変更されます。\nボタンをクリッ"
     "クする前にもう一度確認してからクリックしてください。",
     "リモート主装置データダウンロード確認"},
    {net::TransferKind::kSpeedDialUpload, "\nリモート短縮データアップロードを開始します。\n",
     "リモート短縮データアップロード確認"},
    {net::TransferKind::kSpeedDialDownload,
     "\nリモート短縮データダウンロードを開始します。\n主装置側の短縮データが変更されます。\n\n【Ｏ"
     "Ｋ】ボタンをクリックすると主装置の短縮データが変更されます。\nボタンをクリックする前にもう一"
     "度確認してからクリックしてください。",
     "リモート短縮データダウンロード確認"},
};

}  // namespace

CRemoteMenuDialog::CRemoteMenuDialog(CDataSettingApp& app, plat::DialUpProvider& provider)
    : CTransferMenuBase(379, "ＰＣリモートメニュー", app,
                        {.common_group = 3301,
                         .data_group = 3303,
                         .transfer_group = 3302,
                         .transfer_texts = {"ﾘﾓｰﾄ主装置ﾃﾞｰﾀｱｯﾌﾟﾛｰﾄﾞ", "ﾘﾓｰﾄ主装置ﾃﾞｰﾀﾀﾞｳﾝﾛｰﾄﾞ",
                                            "ﾘﾓｰﾄ短縮ﾃﾞｰﾀｱｯﾌﾟﾛｰﾄﾞ", "ﾘﾓｰﾄ短縮ﾃﾞｰﾀﾀﾞｳﾝﾛｰﾄﾞ"},
                         .duplicates_caption = 3304,
                         .duplicates_allowed = kDuplicatesAllowed,
                         .duplicates_refused = kDuplicatesRefused}),
      provider_(provider) {}

void CRemoteMenuDialog::OnInit() {
    app_.CreateSessionIfMissing();
    InitSharedControls();
}

int CRemoteMenuDialog::RunRemoteTransfer(net::TransferKind kind) {
    const Confirmation* confirmation = nullptr;
    for (const Confirmation& candidate : kConfirmations) {
        if (candidate.kind == kind) confirmation = &candidate;
    }
    // A kind with no row never reaches the dial dialog, and it gets the same answer, 1, as a
    // refusal.
    if (confirmation == nullptr) return 1;
    // Without a message port the confirmation is skipped and the dial dialog opens at once.
    if (MessagePort* port = app_.ports().messages) {
        if (port->ShowMessage(confirmation->text, confirmation->caption, MessageIcon::kQuestion,
                              MessageButtons::kOkCancel) != kIdOk) {
            return 1;
        }
    }
    CDialDialog dial(app_, provider_, static_cast<int>(kind));
    DialogRunner* runner = app_.ports().runner;
    // With no runner the dial dialog is never shown and the answer is kIdCancel.
    return runner != nullptr ? runner->RunModal(dial) : kIdCancel;
}

void CRemoteMenuDialog::OnCommand(int id) {
    OnSharedCommand(id);
}

void CRemoteMenuDialog::StartTransfer(net::TransferKind kind) {
    // The result is dropped, so a refusal and a finished transfer leave the menu the same.
    RunRemoteTransfer(kind);
}

}  // namespace qzs::app
