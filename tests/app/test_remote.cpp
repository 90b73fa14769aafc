// The remote service: the remote menu, the dial dialog's start, dial, status events, transfer
// and hang-up on the fake dial-up provider and a recording session, pppd's reason for a bad
// peer file through the pppd back end, and the error texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/dial_dialog.h"
#include "app/dial_errors.h"
#include "app/progress.h"
#include "app/remote_menu.h"
#include "app/transfer_file_services.h"
#include "platform/dialup/fake_dialup.h"
#include "platform/dialup/pppd_dialup.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/app/received_phone_books.h"
#include "tests/fixtures/capture_stderr.h"
#include "tests/net/fake_transfer_files.h"

namespace qzs::app {
namespace {

namespace fs = std::filesystem;
using plat::DialEvent;
using plat::FakeDialUp;
using testing::ScriptedMessages;
using testing::ScriptedRunner;

// Records every call as a line of text in the shared calls log, so a test can compare session
// calls and window show/close events as one ordered list. Each of the four transfers returns
// answer, and the export returns export_answer.
class RecordingSession : public TransferSessionPort {
  public:
    // Points at Shell::calls. The make_session port sets it before the session is handed out, and
    // every recording method writes through it.
    std::vector<std::string>* calls = nullptr;
    // Returned by each of the four transfers. In these tests 0 leads to the "正常に終了" message and -1
    // to the communication error box.
    int answer = 0;

    // Ignored and not recorded, so the expected call lists contain SetHosts only.
    void SetHost(std::string_view, int) override {}
    void SetHosts(std::string_view host, int port, std::string_view local, int listen) override {
        calls->push_back("SetHosts " + std::string(host) + " " + std::to_string(port) + " " +
                         std::string(local) + " " + std::to_string(listen));
    }
    // Keeps the folder so GetDataFolder can return it, but logs only the call name, so the
    // expected lists stay the same whatever the temporary path is.
    void SetDataFolder(std::string_view folder) override {
        folder_ = std::string(folder);
        calls->push_back("SetDataFolder");
    }
    std::string GetDataFolder() const override { return folder_; }
    // Shared by the four transfer overrides. It logs the name first, then runs the during hook
    // inside the call, then returns answer. A hook therefore acts while the transfer is in
    // progress and after its entry is already in the log.
    int Transfer(std::string name) {
        calls->push_back(std::move(name));
        if (during) during();
        return answer;
    }
    // Run while the transfer runs, as the window thread would meanwhile.
    std::function<void()> during;
    // The remote argument shows in the log as a number, for example "UploadUnitData 1" in
    // TransfersPerKind.
    int UploadUnitData(int remote) override {
        return Transfer("UploadUnitData " + std::to_string(remote));
    }
    int DownloadUnitData(int remote) override {
        return Transfer("DownloadUnitData " + std::to_string(remote));
    }
    int UploadSpeedDial() override { return Transfer("UploadSpeedDial"); }
    int DownloadSpeedDial() override { return Transfer("DownloadSpeedDial"); }
    // Kept apart from Transfer because a download exports before it dials. TransfersPerKind
    // expects it for kind 2 and not for kind 4.
    int ExportDataFiles() override {
        calls->push_back("ExportDataFiles");
        if (during_export) during_export();
        return export_answer;
    }
    // Run while the files are written, as the window thread would meanwhile.
    std::function<void()> during_export;
    // A nonzero value stops a kind 2 download before any dial, as the "dset files" row of
    // ADownloadWhoseFilesCannotBeWrittenIsNotDialled expects.
    int export_answer = 0;

