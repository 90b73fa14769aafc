// The printer job over the scripted printer system and a recording document: capabilities coded
// into paper and source numbers, the settings record checked against the printer, the members
// by state, pending edits and their refusals, the document's opening and closing, job status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/module.h"
#include "engine/core/report.h"
#include "engine/include/kpengn_members.h"
#include "engine/output/printer_job.h"
#include "engine/output/printer_settings.h"
#include "engine_fakes.h"
#include "platform/gdi/handles.h"

namespace {

using namespace kp;
using namespace plat;

using fakes::OfficeCaps;

// ---------------------------------------------------------------------------------------------
// The recording document

// Holds a page at its start while shut, so that a test acts while a page is printing without
// guessing how long a page takes. Open, it lets every page through.
class PageGate {
  public:
    // Shutting also forgets an earlier hold, so a later WaitHeld succeeds only for a page that
    // reaches the gate after this call.
    void Shut() {
        std::lock_guard guard(lock_);
        open_ = false;
        held_ = false;
    }
    // The flag is set under the lock and the waiters are woken after it is released; a page
    // waiting in Pass then goes on.
    void Open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // On the print thread. A test that never opens the gate fails on its own checks; the page
    // goes on after a while rather than hang the run.
    void Pass() {
        // held_ is set and announced before the wait, so a test blocked in WaitHeld wakes while
        // this page is still held. With the gate open the wait returns at once.
        std::unique_lock guard(lock_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(30), [this] { return open_; });
    }
    // True once a page has reached the gate.
    bool WaitHeld() {
        std::unique_lock guard(lock_);
        // Answers false after ten seconds without a held page, which the callers turn into a
        // failed assertion.
        return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return held_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    bool held_ = false;
};

// Script shared by every recording document and the tests: the results the document's calls
// return, the log of those calls, the gate, and the abort procedure the job hands over.
struct DocScript {
    std::vector<std::string> log;
    PageGate gate;
    // Close and the application's end wait for the page on the caller's thread and tell no one
    // when they begin to, so the test that calls them while a page prints holds it this long.
    std::atomic<int> startPageMs{0};
    // Return codes of StartDoc, EndDoc and AbortDoc; a test sets one to a failure code to see the
    // job pass it on.
    int32_t startDoc = 0;
    int32_t endDoc = 0;
    int32_t abortDoc = 0;
    // Handed to the job by StartDoc as the spooler's job id, which JobNumber then reads back.
    int32_t nextJob = 41;
    // With make false the document factory builds no document; with reset false every Reset
    // reports failure.
    bool make = true;
    bool reset = true;
    // Set by the job through SetAbortProc; the tests call it to see whether the job would go on.
    std::function<bool()> abortProc;
};
// A single static script, so the documents made inside the engine and the test see the same state.
// Nothing but ResetScript clears it, so each test resets it before use.
DocScript& D() {
    static DocScript d;
    return d;
}
// Every field goes back to its start value. The gate is opened so that a page still held from an
// earlier test is let through.
void ResetScript() {
    D().log.clear();
    D().gate.Open();
    D().startPageMs = 0;
    D().startDoc = D().endDoc = D().abortDoc = 0;
    D().nextJob = 41;
    D().make = D().reset = true;
    D().abortProc = nullptr;
}

class RecordingDocument : public PrinterDocument {
  public:
    // The device context is an information context built from the measured page, so what the job
    // reads from it matches the page it asked for.
    explicit RecordingDocument(const PageGeometry& page) : dc_(Info(page)) {}
    DeviceContext* dc() override { return &dc_; }
    // Logs the page's physical size in device pixels and the paper code, which shows the tests
    // when the job resets the document for another paper.
    bool Reset(const PageGeometry& page, const DevMode& dm) override {
        D().log.push_back("reset " + std::to_string(page.physicalWidth) + "x" +
                          std::to_string(page.physicalHeight) + " paper " +
                          std::to_string(dm.dmPaperSize));
        return D().reset;
    }
    int32_t StartDoc(const std::string& title, int32_t* jobId) override {
        D().log.push_back("startdoc " + title);
        *jobId = D().nextJob;
        return D().startDoc;
    }
    // The optional delay comes before the gate, so a page can be both slowed and held.
    int32_t StartPage() override {
        if (D().startPageMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(D().startPageMs));
        D().gate.Pass();
        D().log.push_back("startpage");
        return 0;
    }
    int32_t EndPage() override {
        D().log.push_back("endpage");
        return 0;
    }
    int32_t EndDoc() override {
        D().log.push_back("enddoc");
        return D().endDoc;
    }
    int32_t AbortDoc() override {
        D().log.push_back("abortdoc");
        return D().abortDoc;
    }
    void SetAbortProc(std::function<bool()> proc) override { D().abortProc = std::move(proc); }

  private:
    // ForPixels sets the device up from the printable resolution and the dpi. The physical size
    // and offsets are then taken from the page, so the context also reports the whole sheet.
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
};

// Installed as the engine's document factory; it ignores the printer name, model and settings and
// builds the document from the page geometry alone.
std::unique_ptr<PrinterDocument> MakeRecordingDocument(const std::string&, const PrinterModel&,
                                                       const PageGeometry& page, const DevMode&) {
    if (!D().make) return nullptr;
    return std::make_unique<RecordingDocument>(page);
}

// ---------------------------------------------------------------------------------------------
// Fixture

int moduleToken;

class PrinterJobTest : public ::testing::Test {
  protected:
    // The order matters: first the script and fakes are reset and the fake printer system with its
    // capabilities is installed. Then the application is created with the printer-job and report
    // services and the recording document factory. It is given its site before any test makes
    // children.
    void SetUp() override {
        ResetScript();
        // The fake control state goes back to its default, so an earlier test's settings do not
        // carry over.
        fakes::Control() = {};
        SetControlLibraryLoader(&fakes::kFakeLoader);
        printers_ = std::make_shared<FakePrinterSystem>();
        printers_->SetPrinters(fakes::ThreePrinters());
        printers_->SetCapabilities("Office", OfficeCaps());
        SetPrinterSystem(printers_);
        EngineServices services;
        services.children.newPrinterJob = NewPrinterJob;
        services.children.openPrinterJob = OpenPrinterJob;
        AddReportServices(services);
        services.printerDocument = MakeRecordingDocument;
        InitModule(&moduleToken);
        // CreateEngineObject hands the application out through an untyped pointer; the cast passes
        // through Unknown to reach ApplicationObject.
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out), 0);
        app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
        app_->Site().SetSite(1);
    }
    // Removes the module token and the installed services; app_ is not released here.
    void TearDown() override {
        InitModule(nullptr);
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
    }

    // Calls the application's CreatePrinter method with the name as a BSTR, and frees the argument
    // afterwards. job is set to the returned object, or to null when none came back; the call's
    // own code is returned.
    int32_t CreateJob(const char16_t* name, PrinterJobObject** job) {
        Variant arg = VariantBstr(BstrAlloc(name));
        InvokeArgs args{&arg, 1};
        Variant result{};
        const int32_t code =
            app_->Invoke(KPM_APPLICATION_CREATE_PRINTER, kInvokeMethod, &args, &result);
        BstrFree(arg.bstrVal);
        *job = result.pdispVal
                   ? static_cast<PrinterJobObject*>(static_cast<ScriptableObject*>(result.pdispVal))
                   : nullptr;
        return code;
    }
    // Creates the job for "Office", the one printer SetUp gave capabilities to.
    PrinterJobObject* Office() {
        PrinterJobObject* job = nullptr;
        EXPECT_EQ(CreateJob(u"Office", &job), 0);
        return job;
    }
    // Put and Get run one member through Invoke, with a single value or none. Get empties the
    // result first, so a failed get leaves an empty variant.
    static int32_t Put(PrinterJobObject* job, int32_t id, Variant v) {
        InvokeArgs args{&v, 1};
        Variant result{};
        return job->Invoke(id, kInvokePut, &args, &result);
    }
    static int32_t Get(PrinterJobObject* job, int32_t id, Variant* out) {
        *out = Variant{};
        return job->Invoke(id, kInvokeGet, nullptr, out);
    }
    // Runs a method; when the caller wants no result, a local variant takes it.
    static int32_t Call(PrinterJobObject* job, int32_t id, std::vector<Variant> args,
                        Variant* out = nullptr) {
        Variant local{};
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        return job->Invoke(id, kInvokeMethod, &block, out ? out : &local);
    }
    // Opens the document without a cancel dialog.
    static int32_t OpenDoc(PrinterJobObject* job) {
        // The argument 0 stands for no parent window; a number that is no window, such as 12345,
        // is refused with kBadArgument.
        EXPECT_EQ(Put(job, KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false)), 0);
        return Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)});
    }
    // Wraps a raw pointer as a VT_PTR variant, the form in which GetDevMode and SetDevMode take
    // their record.
    static Variant Ptr(void* p) {
        Variant v{};
        v.vt = VT_PTR;
        v.byref = p;
        return v;
    }

    std::shared_ptr<FakePrinterSystem> printers_;
    ApplicationObject* app_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Coding of the capabilities

