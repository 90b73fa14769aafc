// The data-sheet preview as a user reaches it, on a real X display with a window manager and
// real input through the X server: the selection dialog 316, the print-mode dialog 351, its
// preview; the preview takes its toolbar, a click, keys and the wheel while 351 waits, prints
// pages 2-3 to the private CUPS from its own print button, closes with 終了, and then 351 closes
// with 戻る. A dialog that blocked every other window (application modal) stops this walk at the
// preview's first button. Then the keys at every window a user meets first, as a table of window
// x focused control x key -> what happens (Enter presses the focused push button, the default
// only from elsewhere; Esc and the close box leave as 戻る does), and the preview opened and
// closed three times keeps its size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/dial_dialog.h"
#include "app/installer_menu.h"
#include "app/print_dialogs.h"
#include "app/remote_menu.h"
#include "app/top_menu.h"
#include "app/ui/dialog_view.h"
#include "app/ui/qt_ports.h"
#include "app/user_info_dialog.h"
#include "platform/dialup/fake_dialup.h"
#include "platform/qt_japanese.h"
#include "tests/app/app_test_support.h"
#include "tests/fixtures/command_output.h"
#include "tests/fixtures/display/x_display.h"
#include "tests/reportif/sheet_road.h"
#include "tests/reportif/x_walk.h"

namespace {

using qzs_test::Child;
using qzs_test::EndSheetDialogs;
using qzs_test::Ready;
using qzs_test::Shown;
using qzs_test::Walk;
using qzs_test::XDisplay;

QWidget* ToolButton(QWidget* frame, int command) {
    auto* bar = frame == nullptr ? nullptr : frame->findChild<QToolBar*>(QStringLiteral("20"));
    if (bar == nullptr) return nullptr;
    for (QAction* action : bar->actions()) {
        if (action->objectName() == QString::number(command)) return bar->widgetForAction(action);
    }
    return nullptr;
}

QString Part(QWidget* frame, int part) {
    auto* label =
        frame == nullptr ? nullptr : frame->findChild<QLabel*>(QStringLiteral("part%1").arg(part));
    return label == nullptr ? QString() : label->text();
}

// One road (and one QApplication, on the X display) for every walk of this program.
class SheetWalk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(XDisplay::Use(&why)) << why;
        road_ = new qzs_test::SheetRoad;
    }
    static void TearDownTestSuite() {
        int ignored = 0;
        road_->rif.Exit(&ignored);
        delete road_;
        road_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(road_->Ready()); }
    static qzs_test::SheetRoad* road_;
};
qzs_test::SheetRoad* SheetWalk::road_ = nullptr;

