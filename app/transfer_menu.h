// What the installer menu (102) and the remote menu (379) share: the same buttons under the same
// ids in the same places (on the left the doors to the user information, the sheet printing and
// the data-setting menu; on the right the four transfers; the exit), each door opening the same
// dialog, and the phone-book duplicate setting. The menus differ in the transfer buttons' texts
// and in how a transfer runs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/duplicate_setting.h"
#include "net/transfer_session.h"

namespace qzs::app {

class CDataSettingApp;

class CTransferMenuBase : public DialogPresenter {
  public:
    static constexpr int kUserInformation = 1082;
    static constexpr int kPrintSheets = 1081;
    static constexpr int kUnitUpload = 1080;
    static constexpr int kUnitDownload = 2132;
    static constexpr int kSpeedDialUpload = 1083;
    static constexpr int kSpeedDialDownload = 2133;
    static constexpr int kDataSetting = 1077;
    static constexpr int kExit = 1076;

    // The transfer a button starts; nothing for any other control.
    static std::optional<net::TransferKind> TransferOfButton(int id);

  protected:
    // A menu's own ids and texts around the shared buttons.
    struct MenuLayout {
        int common_group = 0;    // the group box of the user information and the sheets
        int data_group = 0;      // the group box of the data setting
        int transfer_group = 0;  // the group box of the transfers
        // The transfer buttons' texts, in the order upload, download, speed-dial upload,
        // speed-dial download.
        std::array<const char*, 4> transfer_texts{};
        // The labels under the transfer buttons that say which way the data go, in the same
        // order; none when 0.
        std::array<int, 4> note_ids{};
        int duplicates_caption = 0;
        int duplicates_allowed = 0;
        int duplicates_refused = 0;
    };

    CTransferMenuBase(int resource_id, std::string caption, CDataSettingApp& app,
                      const MenuLayout& layout);

    // Shuts the doors whose dialogs the program was not given and shows the duplicate setting.
    void InitSharedControls();
    // The transfer buttons with the labels under them.
    std::vector<int> TransferControls() const;
    // A press of a shared control: the duplicate setting, a door, a transfer (StartTransfer), the
    // exit. False for any other control.
    bool OnSharedCommand(int id);
    virtual void StartTransfer(net::TransferKind kind) = 0;

    CDataSettingApp& app_;

  private:
    void RunModal(DialogPresenter* dialog);

    std::array<int, 4> note_ids_;
    DuplicateSetting duplicates_;
};

}  // namespace qzs::app