TEST(PrinterCoding, StandardPaperCodesBySize) {
    // Sizes are in tenths of a millimetre, and 0 means no standard code. The tolerance is one
    // tenth each way: 2099 by 2971 is A4, 2098 by 2970 is not. Where several papers share Letter's
    // size, code 1 is the answer. A size wider than long, 2350 by 1050, finds code 92 as it
    // stands.
    struct {
        int32_t w, l;
        uint16_t code;
        const char* why;
    } cases[] = {
        {2100, 2970, 9, "A4"},
        {2099, 2971, 9, "A4 within 0.1 mm each way"},
        {2098, 2970, 0, "0.2 mm off is no A4"},
        {2970, 4200, 8, "A3"},
        {2159, 2794, 1, "Letter before its look-alikes"},
        {1820, 2570, 13, "JIS B5"},
        {1000, 1480, 43, "postcard"},
        {2350, 1050, 92, "the turned You #4 (the table's corrected size)"},
        {1230, 2340, 0, "no standard size"},
    };
    // A size matching no paper in the table answers 0, as the odd 1230 by 2340 does.
    for (const auto& c : cases) EXPECT_EQ(StandardPaperCode(c.w, c.l), c.code) << c.why;
}

// Papers as CUPS lists them, with the sizes a driver's whole points convert to.
TEST(PrinterCoding, PapersByTheirMediaName) {
    // Widths come in hundredths of a millimetre, as the queue reported them; coded sizes are in
    // tenths. A size in the media name is coded instead of the measured one, so 20990 by 29704
    // becomes 2100 by 2970. Without a size in the name, a measured size within 1 mm of a standard
    // paper takes that paper's code and exact size: 27990 by 43230 becomes 2794 by 4318. One
    // further off keeps its own size in tenths, with code 0.
    const struct {
        const char* media;
        int32_t width, length;  // 0.01 mm, as the queue converted them
        uint16_t code;
        int32_t codedWidth, codedLength;  // 0.1 mm
        const char* why;
    } cases[] = {
        {"iso_a4_210x297mm", 20990, 29704, 9, 2100, 2970, "595 x 842 points"},
        {"iso_a3_297x420mm", 29704, 42016, 8, 2970, 4200, "842 x 1191 points: 1.6 mm long"},
        {"jis_b4_257x364mm", 25717, 36407, 12, 2570, 3640, "729 x 1032 points"},
        {"jis_b5_182x257mm", 18203, 25717, 13, 1820, 2570, "516 x 729 points"},
        {"na_letter_8.5x11in", 21590, 27940, 1, 2159, 2794, "Letter before its look-alikes"},
        {"na_legal_8.5x14in", 21590, 35560, 5, 2159, 3556, "Legal"},
        {"iso_b5_176x250mm", 17600, 25000, 34, 1760, 2500, "ISO B5 is not JIS B5"},
        {"om_square_220x220mm", 22000, 22000, 47, 2200, 2200, "a standard size by another name"},
        {"Tabloid-ish", 27990, 43230, 3, 2794, 4318, "no size in the name: within 1 mm"},
        {"Near A4", 21110, 29700, 0, 2111, 2970, "no size in the name: 1.1 mm off"},
        {"oe_odd_123x234mm", 12300, 23400, 0, 1230, 2340, "no standard paper"},
    };
    // A size in the name that is a standard size takes that standard code under another name too,
    // as the 220 mm square does. ISO B5 and JIS B5 keep codes of their own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MediaInfo m;
        m.media = c.media;
        m.width = c.width;
        m.length = c.length;
        const CodedSize size = StandardPaperOf(m);
        EXPECT_EQ(size.code, c.code);
        EXPECT_EQ(size.width, c.codedWidth);
        EXPECT_EQ(size.length, c.codedLength);
    }
}

TEST(PrinterCoding, PapersSourcesAndDefaults) {
    // Codes follow the media in the capabilities' order: standard papers take their own codes, the
    // others take codes from 257 up, and the user size 256 is appended after them.
    const PrinterModel m = CodePrinter("Office", OfficeCaps());
    std::vector<uint16_t> codes;
    for (const auto& p : m.papers) codes.push_back(p.code);
    // The second A4 and the odd size take codes of their own; the user size comes last.
    EXPECT_EQ(codes, (std::vector<uint16_t>{9, 8, 1, 257, 258, 256}));
    // papers[4] is the odd size, kept at its own width in tenths of a millimetre.
    EXPECT_EQ(m.papers[4].width, 1230);
    std::vector<int16_t> sources;
    for (const auto& s : m.sources) sources.push_back(s.code);
    // Of the four sources only the last takes a code from 257 up.
    EXPECT_EQ(sources, (std::vector<int16_t>{7, 1, 4, 257}));
    EXPECT_EQ(m.fields, kDmOrientation | kDmPaperSize | kDmPaperWidth | kDmPaperLength | kDmCopies |
                            kDmDefaultSource | kDmPrintQuality | kDmYResolution | kDmColor);
    // The defaults are the coded forms of the printer's defaults; dmSize is the record's fixed
    // size, which SetDevMode later checks a host's record against.
    EXPECT_EQ(m.defaults.dmPaperSize, 9);
    EXPECT_EQ(m.defaults.dmDefaultSource, 7);
    EXPECT_EQ(m.defaults.dmPrintQuality, 600);
    EXPECT_EQ(m.defaults.dmSize, 156);
    EXPECT_EQ(m.copiesLimit, 99);
    // Limits are in tenths of a millimetre, like the paper sizes.
    EXPECT_EQ(m.minWidth, 1000);
    EXPECT_EQ(m.maxLength, 4200);
}

// Each case edits its own copy of the defaults and checks the merged result. A value the printer
// cannot take falls back to the default. Copies are clamped instead: 500 becomes the limit 99 and
// -3 becomes 1. A positive quality must be a listed resolution, while a negative one passes
// unchanged.
TEST(PrinterCoding, MergeChecksEveryField) {
    const PrinterModel m = CodePrinter("Office", OfficeCaps());
    struct Case {
        void (*edit)(DevMode&);
        void (*check)(const DevMode&);
        const char* why;
    } cases[] = {
        {[](DevMode& d) { d.dmOrientation = 3; },
         [](const DevMode& d) { EXPECT_EQ(d.dmOrientation, 1); },
         "orientation 3 takes the default"},
        {[](DevMode& d) { d.dmPaperSize = 11; },
         [](const DevMode& d) { EXPECT_EQ(d.dmPaperSize, 9); }, "A5 is not among the papers"},
        {[](DevMode& d) {
             d.dmPaperSize = 8;
             d.dmPaperWidth = 1;
         },
         [](const DevMode& d) { EXPECT_EQ(d.dmPaperWidth, 2970); },
         "a standard paper gets its own size"},
        {[](DevMode& d) {
             // User size 256 with a width and length inside the custom extents is kept as given.
             d.dmPaperSize = 256;
             d.dmPaperWidth = 1500;
             d.dmPaperLength = 2000;
         },
         [](const DevMode& d) {
             EXPECT_EQ(d.dmPaperSize, 256);
             EXPECT_EQ(d.dmPaperWidth, 1500);
         },
         "a user size inside the extents"},
        {[](DevMode& d) {
             // A width of 500 is below the minimum width of 1000, so the whole paper falls back to
             // the default A4.
             d.dmPaperSize = 256;
             d.dmPaperWidth = 500;
             d.dmPaperLength = 2000;
         },
         [](const DevMode& d) { EXPECT_EQ(d.dmPaperSize, 9); }, "a user size below the extents"},
        {[](DevMode& d) { d.dmCopies = 500; }, [](const DevMode& d) { EXPECT_EQ(d.dmCopies, 99); },
         "copies above the limit"},
        {[](DevMode& d) { d.dmCopies = -3; }, [](const DevMode& d) { EXPECT_EQ(d.dmCopies, 1); },
         "copies below 1"},
        {[](DevMode& d) { d.dmPrintQuality = 1200; },
         [](const DevMode& d) { EXPECT_EQ(d.dmPrintQuality, 600); }, "an unknown resolution"},
        {[](DevMode& d) { d.dmPrintQuality = -4; },
         [](const DevMode& d) { EXPECT_EQ(d.dmPrintQuality, -4); }, "a quality keeps"},
        {[](DevMode& d) { d.dmDefaultSource = 3; },
         [](const DevMode& d) { EXPECT_EQ(d.dmDefaultSource, 7); }, "a source the printer lacks"},
        {[](DevMode& d) {
             // dmFields marks which members the merge reads; with none marked, the orientation 2
             // is not read and the default 1 stays.
             d.dmFields = 0;
             d.dmOrientation = 2;
         },
         [](const DevMode& d) { EXPECT_EQ(d.dmOrientation, 1); }, "unmarked fields are not taken"},
    };
    // SCOPED_TRACE comes before the check, so a failing expectation inside it names its case.
    for (const auto& c : cases) {
        DevMode d = m.defaults;
        c.edit(d);
        SCOPED_TRACE(c.why);
        c.check(MergeDevMode(m, d));
    }
}