  private:
    std::string folder_;
};

// Clears the whole field to NUL, then copies at most N-1 bytes, so the last byte stays NUL. For
// example, with N = 5, "123456" is stored as "1234" followed by a NUL. Bytes are counted, not
// characters.
template <std::size_t N>
void Put(std::array<char, N>& field, const std::string& text) {
    std::fill(field.begin(), field.end(), '\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

// Builds a CDataSettingApp on scripted fakes. Posted work is queued instead of run, so each test
// decides when the window thread's work happens by calling RunPosted or Deliver.
struct Shell {
    ScriptedMessages messages;
    ScriptedRunner runner;
    qzs::testing::FakeTransferFiles files;
    FakeDialUp dialup;
    // One ordered log shared by RecordingSession calls and the show/close entries of modeless
    // windows.
    std::vector<std::string> calls;
    // The session most recently made by make_session. It is replaced each time the app asks for a
    // new one, and the app owns it through the unique_ptr it received.
    RecordingSession* session = nullptr;
    std::mutex posted_mutex;  // a real dial-up posts from its reader thread
    // Work waits here until RunPosted, so nothing posted runs inside the call that posted it.
    std::deque<std::function<void()>> posted;
    std::map<int, DialogPresenter*> open;  // the modeless windows shown, by resource id
    std::unique_ptr<CDataSettingApp> app;

    Shell() {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        ports.transfer_files = &files;
        ports.dialup = &dialup;
        // Hands the new session the shared log and records its address before giving up ownership,
        // so tests can set answer and the hooks through session.
        ports.make_session = [this] {
            auto s = std::make_unique<RecordingSession>();
            s->calls = &calls;
            session = s.get();
            return s;
        };
        // Runs the window's OnInit, logs "show <id>" and registers the window by id. The returned
        // closer logs "close <id>" and removes it. A second window with the same id replaces the
        // first in open.
        ports.show_modeless = [this](DialogPresenter& dialog) -> std::function<void()> {
            dialog.OnInit();
            calls.push_back("show " + std::to_string(dialog.resource_id()));
            open[dialog.resource_id()] = &dialog;
            return [this, id = dialog.resource_id()] {
                calls.push_back("close " + std::to_string(id));
                open.erase(id);
            };
        };
        // Only queues the work. The lock is needed because a real dial-up back end posts from its
        // reader thread.
        ports.post = [this](std::function<void()> work) {
            std::lock_guard<std::mutex> guard(posted_mutex);
            posted.push_back(std::move(work));
        };
        // The ports are moved into the app first. The image is then initialised and the session
        // created, so session is set before any test touches it.
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        InitDataImage(app->state());
        app->CreateSessionIfMissing();
        // The area and phone carry trailing spaces. The dial dialog shows them trimmed, as "03"
        // and "1234 5678", and dials them as "0312345678".
        UserInfo("ユーザー", "03    ", "1234 5678           ");
        // The dial dialog lists these last first, so "third" is the entry selected at start.
        dialup.entries = {"first", "second", "third"};
        dialup.addresses = {"10.0.0.2", "10.0.0.1"};
    }
    void UserInfo(const std::string& user, const std::string& area, const std::string& phone) {
        UserInformation& info = app->state().user_information;
        std::string bytes;
        // The user name is converted to CP932 bytes before it is stored. The area and phone are
        // ASCII and go in as they are.
        ToCp932(user, &bytes);
        Put(info.user_name, bytes);
        Put(info.area_code, area);
        Put(info.telephone_number, phone);
    }
    // Runs what the GUI loop would run next, until nothing waits.
    void RunPosted() {
        // Repeats until the queue is empty, because running work may post more work. The lock is
        // released before each item runs, so that item can post again without deadlock.
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(posted_mutex);
                if (posted.empty()) return;
                work = std::move(posted.front());
                posted.pop_front();
            }
            work();
        }
    }
    // Lets the fake dial-up hand over its scripted events, then runs everything queued as a
    // result, in order.
    void Deliver() {
        dialup.Deliver();
        RunPosted();
    }
    // Setting the pump pause to 0 keeps the dialog's waits from sleeping. OnInit runs the start
    // checks, which can end the dialog at once, as the missing area and phone rows show.
    std::unique_ptr<CDialDialog> Dialog(int kind) {
        auto dialog = std::make_unique<CDialDialog>(*app, dialup, kind);
        dialog->set_pump_pause_ms(0);
        dialog->OnInit();
        return dialog;
    }
    // One "caption: text" string per message box shown, in the order shown. Tests compare either
    // the whole list or its last item.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown) out.push_back(m.caption + ": " + m.text);
        return out;
    }
};

// Five events in the {dial, status, error, …} layout used by OnChangeStatusRas1. TransfersPerKind
// expects the transfer to follow this script, whose last status is 8192.
std::vector<DialEvent> Connected() {
    return {{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}, {0, 14, 0, 0}, {0, 8192, 0, 0}};
}

// Checks that the duplicate radios mirror duplicate_check_flag and write it back, and that data
// setting and printing are disabled here. Each of the four transfer buttons asks an OK/Cancel
// question, and only OK opens dialog 353.
TEST(RemoteMenu, RadiosDoorsAndConfirmations) {
    Shell shell;
    shell.app->state().duplicate_check_flag = 1;
    CRemoteMenuDialog menu(*shell.app, shell.dialup);
    menu.OnInit();
    EXPECT_EQ(menu.caption(), "ＰＣリモートメニュー");
    EXPECT_EQ(menu.Text(CRemoteMenuDialog::kUnitUpload), "ﾘﾓｰﾄ主装置ﾃﾞｰﾀｱｯﾌﾟﾛｰﾄﾞ");
    EXPECT_TRUE(menu.IsChecked(CRemoteMenuDialog::kDuplicatesRefused));
    EXPECT_FALSE(menu.IsChecked(CRemoteMenuDialog::kDuplicatesAllowed));
    EXPECT_EQ(menu.Text(CRemoteMenuDialog::kDuplicatesAllowed),
              "「あり」：重複登録可（重複チェック無効）");
    // Selecting "あり" clears the flag to 0 and moves the check. Selecting the other radio sets the
    // flag back to 1.
    menu.Press(CRemoteMenuDialog::kDuplicatesAllowed);
    EXPECT_EQ(shell.app->state().duplicate_check_flag, 0);
    EXPECT_TRUE(menu.IsChecked(CRemoteMenuDialog::kDuplicatesAllowed));
    EXPECT_FALSE(menu.IsChecked(CRemoteMenuDialog::kDuplicatesRefused));
    menu.Press(CRemoteMenuDialog::kDuplicatesRefused);
    EXPECT_EQ(shell.app->state().duplicate_check_flag, 1);
    EXPECT_FALSE(menu.IsEnabled(CRemoteMenuDialog::kDataSetting));
    EXPECT_FALSE(menu.IsEnabled(CRemoteMenuDialog::kPrintSheets));
    menu.Press(CRemoteMenuDialog::kUserInformation);
    // With no user hook set, the runner only records the resource id it was asked to open.
    EXPECT_EQ(shell.runner.opened, std::vector<int>{223});

    struct Row {
        int button;
        const char* caption;
        const char* text_start;
    } rows[] = {
        {CRemoteMenuDialog::kUnitUpload, "リモート主装置データアップロード確認",
         "\nリモート主装置データアップロードを開始します。\n"},
        {CRemoteMenuDialog::kUnitDownload, "リモート主装置データダウンロード確認",
         "\nリモート主装置データダウンロードを開始します。\n主装置側の短縮データ以外"},
        {CRemoteMenuDialog::kSpeedDialUpload, "リモート短縮データアップロード確認",
         "\nリモート短縮データアップロードを開始します。\n"},
        {CRemoteMenuDialog::kSpeedDialDownload, "リモート短縮データダウンロード確認",
         "\nリモート短縮データダウンロードを開始します。\n主装置側の短縮データが変更されます。"},
    };
    for (const Row& row : rows) {
        // Cancel is tried first, then OK. The shown and opened lists are cleared on every pass, so
        // each pass is checked on its own.
        for (int answer : {kIdCancel, kIdOk}) {
            SCOPED_TRACE(std::string(row.caption) + " " + std::to_string(answer));
            shell.messages.shown.clear();
            shell.runner.opened.clear();
            // The confirmation box takes this queued answer.
            shell.messages.answers = {answer};
            menu.Press(row.button);
            ASSERT_FALSE(shell.messages.shown.empty());
            EXPECT_EQ(shell.messages.shown[0].caption, row.caption);
            // The message goes on past the compared start, so only its beginning is checked.
            EXPECT_TRUE(shell.messages.shown[0].text.starts_with(row.text_start));
            EXPECT_EQ(shell.messages.shown[0].buttons, MessageButtons::kOkCancel);
            EXPECT_EQ(shell.messages.shown[0].icon, MessageIcon::kQuestion);
            // Dialog 353 is opened only on OK. Because the runner runs nothing, the opened dial
            // dialog never dials.
            EXPECT_EQ(shell.runner.opened,
                      answer == kIdOk ? std::vector<int>{353} : std::vector<int>{});
        }
    }
    // The dial dialogs opened and closed without a dial: nothing to hang up.
    EXPECT_EQ(shell.dialup.HangUpCount(), 0);
    menu.Press(CRemoteMenuDialog::kExit);
    // 終了 ends the menu with result 1.
    EXPECT_EQ(menu.result(), 1);
}

TEST(RemoteMenu, TopMenuOpensItAndDataSettingResetsTheFileKind) {
    Shell shell;
    int kind_when_opened = -1;
    // Ends in OnInit with kIdCancel, so the data-setting menu returns at once and the start-up can
    // go on.
    class EndingMenu : public DialogPresenter {
      public:
        EndingMenu() : DialogPresenter(222, "menu", {}) {}
        void OnInit() override { End(kIdCancel); }

      protected:
        void OnCommand(int) override {}
    };
    // This copy of the Shell's ports gets its own data-setting menu factory and no session
    // factory. The second app therefore starts without a session, and the last expectation shows
    // the remote menu made one.
    ShellPorts ports = shell.app->ports();
    ports.make_data_setting_menu = [] { return std::make_unique<EndingMenu>(); };
    ports.make_session = nullptr;
    CDataSettingApp app(std::move(ports));
    // Set to 2 beforehand, so the value seen when dialog 222 opens proves it was reset to 0.
    app.file_dialog().kind = 2;
    // Drives each dialog the runner opens, chosen by id. Dialog 220 presses 1010 and then 1133,
    // the remote menu presses データ設定 and then 終了, and 222 records the file kind.
    shell.runner.user = [&](DialogPresenter& dialog) {
        if (dialog.resource_id() == 220) {
            ASSERT_TRUE(dialog.IsEnabled(1010));
            dialog.Press(1010);
            dialog.Press(1133);
        } else if (dialog.resource_id() == 379) {
            dialog.Press(CRemoteMenuDialog::kDataSetting);
            dialog.Press(CRemoteMenuDialog::kExit);
        } else if (dialog.resource_id() == 222) {
            kind_when_opened = app.file_dialog().kind;
        }
    };
    app.InitInstance();
    EXPECT_EQ(shell.runner.opened, (std::vector<int>{220, 379, 222}));
    EXPECT_EQ(kind_when_opened, 0);
    // The remote menu made the session it dials for.
    EXPECT_NE(app.session(), nullptr);
}

TEST(DialDialog, StartShowsTheUserInformationAndListsEntriesLastFirst) {
    Shell shell;
    auto dialog = shell.Dialog(1);
    EXPECT_FALSE(dialog->ended());
    EXPECT_EQ(dialog->caption(), "発信先選択");
    EXPECT_EQ(dialog->Text(CDialDialog::kDestination), "ユーザー");
    EXPECT_EQ(dialog->Text(CDialDialog::kAreaCode), "03");
    EXPECT_EQ(dialog->Text(CDialDialog::kPhoneNumber), "1234 5678");
    const Control* combo = dialog->Find(CDialDialog::kConnection);
    ASSERT_NE(combo, nullptr);
    // The entries are listed in reverse order of the fake's entries, with index 0 selected.
    EXPECT_EQ(combo->items, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(combo->selected, 0);
    EXPECT_EQ(combo->text, "third");
    // Index 2 of the reversed list is the fake's first entry.
    dialog->OnSelect(CDialDialog::kConnection, 2);
    EXPECT_EQ(dialog->connection_name(), "first");

    struct Row {
        const char* area;
        const char* phone;
        const char* message;
    } rows[] = {
        {"", "123", "市外局番が設定されていません。"},
        {" 03", "123", "市外局番が設定されていません。"},
        {"03", "", "電話番号が設定されていません。"},
        {"03", "  12", "電話番号が設定されていません。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.area) + "/" + row.phone);
        Shell missing;
        missing.UserInfo(" ", row.area, row.phone);
        auto d = missing.Dialog(1);
        // The start check ends the dialog with result 1 and shows exactly one error box. The
        // destination is left empty.
        EXPECT_TRUE(d->ended());
        EXPECT_EQ(d->result(), 1);
        EXPECT_EQ(d->Text(CDialDialog::kDestination), "");
        EXPECT_EQ(missing.Texts(), std::vector<std::string>{std::string("エラー: ") + row.message});
    }
}

TEST(DialDialog, DialRefusalsAndPaddedFields) {
    struct Row {
        const char* name;
        int active_links;
        std::vector<std::string> entries;
        const char* area;
        int answer;
        std::vector<std::string> messages;
        bool dialled;
    } rows[] = {
        {"padded fields dial", 0, {"a"}, "03    ", 0, {}, true},
        {"another link is up",
         1,
         {"a"},
         "03",
         0,
         {"エラー: 既にダイヤルアップ接続中の為、発信できません。"},
         false},
        {"no entry",
         0,
         {},
         "03",
         0,
         {"エラー: 接続先が登録されていません。\nﾀﾞｲﾔﾙｱｯﾌﾟ接続を追加して下さい。"},
         false},
        {"refused", 0, {"a"}, "03", -2003, {"ダイヤルエラー: Entryが見つからない(-2003)"}, true},
        {"bad number", 0, {"a"}, "03-", 0, {"ダイヤルエラー: 引数が異常(-5)"}, false},
        {"provider's own",
         0,
         {"a"},
         "03",
         633,
         {"PPPエラー: PPPエラー  ポートは使用中です（ロックできません）",
          "ダイヤルエラー: ポートは使用中です（ロックできません）(633)"},
         true},
        {"line error first",
         0,
         {"a"},
         "03",
         static_cast<int>(0x80000018u),
         {"Error translating address: 通話ハンドル無効エラー", "PPPエラー: PPPエラー  不明なエラー",
          "ダイヤルエラー: 不明なエラー(-2147483624)"},
         true},
    };
    // Each row starts a fresh Shell, and its single script entry is the answer the fake gives to
    // Dial.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        shell.dialup.entries = row.entries;
        shell.dialup.active_links = row.active_links;
        shell.dialup.scripts.push_back({row.answer, {}});
        shell.UserInfo("u", row.area, "1234 5678   ");
        auto dialog = shell.Dialog(3);
        dialog->Press(CDialDialog::kDial);
        const auto calls = shell.dialup.Calls();
        // A row counts as dialled if any call to the fake begins with "Dial".
        const bool dialled = std::any_of(
            calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("Dial"); });
        EXPECT_EQ(dialled, row.dialled);
        EXPECT_EQ(shell.Texts(), row.messages);
        // The success path applies only to a zero answer that produced no message box.
        if (row.answer == 0 && row.messages.empty()) {
            // Worked example: "03    " is trimmed to "03", and "1234 5678   " loses its spaces,
            // giving "12345678". The dialled number is therefore "0312345678".
            EXPECT_EQ(calls.back(), "Dial a 0312345678  604817 604817 ");
            EXPECT_FALSE(dialog->dialog_enabled());
            EXPECT_TRUE(dialog->connecting_open());
        } else {
            // Every refusal or dial error leaves the dialog enabled with no connecting window and
            // no hang-up. This includes the -2003 and 633 rows, where Dial was called.
            EXPECT_TRUE(dialog->dialog_enabled());
            EXPECT_FALSE(dialog->connecting_open());
            EXPECT_EQ(shell.dialup.HangUpCount(), 0);
        }
    }
}

TEST(DialDialog, StatusEvents) {
    // Intermediate states: dialling; each is handed to the connecting dialog.
    for (int status : {0, 1, 22, 4096, 4099}) {
        Shell shell;
        shell.dialup.scripts.push_back({0, {{0, status, 0, 0}}});
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        // Still 0 after Press, because events arrive only through Deliver.
        EXPECT_EQ(dialog->link_state(), 0);
        shell.Deliver();
        EXPECT_EQ(dialog->link_state(), 1) << status;
        EXPECT_EQ(dialog->last_status(), status);
        EXPECT_TRUE(dialog->connecting_open());
    }
    // An unknown state changes nothing but the last status.
    {
        Shell shell;
        // Status 0 sets the link state to 1. The unknown status 50 then changes only last_status.
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 50, 0, 0}}});
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        EXPECT_EQ(dialog->link_state(), 1);
        EXPECT_EQ(dialog->last_status(), 50);
    }
    // An error: its text as it stands, the dial-up's own reason in the log and on the detail
    // line, the link hung up, the connecting dialog gone, the dialog enabled.
    {
        Shell shell;
        // The third field carries the error code. 691 produces the authentication message, and the
        // 8193 that follows arrives after the hang-up.
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 3, 691, 19}, {0, 8193, 0, 0}}});
        shell.dialup.reason = "CHAP authentication failed";
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        EXPECT_EQ(dialog->Text(CDialDialog::kReason), "");
        ::testing::internal::CaptureStderr();
        shell.Deliver();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(shell.Texts(),
                  std::vector<std::string>{
                      "PPPエラー: PPPエラー  認証が拒否されました（ユーザー名またはパスワード）"});
        EXPECT_NE(log.find("CHAP authentication failed"), std::string::npos) << log;
        EXPECT_EQ(dialog->Text(CDialDialog::kReason), "CHAP authentication failed");
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        EXPECT_FALSE(dialog->connecting_open());
        EXPECT_TRUE(dialog->dialog_enabled());
        EXPECT_EQ(dialog->link_state(), 0);
        EXPECT_EQ(dialog->last_status(), 0);  // the later 8193 was ignored
        EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "close 380"),
                  shell.calls.end());
    }
    // 8193 while dialling: idle, and nothing left to hang up.
    {
        Shell shell;
        // Here 8193 arrives before any connection. The link returns to 0, so the later cancel has
        // nothing to hang up.
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 8193, 0, 0}}});
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        EXPECT_EQ(dialog->link_state(), 0);
        EXPECT_EQ(dialog->last_status(), 8193);
        dialog->HandleMessage(CConnectingDialog::kCancelNotice);
        EXPECT_EQ(shell.dialup.HangUpCount(), 0);
        EXPECT_TRUE(dialog->dialog_enabled());
    }
    // Events after the hang-up, and of an older dial, are dropped.
    {
        Shell shell;
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}}});
        // The second script's event tagged 1 belongs to the first dial and is dropped. Its
        // 0-tagged status 5 is applied.
        shell.dialup.scripts.push_back({0, {{1, 8192, 0, 0}, {0, 5, 0, 0}}});
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        dialog->HandleMessage(CConnectingDialog::kCancelNotice);
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        // Delivered after the hang-up with the first dial's number, and ignored: the link state
        // stays 0.
        dialog->OnChangeStatusRas1({1, 8192, 0, 0});
        EXPECT_EQ(dialog->link_state(), 0);
        dialog->Press(CDialDialog::kDial);  // the second dial: number 2
        shell.Deliver();
        EXPECT_EQ(dialog->link_state(), 1);
        EXPECT_EQ(dialog->last_status(), 5);
        // No work is left queued and no transfer ran, so the dropped 8192 started nothing.
        EXPECT_TRUE(shell.posted.empty());
        EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "UploadUnitData 1"), 0);
    }
}