TEST_F(SheetWalk, PreviewFromThePrintModeDialogTakesInputPrintsAndCloses) {
    qzs_test::SheetRoad& road = *road_;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // As the program looks: its icon, its focus marks and Qt's texts in Japanese.
    auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance());
    qzs::app::ui::InstallProgramLook(*gui);
    plat::LoadQtJapanese(*gui, "reportif_xtest_sheet_walk");
    road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
    const size_t before = road.queue.Received().size();

    qzs::app::ui::QtDialogRunner runner;
    qzs::app::CPrintSelectDialog select(road.context, runner);
    QWidget* frame = nullptr;
    int scrolled_from = -1;
    auto frame_shown = [&] {
        frame = Shown(QStringLiteral("PreviewFrame"));
        return Ready(frame) && Part(frame, 2) == QStringLiteral("Page : 1/15");
    };
    auto range_dialog = [] { return QApplication::activeModalWidget(); };
    Walk walk({
        {"316 shown", [] { return Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control1002")); }},
        {"351 shown", [] { return Ready(Shown("dialog351")); },
         [] {
             XDisplay::Photograph(Shown("dialog351"), "20_print_mode");
             XDisplay::Click(Child(Shown("dialog351"), "control1001"));
         }},
        {"the preview on page 1", frame_shown,
         [&] {
             XDisplay::Photograph(frame, "21_preview");
             XDisplay::Click(ToolButton(frame, 40004));
         }},
        {"次頁 shows page 2", [&] { return Part(frame, 2) == QStringLiteral("Page : 2/15"); },
         [&] { XDisplay::Click(Child(frame, "10"), QPoint(20, 20)); }},
        {"a click zooms in", [&] { return Part(frame, 1) == QStringLiteral("Zoom: 55%"); },
         [] { XDisplay::Key("ctrl+KP_Add"); }},
        {"Ctrl + zooms in", [&] { return Part(frame, 1) == QStringLiteral("Zoom: 60%"); },
         [&] { frame->resize(420, 320); }},
        {"a small frame scrolls",
         [&] {
             auto* bar = frame->findChild<QScrollBar*>(QStringLiteral("1"));
             if (bar == nullptr || bar->maximum() == 0) return false;
             scrolled_from = bar->value();
             return true;
         },
         [&] { XDisplay::Click(Child(frame, "10"), QPoint(40, 40), 5); }},
        {"the wheel scrolls",
         [&] {
             auto* bar = frame->findChild<QScrollBar*>(QStringLiteral("1"));
             return bar->value() > scrolled_from;
         },
         [&] { XDisplay::Click(ToolButton(frame, 40008)); }},
        {"the print range dialog",
         [&] { return Ready(range_dialog()) && Child(range_dialog(), "c1004") != nullptr; },
         [&] {
             XDisplay::Photograph(range_dialog(), "22_print_range");
             XDisplay::Click(Child(range_dialog(), "c1004"));
         }},
        {"pages typed",
         [&] {
             return Child(range_dialog(), "c1006") && Child(range_dialog(), "c1006")->isEnabled();
         },
         [&] {
             QWidget* dialog = range_dialog();
             XDisplay::Click(Child(dialog, "c1006"));
             XDisplay::Key("ctrl+a");
             XDisplay::Type("2");
             XDisplay::Click(Child(dialog, "c1007"));
             XDisplay::Key("ctrl+a");
             XDisplay::Type("3");
             XDisplay::Click(Child(dialog, "c1"));
         }},
        {"pages 2-3 printed", [&] { return road.queue.Received().size() == before + 1; },
         [&] { XDisplay::Click(ToolButton(frame, 40001)); }},
        {"終了 closes the preview", [] { return Shown(QStringLiteral("PreviewFrame")) == nullptr; },
         [] { XDisplay::Click(Child(Shown("dialog351"), "control2")); }},
        {"戻る closes 351",
         [] { return Shown("dialog351") == nullptr && Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control2")); }},
    });
    walk.Start([] {
        // Stuck: close what is open, innermost first, so that the test ends and says where.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("PreviewFrame") && w->isVisible()) w->close();
        }
        EndSheetDialogs();
    });
    runner.RunModal(select);
    EXPECT_TRUE(walk.done()) << "stuck waiting for: " << walk.stuck();
    EXPECT_TRUE(road.messages.shown.empty()) << road.messages.shown.front();

    const auto received = road.queue.WaitForReceived(before + 1);
    ASSERT_EQ(received.size(), before + 1);
    const std::string text = qzs_test::CommandOutput("pdftotext '" + received.back() + "' -");
    EXPECT_NE(text.find("page 002"), std::string::npos) << text;
    EXPECT_NE(text.find("page 003"), std::string::npos) << text;
    EXPECT_EQ(text.find("page 001"), std::string::npos) << text;

    road.rif.SetWEventProc({});
}

// A window the runner only records as opened.
class Door : public qzs::app::DialogPresenter {
  public:
    explicit Door(int id) : DialogPresenter(id, "", {0, 0, 100, 100}) {}
    void OnCommand(int /*id*/) override {}
};

// The program's shell around the window under test: whatever that window opens is recorded, not
// shown (the runner), every question is answered No or Cancel, and the dial-up only records.
struct Shell {
    qzs::app::testing::ScriptedMessages messages;
    qzs::app::testing::ScriptedRunner runner;
    plat::FakeDialUp dialup;
    std::unique_ptr<qzs::app::CDataSettingApp> app;

    Shell() {
        qzs::app::ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        ports.dialup = &dialup;
        ports.show_modeless = [](qzs::app::DialogPresenter& dialog) {
            dialog.OnInit();
            return std::function<void()>([] {});
        };
        ports.make_print_selection = [this] {
            return std::make_unique<qzs::app::CPrintSelectDialog>(road_context(), runner);
        };
        // The data-setting menu starts the local server: here only its opening is recorded.
        ports.make_data_setting_menu = [] { return std::make_unique<Door>(222); };
        app = std::make_unique<qzs::app::CDataSettingApp>(std::move(ports));
        qzs::InitDataImage(app->state());
        auto& info = app->state().user_information;
        std::copy_n("03    ", 6, info.area_code.begin());
        std::copy_n("12345678", 8, info.telephone_number.begin());
        dialup.entries = {"office"};
        for (int i = 0; i < 8; ++i) messages.answers.push_back(qzs::app::kIdNo);
    }
    static qzs::app::SheetPrintContext& road_context() {
        static qzs::app::SheetPrintContext none;
        return none;
    }
    int dials() const {
        int n = 0;
        for (const std::string& call : dialup.Calls()) n += call.starts_with("Dial ") ? 1 : 0;
        return n;
    }
    std::string stored_name() {
        const auto& name = app->state().user_information.user_name;
        return std::string(name.data(), 4);
    }
};

// What a key did: the window ended (with its result), what it opened, the messages it showed,
// and the three things a wrong key must never do by itself.
struct Outcome {
    bool ended = false;
    int result = 0;
    std::vector<int> opened = {};
    std::vector<std::string> messages = {};
    int dials = 0;
    bool stored = false;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << "{ended " << o.ended << " result " << o.result << " opened "
         << ::testing::PrintToString(o.opened) << " messages "
         << ::testing::PrintToString(o.messages) << " dials " << o.dials << " stored " << o.stored
         << "}";
}

TEST_F(SheetWalk, EachKeyAtEachWindowDoesWhatItsFocusSays) {
    using namespace qzs::app;
    using Make = std::function<std::unique_ptr<DialogPresenter>(Shell&)>;
    const Make top = [](Shell& s) {
        auto menu = std::make_unique<CTopMenuDialog>(*s.app);
        menu->set_installer_menu([&s] { return std::make_unique<CInstallerMenuDialog>(*s.app); });
        menu->set_remote_menu(
            [&s] { return std::make_unique<CRemoteMenuDialog>(*s.app, s.dialup); });
        return menu;
    };
    const Make installer = [](Shell& s) {
        s.app->set_online_mode(0);
        return std::make_unique<CInstallerMenuDialog>(*s.app);
    };
    const Make online = [](Shell& s) {
        s.app->set_online_mode(1);
        return std::make_unique<CInstallerMenuDialog>(*s.app);
    };
    const Make host = [](Shell& s) { return std::make_unique<CHostAddressDialog>(*s.app); };
    const Make user = [](Shell& s) {
        auto dialog = std::make_unique<CUserInfoDialog>(s.app->state(), &s.messages);
        return dialog;
    };
    const Make dial = [](Shell& s) { return std::make_unique<CDialDialog>(*s.app, s.dialup, 1); };
    const std::string exit_question = "終了確認";
    const std::string no_host = "エラー";
    struct Row {
        const char* window;
        Make make;
        int focus;        // the control that holds the focus (0: the window's own choice)
        const char* key;  // an xdotool key, or "close" for the title bar's close box
        Outcome expect;
    };
    const Row rows[] = {
        // Top menu 220: each button opens its own way; 終了, Esc and the close box ask first.
        {"220", top, CTopMenuDialog::kMainUnit, "Return", {.opened = {375}}},
        {"220", top, CTopMenuDialog::kFiles, "Return", {.opened = {102}}},
        {"220", top, CTopMenuDialog::kRemote, "Return", {.opened = {379}}},
        {"220", top, CTopMenuDialog::kExit, "Return", {.messages = {exit_question}}},
        {"220", top, CTopMenuDialog::kFiles, "Escape", {.messages = {exit_question}}},
        {"220", top, CTopMenuDialog::kFiles, "close", {.messages = {exit_question}}},
        // Installer menu 102 for files: its doors, 終了, Esc.
        {"102", installer, CInstallerMenuDialog::kUserInformation, "Return", {.opened = {223}}},
        {"102", installer, CInstallerMenuDialog::kPrintSheets, "Return", {.opened = {316}}},
        {"102", installer, CInstallerMenuDialog::kExit, "Return", {.ended = true, .result = 1}},
        {"102", installer, CInstallerMenuDialog::kDataSetting, "Return", {.opened = {222}}},
        // On the LAN each transfer button asks its own question first; answered No, nothing is
        // sent or fetched.
        {"102",
         online,
         CInstallerMenuDialog::kUnitUpload,
         "Return",
         {.messages = {"主装置データアップロード確認"}}},
        {"102",
         online,
         CInstallerMenuDialog::kUnitDownload,
         "Return",
         {.messages = {"主装置データダウンロード確認"}}},
        {"102",
         online,
         CInstallerMenuDialog::kSpeedDialUpload,
         "Return",
         {.messages = {"短縮データアップロード確認"}}},
        {"102",
         online,
         CInstallerMenuDialog::kSpeedDialDownload,
         "Return",
         {.messages = {"短縮データダウンロード確認"}}},
        {"102",
         installer,
         CInstallerMenuDialog::kUserInformation,
         "Escape",
         {.ended = true, .result = kIdCancel}},
        {"102",
         installer,
         CInstallerMenuDialog::kUserInformation,
         "close",
         {.ended = true, .result = kIdCancel}},
        // Host address 375: OK checks the empty host; ｷｬﾝｾﾙ, Esc and the close box only leave.
        {"375", host, kIdOk, "Return", {.messages = {no_host}}},
        {"375", host, CHostAddressDialog::kHost, "Return", {.messages = {no_host}}},
        {"375", host, kIdCancel, "Return", {.ended = true, .result = kIdCancel}},
        {"375", host, CHostAddressDialog::kHost, "Escape", {.ended = true, .result = kIdCancel}},
        {"375", host, kIdOk, "close", {.ended = true, .result = kIdCancel}},
        // User information 223: 登録 stores (from an edit too); 戻る, Esc and the close box don't.
        {"223", user, kIdOk, "Return", {.ended = true, .result = kIdOk, .stored = true}},
        {"223",
         user,
         CUserInfoDialog::kUserName,
         "Return",
         {.ended = true, .result = kIdOk, .stored = true}},
        {"223", user, kIdCancel, "Return", {.ended = true, .result = kIdCancel}},
        {"223", user, kIdOk, "Escape", {.ended = true, .result = kIdCancel}},
        {"223", user, kIdOk, "close", {.ended = true, .result = kIdCancel}},
        // Dial 353: only 発信 dials.
        {"353", dial, CDialDialog::kDial, "Return", {.dials = 1}},
        {"353", dial, CDialDialog::kConnection, "Return", {.dials = 1}},
        {"353", dial, kIdCancel, "Return", {.ended = true, .result = kIdCancel}},
        {"353", dial, CDialDialog::kDial, "Escape", {.ended = true, .result = 1}},
        {"353", dial, CDialDialog::kDial, "close", {.ended = true, .result = kIdCancel}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.window) + " focus " + std::to_string(row.focus) + " " +
                     row.key);
        Shell shell;
        std::unique_ptr<DialogPresenter> presenter = row.make(shell);
        const std::string name_before = shell.stored_name();
        qzs::app::ui::DialogView view(*presenter);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // An edit the user made, which only 登録 may store.
        if (presenter->resource_id() == 223) presenter->SetText(CUserInfoDialog::kUserName, "ABCD");
        QWidget* focus = view.ControlWidget(row.focus);
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }, 2000));
        QTest::qWait(100);
        const std::string key = std::string(row.key) == "close" ? "alt+F4" : row.key;
        ASSERT_TRUE(XDisplay::Key(key));
        const auto what_happened = [&] {
            Outcome o;
            o.ended = presenter->ended();
            o.result = o.ended ? presenter->result() : 0;
            o.opened = shell.runner.opened;
            for (const auto& m : shell.messages.shown) o.messages.push_back(m.caption);
            o.dials = shell.dials();
            o.stored = shell.stored_name() != name_before;
            return o;
        };
        (void)QTest::qWaitFor([&] { return what_happened() == row.expect; }, 3000);
        // Nothing more follows a moment later.
        QTest::qWait(150);
        EXPECT_EQ(what_happened(), row.expect);
        EXPECT_EQ(view.isVisible(), !row.expect.ended);
        if (!presenter->ended()) presenter->End(kIdCancel);
    }
}

}  // namespace