TEST(PrinterCoding, PageAndJobOptions) {
    const PrinterModel m = CodePrinter("Office", OfficeCaps());
    DevMode d = m.defaults;
    PageGeometry g;
    ASSERT_TRUE(MeasurePage(m, d, &g));
    // 210 mm is 8.27 inches, and at 600 dpi that is 4960.6 pixels, rounded to 4961; 297 mm gives
    // 7015.7, so 7016.
    EXPECT_EQ(g.physicalWidth, 4961);  // 210 mm at 600 dpi
    EXPECT_EQ(g.physicalHeight, 7016);
    // 100 pixels at 600 dpi is a sixth of an inch, 4.23 mm. The printable width loses the offset
    // on both sides: 4961 - 200.
    EXPECT_EQ(g.offsetX, 100);  // 4.23 mm
    EXPECT_EQ(g.horzRes, 4961 - 200);
    d.dmOrientation = 2;
    ASSERT_TRUE(MeasurePage(m, d, &g));
    EXPECT_EQ(g.physicalWidth, 7016) << "landscape turns the page";
    // With no resolution in the record, in the model or in its defaults, MeasurePage refuses.
    d.dmPrintQuality = 0;
    d.dmYResolution = 0;
    PrinterModel noRes = m;
    noRes.resolutions.clear();
    noRes.defaults.dmPrintQuality = 0;
    EXPECT_FALSE(MeasurePage(noRes, d, &g)) << "no resolution: no page, no division by zero";

    // The user size of 1005 by 1480 tenths is named as 100.5 by 148 mm. Three copies add the
    // collated handling that a single copy leaves out. A negative quality is sent as
    // print-quality, not as a resolution.
    DevMode user = m.defaults;
    user.dmPaperSize = 256;
    user.dmPaperWidth = 1005;
    user.dmPaperLength = 1480;
    user.dmCopies = 3;
    user.dmDefaultSource = 257;
    user.dmColor = 1;
    user.dmPrintQuality = -1;
    EXPECT_EQ(JobOptionsFor(m, user),
              (JobOptions{{"media", "Custom.100.5x148mm"},
                          {"media-source", "tray-9"},
                          {"copies", "3"},
                          {"multiple-document-handling", "separate-documents-collated-copies"},
                          {"print-color-mode", "monochrome"},
                          {"print-quality", "3"}}));
    // The defaults send the media's own name and the default resolution as printer-resolution.
    EXPECT_EQ(JobOptionsFor(m, m.defaults), (JobOptions{{"media", "iso_a4_210x297mm"},
                                                        {"media-source", "auto"},
                                                        {"copies", "1"},
                                                        {"print-color-mode", "monochrome"},
                                                        {"printer-resolution", "600x600dpi"}}));
}

// ---------------------------------------------------------------------------------------------
// Creation and the members by state

TEST_F(PrinterJobTest, NamesMatchWholeAndWithoutCase) {
    PrinterJobObject* job = nullptr;
    // Names compare without case, but the job keeps the spelling the host gave, as the PrinterName
    // read below shows. A job made by the application reads Status 16.
    EXPECT_EQ(CreateJob(u"office", &job), 0);
    ASSERT_NE(job, nullptr);
    Variant v;
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_STATUS, &v), 0);
    EXPECT_EQ(v.uiVal, 16);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PRINTER_NAME, &v), 0);
    EXPECT_EQ(std::u16string(BstrView(v.bstrVal)), u"office");
    VariantClear(&v);
    EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 1u);
    // Only whole names match: a prefix and a longer name both fail, and the failed call sets job
    // to null.
    EXPECT_EQ(CreateJob(u"Offic", &job), rc::kNoSuchPrinter);
    EXPECT_EQ(CreateJob(u"Office2", &job), rc::kNoSuchPrinter);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 1u) << "failed jobs are destroyed";
    // A printer that does not answer its capability query cannot be opened.
    EXPECT_EQ(CreateJob(u"Label/small", &job), rc::kPrinterOpenFailed);

    // A job made directly, not through the application, stays in state 1, where Status answers and
    // the printer's members refuse.
    PrinterJobObject fresh;
    EXPECT_EQ(Get(&fresh, KPM_PRINTER_JOB_STATUS, &v), 0);
    EXPECT_EQ(v.uiVal, 1) << "Status answers in state 1";
    EXPECT_EQ(Get(&fresh, KPM_PRINTER_JOB_PAPER_SIZE, &v), rc::kWrongState);
    EXPECT_EQ(Get(&fresh, KPM_PRINTER_JOB_PRINTER_NAME, &v), rc::kWrongState);
}

TEST_F(PrinterJobTest, ReadsCapabilitiesAndMeasures) {
    PrinterJobObject* job = Office();
    Variant v;
    const struct {
        int32_t id;
        int32_t value;
    } gets[] = {
        {KPM_PRINTER_JOB_SUPPORT_PAPERS, 6},
        {KPM_PRINTER_JOB_SUPPORT_SOURCES, 4},
        {KPM_PRINTER_JOB_INFO_SIZE, 156},
        {KPM_PRINTER_JOB_MIN_PAPER_WIDTH, 1000},
        {KPM_PRINTER_JOB_MIN_PAPER_LENGTH, 1480},
        {KPM_PRINTER_JOB_MAX_PAPER_WIDTH, 2970},
        {KPM_PRINTER_JOB_MAX_PAPER_LENGTH, 4200},
        {KPM_PRINTER_JOB_PAPER_SIZE, 9},
        {KPM_PRINTER_JOB_PAPER_WIDTH, 2100},
        {KPM_PRINTER_JOB_PAPER_LENGTH, 2970},
        {KPM_PRINTER_JOB_SOURCE, 7},
        {KPM_PRINTER_JOB_ORIENTATION, 1},
        {KPM_PRINTER_JOB_COPIES, 1},
        {KPM_PRINTER_JOB_QUALITY, 600},
        {KPM_PRINTER_JOB_MIN_TOP_MARGIN, 40},
        {KPM_PRINTER_JOB_MIN_LEFT_MARGIN, 40},
        {KPM_PRINTER_JOB_MIN_BOTTOM_MARGIN, 45},
        {KPM_PRINTER_JOB_MIN_RIGHT_MARGIN, 45},
        {KPM_PRINTER_JOB_SCALE, 100},
        {KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, 1},
    };
    // Members answer either VT_UI2 or a signed 16-bit value, and the check reads the field that
    // matches the variant's type, so one table serves both. The values come from the coded Office
    // model: six papers and four sources, with sizes and limits in tenths of a millimetre.
    for (const auto& g : gets) {
        ASSERT_EQ(Get(job, g.id, &v), 0) << g.id;
        EXPECT_EQ(v.vt == VT_UI2 ? v.uiVal : v.iVal, g.value) << g.id;
    }
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_COPIES_SUPPORTED, &v), 0);
    // A true VARIANT_BOOL is -1.
    EXPECT_EQ(v.boolVal, -1);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_SUPPORTED_FIELDS, &v), 0);
    EXPECT_EQ(v.ulVal, 0x2F0Fu);
    // The HDC member hands out a handle number; DcFromHandle turns it back into the information
    // context, which was measured on the default A4 at 600 dpi.
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_HDC, &v), 0);
    DeviceContext* info = DcFromHandle(v.ulVal);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetDeviceCaps(kPhysicalWidth), 4961);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAGE_COUNT, &v), rc::kWrongState)
        << "PageCount only with a document";
    // The cancel dialog message and the job name have default texts before any put; the job name
    // is the title StartDoc later receives.
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_CANCEL_DLG_MESSAGE, &v), 0);
    EXPECT_EQ(std::u16string(BstrView(v.bstrVal)), u"印刷中です。");
    VariantClear(&v);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_JOB_NAME, &v), 0);
    EXPECT_EQ(std::u16string(BstrView(v.bstrVal)), u"無題");
    VariantClear(&v);
}