// Through the pppd back end and the stand-in pppd: a peer file that pppd refuses while it reads
// it (Debian's stock "provider" names a /dev/modem that is not there) puts pppd's own words on
// the detail line and on stderr, beside the generic message.
TEST(DialDialog, PppdsReasonForABadPeerFileReachesTheDetailLine) {
    // mkdtemp fills in the X's of name in place and returns the directory it created.
    char name[] = "/tmp/qzs-dialdlg-XXXXXX";
    const fs::path root = ::mkdtemp(name);
    fs::create_directories(root / "peers");
    fs::create_directories(root / "run");
    // The peer file's first line names a device path that does not exist.
    std::ofstream(root / "peers" / "provider") << "/dev/qzs-no-modem\n38400\n";
    fs::create_symlink(QZS_STAND_IN_PPPD, root / "pppd");
    std::ofstream(root / "pppd.script") << "peers " << (root / "peers").string() << "\nhold\n";
    plat::PppdOptions options;
    options.pppd = (root / "pppd").string();
    options.peers = (root / "peers").string();
    options.runtime_dir = (root / "run").string();
    // Every path the back end uses lies under the temporary root.
    plat::PppdDialUp pppd(options);
    {
        Shell shell;
        auto dialog = std::make_unique<CDialDialog>(*shell.app, pppd, 1);
        dialog->set_pump_pause_ms(0);
        dialog->OnInit();
        // The single peer file is the only entry listed.
        ASSERT_EQ(dialog->Text(CDialDialog::kConnection), "provider");
        const std::string log = qzs_test::StderrOf([&] {
            dialog->Press(CDialDialog::kDial);
            // Polls up to 500 times at 20 ms each, about 10 s in all, because the reason arrives
            // from the back end's own thread. Each pass runs the posted work, which sets the
            // detail line.
            for (int i = 0; i < 500 && dialog->Text(CDialDialog::kReason).empty(); ++i) {
                ::usleep(20 * 1000);
                shell.RunPosted();
            }
        });
        // pppd's message names the full peer file path and the refused option.
        const std::string reason = "pppd: In file " + (root / "peers" / "provider").string() +
                                   ": unrecognized option '/dev/qzs-no-modem'";
        EXPECT_EQ(dialog->Text(CDialDialog::kReason), reason);
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        // Exactly one box, the generic message, appears beside the detailed reason.
        ASSERT_EQ(shell.messages.shown.size(), 1u);
        EXPECT_TRUE(dialog->dialog_enabled());
    }
    // Removed only after the inner scope, once the dialog and the Shell are gone.
    fs::remove_all(root);
}

