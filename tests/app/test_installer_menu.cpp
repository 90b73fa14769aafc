// The installer menu: its initial state, the four transfer roads around the session (order of the
// file work, confirmations, progress, messages), the menu kept inert while a transfer runs,
// "data-set.txt", and one road end to end against the simulated main unit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/installer_menu.h"
#include "app/progress.h"
#include "app/remote_menu.h"
#include "app/transfer_file_services.h"
#include "platform/dialup/fake_dialup.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/app/received_phone_books.h"
#include "tests/fixtures/main_unit/sim_main_unit.h"
#include "tests/net/fake_transfer_files.h"

namespace qzs::app {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedMessages;
using testing::ScriptedRunner;

// Makes a fresh directory under /tmp and removes it, with everything in it, when the object goes
// out of scope. mkdtemp fills in the XXXXXX suffix in place, so the name must be a writable array
// and not a string literal.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/qzs-installer-XXXXXX";
        path_ = ::mkdtemp(name);
    }
    // remove_all deletes the whole tree. Tests that change the working directory into this folder
    // switch back before the TempDir is destroyed.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A session that records what the menu asks of it and answers as told.
class RecordingSession : public TransferSessionPort {
  public:
    // Points at the Shell's single call log, so session calls and the "show N"/"close N" entries
    // of the dialogs land in one list, in the order they happened. Every override pushes through
    // it, so it must be set before the menu reaches the session; Shell's factory sets it.
    std::vector<std::string>* calls = nullptr;
    // Every transfer method returns this value. The rows below use 0 for a road that succeeds and
    // -1 for one that fails with a communication error.
    int answer = 0;
    // Only ExportDataFiles returns this, so a unit download can fail at its export step while the
    // transfers themselves still report success.
    int export_answer = 0;
    std::function<void()> during;  // runs inside each transfer

    // The recording session never connects anywhere, so host settings are accepted and not logged;
    // the call log shows only what the road tests compare.
    void SetHost(std::string_view, int) override {}
    void SetHosts(std::string_view, int, std::string_view, int) override {}
    // The folder is kept so GetDataFolder can return it, and the call is logged because every road
    // is expected to set it after the progress dialog is shown and before the session works.
    void SetDataFolder(std::string_view folder) override {
        folder_ = std::string(folder);
        calls->push_back("SetDataFolder");
    }
    std::string GetDataFolder() const override { return folder_; }
    // Shared body of the four transfers. It logs the name, posts 50 percent to the newest window
    // registered under the transfer caption, runs the optional hook, then returns answer. The 50
    // percent post is what lets the road test prove that session progress reaches the dialog the
    // menu showed.
    int Transfer(const char* name) {
        calls->push_back(name);
        ProgressRegistry::Instance().Post(kTransferProgressCaption, WM_UPDATE_PRG, 50);
        // The hook runs while the menu is still waiting on the session, so it sees the menu in its
        // busy state; the inert-menu test relies on this.
        if (during) during();
        return answer;
    }
    // Any nonzero remote is logged as "1", so the expected "UploadUnitData 0" proves that the
    // installer menu passes 0.
    int UploadUnitData(int remote) override {
        return Transfer(remote == 0 ? "UploadUnitData 0" : "UploadUnitData 1");
    }
    int DownloadUnitData(int remote) override {
        return Transfer(remote == 0 ? "DownloadUnitData 0" : "DownloadUnitData 1");
    }
    int UploadSpeedDial() override { return Transfer("UploadSpeedDial"); }
    int DownloadSpeedDial() override { return Transfer("DownloadSpeedDial"); }
    // The export posts 100 percent under the file-creation caption instead of the transfer
    // caption. It therefore reaches the dialog shown for the export step, not the transfer dialog.
    int ExportDataFiles() override {
        calls->push_back("ExportDataFiles");
        ProgressRegistry::Instance().Post(kFileCreationCaption, WM_UPDATE_PRG, 100);
        return export_answer;
    }

  private:
    std::string folder_;
};

