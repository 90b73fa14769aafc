// The CUPS back end of the printer system against the private scheduler of the cups_queue
// fixture: destinations, capabilities read from qzs-test.ppd, and jobs from creation to the
// document the receiving printer keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/printing/printers.h"
#include "tests/fixtures/printing/cups_queue.h"
#include "tests/fixtures/printing/tiny_pdf.h"

namespace {

using namespace plat;

// Each test gets its own fixture: SetUp loads and connects the cups_queue scheduler, makes the
// CUPS printer system and writes a small PDF with the texts ONE and TWO, and TearDown deletes that
// PDF again.
class CupsBackEnd : public ::testing::Test {
  protected:
    // A fatal assertion in SetUp stops gtest from running the test body, so no test runs against a
    // scheduler that did not start.
    void SetUp() override {
        queue_ = qzs_test::CupsQueue::Load();
        ASSERT_TRUE(queue_.valid) << "the cups_queue fixture did not start";
        queue_.Connect();
        cups_ = MakeCupsPrinterSystem();
        // The process id in the name keeps test binaries running at the same time from writing or
        // deleting one another's PDF.
        pdf_ = (std::filesystem::temp_directory_path() /
                ("qzs-cups-test-" + std::to_string(::getpid()) + ".pdf"))
                   .string();
        ASSERT_TRUE(qzs_test::WriteTinyPdf(pdf_, {"ONE", "TWO"}));
    }
    // std::filesystem::remove returns false for a missing file instead of throwing, so this is
    // harmless when WriteTinyPdf failed before creating it.
    void TearDown() override { std::filesystem::remove(pdf_); }

