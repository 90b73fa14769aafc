// The remote service's windows on the offscreen platform: the remote menu and the dial dialog
// with their texts, and a dial on the fake provider whose events cross from its thread into the
// real event loop and start the transfer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/dial_dialog.h"
#include "app/remote_menu.h"
#include "app/ui/dialog_view.h"
#include "app/ui/qt_ports.h"
#include "platform/dialup/fake_dialup.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/fixtures/offscreen_widgets.h"

namespace qzs::app::ui {
namespace {

// Registers the offscreen widgets environment during static initialization. gtest owns the object
// and sets it up before any test runs; the pointer is kept only so that the call is made.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qzs_test::OffscreenWidgets("app_test_remote_views"));

// Records SetHosts and each of the four transfer calls in the order they arrive and reports 0 for
// each of them. The other overrides do nothing.
class RecordingSession : public TransferSessionPort {
  public:
    std::vector<std::string> calls;
    void SetHost(std::string_view, int) override {}
    void SetHosts(std::string_view host, int, std::string_view local, int) override {
        calls.push_back("SetHosts " + std::string(host) + " " + std::string(local));
    }
    void SetDataFolder(std::string_view) override {}
    std::string GetDataFolder() const override { return {}; }
    int UploadUnitData(int) override { return Run("UploadUnitData"); }
    int DownloadUnitData(int) override { return Run("DownloadUnitData"); }
    int UploadSpeedDial() override { return Run("UploadSpeedDial"); }
    int DownloadSpeedDial() override { return Run("DownloadSpeedDial"); }
    int ExportDataFiles() override { return 0; }

  private:
    int Run(const char* name) {
        calls.push_back(name);
        return 0;
    }
};

// Builds a CDataSettingApp wired to scripted messages, a scripted runner and the fake dial-up, and
// fills in a user's area code and number and two dial-up entries.
struct Shell {
    testing::ScriptedMessages messages;
    testing::ScriptedRunner runner;
    plat::FakeDialUp dialup;
    // Not owning: the app owns the session through the unique_ptr that make_session returns. It
    // stays null until the app asks for a session.
    RecordingSession* session = nullptr;
    std::unique_ptr<CDataSettingApp> app;
    Shell() {
        ShellPorts ports;
        ports.messages = &messages;
        ports.runner = &runner;
        ports.dialup = &dialup;
        ports.pump = &PumpEvents;
        // The transfer after the dial runs beside the window thread, as in the program.
        ports.run_beside = &RunBeside;
        // The lambda captures this, so session is set on this Shell object; a moved Shell would
        // leave the lambda writing to the old one.
        ports.make_session = [this] {
            auto s = std::make_unique<RecordingSession>();
            session = s.get();
            return s;
        };
        // Queues the work on the application object's thread, so events raised on the fake
        // provider's thread run inside the real event loop.
        ports.post = [](std::function<void()> work) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                      Qt::QueuedConnection);
        };
        // The view is made on the heap so it lives after this lambda returns. The returned closer
        // hides it and then deletes it.
        ports.show_modeless = [](DialogPresenter& dialog) -> std::function<void()> {
            auto* view = new DialogView(dialog);
            view->setModal(false);
            view->show();
            return [view] {
                view->hide();
                delete view;
            };
        };
        app = std::make_unique<CDataSettingApp>(std::move(ports));
        InitDataImage(app->state());
        UserInformation& info = app->state().user_information;
        // Six bytes, with blanks after the digits. The first test expects the dialog's field to
        // read "03", so the blanks do not reach the widget.
        std::copy_n("03    ", 6, info.area_code.begin());
        std::copy_n("12345678", 8, info.telephone_number.begin());
        dialup.entries = {"office", "branch"};
        dialup.addresses = {"192.168.7.2", "192.168.7.1"};
    }
};

// Returns the text that the user sees for each widget kind the views build. Any other widget, or a
// null pointer (qobject_cast gives null for it), yields an empty string.
QString WidgetText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