TEST(DialDialog, TransfersPerKind) {
    struct Row {
        int kind;
        int answer;
        std::vector<std::string> calls;
        std::vector<std::string> file_calls;
        std::string last_message;
    };
    // The server address comes first and the client address second, as given by the fake's address
    // list.
    const std::string hosts = "SetHosts 10.0.0.1 9000 10.0.0.2 9000";
    const Row rows[] = {
        {1,
         0,
         {"show 380", "close 380", hosts, "SetDataFolder", "show 339", "UploadUnitData 1",
          "close 339"},
         {},
         "リモート主装置データアップロードの終了: "
         "\nリモート主装置データアップロードが正常に終了しま"
         "した。\n"},
        {2,
         0,
         {"show 377", "SetDataFolder", "ExportDataFiles", "close 377", "show 380", "close 380",
          hosts, "SetDataFolder", "show 339", "DownloadUnitData 1", "close 339"},
         {"SaveDataFile 1 sys-tan.txt 0", "SaveDataFile 2 tel-tan.txt 0"},
         "リモート主装置データダウンロードの終了: \nリモート主装置データダウンロードが正常に終了"
         "しました。\n"},
        {3,
         0,
         {"show 380", "close 380", hosts, "SetDataFolder", "show 339", "UploadSpeedDial",
          "close 339"},
         {"LoadDataFile 1 sys-tan.txt 1", "LoadDataFile 2 tel-tan.txt 1"},
         "リモート短縮データアップロードの終了: \nリモート短縮データアップロードが正常に終了しまし"
         "た。\n"},
        {4,
         0,
         {"show 377", "SetDataFolder", "close 377", "show 380", "close 380", hosts, "SetDataFolder",
          "show 339", "DownloadSpeedDial", "close 339"},
         {"SaveDataFile 1 sys-tan.txt 1", "SaveDataFile 2 tel-tan.txt 1"},
         "リモート短縮データダウンロードの終了: \nリモート短縮データダウンロードが正常に終了しまし"
         "た。\n"},
        {3,
         -1,
         {"show 380", "close 380", hosts, "SetDataFolder", "show 339", "UploadSpeedDial",
          "close 339"},
         {},
         "エラー: \n通信エラーが発生しました。\n"},
    };
    // The test moves into a temporary directory, because the start-up takes the current directory
    // and data-set.txt is written there.
    char name[] = "/tmp/qzs-remote-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.answer));
        Shell shell;
        // The start directory is taken by the start-up; the test's runner opens nothing.
        shell.app->InitInstance();
        // The image is initialised again after the start-up, so every row starts from the same
        // data.
        InitDataImage(shell.app->state());
        shell.UserInfo("u", "03", "1234");
        // The log is cleared so only the dial's own steps are compared.
        shell.calls.clear();
        shell.session->answer = row.answer;
        shell.dialup.scripts.push_back({0, Connected()});
        auto dialog = shell.Dialog(row.kind);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        EXPECT_EQ(shell.calls, row.calls);
        EXPECT_EQ(shell.files.calls, row.file_calls);
        EXPECT_EQ(shell.Texts().back(), row.last_message);
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        EXPECT_TRUE(dialog->dialog_enabled());
        EXPECT_FALSE(dialog->ended());
        EXPECT_EQ(dialog->server_address(), "10.0.0.1");
        EXPECT_EQ(dialog->client_address(), "10.0.0.2");
        // data-set.txt exists only after a successful kind 1 upload. It is removed so the next row
        // starts without it.
        EXPECT_EQ(fs::exists(dir / "data-set.txt"), row.kind == 1 && row.answer == 0);
        fs::remove(dir / "data-set.txt");
        // 戻る after the transfer: the link is already down.
        dialog->Press(kIdCancel);
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        EXPECT_TRUE(dialog->ended());
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}

