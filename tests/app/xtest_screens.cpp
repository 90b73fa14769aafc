// Every window of the program on a real X display with its window manager, as a user sees it:
// each is shown, photographed with its frame into artifacts/screens/ under the build folder (for
// a person to look at), and checked for what a picture shows at once: the whole window lies on
// the screen, and no caption, button, radio or label text is cut (every text fits its control,
// the half-width katakana of the remote menu and the captions of 316 included). The transfer's
// progress window is also held open here for the screen reader's test, which reads it through the
// accessibility bus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/data_file_dialog.h"
#include "app/data_setting_menu.h"
#include "app/dial_dialog.h"
#include "app/error_dialog.h"
#include "app/installer_menu.h"
#include "app/print_dialogs.h"
#include "app/progress.h"
#include "app/remote_menu.h"
#include "app/top_menu.h"
#include "app/ui/dialog_view.h"
#include "app/ui/qt_ports.h"
#include "app/user_info_dialog.h"
#include "engine/output/printer_select_dialog.h"
#include "engine/output/printer_settings.h"
#include "engine/output/ui/output_dialog_views.h"
#include "engine/preview/ui/viewer_dialog_views.h"
#include "platform/dialup/fake_dialup.h"
#include "platform/qt_japanese.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/engine/engine_fakes.h"
#include "tests/fixtures/display/x_display.h"

namespace qzs::app::ui {
namespace {

void Photograph(QWidget* window, const std::string& name) {
    EXPECT_TRUE(qzs_test::XDisplay::Photograph(window, name)) << name;
}

// Texts that do not fit their control, as "text (needed > given)".
std::vector<std::string> CutTexts(QWidget* window) {
    std::vector<std::string> cut;
    auto check = [&cut](QWidget* w, const QString& text, QSize needed) {
        if (!w->isVisible() || text.isEmpty()) return;
        if (needed.width() > w->width() || needed.height() > w->height()) {
            cut.push_back(text.toStdString() + " (" + std::to_string(needed.width()) + "x" +
                          std::to_string(needed.height()) + " > " + std::to_string(w->width()) +
                          "x" + std::to_string(w->height()) + ")");
        }
    };
    for (auto* b : window->findChildren<QAbstractButton*>()) check(b, b->text(), b->sizeHint());
    for (auto* l : window->findChildren<QLabel*>()) {
        if (l->wordWrap() || !l->pixmap().isNull()) continue;
        check(l, l->text(), l->sizeHint());
    }
    for (auto* g : window->findChildren<QGroupBox*>()) {
        const int title = g->fontMetrics().horizontalAdvance(g->title()) + 16;
        check(g, g->title(), QSize(title, g->fontMetrics().height()));
    }
    return cut;
}

void ExpectWholeAndUncut(QWidget* window, const std::string& name) {
    // The title bar, about as wide as the window, holds the icon and three buttons beside the
    // caption, in a bold face.
    QFont title = window->font();
    title.setBold(true);
    EXPECT_LE(QFontMetrics(title).horizontalAdvance(window->windowTitle()) + 110, window->width())
        << name << ": the caption does not fit its title bar";
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->geometry())) << name << " lies outside the screen";
    const std::vector<std::string> cut = CutTexts(window);
    EXPECT_TRUE(cut.empty()) << name << ": " << ::testing::PrintToString(cut);
}

struct Program {
    testing::ScriptedMessages messages;
    testing::ScriptedRunner runner;
    plat::FakeDialUp dialup;
    std::unique_ptr<CDataSettingApp> app;
    std::filesystem::path program_dir;

    Program() {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        ports.dialup = &dialup;
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        app->set_online_mode(1);
        InitDataImage(app->state());
        UserInformation& info = app->state().user_information;
        std::copy_n("03    ", 6, info.area_code.begin());
        std::copy_n("12345678", 8, info.telephone_number.begin());
        dialup.entries = {"office", "branch"};
        program_dir = std::filesystem::path(QZS_BINARY_DIR) / "artifacts" / "screens-program/";
        std::filesystem::create_directories(program_dir / "HTMLFiles");
        std::ofstream(program_dir / "HTMLFiles" / "01hosyu.html") << "start";
    }
};

class Screens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        ASSERT_TRUE(qzs_test::XDisplay::Use(&why)) << why;
        static int argc = 1;
        static char name[] = "app_xtest_screens";
        static char* argv[] = {name, nullptr};
        gui_ = new QApplication(argc, argv);
        plat::LoadQtJapanese(*gui_, "app_xtest_screens");
        InstallProgramLook(*gui_);
    }
    static void TearDownTestSuite() {
        delete gui_;
        gui_ = nullptr;
    }
    static QApplication* gui_;
};
QApplication* Screens::gui_ = nullptr;