// An application whose ports are all scripted. Messages and modal runs come from the testing
// helpers, file work goes to FakeTransferFiles, and, unless turned off, sessions come from a
// factory that hands out RecordingSession. Modeless dialogs are opened inline: each is
// initialised, logged as "show N", and closed by the returned function, which logs "close N".
struct Shell {
    ScriptedMessages messages;
    ScriptedRunner runner;
    qzs::testing::FakeTransferFiles files;
    std::vector<std::string> calls;
    // Borrowed pointer to the session the factory last made; the application owns it. It stays
    // null until something asks the application for a session, which is why the tests call
    // CreateSessionIfMissing before they touch it.
    RecordingSession* session = nullptr;
    // Filled only by the changed hook of dialogs shown through show_modeless, so posts to a
    // caption with no shown dialog never appear here.
    std::vector<std::string> progress;  // "caption percent" of every bar update
    std::unique_ptr<CDataSettingApp> app;

    // Passing false leaves make_session unset, so the application builds its own session; the
    // end-to-end test relies on this to get a net::CTransferSession it can point at the simulated
    // unit.
    explicit Shell(bool fake_session = true) {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        ports.transfer_files = &files;
        if (fake_session) {
            ports.make_session = [this] {
                auto s = std::make_unique<RecordingSession>();
                s->calls = &calls;
                session = s.get();
                return s;
            };
        }
        // Instead of a real window: OnInit runs at once, the bar hook is installed, the show is
        // logged, and the returned closer logs the close under the same resource id.
        ports.show_modeless = [this](DialogPresenter& dialog) -> std::function<void()> {
            dialog.OnInit();
            // changed runs on each control change. Dialogs without a bar control return null from
            // Find and are skipped, so only bar updates are recorded, as "caption position".
            dialog.changed = [this, &dialog] {
                const Control* bar = dialog.Find(ProgressDialogBase::kBar);
                if (bar != nullptr) {
                    progress.push_back(dialog.caption() + " " + std::to_string(bar->position));
                }
            };
            calls.push_back("show " + std::to_string(dialog.resource_id()));
            // The id is captured by value, so the closer logs without touching the dialog object.
            return [this, id = dialog.resource_id()] {
                calls.push_back("close " + std::to_string(id));
            };
        };
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        // Puts the image in its start-up state before any menu reads it.
        InitDataImage(app->state());
        // Online mode 1 is the mode in which the first test finds the four transfer buttons
        // enabled; the road tests need them pressable.
        app->set_online_mode(1);
    }
    std::vector<std::string> FileCalls() const { return files.calls; }
};

TEST(InstallerMenu, InitialStateFollowsModeAndDuplicateFlag) {
    // Each mode gets its own Shell, so the radio change and the opened dialogs of one pass cannot
    // leak into the next.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Shell shell;
        shell.app->set_online_mode(mode);
        shell.app->state().duplicate_check_flag = 1;
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        EXPECT_EQ(menu.caption(), "工事者用メニュー");
        for (int id :
             {CInstallerMenuDialog::kUnitUpload, CInstallerMenuDialog::kUnitDownload,
              CInstallerMenuDialog::kSpeedDialUpload, CInstallerMenuDialog::kSpeedDialDownload}) {
            // The transfer buttons are enabled exactly when the online mode is 1.
            EXPECT_EQ(menu.IsEnabled(id), mode == 1) << id;
        }
        // Their dialogs were not given: the data setting and the sheet printing stay shut.
        EXPECT_FALSE(menu.IsEnabled(CInstallerMenuDialog::kDataSetting));
        EXPECT_FALSE(menu.IsEnabled(CInstallerMenuDialog::kPrintSheets));
        // Flag 1 shows as the refused-duplicates radio being checked.
        EXPECT_TRUE(menu.IsChecked(CInstallerMenuDialog::kDuplicatesRefused));
        EXPECT_EQ(menu.Text(CInstallerMenuDialog::kDuplicatesRefused),
                  "「なし」：重複登録不可（重複チェック有効）");
        // The other radio writes 0 into the state at once, and the two radios stay exclusive.
        menu.Press(CInstallerMenuDialog::kDuplicatesAllowed);
        EXPECT_EQ(shell.app->state().duplicate_check_flag, 0);
        EXPECT_TRUE(menu.IsChecked(CInstallerMenuDialog::kDuplicatesAllowed));
        EXPECT_FALSE(menu.IsChecked(CInstallerMenuDialog::kDuplicatesRefused));
        ASSERT_EQ(menu.SystemMenuItems().size(), 1u);
        EXPECT_EQ(menu.SystemMenuItems()[0].text, "KORVA-NVS のﾊﾞｰｼﾞｮﾝ情報(&A)...");
        // Command 0x13 is the one the menu answers by opening dialog 100 through the runner, as
        // the expectation on the next line records.
        menu.OnSystemCommand(0x13);
        EXPECT_EQ(shell.runner.opened, std::vector<int>{100});
        // The user-information button opens dialog 223, appended after the 100 opened above.
        menu.Press(CInstallerMenuDialog::kUserInformation);
        EXPECT_EQ(shell.runner.opened.back(), 223);
        EXPECT_FALSE(menu.ended());
        // The menu has not ended until the exit button is pressed, and it ends with result 1.
        menu.Press(CInstallerMenuDialog::kExit);
        EXPECT_EQ(menu.result(), 1);
    }
}

