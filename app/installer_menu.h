// The installer menu (102): the four transfers with the main unit and their progress windows,
// the file "data-set.txt" after a whole-data upload, the phone-book duplicate setting, and the
// doors to the user information, the data-setting menu and the sheet printing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/dialog.h"
#include "app/transfer_menu.h"
#include "net/transfer_session.h"

namespace qzs::app {

class CDataSettingApp;

// Builds "data-set.txt" in the folder (with its trailing separator) from the dset files there:
// a header record of 192 bytes, then the records of each file without their leading blanks.
// False when the file could not be written.
[[nodiscard]] bool BuildDataSetFile(const std::string& folder);

// Finishes a set of received files that a killed upload left half in place in folder, before a
// download writes its files there: a file written over one the set names would be undone by the
// set's roll-back when the session starts, and the main unit given the older file. Says what
// was done; false, once said, when the set cannot be finished (the download then stops).
[[nodiscard]] bool FinishReceivedSet(CDataSettingApp& app, const std::string& folder);

class CInstallerMenuDialog : public CTransferMenuBase {
  public:
    static constexpr int kDuplicatesAllowed = 2564;
    static constexpr int kDuplicatesRefused = 2565;
    // The system menu's item of the about box.
    static constexpr int kAboutCommand = 0x10;

    explicit CInstallerMenuDialog(CDataSettingApp& app);

    void OnInit() override;
    bool OnEscape() override;
    void OnCloseRequest() override;
    // The about box's item of the window menu, and its commands.
    std::vector<MenuItem> SystemMenuItems() const override;
    void OnSystemCommand(int id) override;

    // Runs one road of the menu. Answers 0 on success, -1 on failure, 1 when the user cancelled
    // or the kind is none of the four.
    int RunTransfer(net::TransferKind kind);

    bool busy() const { return busy_; }

  protected:
    void OnCommand(int id) override;
    void StartTransfer(net::TransferKind kind) override;

  private:
    class InertGuard;

    int Confirm(const char* text, const char* caption);
    void Inform(const char* text, const char* caption);
    void CommunicationError();
    void SetInert(bool inert);
    std::string StartFolder() const;

    bool busy_ = false;
    std::vector<std::pair<int, bool>> saved_enabled_;
};

// Dialog 100.
class CAboutDialog : public DialogPresenter {
  public:
    CAboutDialog();

  protected:
    void OnCommand(int id) override;
};

}  // namespace qzs::app