// The phone books a remote upload received load together, as on the LAN: the system book loaded
// before the telephone book was refused leaves the image.
TEST(DialDialog, ARefusedPhoneBookLeavesTheImageAsItWas) {
    char name[] = "/tmp/qzs-remote-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    {
        Shell shell;
        shell.app->InitInstance();  // takes the start directory
        shell.UserInfo("u", "03", "1234");
        // Loading here goes through the app's state instead of the fake files, so a refused book
        // can show its effect on the image.
        StateTransferFiles files(shell.app->state(), nullptr);
        shell.app->set_transfer_files(&files);
        const std::string before = testing::ReceivedRows(shell.app->state());
        // Writes the received phone books into the start folder while the transfer runs, with the
        // telephone book refused, as the comment above the test states.
        shell.session->during = [&] {
            ASSERT_TRUE(testing::WriteReceivedPhoneBooks(dir.string(), false, true));
        };
        shell.dialup.scripts.push_back({0, Connected()});
        auto dialog = shell.Dialog(3);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        EXPECT_EQ(shell.Texts().back(), "エラー: \n通信エラーが発生しました。\n");
        // The rows compared are the same as before the dial, so the system book loaded first was
        // not kept.
        EXPECT_EQ(testing::ReceivedRows(shell.app->state()), before);
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}

