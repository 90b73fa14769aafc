// The print loop on its own, over a bound printer, its settings and a recording document: the
// scale and the place of pages of several sizes on the sheet, the sheets of one and of two pages,
// the printer's paper made to match a page printed one to one, the spooler's failures and the
// cancel as the page answers them, and the document started, replaced and ended.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/output/print_loop.h"
#include "engine/output/printer_codes.h"
#include "engine_fakes.h"

namespace {

using namespace kp;
using namespace plat;

// The office printer without custom sizes, so that a page of a size it does not list has no
// paper; at 600 dpi an A4 sheet is 4961 x 7016 pixels with its printable corner at (100, 100).
PrinterCapabilities OfficeCaps() {
    PrinterCapabilities c = fakes::OfficeCaps();
    // Zeroing all four custom limits leaves the printer only its listed papers, so a page size
    // outside that list has no paper to match.
    c.customMinWidth = c.customMinLength = c.customMaxWidth = c.customMaxLength = 0;
    return c;
}

// What the document was asked, in order, and what it answers.
struct DocScript {
    // Each call the document receives adds one line, prefixed with the document's name, and tests
    // compare the whole vector, so both order and count matter.
    std::vector<std::string> log;
    // The answers of StartDoc, StartPage, EndPage and EndDoc; 0 lets the call pass, and a case
    // sets an rc code to make that step fail.
    int32_t startDoc = 0;
    int32_t startPage = 0;
    int32_t endPage = 0;
    int32_t endDoc = 0;
    // What Reset answers; false makes the loop's attempt to put the printer's paper to a page's
    // size fail.
    bool reset = true;
    // Run inside StartPage and EndPage before their answer is returned, so a case can raise the
    // cancel at exactly that step.
    std::function<void()> onStartPage;
    std::function<void()> onEndPage;
    // Filled by SetAbortProc, so a test can call the procedure the loop installed on the document
    // it started.
    std::function<bool()> abortProc;
};

// A printer document that logs every call into a shared DocScript and answers from it; every
// document a test makes shares the fixture's one script, so changing an answer affects them all.
class FakeDocument : public PrinterDocument {
  public:
    // The device context is built once from the page measured when the document is made; Reset
    // only logs, so the context keeps that geometry.
    FakeDocument(const PageGeometry& page, DocScript& script, std::string name)
        : dc_(Info(page)), s_(script), name_(std::move(name)) {}
    DeviceContext* dc() override { return &dc_; }
    bool Reset(const PageGeometry& page, const DevMode& dm) override {
        Log("reset " + std::to_string(page.physicalWidth) + "x" +
            std::to_string(page.physicalHeight) + " paper " + std::to_string(dm.dmPaperSize));
        return s_.reset;
    }
    // The job number is always 41, which is what the test of a replacing document checks JobNumber
    // against.
    int32_t StartDoc(const std::string& title, int32_t* jobId) override {
        Log("startdoc " + title);
        *jobId = 41;
        return s_.startDoc;
    }
    int32_t StartPage() override {
        Log("startpage");
        if (s_.onStartPage) s_.onStartPage();
        return s_.startPage;
    }
    int32_t EndPage() override {
        Log("endpage");
        if (s_.onEndPage) s_.onEndPage();
        return s_.endPage;
    }
    int32_t EndDoc() override {
        Log("enddoc");
        return s_.endDoc;
    }
    int32_t AbortDoc() override {
        Log("abortdoc");
        return 0;
    }
    // The procedure goes into the script rather than the document, so the test reaches it without
    // holding the document, which the loop owns once started.
    void SetAbortProc(std::function<bool()> proc) override { s_.abortProc = std::move(proc); }