namespace {

// Print-mode dialog 351 over the real engine: Enter on each push button, Esc and the close box
// (refused, as 戻る is, while the preview is open), and the preview opened and closed three times
// in the same size and place.
TEST_F(SheetWalk, ThePrintModeDialogAtTheKeyboardAndThePreviewKeepsItsSize) {
    using namespace qzs::app;
    qzs_test::SheetRoad& road = *road_;
    road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
    road.messages.shown.clear();

    auto press = [](ui::DialogView& view, int id, const std::string& key) {
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        QWidget* focus = view.ControlWidget(id);
        focus->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return focus->hasFocus(); }, 2000));
        QTest::qWait(100);
        EXPECT_TRUE(XDisplay::Key(key));
    };
    auto preview = [] { return Shown(QStringLiteral("PreviewFrame")); };
    {
        CPrintModeDialog mode(road.context);
        mode.set_sheet_kind(1);
        ui::DialogView view(mode);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        QRect first;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("preview " + std::to_string(round + 1));
            // Enter on プレビュー表示 opens the preview.
            press(view, 1001, "Return");
            ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(preview()); }, 20000));
            ASSERT_TRUE(XDisplay::WaitForFrame(preview()));
            QTest::qWait(200);
            const QRect place = preview()->frameGeometry();
            if (round == 0) first = place;
            EXPECT_EQ(place.size(), first.size())
                << "the preview changed its size when opened again";
            EXPECT_EQ(place.topLeft(), first.topLeft()) << "the preview moved when opened again";
            EXPECT_TRUE(
                preview()->screen()->availableGeometry().contains(preview()->frameGeometry()));
            if (round == 0) {
                // While the preview is open, 351's close box and Esc are refused as 戻る is.
                for (const std::string key : {"alt+F4", "Escape"}) {
                    SCOPED_TRACE(key);
                    road.messages.shown.clear();
                    press(view, 1003, key);
                    (void)QTest::qWaitFor([&] { return !road.messages.shown.empty(); }, 3000);
                    ASSERT_EQ(road.messages.shown.size(), 1u);
                    EXPECT_EQ(road.messages.shown[0], "プレビュー表示中です。");
                    EXPECT_FALSE(mode.ended());
                    EXPECT_TRUE(view.isVisible());
                    EXPECT_NE(preview(), nullptr) << "the preview went with 351";
                }
            }
            XDisplay::Click(ToolButton(preview(), 40001));
            ASSERT_TRUE(QTest::qWaitFor([&] { return preview() == nullptr; }, 5000));
        }
        road.messages.shown.clear();

        // Enter on 印刷実行 prints with the fixed settings: one job.
        const size_t before = road.queue.Received().size();
        press(view, 1005, "Return");
        EXPECT_TRUE(QTest::qWaitFor([&] { return road.queue.Received().size() > before; }, 60000));
        EXPECT_EQ(road.queue.Received().size(), before + 1);

        // Enter on ダイアログ表示 opens the printer selection; cancelled there, nothing prints.
        bool selection_seen = false;
        QTimer closer;
        closer.setInterval(200);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == &view) return;
            selection_seen = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        closer.start();
        press(view, 1003, "Return");
        EXPECT_TRUE(QTest::qWaitFor([&] { return selection_seen; }, 10000));
        closer.stop();
        QTest::qWait(500);
        EXPECT_EQ(road.queue.Received().size(), before + 1);
        EXPECT_FALSE(mode.ended());

        // Enter on 戻る leaves.
        press(view, kIdCancel, "Return");
        EXPECT_TRUE(QTest::qWaitFor([&] { return mode.ended(); }, 3000));
        EXPECT_EQ(mode.result(), kIdCancel);
    }
    // Without a preview, Esc and the close box leave as 戻る does.
    for (const std::string key : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(key);
        CPrintModeDialog mode(road.context);
        mode.set_sheet_kind(1);
        ui::DialogView view(mode);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        press(view, 1001, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return mode.ended(); }, 3000));
        EXPECT_EQ(mode.result(), kIdCancel);
        EXPECT_EQ(preview(), nullptr);
    }
    road.rif.SetWEventProc({});
}

}  // namespace
