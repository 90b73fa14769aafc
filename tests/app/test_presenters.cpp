// The shell's dialogs driven through their logic: the top menu's exit question, the host checks,
// the progress arithmetic and registry, the error reports from several threads, the data file
// dialog's kinds, filters, free-space limits and busy state, and the user information limits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/data_setting_menu.h"
#include "app/error_dialog.h"
#include "app/progress.h"
#include "app/top_menu.h"
#include "app/user_info_dialog.h"
#include "settings/data_image_startup.h"
#include "settings/speed_dial.h"
#include "tests/app/app_test_support.h"

namespace qzs::app {
namespace {

using testing::ScriptedMessages;
using testing::ScriptedRunner;

// The question opens with an ideographic space (U+3000), which the shown text must reproduce byte
// for byte.
constexpr const char* kExitQuestion =
    "\u3000パソコンデータ設定用プログラム（Qz3/S）を終了しますか？";

// Only the message and runner ports; these presenters need no transfer files or session factory.
struct Shell {
    ScriptedMessages messages;
    ScriptedRunner runner;
    std::unique_ptr<CDataSettingApp> app;

    Shell() {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        InitDataImage(app->state());
    }
};

// ---------------------------------------------------------------------------------------------
// Top menu

TEST(TopMenu, ExitQuestionDecidesWhetherTheMenuEnds) {
    // The three ways the user can ask the top menu to close, all of which must pass through the
    // same question.
    enum class Way { kButton, kCloseBox, kEscape };
    struct Row {
        const char* name;
        Way way;
        int answer;
        bool ends;
        int result;
    };
    // Yes on the exit button ends with 1, Yes from the close box or Esc ends with 2, and No leaves
    // the menu open whichever way was used.
    const Row rows[] = {
        {"exit button, Yes", Way::kButton, kIdYes, true, 1},
        {"exit button, No", Way::kButton, kIdNo, false, 0},
        {"close box, Yes", Way::kCloseBox, kIdYes, true, 2},
        {"close box, No", Way::kCloseBox, kIdNo, false, 0},
        {"Esc, Yes", Way::kEscape, kIdYes, true, 2},
        {"Esc, No keeps the menu and swallows the key", Way::kEscape, kIdNo, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        CTopMenuDialog menu(*shell.app);
        menu.OnInit();
        shell.messages.answers = {row.answer};
        switch (row.way) {
            case Way::kButton:
                menu.Press(CTopMenuDialog::kExit);
                break;
            case Way::kCloseBox:
                menu.OnCloseRequest();
                break;
            case Way::kEscape:
                // OnEscape returns true even when the answer is No, meaning the key was handled
                // and not passed on.
                EXPECT_TRUE(menu.OnEscape());
                break;
        }
        ASSERT_EQ(shell.messages.shown.size(), 1u);
        EXPECT_EQ(shell.messages.shown[0].text, kExitQuestion);
        EXPECT_EQ(shell.messages.shown[0].caption, "終了確認");
        EXPECT_EQ(shell.messages.shown[0].buttons, MessageButtons::kYesNo);
        EXPECT_EQ(shell.messages.shown[0].icon, MessageIcon::kQuestion);
        EXPECT_EQ(menu.ended(), row.ends);
        // result() is only meaningful once the menu has ended.
        if (row.ends) {
            EXPECT_EQ(menu.result(), row.result);
        }
    }
}

TEST(TopMenu, InitialisationWritesTheLabelsAndCreatesTheSession) {
    Shell shell;
    CTopMenuDialog menu(*shell.app);
    // No session exists until the top menu is initialised; OnInit creates it.
    EXPECT_EQ(shell.app->session(), nullptr);
    menu.OnInit();
    EXPECT_EQ(menu.caption(), "パソコンデータ設定用プログラム（Qz3/S）");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kVersion), "バージョン： \tVer 11.1.0.1");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kSupported), "対応主装置版数：「1-X」～「11-X」");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kMainUnit), "主装置設定");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kFiles), "ファイル作成");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kRemote), "リモートサービス");
    EXPECT_EQ(menu.Text(CTopMenuDialog::kExit), "終了");
    EXPECT_NE(shell.app->session(), nullptr);
}

// A stand-in installer menu that ends at once and records that it ran.
class EndingMenu : public DialogPresenter {
  public:
    // Reuses the installer menu's resource id 102 and counts each initialisation through the
    // borrowed int.
    explicit EndingMenu(int* runs) : DialogPresenter(102, "menu", {}), runs_(runs) {}
    void OnInit() override {
        ++*runs_;
        End(kIdCancel);
    }

  protected:
    void OnCommand(int) override {}

  private:
    int* runs_;
};

TEST(TopMenu, MainUnitButtonAsksForTheHostFirstAndFilesResetOnlineMode) {
    Shell shell;
    CTopMenuDialog menu(*shell.app);
    int installer_runs = 0;
    // The installer-menu factory is replaced, so pressing a button only bumps installer_runs.
    menu.set_installer_menu([&] { return std::make_unique<EndingMenu>(&installer_runs); });
    menu.OnInit();
    ASSERT_TRUE(menu.IsEnabled(CTopMenuDialog::kMainUnit));
    // The remote button stays disabled because the shell supplied no remote menu.
    EXPECT_FALSE(menu.IsEnabled(CTopMenuDialog::kRemote));  // no remote menu given

    // Cancel in the host dialog: back to the top menu without the installer menu.
    shell.runner.user = [](DialogPresenter& d) {
        // Cancel in dialog 375 ends the host question and returns to the top menu without running
        // the installer menu.
        if (d.resource_id() == 375) d.Press(kIdCancel);
    };
    menu.Press(CTopMenuDialog::kMainUnit);
    // The online mode reads 1 after the press even though the host question was cancelled.
    EXPECT_EQ(shell.app->online_mode(), 1);
    EXPECT_EQ(installer_runs, 0);

    shell.runner.user = [](DialogPresenter& d) {
        if (d.resource_id() == 375) {
            // The host is typed through OnEdit, the way the edit control would deliver it, and
            // accepted with OK.
            d.OnEdit(CHostAddressDialog::kHost, "192.168.0.10");
            d.Press(kIdOk);
        }
    };
    menu.Press(CTopMenuDialog::kMainUnit);
    EXPECT_EQ(installer_runs, 1);
    auto* session = dynamic_cast<net::CTransferSession*>(shell.app->session());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->host(), "192.168.0.10");
    // The port left untouched in the dialog reaches the session as its preset 9000.
    EXPECT_EQ(session->port(), 9000);

    // The files button runs the installer menu again, this time with the online mode set to 0.
    menu.Press(CTopMenuDialog::kFiles);
    EXPECT_EQ(shell.app->online_mode(), 0);
    EXPECT_EQ(installer_runs, 2);
}