// The link failing while a transfer runs over it: the dialog stays shut until the transfer has
// ended (failed), then opens again; no button looks usable meanwhile.
TEST(DialDialog, ALinkErrorDuringATransferKeepsTheDialogShutUntilItEnds) {
    Shell shell;
    shell.session->answer = -1;
    shell.dialup.scripts.push_back({0, Connected()});
    auto dialog = shell.Dialog(3);
    bool enabled_during = true;
    bool cancel_during = true;
    // Inside the transfer, an error event is sent for the current dial, and then the dialog's
    // state is sampled.
    shell.session->during = [&] {
        dialog->OnChangeStatusRas1({dialog->dial(), 0, 629, 0});
        enabled_during = dialog->dialog_enabled();
        cancel_during = dialog->IsEnabled(kIdCancel);
    };
    dialog->Press(CDialDialog::kDial);
    shell.Deliver();
    // Both the dialog and its cancel button were disabled during the transfer. Only after the
    // transfer returned did the dialog open again, with one hang-up.
    EXPECT_FALSE(enabled_during);
    EXPECT_FALSE(cancel_during);
    EXPECT_TRUE(dialog->dialog_enabled());
    EXPECT_EQ(shell.dialup.HangUpCount(), 1);
    EXPECT_FALSE(dialog->ended());
}