// A stand-in for a menu the installer menu opens.
class EndingMenu : public DialogPresenter {
  public:
    // Ends itself with Cancel from OnInit, so a runner that initialises it returns at once. The
    // test only needs to see that the dialog was opened.
    explicit EndingMenu(int id) : DialogPresenter(id, "menu", {}) {}
    void OnInit() override { End(kIdCancel); }

  protected:
    void OnCommand(int) override {}
};

// Tab walks the menus' buttons as they are seen: down the left column, then down the right, then
// 終了 (the view's tab order is the order of the controls).
TEST(InstallerMenu, TabGoesDownEachColumnInTurn) {
    Shell shell;
    plat::FakeDialUp dialup;
    CInstallerMenuDialog installer(*shell.app);
    CRemoteMenuDialog remote(*shell.app, dialup);
    // The installer menu and the remote menu are held to the same visual tab rule.
    for (const DialogPresenter* menu :
         {static_cast<DialogPresenter*>(&installer), static_cast<DialogPresenter*>(&remote)}) {
        SCOPED_TRACE(menu->resource_id());
        std::vector<ControlRect> buttons;
        // controls() is read in order, and that order is the tab order, so buttons keeps the order
        // Tab visits them.
        for (const Control& c : menu->controls()) {
            if (c.kind == ControlKind::kButton) buttons.push_back(c.rect);
        }
        ASSERT_EQ(buttons.size(), 8u);
        // Half the dialog width splits the buttons into left and right columns by their x.
        const int middle = menu->size().width / 2;
        // The loop stops one short of the end so 終了 is checked separately on the last line. The
        // first step onto the right column is allowed to go up, because y is compared only within
        // one column.
        for (std::size_t i = 1; i + 1 < buttons.size(); ++i) {
            const bool left_before = buttons[i - 1].x < middle, left_now = buttons[i].x < middle;
            // Going from the right column back to the left would break the
            // down-left-then-down-right order.
            EXPECT_FALSE(!left_before && left_now) << "back from the right column to the left";
            if (left_before == left_now) {
                EXPECT_GT(buttons[i].y, buttons[i - 1].y);
            }
        }
        EXPECT_GT(buttons.back().y, buttons[buttons.size() - 2].y) << "終了 comes last";
    }
}