TEST(HostAddress, ChecksTheHostAndThePort) {
    const std::string sixty_four(64, 'a');
    struct Row {
        const char* name;
        std::string host;
        std::string port;     // empty: the preset 9000
        const char* message;  // nullptr: accepted
    };
    // Empty hosts and hosts with full-width letters or kanji are refused. Half-width katakana and
    // a 64-character name pass. A port that is 0, not a number, or negative is refused.
    const Row rows[] = {
        {"empty", "", "", "\nホスト名または、IPアドレスを入力してください。\n"},
        {"full-width letters", "ｍａｉｎ", "", "\nホスト名は半角英数字で入力してください。\n"},
        {"a kanji among ASCII", "pbx東京", "", "\nホスト名は半角英数字で入力してください。\n"},
        {"half-width katakana", "ﾎｽﾄ", "", nullptr},
        {"64 characters", sixty_four, "", nullptr},
        {"dotted address", "10.0.0.1", "", nullptr},
        {"port 0", "10.0.0.1", "0", "\nポート番号を入力してください。\n"},
        {"port not a number", "10.0.0.1", "abc", "\nポート番号を入力してください。\n"},
        {"port -1", "10.0.0.1", "-1", "\nポート番号を入力してください。\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Shell shell;
        CHostAddressDialog dialog(*shell.app);
        dialog.OnInit();
        EXPECT_EQ(dialog.Text(CHostAddressDialog::kPort), "9000");
        // The port field holds 9000 but is hidden, so it is changed below through SetText instead
        // of an edit.
        EXPECT_FALSE(dialog.IsVisible(CHostAddressDialog::kPort));
        // OnEdit returns whether the edit took the text; every host here is within the edit's
        // length limit.
        ASSERT_TRUE(dialog.OnEdit(CHostAddressDialog::kHost, row.host));
        if (!row.port.empty()) dialog.SetText(CHostAddressDialog::kPort, row.port);
        dialog.Press(kIdOk);
        // An accepted host ends the dialog with OK and shows nothing. A refused one keeps the
        // dialog open and shows one exclamation box.
        if (row.message == nullptr) {
            EXPECT_TRUE(dialog.ended());
            EXPECT_EQ(dialog.result(), kIdOk);
            EXPECT_TRUE(shell.messages.shown.empty());
        } else {
            EXPECT_FALSE(dialog.ended());
            ASSERT_EQ(shell.messages.shown.size(), 1u);
            EXPECT_EQ(shell.messages.shown[0].text, row.message);
            EXPECT_EQ(shell.messages.shown[0].caption, "エラー");
            EXPECT_EQ(shell.messages.shown[0].icon, MessageIcon::kExclamation);
        }
    }
}

TEST(HostAddress, TheEditTakesAtMostSixtyFourBytes) {
    Shell shell;
    CHostAddressDialog dialog(*shell.app);
    EXPECT_TRUE(dialog.OnEdit(CHostAddressDialog::kHost, std::string(64, 'x')));
    // 65 bytes are refused, and the edit keeps the 64 bytes it last took.
    EXPECT_FALSE(dialog.OnEdit(CHostAddressDialog::kHost, std::string(65, 'x')));
    EXPECT_EQ(dialog.Text(CHostAddressDialog::kHost), std::string(64, 'x'));
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST(Progress, StepArithmeticAndBounds) {
    struct Row {
        const char* name;
        int start, end, range;  // range -1: never set
        int message;
        int value;
        const char* shown;
        int bar;
    };
    // Worked rows, where the shown value is start plus (end - start) * step / range. 20 +
    // 40*250/1000 = 30. Step 5000 gives 220, capped at the end, 60. 100*1/3 truncates to 33. With
    // no range the bar jumps to the end. -50 + 110*0/10 = -50 is raised to 0. 300*9/10 = 270 is
    // capped at 100. A direct percent is capped at 100 but not raised when negative.
    const Row rows[] = {
        {"a quarter of 20-60", 20, 60, 1000, WM_UPDATE_BYSTEP, 250, "30", 30},
        {"past the end stops at the end", 20, 60, 1000, WM_UPDATE_BYSTEP, 5000, "60", 60},
        {"truncated toward zero", 0, 100, 3, WM_UPDATE_BYSTEP, 1, "33", 33},
        {"no range jumps to the end", 20, 60, -1, WM_UPDATE_BYSTEP, 1, "60", 60},
        {"no range and no end shows 0", 0, 0, -1, WM_UPDATE_BYSTEP, 7, "0", 0},
        {"a negative step is the start", 20, 60, 10, WM_UPDATE_BYSTEP, -3, "20", 20},
        {"steps never go below 0", -50, 60, 10, WM_UPDATE_BYSTEP, 0, "0", 0},
        {"steps never go above 100", 0, 300, 10, WM_UPDATE_BYSTEP, 9, "100", 100},
        {"a percent above 100 shows 100", 0, 0, -1, WM_UPDATE_PRG, 150, "100", 100},
        {"a negative percent shows as it came", 0, 0, -1, WM_UPDATE_PRG, -5, "-5", -5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTransferProgressDialog dialog;
        dialog.SetKind(1, 0);
        dialog.OnInit();
        dialog.HandleMessage(WM_SET_STARTPOS, row.start);
        dialog.HandleMessage(WM_SET_ENDPOS, row.end);
        // Rows with range -1 never send WM_SET_RANGE, so the dialog uses its unset range.
        if (row.range >= 0) dialog.HandleMessage(WM_SET_RANGE, row.range);
        dialog.HandleMessage(row.message, row.value);
        // The percent text and the bar position agree in every row.
        EXPECT_EQ(dialog.Text(ProgressDialogBase::kPercent), row.shown);
        EXPECT_EQ(dialog.Find(ProgressDialogBase::kBar)->position, row.bar);
    }
}

TEST(Progress, LabelsByKindAndRemoteFlag) {
    struct Row {
        int kind, remote;
        const char* label;
    };
    // Kinds 1 to 4 choose the label, and remote 1 puts リモート in front. Kind 0 has no label; kind 5
    // with remote gets only the prefix.
    const Row rows[] = {
        {1, 0, "主装置データアップロード実行中です。"},
        {2, 0, "主装置データダウンロード実行中です。"},
        {3, 0, "短縮データアップロード実行中です。"},
        {4, 0, "短縮データダウンロード実行中です。"},
        {2, 1, "リモート主装置データダウンロード実行中です。"},
        {0, 0, ""},
        {5, 1, "リモート"},
    };
    for (const Row& row : rows) {
        CTransferProgressDialog dialog;
        dialog.SetKind(row.kind, row.remote);
        dialog.OnInit();
        EXPECT_EQ(dialog.Text(ProgressDialogBase::kLabel), row.label) << row.kind;
        // The percent text starts at "0" whatever the kind.
        EXPECT_EQ(dialog.Text(ProgressDialogBase::kPercent), "0");
    }
}

TEST(Progress, EachUpdatePumpsABoundedNumberOfPasses) {
    int passes = 0;
    CTransferProgressDialog transfer;
    // The pump normally lets windows answer during a long job. Here it only counts passes, so the
    // number run per update can be checked.
    transfer.set_pump([&] { ++passes; });
    transfer.UpDatePrg(10);
    // One UpDatePrg on the transfer dialog runs 10 passes.
    EXPECT_EQ(passes, 10);
    passes = 0;
    CFileCreationDialog files;
    files.set_pump([&] { ++passes; });
    files.HandleMessage(WM_UPDATE_BYSTEP, 1);
    // One step update on the file-creation dialog runs 2 passes.
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(files.caption(), "ファイル作成中");
    EXPECT_EQ(files.Text(2558), "ダウンロード用ファイルを作成中です。");
}

TEST(Progress, EnterAndEscDoNothing) {
    CTransferProgressDialog dialog;
    dialog.OnInit();
    // Enter and Esc are reported as handled (true) but do nothing. The close request that follows
    // is ignored too, so the dialog can only be ended by its owner.
    EXPECT_TRUE(dialog.OnEnter());
    EXPECT_TRUE(dialog.OnEscape());
    dialog.OnCloseRequest();
    EXPECT_FALSE(dialog.ended());
}

TEST(Progress, ConnectingDialogKeepsItsTextAndCancelTellsTheOwner) {
    std::vector<int> notices;
    // The callback receives the notices that the dialog sends to its owner.
    CConnectingDialog dialog([&](int message) { notices.push_back(message); });
    dialog.OnInit();
    EXPECT_EQ(dialog.Text(CConnectingDialog::kState), "主装置呼出中");
    dialog.SetText(CConnectingDialog::kState, "something else");
    // A progress message is handled by putting back the dialog's own state text, so anything
    // written into that control does not stay.
    EXPECT_TRUE(dialog.HandleMessage(WM_UPDATE_PRG, 77));
    EXPECT_EQ(dialog.Text(CConnectingDialog::kState), "主装置呼出中");
    EXPECT_TRUE(dialog.OnEscape());
    EXPECT_FALSE(dialog.ended());
    // Cancel sends notice 1125 to the owner and ends the dialog; Esc did not end it.
    dialog.Press(kIdCancel);
    EXPECT_EQ(notices, std::vector<int>{1125});
    EXPECT_TRUE(dialog.ended());
}

TEST(Progress, RegistryFindsTheNewestWindowOfACaption) {
    ProgressRegistry& registry = ProgressRegistry::Instance();
    // With no window under the caption, Post returns false.
    EXPECT_FALSE(registry.Post(kFileCreationCaption, WM_UPDATE_PRG, 1));
    std::vector<std::pair<int, std::intptr_t>> first;
    std::vector<std::pair<int, std::intptr_t>> second;
    {
        ScopedProgressWindow a(kFileCreationCaption,
                               [&](int m, std::intptr_t w) { first.emplace_back(m, w); });
        EXPECT_TRUE(registry.Exists(kFileCreationCaption));
        EXPECT_FALSE(registry.Exists(kTransferProgressCaption));
        {
            ScopedProgressWindow b(kFileCreationCaption,
                                   [&](int m, std::intptr_t w) { second.emplace_back(m, w); });
            // While b lives it is the newest window under the caption, so only b receives this
            // post.
            EXPECT_TRUE(registry.Post(kFileCreationCaption, WM_UPDATE_BYSTEP, 5));
        }
        // Leaving b's scope unregisters it, so posts fall back to a.
        EXPECT_TRUE(registry.Post(kFileCreationCaption, WM_SET_RANGE, 9));
    }
    // After both scopes have ended the caption has no window, and Post fails again.
    EXPECT_FALSE(registry.Post(kFileCreationCaption, WM_UPDATE_PRG, 1));
    EXPECT_EQ(second, (std::vector<std::pair<int, std::intptr_t>>{{WM_UPDATE_BYSTEP, 5}}));
    EXPECT_EQ(first, (std::vector<std::pair<int, std::intptr_t>>{{WM_SET_RANGE, 9}}));
}

// ---------------------------------------------------------------------------------------------
// Error dialog

// Answers OK after a while and counts how many dialogs are open at once.
class SlowRunner : public DialogRunner {
  public:
    // Dialogs open at this moment, across all threads.
    std::atomic<int> open{0};
    // The highest value open has ever reached.
    std::atomic<int> most{0};
    std::vector<std::string> texts;
    std::mutex texts_mutex;

    int RunModal(DialogPresenter& dialog) override {
        const int now = ++open;
        int seen = most.load();
        // Raises most to now unless another thread has already stored a larger value. On failure
        // compare_exchange_weak reloads seen, and the loop ends once now is no longer above it.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        dialog.OnInit();
        {
            std::lock_guard lock(texts_mutex);
            texts.push_back(dialog.Text(CErrorDialog::kText));
        }
        // Keeps each dialog open for 20 ms, so any reports that overlapped would push most above
        // 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dialog.Press(kIdOk);
        --open;
        return dialog.result();
    }
};

TEST(ErrorDialog, ReportsFromManyThreadsComeOneAfterTheOther) {
    SlowRunner runner;
    std::atomic<int> on_gui_thread{0};
    std::mutex gui;  // stands for the one GUI thread
    // The second argument is how the reporter gets work onto the GUI thread. Here a mutex plays
    // that role, and each dispatch is counted.
    ErrorReporter reporter(runner, [&](const std::function<void()>& work) {
        std::lock_guard lock(gui);
        ++on_gui_thread;
        work();
    });
    std::vector<std::thread> workers;
    std::atomic<int> results{0};
    for (int i = 0; i < 4; ++i) {
        // Four threads report at the same moment; each counts an OK answer.
        workers.emplace_back([&, i] {
            if (reporter.Report("duplicate " + std::to_string(i)) == kIdOk) ++results;
        });
    }
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(results, 4);
    // most equal to 1 means no two error dialogs were ever open together.
    EXPECT_EQ(runner.most, 1);
    // Each report went through the dispatcher exactly once.
    EXPECT_EQ(on_gui_thread, 4);
    EXPECT_EQ(runner.texts.size(), 4u);
    CErrorDialog dialog;
    EXPECT_EQ(dialog.caption(), "エラー");
    EXPECT_EQ(dialog.Text(kIdOk), "OK");
}

// ---------------------------------------------------------------------------------------------
// Data file dialog

class FakeDataFiles : public DataFileServices {
  public:
    // Set by the fixture after OnInit, so Record probes the dialog only during file work started
    // by a press.
    CDataFileDialog* dialog = nullptr;
    // Returned by both load and save; 0 is success, and other values give the messages checked
    // below.
    int result = 0;
    std::vector<std::string> calls;

    // Folder and name are logged joined with no separator, so the logged text is the full path
    // only when the dialog splits it at the slash.
    int LoadDataFile(int kind, const std::string& folder, const std::string& name) override {
        Record("load", kind, folder, name);
        return result;
    }
    int SaveDataFile(int kind, const std::string& folder, const std::string& name) override {
        Record("save", kind, folder, name);
        return result;
    }
    // Logs the flag, page and scope; the dialog test expects "commit 0,0,2" after a phone book
    // load.
    void CommitSpeedDialPage(int flag, int page, int scope) override {
        calls.push_back("commit " + std::to_string(flag) + "," + std::to_string(page) + "," +
                        std::to_string(scope));
    }
    void CountFreeSpeedDialRows(int telephone) override {
        calls.push_back("count " + std::to_string(telephone));
    }

  private:
    // Runs in the middle of the file operation. The dialog must report busy, have its four kind
    // buttons and Cancel disabled, and let a press or close request do nothing.
    void Record(const char* what, int kind, const std::string& folder, const std::string& name) {
        calls.push_back(std::string(what) + " " + std::to_string(kind) + " " + folder + name);
        // While the file is read or written, the dialog cannot be closed and its buttons do
        // nothing.
        if (dialog != nullptr) {
            EXPECT_TRUE(dialog->busy());
            for (int id : {2552, 2553, 2554, 2555, kIdCancel}) EXPECT_FALSE(dialog->IsEnabled(id));
            EXPECT_FALSE(dialog->close_enabled());
            dialog->Press(CDataFileDialog::kDataSetting);
            dialog->OnCloseRequest();
            EXPECT_FALSE(dialog->ended());
        }
    }
};

class DataFileDialogTest : public ::testing::Test {
  protected:
    ScriptedMessages messages;
    FakeDataFiles files;
    // Answers for successive file choosers, in order. nullopt stands for the user cancelling, and
    // an empty queue also answers nullopt.
    std::deque<std::optional<std::string>> chosen;
    std::vector<FileChooserRequest> requests;
    // 1u << 30 bytes, enough for every kind's limit; rows lower it to test the limits.
    std::optional<std::uint64_t> free_space = 1u << 30;
    // Each call to set the wait cursor, so a test can see it ends switched off.
    std::vector<bool> cursor;
    std::filesystem::path folder;
    FileDialogState file_dialog;  // the application's kind and mode

    void SetUp() override {
        // The process id in the name keeps concurrently running test processes out of each other's
        // folders.
        folder =
            std::filesystem::temp_directory_path() / ("qzs-datafile-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // A file that exists, so loads find it.
        std::ofstream(folder / "saved.qzdat") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The mode is set before the dialog is built: 0 opens files and 1 saves them.
    std::unique_ptr<CDataFileDialog> Open(int mode) {
        file_dialog.mode = mode;
        DataFilePorts ports;
        ports.state = &file_dialog;
        ports.messages = &messages;
        ports.files = &files;
        // Records each request, then hands out the next scripted answer.
        ports.choose_file = [this](const FileChooserRequest& r) {
            requests.push_back(r);
            if (chosen.empty()) return std::optional<std::string>();
            auto path = chosen.front();
            chosen.pop_front();
            return path;
        };
        // The same free space is reported for every path.
        ports.free_bytes = [this](const std::string&) { return free_space; };
        ports.set_wait_cursor = [this](bool wait) { cursor.push_back(wait); };
        auto dialog = std::make_unique<CDataFileDialog>(std::move(ports));
        dialog->OnInit();
        files.dialog = dialog.get();
        return dialog;
    }
    std::string Path(const char* name) { return (folder / name).string(); }
};

TEST_F(DataFileDialogTest, KindsFiltersAndWhatIsHandedOver) {
    struct Row {
        int button;
        int kind;
        int passed;
        bool csv;
    };
    // Button to kind stored in the state and kind handed to the file services: 2552 gives 0/0,
    // 2553 gives 3/146, 2554 gives 1/1 and also offers csv, 2555 gives 2/2.
    const Row rows[] = {
        {2552, 0, 0, false}, {2553, 3, 146, false}, {2554, 1, 1, true}, {2555, 2, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        for (int mode : {0, 1}) {
            files.calls.clear();
            requests.clear();
            auto dialog = Open(mode);
            chosen = {Path("saved.qzdat")};
            dialog->Press(row.button);
            EXPECT_EQ(file_dialog.kind, row.kind);
            ASSERT_EQ(requests.size(), 1u);
            // Save mode turns the chooser into a save dialog and changes its title.
            EXPECT_EQ(requests[0].save, mode == 1);
            EXPECT_EQ(requests[0].title, mode == 0 ? "ファイルの選択" : "ファイルの保存");
            EXPECT_EQ(requests[0].default_extension, "qzdat");
            EXPECT_EQ(requests[0].filter, row.csv
                                              ? " qzdatﾌｧｲﾙ(*.qzdat)|*.qzdat|csvﾌｧｲﾙ(*.csv)|*.csv|"
                                              : " qzdatﾌｧｲﾙ(*.qzdat)|*.qzdat|");
            // The expected log entry: direction, passed kind, then the full chosen path.
            const std::string call = std::string(mode == 0 ? "load " : "save ") +
                                     std::to_string(row.passed) + " " + folder.string() +
                                     "/saved.qzdat";
            EXPECT_NE(std::find(files.calls.begin(), files.calls.end(), call), files.calls.end())
                << call;
            // Loading a phone book resets the web pages' working copy from the rows just loaded.
            const bool commits = mode == 0 && (row.kind == 1 || row.kind == 2);
            // The commit is the last call only when a phone book was loaded. Saves and kinds 0 and
            // 3 commit nothing.
            EXPECT_EQ(files.calls.back() == "commit 0,0,2", commits);
            EXPECT_FALSE(dialog->busy());
            EXPECT_TRUE(dialog->IsEnabled(row.button));
            // The wait cursor ends switched off after the operation.
            EXPECT_EQ(cursor.back(), false);
        }
    }
}

TEST_F(DataFileDialogTest, FreeSpaceLimitsOfEachKind) {
    struct Row {
        int button;
        std::uint64_t needed;
    };
    // Bytes each kind needs free before saving. Both sides of the limit are tried: 2554 with 6999
    // bytes is refused, and with 7000 it saves.
    for (const Row& row : {Row{2552, 750000}, Row{2554, 7000}, Row{2555, 4000}, Row{2553, 50000}}) {
        for (std::uint64_t free : {row.needed - 1, row.needed}) {
            SCOPED_TRACE(std::to_string(row.button) + " with " + std::to_string(free));
            files.calls.clear();
            messages.shown.clear();
            free_space = free;
            auto dialog = Open(1);
            chosen = {Path("new.qzdat")};
            dialog->Press(row.button);
            // rfind with position 0 checks that the last call starts with "save".
            const bool saved = !files.calls.empty() && files.calls.back().rfind("save", 0) == 0;
            EXPECT_EQ(saved, free >= row.needed);
            if (!saved) {
                ASSERT_EQ(messages.shown.size(), 1u);
                EXPECT_EQ(messages.shown[0].text, "\n空き容量が不足しています。\n");
            }
        }
    }
    // Space that cannot be told does not stop the save.
    files.calls.clear();
    // With the free space unknown, free_bytes returns nullopt and the save still goes ahead.
    free_space.reset();
    auto dialog = Open(1);
    chosen = {Path("new.qzdat")};
    dialog->Press(2552);
    ASSERT_FALSE(files.calls.empty());
    // "save 0" is button 2552's kind, so the save really ran.
    EXPECT_EQ(files.calls.back().rfind("save 0", 0), 0u);
}

TEST_F(DataFileDialogTest, LoadAsksAgainForAMissingFileAndReportsFailures) {
    auto dialog = Open(0);
    // Two missing files and then a cancel. The dialog asks again after each missing file, so there
    // are three requests, two notices and no load.
    chosen = {Path("missing.qzdat"), Path("also-missing.qzdat"), std::nullopt};
    dialog->Press(2552);
    EXPECT_EQ(requests.size(), 3u);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, " ファイルが見つかりません。再度ファイルを選択して下さい。");
    EXPECT_EQ(messages.shown[0].caption, "ファイルの確認");
    EXPECT_TRUE(files.calls.empty());

    struct Row {
        int result;
        const char* message;  // nullptr: none
    };
    // Result 0 shows nothing; 30 and 5 each show their own error box.
    for (const Row& row : {Row{0, nullptr}, Row{30, "\nファイルがありません。\n"},
                           Row{5, "\nファイルデータ取得エラー発生\n"}}) {
        messages.shown.clear();
        files.result = row.result;
        chosen = {Path("saved.qzdat")};
        dialog->Press(2552);
        if (row.message == nullptr) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, row.message);
            EXPECT_EQ(messages.shown[0].caption, "エラー");
        }
        // After every attempt, failed or not, the button is enabled again.
        EXPECT_TRUE(dialog->IsEnabled(2552));
    }
    // A save that returns nonzero shows the save error, and Cancel then ends the dialog.
    files.result = 1;
    messages.shown.clear();
    auto saver = Open(1);
    chosen = {Path("saved.qzdat")};
    saver->Press(2552);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "\nファイルデータ保存エラー発生\n");
    saver->Press(kIdCancel);
    EXPECT_TRUE(saver->ended());
}

// ---------------------------------------------------------------------------------------------
// Data-setting menu

struct MenuFixture {
    Shell shell;
    // URLs handed to the browser opener, in order.
    std::vector<std::string> browsers;
    bool browser_starts = true;
    // What available_memory reports; 1 GiB by default, above the server's need.
    std::optional<std::uint64_t> memory = 1u << 30;
    // The fixture's file-dialog mode at the moment each file dialog is made, which shows the mode
    // the menu set.
    std::vector<int> file_dialog_modes;
    FileDialogState file_dialog;  // the application's, which the menu sets the mode of
    std::filesystem::path program_dir;
    // The port the menu asks its server for; ServerPortFor sets it to a busy or privileged port.
    std::uint16_t port = 0;
    std::function<void()> during_launch;  // run while the launch is watched

    MenuFixture() {
        // The trailing slash matters: the server's document root is expected to be exactly this
        // string plus "HTMLFiles/".
        program_dir = std::filesystem::temp_directory_path() /
                      ("qzs-menu-" + std::to_string(::getpid()) + "/");
        std::filesystem::create_directories(program_dir / "HTMLFiles");
        // The default page has to exist in the document root.
        std::ofstream(program_dir / "HTMLFiles" / "01hosyu.html") << "start";
    }
    ~MenuFixture() { std::filesystem::remove_all(program_dir); }

    std::unique_ptr<CDataSettingMenuDialog> Open() {
        DataSettingMenuPorts ports;
        ports.messages = &shell.messages;
        ports.runner = &shell.runner;
        ports.available_memory = [this] { return memory; };
        // Records the URL, runs the launch hook while the menu is waiting, and reports whether the
        // browser started.
        ports.open_browser = [this](const std::string& url) {
            browsers.push_back(url);
            if (during_launch) during_launch();
            return browser_starts;
        };
        ports.program_directory = program_dir.string();
        ports.port = port;
        ports.file_dialog = &file_dialog;
        // Records the mode the menu chose, then returns a dialog with empty ports, which the tests
        // never press.
        ports.make_file_dialog = [this] {
            file_dialog_modes.push_back(file_dialog.mode);
            return std::make_unique<CDataFileDialog>(DataFilePorts{});
        };
        auto menu = std::make_unique<CDataSettingMenuDialog>(shell.app->state(), std::move(ports));
        menu->OnInit();
        return menu;
    }
};

TEST(DataSettingMenu, MemoryLimitDecidesWhetherTheServerStarts) {
    // One byte below kMemoryNeeded refuses to start the server; exactly kMemoryNeeded starts it.
    for (std::uint64_t memory :
         {CDataSettingMenuDialog::kMemoryNeeded - 1, CDataSettingMenuDialog::kMemoryNeeded}) {
        SCOPED_TRACE(memory);
        MenuFixture f;
        f.memory = memory;
        auto menu = f.Open();
        menu->Press(CDataSettingMenuDialog::kDetails);
        const bool enough = memory >= CDataSettingMenuDialog::kMemoryNeeded;
        EXPECT_EQ(menu->server().IsRunning(), enough);
        EXPECT_EQ(f.browsers.size(), enough ? 1u : 0u);
        if (!enough) {
            ASSERT_EQ(f.shell.messages.shown.size(), 1u);
            EXPECT_EQ(f.shell.messages.shown[0].text,
                      "\nメモリ不足のため、\nサーバが起動できませんでした。\n");
        }
    }
}

TEST(DataSettingMenu, ServesThePagesBesideTheProgramAndOpensTheBrowserOnItsPort) {
    MenuFixture f;
    auto menu = f.Open();
    EXPECT_EQ(menu->caption(), "メニュー選択");
    menu->Press(CDataSettingMenuDialog::kDetails);
    ASSERT_TRUE(menu->server().IsRunning());
    const net::ServerSettings settings = menu->server().GetSettings();
    // Pages are served from HTMLFiles beside the program.
    EXPECT_EQ(settings.document_root, f.program_dir.string() + "HTMLFiles/");
    EXPECT_EQ(settings.default_page, "01hosyu.html");
    EXPECT_EQ(menu->server().FindDynamicPage("/18nandemo_40m.html"), 1);
    EXPECT_EQ(menu->server().FindDynamicPage("/19one_11m.html"), 0);
    // The settings page list has 164 names.
    EXPECT_EQ(SettingsPageNames().size(), 164u);
    ASSERT_EQ(f.browsers.size(), 1u);
    // The browser is sent to the port the server actually bound, not to the one asked for.
    EXPECT_EQ(f.browsers[0],
              "http://127.0.0.1:" + std::to_string(menu->server().BoundPort()) + "/");
    // A second press opens one more browser and changes nothing else.
    menu->Press(CDataSettingMenuDialog::kDetails);
    EXPECT_EQ(f.browsers.size(), 2u);
    // Cancel stops the server and ends the menu.
    menu->Press(kIdCancel);
    EXPECT_FALSE(menu->server().IsRunning());
    EXPECT_TRUE(menu->ended());
}

// While the browser's launch is watched (the windows answer meanwhile) the menu's buttons are shut
// and it takes no press, Esc or close: 戻る would stop the server the browser is sent to.
TEST(DataSettingMenu, TheMenuWaitsForTheBrowsersLaunch) {
    MenuFixture f;
    auto menu = f.Open();
    std::vector<bool> enabled;
    bool running = false;
    bool ended = true;
    // While the launch is watched, records whether the four controls are enabled, then tries to
    // cancel, press Esc, close the menu and load.
    f.during_launch = [&] {
        for (const int id : {CDataSettingMenuDialog::kDetails, CDataSettingMenuDialog::kLoad,
                             CDataSettingMenuDialog::kSave, kIdCancel}) {
            enabled.push_back(menu->IsEnabled(id));
        }
        menu->Press(kIdCancel);
        menu->OnEscape();
        menu->OnCloseRequest();
        menu->Press(CDataSettingMenuDialog::kLoad);
        running = menu->server().IsRunning();
        ended = menu->ended();
    };
    menu->Press(CDataSettingMenuDialog::kDetails);
    EXPECT_EQ(enabled, std::vector<bool>(4, false));
    EXPECT_TRUE(running);
    EXPECT_FALSE(ended);
    // The load press during the launch opened no file dialog.
    EXPECT_TRUE(f.file_dialog_modes.empty());
    EXPECT_EQ(f.browsers.size(), 1u);
    // Once the launch returns, the buttons are enabled again.
    EXPECT_TRUE(menu->IsEnabled(CDataSettingMenuDialog::kDetails));
    EXPECT_TRUE(menu->IsEnabled(kIdCancel));
    menu->Press(kIdCancel);
    EXPECT_TRUE(menu->ended());
}

TEST(DataSettingMenu, TheAddressIsShownWhileTheServerRunsAndToldWhenNoBrowserStarts) {
    for (bool starts : {true, false}) {
        SCOPED_TRACE(starts);
        MenuFixture f;
        f.browser_starts = starts;
        auto menu = f.Open();
        // The address is hidden until the server runs and hidden again after Cancel.
        EXPECT_FALSE(menu->IsVisible(CDataSettingMenuDialog::kAddress));
        menu->Press(CDataSettingMenuDialog::kDetails);
        ASSERT_TRUE(menu->server().IsRunning());
        const std::string address =
            "http://127.0.0.1:" + std::to_string(menu->server().BoundPort()) + "/";
        EXPECT_TRUE(menu->IsVisible(CDataSettingMenuDialog::kAddress));
        EXPECT_EQ(menu->Text(CDataSettingMenuDialog::kAddress), address);
        if (starts) {
            EXPECT_TRUE(f.shell.messages.shown.empty());
        } else {
            ASSERT_EQ(f.shell.messages.shown.size(), 1u);
            // When no browser starts, the box names the address so the user can open it by hand.
            EXPECT_NE(f.shell.messages.shown[0].text.find(address), std::string::npos)
                << f.shell.messages.shown[0].text;
        }
        menu->Press(kIdCancel);
        EXPECT_FALSE(menu->IsVisible(CDataSettingMenuDialog::kAddress));
    }
}

// The menu's server on a port that is taken (or refused to an ordinary user) and on one that is
// free. Port 80 is the machine's: another program may hold it or take it at any moment. So the
// test runs again as root of a network namespace of its own (`unshare -rn`), where port 80 is
// the test's to hold and to free; where the system allows no such namespace, the fallback is
// checked on a privileged port the test itself holds, or on 80 refused to this user.
std::uint16_t ServerPortFor(std::uint16_t asked, std::string* address = nullptr,
                            std::vector<std::string>* browsers = nullptr) {
    MenuFixture f;
    f.port = asked;
    auto menu = f.Open();
    menu->Press(CDataSettingMenuDialog::kDetails);
    EXPECT_TRUE(menu->server().IsRunning());
    const std::uint16_t port = menu->server().BoundPort();
    if (address != nullptr) *address = menu->Text(CDataSettingMenuDialog::kAddress);
    if (browsers != nullptr) *browsers = f.browsers;
    EXPECT_TRUE(f.shell.messages.shown.empty());
    menu->Press(kIdCancel);
    return port;
}

// A listening socket on 127.0.0.1:port, or -1 with errno.
int Hold(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any failure of socket, bind or listen falls through to the error path.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        ::listen(fd, 1) == 0)
        return fd;
    // errno is saved across close so the caller sees the error of the failing call. When socket
    // itself failed, errno is socket's.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
}

// The exit status of this test run again under `unshare -rn` with QZS_PRIVATE_NET set, or -1
// when the system gives no such namespace.
int RunInPrivateNetwork() {
    // Probes whether `unshare -rn` works at all; a nonzero status means no private namespace can
    // be made.
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0) return -1;
    // The child runs this same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter limits the child to the test currently running.
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // QZS_PRIVATE_NET comes first, then this process's whole environment, so the child takes the
    // namespace branch.
    std::vector<std::string> env{"QZS_PRIVATE_NET=1"};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    // envp points into the strings of env, which stay alive until the spawn has copied them.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string unshare = "unshare", rn = "-rn";
    char* argv[] = {unshare.data(), rn.data(), const_cast<char*>(self.c_str()), filter.data(),
                    nullptr};
    pid_t child = -1;
    if (::posix_spawnp(&child, "unshare", nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A normal exit gives its status; a child killed by a signal gives 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DataSettingMenu, APortTakenByAnotherProgramGivesAFreeOneThatTheAddressNames) {
    // This branch runs in the child, as root of its own network namespace.
    if (std::getenv("QZS_PRIVATE_NET") != nullptr) {
        // A new namespace's loopback starts down.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ifreq lo{};
        std::snprintf(lo.ifr_name, sizeof lo.ifr_name, "lo");
        ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &lo), 0);
        lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
        ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &lo), 0);
        ::close(fd);
        // The test holds port 80 itself, so the server must fall back to another port.
        const int holder = Hold(80);
        ASSERT_GE(holder, 0) << "port 80 in a namespace of the test's own: errno " << errno;
        std::string address;
        // The server takes a port other than 80, and the address names it.
        const std::uint16_t port = ServerPortFor(80, &address);
        EXPECT_NE(port, 80);
        EXPECT_GT(port, 0);
        EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(port) + "/");
        ::close(holder);
        // Free, and open to root of the namespace: the server takes it, and the browser's own
        // port is named by no number.
        std::vector<std::string> browsers;
        // Port 80 free: the server takes it, and the address leaves the port out.
        EXPECT_EQ(ServerPortFor(80, &address, &browsers), 80);
        EXPECT_EQ(address, "http://127.0.0.1/");
        EXPECT_EQ(browsers, std::vector<std::string>{"http://127.0.0.1/"});
        return;
    }
    const int status = RunInPrivateNetwork();
    if (status >= 0) {
        // The child's exit status decides this test; its own failures were printed above.
        EXPECT_EQ(status, 0) << "the run in a network namespace of its own failed (above)";
        return;
    }
    // No namespace: a privileged port this test holds, or 80 refused to an ordinary user.
    int holder = -1;
    std::uint16_t taken = 80;
    // Tries privileged ports downward from 1023 until one binds. EACCES stops the search at once,
    // and taken stays 80, which is then refused to this user. Other errors, such as a port in use,
    // move on to the next port.
    for (std::uint16_t p = 1023; p > 0 && holder < 0; --p) {
        holder = Hold(p);
        if (holder >= 0) taken = p;
        if (holder < 0 && errno == EACCES) break;
    }
    // Neither held nor refused: with CI=true the test fails, otherwise it is skipped.
    if (holder < 0 && errno != EACCES) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string_view(ci) == "true")
            FAIL() << "CI=true: no network namespace, and no privileged port to hold or refused";
        GTEST_SKIP() << "no network namespace, and no privileged port to hold or refused";
    }
    std::string address;
    const std::uint16_t port = ServerPortFor(taken, &address);
    EXPECT_NE(port, taken);
    EXPECT_GT(port, 0);
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(port) + "/");
    // The held port is released only after the server has been checked against it.
    if (holder >= 0) ::close(holder);
    std::printf("no network namespace: the fallback checked on port %u, %s\n", taken,
                holder >= 0 ? "held here" : "refused to this user");
}

