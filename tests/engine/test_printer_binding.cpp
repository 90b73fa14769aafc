// The printer binding on its own: a printer's capabilities read and coded, the lists taken with
// their resolution table and limits, papers matched and looked up by code and size, forgotten
// again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/output/printer_binding.h"
#include "engine/output/printer_codes.h"
#include "engine_fakes.h"

namespace {

using namespace kp;
using namespace plat;
using fakes::Media;

// A4, A3, a second A4, an odd size; custom sizes from postcard to A3 unless told otherwise.
PrinterCapabilities Caps(bool customSizes = true) {
    // Media sizes here are in hundredths of a millimetre, while the binding reports papers and
    // limits in tenths. So 21000 by 29700 becomes the A4 of 2100 by 2970 that the later tests look
    // for.
    PrinterCapabilities c;
    c.media = {Media("iso_a4_210x297mm", "A4", 21000, 29700),
               Media("iso_a3_297x420mm", "A3", 29700, 42000),
               Media("iso_a4_210x297mm_borderless", "A4 (borderless)", 21000, 29700),
               Media("oe_odd_123x234mm", "Odd", 12300, 23400)};
    c.defaultMedia = "iso_a4_210x297mm";
    c.sources = {{"auto", "Automatic"}};
    c.defaultSource = "auto";
    c.resolutions = {{300, 300}, {600, 600}};
    c.defaultResolution = {600, 600};
    c.copiesMax = 99;
    // The four extents become the binding's limits only after AdoptLimits: 10000 and 42000 come
    // back as MinWidth 1000 and MaxLength 4200. Without them a user size, code 256, never matches.
    if (customSizes) {
        c.customMinWidth = 10000;
        c.customMinLength = 14800;
        c.customMaxWidth = 29700;
        c.customMaxLength = 42000;
    }
    return c;
}

// Runs the whole sequence a binding needs before its papers and limits can be used: code the
// capabilities, bind the model, measure an information context on the model's own defaults, then
// adopt the limits. The model is moved into Bind, so its defaults are copied first.
PrinterBinding Bound(const PrinterCapabilities& caps) {
    PrinterBinding b;
    PrinterModel model = CodePrinter("Office", caps);
    const DevMode defaults = model.defaults;
    b.Bind(std::move(model));
    b.MeasureInfo(defaults);
    b.AdoptLimits();
    return b;
}

class PrinterBindingQuery : public ::testing::Test {
  protected:
    // Each test of this fixture installs a fresh fake printer system, so capabilities set in one
    // test never reach the next; TearDown removes it again.
    void SetUp() override {
        printers_ = std::make_shared<FakePrinterSystem>();
        SetPrinterSystem(printers_);
    }
    void TearDown() override { SetPrinterSystem(nullptr); }
    std::shared_ptr<FakePrinterSystem> printers_;
};

TEST_F(PrinterBindingQuery, CodesWhatThePrinterAnswers) {
    // "Empty" keeps its source and resolutions but lists no paper and no custom sizes, so its
    // query falls back to the standard table without a user size: 47 codes from 1 to 47 and 69
    // from 50 to 118 make 116. "Gone" is given no capabilities at all, so its query fails with
    // kPrinterOpenFailed.
    PrinterCapabilities noPaper = Caps(false);
    noPaper.media.clear();
    printers_->SetCapabilities("Office", Caps());
    printers_->SetCapabilities("Empty", noPaper);
    struct {
        const char* printer;
        int32_t code;
        size_t papers;
    } cases[] = {
        {"Office", rc::kOk, 5},  // the four and the user size
        {"Gone", rc::kPrinterOpenFailed, 0},
        {"Empty", rc::kOk, 116},  // no paper list: the standard table, 1-47 and 50-118
    };
    for (const auto& c : cases) {
        PrinterModel model;
        // Each case starts from a fresh model, so a failed query leaves it with no papers.
        EXPECT_EQ(PrinterBinding::Query(c.printer, &model), c.code) << c.printer;
        EXPECT_EQ(model.papers.size(), c.papers) << c.printer << ": a failure leaves the model";
    }
}

TEST(PrinterBinding, ResolutionTableHoldsAtMost99) {
    // The counts sit either side of 99: a table of up to 99 entries is kept whole, one of 100 is
    // dropped entirely, yet the binding still counts as bound.
    for (const size_t count : {size_t{0}, size_t{1}, size_t{99}, size_t{100}}) {
        PrinterModel model;
        for (size_t i = 1; i <= count; ++i) {
            model.resolutions.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i)});
        }
        PrinterBinding b;
        b.Bind(model);
        EXPECT_TRUE(b.Bound());
        EXPECT_EQ(b.Resolutions().size(), count <= 99 ? count : 0) << count << " resolutions";
    }
}

