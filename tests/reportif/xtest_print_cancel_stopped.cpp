// The cancel window while the print server stops answering, on a real X display with real input:
// 351's 印刷実行 for the common phone book, with a relay in front of the private cupsd that
// stops the scheduler (SIGSTOP) as the job is made. The cancel window 印刷中 is drawn and
// active while the job waits, and its button answers at once: within a second the window is
// gone and 351 is back for the next choice, though the scheduler still does not answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/print_dialogs.h"
#include "app/ui/qt_ports.h"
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
using Clock = std::chrono::steady_clock;

const QString kCancelDialog = QStringLiteral("CancelDialog102");

// The relay of stop_on_create.py, started by its pid and ended by it; the scheduler resumed
// however the test ends.
class StoppingRelay {
  public:
    StoppingRelay(const std::string& server, int cupsd) : cupsd_(cupsd) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::string pid = std::to_string(cupsd);
            execl("/usr/bin/python3", "python3", QZS_STOP_ON_CREATE, server.c_str(), pid.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char line[32] = {};
        FILE* in = fdopen(out[0], "r");
        if (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) port_ = std::atoi(line);
        if (in != nullptr) std::fclose(in);
    }
    ~StoppingRelay() {
        kill(cupsd_, SIGCONT);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    // The scheduler's process is stopped (state T in /proc).
    bool SchedulerStopped() const {
        std::ifstream stat("/proc/" + std::to_string(cupsd_) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return state == "T";
    }

  private:
    int cupsd_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(PrintCancelWhileTheSchedulerStops, TheCancelWindowIsDrawnAndAnswersAtOnce) {
    std::string why;
    ASSERT_TRUE(XDisplay::Use(&why)) << why;
    qzs_test::SheetRoad road;
    ASSERT_TRUE(road.Ready());
    ASSERT_GT(road.queue.cupsdPid, 0);
    road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
    StoppingRelay relay(road.queue.server, road.queue.cupsdPid);
    ASSERT_GT(relay.port(), 0);
    // Every thread of the engine that asks CUPS goes through the relay.
    const std::string through = "127.0.0.1:" + std::to_string(relay.port());
    setenv("CUPS_SERVER", through.c_str(), 1);
    cupsSetServer(through.c_str());
    setenv("LPDEST", road.queue.points.c_str(), 1);

    auto modeDialog = [] { return Shown(QStringLiteral("dialog351")); };
    Clock::time_point clicked{};
    double answeredIn = -1;
    bool stoppedWhileShown = false;
    qzs::app::ui::QtDialogRunner runner;
    qzs::app::CPrintSelectDialog select(road.context, runner);
    Walk walk({
        {"316 shown", [] { return Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control1002")); }},
        {"351 shown", [&] { return Ready(modeDialog()); },
         [&] { XDisplay::Click(Child(modeDialog(), "control1005")); }},
        {"印刷中 drawn while the scheduler is stopped",
         [&] { return Ready(Shown(kCancelDialog)) && relay.SchedulerStopped(); },
         [&] {
             stoppedWhileShown = relay.SchedulerStopped();
             clicked = Clock::now();
             XDisplay::Click(Child(Shown(kCancelDialog), "1017"));
         }},
        {"the cancel answered",
         [&] {
             if (Shown(kCancelDialog) != nullptr) return false;
             if (answeredIn < 0) {
                 answeredIn = std::chrono::duration<double>(Clock::now() - clicked).count();
             }
             return Ready(modeDialog());
         },
         [&] { XDisplay::Click(Child(modeDialog(), "control2")); }},
        {"戻る closes 351",
         [] { return Shown("dialog351") == nullptr && Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control2")); }},
    });
    walk.Start([] { EndSheetDialogs(); });
    runner.RunModal(select);
    unsetenv("LPDEST");
    EXPECT_TRUE(walk.done()) << "stuck waiting for: " << walk.stuck();
    EXPECT_TRUE(stoppedWhileShown);
    EXPECT_GE(answeredIn, 0.0);
    EXPECT_LT(answeredIn, 1.0) << "the cancel waited on the stopped scheduler";
    EXPECT_TRUE(relay.SchedulerStopped()) << "answered while the scheduler still said nothing";

    int ignored = 0;
    road.rif.Exit(&ignored);
    road.rif.SetWEventProc({});
    // What the resumed scheduler makes of the abandoned request goes.
    kill(road.queue.cupsdPid, SIGCONT);
    sleep(1);
    qzs_test::CommandOutput("cancel -h " + road.queue.server + " -a " + road.queue.points +
                            " 2>/dev/null");
}

}  // namespace