// xdg-open as it is found on PATH: a stand-in that ends with a status, or none at all.
TEST(DataSettingMenu, TheOpenerFailsWhenXdgOpenIsMissingOrEndsWithAFailure) {
    struct Case {
        const char* script;  // nullptr: no xdg-open on PATH
        bool opened;
        bool waits = false;  // still running when the watch ends: the windows were pumped
    };
    // Exit 3 is a failure. The second script succeeds only when the URL arrives as its first
    // argument. Sleep 2 is still running when the 500 ms watch ends, which counts as opened. No
    // xdg-open at all fails.
    const Case cases[] = {
        {.script = "#!/bin/sh\nexit 3\n", .opened = false},
        {.script = "#!/bin/sh\n[ \"$1\" = http://127.0.0.1:8080/ ] || exit 9\nexit 0\n",
         .opened = true},
        {.script = "#!/bin/sh\nexec sleep 2\n", .opened = true, .waits = true},
        {.script = nullptr, .opened = false},
    };
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script != nullptr ? c.script : "missing");
        const std::filesystem::path bin =
            std::filesystem::temp_directory_path() / ("qzs-xdg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(bin);
        if (c.script != nullptr) {
            std::ofstream(bin / "xdg-open") << c.script;
            // owner_all includes execute permission, so the script can be run from PATH.
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        if (c.script == nullptr) ::setenv("PATH", bin.string().c_str(), 1);
        int pumped = 0;  // the windows stay alive while the opener is watched
        EXPECT_EQ(
            OpenBrowserWithXdgOpen(
                "http://127.0.0.1:8080/", [&pumped] { ++pumped; }, std::chrono::milliseconds(500)),
            c.opened);
        if (c.waits) {
            EXPECT_GT(pumped, 0);
        }
        ::setenv("PATH", saved.c_str(), 1);
        std::filesystem::remove_all(bin);
    }
}