TEST_F(Screens, EveryDialogOfTheProgramIsWholeOnTheScreenWithNoTextCut) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Program p;
    CTopMenuDialog top(*p.app);
    CHostAddressDialog host(*p.app);
    CInstallerMenuDialog installer(*p.app);
    CInstallerMenuDialog installer_files(*p.app);
    CRemoteMenuDialog remote(*p.app, p.dialup);
    CUserInfoDialog user(p.app->state(), &p.messages);
    DataSettingMenuPorts menu_ports;
    menu_ports.messages = &p.messages;
    menu_ports.runner = &p.runner;
    menu_ports.available_memory = [] { return std::optional<std::uint64_t>(1u << 30); };
    menu_ports.open_browser = [](const std::string&) { return true; };
    menu_ports.program_directory = p.program_dir.string();
    menu_ports.port = 0;
    CDataSettingMenuDialog data_setting(p.app->state(), std::move(menu_ports));
    CDataFileDialog files(DataFilePorts{});
    CTransferProgressDialog progress;
    progress.SetKind(1, 0);
    CFileCreationDialog creation;
    CConnectingDialog connecting([](int) {});
    CErrorDialog error;
    error.SetMessage("電話番号が重複しています。");
    CAboutDialog about;
    CDialDialog dial(*p.app, p.dialup, 1);
    SheetPrintContext sheets;
    sheets.state = &p.app->state();
    sheets.messages = &p.messages;
    CPrintSelectDialog print_select(sheets, p.runner);

    struct Row {
        const char* name;
        DialogPresenter* presenter;
        std::function<void(DialogView&)> before = {};  // what the user has done first
    };
    const Row rows[] = {
        {"01_top_menu", &top},
        {"02_host_address", &host},
        {"03_installer_menu", &installer},
        {"04_remote_menu", &remote},
        {"05_user_information", &user},
        {"06_data_setting_menu", &data_setting,
         [&](DialogView&) { data_setting.Press(CDataSettingMenuDialog::kDetails); }},
        {"07_data_file", &files},
        {"08_transfer_progress", &progress, [&](DialogView&) { progress.UpDatePrg(40); }},
        {"09_file_creation", &creation},
        {"10_connecting", &connecting},
        {"11_error", &error},
        {"12_about", &about},
        {"13_dial", &dial},
        {"14_print_select", &print_select},
        // Offline: the transfer buttons and their notes grayed.
        {"17_installer_menu_files", &installer_files,
         [&](DialogView&) {
             p.app->set_online_mode(0);
             installer_files.OnInit();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogView view(*row.presenter);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        if (row.before) row.before(view);
        Photograph(&view, row.name);
        ExpectWholeAndUncut(&view, row.name);
    }
    data_setting.Press(kIdCancel);
}

// Runs open(), which shows a modal window of the class; photographs and checks it, then cancels.
void PhotographWhileOpen(const char* class_name, const std::string& name,
                         const std::function<void()>& open) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->inherits(class_name) || !w->isVisible()) continue;
            seen = true;
            ASSERT_TRUE(QTest::qWaitForWindowActive(w));
            Photograph(w, name);
            ExpectWholeAndUncut(w, name);
            qobject_cast<QDialog*>(w)->done(QDialog::Rejected);
        }
    });
    open();
    EXPECT_TRUE(seen) << name;
}

TEST_F(Screens, MessageBoxesAndTheFileChooserInJapanese) {
    QtMessagePort port;
    PhotographWhileOpen("QMessageBox", "15_exit_question", [&] {
        port.ShowMessage("\u3000パソコンデータ設定用プログラム（Qz3/S）を終了しますか？",
                         "終了確認", MessageIcon::kQuestion, MessageButtons::kYesNo);
    });
    PhotographWhileOpen("QFileDialog", "16_file_chooser", [] {
        ChooseFile(FileChooserRequest{.save = false,
                                      .title = "ファイルの選択",
                                      .filter = CDataFileDialog::FilterFor(1),
                                      .default_extension = "qzdat"});
    });
}

std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" +
           std::to_string(r.x()) + "+" + std::to_string(r.y());
}