TEST_F(PrinterJobTest, PutsByState) {
    PrinterJobObject* job = Office();
    // The three result columns are the answers with the job just made (state 16), with a document
    // open (state 128), and after CancelPrintJob (state 4096). With the document open, only paper
    // size, orientation, scale and the cancel button are still taken. After the cancel, every put
    // answers kJobCancelled.
    struct Case {
        int32_t id;
        Variant value;
        int32_t in16, in128, in4096;
    } cases[] = {
        {KPM_PRINTER_JOB_PAPER_SIZE, VariantI2(8), 0, 0, rc::kJobCancelled},
        {KPM_PRINTER_JOB_ORIENTATION, VariantUI2(2), 0, 0, rc::kJobCancelled},
        {KPM_PRINTER_JOB_COPIES, VariantUI2(2), 0, rc::kWrongState, rc::kJobCancelled},
        {KPM_PRINTER_JOB_COLOR, VariantUI2(2), 0, rc::kWrongState, rc::kJobCancelled},
        {KPM_PRINTER_JOB_ASYNC_MODE, VariantBool(true), 0, rc::kWrongState, rc::kJobCancelled},
        {KPM_PRINTER_JOB_SCALE, VariantUI2(50), 0, 0, rc::kJobCancelled},
        {KPM_PRINTER_JOB_JOB_NAME, VariantBstr(nullptr), 0, rc::kWrongState, rc::kJobCancelled},
        {KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false), 0, rc::kWrongState, rc::kJobCancelled},
        {KPM_PRINTER_JOB_CANCEL_BUTTON, VariantBool(true), 0, 0, rc::kJobCancelled},
        {KPM_PRINTER_JOB_DEV_MODE_PAPER_WIDTH, VariantI2(2100), 0, rc::kWrongState,
         rc::kJobCancelled},
    };
    for (auto& c : cases) EXPECT_EQ(Put(job, c.id, c.value), c.in16) << c.id;
    // The puts of the first round are left pending and would make OpenPrinter refuse with
    // kOpenWithEdits, so they are dropped before opening.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_RESET_PENDING_SETTINGS, {}), 0);
    ASSERT_EQ(OpenDoc(job), 0);
    for (auto& c : cases) EXPECT_EQ(Put(job, c.id, c.value), c.in128) << c.id;
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_RESET_PENDING_SETTINGS, {}), 0);
    // The cancel moves the job with the open document into state 4096.
    EXPECT_EQ(job->CancelPrintJob(), 0);
    for (auto& c : cases) EXPECT_EQ(Put(job, c.id, c.value), c.in4096) << c.id;
    Variant v;
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_JOB_NUMBER, &v), rc::kWrongState)
        << "JobNumber in state 4096";
    EXPECT_EQ(job->CancelPrintJob(), rc::kNotReady) << "cancelled once";
}

TEST_F(PrinterJobTest, PrinterSelectionWithoutTheDialog) {
    PrinterJobObject* job = Office();
    const std::vector<Variant> none = {VariantUI4(0), VariantUI4(0)};
    // With no GUI the dialog cannot be shown, so the call fails and the job stays ready.
    Variant v{};
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, none, &v), rc::kSelectFailed)
        << "no GUI for the dialog";
    EXPECT_EQ(job->State(), kJobReady);
    // The method takes two arguments; with one it answers kBadArgument before any dialog is tried.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, {VariantUI4(0)}, &v), rc::kBadArgument)
        << "two arguments";
    ASSERT_EQ(OpenDoc(job), 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, none, &v), rc::kWrongState);
    EXPECT_EQ(job->CancelPrintJob(), 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, none, &v), rc::kJobCancelled);
    // Closing brings the cancelled job back to ready, so the dialog is tried again.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    // The job's printer has left the printer list meanwhile: no dialog can be prepared.
    printers_->SetPrinters({{"Elsewhere", "", "", false}});
    // The answer differs from kSelectFailed: with the job's printer missing from the list, no
    // dialog is even prepared. The job keeps its printer name all the same.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, none, &v), rc::kSelectNotPrepared);
    EXPECT_EQ(job->State(), kJobReady);
    Get(job, KPM_PRINTER_JOB_PRINTER_NAME, &v);
    EXPECT_EQ(std::u16string(BstrView(v.bstrVal)), u"Office");
    VariantClear(&v);
}

TEST_F(PrinterJobTest, LayoutPutsWaitForUpdateInDocument) {
    PrinterJobObject* job = Office();
    Variant v;
    // The ranges are checked at the put, before any document: a scale of 4 or 1001 is refused
    // while 50, 70 and 100 pass, and so are layout 4 and multi layout 0.
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SCALE, VariantUI2(4)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SCALE, VariantUI2(1001)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, VariantUI2(4)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_MULTI_PRINT_LAYOUT, VariantUI2(0)), rc::kOutOfRange);
    ASSERT_EQ(OpenDoc(job), 0);
    // With a document open the put is accepted but held until UpdateInfo, so Scale still reads the
    // old 100.
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SCALE, VariantUI2(50)), 0);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_SCALE, &v), 0);
    EXPECT_EQ(v.uiVal, 100) << "not before UpdateInfo";
    // A method without a value answers a result of type 1, as hosts are told, not an empty one.
    Variant done{};
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}, &done), 0);
    EXPECT_EQ(done.vt, VT_NULL);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_SCALE, &v), 0);
    EXPECT_EQ(v.uiVal, 50);
    // A put left deferred when the document closes stays deferred through an UpdateInfo with
    // no settings to apply.
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SCALE, VariantUI2(70)), 0);
    // The put of 70 is still pending when the document closes; the UpdateInfo that follows has
    // nothing to apply, so Scale stays at 50.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_SCALE, &v), 0);
    EXPECT_EQ(v.uiVal, 50);
}

TEST_F(PrinterJobTest, PendingEditsAndTheirRefusals) {
    PrinterJobObject* job = Office();
    Variant v;
    // These refusals are checks against the coded model at the put: a width with a standard paper,
    // a paper or source the printer lacks, orientation 3, copies past the limit of 99, a quality
    // that is no resolution, and colour 3. The width's range is checked before the paper, so
    // 20001, above the maximum of 2970, is out of range even while the paper is standard.
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_WIDTH, VariantI2(1500)), rc::kPaperNotInList)
        << "a standard paper";
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_SIZE, VariantI2(11)), rc::kPaperNotInList)
        << "A5 is not listed";
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_SOURCE, VariantI2(3)), rc::kSourceNotInList);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_ORIENTATION, VariantUI2(3)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_COPIES, VariantUI2(100)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_QUALITY, VariantI2(1200)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_COLOR, VariantUI2(3)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_WIDTH, VariantI2(20001)), rc::kOutOfRange);

    // Once the pending paper is 256, width and length are accepted as pending edits too.
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_SIZE, VariantI2(256)), 0);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_WIDTH, VariantI2(1500)), 0)
        << "accepted once the size is user-defined";
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_LENGTH, VariantI2(2000)), 0);
    // OpenPrinter refuses while edits are pending, and SetDevMode refuses with kEditsPending, so
    // the edits must be applied or reset first.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), rc::kOpenWithEdits);
    DevMode dm = *job->CurrentDevMode();
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_DEV_MODE, {Ptr(&dm)}), rc::kEditsPending);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAPER_SIZE, &v), 0);
    EXPECT_EQ(v.iVal, 9) << "nothing applied yet";
    // UpdateInfo applies all pending edits together; 256 and the width 1500 read back only after
    // it.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAPER_SIZE, &v), 0);
    EXPECT_EQ(v.iVal, 256);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAPER_WIDTH, &v), 0);
    EXPECT_EQ(v.iVal, 1500);

    // An orientation alone keeps the user size: zero pending sizes are no edits.
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_ORIENTATION, VariantUI2(2)), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(job->CurrentDevMode()->dmPaperWidth, 1500);
    EXPECT_EQ(job->CurrentDevMode()->dmPaperLength, 2000);
    // In landscape the host's width runs along the paper's length.
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_WIDTH, VariantI2(1800)), 0);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_LENGTH, VariantI2(1200)), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    // In landscape the host's width 1800 lands in the record's length and its length 1200 in the
    // width.
    EXPECT_EQ(job->CurrentDevMode()->dmPaperLength, 1800);
    EXPECT_EQ(job->CurrentDevMode()->dmPaperWidth, 1200);

    // A whole record waits too, and refuses the puts meanwhile.
    dm = job->CurrentDevMode().value();
    dm.dmPaperSize = 8;
    dm.dmOrientation = 1;
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_SET_DEV_MODE, {Ptr(&dm)}), 0);
    // While a whole record waits, every single put answers kReplacementWaiting, whatever member it
    // touches.
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_PAPER_SIZE, VariantI2(9)), rc::kReplacementWaiting);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_COLOR, VariantUI2(2)), rc::kReplacementWaiting);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(job->CurrentDevMode()->dmPaperSize, 8);
    // A standard paper's size comes from the printer, so the record's width of 1200 gives way to
    // A3's 2970.
    EXPECT_EQ(job->CurrentDevMode()->dmPaperWidth, 2970) << "measured from the device";
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0) << "nothing waiting: nothing touched";
}