    // Polls the job until it ends (canceled, aborted or completed) or 20 s pass.
    JobState WaitForEnd(int32_t job) {
        JobState s;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // On timeout the last state polled is returned, so a stuck job fails the caller's check
        // against kJobCompleted instead of hanging the test.
        while (std::chrono::steady_clock::now() < end) {
            // A failing query is recorded but does not end the loop, so one error can add several
            // failures before the time runs out.
            EXPECT_EQ(cups_->GetJobState(queue_.queue, job, &s), PrintError::kOk);
            // This relies on canceled, aborted and completed being the three highest job states,
            // as IPP numbers them 7, 8 and 9.
            if (s.state >= kJobCanceled) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return s;
    }

    // The names of the fixture's queues, which are used both to address jobs and to match
    // listings.
    qzs_test::CupsQueue queue_;
    std::shared_ptr<PrinterSystem> cups_;
    std::string pdf_;
};

TEST_F(CupsBackEnd, ListsTheQueuesWithTheDefault) {
    std::vector<PrinterInfo> printers;
    ASSERT_TRUE(cups_->ListPrinters(&printers));
    const auto find = [&](const std::string& name) {
        return std::find_if(printers.begin(), printers.end(),
                            [&](const PrinterInfo& p) { return p.name == name; });
    };
    const std::string all[] = {
        queue_.queue, queue_.rejecting, queue_.points, queue_.driver, queue_.everywhere, queue_.cls,
        queue_.raw,   queue_.stopped,   queue_.raster, queue_.broken, queue_.postscript};
    // An exact count, so any destination besides the fixture's eleven fails the test, not only a
    // missing one.
    ASSERT_EQ(printers.size(), std::size(all));
    for (const auto& q : all) ASSERT_NE(find(q), printers.end()) << q;
    EXPECT_TRUE(find(queue_.queue)->isDefault);
    EXPECT_FALSE(find(queue_.points)->isDefault);
    EXPECT_FALSE(find(queue_.rejecting)->isDefault);
    EXPECT_EQ(find(queue_.queue)->makeAndModel, "KORVA QZS Test Printer");
    EXPECT_NE(find(queue_.queue)->deviceUri.find("snmp=false"), std::string::npos);
    // A class has no device of its own, so its device URI is expected to be the class name itself.
    EXPECT_EQ(find(queue_.cls)->deviceUri, queue_.cls) << "a class prints to its members";
    std::string name;
    ASSERT_TRUE(cups_->DefaultPrinter(&name));
    EXPECT_EQ(name, queue_.queue);
}

TEST_F(CupsBackEnd, CapabilitiesFromThePpd) {
    PrinterCapabilities caps;
    ASSERT_TRUE(cups_->ReadCapabilities(queue_.queue, &caps));
    // 12 points of margin are 423 hundredths of a millimetre.
    const auto a4 = std::find_if(caps.media.begin(), caps.media.end(),
                                 [](const MediaInfo& m) { return m.media == "iso_a4_210x297mm"; });
    ASSERT_NE(a4, caps.media.end());
    EXPECT_EQ(a4->width, 21000);
    EXPECT_EQ(a4->length, 29700);
    EXPECT_EQ(a4->left, 423);
    EXPECT_EQ(a4->top, 423);
    EXPECT_EQ(caps.defaultMedia, "iso_a4_210x297mm");
    // The sizes are counted too, so an extra size read from the PPD fails even when A4 is right.
    EXPECT_EQ(caps.media.size(), 6u) << "A4, A3, A5, JIS B5, Letter, Postcard";
    // Custom sizes from postcard to A3.
    EXPECT_EQ(caps.customMinWidth, 10000);
    EXPECT_EQ(caps.customMinLength, 14800);
    EXPECT_EQ(caps.customMaxWidth, 29700);
    EXPECT_EQ(caps.customMaxLength, 42000);
    EXPECT_EQ(caps.customMargins.left, 423);
    std::vector<std::string> sources;
    for (const auto& s : caps.sources) sources.push_back(s.keyword);
    EXPECT_EQ(sources, (std::vector<std::string>{"auto", "tray-1", "manual"}));
    EXPECT_EQ(caps.resolutions, (std::vector<Resolution>{{300, 300}, {600, 600}}));
    EXPECT_EQ(caps.defaultResolution, (Resolution{600, 600}));
    EXPECT_GT(caps.copiesMax, 1);
    EXPECT_TRUE(caps.color);
    EXPECT_TRUE(caps.accepting);

    PrinterCapabilities refusing;
    ASSERT_TRUE(cups_->ReadCapabilities(queue_.rejecting, &refusing));
    EXPECT_FALSE(refusing.accepting);
    // Unknown queue names must return false, not an empty set of capabilities; the struct is
    // reused only as an output target.
    EXPECT_FALSE(cups_->ReadCapabilities("no-such-queue", &refusing));
}

// A driver's sizes in whole points come converted a little off the papers their names give.
TEST_F(CupsBackEnd, PapersOfADriverInWholePoints) {
    PrinterCapabilities caps;
    ASSERT_TRUE(cups_->ReadCapabilities(queue_.points, &caps));
    const struct {
        const char* media;
        int32_t width, length;  // 0.01 mm: points x 2540 / 72
    } expected[] = {
        {.media = "iso_a4_210x297mm", .width = 20990, .length = 29704},
        {.media = "iso_a3_297x420mm", .width = 29704, .length = 42016},
        {.media = "jis_b4_257x364mm", .width = 25717, .length = 36407},
        {.media = "jis_b5_182x257mm", .width = 18203, .length = 25717},
        {.media = "na_letter_8.5x11in", .width = 21590, .length = 27940},
        {.media = "na_legal_8.5x14in", .width = 21590, .length = 35560},
    };
    // The count is checked first, so extra media fail here even though the loop below only looks
    // up the expected ones.
    EXPECT_EQ(caps.media.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.media);
        const auto m = std::find_if(caps.media.begin(), caps.media.end(),
                                    [&](const MediaInfo& x) { return x.media == e.media; });
        ASSERT_NE(m, caps.media.end());
        // Example: A4 is 595 by 842 points; 595 x 2540 / 72 = 20990.28 and 842 x 2540 / 72 =
        // 29703.89, so a tolerance of 1 accepts either truncating or rounding.
        EXPECT_NEAR(m->width, e.width, 1);
        EXPECT_NEAR(m->length, e.length, 1);
    }
}

TEST_F(CupsBackEnd, JobFromCreationToTheReceivedDocument) {
    // The count is taken first because earlier tests on the same queue may already have delivered
    // documents.
    const size_t before = queue_.Received().size();
    int32_t job = 0;
    ASSERT_EQ(cups_->CreateJob(queue_.queue, "qzs job", {{"media", "iso_a4_210x297mm"}}, &job),
              PrintError::kOk);
    EXPECT_GT(job, 0);
    JobState waiting;
    ASSERT_EQ(cups_->GetJobState(queue_.queue, job, &waiting), PrintError::kOk);
    EXPECT_EQ(JobStatusWord(waiting), 0x8u) << "spooling while the document is not in";

    // The job is created without a document and the PDF is added afterwards, which is why the
    // state read above still shows the job as spooling.
    ASSERT_EQ(cups_->SubmitDocument(queue_.queue, job, pdf_), PrintError::kOk);
    const JobState done = WaitForEnd(job);
    EXPECT_EQ(done.state, kJobCompleted);
    EXPECT_EQ(JobStatusWord(done), 0x1080u);
    // The scheduler can report the job done before the receiving printer has kept the document, so
    // this waits separately for the count to rise.
    const auto received = queue_.WaitForReceived(before + 1);
    ASSERT_EQ(received.size(), before + 1);

    // Another queue's job is no job of this one; an unknown id is no job at all.
    JobState other;
    EXPECT_EQ(cups_->GetJobState(queue_.rejecting, job, &other), PrintError::kNoSuchJob);
    EXPECT_EQ(cups_->GetJobState(queue_.queue, 99999, &other), PrintError::kNoSuchJob);
}

TEST_F(CupsBackEnd, CancelledJobPrintsNothing) {
    const size_t before = queue_.Received().size();
    int32_t job = 0;
    ASSERT_EQ(cups_->CreateJob(queue_.queue, "qzs cancelled", {}, &job), PrintError::kOk);
    ASSERT_EQ(cups_->CancelJob(queue_.queue, job), PrintError::kOk);
    JobState s;
    ASSERT_EQ(cups_->GetJobState(queue_.queue, job, &s), PrintError::kOk);
    EXPECT_EQ(s.state, kJobCanceled);
    // The answer is ignored on purpose; the only check is that nothing arrives at the printer.
    cups_->SubmitDocument(queue_.queue, job, pdf_);  // too late, whatever the spooler answers
    // A pause before counting gives any document that got through after all time to reach the
    // receiving printer.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(queue_.Received().size(), before);
}

// A document the queue refuses (no filter takes a PDF to this raster printer) fails its job, and
// the cancel its program asks for then is made before the call answers: a print reported failed
// finds its job gone, not one waiting for a cancel still to come. Several rounds, as the cancel
// the refusal leaves for later could otherwise win the race now and then.
TEST_F(CupsBackEnd, ARefusedDocumentsJobIsGoneWhenItsCancelAnswers) {
    for (int round = 0; round < 5; ++round) {
        int32_t job = 0;
        ASSERT_EQ(cups_->CreateJob(queue_.raster, "qzs refused document",
                                   {{"job-hold-until", "indefinite"}}, &job),
                  PrintError::kOk);
        EXPECT_NE(cups_->SubmitDocument(queue_.raster, job, pdf_), PrintError::kOk);
        EXPECT_EQ(cups_->CancelJob(queue_.raster, job), PrintError::kOk);
        JobState s;
        const PrintError e = cups_->GetJobState(queue_.raster, job, &s);
        // Either answer is accepted: the job may be gone from the scheduler, or still listed but
        // already in an end state.
        EXPECT_TRUE(e == PrintError::kNoSuchJob ||
                    (e == PrintError::kOk && s.state >= kJobCanceled))
            << "round " << round << ": job " << job << " is still in state " << s.state;
    }
}

TEST_F(CupsBackEnd, HeldJobReleasedAndRejectingQueue) {
    const size_t before = queue_.Received().size();
    int32_t job = 0;
    ASSERT_EQ(cups_->CreateJob(queue_.queue, "qzs held", {{"job-hold-until", "indefinite"}}, &job),
              PrintError::kOk);
    ASSERT_EQ(cups_->SubmitDocument(queue_.queue, job, pdf_), PrintError::kOk);
    JobState s;
    ASSERT_EQ(cups_->GetJobState(queue_.queue, job, &s), PrintError::kOk);
    // The indefinite hold keeps the job held even after its document is in, until it is released
    // below.
    EXPECT_EQ(s.state, kJobHeld);
    EXPECT_EQ(JobStatusWord(s), 0x1u);
    // Only the release allows the held job to print; the code then waits for completion and for
    // the received count to rise.
    ASSERT_EQ(cups_->ControlJob(queue_.queue, job, JobControl::kRelease), PrintError::kOk);
    EXPECT_EQ(WaitForEnd(job).state, kJobCompleted);
    EXPECT_EQ(queue_.WaitForReceived(before + 1).size(), before + 1);
    EXPECT_EQ(cups_->ControlJob(queue_.queue, 99999, JobControl::kCancel), PrintError::kNoSuchJob);

    int32_t refused = 0;
    // A queue that rejects jobs is reported as kQueueFull, and the job id is not checked.
    EXPECT_EQ(cups_->CreateJob(queue_.rejecting, "qzs refused", {}, &refused),
              PrintError::kQueueFull);
}

}  // namespace
