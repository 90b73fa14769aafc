// The cancel window while the print server stops answering, on a real X display with real input:
// 351's 印刷実行 for the common phone book, with a relay in front of the private cupsd that
// stops the scheduler (SIGSTOP) as the job is made, or as its document goes. The cancel window
// 印刷中 is drawn and active while the job or its document waits, and its button answers at
// once: within a second the window is gone and 351 is back for the next choice, though the
// scheduler still does not answer. While the document goes, 351 takes no click and no key, and
// once the scheduler is resumed nothing of the cancelled print prints.
#include <cups/cups.h>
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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/print_dialogs.h"
#include "app/ui/qt_ports.h"
#include "tests/fixtures/command_output.h"
#include "tests/fixtures/display/x_display.h"
#include "tests/fixtures/printing/stopping_relay.h"
#include "tests/reportif/sheet_road.h"
#include "tests/reportif/x_walk.h"

namespace {

using qzs_test::Child;
using qzs_test::EndSheetDialogs;
using qzs_test::Ready;
using qzs_test::Shown;
using qzs_test::StoppingRelay;
using qzs_test::Walk;
using qzs_test::XDisplay;
using Clock = std::chrono::steady_clock;

const QString kCancelDialog = QStringLiteral("CancelDialog102");

// The jobs of the queue that could still print (pending or processing, not held), asked of the
// scheduler itself, not of the relay.
int PrintableJobsOf(const std::string& server, const std::string& queue) {
    const auto colon = server.rfind(':');
    http_t* http =
        httpConnect2(server.substr(0, colon).c_str(), std::stoi(server.substr(colon + 1)), nullptr,
                     AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return -1;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    int printable = 0;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].state == IPP_JSTATE_PENDING || jobs[i].state == IPP_JSTATE_PROCESSING) {
            ++printable;
        }
    }
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return count < 0 ? -1 : printable;
}