  private:
    // The name prefix tells a second document's lines ("2:...") from the first's; with the default
    // empty name, lines compare bare.
    void Log(const std::string& line) { s_.log.push_back(name_ + line); }
    // The physical size and printable offsets are copied onto the pixel info, so the loop sees the
    // sheet's printable corner offset on the paper and places pages relative to it.
    static DeviceInfo Info(const PageGeometry& page) {
        DeviceInfo info =
            DeviceInfo::ForPixels(page.horzRes, page.vertRes, page.dpiX, kDtRasPrinter);
        info.physicalWidth = page.physicalWidth;
        info.physicalHeight = page.physicalHeight;
        info.physicalOffsetX = page.offsetX;
        info.physicalOffsetY = page.offsetY;
        return info;
    }
    InfoDc dc_;
    DocScript& s_;
    std::string name_;
};

// A page of given paper; it may act while it draws, and notes where it was drawn.
struct FakePage : PageSource {
    // Code 9 with 2100 x 2970 upright is the record's default paper after SetUp, so a page left at
    // these defaults needs no reset. Sizes are in tenths of a millimetre, as the 0.1 mm match case
    // shows.
    int16_t code = 9;
    int32_t width = 2100, length = 2970;
    int16_t orientation = 1;
    bool report = true;
    // A nonzero Check answer is returned as the page's failure before the page is ever locked.
    int32_t check = 0;
    // Paper still writes all four outputs when it fails; only its result says false.
    bool paperFails = false;
    int32_t drawResult = 0;
    // Every test expects unlocks to equal locks, whatever path the page took.
    int32_t locks = 0, unlocks = 0, draws = 0;
    // The viewport origin at the moment of drawing, i.e. where the page's corner lands on the
    // sheet.
    std::vector<POINT> drawnAt;
    std::function<void()> whileDrawing;
    int32_t Check() override { return check; }
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    bool Paper(int16_t* c, int32_t* w, int32_t* l, int16_t* o) override {
        *c = code;
        *w = width;
        *l = length;
        *o = orientation;
        return !paperFails;
    }
    // The two values only tell which kind of page answered a paper failure; the loop is expected
    // to pass them through unchanged.
    int32_t PaperError() const override { return report ? -13000 : -13001; }
    bool IsReport() const override { return report; }
    // The origin is noted before whileDrawing runs, so a cancel raised while drawing cannot move
    // it; the draw result is returned after the hook.
    int32_t Draw(DeviceContext* dc) override {
        ++draws;
        drawnAt.push_back(dc->GetViewportOrgEx());
        if (whileDrawing) whileDrawing();
        return drawResult;
    }
};

// The five layout settings a case varies; SetLayout copies them one for one into the editor's
// layout.
struct Layout {
    bool scalePrint, fit, multi;
    int16_t multiLayout, align;
    uint16_t scale;
};

class PrintLoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PrinterModel model = CodePrinter("Office", OfficeCaps());
        // The defaults are copied before the model is moved into the binding, since the moved-from
        // model may no longer hold them.
        const DevMode defaults = model.defaults;
        printer_.Bind(std::move(model));
        printer_.AdoptLimits();
        // ASSERT stops SetUp on failure, so no test runs against settings that did not apply.
        ASSERT_EQ(settings_.Apply(defaults), rc::kOk);
    }

    void SetLayout(const Layout& l) {
        PrinterSettingsEditor::LayoutSettings& s = settings_.Layout();
        s.scalePrint = l.scalePrint;
        s.scalePaperFit = l.fit;
        s.multiPrint = l.multi;
        s.multiPrintLayout = l.multiLayout;
        s.scalePrintLayout = l.align;
        s.scale = l.scale;
    }
    // The page is measured from the settings current at creation; EXPECT_TRUE is used because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::unique_ptr<PrinterDocument> NewDocument(const std::string& name = "") {
        PageGeometry page;
        EXPECT_TRUE(MeasurePage(printer_.Model(), *settings_.Current(), &page));
        return std::make_unique<FakeDocument>(page, doc_, name);
    }
    // A document reset to the current record and started, as the job opens one.
    void Open() {
        // Reset before start, so the document carries the current record's paper when the spooler
        // sees it.
        std::unique_ptr<PrinterDocument> doc = NewDocument();
        ASSERT_EQ(loop_.ResetDocument(doc.get()), rc::kOk);
        // On success the loop holds the document, so the test reaches it afterwards only through
        // loop_.Document().
        ASSERT_EQ(loop_.StartDocument(doc, "t"), rc::kOk);
        // Cleared so a test's log starts with the first call after the document opened.
        doc_.log.clear();
    }
    // A page as the job prints it: counted once printed.
    int32_t Print(PageSource& page) {
        // Only a page that printed is counted; DocumentEnds relies on this to tell a document with
        // no page, which gets one blank sheet, from one with a printed page.
        const int32_t code = loop_.RunPage(page);
        if (code == rc::kOk) loop_.CountPage();
        return code;
    }
    int32_t Lines(const std::string& line) const {
        int32_t n = 0;
        // The comparison adds 1 for each exact match and 0 otherwise.
        for (const auto& l : doc_.log) n += l == line;
        return n;
    }

    // Members are built in declaration order: settings_ needs printer_, and loop_, last, needs
    // printer_, settings_, lock_ and the callbacks over cancelled_ and resets_.
    PrinterBinding printer_;
    PrinterSettingsEditor settings_{printer_};
    std::recursive_mutex lock_;
    std::atomic<bool> cancelled_{false};
    int32_t resets_ = 0;
    DocScript doc_;
    // The loop's three callbacks: the first reports the cancel; the second counts a reset and
    // resets the loop's own current document to the record; the third, installed as the document's
    // abort procedure, says to go on until the cancel.
    PrintLoop loop_{{printer_, settings_, lock_, [this] { return cancelled_.load(); },
                     [this] {
                         ++resets_;
                         // This runs only when the loop calls it, by which time loop_ is fully
                         // built.
                         return loop_.ResetDocument(loop_.Document());
                     },
                     [this] { return !cancelled_.load(); }}};
};

