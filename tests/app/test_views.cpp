// The Qt windows of the shell's dialogs on the offscreen platform: each opens with its caption and
// texts, presses reach the logic, and the program itself starts and ends cleanly; its start tells
// of a copy already running in the folder, and of a one-copy lock that cannot be taken.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/error_dialog.h"
#include "app/installer_menu.h"
#include "app/print_dialogs.h"
#include "app/progress.h"
#include "app/single_instance.h"
#include "app/top_menu.h"
#include "app/ui/dialog_view.h"
#include "app/ui/program_start.h"
#include "app/user_info_dialog.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/fixtures/offscreen_widgets.h"
#include "tests/fixtures/private_tmpdir.h"

namespace qzs::app::ui {
namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qzs_test::OffscreenWidgets("app_test_views"));

QString Caption(const std::string& text) {
    return QString::fromStdString(text);
}

std::filesystem::path ArtifactFolder() {
    const char* binary = std::getenv("QZS_BINARY_DIR");
    std::filesystem::path folder = std::filesystem::path(binary ? binary : ".") / "artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

struct Shell {
    testing::ScriptedMessages messages;
    testing::ScriptedRunner runner;
    std::unique_ptr<CDataSettingApp> app;
    Shell() {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        InitDataImage(app->state());
    }
};

QString WidgetText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

// Every control of the view shows what its presenter holds.
void ExpectViewShows(DialogView& view) {
    EXPECT_EQ(view.windowTitle(), Caption(view.presenter().caption()));
    for (const Control& c : view.presenter().controls()) {
        QWidget* w = view.ControlWidget(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        if (c.kind == ControlKind::kButton || c.kind == ControlKind::kLabel ||
            c.kind == ControlKind::kEdit || c.kind == ControlKind::kReadOnlyEdit ||
            c.kind == ControlKind::kRadio || c.kind == ControlKind::kGroupBox) {
            EXPECT_EQ(WidgetText(w), Caption(c.text)) << c.id;
        }
        EXPECT_EQ(w->isVisibleTo(&view), c.visible) << c.id;
    }
}

TEST(Views, EachDialogOpensWithItsCaptionAndTexts) {
    Shell shell;
    CTopMenuDialog top(*shell.app);
    CHostAddressDialog host(*shell.app);
    CTransferProgressDialog transfer;
    transfer.SetKind(3, 1);
    CFileCreationDialog creation;
    CConnectingDialog connecting([](int) {});
    CErrorDialog error;
    error.SetMessage("登録済みの番号です");
    DataFilePorts ports;
    CDataFileDialog files(ports);
    CUserInfoDialog user(shell.app->state(), &shell.messages);
    CInstallerMenuDialog installer(*shell.app);
    // The sheet selection as the view shows it; nothing is printed here (the mode dialog starts
    // the engine when it opens: its view is shown with the engine's preview).
    SheetPrintContext sheets;
    sheets.state = &shell.app->state();
    sheets.messages = &shell.messages;
    CPrintSelectDialog sheetSelect(sheets, shell.runner);

    struct Row {
        DialogPresenter* presenter;
        const char* caption;
        int control;
        const char* text;
    };
    const Row rows[] = {
        {&top, "パソコンデータ設定用プログラム（Qz3/S）", 2503, "バージョン： \tVer 11.1.0.1"},
        {&host, "ホスト名/IPアドレス入力", 2550, ""},
        {&transfer, "データ通信実行中", 1006, "リモート短縮データアップロード実行中です。"},
        {&creation, "ファイル作成中", 1009, "0"},
        {&connecting, "主装置接続中", 1006, "主装置呼出中"},
        {&error, "エラー", 2568, "登録済みの番号です"},
        {&files, "ファイル選択", 2554, "共通電話帳ファイル"},
        {&user, "ユーザー情報設定", 1, "登録"},
        {&installer, "工事者用メニュー", 2132, "主装置データダウンロード"},
        {&sheetSelect, "システムデータシート印刷選択", 1007, "ボタン設定印刷"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        DialogView view(*row.presenter);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.windowTitle(), QString::fromUtf8(row.caption));
        EXPECT_EQ(WidgetText(view.ControlWidget(row.control)), QString::fromUtf8(row.text));
        ExpectViewShows(view);
        if (row.presenter == &top) {
            view.grab().save(QString::fromStdString((ArtifactFolder() / "top_menu.png").string()));
        }
        if (row.presenter == &installer) {
            // The about box is offered on the window's context menu.
            ASSERT_EQ(view.actions().size(), 1);
            view.actions().front()->trigger();
            EXPECT_EQ(shell.runner.opened.back(), 100);
        }
        if (row.presenter == &sheetSelect) {
            view.grab().save(
                QString::fromStdString((ArtifactFolder() / "print_select.png").string()));
        }
        if (row.presenter == &user) {
            view.grab().save(
                QString::fromStdString((ArtifactFolder() / "user_information.png").string()));
        }
    }
}

TEST(Views, KeysAndClicksReachTheLogic) {
    Shell shell;
    CTopMenuDialog top(*shell.app);
    DialogView view(top);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Esc asks; No keeps the menu open.
    shell.messages.answers = {kIdNo};
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(shell.messages.shown.size(), 1u);
    // The exit button asks; Yes closes with result 1.
    shell.messages.answers = {kIdYes};
    QTest::mouseClick(view.ControlWidget(CTopMenuDialog::kExit), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), 1);

    // Typing past a byte limit keeps the old text.
    CUserInfoDialog user(shell.app->state(), &shell.messages);
    DialogView user_view(user);
    user_view.show();
    auto* area = qobject_cast<QLineEdit*>(user_view.ControlWidget(CUserInfoDialog::kAreaCode));
    ASSERT_NE(area, nullptr);
    QTest::keyClicks(area, "0312345");
    EXPECT_EQ(area->text(), QStringLiteral("031234"));
    EXPECT_EQ(user.Text(CUserInfoDialog::kAreaCode), "031234");

    // A progress message repaints the bar through the presenter.
    CTransferProgressDialog progress;
    DialogView progress_view(progress);
    progress.HandleMessage(WM_UPDATE_PRG, 42);
    EXPECT_EQ(WidgetText(progress_view.ControlWidget(ProgressDialogBase::kPercent)),
              QStringLiteral("42"));
}

TEST(Program, StartsUnderTheOffscreenPlatformAndEndsCleanly) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("KORVA_QZS_SCRIPT", "exit", 1);
        ::execl(QZS_KORVA_QZS_SCRIPTED, QZS_KORVA_QZS_SCRIPTED, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Under the sanitizers a leak report would turn the exit code non-zero.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whether a process has a handler of its own for a signal (the SigCgt mask of its status).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return ((mask >> (signal - 1)) & 1) != 0;
        }
    }
    return false;
}