// The window's frame (the window manager's decoration included) lies inside the available area
// of its screen, and so does each of the controls that end it, wholly shown (not scrolled out
// of sight), within three seconds of its showing: the window manager frames a window, and the
// program then fits it, a moment after it shows.
void ExpectInsideWithItsButtons(QWidget* window, const std::string& name,
                                const QList<QWidget*>& buttons) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name;
    // Qt learns the frame a little after the window shows (and now and then not at all).
    (void)qzs_test::XDisplay::WaitForFrame(window);
    const QRect area = window->screen()->availableGeometry();
    auto shown = [&area](QWidget* b) {
        return b->isVisible() && area.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())) &&
               b->visibleRegion().boundingRect() == b->rect();
    };
    // The frame as the window system has it: the window and the window manager's margins.
    auto frame = [window] {
        return window->windowHandle() != nullptr ? window->windowHandle()->frameGeometry()
                                                 : window->frameGeometry();
    };
    auto inside = [&] {
        return area.contains(frame()) && std::all_of(buttons.begin(), buttons.end(), shown);
    };
    (void)QTest::qWaitFor(inside, 3000);
    EXPECT_TRUE(area.contains(frame()))
        << name << ": its frame " << Text(frame()) << " reaches past " << Text(area);
    EXPECT_FALSE(buttons.isEmpty()) << name;
    for (QWidget* b : buttons) {
        EXPECT_TRUE(shown(b)) << name << ": " << b->objectName().toStdString() << " at "
                              << Text(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))
                              << " is not wholly in sight inside " << Text(area);
    }
}

// Runs open(), which shows a modal window of the class, checks it with the buttons found in it,
// then cancels it.
void CheckWhileOpen(const char* class_name, const std::string& name,
                    const std::function<QList<QWidget*>(QWidget*)>& buttons,
                    const std::function<void()>& open) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->inherits(class_name) || !w->isVisible()) continue;
            seen = true;
            ExpectInsideWithItsButtons(w, name, buttons(w));
            qobject_cast<QDialog*>(w)->done(QDialog::Rejected);
        }
    });
    open();
    EXPECT_TRUE(seen) << name;
}

// The push buttons of a dialog that stand outside its scrolled part (those inside are reached
// by scrolling): the ones that end it.
QList<QWidget*> PushButtons(QWidget* window) {
    QList<QWidget*> found;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        bool scrolled = false;
        for (QWidget* p = b->parentWidget(); p != window && p != nullptr; p = p->parentWidget()) {
            scrolled = scrolled || qobject_cast<QScrollArea*>(p) != nullptr;
        }
        if (b->isVisibleTo(window) && !scrolled) found.append(b);
    }
    return found;
}