TEST(InstallerMenu, TopMenuOpensItAndItOpensTheDataSettingMenu) {
    ScriptedMessages messages;
    ScriptedRunner runner;
    ShellPorts ports;
    ports.messages = &messages;
    ports.runner = &runner;
    // The data-setting menu is replaced with an EndingMenu of resource 222 that closes on opening,
    // so the run returns once 222 has been reached.
    ports.make_data_setting_menu = [] { return std::make_unique<EndingMenu>(222); };
    CDataSettingApp app(std::move(ports));
    // Starts the file dialog kind at 2 so the test can see that the application resets it before
    // opening the data-setting menu.
    app.file_dialog().kind = 2;
    int kind_when_opened = -1;
    // The runner calls this for each modal dialog it opens; the branch is chosen by resource id.
    runner.user = [&](DialogPresenter& dialog) {
        if (dialog.resource_id() == 220) {
            dialog.Press(1135);  // files: the installer menu offline
            dialog.Press(1133);
        } else if (dialog.resource_id() == 102) {
            // Each transfer button and the note under it, grayed alike.
            for (int id :
                 {CInstallerMenuDialog::kUnitUpload, 3003, CInstallerMenuDialog::kUnitDownload,
                  3004, CInstallerMenuDialog::kSpeedDialUpload, 3005,
                  CInstallerMenuDialog::kSpeedDialDownload, 3006}) {
                // Offline, each transfer button and the note control beside it are grayed alike.
                EXPECT_FALSE(dialog.IsEnabled(id)) << id;
            }
            // Here the data-setting button is enabled because make_data_setting_menu was given;
            // the first test found it disabled without it.
            ASSERT_TRUE(dialog.IsEnabled(CInstallerMenuDialog::kDataSetting));
            dialog.Press(CInstallerMenuDialog::kDataSetting);
            dialog.Press(CInstallerMenuDialog::kExit);
        } else if (dialog.resource_id() == 222) {
            // The kind is read at the moment dialog 222 opens, after the application has had its
            // chance to reset it.
            kind_when_opened = app.file_dialog().kind;
        }
    };
    app.InitInstance();
    // Top menu, installer menu, then data-setting menu, and nothing more.
    EXPECT_EQ(runner.opened, (std::vector<int>{220, 102, 222}));
    EXPECT_EQ(kind_when_opened, 0);
}

