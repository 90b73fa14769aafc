/*
 * Builds the controls that both transfer menus share and routes their presses. The constructor
 * places the doors, the four transfer buttons from kTransferButtons with an optional direction
 * label under each, the duplicate setting's controls and the exit. InitSharedControls later
 * disables the doors that have no dialog factory. OnSharedCommand hands a press first to the
 * duplicate setting, then sends a transfer button to StartTransfer, and handles the doors and the
 * exit last.
 */
#include "app/transfer_menu.h"

#include <utility>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/user_info_dialog.h"

namespace qzs::app {
namespace {

// The transfer buttons, top to bottom, each with the transfer it starts; the label under a button
// stands 32 points below its top.
struct TransferButton {
    int id;
    net::TransferKind kind;
    ControlRect rect;
};

// Index i pairs with layout.transfer_texts[i] and note_ids[i], so this order must match
// MenuLayout's order: kSpeedDialUpload, at index 2, takes transfer_texts[2].
constexpr std::array<TransferButton, 4> kTransferButtons{{
    {CTransferMenuBase::kUnitUpload, net::TransferKind::kUnitUpload, {266, 32, 238, 30}},
    {CTransferMenuBase::kUnitDownload, net::TransferKind::kUnitDownload, {266, 84, 238, 30}},
    {CTransferMenuBase::kSpeedDialUpload, net::TransferKind::kSpeedDialUpload, {266, 140, 238, 30}},
    {CTransferMenuBase::kSpeedDialDownload,
     net::TransferKind::kSpeedDialDownload,
     {266, 192, 238, 30}},
}};

// Upload kinds get the unit-to-PC note and every other kind gets the PC-to-unit note.
bool IsUpload(net::TransferKind kind) {
    return kind == net::TransferKind::kUnitUpload || kind == net::TransferKind::kSpeedDialUpload;
}

}  // namespace

// Ids outside the table, such as kExit, give nullopt, so OnSharedCommand falls through to its
// switch.
std::optional<net::TransferKind> CTransferMenuBase::TransferOfButton(int id) {
    for (const TransferButton& button : kTransferButtons) {
        if (button.id == id) return button.kind;
    }
    return std::nullopt;
}

CTransferMenuBase::CTransferMenuBase(int resource_id, std::string caption, CDataSettingApp& app,
                                     const MenuLayout& layout)
    : DialogPresenter(resource_id, std::move(caption), {0, 0, 520, 430}),
      app_(app),
      note_ids_(layout.note_ids),
      duplicates_(layout.duplicates_caption, layout.duplicates_allowed, layout.duplicates_refused) {
    Add({layout.common_group, ControlKind::kGroupBox, "共通設定項目", {8, 6, 246, 102}});
    Add({kUserInformation, ControlKind::kButton, "ユーザー情報設定", {16, 32, 230, 30}});
    Add({kPrintSheets, ControlKind::kButton, "システムデータシート印刷", {16, 68, 230, 30}});
    // The left column first, then the right: Tab walks the columns as they are seen.
    Add({layout.data_group, ControlKind::kGroupBox, "データ設定・短縮設定項目", {8, 112, 246, 60}});
    Add({kDataSetting, ControlKind::kButton, "データ設定", {16, 132, 230, 30}});
    Add({layout.transfer_group, ControlKind::kGroupBox, "データ通信項目", {258, 6, 254, 246}});
    for (std::size_t i = 0; i < kTransferButtons.size(); ++i) {
        const TransferButton& button = kTransferButtons[i];
        Add({button.id, ControlKind::kButton, layout.transfer_texts[i], button.rect});
        // A zero note id means this menu has no label under that button; TransferControls skips
        // the same zeros, so both lists agree.
        if (layout.note_ids[i] == 0) continue;
        const char* note =
            IsUpload(button.kind) ? "（主装置→ＰＣへデータ取得）" : "（ＰＣ→主装置へデータ書込）";
        // The label copies the button's x and width and sits 32 points lower: the first button at
        // y 32 gets its label at y 64, 16 high.
        Add({layout.note_ids[i],
             ControlKind::kLabel,
             note,
             {button.rect.x, button.rect.y + 32, button.rect.width, 16}});
    }
    // These controls are added after the transfer column and before the exit, so Tab reaches them
    // in that place.
    for (const Control& control : duplicates_.Controls()) Add(control);
    Add({kExit, ControlKind::kButton, "終了", {404, 380, 100, 30}});
}

void CTransferMenuBase::InitSharedControls() {
    // The doors whose dialogs the program was not given stay shut.
    Enable(kDataSetting, static_cast<bool>(app_.ports().make_data_setting_menu));
    Enable(kPrintSheets, static_cast<bool>(app_.ports().make_print_selection));
    duplicates_.Show(*this, app_);
}

std::vector<int> CTransferMenuBase::TransferControls() const {
    std::vector<int> ids;
    for (std::size_t i = 0; i < kTransferButtons.size(); ++i) {
        ids.push_back(kTransferButtons[i].id);
        if (note_ids_[i] != 0) ids.push_back(note_ids_[i]);
    }
    return ids;
}

void CTransferMenuBase::RunModal(DialogPresenter* dialog) {
    // Without a dialog or a runner the press does nothing.
    if (dialog != nullptr && app_.ports().runner != nullptr) app_.ports().runner->RunModal(*dialog);
}

bool CTransferMenuBase::OnSharedCommand(int id) {
    // The duplicate setting is asked first, so its ids are never treated as transfers or doors.
    if (duplicates_.OnCommand(*this, app_, id)) return true;
    if (const std::optional<net::TransferKind> kind = TransferOfButton(id)) {
        StartTransfer(*kind);
        return true;
    }
    switch (id) {
        case kUserInformation: {
            CUserInfoDialog dialog(app_.state(), app_.ports().messages);
            RunModal(&dialog);
            return true;
        }
        case kPrintSheets:
            // The pointer returned by the factory lives until the end of the full expression, so
            // the dialog stays alive for the whole modal run.
            if (app_.ports().make_print_selection)
                RunModal(app_.ports().make_print_selection().get());
            return true;
        case kDataSetting:
            app_.file_dialog().kind = 0;
            if (app_.ports().make_data_setting_menu) {
                RunModal(app_.ports().make_data_setting_menu().get());
            }
            return true;
        case kExit:
            // The menu ends with result 1.
            End(1);
            return true;
        default:
            return false;
    }
}

}  // namespace qzs::app