TEST_F(PrinterJobTest, SettingsRecordExchange) {
    PrinterJobObject* job = Office();
    DevMode out{};
    // GetDevMode copies the current record byte for byte into the caller's buffer; a null pointer
    // answers kDevModeBuffer.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_GET_DEV_MODE, {Ptr(&out)}), 0);
    EXPECT_EQ(DevModeBytes(out), DevModeBytes(*job->CurrentDevMode()));
    EXPECT_EQ(std::string(out.dmDeviceName), "Office");
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_DEV_MODE, {Ptr(nullptr)}), rc::kDevModeBuffer);

    DevMode bad = out;
    // dmSize must equal the record's own size of 156, so 220 is refused; a dmDriverExtra of 9000
    // is refused too, while 64 is accepted.
    bad.dmSize = 220;
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_DEV_MODE, {Ptr(&bad)}), rc::kDevModeBuffer)
        << "not our record's size";
    bad = out;
    bad.dmDriverExtra = 9000;
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_DEV_MODE, {Ptr(&bad)}), rc::kDevModeBuffer)
        << "a driver part too large";
    bad.dmDriverExtra = 64;
    bad.dmCopies = 5;
    // SetDevMode only queues the record; UpdateInfo applies it, taking the copies and dropping the
    // driver part.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_SET_DEV_MODE, {Ptr(&bad)}), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(job->CurrentDevMode()->dmDriverExtra, 0) << "a foreign driver part is dropped";
    EXPECT_EQ(job->CurrentDevMode()->dmCopies, 5);
}

TEST_F(PrinterJobTest, ManyResolutionsLeaveTheTableEmpty) {
    // More than 99 resolutions leave the table empty, as in the binding, so 600 is an unknown
    // resolution although it is the default. Negative qualities need no table and still pass.
    PrinterCapabilities caps = OfficeCaps();
    caps.resolutions.clear();
    for (int i = 1; i <= 100; ++i) caps.resolutions.push_back({i * 10, i * 10});
    caps.defaultResolution = {600, 600};
    printers_->SetCapabilities("Office", caps);
    PrinterJobObject* job = Office();
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_QUALITY, VariantI2(600)), rc::kOutOfRange);
    EXPECT_EQ(Put(job, KPM_PRINTER_JOB_QUALITY, VariantI2(-4)), 0);
}

TEST_F(PrinterJobTest, ListsAndLookups) {
    PrinterJobObject* job = Office();
    Variant v;
    // Indexes start at 0. With papers 9, 8, 1, 257, 258, 256, index 3 is 257 and index 6, the
    // count, is out of range. The four sources 7, 1, 4, 257 work the same way.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER, {VariantUI2(3)}, &v), 0);
    EXPECT_EQ(v.uiVal, 257);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER, {VariantUI2(6)}, &v), rc::kOutOfRange)
        << "index = count";
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER_NAME, {VariantUI2(1)}, &v), 0);
    EXPECT_EQ(std::u16string(BstrView(v.bstrVal)), u"A3");
    VariantClear(&v);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_SOURCE, {VariantUI2(3)}, &v), 0);
    EXPECT_EQ(v.uiVal, 257);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_SOURCE_NAME, {VariantUI2(4)}, &v), rc::kOutOfRange);
    // A size with no paper is no error: the call succeeds and answers -1. GetPaperWidth and
    // GetPaperLength look up by code instead, and an unknown code is an error.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_FIND_PAPER_BY_SIZE, {VariantI2(2101), VariantI2(2969)}, &v),
              0);
    EXPECT_EQ(v.iVal, 9);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_FIND_PAPER_BY_SIZE, {VariantI2(1), VariantI2(1)}, &v), 0);
    EXPECT_EQ(v.iVal, -1);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER_LENGTH, {VariantI2(8)}, &v), 0);
    EXPECT_EQ(v.iVal, 4200);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER_WIDTH, {VariantI2(258)}, &v), 0);
    EXPECT_EQ(v.iVal, 1230);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_PAPER_WIDTH, {VariantI2(70)}, &v), rc::kUnknownPaper);
}

// ---------------------------------------------------------------------------------------------
// The document

TEST_F(PrinterJobTest, OpenAndCloseTheDocument) {
    PrinterJobObject* job = Office();
    Variant v;
    // This process has no QApplication: CancelDlg is on (its default), and the document opens
    // without the dialog; the host cancels through the spooler instead.
    ASSERT_EQ(Get(job, KPM_PRINTER_JOB_CANCEL_DLG, &v), 0);
    EXPECT_NE(v.boolVal, 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0)
        << "no GUI: no cancel dialog, and the document opens all the same";
    // The document is open although no dialog was shown.
    EXPECT_EQ(job->State(), kJobDocumentOpen);
    int32_t spooled = 0;
    // The job is made directly in the fake system, not by this document; SetJobStatus 3 still
    // reaches it as a cancel.
    ASSERT_EQ(printers_->CreateJob("Office", "t", {}, &spooled), PrintError::kOk);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_JOB_STATUS, {VariantUI4(spooled), VariantUI4(3)}), 0)
        << "cancelled through the spooler";
    FakePrinterSystem::Job record;
    ASSERT_TRUE(printers_->GetJob(spooled, &record));
    EXPECT_EQ(record.controls, std::vector<JobControl>{JobControl::kCancel});
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    EXPECT_EQ(job->State(), kJobReady);
    // The log is cleared so the later check sees only the next document's calls.
    ResetScript();
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(12345)}), rc::kBadArgument)
        << "not a window";
    // With no document from the factory, opening answers kNoPrinterDc. A failing StartDoc passes
    // its own code back, after which the job is ready again.
    D().make = false;
    EXPECT_EQ(OpenDoc(job), rc::kNoPrinterDc);
    D().make = true;
    D().startDoc = rc::kQueueFull;
    EXPECT_EQ(OpenDoc(job), rc::kQueueFull);
    EXPECT_EQ(job->State(), kJobReady);
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    EXPECT_EQ(job->State(), kJobDocumentOpen);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_JOB_NUMBER, &v), 0);
    // 41 is the script's nextJob, handed out by StartDoc.
    EXPECT_EQ(v.ulVal, 41u) << "the spooler's job id";
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), rc::kDocumentBusy);
    // The log holds the whole document: the reset for A4 and StartDoc with the default job name
    // come from opening, and the blank sheet and EndDoc from the close.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(D().log, (std::vector<std::string>{"reset 4961x7016 paper 9", "startdoc 無題",
                                                 "startpage", "endpage", "enddoc"}))
        << "a document without pages gets one blank sheet";
    EXPECT_EQ(job->State(), kJobReady);
    // A second close without a document is refused.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), rc::kWrongState);

    // After a cancel the document is aborted whatever JobCancel says; an abort that fails is
    // no success.
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    // After the cancel the abort procedure answers 0. The close then aborts the document and
    // returns the failing AbortDoc's code, yet leaves the job ready.
    ASSERT_EQ(job->CancelPrintJob(), 0);
    EXPECT_EQ(job->AbortProc(), 0);
    D().abortDoc = rc::kDocumentFailed;
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), rc::kDocumentFailed);
    EXPECT_EQ(D().log.back(), "abortdoc");
    EXPECT_EQ(job->State(), kJobReady);
    // The Close method takes the job out of the application's children.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE, {}), 0);
    EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 0u);
}

TEST_F(PrinterJobTest, JobStatusAndControl) {
    PrinterJobObject* job = Office();
    int32_t id = 0;
    ASSERT_EQ(printers_->CreateJob("Office", "t", {}, &id), PrintError::kOk);
    Variant v;
    // The status word codes the fake queue's state for the host: 0x8 for a new job and 0x1080 once
    // it is completed.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(id)}, &v), 0);
    EXPECT_EQ(v.ulVal, 0x8u);
    printers_->SetJobState(id, {kJobCompleted, {}});
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(id)}, &v), 0);
    EXPECT_EQ(v.ulVal, 0x1080u);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(999)}, &v), rc::kNoSuchJob);
    // A command beyond 5 is refused before the queue is asked.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_JOB_STATUS, {VariantUI4(id), VariantUI4(6)}),
              rc::kOutOfRange);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_JOB_STATUS, {VariantUI4(id), VariantUI4(4)}), 0)
        << "restart an ended job";
    // The refused release still reaches the fake's record, after the restart.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_JOB_STATUS, {VariantUI4(id), VariantUI4(2)}),
              rc::kJobControlFailed)
        << "release a job that is not held";
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_SET_JOB_STATUS, {VariantUI4(999), VariantUI4(3)}),
              rc::kNoSuchJob);
    FakePrinterSystem::Job record;
    ASSERT_TRUE(printers_->GetJob(id, &record));
    EXPECT_EQ(record.controls,
              (std::vector<JobControl>{JobControl::kRestart, JobControl::kRelease}));
}