TEST(RemoteViews, MenuAndDialDialogShowTheirTexts) {
    Shell shell;
    CRemoteMenuDialog menu(*shell.app, shell.dialup);
    CDialDialog dial(*shell.app, shell.dialup, 3);
    // Each row pairs a presenter with its expected window title and the expected text of each
    // control id.
    struct Row {
        DialogPresenter* presenter;
        const char* caption;
        std::vector<std::pair<int, const char*>> texts;
    } rows[] = {
        {&menu,
         "ＰＣリモートメニュー",
         {{1080, "ﾘﾓｰﾄ主装置ﾃﾞｰﾀｱｯﾌﾟﾛｰﾄﾞ"},
          {2133, "ﾘﾓｰﾄ短縮ﾃﾞｰﾀﾀﾞｳﾝﾛｰﾄﾞ"},
          {1076, "終了"},
          {2566, "「あり」：重複登録可（重複チェック無効）"}}},
        {&dial,
         "発信先選択",
         {{2653, "03"}, {1298, "12345678"}, {2662, "branch"}, {2660, "発信"}, {2, "戻る"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        // A new view is made for each row and destroyed at the end of the iteration, so the two
        // dialogs never share a window.
        DialogView view(*row.presenter);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.windowTitle(), QString::fromUtf8(row.caption));
        // The id is streamed on failure so that a mismatch names its control.
        for (const auto& [id, text] : row.texts) {
            EXPECT_EQ(WidgetText(view.ControlWidget(id)), QString::fromUtf8(text)) << id;
        }
    }
    // The combo lists the last entry first; choosing one reaches the logic.
    CDialDialog again(*shell.app, shell.dialup, 3);
    DialogView view(again);
    auto* combo = qobject_cast<QComboBox*>(view.ControlWidget(CDialDialog::kConnection));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("office"));
    // Emitting activated(1) takes the same path as a user choosing the second item.
    emit combo->activated(1);
    EXPECT_EQ(again.connection_name(), "office");
}

TEST(RemoteViews, ADialThroughTheEventLoopReachesTheTransfer) {
    Shell shell;
    // The session must exist before the dial, because shell.session is dereferenced after the
    // click.
    shell.app->CreateSessionIfMissing();
    // With threaded set, the fake provider's events come from another thread and reach the dialog
    // through ports.post.
    shell.dialup.threaded = true;
    shell.dialup.scripts.push_back(
        {0, {{0, 0, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}, {0, 14, 0, 0}, {0, 8192, 0, 0}}});
    CDialDialog dial(*shell.app, shell.dialup, 3);
    // A 1 ms pause between event pumps keeps the wait for the transfer short.
    dial.set_pump_pause_ms(1);
    DialogView view(dial);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.ControlWidget(CDialDialog::kDial), Qt::LeftButton);
    // The closing message is the sign that the transfer has ended; the wait gives up after 20 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.messages.shown.empty(); }, 20000));
    EXPECT_EQ(shell.session->calls,
              (std::vector<std::string>{"SetHosts 192.168.7.1 192.168.7.2", "UploadSpeedDial"}));
    ASSERT_EQ(shell.messages.shown.size(), 1u);
    EXPECT_EQ(shell.messages.shown[0].caption, "リモート短縮データアップロードの終了");
    // One hang-up after the transfer. The same count after Cancel shows that closing the dialog
    // adds none.
    EXPECT_EQ(shell.dialup.HangUpCount(), 1);
    EXPECT_TRUE(view.ControlWidget(CDialDialog::kDial)->isEnabled());
    QTest::mouseClick(view.ControlWidget(kIdCancel), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(shell.dialup.HangUpCount(), 1);
}

// pppd's reason of a failed dial is read to its end on the dialog: wrapped inside the label's
// rectangle, and whole in its tooltip and accessible description, however long.
TEST(RemoteViews, AFailedDialsReasonIsShownWhole) {
    const std::string path_reason =
        "/usr/sbin/pppd: In file /etc/ppp/peers/provider: unrecognized option "
        "'/dev/ttyUSB7' and the modem did not answer ATZ";
    struct Case {
        std::string reason;
        bool fits;  // the wrapped text lies inside the label's rectangle
    };
    const Case cases[] = {
        {.reason = "CHAP authentication failed", .fits = true},
        {.reason = path_reason + std::string(120 - path_reason.size(), '.'), .fits = true},
        // Longer than its lines: the tooltip and the description still hold it whole.
        {.reason = std::string(6, ' ') + path_reason + " " + path_reason + " " + path_reason,
         .fits = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new Shell for each case, so scripts, hang-ups and messages do not carry over between
        // cases.
        Shell shell;
        shell.dialup.scripts.push_back({0, {{0, 0, 0, 0}, {0, 3, 691, 19}, {0, 8193, 0, 0}}});
        shell.dialup.reason = c.reason;
        shell.dialup.threaded = true;
        CDialDialog dial(*shell.app, shell.dialup, 3);
        DialogView view(dial);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::mouseClick(view.ControlWidget(CDialDialog::kDial), Qt::LeftButton);
        auto* label = qobject_cast<QLabel*>(view.ControlWidget(CDialDialog::kReason));
        ASSERT_NE(label, nullptr);
        // The label is filled asynchronously once the failure event arrives, so the test waits up
        // to 20 s for text.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 20000));
        const QString whole = QString::fromStdString(c.reason);
        EXPECT_EQ(label->text(), whole);
        EXPECT_EQ(label->toolTip(), whole);
        EXPECT_EQ(label->accessibleDescription(), whole);
        EXPECT_TRUE(label->wordWrap());
        // heightForWidth gives the height that the wrapped text needs at the label's current
        // width. It fits when that height is no more than the label's height; for example, 60
        // needed in 48 does not fit.
        EXPECT_EQ(label->heightForWidth(label->width()) <= label->height(), c.fits)
            << label->heightForWidth(label->width()) << " in " << label->height();
        // The buttons below stay clear of the reason.
        EXPECT_GE(view.ControlWidget(CDialDialog::kDial)->y(), label->geometry().bottom());
    }
}

}  // namespace
}  // namespace qzs::app::ui