// A download whose files cannot be written is never dialled: no older file is sent.
TEST(DialDialog, ADownloadWhoseFilesCannotBeWrittenIsNotDialled) {
    struct Row {
        const char* name;
        int kind;
        const char* failing_file;
        int export_answer;
        std::vector<std::string> calls;
    };
    // The first and third rows fail on a file save before any export. The second fails on the
    // export itself.
    const Row rows[] = {
        {.name = "whole data, phone book",
         .kind = 2,
         .failing_file = "tel-tan.txt",
         .export_answer = 0,
         .calls = {"show 377", "SetDataFolder", "close 377"}},
        {.name = "whole data, dset files",
         .kind = 2,
         .failing_file = "",
         .export_answer = -1,
         .calls = {"show 377", "SetDataFolder", "ExportDataFiles", "close 377"}},
        {.name = "speed dial",
         .kind = 4,
         .failing_file = "sys-tan.txt",
         .export_answer = 0,
         .calls = {"show 377", "SetDataFolder", "close 377"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        shell.app->CreateSessionIfMissing();
        shell.session->export_answer = row.export_answer;
        // The fake file service fails on the named file. An empty name is the row where the export
        // fails instead.
        shell.files.failing_file = row.failing_file;
        auto dialog = shell.Dialog(row.kind);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        // The log stops at "close 377": the connecting window was never shown.
        EXPECT_EQ(shell.calls, row.calls);
        const std::vector<std::string> dialup = shell.dialup.Calls();
        EXPECT_EQ(std::count_if(dialup.begin(), dialup.end(),
                                [](const std::string& c) { return c.starts_with("Dial "); }),
                  0);
        EXPECT_EQ(shell.Texts().back(), "エラー: \n通信エラーが発生しました。\n");
        EXPECT_TRUE(dialog->dialog_enabled());
    }
}

// While a download's files are written (their progress window lets the windows answer), the
// dialog takes no close and no Esc: it goes on to dial, and leaves no call placed after it ended.
TEST(DialDialog, AClosePressedWhileTheFilesAreWrittenIsRefused) {
    Shell shell;
    shell.app->CreateSessionIfMissing();
    shell.dialup.scripts.push_back({0, Connected()});
    auto dialog = shell.Dialog(2);
    bool ended_during = true;
    // Close and Esc are both tried while the export runs, and the dialog does not end.
    shell.session->during_export = [&] {
        dialog->OnCloseRequest();
        dialog->OnEscape();
        ended_during = dialog->ended();
    };
    dialog->Press(CDialDialog::kDial);
    shell.Deliver();
    EXPECT_FALSE(ended_during);
    EXPECT_FALSE(dialog->ended());
    const std::vector<std::string> dialup = shell.dialup.Calls();
    // The export went on to exactly one dial afterwards.
    EXPECT_EQ(std::count_if(dialup.begin(), dialup.end(),
                            [](const std::string& c) { return c.starts_with("Dial "); }),
              1);
    EXPECT_EQ(shell.dialup.HangUpCount(), 1);  // once the transfer is over
}

// A set of received files in the start folder that cannot be finished: the download writes
// nothing and is not dialled.
TEST(DialDialog, AReceivedSetThatCannotBeFinishedIsNotDialled) {
    char name[] = "/tmp/qzs-remote-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // The file is written in binary, so its bytes land exactly as given.
    std::ofstream(dir / ".qzs-received-set", std::ios::binary) << "qzs-file-set 1\ncut";
    for (const int kind : {2, 4}) {
        SCOPED_TRACE(kind);
        Shell shell;
        shell.app->InitInstance();
        InitDataImage(shell.app->state());
        shell.UserInfo("u", "03", "1234");
        shell.calls.clear();
        shell.dialup.scripts.push_back({0, Connected()});
        auto dialog = shell.Dialog(kind);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        // Not even the export window was shown, and no file call was made.
        EXPECT_EQ(shell.calls, std::vector<std::string>{});
        EXPECT_EQ(shell.files.calls, std::vector<std::string>{});
        const std::vector<std::string> dialup = shell.dialup.Calls();
        EXPECT_EQ(std::count_if(dialup.begin(), dialup.end(),
                                [](const std::string& c) { return c.starts_with("Dial "); }),
                  0);
        const std::vector<std::string> texts = shell.Texts();
        ASSERT_GE(texts.size(), 2u);
        // The second-to-last box is the failure to finish the received set. The last box is the
        // communication error.
        EXPECT_NE(texts[texts.size() - 2].find("完了できませんでした"), std::string::npos);
        EXPECT_EQ(texts.back(), "エラー: \n通信エラーが発生しました。\n");
        EXPECT_TRUE(dialog->dialog_enabled());
    }
    fs::current_path(cwd);
    fs::remove_all(dir);
}

// The roads out of a dial under way (the dialog is disabled then: 戻る is not one of them; it
// follows the transfer in the table of kinds, where success and failure hang up once as well).
TEST(DialDialog, EveryRoadOutOfADialHangsUpOnce) {
    // These are the four ways a test here leaves a dial that is under way.
    enum Road { kConnectingCancel, kClose, kEscape, kDestroyed };
    for (Road road : {kConnectingCancel, kClose, kEscape, kDestroyed}) {
        SCOPED_TRACE(road);
        Shell shell;
        // Statuses 0 and 3 bring the link to state 1 with no transfer yet.
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 3, 0, 0}}});
        auto dialog = shell.Dialog(1);
        dialog->Press(CDialDialog::kDial);
        shell.Deliver();
        ASSERT_EQ(dialog->link_state(), 1);
        // Cancel is disabled while dialling, so 戻る cannot be pressed.
        EXPECT_FALSE(dialog->IsEnabled(kIdCancel));
        switch (road) {
            case kConnectingCancel:
                dialog->HandleMessage(CConnectingDialog::kCancelNotice);
                EXPECT_FALSE(dialog->ended());
                EXPECT_TRUE(dialog->dialog_enabled());
                break;
            case kClose:
                dialog->OnCloseRequest();
                // A close request ends the dialog with kIdCancel, while Esc ends it with 1.
                EXPECT_EQ(dialog->result(), kIdCancel);
                break;
            case kEscape:
                dialog->OnEscape();
                EXPECT_EQ(dialog->result(), 1);
                break;
            case kDestroyed:
                // Destroying the dialog must hang up on its own.
                dialog.reset();
                break;
        }
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        if (dialog) {
            EXPECT_EQ(dialog->ended(), road != kConnectingCancel);
            EXPECT_FALSE(dialog->connecting_open());
            // What still comes of that dial is dropped; leaving now hangs up nothing more.
            dialog->OnChangeStatusRas1({1, 8192, 0, 0});
            EXPECT_EQ(dialog->link_state(), 0);
            dialog->OnCloseRequest();
            dialog.reset();
        }
        EXPECT_EQ(shell.dialup.HangUpCount(), 1);
        // Drains whatever the dial left queued before the Shell goes.
        shell.RunPosted();
    }
}

