// The system speed-dial list as plain text pages onto the private CUPS: one job under the
// program's document name whose pages hold the header, the column head and the rows.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/direct_sheets.h"
#include "platform/printing/printers.h"
#include "programming/state.h"
#include "settings/data_image_startup.h"
#include "tests/fixtures/command_output.h"
#include "tests/fixtures/printing/cups_queue.h"

namespace {

// The scheduler's destinations with the test queue alone in the list: the sheets go to the first
// destination, and the fixture's rejecting queue sorts before the test queue.
class OnlyQueue final : public plat::PrinterSystem {
  public:
    // Keeps the real scheduler's system and the one queue name that the listing lets through.
    OnlyQueue(std::shared_ptr<plat::PrinterSystem> cups, std::string queue)
        : cups_(std::move(cups)), queue_(std::move(queue)) {}
    // Asks the wrapped system for every destination and keeps only those whose name equals the
    // test queue. A failed listing returns false and leaves out untouched. If the queue is not
    // listed, the result is an empty list and true.
    bool ListPrinters(std::vector<plat::PrinterInfo>* out) override {
        std::vector<plat::PrinterInfo> all;
        if (!cups_->ListPrinters(&all)) return false;
        out->clear();
        for (const auto& p : all) {
            if (p.name == queue_) out->push_back(p);
        }
        return true;
    }
    // Every call but the listing goes straight to the wrapped system, so the job is created,
    // filled and submitted on the real scheduler.
    bool DefaultPrinter(std::string* name) override { return cups_->DefaultPrinter(name); }
    bool ReadCapabilities(const std::string& p, plat::PrinterCapabilities* out) override {
        return cups_->ReadCapabilities(p, out);
    }
    plat::PrintError CreateJob(const std::string& p, const std::string& title,
                               const plat::JobOptions& options, int32_t* job) override {
        return cups_->CreateJob(p, title, options, job);
    }
    plat::PrintError SetJobOptions(const std::string& p, int32_t job,
                                   const plat::JobOptions& options) override {
        return cups_->SetJobOptions(p, job, options);
    }
    plat::PrintError SubmitDocument(const std::string& p, int32_t job,
                                    const std::string& pdf) override {
        return cups_->SubmitDocument(p, job, pdf);
    }
    plat::PrintError CancelJob(const std::string& p, int32_t job) override {
        return cups_->CancelJob(p, job);
    }
    bool StopRelease(const std::string& p, int32_t job) override {
        return cups_->StopRelease(p, job);
    }
    plat::PrintError GetJobState(const std::string& p, int32_t job, plat::JobState* out) override {
        return cups_->GetJobState(p, job, out);
    }
    plat::PrintError ControlJob(const std::string& p, int32_t job,
                                plat::JobControl control) override {
        return cups_->ControlJob(p, job, control);
    }

  private:
    // Shared with the caller of SetPrinterSystem, which keeps the wrapper alive until the reset
    // below.
    std::shared_ptr<plat::PrinterSystem> cups_;
    std::string queue_;
};

// The sheets print without any Qt application.
TEST(DirectSheets, SystemListOntoTheTestQueue) {
    // The fixture describes the private scheduler; valid is false when it could not be loaded, and
    // the test stops there.
    const qzs_test::CupsQueue queue = qzs_test::CupsQueue::Load();
    ASSERT_TRUE(queue.valid);
    queue.Connect();
    // Every printing call from here on goes through the wrapper, so the first destination
    // PrintDataSheets sees is the test queue.
    plat::SetPrinterSystem(std::make_shared<OnlyQueue>(plat::MakeCupsPrinterSystem(), queue.queue));
    // Documents already in the queue are counted, so that only the one this print adds is checked.
    const size_t before = queue.Received().size();

    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    // Zero means the sheets were handed to the scheduler. The date given here comes back in the
    // page header as 2026年03月09日.
    EXPECT_EQ(qzs::app::PrintDataSheets(*state, 1, {2026, 3, 9}), 0);
    // Cleared before any check can fail, so later tests do not print through a wrapper that holds
    // this queue's name.
    plat::SetPrinterSystem(nullptr);

    // Waits until exactly one more document than before has arrived; the last one received is this
    // print's PDF.
    const auto received = queue.WaitForReceived(before + 1);
    ASSERT_EQ(received.size(), before + 1);
    const std::string& pdf = received.back();
    const std::string info = qzs_test::CommandOutput("pdfinfo '" + pdf + "'");
    // pdfinfo pads its field names with blanks, so the page count is matched with that padding.
    EXPECT_NE(info.find("Pages:           10"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // -f 1 -l 1 limits extraction to page one, and "-" sends the text to standard output.
    const std::string first =
        qzs_test::CommandOutput("pdftotext -layout -f 1 -l 1 '" + pdf + "' -");
    // The text extraction keeps the words of the header, not its blanks.
    std::string header = first.substr(0, first.find('\n'));
    std::erase(header, ' ');
    EXPECT_EQ(header, "データシート2026年03月09日page001") << first;
    EXPECT_NE(first.find("システム短縮"), std::string::npos) << first;
    EXPECT_NE(first.find("短縮: 電話番号"), std::string::npos) << first;
    // The first page runs from row 000 through 061 and stops before 062, which is 62 rows. At that
    // rate, rows 000 to 599 need ten pages, and the tenth ends with 599.
    EXPECT_NE(first.find("000"), std::string::npos) << first;
    EXPECT_NE(first.find("061"), std::string::npos) << first;
    EXPECT_EQ(first.find("062"), std::string::npos) << first;
    const std::string last =
        qzs_test::CommandOutput("pdftotext -layout -f 10 -l 10 '" + pdf + "' -");
    EXPECT_NE(last.find("page010"), std::string::npos) << last;
    EXPECT_NE(last.find("599"), std::string::npos) << last;

    cups_job_t* jobs = nullptr;
    // CUPS_WHICHJOBS_ALL also lists completed jobs, since the job may have finished before this
    // query. A null destination and 0 for myjobs take every queue and every user.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    bool named = false;
    for (int i = 0; i < count; ++i) {
        // Both fields must match on one job, so a job with this title on another queue does not
        // count.
        named = named || (std::string(jobs[i].title) == "MX-4.10Nv データ設定" &&
                          std::string(jobs[i].dest) == queue.queue);
    }
    // cupsGetJobs2 allocated the array; it is freed before the assertion so that a failure does
    // not leak it.
    cupsFreeJobs(count, jobs);
    EXPECT_TRUE(named);
}

}  // namespace
