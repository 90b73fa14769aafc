// Queues as installers meet them, at the engine's side of the printer system: the names a queue
// gives (or does not give) its papers and trays, a queue without any paper list, a queue that
// takes no jobs, and the spooled document's job, whose paper is its first page's and which goes
// when the queue refuses its document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/output/printer_document.h"
#include "engine/output/printer_select_dialog.h"
#include "engine/output/printer_settings.h"
#include "platform/printing/printers.h"

namespace {

using namespace kp;
using namespace plat;

MediaInfo Media(const char* media, const char* name, int32_t width, int32_t length) {
    MediaInfo m;
    m.media = media;
    m.name = name;
    m.width = width;
    m.length = length;
    m.left = m.top = m.right = m.bottom = 423;
    return m;
}

const CodedPaper* PaperOf(const PrinterModel& model, const std::string& media) {
    for (const auto& p : model.papers) {
        if (p.media == media) return &p;
    }
    return nullptr;
}

// The queue's own names stand; where it has none (its keyword, or nothing), the standard
// papers and the common trays have the names a Japanese user knows.
TEST(PrinterQueues, NamesOfPapersAndTrays) {
    PrinterCapabilities caps;
    caps.media = {Media("jpn_chou3_120x235mm", "Envelope Chou3", 12000, 23500),
                  Media("jpn_hagaki_100x148mm", "", 10000, 14800),
                  Media("jpn_oufuku_148x200mm", "jpn_oufuku_148x200mm", 20000, 14800),
                  Media("jpn_chou4_90x205mm", "", 9000, 20500),
                  Media("jpn_you4_105x235mm", "", 10500, 23500),
                  Media("jis_b5_182x257mm", "", 18200, 25700),
                  Media("oe_odd_123x234mm", "", 12300, 23400)};
    caps.defaultMedia = "jis_b5_182x257mm";
    caps.sources = {{"auto", ""},         {"tray-1", "tray-1"},         {"tray-2", ""},
                    {"manual", "manual"}, {"tray-3", "Lower Cassette"}, {"roll-9", ""}};
    caps.resolutions = {{600, 600}};
    const PrinterModel model = CodePrinter("Q", caps);
    const struct {
        const char* media;
        const char* name;
    } papers[] = {
        {"jpn_chou3_120x235mm", "Envelope Chou3"},  // the queue's own
        {"jpn_hagaki_100x148mm", "はがき"},
        {"jpn_oufuku_148x200mm", "往復はがき (回転)"},  // upright: the turned one of the table
        {"jpn_chou4_90x205mm", "長形4号"},
        {"jpn_you4_105x235mm", "洋形4号"},
        {"jis_b5_182x257mm", "B5 (JIS)"},
        {"oe_odd_123x234mm", "123x234mm"},  // no standard paper: the size its name gives
    };
    for (const auto& c : papers) {
        const CodedPaper* p = PaperOf(model, c.media);
        ASSERT_NE(p, nullptr) << c.media;
        EXPECT_EQ(p->name, c.name) << c.media;
    }
    std::vector<std::string> trays;
    for (const auto& s : model.sources) trays.push_back(s.name);
    EXPECT_EQ(trays, (std::vector<std::string>{"自動", "トレイ1", "トレイ2", "手差し",
                                               "Lower Cassette", "roll-9"}));
}

// A name longer than a paper's 63 bytes (or a tray's 23) is cut between characters.
TEST(PrinterQueues, LongNamesAreCutBetweenCharacters) {
    PrinterCapabilities caps;
    std::string longName;
    for (int i = 0; i < 30; ++i) longName += "用";  // 3 bytes each
    caps.media = {Media("iso_a4_210x297mm", longName.c_str(), 21000, 29700)};
    caps.sources = {{"tray-1", longName}};
    const PrinterModel model = CodePrinter("Q", caps);
    EXPECT_EQ(model.papers.front().name, longName.substr(0, 63));
    EXPECT_EQ(model.sources.front().name, longName.substr(0, 21));
}

// A queue without papers (a class whose members say nothing, a raw queue, a broken PPD) offers
// the whole standard table, each paper under its own code, starts on A4 and can be measured.
TEST(PrinterQueues, AQueueWithoutPapersOffersTheTable) {
    PrinterCapabilities caps;  // nothing at all, as a raw queue answers
    const PrinterModel model = CodePrinter("raw", caps);
    ASSERT_EQ(model.papers.size(), 116u);  // 1-47 and 50-118
    const struct {
        uint16_t code;
        int32_t width, length;
        const char* name;
    } rows[] = {{1, 2159, 2794, "レター"},   {2, 2159, 2794, "レター スモール"},
                {9, 2100, 2970, "A4"},       {12, 2570, 3640, "B4 (JIS)"},
                {43, 1000, 1480, "はがき"},  {69, 2000, 1480, "往復はがき"},
                {73, 1200, 2350, "長形3号"}, {91, 1050, 2350, "洋形4号"}};
    for (const auto& r : rows) {
        const CodedPaper* p = nullptr;
        for (const auto& x : model.papers) {
            if (x.code == r.code) p = &x;
        }
        ASSERT_NE(p, nullptr) << r.code;
        EXPECT_EQ(p->width, r.width) << r.code;
        EXPECT_EQ(p->length, r.length) << r.code;
        EXPECT_EQ(p->name, r.name) << r.code;
        EXPECT_FALSE(p->media.empty()) << r.code;
    }
    EXPECT_EQ(PaperOf(model, "iso_a4_210x297mm")->code, 9);
    EXPECT_EQ(model.defaults.dmPaperSize, 9);
    PageGeometry page;
    EXPECT_TRUE(MeasurePage(model, model.defaults, &page));
    EXPECT_EQ(JobOptionsFor(model, model.defaults).front(),
              (std::pair<std::string, std::string>{"media", "iso_a4_210x297mm"}));
}

// The status a queue shows in the printer selection dialog.
TEST(PrinterQueues, StatusOfAQueue) {
    const struct {
        int32_t state;
        bool accepting;
        std::vector<std::string> reasons;
        const char* shown;
    } rows[] = {
        {kPrinterIdle, true, {}, "準備完了"},
        {kPrinterIdle, false, {}, "利用不可"},  // rejects jobs
        {kPrinterStopped, true, {"paused"}, "一時停止"},
        {kPrinterStopped, false, {}, "不明"},  // two bits at once
        {kPrinterProcessing, true, {}, "印刷中"},
    };
    for (const auto& r : rows) {
        PrinterCapabilities caps;
        caps.state = r.state;
        caps.accepting = r.accepting;
        caps.stateReasons = r.reasons;
        EXPECT_STREQ(PrinterSelectDialog::StatusText(PrinterStatusBits(caps)), r.shown)
            << r.state << " " << r.accepting;
    }
}

// Copies come collated; one copy asks for nothing of the kind.
TEST(PrinterQueues, CopiesGoCollated) {
    PrinterCapabilities caps;
    caps.media = {Media("iso_a4_210x297mm", "A4", 21000, 29700)};
    caps.copiesMax = 99;
    const PrinterModel model = CodePrinter("Q", caps);
    DevMode dm = model.defaults;
    const auto has = [](const JobOptions& o, const char* name, const char* value) {
        for (const auto& [n, v] : o) {
            if (n == name && v == value) return true;
        }
        return false;
    };
    dm.dmCopies = 3;
    EXPECT_TRUE(has(JobOptionsFor(model, dm), "copies", "3"));
    EXPECT_TRUE(has(JobOptionsFor(model, dm), "multiple-document-handling",
                    "separate-documents-collated-copies"));
    dm.dmCopies = 1;
    EXPECT_FALSE(has(JobOptionsFor(model, dm), "multiple-document-handling",
                     "separate-documents-collated-copies"));
}

class SpooledJob : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_ = std::make_shared<FakePrinterSystem>();
        SetPrinterSystem(fake_);
        PrinterCapabilities caps;
        caps.media = {Media("iso_a4_210x297mm", "A4", 21000, 29700),
                      Media("jis_b4_257x364mm", "B4", 25700, 36400)};
        caps.defaultMedia = "iso_a4_210x297mm";
        caps.resolutions = {{300, 300}};
        model_ = CodePrinter("Q", caps);
        fake_->SetCapabilities("Q", caps);
    }
    void TearDown() override { SetPrinterSystem(nullptr); }

    DevMode On(int16_t paper) const {
        DevMode dm = model_.defaults;
        dm.dmPaperSize = paper;
        return MergeDevMode(model_, dm);
    }
    PageGeometry Page(const DevMode& dm) const {
        PageGeometry page;
        EXPECT_TRUE(MeasurePage(model_, dm, &page));
        return page;
    }
    std::string MediaOf(int32_t job) const {
        FakePrinterSystem::Job j;
        if (!fake_->GetJob(job, &j)) return "no job";
        for (const auto& [n, v] : j.options) {
            if (n == "media") return v;
        }
        return "";
    }
    // One page on the paper given, as the print loop sets it up.
    void PageOn(PrinterDocument& doc, int16_t paper) {
        const DevMode dm = On(paper);
        ASSERT_TRUE(doc.Reset(Page(dm), dm));
        ASSERT_EQ(doc.StartPage(), 0);
        ASSERT_EQ(doc.EndPage(), 0);
    }

    std::shared_ptr<FakePrinterSystem> fake_;
    PrinterModel model_;
};