TEST(DataSettingMenu, SpeedDialEditsAreCommittedWhenCheckingIsOn) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        MenuFixture f;
        ProgrammingState& state = f.shell.app->state();
        state.duplicate_check_flag = flag;
        auto menu = f.Open();
        // An edit waiting in the working copy.
        SpeedDialRecord record{};
        // snprintf writes the number into the fixed-size array with a terminating NUL.
        std::snprintf(record.number.data(), record.number.size(), "0312345678");
        record.group = '1';
        // Returns 1 here, putting row 5's edit in the working copy.
        ASSERT_EQ(StageSystemSpeedDial(state, 5, record, 0), 1);
        SpeedDialRecord live{};
        GetSystemSpeedDial(state, 5, live);
        // True while the live row does not yet start with the staged number.
        const bool staged_only = std::string(live.number.data()).rfind("0312345678", 0) != 0;
        // The save button opens the file dialog in mode 1, and with checking on it commits the
        // working copy first.
        menu->Press(CDataSettingMenuDialog::kSave);
        ASSERT_EQ(f.file_dialog_modes, std::vector<int>{1});
        GetSystemSpeedDial(state, 5, live);
        if (flag == 1) {
            EXPECT_TRUE(staged_only);
            EXPECT_EQ(std::string(live.number.data()).substr(0, 10), "0312345678")
                << "saving commits the working copy first";
        }
        // The load button opens the file dialog in mode 0.
        menu->Press(CDataSettingMenuDialog::kLoad);
        EXPECT_EQ(f.file_dialog_modes, (std::vector<int>{1, 0}));
        // Esc ends the data-setting menu.
        menu->OnEscape();
        EXPECT_TRUE(menu->ended());
    }
}

