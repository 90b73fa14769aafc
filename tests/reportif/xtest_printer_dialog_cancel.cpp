// Leaving the printer selection dialog without OK, as a user does on a real X display: from the
// print-mode dialog 351 (共通電話帳印刷) its ダイアログ表示 opens dialog 1000, which is left once
// by Escape, once by ｷｬﾝｾﾙ and once by the window manager's close box. Each time nothing may reach
// the queue, no message is shown, and 351 stays open for the next choice. Then 印刷実行 prints
// the phone book on a driver's queue (the job on its first page's paper, under the system's job
// name) and on a printer that refuses the document (印刷エラーです。, no job left behind).
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

const QString kPrinterDialog = QStringLiteral("PrinterSelectDialog1000");

// Every job the scheduler has of the queue, finished ones included.
int JobsOf(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(count, jobs);
    return count;
}

// Jobs of the queue the scheduler has not finished.
int UnfinishedJobsOf(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    return count;
}

// The close box of the window manager's frame, as the other walks press it: the window
// manager's close (what its title bar's button does) by its key.
void CloseBox(QWidget* window) {
    XDisplay::WaitForFrame(window);
    XDisplay::Key("alt+F4");
}

TEST(PrinterDialogCancel, EscapeCancelAndCloseBoxPrintNothingAndTheModeDialogStays) {
    std::string why;
    ASSERT_TRUE(XDisplay::Use(&why)) << why;
    qzs_test::SheetRoad road;
    ASSERT_TRUE(road.Ready());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
    const int jobsBefore = JobsOf(road.queue.queue);
    ASSERT_GE(jobsBefore, 0);
    const size_t receivedBefore = road.queue.Received().size();

    auto modeDialog = [] { return Shown(QStringLiteral("dialog351")); };
    // 351 is back in front, and the printer dialog is gone.
    auto modeDialogAgain = [&] { return Shown(kPrinterDialog) == nullptr && Ready(modeDialog()); };
    auto printerDialog = [] { return Ready(Shown(kPrinterDialog)); };
    auto openPrinterDialog = [&] { XDisplay::Click(Child(modeDialog(), "control1003")); };

    qzs::app::ui::QtDialogRunner runner;
    qzs::app::CPrintSelectDialog select(road.context, runner);
    Walk walk({
        {"316 shown", [] { return Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control1002")); }},
        {"351 shown", [&] { return Ready(modeDialog()); }, openPrinterDialog},
        {"dialog 1000 for Escape", printerDialog, [] { XDisplay::Key("Escape"); }},
        {"351 after Escape", modeDialogAgain, openPrinterDialog},
        {"dialog 1000 for ｷｬﾝｾﾙ", printerDialog,
         [] { XDisplay::Click(Child(Shown(kPrinterDialog), "2")); }},
        {"351 after ｷｬﾝｾﾙ", modeDialogAgain, openPrinterDialog},
        {"dialog 1000 for the close box", printerDialog, [] { CloseBox(Shown(kPrinterDialog)); }},
        {"351 after the close box", modeDialogAgain,
         [&] {
             setenv("LPDEST", road.queue.driver.c_str(), 1);
             XDisplay::Click(Child(modeDialog(), "control1005"));
         }},
        {"the phone book on the driver's queue",
         [&] { return road.queue.Received().size() == receivedBefore + 1 && Ready(modeDialog()); },
         [&] {
             setenv("LPDEST", road.queue.raster.c_str(), 1);
             XDisplay::Click(Child(modeDialog(), "control1005"));
         }},
        {"the refusal said", [&] { return !road.messages.shown.empty() && Ready(modeDialog()); },
         [&] { XDisplay::Click(Child(modeDialog(), "control2")); }},
        {"戻る closes 351",
         [] { return Shown("dialog351") == nullptr && Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control2")); }},
    });
    walk.Start([] {
        // Stuck: close what is open, innermost first, so that the test ends and says where.
        if (auto* dialog = qobject_cast<QDialog*>(Shown(kPrinterDialog))) dialog->reject();
        EndSheetDialogs();
    });
    runner.RunModal(select);
    unsetenv("LPDEST");
    EXPECT_TRUE(walk.done()) << "stuck waiting for: " << walk.stuck();
    EXPECT_EQ(road.messages.shown, (std::vector<std::string>{"印刷エラーです。"}))
        << "the cancels say nothing; the refused document is a print error";

    // A job sent by mistake would be on the scheduler by now: the print runs before 351 returns.
    EXPECT_EQ(JobsOf(road.queue.queue), jobsBefore);
    EXPECT_EQ(UnfinishedJobsOf(road.queue.raster), 0) << "the refused document's job stays";

    // The one document that arrived: the driver queue's, its job on the first page's paper.
    const auto received = road.queue.WaitForReceived(receivedBefore + 1);
    ASSERT_EQ(received.size(), receivedBefore + 1);
    const std::string& doc = received.back();
    const std::string number = std::filesystem::path(doc).stem().string();
    const std::string attrs =
        qzs_test::CommandOutput("cat '" + road.queue.attrsDir + "/" + number + ".env'");
    EXPECT_NE(attrs.find("IPP_JOB_NAME=MX-QzS ｼｽﾃﾑﾃﾞｰﾀ\n"), std::string::npos) << attrs;
    // A4, turned for the landscape sheets; the driver's A4 is 595 x 842 points.
    const std::string info = qzs_test::CommandOutput("pdfinfo -f 1 -l 1 '" + doc + "'");
    double across = 0, down = 0;
    const auto at = info.find("size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "size: %lf x %lf", &across, &down), 2) << info;
    EXPECT_NEAR(across, 842, 0.5) << info;
    EXPECT_NEAR(down, 595, 0.5) << info;
    EXPECT_NE(attrs.find("x-dimension=20990 y-dimension=29704"), std::string::npos) << attrs;

    int ignored = 0;
    road.rif.Exit(&ignored);
    road.rif.SetWEventProc({});
}

}  // namespace