// ---------------------------------------------------------------------------------------------
// The print loop

// A page of given paper that counts its draws; it may act while it draws.
struct FakePage : PageSource {
    // The defaults describe an upright A4 page in tenths of a millimetre.
    int16_t code = 9;
    int32_t width = 2100, length = 2970;
    int16_t orientation = 1;
    bool paperFails = false;
    int32_t draws = 0, locks = 0, unlocks = 0;
    int32_t drawResult = 0;
    std::function<void()> whileDrawing;
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    // Reports the page's paper and fails when paperFails is set; the job then answers with
    // PaperError's code.
    bool Paper(int16_t* c, int32_t* w, int32_t* l, int16_t* o) override {
        *c = code;
        *w = width;
        *l = length;
        *o = orientation;
        return !paperFails;
    }
    // PrintPage returns this value when the paper query fails or gives no width.
    int32_t PaperError() const override { return -13000; }
    bool IsReport() const override { return true; }
    // whileDrawing runs inside the draw, so a test can act while the job is in the middle of a
    // page.
    int32_t Draw(DeviceContext*) override {
        ++draws;
        if (whileDrawing) whileDrawing();
        return drawResult;
    }
};

// The fields follow the order SetLayout puts them in: scaled printing, fit to paper, two pages on
// a sheet, which way the sheet is split, alignment, and the scale in percent.
struct Layout {
    bool scalePrint, fit, multi;
    uint16_t multiLayout, align, scale;
};

// Puts every layout member. Outside a document they apply at once; inside one they wait for
// UpdateInfo.
void SetLayout(PrinterJobObject* job, const Layout& l) {
    auto put = [&](int32_t id, Variant v) {
        InvokeArgs args{&v, 1};
        Variant r{};
        ASSERT_EQ(job->Invoke(id, kInvokePut, &args, &r), 0) << id;
    };
    put(KPM_PRINTER_JOB_SCALE_PRINT, VariantBool(l.scalePrint));
    put(KPM_PRINTER_JOB_SCALE_PAPER_FIT, VariantBool(l.fit));
    put(KPM_PRINTER_JOB_MULTI_PRINT, VariantBool(l.multi));
    put(KPM_PRINTER_JOB_MULTI_PRINT_LAYOUT, VariantUI2(l.multiLayout));
    put(KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, VariantUI2(l.align));
    put(KPM_PRINTER_JOB_SCALE, VariantUI2(l.scale));
}

// Sizes are the report page's paper in tenths of a millimetre; the results are percentages against
// the job's sheet, the default upright A4. Fitting takes the smaller of the width and length
// ratios, rounded so that A3 onto A4, 2100/2970 = 70.7, gives 71; a 20000 square gives 10.5 and so
// 11, a 30000 square exactly 7. With scaling off, every other setting is ignored and the answer is
// 100; without fit the given scale is used as it stands.
TEST_F(PrinterJobTest, ScaleOfThePage) {
    PrinterJobObject* job = Office();
    struct {
        Layout layout;
        int32_t w, l;
        int16_t o;
        int32_t scale;
        const char* why;
    } cases[] = {
        {{false, true, true, 2, 1, 50}, 2100, 2970, 1, 100, "not scaled: one to one"},
        {{true, false, false, 1, 1, 50}, 2100, 2970, 1, 50, "the given scale"},
        {{true, true, false, 1, 1, 100}, 2100, 2970, 1, 100, "A4 fits A4"},
        {{true, true, true, 2, 1, 100}, 2100, 2970, 1, 50, "two above each other: half length"},
        {{true, true, true, 1, 1, 100}, 2100, 2970, 1, 50, "side by side: half width"},
        {{true, true, false, 1, 1, 100}, 2970, 4200, 1, 71, "A3 onto A4"},
        {{true, true, false, 1, 1, 100}, 2100, 2970, 2, 71, "landscape A4 onto upright A4"},
        {{true, true, false, 1, 1, 100}, 20000, 20000, 1, 11, "a huge page"},
        {{true, true, false, 1, 1, 100}, 30000, 30000, 1, 7, "never 0"},
    };
    // One job serves every case; each SetLayout replaces all six members, so no case leans on the
    // one before.
    for (const auto& c : cases) {
        SetLayout(job, c.layout);
        EXPECT_EQ(job->ComputePrintScale(c.w, c.l, c.o), c.scale) << c.why;
    }
}

TEST_F(PrinterJobTest, OriginOfThePage) {
    PrinterJobObject* job = Office();
    // A4 at 600 dpi: 4961 x 7016 pixels, the printable corner at (100, 100); at 50 % the page
    // is 2481 x 3508 pixels, the halves 2481 wide or 3508 high.
    struct {
        Layout layout;
        int16_t o;
        bool secondHalf;
        POINT origin;
        const char* why;
    } cases[] = {
        {{false, false, false, 1, 3, 100},
         1,
         false,
         {-100, -100},
         "paper corner, whatever the alignment"},
        {{false, false, true, 1, 1, 100},
         1,
         false,
         {-100, -100},
         "two-up unscaled: top left of the left half"},
        {{false, false, true, 1, 1, 100}, 1, true, {2381, -100}, "the right half"},
        {{false, false, true, 2, 1, 100}, 1, true, {-100, 3408}, "the lower half"},
        {{true, false, false, 1, 1, 50}, 1, false, {-100, -100}, "top left"},
        {{true, false, false, 1, 2, 50}, 1, false, {1140, 1654}, "centred"},
        {{true, false, false, 1, 3, 50}, 1, false, {1140, 1654}, "centre line alone centres"},
        {{true, false, true, 2, 3, 50},
         1,
         false,
         {1140, -100},
         "layout 2, first half sits on the line"},
        {{true, false, true, 2, 3, 50}, 1, true, {1140, 3408}, "second half hangs from it"},
        {{true, false, true, 1, 3, 50}, 1, false, {-100, 1654}, "layout 1, left of the line"},
        {{true, false, true, 1, 3, 50}, 1, true, {2381, 1654}, "right of the line"},
        {{true, false, true, 1, 2, 50}, 1, true, {2381, 1654}, "centred in the right half"},
        {{true, false, false, 1, 2, 50}, 2, false, {626, 2167}, "a landscape page centred"},
    };
    // Origins are in device pixels from the printable corner, so -100 is the paper's edge. Centred
    // at 50 %: (4961 - 2481) / 2 - 100 = 1140 and (7016 - 3508) / 2 - 100 = 1654. The right half
    // starts at 2481 - 100 = 2381, the lower one at 3508 - 100 = 3408. A landscape page at 50 % is
    // 3508 by 2481 pixels: (4961 - 3508) / 2 = 726, giving 626, and (7016 - 2481) / 2 = 2267,
    // giving 2167.
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    for (const auto& c : cases) {
        SetLayout(job, c.layout);
        ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
        // The half is the one the next page goes to: two pages fill a sheet.
        FakePage page;
        page.orientation = c.o;
        if (c.secondHalf) {
            ASSERT_EQ(job->PrintPage(page), 0);  // fills the first half
        }
        // The document context is set to the case's scale, s device units for each 100 logical
        // ones, before the origin is asked for.
        const int32_t s = job->ComputePrintScale(2100, 2970, c.o);
        job->DocumentDc()->SetMapMode(kMmAnisotropic);
        job->DocumentDc()->SetWindowExtEx(100, 100);
        job->DocumentDc()->SetViewportExtEx(s, s);
        POINT origin{};
        ASSERT_EQ(job->ComputePrintOrigin(2100, 2970, c.o, &origin), 0);
        EXPECT_EQ(origin.x, c.origin.x) << c.why;
        EXPECT_EQ(origin.y, c.origin.y) << c.why;
        // Close the sheet again for the next case.
        ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
        ASSERT_EQ(OpenDoc(job), 0);
    }
}