// The connecting dialog's キャンセル reaches the dial dialog as the posted notice.
TEST(DialDialog, ConnectingDialogCancelIsPosted) {
    Shell shell;
    shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 4097, 0, 0}}});
    auto dialog = shell.Dialog(1);
    dialog->Press(CDialDialog::kDial);
    shell.Deliver();
    // The connecting window is registered under 380 by show_modeless.
    ASSERT_EQ(shell.open.count(380), 1u);
    DialogPresenter* connecting = shell.open[380];
    EXPECT_EQ(connecting->caption(), "主装置接続中");
    EXPECT_EQ(connecting->Text(CConnectingDialog::kState), "主装置呼出中");
    // Pressing the connecting window's キャンセル only posts the notice. The hang-up waits until
    // RunPosted.
    connecting->Press(kIdCancel);
    // Nothing happens inside the connecting dialog's own handler.
    EXPECT_EQ(shell.dialup.HangUpCount(), 0);
    shell.RunPosted();
    EXPECT_EQ(shell.dialup.HangUpCount(), 1);
    EXPECT_FALSE(dialog->connecting_open());
    EXPECT_EQ(shell.open.count(380), 0u);
    EXPECT_TRUE(dialog->dialog_enabled());
    EXPECT_EQ(dialog->link_state(), 0);
}

TEST(DialErrors, RasErrorTexts) {
    struct Row {
        int code;
        const char* text;
    } rows[] = {
        {0, "エラーなし"},
        {-5, "引数が異常"},
        {-11, "このＯＳではサポートされていない機能"},
        {-1003, "ISiteインターフェイスをインスタンス化できない"},
        {-1010, "ScriptTypeプロパティで設定されている言語が見つからない"},
        {-2004, "Dial()が呼び出されていない (接続中ではない)"},
        {-2009, "指定のPhoneNumberのサイズが大きい"},
        {-2010, "指定のPhoneNumberのサイズが大きい"},
        {-2014, "Already exists"},
        {-2017, "指定のDevice Infoのサイズが大きい"},
        {-3001, "NetbiosとIPX/SPXがインストールされていません"},
        {-3012, "DNSへの要求でタイムアウト"},
        {-3021, "dns format error"},
        {-3028, "不正なパケット"},
    };
    for (const Row& row : rows) {
        ScriptedMessages messages;
        // With no provider and no message port use, these codes return their text and show no box.
        EXPECT_EQ(RasErrorText(row.code, nullptr, &messages, nullptr), row.text) << row.code;
        EXPECT_TRUE(messages.shown.empty());
    }
    // Every number of the table has a text; its gaps have none.
    int known = 0;
    // Checks every code from -3100 to 0. The expected total of 64 is a sum of four counts, so one
    // extra or missing text anywhere in that range changes it.
    for (int code = -3100; code <= 0; ++code) known += KnownRasErrorText(code).has_value();
    EXPECT_EQ(known, 11 + 8 + 17 + 28);
    for (int code : {-1, -12, -1002, -1011, -2000, -2018, -3000, -3029}) {
        EXPECT_FALSE(KnownRasErrorText(code).has_value()) << code;
    }

    // With a provider, these codes each show one "PPPエラー" box with no icon and call the last
    // argument once. Codes without their own text fall back to "不明なエラー".
    FakeDialUp provider;
    struct Box {
        int code;
        const char* text;
    } boxes[] = {{676, "回線が話中か、キャリアが検出されませんでした"},
                 {600, "不明なエラー"},
                 {1000, "不明なエラー"},
                 {-6000, "不明なエラー"},
                 {7, "不明なエラー"}};
    for (const Box& box : boxes) {
        ScriptedMessages messages;
        int hidden = 0;
        EXPECT_EQ(RasErrorText(box.code, &provider, &messages, [&] { ++hidden; }), box.text);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, std::string("PPPエラー  ") + box.text);
        EXPECT_EQ(messages.shown[0].caption, "PPPエラー");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::kNone);
        EXPECT_EQ(hidden, 1);
    }
}

TEST(DialErrors, LineErrorTexts) {
    struct Row {
        std::uint32_t code;
        const char* text;  // null: no box, the code comes back
    } rows[] = {
        {0x80000001u, " LINEERR_ALLOCATED"},
        {0x80000018u, "通話ハンドル無効エラー"},
        {0x80000056u, " LINEERR_NOMULTIPLEINSTANCE"},
        {0x80000030u, " LINEERR_INVALMESSAGEID"},
        {0x80000032u, " LINEERR_INVALPARAM"},
        {0x80000004u, nullptr},
        {0x80000031u, nullptr},
        {0x80000000u, nullptr},
        {0x80000057u, nullptr},
        {static_cast<std::uint32_t>(-5), nullptr},
        {0u, nullptr},
    };
    for (const Row& row : rows) {
        ScriptedMessages messages;
        messages.answers = {kIdOk};
        // The cast wraps the unsigned code. For example, 0x80000018 is 2147483672, which becomes
        // 2147483672 − 4294967296 = −2147483624, the number in DialRefusalsAndPaddedFields.
        const int code = static_cast<int>(row.code);
        const int answer = LineErrorText(code, "Error translating address", &messages);
        // With no box, the code comes back unchanged. With a box, the box's answer comes back and
        // the caption is the given title.
        if (row.text == nullptr) {
            EXPECT_EQ(answer, code);
            EXPECT_TRUE(messages.shown.empty());
        } else {
            EXPECT_EQ(answer, kIdOk);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.text);
            EXPECT_EQ(messages.shown[0].caption, "Error translating address");
        }
    }
    int named = 0;
    // The loop covers 0x80000000 through 0x80000060, which is 97 codes. 84 must have names, so 13
    // have none.
    for (std::uint32_t code = 0x80000000u; code <= 0x80000060u; ++code) {
        named += !LineErrorName(static_cast<int>(code)).empty();
    }
    EXPECT_EQ(named, 84);
}

}  // namespace
}  // namespace qzs::app