// The job is made before any page says its paper, on the printer's default (A4); a B4 first page
// makes it a B4 job. Pages that change paper later leave the job on its first page's paper.
TEST_F(SpooledJob, TheJobAsksForItsFirstPagesPaper) {
    const DevMode a4 = On(9);
    auto doc = MakeSpooledDocument("Q", model_, Page(a4), a4);
    int32_t job = 0;
    ASSERT_EQ(doc->StartDoc("paper", &job), 0);
    EXPECT_EQ(MediaOf(job), "iso_a4_210x297mm");
    PageOn(*doc, 12);
    EXPECT_EQ(MediaOf(job), "jis_b4_257x364mm");
    PageOn(*doc, 9);
    EXPECT_EQ(MediaOf(job), "jis_b4_257x364mm");
    ASSERT_EQ(doc->EndDoc(), 0);
    FakePrinterSystem::Job j;
    ASSERT_TRUE(fake_->GetJob(job, &j));
    EXPECT_TRUE(j.submitted);
    EXPECT_EQ(MediaOf(job), "jis_b4_257x364mm");
}

// A document the queue refuses takes its job with it: nothing stays held in the queue.
TEST_F(SpooledJob, ARefusedDocumentCancelsItsJob) {
    const DevMode a4 = On(9);
    auto doc = MakeSpooledDocument("Q", model_, Page(a4), a4);
    int32_t job = 0;
    ASSERT_EQ(doc->StartDoc("refused", &job), 0);
    PageOn(*doc, 9);
    fake_->FailNextSubmit(PrintError::kFailed);
    EXPECT_NE(doc->EndDoc(), 0);
    FakePrinterSystem::Job j;
    ASSERT_TRUE(fake_->GetJob(job, &j));
    EXPECT_EQ(j.state.state, kJobCanceled);
}

}  // namespace