TEST(PrinterBinding, LimitsWaitForAdoptionAndClearForgetsAllButTheNames) {
    PrinterBinding b;
    b.SetNames("Office", u"Office", u"Generic PostScript", u"ipp://office/ipp");
    PrinterModel model = CodePrinter("Office", Caps());
    const DevMode defaults = model.defaults;
    b.Bind(std::move(model));
    // Bind alone leaves the limits and the supported fields at zero; they arrive only with
    // AdoptLimits, after MeasureInfo has made an information context.
    EXPECT_EQ(b.MaxWidth(), 0) << "a bound model whose settings failed keeps the old limits";
    EXPECT_EQ(b.Fields(), 0u);
    b.MeasureInfo(defaults);
    ASSERT_NE(b.Info(), nullptr);
    EXPECT_EQ(b.Info()->device().technology, kDtRasPrinter);
    b.AdoptLimits();
    // 10000 hundredths of a millimetre make 1000 tenths; 42000 make 4200.
    EXPECT_EQ(b.MinWidth(), 1000);
    EXPECT_EQ(b.MaxLength(), 4200);
    EXPECT_EQ(b.CopiesLimit(), 99);
    EXPECT_TRUE(b.Supports(kDmPaperWidth | kDmPaperLength));

    DevMode unmeasurable = defaults;
    // 999 is no code among the bound papers, so MeasureInfo finds no page to measure and drops the
    // context it had.
    unmeasurable.dmPaperSize = 999;
    b.MeasureInfo(unmeasurable);
    EXPECT_EQ(b.Info(), nullptr) << "a paper the printer lacks has no information context";

    // Clear drops the model, its resolution table, the fields and the limits, but keeps the names
    // given by SetNames.
    b.Clear();
    EXPECT_FALSE(b.Bound());
    EXPECT_TRUE(b.Model().papers.empty());
    EXPECT_TRUE(b.Resolutions().empty());
    EXPECT_EQ(b.Fields(), 0u);
    EXPECT_EQ(b.MaxWidth(), 0);
    EXPECT_EQ(b.PrinterName(), "Office");
    EXPECT_EQ(b.DriverName(), u"Generic PostScript");
}

TEST(PrinterBinding, PaperMatching) {
    const PrinterBinding office = Bound(Caps());
    const PrinterBinding fixed = Bound(Caps(false));
    struct {
        const PrinterBinding* printer;
        int16_t code;
        int32_t w, l;
        bool match;
        int16_t after;
        const char* why;
    } cases[] = {
        {&office, 9, 2100, 2970, true, 9, "A4 is listed"},
        {&office, 11, 1480, 2100, false, 11, "A5 is not"},
        {&office, 300, 2970, 4200, true, 8, "a size code of the report's own finds A3"},
        {&office, 300, 1111, 2222, false, 300, "no paper of that size"},
        {&office, 256, 1500, 2000, true, 256, "a user size inside the extents"},
        {&office, 256, 900, 2000, false, 256, "narrower than the printer takes"},
        {&office, 256, 1500, 4201, false, 256, "longer than the printer takes"},
        {&fixed, 256, 1500, 2000, false, 256, "no settable size: a user size never matches"},
        {&fixed, 9, 2100, 2970, true, 9, "listed papers still match"},
    };
    for (const auto& c : cases) {
        // MatchPaper may rewrite the code it is handed: a code of the report's own, such as 300,
        // becomes the listed paper of the same size. When nothing matches, the code is left as it
        // was.
        int16_t code = c.code;
        EXPECT_EQ(c.printer->MatchPaper(&code, c.w, c.l), c.match) << c.why;
        EXPECT_EQ(code, c.after) << c.why;
    }
}