// The paper matching itself is the binding's (test_printer_binding.cpp); here the print loop's
// answer when no paper fits, and its scaled way round that.
TEST_F(PrinterJobTest, PaperMatching) {
    // Without settable width and length a user size never matches.
    PrinterCapabilities caps = OfficeCaps();
    // Zero extents take the settable sizes away, as on the binding's fixed printer.
    caps.customMaxWidth = caps.customMinWidth = 0;
    printers_->SetCapabilities("Office", caps);
    PrinterJobObject* fixed = Office();
    int16_t user = 256;
    // MatchPaperToReport leaves user size 256 unmatched here.
    EXPECT_FALSE(fixed->MatchPaperToReport(&user, 1500, 2000));
    ASSERT_EQ(OpenDoc(fixed), 0);
    FakePage page;
    page.code = 256;
    page.width = 1500;
    page.length = 2000;
    EXPECT_EQ(fixed->PrintPage(page), rc::kUnknownPaper) << "one to one: no paper fits";
    // Scaled and fitted, the page is drawn on a listed paper, so its unlisted user size no longer
    // stops it. The layout is put in a document, so it needs UpdateInfo.
    SetLayout(fixed, {true, true, false, 1, 1, 100});
    ASSERT_EQ(Call(fixed, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    EXPECT_EQ(fixed->PrintPage(page), 0) << "scaled, it prints";
}

TEST_F(PrinterJobTest, SheetsPagesAndResets) {
    PrinterJobObject* job = Office();
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    FakePage a4;
    // Each page locks its source once and unlocks it once.
    ASSERT_EQ(job->PrintPage(a4), 0);
    EXPECT_EQ(a4.locks, 1);
    EXPECT_EQ(a4.unlocks, 1);
    FakePage a3;
    a3.code = 8;
    a3.width = 2970;
    a3.length = 4200;
    ASSERT_EQ(job->PrintPage(a3), 0);
    Variant v;
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAGE_COUNT, &v), 0);
    EXPECT_EQ(v.ulVal, 2u);
    // A4 is already the paper of the reset at opening, so its page needs no reset. A3 at 600 dpi
    // is 7016 by 9921 pixels, since 420 mm gives 9921.3.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(D().log, (std::vector<std::string>{"reset 4961x7016 paper 9", "startdoc 無題",
                                                 "startpage", "endpage", "reset 7016x9921 paper 8",
                                                 "startpage", "endpage", "enddoc"}))
        << "the same paper needs no reset; A3 does";

    // Two-up: three pages make two sheets, the second half empty.
    SetLayout(job, {false, false, true, 1, 1, 100});
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    // Two pages fill a sheet, so the third starts a second sheet whose second half stays empty
    // when the document closes.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(job->PrintPage(a4), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    int sheets = 0;
    for (const auto& line : D().log) sheets += line == "startpage";
    EXPECT_EQ(sheets, 2);

    // A failed paper query and a failed draw count no page.
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    FakePage broken;
    broken.paperFails = true;
    // A failed paper query answers PaperError's -13000, as does a width of 0, and a failing draw
    // passes its own code on. None of these counts as a page, yet each of the three attempts
    // unlocks the source.
    EXPECT_EQ(job->PrintPage(broken), -13000);
    broken.paperFails = false;
    broken.width = 0;
    EXPECT_EQ(job->PrintPage(broken), -13000) << "a page without width";
    broken.width = 2100;
    broken.drawResult = -7;
    EXPECT_EQ(job->PrintPage(broken), -7);
    EXPECT_EQ(Get(job, KPM_PRINTER_JOB_PAGE_COUNT, &v), 0);
    EXPECT_EQ(v.ulVal, 0u);
    EXPECT_EQ(broken.unlocks, 3);
}

TEST_F(PrinterJobTest, LoopStatesAndCancelMidPage) {
    PrinterJobObject* job = Office();
    FakePage page;
    // Without a document PrintPage refuses before it locks the page.
    EXPECT_EQ(job->PrintPage(page), rc::kWrongState);
    EXPECT_EQ(page.locks, 0);
    ASSERT_EQ(OpenDoc(job), 0);
    // Re-entered while its page prints: refused, nothing changed.
    int32_t inner = 0;
    // A PrintPage from inside another page's draw answers kBusy without locking its own page, and
    // the outer page still succeeds.
    page.whileDrawing = [&] {
        FakePage again;
        inner = job->PrintPage(again);
        EXPECT_EQ(again.locks, 0);
    };
    ASSERT_EQ(job->PrintPage(page), 0);
    EXPECT_EQ(inner, rc::kBusy);
    EXPECT_EQ(job->State(), kJobDocumentOpen);

    // The context's abort procedure goes on until the cancel, and stops the page after it.
    ASSERT_TRUE(D().abortProc);
    // The abort procedure answers true while the job goes on and false once it is cancelled; the
    // page in progress then answers kJobCancelled.
    page.whileDrawing = [&] {
        EXPECT_TRUE(D().abortProc());
        EXPECT_EQ(job->CancelPrintJob(), 0);
        EXPECT_FALSE(D().abortProc());
    };
    EXPECT_EQ(job->PrintPage(page), rc::kJobCancelled);
    EXPECT_EQ(job->State(), kJobCancelled);
    page.whileDrawing = nullptr;
    EXPECT_EQ(job->PrintPage(page), rc::kJobCancelled) << "later pages are refused";
    D().log.clear();
    // Closing a cancelled document aborts it, although true was passed.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(D().log.back(), "abortdoc");
}

// The cancel and the end of a page race: the cancel is never lost.
TEST_F(PrinterJobTest, CancelHammeredAgainstThePageEnd) {
    PrinterJobObject* job = Office();
    // Each of 300 rounds opens a document and lets another thread cancel after a varying number of
    // yields, round % 7, while up to three pages print. A cancel that reports success must always
    // leave the job cancelled.
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(OpenDoc(job), 0);
        std::atomic<bool> go{false};
        int32_t cancelled = -1;
        std::thread canceller([&] {
            // The thread spins until the first page is about to start, so the cancel lands as near
            // it as possible.
            while (!go.load()) {
            }
            for (int i = 0; i < round % 7; ++i) std::this_thread::yield();
            cancelled = job->CancelPrintJob();
        });
        FakePage page;
        go = true;
        for (int i = 0; i < 3 && job->State() != kJobCancelled; ++i) job->PrintPage(page);
        canceller.join();
        if (cancelled == 0) {
            ASSERT_EQ(job->State(), kJobCancelled) << "round " << round;
        }
        // A second cancel makes sure the job is cancelled however the race went. After a
        // successful cancel it answers kNotReady, so its result is not checked. The close then
        // readies the job for the next round.
        job->CancelPrintJob();
        ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Print with a report, at once and on the print thread

// A host's event sink that hands each event to the test.
class Sink final : public ScriptableObject {
  public:
    // Called for each event the application fires at this sink, with the event id and its
    // arguments.
    std::function<void(int32_t, const InvokeArgs*)> onEvent;
    // Answers itself for any interface and keeps no reference count, since the sink lives on the
    // test's stack.
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = this;
        return 0;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return -2; }
    int32_t Invoke(int32_t id, int32_t, const InvokeArgs* args, Variant*) override {
        if (onEvent) onEvent(id, args);
        return 0;
    }
};

TEST_F(PrinterJobTest, PrintsAReport) {
    Variant made{};
    ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_REPORT, kInvokeMethod, nullptr, &made), 0);
    ScriptableObject* report = static_cast<ScriptableObject*>(made.pdispVal);
    PrinterJobObject* job = Office();
    // Print needs an open document.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), rc::kWrongState)
        << "no document";
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    // Without asynchronous mode, Print returns after the report's page, so PageCount is 1 at once;
    // a job passed in place of a report is refused.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(job)}), rc::kBadArgument)
        << "not a report";
    EXPECT_EQ(job->State(), kJobDocumentOpen);
    Variant v;
    ASSERT_EQ(Get(job, KPM_PRINTER_JOB_PAGE_COUNT, &v), 0);
    EXPECT_EQ(v.ulVal, 1u);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_FILE_PRINT, {VariantDispatch(report), VariantUI4(1)}),
              rc::kNotImplemented);
    // Closing with true after a printed page ends with EndDoc.
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(D().log.back(), "enddoc");
}

// The report measures itself on the printer while a document is open; no sheet is started.
TEST_F(PrinterJobTest, DrawReportOnPrinterOnlyInAnOpenDocument) {
    Variant made{};
    ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_REPORT, kInvokeMethod, nullptr, &made), 0);
    ScriptableObject* report = static_cast<ScriptableObject*>(made.pdispVal);
    PrinterJobObject* job = Office();
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_DRAW_REPORT_ON_PRINTER, {VariantDispatch(report)}),
              rc::kWrongState)
        << "no document";
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_DRAW_REPORT_ON_PRINTER, {VariantDispatch(job)}),
              rc::kBadArgument)
        << "not a report";
    // The report measures itself on the printer without starting a sheet: PageCount stays 0 and no
    // log entry begins with startpage, which rfind from position 0 tests.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_DRAW_REPORT_ON_PRINTER, {VariantDispatch(report)}), 0);
    EXPECT_EQ(job->State(), kJobDocumentOpen);
    Variant pages;
    ASSERT_EQ(Get(job, KPM_PRINTER_JOB_PAGE_COUNT, &pages), 0);
    EXPECT_EQ(pages.ulVal, 0u);
    for (const std::string& entry : D().log) EXPECT_NE(entry.rfind("startpage", 0), 0u) << entry;
    ASSERT_EQ(job->CancelPrintJob(), 0);
    // After a cancel the call answers kJobCancelled.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_DRAW_REPORT_ON_PRINTER, {VariantDispatch(report)}),
              rc::kJobCancelled);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
}