// ---------------------------------------------------------------------------------------------
// Scale and place

TEST_F(PrintLoopTest, ScaleAndOriginOfPagesOfEachSize) {
    // One case per layout: a page's size and orientation, whether it goes on a sheet's second
    // half, and the scale, origin and page extent expected. A4 at 600 dpi is 4961 x 7016 pixels,
    // A5 3496 x 4961, A3 7016 x 9921.
    struct {
        Layout layout;
        int32_t w, l;
        int16_t o;
        bool secondHalf;
        int32_t scale;
        POINT origin;
        SIZE extent;
        const char* why;
    } cases[] = {
        {.layout = {.scalePrint = false,
                    .fit = true,
                    .multi = false,
                    .multiLayout = 1,
                    .align = 2,
                    .scale = 50},
         .w = 2970,
         .l = 4200,
         .o = 1,
         .secondHalf = false,
         .scale = 100,
         .origin = {-100, -100},
         .extent = {7016, 9921},
         .why = "one to one: the page's corner on the paper's"},
        {.layout = {.scalePrint = true,
                    .fit = false,
                    .multi = false,
                    .multiLayout = 1,
                    .align = 1,
                    .scale = 50},
         .w = 1480,
         .l = 2100,
         .o = 1,
         .secondHalf = false,
         .scale = 50,
         .origin = {-100, -100},
         .extent = {3496, 4961},
         .why = "the given scale, top left"},
        {.layout = {.scalePrint = true,
                    .fit = true,
                    .multi = false,
                    .multiLayout = 1,
                    .align = 2,
                    .scale = 100},
         .w = 1480,
         .l = 2100,
         .o = 1,
         .secondHalf = false,
         .scale = 141,
         .origin = {-84, -90},
         .extent = {3496, 4961},
         .why = "A5 fitted to A4 by its length, centred"},
        {.layout = {.scalePrint = true,
                    .fit = true,
                    .multi = false,
                    .multiLayout = 1,
                    .align = 1,
                    .scale = 100},
         .w = 2100,
         .l = 2970,
         .o = 2,
         .secondHalf = false,
         .scale = 71,
         .origin = {-100, -100},
         .extent = {7016, 4961},
         .why = "landscape A4 fitted by its width; the extent turns with it"},
        {.layout = {.scalePrint = true,
                    .fit = true,
                    .multi = false,
                    .multiLayout = 1,
                    .align = 2,
                    .scale = 100},
         .w = 2100,
         .l = 2970,
         .o = 2,
         .secondHalf = false,
         .scale = 71,
         .origin = {-110, 1647},
         .extent = {7016, 4961},
         .why = "landscape centred: a page wider than the sheet by a hair"},
        {.layout = {.scalePrint = true,
                    .fit = true,
                    .multi = true,
                    .multiLayout = 2,
                    .align = 3,
                    .scale = 100},
         .w = 2970,
         .l = 4200,
         .o = 1,
         .secondHalf = false,
         .scale = 35,
         .origin = {1152, -64},
         .extent = {7016, 9921},
         .why = "A3 two above each other: the first sits on the centre line"},
        {.layout = {.scalePrint = true,
                    .fit = true,
                    .multi = true,
                    .multiLayout = 2,
                    .align = 3,
                    .scale = 100},
         .w = 2970,
         .l = 4200,
         .o = 1,
         .secondHalf = true,
         .scale = 35,
         .origin = {1152, 3408},
         .extent = {7016, 9921},
         .why = "the second hangs from it"},
        {.layout = {.scalePrint = false,
                    .fit = false,
                    .multi = true,
                    .multiLayout = 1,
                    .align = 2,
                    .scale = 100},
         .w = 1480,
         .l = 2100,
         .o = 1,
         .secondHalf = true,
         .scale = 100,
         .origin = {2381, -100},
         .extent = {3496, 4961},
         .why = "two side by side unscaled: the right half's corner"},
    };
    for (const auto& c : cases) {
        SetLayout(c.layout);
        Open();
        // One page run first leaves the sheet half full, so the asked origin is for its second
        // half.
        if (c.secondHalf) {
            FakePage first;
            ASSERT_EQ(loop_.RunPage(first), rc::kOk) << c.why;
        }
        const int32_t s = loop_.ComputePrintScale(c.w, c.l, c.o);
        EXPECT_EQ(s, c.scale) << c.why;
        // The context is scaled by s percent, as for drawing, before the origin is asked, so the
        // origin is computed under the scale just found.
        loop_.Dc()->SetMapMode(kMmAnisotropic);
        loop_.Dc()->SetWindowExtEx(100, 100);
        loop_.Dc()->SetViewportExtEx(s, s);
        POINT origin{};
        ASSERT_EQ(loop_.ComputePrintOrigin(c.w, c.l, c.o, &origin), rc::kOk) << c.why;
        EXPECT_EQ(origin.x, c.origin.x) << c.why;
        EXPECT_EQ(origin.y, c.origin.y) << c.why;
        EXPECT_EQ(loop_.PageExtent().cx, c.extent.cx) << c.why;
        EXPECT_EQ(loop_.PageExtent().cy, c.extent.cy) << c.why;
        // Each case abandons its document, so the next case opens a fresh one with its own layout.
        ASSERT_EQ(loop_.EndDocument(false), rc::kOk);
    }
}