// Polls until no job of the queue could still print, with a ceiling; true when none can.
bool NothingLeftToPrint(const std::string& server, const std::string& queue) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        if (PrintableJobsOf(server, queue) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The sheet road with a relay in front of its cupsd that stops the scheduler at `phase`; every
// thread of the engine that asks CUPS goes through the relay.
struct StoppedRoad {
    qzs_test::SheetRoad road;
    std::unique_ptr<StoppingRelay> relay;

    bool Start(const char* phase) {
        if (!road.Ready() || road.queue.cupsdPid <= 0) return false;
        road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
        relay = std::make_unique<StoppingRelay>(road.queue.server, road.queue.cupsdPid, phase);
        if (relay->port() <= 0) return false;
        const std::string through = "127.0.0.1:" + std::to_string(relay->port());
        setenv("CUPS_SERVER", through.c_str(), 1);
        cupsSetServer(through.c_str());
        setenv("LPDEST", road.queue.points.c_str(), 1);
        return true;
    }
    // 316 → 351 → 印刷実行, the steps of `middle` while the print waits, then 戻る twice.
    void Walk351(std::vector<Walk::Step> middle) {
        std::vector<Walk::Step> steps{
            {"316 shown", [] { return Ready(Shown("dialog316")); },
             [] { XDisplay::Click(Child(Shown("dialog316"), "control1002")); }},
            {"351 shown", [] { return Ready(Shown("dialog351")); },
             [] { XDisplay::Click(Child(Shown("dialog351"), "control1005")); }},
        };
        steps.insert(steps.end(), middle.begin(), middle.end());
        steps.push_back({"戻る closes 351",
                         [] { return Shown("dialog351") == nullptr && Ready(Shown("dialog316")); },
                         [] { XDisplay::Click(Child(Shown("dialog316"), "control2")); }});
        Walk walk(std::move(steps));
        qzs::app::ui::QtDialogRunner runner;
        qzs::app::CPrintSelectDialog select(road.context, runner);
        walk.Start([] { EndSheetDialogs(); });
        runner.RunModal(select);
        unsetenv("LPDEST");
        EXPECT_TRUE(walk.done()) << "stuck waiting for: " << walk.stuck();
    }
    void End() {
        int ignored = 0;
        road.rif.Exit(&ignored);
        road.rif.SetWEventProc({});
    }
    ~StoppedRoad() {
        if (relay) relay->Resume();
        qzs_test::CommandOutput("cancel -h " + road.queue.server + " -a " + road.queue.points +
                                " 2>/dev/null");
    }
};

// Waits for the cancel window to go after the click at `clicked`, noting in `answeredIn` how long
// that took, then leaves 351 with 戻る.
Walk::Step CancelAnswered(const Clock::time_point& clicked, double& answeredIn,
                          std::function<void()> meanwhile) {
    return {"the cancel answered",
            [&clicked, &answeredIn, meanwhile = std::move(meanwhile)] {
                if (Shown(kCancelDialog) != nullptr) {
                    meanwhile();
                    return false;
                }
                if (answeredIn < 0) {
                    answeredIn = std::chrono::duration<double>(Clock::now() - clicked).count();
                }
                return Ready(Shown("dialog351"));
            },
            [] { XDisplay::Click(Child(Shown("dialog351"), "control2")); }};
}

TEST(PrintCancelWhileTheSchedulerStops, TheCancelWindowIsDrawnAndAnswersAtOnce) {
    std::string why;
    ASSERT_TRUE(XDisplay::Use(&why)) << why;
    StoppedRoad stopped;
    ASSERT_TRUE(stopped.Start("create"));
    StoppingRelay& relay = *stopped.relay;

    Clock::time_point clicked{};
    double answeredIn = -1;
    bool stoppedWhileShown = false;
    stopped.Walk351({
        {"印刷中 drawn while the scheduler is stopped",
         [&] { return Ready(Shown(kCancelDialog)) && relay.SchedulerStopped(); },
         [&] {
             stoppedWhileShown = relay.SchedulerStopped();
             clicked = Clock::now();
             XDisplay::Click(Child(Shown(kCancelDialog), "1017"));
         }},
        CancelAnswered(clicked, answeredIn, [] {}),
    });
    EXPECT_TRUE(stoppedWhileShown);
    EXPECT_GE(answeredIn, 0.0);
    EXPECT_LT(answeredIn, 1.0) << "the cancel waited on the stopped scheduler";
    EXPECT_TRUE(relay.SchedulerStopped()) << "answered while the scheduler still said nothing";

    stopped.End();
    // What the resumed scheduler makes of the abandoned request goes.
    relay.Resume();
    sleep(1);
}

TEST(PrintCancelWhileTheSchedulerStops, TheModeDialogTakesNoInputWhileTheDocumentGoes) {
    std::string why;
    ASSERT_TRUE(XDisplay::Use(&why)) << why;
    StoppedRoad stopped;
    ASSERT_TRUE(stopped.Start("first"));
    StoppingRelay& relay = *stopped.relay;
    qzs_test::SheetRoad& road = stopped.road;
    const size_t receivedBefore = road.queue.Received().size();

    auto modeDialog = [] { return Shown(QStringLiteral("dialog351")); };
    Clock::time_point clicked{};
    double answeredIn = -1;
    bool upThroughTheClicks = false;
    stopped.Walk351({
        // The scheduler stops as the document's first bytes pass: the job is made, the pages
        // are drawn, and the window stays up while the document waits.
        {"印刷中 up while the document waits",
         [&] { return Ready(Shown(kCancelDialog)) && relay.SchedulerStopped(); },
         [&] {
             XDisplay::Click(Child(modeDialog(), "control1005"));
             XDisplay::Click(Child(modeDialog(), "control2"));
             XDisplay::Key("Escape");
             XDisplay::Key("alt+F4");
             // X delivers in order: the cancel's click comes after every one above.
             clicked = Clock::now();
             XDisplay::Click(Child(Shown(kCancelDialog), "1017"));
         }},
        CancelAnswered(clicked, answeredIn, [&] { upThroughTheClicks = modeDialog() != nullptr; }),
    });
    EXPECT_TRUE(upThroughTheClicks) << "351 went while its print waited";
    EXPECT_GE(answeredIn, 0.0);
    EXPECT_LT(answeredIn, 1.0) << "the cancel waited on the stopped scheduler";
    EXPECT_TRUE(relay.SchedulerStopped()) << "answered while the scheduler still said nothing";
    // One print, cancelled, and told as such: no second print from the clicks, no error box.
    EXPECT_EQ(road.messages.shown, std::vector<std::string>{"印刷／プレビューは中止されました。"});

    stopped.End();
    relay.Resume();
    EXPECT_TRUE(NothingLeftToPrint(road.queue.server, road.queue.points));
    EXPECT_EQ(road.queue.Received().size(), receivedBefore) << "the cancelled print printed";
}

}  // namespace