TEST(PrinterBinding, LookupsBySizeAndCode) {
    const PrinterBinding b = Bound(Caps());
    struct {
        int32_t w, l;
        int16_t code;
    } bySize[] = {{2101, 2969, 9}, {2100, 2972, -1}, {2970, 4200, 8}, {1, 1, -1}};
    for (const auto& c : bySize) {
        EXPECT_EQ(b.FindPaperBySize(c.w, c.l), c.code) << c.w << "x" << c.l;
    }
    ASSERT_NE(b.PaperOfCode(8), nullptr);
    EXPECT_EQ(b.PaperOfCode(8)->length, 4200);
    EXPECT_EQ(b.PaperOfCode(70), nullptr);
    EXPECT_EQ(PrinterBinding().FindPaperBySize(2100, 2970), -1) << "nothing bound";
}

// The binding asks and moves the jobs of its own printer's queue only; each command is its
// control, and one outside 1 to 5 reaches no queue.
TEST_F(PrinterBindingQuery, JobsOfItsQueue) {
    // Both queues live in the same fake system; the printer name set here decides which queue the
    // binding's calls may touch.
    PrinterBinding office = Bound(Caps());
    office.SetNames("Office", u"Office", u"", u"");
    printers_->SetCapabilities("Office", Caps());
    printers_->SetCapabilities("Label", Caps());
    int32_t id = 0, other = 0;
    ASSERT_EQ(printers_->CreateJob("Office", "t", {}, &id), PrintError::kOk);
    ASSERT_EQ(printers_->CreateJob("Label", "t", {}, &other), PrintError::kOk);
    // The word is preset to 7 so the checks can see that failed calls leave it untouched.
    uint32_t word = 7;
    EXPECT_EQ(office.JobStatus(id, &word), rc::kOk);
    EXPECT_EQ(word, 0x8u) << "held as it comes in";
    word = 7;
    EXPECT_EQ(office.JobStatus(other, &word), rc::kNoSuchJob) << "another printer's job";
    EXPECT_EQ(office.JobStatus(999, &word), rc::kNoSuchJob);
    EXPECT_EQ(word, 7u);

    struct {
        uint32_t command;
        int32_t code;
    } cases[] = {{0, rc::kOutOfRange},
                 {6, rc::kOutOfRange},
                 {1, rc::kOk},
                 {2, rc::kOk},
                 {2, rc::kJobControlFailed},
                 {3, rc::kOk},
                 {5, rc::kJobControlFailed},
                 {4, rc::kOk}};
    // Commands 1 to 5 reach the queue as hold, release, cancel, restart and purge, as the record
    // below shows. A control the queue refuses still reaches the fake's record: the second release
    // and the purge both fail, yet both appear there.
    for (const auto& c : cases) EXPECT_EQ(office.ControlJob(id, c.command), c.code) << c.command;
    // A job of another printer's queue answers kNoSuchJob.
    EXPECT_EQ(office.ControlJob(other, 3), rc::kNoSuchJob);
    FakePrinterSystem::Job record;
    ASSERT_TRUE(printers_->GetJob(id, &record));
    EXPECT_EQ(record.controls, (std::vector<JobControl>{JobControl::kHold, JobControl::kRelease,
                                                        JobControl::kRelease, JobControl::kCancel,
                                                        JobControl::kPurge, JobControl::kRestart}));
}

}  // namespace
