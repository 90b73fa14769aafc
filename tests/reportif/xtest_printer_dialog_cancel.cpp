// Leaving the printer selection dialog without OK, as a user does on a real X display: from the
// print-mode dialog 351 (共通電話帳印刷) its ダイアログ表示 opens dialog 1000, which is left once by
// Escape, once by ｷｬﾝｾﾙ and once by the window manager's close box. Each time nothing may reach
// the queue, no message is shown, and 351 stays open for the next choice.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <algorithm>
#include <string>

#include "app/print_dialogs.h"
#include "app/ui/dialog_view.h"
#include "app/ui/qt_ports.h"
#include "tests/fixtures/display/x_display.h"
#include "tests/reportif/sheet_road.h"
#include "tests/reportif/x_walk.h"

namespace {

using qzs_test::Child;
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

// The close box of the window manager's frame: the rightmost button of the title bar.
void ClickCloseBox(QWidget* window) {
    XDisplay::WaitForFrame(window);
    const QRect frame = window->frameGeometry();
    const int title = std::max(window->geometry().top() - frame.top(), 8);
    const QPoint box(frame.right() - title / 2 - 2, frame.top() + title / 2);
    XDisplay::Click(window, window->mapFromGlobal(box));
}

TEST(PrinterDialogCancel, EscapeCancelAndCloseBoxPrintNothingAndTheModeDialogStays) {
    std::string why;
    ASSERT_TRUE(XDisplay::Use(&why)) << why;
    qzs_test::SheetRoad road;
    ASSERT_TRUE(road.Ready());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    road.context.active_window = &qzs::app::ui::ActiveWindowHandle;
    qzs::app::SetReportEventContext(&road.context);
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
        {"dialog 1000 for the close box", printerDialog,
         [] { ClickCloseBox(Shown(kPrinterDialog)); }},
        {"351 after the close box", modeDialogAgain,
         [&] { XDisplay::Click(Child(modeDialog(), "control2")); }},
        {"戻る closes 351", [] { return Shown("dialog351") == nullptr && Ready(Shown("dialog316")); },
         [] { XDisplay::Click(Child(Shown("dialog316"), "control2")); }},
    });
    walk.Start([] {
        // Stuck: close what is open, innermost first, so that the test ends and says where.
        if (auto* dialog = qobject_cast<QDialog*>(Shown(kPrinterDialog))) dialog->reject();
        for (const char* name : {"dialog351", "dialog316"}) {
            if (auto* view = qobject_cast<qzs::app::ui::DialogView*>(Shown(name))) {
                view->presenter().End(qzs::app::kIdCancel);
            }
        }
    });
    runner.RunModal(select);
    EXPECT_TRUE(walk.done()) << "stuck waiting for: " << walk.stuck();
    EXPECT_TRUE(road.messages.shown.empty()) << road.messages.shown.front();

    // A job sent by mistake would be on the scheduler by now: the print runs before 351 returns.
    EXPECT_EQ(JobsOf(road.queue.queue), jobsBefore);
    EXPECT_EQ(road.queue.Received().size(), receivedBefore);

    int ignored = 0;
    road.rif.Exit(&ignored);
    qzs::app::SetReportEventContext(nullptr);
}

}  // namespace