TEST(InstallerMenu, RoadsAroundTheSession) {
    // calls is the expected shared log of dialog shows and session calls. file_calls is what
    // FakeTransferFiles recorded. The last two fields are the result message the road ends with.
    struct Row {
        const char* name;
        int button;
        int answer;
        std::vector<std::string> calls;
        std::vector<std::string> file_calls;
        const char* last_text;
        const char* last_caption;
    };
    const std::string ok_upload = "\n主装置データアップロードが正常に終了しました。\n";
    // Unit upload touches no files. Unit download is the only road that first shows dialog 377
    // around the folder setting and export, then shows 339 for the transfer, and it saves both
    // phone books. Speed-dial upload loads both after its transfer. Speed-dial download saves
    // both. A failing speed-dial upload still makes the transfer call but loads nothing.
    const Row rows[] = {
        {"unit upload",
         CInstallerMenuDialog::kUnitUpload,
         0,
         {"show 339", "SetDataFolder", "UploadUnitData 0", "close 339"},
         {},
         "\n主装置データアップロードが正常に終了しました。\n",
         "主装置データアップロードの終了"},
        {"unit download",
         CInstallerMenuDialog::kUnitDownload,
         0,
         {"show 377", "SetDataFolder", "ExportDataFiles", "close 377", "show 339",
          "DownloadUnitData 0", "close 339"},
         {"SaveDataFile 1 sys-tan.txt 1", "SaveDataFile 2 tel-tan.txt 0"},
         "\n主装置データダウンロードが正常に終了しました。\n",
         "主装置データダウンロードの終了"},
        {"speed-dial upload",
         CInstallerMenuDialog::kSpeedDialUpload,
         0,
         {"show 339", "SetDataFolder", "UploadSpeedDial", "close 339"},
         {"LoadDataFile 1 sys-tan.txt 1", "LoadDataFile 2 tel-tan.txt 1"},
         "\n短縮データアップロードが正常に終了しました。\n",
         "短縮データアップロードの終了"},
        {"speed-dial download",
         CInstallerMenuDialog::kSpeedDialDownload,
         0,
         {"show 339", "SetDataFolder", "DownloadSpeedDial", "close 339"},
         {"SaveDataFile 1 sys-tan.txt 1", "SaveDataFile 2 tel-tan.txt 1"},
         "\n短縮データダウンロードが正常に終了しました。\n",
         "短縮データダウンロードの終了"},
        {"speed-dial upload failing loads nothing",
         CInstallerMenuDialog::kSpeedDialUpload,
         -1,
         {"show 339", "SetDataFolder", "UploadSpeedDial", "close 339"},
         {},
         "\n通信エラーが発生しました。\n",
         "エラー"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new Shell for each row, so the logs, messages and progress start empty.
        Shell shell;
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        // The session has to exist before the press so its answer can be set; the factory stores
        // the pointer in shell.session.
        shell.app->CreateSessionIfMissing();
        shell.session->answer = row.answer;
        menu.Press(row.button);
        EXPECT_EQ(shell.calls, row.calls);
        EXPECT_EQ(shell.FileCalls(), row.file_calls);
        // Exactly two boxes: an OK/Cancel question first, then the result. With no scripted answer
        // the question lets the road go on, as these rows show.
        ASSERT_EQ(shell.messages.shown.size(), 2u);
        EXPECT_EQ(shell.messages.shown[0].buttons, MessageButtons::kOkCancel);
        EXPECT_EQ(shell.messages.shown[0].icon, MessageIcon::kQuestion);
        EXPECT_EQ(shell.messages.shown[1].text, row.last_text);
        EXPECT_EQ(shell.messages.shown[1].caption, row.last_caption);
        // The result box is informational on success and an exclamation on failure, following the
        // session's answer.
        EXPECT_EQ(shell.messages.shown[1].icon,
                  row.answer == 0 ? MessageIcon::kInformation : MessageIcon::kExclamation);
        // The session's post reached the shown dialog; success ends at 100.
        EXPECT_NE(std::find(shell.progress.begin(), shell.progress.end(), "データ通信実行中 50"),
                  shell.progress.end());
        // Only a successful road ends the bar at 100; on failure the last recorded update is
        // something else.
        EXPECT_EQ(shell.progress.back() == "データ通信実行中 100", row.answer == 0);
        // Once the road returns, the menu is no longer busy and the pressed button is enabled
        // again.
        EXPECT_FALSE(menu.busy());
        EXPECT_TRUE(menu.IsEnabled(row.button));
    }
}

// A file the road sends that cannot be written stops it before the session runs, so that no
// older file goes out and no success is reported; received phone books that do not load are a
// failed road too.
TEST(InstallerMenu, AFileThatCannotBeWrittenStopsTheRoad) {
    struct Row {
        const char* name;
        int button;
        const char* failing_file;
        int export_answer;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {.name = "unit download, phone book",
         .button = CInstallerMenuDialog::kUnitDownload,
         .failing_file = "sys-tan.txt",
         .export_answer = 0,
         .calls = {"show 377", "SetDataFolder", "close 377"}},
        {.name = "unit download, dset files",
         .button = CInstallerMenuDialog::kUnitDownload,
         .failing_file = "",
         .export_answer = -1,
         .calls = {"show 377", "SetDataFolder", "ExportDataFiles", "close 377"}},
        {.name = "speed-dial download",
         .button = CInstallerMenuDialog::kSpeedDialDownload,
         .failing_file = "tel-tan.txt",
         .export_answer = 0,
         .calls = {"show 339", "SetDataFolder", "close 339"}},
        {.name = "speed-dial upload, load",
         .button = CInstallerMenuDialog::kSpeedDialUpload,
         .failing_file = "sys-tan.txt",
         .export_answer = 0,
         .calls = {"show 339", "SetDataFolder", "UploadSpeedDial", "close 339"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        // The fake fails any save or load of this name. The dset-files row instead fails through
        // the export answer set below.
        shell.files.failing_file = row.failing_file;
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        shell.app->CreateSessionIfMissing();
        // -1 makes ExportDataFiles fail, which is the export step of a unit download.
        shell.session->export_answer = row.export_answer;
        // Maps the row's button to the transfer kind, so RunTransfer can be called directly and
        // its return value checked.
        const net::TransferKind kind = row.button == CInstallerMenuDialog::kUnitDownload
                                           ? net::TransferKind::kUnitDownload
                                       : row.button == CInstallerMenuDialog::kSpeedDialUpload
                                           ? net::TransferKind::kSpeedDialUpload
                                           : net::TransferKind::kSpeedDialDownload;
        // Every failing row returns -1 from RunTransfer.
        EXPECT_EQ(menu.RunTransfer(kind), -1);
        // The downloads stop before their transfer call: the unit-download phone-book row never
        // reaches the export or dialog 339. The upload row does make its transfer, because its
        // files are loaded only afterwards.
        EXPECT_EQ(shell.calls, row.calls);
        ASSERT_EQ(shell.messages.shown.size(), 2u);
        EXPECT_EQ(shell.messages.shown[1].text, "\n通信エラーが発生しました。\n");
        EXPECT_EQ(shell.messages.shown[1].caption, "エラー");
        EXPECT_FALSE(menu.busy());
        EXPECT_TRUE(menu.IsEnabled(row.button));
    }
}

// The phone books an upload received load into the image together: one refused, whether the
// other loaded before it or would load after it, leaves both of the image's phone books as they
// were and fails the road.
TEST(InstallerMenu, ReceivedPhoneBooksLoadTogetherOrNotAtAll) {
    struct Row {
        const char* name;
        bool system_refused;
        bool telephone_refused;
        int result;
    };
    const Row rows[] = {
        {"both load", false, false, 0},
        {"the telephone book refused after the system book", false, true, -1},
        {"the system book refused before the telephone book", true, false, -1},
    };
    // A real folder becomes the working directory, because InitInstance takes the start directory
    // from it and the received files are written there.
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        shell.app->InitInstance();
        // Set after InitInstance, since start-up leaves the online mode at 0, as the application
        // test shows.
        shell.app->set_online_mode(1);
        // StateTransferFiles reads real files into the state; it replaces the shell's fake so the
        // received phone books actually load.
        StateTransferFiles files(shell.app->state(), nullptr);
        shell.app->set_transfer_files(&files);
        // A snapshot of the phone-book rows, used after the road to tell whether anything loaded.
        const std::string before = testing::ReceivedRows(shell.app->state());
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        shell.app->CreateSessionIfMissing();
        // Writes the received books into the folder while the session is "transferring", the point
        // where an upload's files would arrive; the flags make one of them refusable.
        shell.session->during = [&] {
            ASSERT_TRUE(testing::WriteReceivedPhoneBooks(dir.path().string(), row.system_refused,
                                                         row.telephone_refused));
        };
        EXPECT_EQ(menu.RunTransfer(net::TransferKind::kSpeedDialUpload), row.result);
        // The rows equal the snapshot exactly when the road failed, so a refusal of either book
        // leaves both unchanged.
        EXPECT_EQ(testing::ReceivedRows(shell.app->state()) == before, row.result != 0);
        EXPECT_EQ(shell.messages.shown.back().text,
                  row.result == 0 ? "\n短縮データアップロードが正常に終了しました。\n"
                                  : "\n通信エラーが発生しました。\n");
    }
    // The old working directory comes back before TempDir deletes the folder.
    fs::current_path(cwd);
}

// A set of received files that a killed upload left in the start folder, and that cannot be
// finished, stops a download before it writes anything there: a file written over one the set
// names would be undone by the set's roll-back, and the main unit given the older file.
TEST(InstallerMenu, AReceivedSetThatCannotBeFinishedStopsADownloadBeforeItWrites) {
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    // Leaves a received-set file in the start folder with content the program cannot finish a set
    // from.
    std::ofstream(dir.path() / ".qzs-received-set", std::ios::binary) << "qzs-file-set 1\ncut";
    for (const net::TransferKind kind :
         {net::TransferKind::kUnitDownload, net::TransferKind::kSpeedDialDownload}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Shell shell;
        shell.app->InitInstance();
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        shell.app->CreateSessionIfMissing();
        EXPECT_EQ(menu.RunTransfer(kind), -1);
        // The road stops before it shows the progress dialog or sets the folder: the shared log
        // stays empty.
        EXPECT_EQ(shell.calls, std::vector<std::string>{});
        EXPECT_EQ(shell.FileCalls(), std::vector<std::string>{});
        // Three boxes: the question, the report that the set could not be finished, then the
        // communication error.
        ASSERT_EQ(shell.messages.shown.size(), 3u);
        EXPECT_NE(shell.messages.shown[1].text.find("完了できませんでした"), std::string::npos)
            << shell.messages.shown[1].text;
        EXPECT_EQ(shell.messages.shown[2].text, "\n通信エラーが発生しました。\n");
        // The set file is left where it was, neither finished nor removed.
        EXPECT_TRUE(fs::exists(dir.path() / ".qzs-received-set"));
    }
    fs::current_path(cwd);
}

TEST(InstallerMenu, AKindWithoutAButtonDoesNothing) {
    // None of these values is the kind of a transfer button. RunTransfer returns 1 for each and
    // changes nothing in the menu.
    for (int kind : {0, 5, -1, 99}) {
        SCOPED_TRACE(kind);
        Shell shell;
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        EXPECT_EQ(menu.RunTransfer(static_cast<net::TransferKind>(kind)), 1);
        EXPECT_TRUE(shell.calls.empty());
        EXPECT_TRUE(shell.FileCalls().empty());
        // Not even the confirmation question is shown.
        EXPECT_TRUE(shell.messages.shown.empty());
        EXPECT_FALSE(menu.busy());
        EXPECT_TRUE(menu.IsEnabled(CInstallerMenuDialog::kSpeedDialDownload));
        EXPECT_TRUE(menu.close_enabled());
    }
}

TEST(InstallerMenu, CancelledConfirmationDoesNothing) {
    for (int button :
         {CInstallerMenuDialog::kUnitUpload, CInstallerMenuDialog::kUnitDownload,
          CInstallerMenuDialog::kSpeedDialUpload, CInstallerMenuDialog::kSpeedDialDownload}) {
        Shell shell;
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        // The confirmation is answered Cancel, so the road ends after that single box, with no
        // session or file call.
        shell.messages.answers = {kIdCancel};
        menu.Press(button);
        EXPECT_TRUE(shell.calls.empty()) << button;
        EXPECT_TRUE(shell.FileCalls().empty());
        EXPECT_EQ(shell.messages.shown.size(), 1u);
    }
}

TEST(InstallerMenu, MenuIsInertWhileATransferRuns) {
    Shell shell;
    CInstallerMenuDialog menu(*shell.app);
    menu.OnInit();
    shell.app->CreateSessionIfMissing();
    bool checked = false;
    // Runs at the 50 percent post inside the transfer, that is, while the road is in progress.
    shell.session->during = [&] {
        // What the pumping would deliver: a second press, Esc and the close box.
        EXPECT_FALSE(menu.IsEnabled(CInstallerMenuDialog::kSpeedDialUpload));
        EXPECT_FALSE(menu.close_enabled());
        // The log size before the pokes; an unchanged size afterwards proves that the second press
        // started no road.
        const std::size_t before = shell.calls.size();
        menu.Press(CInstallerMenuDialog::kSpeedDialUpload);
        // Esc and the close box are ignored while busy, so the menu is not ended underneath the
        // running session.
        menu.OnEscape();
        menu.OnCloseRequest();
        EXPECT_EQ(shell.calls.size(), before);
        EXPECT_FALSE(menu.ended());
        checked = true;
    };
    menu.Press(CInstallerMenuDialog::kUnitUpload);
    // Confirms the hook ran, so its checks were not skipped.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(menu.IsEnabled(CInstallerMenuDialog::kSpeedDialUpload));
    // Afterwards the buttons are restored to their earlier state, not all enabled: the
    // data-setting button was disabled before the road and stays disabled.
    EXPECT_FALSE(menu.IsEnabled(CInstallerMenuDialog::kDataSetting));  // was shut before
    EXPECT_TRUE(menu.close_enabled());
}

std::string ReadFile(const fs::path& path) {
    // Binary mode, so the NUL byte and \r\n are read back as written.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InstallerMenu, DataSetFileJoinsTheRecordsOfTheDsetFiles) {
    TempDir dir;
    // Pads one record's text to the 192-byte record size with NUL bytes.
    auto record = [](const std::string& text) {
        std::string r = text;
        r.resize(192, '\0');
        return r;
    };
    const std::string header(192, 'H');
    // Two records after the header, the second a short last block; a dset file of exactly one
    // record adds nothing; a missing one is skipped.
    std::ofstream(dir.path() / "dset-000.txt", std::ios::binary)
        << header << record("  \t*000#1\r\n") << std::string("\n*001#2");
    // A dset file holding only its 192-byte header has no records to add.
    std::ofstream(dir.path() / "dset-9000.txt", std::ios::binary) << header;
    // A FIFO in a dset file's place is passed over: no writer will ever come to it.
    ASSERT_EQ(::mkfifo((dir.path() / "dset-100.txt").c_str(), 0600), 0);
    // The folder is passed with its trailing slash.
    ASSERT_TRUE(BuildDataSetFile(dir.path().string() + "/"));
    const std::string text = ReadFile(dir.path() / "data-set.txt");
    // 192 header bytes, then "*000#1\r\n" (8 bytes, with its leading blanks and tab dropped) and
    // "*001#2" (6 bytes, with its leading newline dropped). The NUL padding of the first record
    // adds nothing.
    ASSERT_EQ(text.size(), 192u + 8u + 6u);
    // Bytes 12 to 190 of the written header are 179 bytes: four groups of comma plus 24 blanks
    // (100), comma plus 72 blanks (73), comma plus 4 blanks (5), and a newline (1). This header is
    // generated; it is not the 'H' header of the inputs.
    EXPECT_EQ(text.substr(12, 179), "," + std::string(24, ' ') + "," + std::string(24, ' ') + "," +
                                        std::string(24, ' ') + "," + std::string(24, ' ') + "," +
                                        std::string(72, ' ') + "," + std::string(4, ' ') + "\n");
    // The header's last byte, at offset 191, is NUL.
    EXPECT_EQ(text[191], '\0');
    EXPECT_EQ(text.substr(192), "*000#1\r\n*001#2");
    // A folder that does not exist makes the build fail.
    EXPECT_FALSE(BuildDataSetFile((dir.path() / "missing").string() + "/"));
}

TEST(InstallerMenu, SpeedDialDownloadEndToEnd) {
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        // false leaves session creation to the application, so a real transfer session is made.
        Shell shell(false);
        qzs::testing::UnitConfig config;
        // A free port for the PC side, which the session below listens on and the simulated unit
        // connects back to.
        config.pc_port = qzs::testing::SimMainUnit::FreePort();
        qzs::testing::SimMainUnit unit(config);
        // InitInstance runs with the temporary folder as the working directory, so the speed-dial
        // files are written there.
        shell.app->InitInstance();  // takes the start directory; no runner window opens menus
        shell.app->set_online_mode(1);
        shell.app->CreateSessionIfMissing();
        // The cast checks that the application really built a net::CTransferSession, whose host,
        // listening port and timings are then set.
        auto* session = dynamic_cast<net::CTransferSession*>(shell.app->session());
        ASSERT_NE(session, nullptr);
        session->SetHost("127.0.0.1", unit.port());
        session->set_listening_port(config.pc_port);
        // Fast timings keep the handshake waits short in a test.
        session->set_timings(net::TransferTimings::Fast());
        CInstallerMenuDialog menu(*shell.app);
        menu.OnInit();
        EXPECT_EQ(menu.RunTransfer(net::TransferKind::kSpeedDialDownload), 0);
        // Waits for the simulated unit to finish before its errors and received messages are read.
        unit.Join();
        EXPECT_TRUE(unit.errors().empty());
        // The unit received three messages; the first names sys-tan.txt as a csv file.
        ASSERT_EQ(unit.received().size(), 3u);
        EXPECT_EQ(unit.received()[0].second,
                  "<root>\n<systan>csv sys-tan.txt\r\n</systan>\n</root>\n");
        EXPECT_EQ(shell.progress.back(), "データ通信実行中 100");
        EXPECT_EQ(shell.messages.shown.back().text,
                  "\n短縮データダウンロードが正常に終了しました。\n");
    }
    fs::current_path(cwd);
}

}  // namespace
}  // namespace qzs::app
