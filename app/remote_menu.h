// The remote menu (379): the four transfers over a dial-up link, each through the dial dialog,
// the phone-book duplicate setting, and the doors to the user information, the data-setting menu
// and the sheet printing, as on the installer menu.
#pragma once

#include "app/transfer_menu.h"
#include "net/transfer_session.h"
#include "platform/dialup/dialup.h"

namespace qzs::app {

class CDataSettingApp;

class CRemoteMenuDialog : public CTransferMenuBase {
  public:
    static constexpr int kDuplicatesAllowed = 2566;
    static constexpr int kDuplicatesRefused = 2567;

    CRemoteMenuDialog(CDataSettingApp& app, plat::DialUpProvider& provider);

    void OnInit() override;

    // The confirmation of the kind and, on OK, the dial dialog for it. Answers 1 when the user
    // cancelled or the kind is none of the four, else the dial dialog's result.
    int RunRemoteTransfer(net::TransferKind kind);

  protected:
    void OnCommand(int id) override;
    void StartTransfer(net::TransferKind kind) override;

  private:
    plat::DialUpProvider& provider_;
};

}  // namespace qzs::app