// Every window and dialog of the day's road on the screen the test runs on (the screen-fit test
// runs this on small, large and scaled screens): the frame inside the screen, the buttons that
// end the dialog in sight inside it.
TEST_F(Screens, EveryWindowLiesInsideTheScreenWithTheButtonsThatEndIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    std::printf("screen %s at scale %s\n",
                Text(QGuiApplication::primaryScreen()->availableGeometry()).c_str(),
                qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toUtf8().constData());
    Program p;
    CTopMenuDialog top(*p.app);
    CHostAddressDialog host(*p.app);
    CInstallerMenuDialog installer(*p.app);
    CRemoteMenuDialog remote(*p.app, p.dialup);
    CUserInfoDialog user(p.app->state(), &p.messages);
    DataSettingMenuPorts menu_ports;
    menu_ports.messages = &p.messages;
    menu_ports.runner = &p.runner;
    CDataSettingMenuDialog data_setting(p.app->state(), std::move(menu_ports));
    CDataFileDialog files(DataFilePorts{});
    CTransferProgressDialog progress;
    progress.SetKind(1, 0);
    CFileCreationDialog creation;
    CConnectingDialog connecting([](int) {});
    CErrorDialog error;
    error.SetMessage("電話番号が重複しています。");
    CDialDialog dial(*p.app, p.dialup, 1);
    SheetPrintContext sheets;
    sheets.state = &p.app->state();
    sheets.messages = &p.messages;
    CPrintSelectDialog print_select(sheets, p.runner);
    struct Row {
        const char* name;
        DialogPresenter* presenter;
        std::vector<int> ends;  // the buttons that end it; none for a progress window
    };
    const Row rows[] = {
        {.name = "220 top menu", .presenter = &top, .ends = {CTopMenuDialog::kExit}},
        {.name = "375 host address", .presenter = &host, .ends = {kIdOk, kIdCancel}},
        {.name = "102 installer menu",
         .presenter = &installer,
         .ends = {CInstallerMenuDialog::kExit}},
        {.name = "379 remote menu", .presenter = &remote, .ends = {CRemoteMenuDialog::kExit}},
        {.name = "223 user information", .presenter = &user, .ends = {kIdOk, kIdCancel}},
        {.name = "222 data setting menu", .presenter = &data_setting, .ends = {kIdCancel}},
        {.name = "378 data file", .presenter = &files, .ends = {kIdCancel}},
        {.name = "339 transfer progress", .presenter = &progress, .ends = {}},
        {.name = "377 file creation", .presenter = &creation, .ends = {}},
        {.name = "380 connecting", .presenter = &connecting, .ends = {kIdCancel}},
        {.name = "388 error", .presenter = &error, .ends = {kIdOk}},
        {.name = "353 dial", .presenter = &dial, .ends = {CDialDialog::kDial, kIdCancel}},
        {.name = "350 print selection", .presenter = &print_select, .ends = {kIdCancel}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogView view(*row.presenter);
        view.show();
        QList<QWidget*> ends;
        for (const int id : row.ends) ends.append(view.ControlWidget(id));
        // A progress window has no button: its frame alone, with the bar.
        if (ends.isEmpty()) ends.append(view.ControlWidget(ProgressDialogBase::kBar));
        ExpectInsideWithItsButtons(&view, row.name, ends);
    }

    QtMessagePort port;
    CheckWhileOpen("QMessageBox", "exit question", PushButtons, [&] {
        port.ShowMessage("\u3000パソコンデータ設定用プログラム（Qz3/S）を終了しますか？",
                         "終了確認", MessageIcon::kQuestion, MessageButtons::kYesNo);
    });
    CheckWhileOpen("QMessageBox", "warning", PushButtons, [&] {
        port.ShowMessage(
            "主装置との通信でエラーが発生しました。\nケーブルの接続と主装置の状態を確認してください"
            "。",
            "エラー", MessageIcon::kExclamation, MessageButtons::kOkCancel);
    });
    // The chooser in both modes: its buttons and the file name edit.
    for (const bool save : {true, false}) {
        auto chooser_parts = [](QWidget* w) {
            QList<QWidget*> parts = PushButtons(w);
            parts.append(w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
            return parts;
        };
        CheckWhileOpen("QFileDialog", save ? "file chooser, saving" : "file chooser, opening",
                       chooser_parts, [save] {
                           ChooseFile(FileChooserRequest{.save = save,
                                                         .title = "ファイルの選択",
                                                         .filter = CDataFileDialog::FilterFor(1),
                                                         .default_extension = "qzdat"});
                       });
    }
    // The engine's print-range dialog and printer selection (1000, over scripted printers).
    CheckWhileOpen("QDialog", "print range", PushButtons, [] {
        kp::preview::ui::PrintRangeView view(1, 3, nullptr);
        view.exec();
    });
    auto printers = std::make_shared<plat::FakePrinterSystem>();
    printers->SetPrinters(fakes::ThreePrinters());
    plat::PrinterCapabilities caps;
    caps.media = fakes::OfficeMedia();
    caps.defaultMedia = "iso_a4_210x297mm";
    caps.sources = {{"auto", "Automatic"}, {"tray-1", "Tray 1"}};
    caps.defaultSource = "auto";
    caps.resolutions = {{600, 600}};
    caps.defaultResolution = {600, 600};
    caps.copiesMax = 999;
    printers->SetCapabilities("Office", caps);
    plat::SetPrinterSystem(printers);
    {
        const kp::PrinterModel model = kp::CodePrinter("Office", caps);
        const plat::DevMode dm = model.defaults;
        kp::PrinterSelectDialog dialog;
        ASSERT_TRUE(dialog.Initialise("Office", &dm, {}, model.copiesLimit));
        CheckWhileOpen("QDialog", "1000 printer selection", PushButtons,
                       [&] { kp::ui::RunPrinterSelectDialog(&dialog, nullptr, 0); });
    }
    plat::SetPrinterSystem(nullptr);
}

// The transfer's progress window, which stands only while a transfer runs, held open for the
// screen reader's test (atspi_test.py sets QZS_HOLD_FOR_READER) until it closes this program's
// input; skipped in the screens' own run.
TEST_F(Screens, TheTransferProgressWindowHeldOpenForAReader) {
    if (qEnvironmentVariableIsEmpty("QZS_HOLD_FOR_READER")) {
        GTEST_SKIP() << "held open only for the screen reader's test";
    }
    CTransferProgressDialog progress;
    progress.SetKind(1, 0);
    DialogView view(progress);
    view.show();
    progress.HandleMessage(WM_UPDATE_PRG, 42);
    QEventLoop held;
    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &held, &QEventLoop::quit);
    held.exec();
}

}  // namespace
}  // namespace qzs::app::ui