TEST_F(PrintLoopTest, NoDocumentNoOrigin) {
    POINT origin{7, 7};
    // With no document started, the origin is refused as not ready and the point is left as it
    // was.
    EXPECT_EQ(loop_.ComputePrintOrigin(2100, 2970, 1, &origin), rc::kNotReady);
    EXPECT_EQ(origin.x, 7);
    FakePage page;
    EXPECT_EQ(loop_.RunPage(page), rc::kNotReady);
    EXPECT_EQ(page.draws, 0);
    // The page is never drawn, and any lock it took is released.
    EXPECT_EQ(page.unlocks, page.locks);
}

// ---------------------------------------------------------------------------------------------
// Sheets

TEST_F(PrintLoopTest, TwoPagesToASheet) {
    SetLayout({.scalePrint = false,
               .fit = false,
               .multi = true,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    Open();
    FakePage page;
    // In two-to-a-sheet mode a sheet starts with its first page and ends only after its second, so
    // three pages give start, end, start.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(loop_.RunPage(page), rc::kOk);
    EXPECT_EQ(doc_.log, (std::vector<std::string>{"startpage", "endpage", "startpage"}));
    EXPECT_EQ(page.drawnAt[0].x, -100) << "left half";
    EXPECT_EQ(page.drawnAt[1].x, 2381) << "right half";
    EXPECT_EQ(page.drawnAt[2].x, -100) << "the next sheet's left half";

    // Settings changed under the open document end the half-full sheet: the next page starts
    // a sheet of its own, on its first half.
    ASSERT_EQ(loop_.EndSheet(), rc::kOk);
    EXPECT_EQ(doc_.log.back(), "endpage");
    // A second EndSheet with no sheet open is a no-op, leaving the count of ended sheets at two.
    ASSERT_EQ(loop_.EndSheet(), rc::kOk) << "no sheet open: nothing to end";
    EXPECT_EQ(Lines("endpage"), 2);
    ASSERT_EQ(loop_.RunPage(page), rc::kOk);
    EXPECT_EQ(page.drawnAt[3].x, -100);
    EXPECT_EQ(doc_.log.back(), "startpage");

    // The end of the document ends the half-full sheet; no blank sheet is added.
    doc_.log.clear();
    ASSERT_EQ(loop_.EndDocument(true), rc::kOk);
    EXPECT_EQ(doc_.log, (std::vector<std::string>{"endpage", "enddoc"}));
}

TEST_F(PrintLoopTest, DocumentEnds) {
    struct {
        // Pages printed before the end, whether the document is delivered or abandoned, the end
        // answers scripted, and the log and code expected.
        int pages;
        bool deliver;
        int32_t endPage, endDoc;
        std::vector<std::string> log;
        int32_t code;
        const char* why;
    } cases[] = {
        {.pages = 0,
         .deliver = true,
         .endPage = 0,
         .endDoc = 0,
         .log = {"startpage", "endpage", "enddoc"},
         .code = rc::kOk,
         .why = "one blank sheet"},
        {.pages = 1,
         .deliver = true,
         .endPage = 0,
         .endDoc = 0,
         .log = {"enddoc"},
         .code = rc::kOk,
         .why = "the page's sheet is ended already"},
        {.pages = 1,
         .deliver = false,
         .endPage = 0,
         .endDoc = 0,
         .log = {"abortdoc"},
         .code = rc::kOk,
         .why = "aborted"},
        {.pages = 0,
         .deliver = true,
         .endPage = 0,
         .endDoc = rc::kQueueFull,
         .log = {"startpage", "endpage", "enddoc"},
         .code = rc::kQueueFull,
         .why = "the spooler refuses"},
    };
    for (const auto& c : cases) {
        SetLayout({.scalePrint = false,
                   .fit = false,
                   .multi = false,
                   .multiLayout = 1,
                   .align = 1,
                   .scale = 100});
        Open();
        FakePage page;
        // Print counts each page, so EndDocument sees how many were printed.
        for (int i = 0; i < c.pages; ++i) ASSERT_EQ(Print(page), rc::kOk);
        doc_.log.clear();
        // The answers are set only after printing, so they reach only the calls made by
        // EndDocument.
        doc_.endPage = c.endPage;
        doc_.endDoc = c.endDoc;
        EXPECT_EQ(loop_.EndDocument(c.deliver), c.code) << c.why;
        EXPECT_EQ(doc_.log, c.log) << c.why;
        // A fresh script clears answers and hooks before the next case opens a document.
        doc_ = DocScript{};
    }

    // A sheet left open whose end fails: the document still goes to the spooler, and the
    // answer is the document's failure.
    SetLayout({.scalePrint = false,
               .fit = false,
               .multi = true,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    Open();
    FakePage page;
    ASSERT_EQ(loop_.RunPage(page), rc::kOk);
    doc_.endPage = rc::kQueueFull;
    // The failing sheet's end is reported as the document's failure rather than as the sheet's own
    // code.
    EXPECT_EQ(loop_.EndDocument(true), rc::kDocumentFailed);
    EXPECT_EQ(doc_.log.back(), "enddoc");
}

// ---------------------------------------------------------------------------------------------
// The spooler's failures and the cancel

TEST_F(PrintLoopTest, PageFailuresAsThePageAnswers) {
    // Which step of a page is made to fail; kNone fails nothing, and only the cancel can act.
    enum Step { kNone, kCheck, kPaper, kZeroWidth, kStartPage, kEndPage, kDraw };
    // Against a raised cancel, a refused sheet and a report's -1 from drawing become
    // kJobCancelled, a failed sheet end becomes kOk, a recorded page's -1 stays its own, and a
    // page that drew well still answers kJobCancelled.
    struct {
        Step step;
        int32_t code;
        bool report;
        bool cancelDuring;
        int32_t answer;
        int32_t draws;
        const char* why;
    } cases[] = {
        {.step = kCheck,
         .code = -7,
         .report = true,
         .cancelDuring = false,
         .answer = -7,
         .draws = 0,
         .why = "not a report"},
        {.step = kPaper,
         .code = 0,
         .report = true,
         .cancelDuring = false,
         .answer = -13000,
         .draws = 0,
         .why = "the report cannot say its paper"},
        {.step = kPaper,
         .code = 0,
         .report = false,
         .cancelDuring = false,
         .answer = -13001,
         .draws = 0,
         .why = "a recorded page without its record"},
        {.step = kZeroWidth,
         .code = 0,
         .report = true,
         .cancelDuring = false,
         .answer = -13000,
         .draws = 0,
         .why = "a page without width"},
        {.step = kStartPage,
         .code = rc::kNoSpoolSpace,
         .report = true,
         .cancelDuring = false,
         .answer = rc::kNoSpoolSpace,
         .draws = 0,
         .why = "no sheet"},
        {.step = kStartPage,
         .code = rc::kNoSpoolSpace,
         .report = true,
         .cancelDuring = true,
         .answer = rc::kJobCancelled,
         .draws = 0,
         .why = "no sheet, cancelled meanwhile"},
        {.step = kEndPage,
         .code = rc::kPageFailed,
         .report = true,
         .cancelDuring = false,
         .answer = rc::kPageFailed,
         .draws = 1,
         .why = "the sheet's end fails"},
        {.step = kEndPage,
         .code = rc::kPageFailed,
         .report = true,
         .cancelDuring = true,
         .answer = rc::kOk,
         .draws = 1,
         .why = "the cancel stopped the sheet"},
        {.step = kDraw,
         .code = -7,
         .report = true,
         .cancelDuring = false,
         .answer = -7,
         .draws = 1,
         .why = "the draw's own failure"},
        {.step = kDraw,
         .code = -1,
         .report = true,
         .cancelDuring = true,
         .answer = rc::kJobCancelled,
         .draws = 1,
         .why = "a report stopped by the cancel"},
        {.step = kDraw,
         .code = -1,
         .report = false,
         .cancelDuring = true,
         .answer = -1,
         .draws = 1,
         .why = "a recorded page's -1 is its own"},
        {.step = kNone,
         .code = 0,
         .report = true,
         .cancelDuring = true,
         .answer = rc::kJobCancelled,
         .draws = 1,
         .why = "drawn, but cancelled meanwhile"},
    };
    for (const auto& c : cases) {
        SetLayout({.scalePrint = false,
                   .fit = false,
                   .multi = false,
                   .multiLayout = 1,
                   .align = 1,
                   .scale = 100});
        // The flag is cleared first, since a previous case may have left it raised.
        cancelled_ = false;
        Open();
        FakePage page;
        page.report = c.report;
        // Sets the cancel to the case's flag when the hook fires, so with cancelDuring false it
        // does nothing.
        const auto cancel = [&] { cancelled_ = c.cancelDuring; };
        switch (c.step) {
            case kCheck:
                page.check = c.code;
                break;
            case kPaper:
                page.paperFails = true;
                break;
            case kZeroWidth:
                page.width = 0;
                break;
            case kStartPage:
                doc_.startPage = c.code;
                doc_.onStartPage = cancel;
                break;
            case kEndPage:
                doc_.endPage = c.code;
                doc_.onEndPage = cancel;
                break;
            case kDraw:
                page.drawResult = c.code;
                // A failing draw also installs the cancel hook, shared with kNone.
                [[fallthrough]];
            case kNone:
                page.whileDrawing = cancel;
                break;
        }
        EXPECT_EQ(loop_.RunPage(page), c.answer) << c.why;
        EXPECT_EQ(page.draws, c.draws) << c.why;
        EXPECT_EQ(page.unlocks, page.locks) << c.why;
        // Check comes before the lock, so only a failing Check leaves the page unlocked; a paper
        // failure happens after locking.
        EXPECT_EQ(page.locks, c.step == kCheck ? 0 : 1) << c.why << ": locked only once checked";
        // The script is reset before ending, so the abandonment runs with default answers and no
        // hooks.
        doc_ = DocScript{};
        ASSERT_EQ(loop_.EndDocument(false), rc::kOk);
    }
}

TEST_F(PrintLoopTest, AbortProcedureStopsTheDocument) {
    SetLayout({.scalePrint = false,
               .fit = false,
               .multi = false,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    Open();
    ASSERT_TRUE(doc_.abortProc) << "the job's abort procedure goes on the started document";
    FakePage page;
    // Calling the installed procedure while the page draws shows it answers true until the cancel
    // flag is raised and false afterwards.
    page.whileDrawing = [&] {
        EXPECT_TRUE(doc_.abortProc()) << "goes on before the cancel";
        cancelled_ = true;
        EXPECT_FALSE(doc_.abortProc()) << "stops after it";
    };
    EXPECT_EQ(loop_.RunPage(page), rc::kJobCancelled);
    // The cancelled page's sheet is left open and ended only when the document is abandoned.
    EXPECT_EQ(Lines("endpage"), 0) << "the stopped page's sheet is not ended";
    doc_.log.clear();
    EXPECT_EQ(loop_.EndDocument(false), rc::kOk);
    EXPECT_EQ(doc_.log, (std::vector<std::string>{"endpage", "abortdoc"}));
}

TEST_F(PrintLoopTest, StartedDocumentReplacesTheOldOne) {
    SetLayout({.scalePrint = false,
               .fit = false,
               .multi = true,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    Open();
    PrinterDocument* const first = loop_.Document();
    FakePage page;
    ASSERT_EQ(loop_.RunPage(page), rc::kOk);  // a half-full sheet stays open

    // The refused and the replacing document both use the shared script; the "2:" prefix tells
    // their log lines from the first document's bare ones.
    std::unique_ptr<PrinterDocument> refused = NewDocument("2:");
    // Refusing StartDoc through the shared script refuses the new document, while the first one
    // stays the loop's current document.
    doc_.startDoc = rc::kQueueFull;
    EXPECT_EQ(loop_.StartDocument(refused, "t"), rc::kQueueFull);
    EXPECT_TRUE(refused != nullptr) << "a document that did not start stays with the caller";
    EXPECT_EQ(loop_.Document(), first);

    doc_.startDoc = 0;
    doc_.log.clear();
    std::unique_ptr<PrinterDocument> second = NewDocument("2:");
    PrinterDocument* const started = second.get();
    // The log shows the new document starting before the old one's open sheet is ended and its job
    // abandoned.
    ASSERT_EQ(loop_.StartDocument(second, "t"), rc::kOk);
    EXPECT_EQ(doc_.log, (std::vector<std::string>{"2:startdoc t", "endpage", "abortdoc"}))
        << "the old document's sheet and job are given up once the new one has started";
    EXPECT_EQ(loop_.Document(), started);
    EXPECT_EQ(loop_.JobNumber(), 41);
    // The new document starts with no pages counted, and its first page goes on a first half even
    // though the old sheet was half full.
    EXPECT_EQ(loop_.PageCount(), 0u);
    ASSERT_EQ(loop_.RunPage(page), rc::kOk);
    EXPECT_EQ(page.drawnAt.back().x, -100) << "a new document starts on a first half";
}

// ---------------------------------------------------------------------------------------------
// The paper of a page printed one to one

TEST_F(PrintLoopTest, PrinterPaperFollowsThePage) {
    struct {
        int16_t code;
        int32_t w, l;
        int16_t o;
        bool resetWorks;
        int32_t answer;
        // Code 300 is expected to map to 258 by its size; code 256 is a user size, found among the
        // listed papers by size within a tenth of a millimetre.
        int16_t paper;  // the record's paper after the page
        int32_t resets;
        const char* why;
    } cases[] = {
        {.code = 9,
         .w = 2100,
         .l = 2970,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kOk,
         .paper = 9,
         .resets = 0,
         .why = "the record's paper: no reset"},
        {.code = 8,
         .w = 2970,
         .l = 4200,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kOk,
         .paper = 8,
         .resets = 1,
         .why = "A3 is listed"},
        {.code = 9,
         .w = 2100,
         .l = 2970,
         .o = 2,
         .resetWorks = true,
         .answer = rc::kOk,
         .paper = 9,
         .resets = 1,
         .why = "the same paper turned"},
        {.code = 300,
         .w = 1230,
         .l = 2340,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kOk,
         .paper = 258,
         .resets = 1,
         .why = "a code above 256 by its size"},
        {.code = 256,
         .w = 2101,
         .l = 2969,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kOk,
         .paper = 9,
         .resets = 1,
         .why = "a user size found within 0.1 mm"},
        {.code = 256,
         .w = 1500,
         .l = 2000,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kUnknownPaper,
         .paper = 9,
         .resets = 0,
         .why = "no paper that size"},
        {.code = 5,
         .w = 2159,
         .l = 3556,
         .o = 1,
         .resetWorks = true,
         .answer = rc::kUnknownPaper,
         .paper = 9,
         .resets = 0,
         .why = "a code the printer lacks"},
        {.code = 8,
         .w = 2970,
         .l = 4200,
         .o = 1,
         .resetWorks = false,
         .answer = rc::kResetFailed,
         .paper = 9,
         .resets = 1,
         .why = "refused: the record keeps A4"},
    };
    // Printed one to one, so the printer's paper must follow each page's size and orientation.
    SetLayout({.scalePrint = false,
               .fit = false,
               .multi = false,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    for (const auto& c : cases) {
        Open();
        ASSERT_EQ(settings_.Current()->dmPaperSize, 9);
        // resets_ counts only calls of the loop's reset callback, so the reset done by Open is not
        // counted.
        resets_ = 0;
        // The shared script decides whether the document accepts the reset.
        doc_.reset = c.resetWorks;
        FakePage page;
        page.code = c.code;
        page.width = c.w;
        page.length = c.l;
        page.orientation = c.o;
        EXPECT_EQ(loop_.RunPage(page), c.answer) << c.why;
        EXPECT_EQ(settings_.Current()->dmPaperSize, c.paper) << c.why;
        EXPECT_EQ(resets_, c.resets) << c.why;
        if (c.answer == rc::kOk) {
            EXPECT_EQ(settings_.Current()->dmOrientation, c.o) << c.why;
            // After a reset the context is one to one again: a viewport extent of 100 per 100
            // window units.
            EXPECT_EQ(loop_.Dc()->GetViewportExtEx().cx, 100) << c.why << ": one to one again";
        } else {
            // A page whose paper could not be matched or set is never drawn.
            EXPECT_EQ(page.draws, 0) << c.why;
        }
        // Back to A4 upright for the next page.
        doc_.reset = true;
        settings_.Current()->dmPaperSize = 9;
        settings_.Current()->dmOrientation = 1;
        ASSERT_EQ(loop_.ResetDocument(loop_.Document()), rc::kOk);
        ASSERT_EQ(loop_.EndDocument(false), rc::kOk);
    }

    // Scaled, the page needs no paper of its size.
    SetLayout({.scalePrint = true,
               .fit = true,
               .multi = false,
               .multiLayout = 1,
               .align = 1,
               .scale = 100});
    // With fitting on, the odd 1500 x 2000 user size prints without a matching paper, and the
    // record keeps A4.
    Open();
    FakePage odd;
    odd.code = 256;
    odd.width = 1500;
    odd.length = 2000;
    EXPECT_EQ(loop_.RunPage(odd), rc::kOk);
    EXPECT_EQ(settings_.Current()->dmPaperSize, 9);
}

}  // namespace