// A logout (SIGTERM or SIGHUP) or Ctrl+C ends the program waiting at its top menu: every window
// closes and it exits with 128 plus the signal, as a shell reports a program the signal ended.
TEST(Program, EndsOnATerminationSignal) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        char name[] = "/tmp/qzs-program-signal-XXXXXX";
        const std::filesystem::path dir = ::mkdtemp(name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("HOME", dir.c_str(), 1);
            ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            ::execl(QZS_KORVA_QZS, QZS_KORVA_QZS, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Catches(child, signal) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Its top menu shown or on the way: either way the signal ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(::kill(child, signal), 0);
        int status = 0;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < end) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
}

TEST(Program, WithoutADisplayItSaysSoAndFails) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(QZS_KORVA_QZS, QZS_KORVA_QZS, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Answers each message box as it shows, keeping its caption and text.
class MessageBoxes final : public QObject {
  public:
    MessageBoxes() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() == QEvent::Show && box != nullptr) {
            shown.push_back(box->windowTitle() + QLatin1Char('\n') + box->text());
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        }
        return false;
    }
    QStringList shown;
};

// The start's one-copy lock: taken in the runtime folder when it is the user's own; a second copy
// in the folder is told and ends; where neither the runtime folder nor the private folder is the
// user's own the program starts and says that a second copy cannot be noticed.
TEST(Program, TheStartTellsOfACopyRunningOrOfALockThatCannotBeTaken) {
    qzs_test::PrivateTmpDir tmp("qzs-start-lock.");
    ASSERT_TRUE(tmp.valid());
    const std::filesystem::path root = tmp.dir();
    std::filesystem::create_directories(root / "layouts");
    std::ofstream(root / "layouts" / "sheet.k30") << "layout";
    const std::filesystem::path here = std::filesystem::current_path();
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> kept_runtime =
        old_runtime != nullptr ? std::optional<std::string>(old_runtime) : std::nullopt;
    // A folder of somebody else's needs root to make; where the test runs as a user, a folder of
    // its own open to others stands for it (neither is the user's alone).
    auto not_own = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        } else {
            std::filesystem::permissions(path, std::filesystem::perms::all,
                                         std::filesystem::perm_options::replace);
        }
    };
    struct Case {
        const char* name;
        bool runtime_own;     // $XDG_RUNTIME_DIR the user's alone
        bool private_taken;   // the private folder's name held by somebody else's folder
        bool copy_running;    // another copy holds the folder's lock
        const char* caption;  // the message box shown; none when empty
        const char* says;
        std::optional<int> exit_code;  // none: the program goes on
    };
    const Case cases[] = {
        {.name = "the runtime folder the user's",
         .runtime_own = true,
         .private_taken = false,
         .copy_running = false,
         .caption = "",
         .says = "",
         .exit_code = std::nullopt},
        {.name = "a copy running in the folder",
         .runtime_own = true,
         .private_taken = false,
         .copy_running = true,
         .caption = "起動済み",
         .says = "は既に起動しています。",
         .exit_code = 1},
        {.name = "no folder of the user's own for the lock",
         .runtime_own = false,
         .private_taken = true,
         .copy_running = false,
         .caption = "起動確認",
         .says = "がもう一つ起動されても、検出できません。",
         .exit_code = std::nullopt},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dir = root / std::to_string(row++);
        const std::filesystem::path folder = dir / "work", runtime = dir / "run",
                                    base = dir / "base";
        std::filesystem::create_directories(base);
        if (c.runtime_own) {
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        } else {
            not_own(runtime);
        }
        if (c.private_taken) not_own(base / ("korva-qzs-" + std::to_string(::geteuid())));
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::unique_ptr<InstanceLock> other;
        if (c.copy_running) {
            std::filesystem::create_directories(folder);
            InstanceLock::Outcome outcome = InstanceLock::Outcome::kUnavailable;
            other = InstanceLock::Take(folder.string(), runtime.string(), &outcome, base.string());
            ASSERT_EQ(outcome, InstanceLock::Outcome::kHeld);
        }

        std::string start = "--start-folder=" + folder.string();
        std::string layouts = "--layouts=" + (root / "layouts").string();
        std::string program = "korva-qzs";
        char* argv[] = {program.data(), start.data(), layouts.data(), nullptr};
        MessageBoxes boxes;
        std::optional<int> code;
        {
            ProgramStart entered(base.string());
            code = entered.Enter(3, argv);
        }
        std::filesystem::current_path(here);
        EXPECT_EQ(code, c.exit_code);
        if (*c.caption == '\0') {
            EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_TRUE(boxes.shown.front().startsWith(QString::fromUtf8(c.caption) + u'\n'))
            << boxes.shown.front().toStdString();
        EXPECT_TRUE(boxes.shown.front().contains(QString::fromUtf8(c.says)));
        EXPECT_TRUE(boxes.shown.front().contains(QString::fromStdString(folder.string())));
    }
    if (kept_runtime) {
        ::setenv("XDG_RUNTIME_DIR", kept_runtime->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace qzs::app::ui