// ---------------------------------------------------------------------------------------------
// User information

std::string Repeat(const char* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(UserInformationDialog, ByteLimitsCountShiftJisBytes) {
    Shell shell;
    CUserInfoDialog dialog(shell.app->state(), &shell.messages);
    dialog.OnInit();
    struct Row {
        int id;
        std::string text;
        bool taken;
    };
    // Limits in bytes: user name 24, area code 6, phone number 16, memo 72. Kanji count 2 bytes
    // each and half-width kana 1 byte each. The emoji is refused because it has no Shift-JIS form.
    const Row rows[] = {
        {CUserInfoDialog::kUserName, std::string(24, 'a'), true},
        {CUserInfoDialog::kUserName, std::string(25, 'a'), false},
        {CUserInfoDialog::kUserName, "株式会社東京電話工業所長", true},     // 12 kanji: 24 bytes
        {CUserInfoDialog::kUserName, "株式会社東京電話工業所長様", false},  // 26 bytes
        {CUserInfoDialog::kUserName, Repeat("ｱ", 24), true},  // half-width: one byte each
        {CUserInfoDialog::kUserName, Repeat("ｱ", 25), false},
        {CUserInfoDialog::kAreaCode, "033333", true},
        {CUserInfoDialog::kAreaCode, "0333333", false},
        // What the data-file header holds: 16 bytes of the number.
        {CUserInfoDialog::kPhoneNumber, std::string(16, '1'), true},
        {CUserInfoDialog::kPhoneNumber, std::string(17, '1'), false},
        {CUserInfoDialog::kMemo, std::string(72, 'm'), true},
        {CUserInfoDialog::kMemo, std::string(73, 'm'), false},
        {CUserInfoDialog::kPersonInCharge, "\xF0\x9F\x98\x80", false},  // no Shift-JIS form
    };
    for (const Row& row : rows) {
        // OnEdit returns whether the edit took the text.
        EXPECT_EQ(dialog.OnEdit(row.id, row.text), row.taken) << row.id << " " << row.text;
    }
}

TEST(UserInformationDialog, StoresInOrderAndStopsAtABadNumber) {
    Shell shell;
    ProgrammingState& state = shell.app->state();
    CUserInfoDialog dialog(state, &shell.messages);
    dialog.OnInit();
    dialog.OnEdit(CUserInfoDialog::kUserName, "山田商事");
    dialog.OnEdit(CUserInfoDialog::kPersonInCharge, "鈴木");
    // "03-" is the value the OK press below refuses.
    dialog.OnEdit(CUserInfoDialog::kAreaCode, "03-");
    dialog.OnEdit(CUserInfoDialog::kPhoneNumber, "12345678");
    dialog.OnEdit(CUserInfoDialog::kInstallationDate, "2026/12/10");
    // The box waits for the user with the image's lock free: another thread takes it.
    bool lock_free = false;
    // Runs while the refusal box is shown. A second thread tries the image lock, and the try
    // succeeds only if the dialog released it before showing the box.
    shell.messages.while_shown = [&] {
        std::thread other([&] {
            lock_free = state.lock.try_lock();
            if (lock_free) state.lock.unlock();
        });
        other.join();
    };
    dialog.Press(kIdOk);
    shell.messages.while_shown = nullptr;
    EXPECT_TRUE(lock_free) << "the refusal was shown with the lock held";
    EXPECT_FALSE(dialog.ended());
    ASSERT_EQ(shell.messages.shown.size(), 1u);
    EXPECT_EQ(shell.messages.shown[0].text, "\n入力値エラーです。\n");
    EXPECT_EQ(shell.messages.shown[0].icon, MessageIcon::kWarning);
    const UserInformation& info = state.user_information;
    // The two names are already stored; nothing after the area code is.
    EXPECT_EQ(std::string(info.user_name.data(), 8), "\x8E\x52\x93\x63\x8F\xA4\x8E\x96");
    EXPECT_EQ(std::string(info.user_name.data()),
              "\x8E\x52\x93\x63\x8F\xA4\x8E\x96" + std::string(16, ' '));
    // The phone number and the date are still blank, so storing stopped at the area code.
    EXPECT_EQ(std::string(info.telephone_number.data()), std::string(24, ' '));
    EXPECT_EQ(std::string(info.installation_date.data()), std::string(24, ' '));

    dialog.OnEdit(CUserInfoDialog::kAreaCode, "");  // an empty number passes
    dialog.OnEdit(CUserInfoDialog::kPhoneNumber, "*12#");
    dialog.Press(kIdOk);
    EXPECT_TRUE(dialog.ended());
    // An empty area code is stored as 6 blanks.
    EXPECT_EQ(std::string(info.area_code.data()), std::string(6, ' '));
    // Padded with blanks to 16 bytes.
    EXPECT_EQ(std::string(info.telephone_number.data()), "*12#" + std::string(12, ' '));
    EXPECT_EQ(std::string(info.installation_date.data()), "2026/12/10" + std::string(14, ' '));

    // Shown again: trailing blanks gone; a text beginning with a blank counts as not set.
    state.user_information.person_in_charge[0] = ' ';
    CUserInfoDialog again(state, &shell.messages);
    again.OnInit();
    // Trailing padding is trimmed when the dialog shows the stored text.
    EXPECT_EQ(again.Text(CUserInfoDialog::kUserName), "山田商事");
    EXPECT_EQ(again.Text(CUserInfoDialog::kPersonInCharge), "");
    EXPECT_EQ(again.Text(CUserInfoDialog::kPhoneNumber), "*12#");
    again.Press(kIdCancel);
    EXPECT_TRUE(again.ended());
    EXPECT_EQ(again.result(), kIdCancel);
}

// ---------------------------------------------------------------------------------------------
// Application object

TEST(Application, StartUpRunsTheTopMenuFromTheCurrentDirectory) {
    ScriptedMessages messages;
    ScriptedRunner runner;
    // The runner presses exit in the top menu, so InitInstance returns once the menu has run.
    runner.user = [](DialogPresenter& d) {
        if (d.resource_id() == 220) d.Press(CTopMenuDialog::kExit);
    };
    ShellPorts ports;
    ports.messages = &messages;
    ports.runner = &runner;
    CDataSettingApp app(std::move(ports));
    // Whatever an earlier run left in the image, start-up begins from the factory image.
    app.state().image.BlockByte(0, 1)[0] = 0x77;
    ASSERT_FALSE(HasImageSignature(app.state().image));
    // InitInstance returns false after the top menu has ended.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(runner.opened, std::vector<int>{220});
    // The start directory is the working directory at start-up.
    EXPECT_EQ(app.start_directory(), std::filesystem::current_path().string());
    EXPECT_TRUE(HasImageSignature(app.state().image));
    EXPECT_EQ(app.online_mode(), 0);
    EXPECT_NE(app.session(), nullptr);
    // ExitInstance returns 0 and releases the session.
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.session(), nullptr);
}

}  // namespace
}  // namespace qzs::app
