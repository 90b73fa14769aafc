// A transfer with the program's own window ports against the simulated main unit, whose end is
// a long wait with the bar full: the transfer runs beside the window thread, which keeps handling
// its events all along (no pause longer than a fraction of that wait), the progress window says
// what it waits for, and the transfer ends as it would on the window thread itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/installer_menu.h"
#include "app/progress.h"
#include "app/ui/dialog_view.h"
#include "app/ui/qt_ports.h"
#include "net/transfer_session.h"
#include "settings/data_image_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/fixtures/main_unit/sim_main_unit.h"
#include "tests/fixtures/offscreen_widgets.h"
#include "tests/net/fake_transfer_files.h"

namespace qzs::app::ui {
namespace {

namespace fs = std::filesystem;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qzs_test::OffscreenWidgets("app_test_transfer_beside"));

// The waiting line of the progress window while it is shown, or empty.
QString WaitingLine() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("dialog339") || !w->isVisible()) continue;
        auto* line = w->findChild<QLabel*>(
            QStringLiteral("control%1").arg(CTransferProgressDialog::kWaiting));
        if (line != nullptr) return line->text();
    }
    return {};
}

TEST(TransferBeside, TheWindowThreadAnswersWhileTheTransferWaitsAtItsLastStep) {
    // A thread that waits with the transfer pauses for the whole end wait; one beside it only
    // as long as the machine keeps it from running (on a machine loaded to 20 on two cores, a
    // tenth of a second in the wait, where the steps before it stretched a pause of the window
    // thread's own work to seconds). Half the wait tells the two apart; the road on the window
    // thread only has to show that the measure sees such a pause.
    struct Case {
        bool beside;        // the program's road, or the transfer on the window thread
        int end_wait_ms;    // after the last file, with the bar full
        int longest_pause;  // the window thread's longest pause stays below (or reaches) this
    };
    for (const Case c : {Case{.beside = true, .end_wait_ms = 3000, .longest_pause = 1500},
                         Case{.beside = false, .end_wait_ms = 1500, .longest_pause = 1400}}) {
        SCOPED_TRACE(c.beside);
        char name[] = "/tmp/qzs-beside-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        const fs::path cwd = fs::current_path();
        fs::current_path(name);
        {
            testing::ScriptedMessages messages;
            testing::ScriptedRunner runner;
            qzs::testing::FakeTransferFiles files;
            ShellPorts ports;
            ports.messages = &messages;
            ports.runner = &runner;
            ports.transfer_files = &files;
            ports.pump = &PumpEvents;
            ports.show_modeless = &ShowModeless;
            if (c.beside) ports.run_beside = &RunBeside;
            CDataSettingApp app(std::move(ports));
            app.InitInstance();
            app.set_online_mode(1);
            qzs::testing::UnitConfig config;
            config.pc_port = qzs::testing::SimMainUnit::FreePort();
            qzs::testing::SimMainUnit unit(config);
            app.CreateSessionIfMissing();
            auto* session = dynamic_cast<net::CTransferSession*>(app.session());
            ASSERT_NE(session, nullptr);
            session->SetHost("127.0.0.1", unit.port());
            session->set_listening_port(config.pc_port);
            net::TransferTimings timings = net::TransferTimings::Fast();
            timings.download_end_ms = c.end_wait_ms;
            timings.exchange_deadline_ms = 10000;
            session->set_timings(timings);
            CInstallerMenuDialog menu(app);
            menu.OnInit();

            // A tick every 20 ms of the window thread's own timer. The pauses that count are
            // those of the last step's wait (a tick before or after them saw its line): the
            // steps before it do part of their work on the window thread, which a loaded
            // machine stretches to seconds.
            QElapsedTimer clock;
            clock.start();
            qint64 last = 0, longest = 0, longest_waiting = 0, longest_at = 0;
            int waiting_ticks = 0;
            bool was_waiting = false;
            QString waiting;
            QTimer ticks;
            QObject::connect(&ticks, &QTimer::timeout, [&] {
                const qint64 now = clock.elapsed();
                const QString line = WaitingLine();
                if (now - last > longest) longest_at = now;
                longest = std::max(longest, now - last);
                if (was_waiting || !line.isEmpty())
                    longest_waiting = std::max(longest_waiting, now - last);
                if (!line.isEmpty()) ++waiting_ticks;
                was_waiting = !line.isEmpty();
                last = now;
                if (waiting.isEmpty()) waiting = line;
            });
            ticks.start(20);
            int result = -2;
            QTimer::singleShot(0, [&] {
                last = clock.elapsed();
                result = menu.RunTransfer(net::TransferKind::kSpeedDialDownload);
                ticks.stop();
            });
            while (result == -2) QApplication::processEvents(QEventLoop::AllEvents, 50);
            const qint64 took = clock.elapsed();
            unit.Join();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(unit.errors().empty());
            EXPECT_GE(took, c.end_wait_ms) << "the road waited at its end";
            if (c.beside) {
                EXPECT_LT(longest_waiting, c.longest_pause)
                    << "longest pause of all " << longest << " ms, ending at " << longest_at;
                EXPECT_GE(waiting_ticks, 2) << "the window thread ticked while the road waited";
                EXPECT_EQ(waiting, QString::fromUtf8("主装置からの応答を待っています。"));
            } else {
                EXPECT_GE(longest, c.longest_pause);
            }
            ASSERT_FALSE(messages.shown.empty());
            EXPECT_EQ(messages.shown.back().text,
                      "\n短縮データダウンロードが正常に終了しました。\n");
            EXPECT_TRUE(WaitingLine().isEmpty()) << "the progress window is gone";
        }
        fs::current_path(cwd);
        fs::remove_all(name);
    }
}

}  // namespace
}  // namespace qzs::app::ui