TEST_F(PrinterJobTest, AsynchronousPrintAndItsEnd) {
    Variant made{};
    ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_REPORT, kInvokeMethod, nullptr, &made), 0);
    ScriptableObject* report = static_cast<ScriptableObject*>(made.pdispVal);
    PrinterJobObject* job = Office();
    // In asynchronous mode Print answers -10400 as soon as it hands the report over, even to a job
    // without a document. The outcome comes later as the second argument of PrintEnd, whose first
    // argument is the job.
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_ASYNC_MODE, VariantBool(true)), 0);
    ResetScript();
    ASSERT_EQ(OpenDoc(job), 0);

    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> ends;
    Sink sink;
    // The handler records only PrintEnd, under the mutex that waitEnds waits on.
    sink.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id != KPM_EVENT_PRINTER_JOB_PRINT_END) return;
        std::lock_guard guard(m);
        ends.push_back(args->args[1].lVal);
        cv.notify_all();
    };
    uint32_t cookie = 0;
    ASSERT_EQ(app_->Sinks().AdviseSink(&sink, &cookie), 0);
    auto waitEnds = [&](size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return ends.size() >= n; });
    };

    // With the gate shut, the print thread stops at its first StartPage, so the second Print is
    // made while the first is surely printing, and it answers -10402.
    D().gate.Shut();
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10400);
    ASSERT_TRUE(D().gate.WaitHeld());
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10402)
        << "still printing";
    D().gate.Open();
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(ends[0], 0);
    // The thread is free before it fires PrintEnd, so the next page starts at once; a job
    // without a document reports its refusal there.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10400);
    ASSERT_TRUE(waitEnds(2));
    EXPECT_EQ(ends[1], 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    // After the close the call is still accepted; the print thread finds no document and PrintEnd
    // carries kWrongState.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10400);
    ASSERT_TRUE(waitEnds(3));
    EXPECT_EQ(ends[2], rc::kWrongState);

    // A sink that closes the job from inside PrintEnd: the thread is not joined by itself.
    ASSERT_EQ(OpenDoc(job), 0);
    // This handler closes the job from inside its own PrintEnd, on the print thread, before
    // recording the end.
    sink.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id != KPM_EVENT_PRINTER_JOB_PRINT_END) return;
        auto* printer =
            static_cast<PrinterJobObject*>(static_cast<ScriptableObject*>(args->args[0].pdispVal));
        Variant none{};
        printer->Invoke(KPM_PRINTER_JOB_CLOSE, kInvokeMethod, nullptr, &none);
        std::lock_guard guard(m);
        ends.push_back(args->args[1].lVal);
        cv.notify_all();
    };
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10400);
    // The sink records the end only after its close has returned, and a close takes the job out
    // of the application's children at once (as the next test shows from inside the event).
    ASSERT_TRUE(waitEnds(4));
    // The close inside the event took the job out of the children before the fourth end was
    // recorded.
    EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 0u);
    app_->Sinks().UnadviseSink(cookie);
}

// The job closed from inside its own PrintEnd is gone, but its thread is still in the sink and
// then in the application's event list: the event holds the application, so the host's release
// of it does not end it under the sink; it ends on the print thread once the event is over.
TEST_F(PrinterJobTest, ApplicationOutlivesThePrintThreadOfAClosedJob) {
    Variant made{};
    ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_REPORT, kInvokeMethod, nullptr, &made), 0);
    PrinterJobObject* job = Office();
    ASSERT_EQ(Put(job, 1024, VariantBool(true)), 0);
    ASSERT_EQ(OpenDoc(job), 0);

    std::mutex m;
    std::condition_variable cv;
    bool closed = false, released = false;
    std::atomic<bool> sinkReturned{false};
    Sink sink;
    // The sink closes the job, then stays inside the event until the test has released the
    // application, so the release happens while the event is still being fired.
    sink.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id != KPM_EVENT_PRINTER_JOB_PRINT_END) return;
        Variant none{};
        static_cast<ScriptableObject*>(args->args[0].pdispVal)
            ->Invoke(KPM_PRINTER_JOB_CLOSE, kInvokeMethod, nullptr, &none);
        std::unique_lock lock(m);
        closed = true;
        cv.notify_all();
        // Still inside the event while the host lets the application go.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        sinkReturned = true;
    };
    uint32_t cookie = 0;
    ASSERT_EQ(app_->Sinks().AdviseSink(&sink, &cookie), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_PRINT,
                   {VariantDispatch(static_cast<ScriptableObject*>(made.pdispVal))}),
              -10400);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return closed; }));
    }
    // The job has left the children while its event is still running.
    EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 0u);
    EXPECT_EQ(app_->Release(), 1) << "the event in progress holds the application";
    app_ = nullptr;
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    // Polls for up to ten seconds for every engine object to end on the print thread once the sink
    // has returned.
    for (int i = 0; i < 1000 && LiveEngineObjectCount() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LiveEngineObjectCount(), 0u);
    EXPECT_TRUE(sinkReturned) << "the application went while its event was still being fired";
}

// A page on the print thread outlives what the host does meanwhile: Close waits for it (and the
// host hears no PrintEnd of the job it closed), the application's end waits for it, and a
// release of the application from inside PrintEnd ends it on the print thread once the sink is
// back. In every case the page was drawn whole before anything went.
TEST_F(PrinterJobTest, APrintingPageOutlivesCloseAndTheApplicationsEnd) {
    enum class Step { kClose, kRelease, kReleaseInPrintEnd };
    struct Case {
        const char* why;
        Step step;
    };
    // Each case starts a page that lingers 200 ms in StartPage and acts while it prints. When a
    // case has released the application, the next one creates a new one with the same services.
    for (const Case& c :
         {Case{"Close during the page", Step::kClose},
          Case{"release of the application during the page", Step::kRelease},
          Case{"release of the application inside PrintEnd", Step::kReleaseInPrintEnd}}) {
        SCOPED_TRACE(c.why);
        if (app_ == nullptr) {
            EngineServices services;
            services.children.newPrinterJob = NewPrinterJob;
            services.children.openPrinterJob = OpenPrinterJob;
            AddReportServices(services);
            services.printerDocument = MakeRecordingDocument;
            void* out = nullptr;
            ASSERT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out),
                      0);
            app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
            app_->Site().SetSite(1);
        }
        Variant made{};
        ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_REPORT, kInvokeMethod, nullptr, &made), 0);
        PrinterJobObject* job = Office();
        ASSERT_EQ(Put(job, KPM_PRINTER_JOB_ASYNC_MODE, VariantBool(true)), 0);
        ASSERT_EQ(OpenDoc(job), 0);
        // The script is reset after opening, so the log checked at the end holds only what the
        // print thread did.
        ResetScript();

        std::atomic<int> ends{0};
        // The pointer is kept apart from app_ because the release cases clear app_.
        ApplicationObject* app = app_;
        Sink sink;
        sink.onEvent = [&](int32_t id, const InvokeArgs*) {
            if (id != KPM_EVENT_PRINTER_JOB_PRINT_END) return;
            if (c.step == Step::kReleaseInPrintEnd) {
                // Inside PrintEnd the event's own reference keeps the application alive, so this
                // release answers more than 0.
                EXPECT_GT(app->Release(), 0);
            }
            ++ends;
        };
        uint32_t cookie = 0;
        ASSERT_EQ(app->Sinks().AdviseSink(&sink, &cookie), 0);
        D().startPageMs = 200;
        auto* report = static_cast<ScriptableObject*>(made.pdispVal);
        ASSERT_EQ(Call(job, KPM_PRINTER_JOB_PRINT, {VariantDispatch(report)}), -10400);
        switch (c.step) {
            case Step::kClose:
                ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE, {}), 0);
                EXPECT_EQ(app->ChildCount(ChildKind::kPrinter), 0u) << "gone when Close answers";
                EXPECT_EQ(ends, 0) << "the host that closed the job hears no more of it";
                app->Sinks().UnadviseSink(cookie);
                break;
            case Step::kRelease:
                // app_ is cleared, in this case and the next, so the following case makes a fresh
                // application.
                EXPECT_EQ(app->Release(), 0);
                app_ = nullptr;
                EXPECT_EQ(ends, 0) << "an application on its way out fires nothing";
                break;
            case Step::kReleaseInPrintEnd:
                app_ = nullptr;
                // Polls for every engine object to be gone; by then the single PrintEnd has been
                // fired.
                for (int i = 0; i < 1000 && LiveEngineObjectCount() != 0; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                EXPECT_EQ(LiveEngineObjectCount(), 0u);
                EXPECT_EQ(ends, 1);
                break;
        }
        // The delay is cleared before the next case.
        D().startPageMs = 0;
        const auto& log = D().log;
        // startpage in the log shows the page reached the document before anything ended.
        EXPECT_NE(std::find(log.begin(), log.end(), "startpage"), log.end())
            << "the page was drawn";
    }
}

}  // namespace
