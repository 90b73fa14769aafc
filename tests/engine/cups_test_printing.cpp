// The printer job against the private CUPS of the cups_queue fixture: what the engine reads of
// the test queue, pages printed through the print loop and the printer context to the receiving
// printer (read back with pdfinfo and pdftotext), job numbers and status, a cancelled document
// a queue that refuses jobs, and a scheduler that stops answering while a job is opened.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/module.h"
#include "engine/core/report.h"
#include "engine/output/printer_document.h"
#include "engine/output/printer_job.h"
#include "engine_fakes.h"
#include "platform/gdi/gdi_objects.h"
#include "tests/fixtures/printing/cups_queue.h"

namespace {

using namespace kp;
using namespace plat;

// Drives printer jobs made by the engine's application object against the private CUPS scheduler
// of the cups_queue fixture, and checks the results from outside by running pdfinfo, pdftotext,
// lpadmin and cancel through Shell. SetUp installs the CUPS printer system and the fake control
// library loader before it creates the application, and TearDown removes them, so these globals do
// not outlive a test. Tests drive a job through Invoke in this order: puts for settings,
// UPDATE_INFO, Open, one PrintPage per page, then CLOSE_PRINTER. Printed output is found by
// comparing how many files the receiving queue had before the job with how many it has after it,
// and TextPage draws one known string per page so that pdftotext can count pages by their text.
std::string Shell(const std::string& command) {
    std::string out;
    // popen reads only the command's standard output, so callers that want to see errors append
    // 2>&1 themselves; pclose runs on every return path through the unique_ptr deleter.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // If the command cannot be started, the result is the empty string, the same as a command that
    // printed nothing.
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // Reads in chunks until fread returns 0, at end of output or on a read error, so the output
    // can be any length.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        out.append(buffer.data(), n);
    return out;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A report-sized page with one line of text near its top left.
struct TextPage : PageSource {
    // The paper reported by Paper(): code 9 in tenths of a millimetre, 2100 x 2970, which the
    // tests read back as A4 portrait; a test sets orientation to 2 for landscape.
    int16_t code = 9;
    int32_t width = 2100, length = 2970;
    int16_t orientation = 1;
    void Lock() override {}
    void Unlock() override {}
    bool Paper(int16_t* c, int32_t* w, int32_t* l, int16_t* o) override {
        *c = code;
        *w = width;
        *l = length;
        *o = orientation;
        return true;
    }
    int32_t PaperError() const override { return -13000; }
    bool IsReport() const override { return true; }
    int32_t Draw(DeviceContext* dc) override {
        LOGFONTW font;
        // A negative lfHeight asks for a character height in device pixels, a quarter of the
        // vertical DPI; at 600 dpi that is -150.
        font.lfHeight = -(dc->GetDeviceCaps(kLogPixelsY) / 4);  // 18 points
        font.lfCharSet = 128;
        const std::u16string face = u"IPAGothic";
        // Copies the face name into lfFaceName code unit by code unit.
        std::copy(face.begin(), face.end(), font.lfFaceName);
        const HFONT f = CreateFontIndirectW(font);
        const HGDIOBJ old = dc->SelectObject(f);
        dc->SetBkMode(kTransparent);
        // Starts the text one inch in from the left and top, whatever the device resolution.
        const int32_t inch = dc->GetDeviceCaps(kLogPixelsX);
        const bool ok = dc->ExtTextOutW(inch, inch, 0, nullptr, u"QZS PRINT TEST");
        // The old object is selected back before the font is deleted, so the device context never
        // holds a deleted font.
        dc->SelectObject(old);
        DeleteObject(f);
        // 0 tells the print loop that the page was drawn; -1 reports a failed text output.
        return ok ? 0 : -1;
    }
};

// Its address is passed to InitModule in every SetUp, and TearDown passes nullptr in its place.
int moduleToken;

// Printing needs no Qt application: this process never makes one.
class EnginePrinting : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        // The fixture must be loaded and valid before Connect, and the printer system must be
        // installed before the application object is created, because the application's printer
        // services use it.
        queue_ = qzs_test::CupsQueue::Load();
        ASSERT_TRUE(queue_.valid) << "the cups_queue fixture did not start";
        queue_.Connect();
        SetPrinterSystem(MakeCupsPrinterSystem());
        SetControlLibraryLoader(&fakes::kFakeLoader);
        InitModule(&moduleToken);
        EngineServices services;
        AddPrinterJobServices(services);
        AddReportServices(services);
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out), 0);
        app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
        app_->Site().SetSite(1);
    }
    void TearDown() override {
        InitModule(nullptr);
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
    }

    PrinterJobObject* Job(const std::string& name) {
        // The printer name travels as a BSTR argument; the caller owns it and frees it once Invoke
        // returns.
        Variant arg = VariantBstr(BstrFromUtf8(name));
        InvokeArgs args{&arg, 1};
        Variant result{};
        const int32_t code =
            app_->Invoke(KPM_APPLICATION_CREATE_PRINTER, kInvokeMethod, &args, &result);
        BstrFree(arg.bstrVal);
        EXPECT_EQ(code, 0) << name;
        // Returns nullptr when the call gives back no object; a failing code is reported by EXPECT
        // but does not stop the test.
        return result.pdispVal
                   ? static_cast<PrinterJobObject*>(static_cast<ScriptableObject*>(result.pdispVal))
                   : nullptr;
    }
    static int32_t Put(PrinterJobObject* job, int32_t id, Variant v) {
        InvokeArgs args{&v, 1};
        Variant r{};
        return job->Invoke(id, kInvokePut, &args, &r);
    }
    // args is taken by value so that the InvokeArgs block can point into its storage; when out is
    // null, the result goes to a local and is dropped.
    static int32_t Call(PrinterJobObject* job, int32_t id, std::vector<Variant> args,
                        Variant* out = nullptr) {
        Variant local{};
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        return job->Invoke(id, kInvokeMethod, &block, out ? out : &local);
    }
    static int32_t Open(PrinterJobObject* job) {
        // The cancel dialog is switched off before OpenPrinter, so no dialog is shown during the
        // tests.
        EXPECT_EQ(Put(job, KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false)), 0);
        return Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)});
    }
    // Waits for the job to end; its spooler status word.
    uint32_t WaitForEnd(PrinterJobObject* job, uint32_t id) {
        Variant v{};
        // Polls every 50 ms for at most 20 seconds; on timeout the last status read is returned,
        // so the caller's comparison fails instead of waiting forever.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(id)}, &v), 0);
            if (v.ulVal & 0x1100) break;  // complete or deleted
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return v.ulVal;
    }

    qzs_test::CupsQueue queue_;
    ApplicationObject* app_ = nullptr;
};

TEST_F(EnginePrinting, ReadsTheTestQueue) {
    PrinterJobObject* job = Job("");  // the default printer
    ASSERT_NE(job, nullptr);
    const PrinterModel m = job->Model();
    std::vector<uint16_t> codes;
    for (const auto& p : m.papers) codes.push_back(p.code);
    // Checked before sorting, because the sort would move the user size to the end anyway.
    EXPECT_EQ(codes.back(), 256) << "the user size comes last";
    std::sort(codes.begin(), codes.end());
    // Letter, A3, A4, A5, JIS B5, postcard (in the scheduler's order) and the user size.
    EXPECT_EQ(codes, (std::vector<uint16_t>{1, 8, 9, 11, 13, 43, 256}));
    std::vector<int16_t> sources;
    for (const auto& s : m.sources) sources.push_back(s.code);
    // The order of the input sources is compared as the engine lists them, without sorting.
    EXPECT_EQ(sources, (std::vector<int16_t>{7, 1, 4}));
    EXPECT_EQ(m.minWidth, 1000);
    EXPECT_EQ(m.maxLength, 4200);
    const DevMode dm = *job->CurrentDevMode();
    EXPECT_EQ(dm.dmPaperSize, 9);
    EXPECT_EQ(dm.dmPaperWidth, 2100);
    EXPECT_EQ(dm.dmPrintQuality, 600);
    Variant v{};
    InvokeArgs none{nullptr, 0};
    ASSERT_EQ(job->Invoke(KPM_PRINTER_JOB_MIN_LEFT_MARGIN, kInvokeGet, &none, &v), 0);
    // The value is in tenths of a millimetre: 4.23 mm is cut to 4 whole millimetres, which gives
    // 40.
    EXPECT_EQ(v.iVal, 40) << "4.23 mm margins, whole millimetres";
}

TEST_F(EnginePrinting, ThreeA4PagesWithTheirText) {
    // Files received before this job are counted first, so the new file can be told apart from
    // those of earlier tests.
    const size_t before = queue_.Received().size();
    PrinterJobObject* job = Job(queue_.queue);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_COPIES, VariantUI2(1)), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    ASSERT_EQ(Open(job), 0);
    Variant number{};
    InvokeArgs none{nullptr, 0};
    ASSERT_EQ(job->Invoke(KPM_PRINTER_JOB_JOB_NUMBER, kInvokeGet, &none, &number), 0);
    EXPECT_GT(number.ulVal, 0u);
    // Status is read into number, which overwrites the job number, so the job number is read again
    // on the next line.
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(number.ulVal)}, &number), 0);
    ASSERT_EQ(job->Invoke(KPM_PRINTER_JOB_JOB_NUMBER, kInvokeGet, &none, &number), 0);
    const uint32_t id = number.ulVal;
    Variant status{};
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS, {VariantUI4(id)}, &status), 0);
    EXPECT_EQ(status.ulVal, 0x8u) << "CUPS holds our job while its document is written";
    TextPage page;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(job->PrintPage(page), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(WaitForEnd(job, id), 0x1080u);

    // The received file is the newest entry, so the checks below open received.back().
    const auto received = queue_.WaitForReceived(before + 1);
    ASSERT_EQ(received.size(), before + 1);
    const std::string info = Shell("pdfinfo " + received.back());
    // The checks match the exact column spacing of pdfinfo's output.
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info;
    const std::string text = Shell("pdftotext " + received.back() + " -");
    EXPECT_EQ(Count(text, "QZS PRINT TEST"), 3u) << text;
}

TEST_F(EnginePrinting, DataSheetSettingsGiveTwoLandscapeSheets) {
    const size_t before = queue_.Received().size();
    PrinterJobObject* job = Job(queue_.queue);
    ASSERT_NE(job, nullptr);
    // All settings are put before UPDATE_INFO and Open; the four portrait-sized pages drawn below
    // are expected on two landscape A4 sheets.
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_ORIENTATION, VariantUI2(2)), 0);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_SCALE_PRINT, VariantBool(true)), 0);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_SCALE_PAPER_FIT, VariantBool(true)), 0);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_MULTI_PRINT, VariantBool(true)), 0);
    ASSERT_EQ(Put(job, KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, VariantUI2(3)), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}), 0);
    ASSERT_EQ(Open(job), 0);
    TextPage page;
    page.orientation = 2;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(job->PrintPage(page), 0);
    ASSERT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    const auto received = queue_.WaitForReceived(before + 1);
    ASSERT_EQ(received.size(), before + 1);
    const std::string info = Shell("pdfinfo " + received.back());
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       841.89 x 595.28 pts (A4)"), std::string::npos)
        << "landscape: " << info;
    // All four texts must still be present after the pages are laid out on two sheets.
    EXPECT_EQ(Count(Shell("pdftotext " + received.back() + " -"), "QZS PRINT TEST"), 4u);
}

TEST_F(EnginePrinting, CancelledDocumentAndRefusingQueue) {
    const size_t before = queue_.Received().size();
    PrinterJobObject* job = Job(queue_.queue);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(Open(job), 0);
    Variant number{};
    InvokeArgs none{nullptr, 0};
    ASSERT_EQ(job->Invoke(KPM_PRINTER_JOB_JOB_NUMBER, kInvokeGet, &none, &number), 0);
    const uint32_t id = number.ulVal;
    TextPage page;
    ASSERT_EQ(job->PrintPage(page), 0);
    // After the cancel, a further page is refused with kJobCancelled, yet closing the printer
    // still answers 0.
    ASSERT_EQ(job->CancelPrintJob(), 0);
    EXPECT_EQ(job->PrintPage(page), rc::kJobCancelled);
    EXPECT_EQ(Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0)
        << "the abort answers success";
    EXPECT_EQ(WaitForEnd(job, id) & 0x100u, 0x100u) << "deleted";
    // Gives the receiving queue half a second in which it could write a file, so an unchanged
    // count means that nothing was printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(queue_.Received().size(), before) << "nothing printed";

    PrinterJobObject* refusing = Job(queue_.rejecting);
    ASSERT_NE(refusing, nullptr);
    // A queue that refuses jobs makes Open fail with kQueueFull, and the job is left ready to be
    // opened again.
    EXPECT_EQ(Open(refusing), rc::kQueueFull);
    EXPECT_EQ(refusing->State(), kJobReady);
}

// The scheduler stopped (SIGSTOP, by its pid) while the job is opened: OpenPrinter gives up
// within the bound of its question and answers as a scheduler that is gone does; the job is
// ready again. Whatever the scheduler makes of the abandoned request once resumed goes.
TEST_F(EnginePrinting, OpenPrinterEndsWithinItsBoundWhenTheSchedulerStops) {
    ASSERT_GT(queue_.cupsdPid, 0);
    PrinterJobObject* job = Job(queue_.points);
    ASSERT_NE(job, nullptr);
    // From here on the scheduler answers no request until SIGCONT.
    ASSERT_EQ(kill(queue_.cupsdPid, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = Open(job);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The scheduler is resumed right after the timing and before any check, so later tests do not
    // meet a stopped scheduler.
    kill(queue_.cupsdPid, SIGCONT);
    EXPECT_EQ(code, rc::kDocumentFailed);
    EXPECT_LT(seconds, 6.0) << "a 5 s question, whatever libcups asks within it";
    // The time must fall between 4.5 and 6 seconds, the 5-second bound with its tolerance.
    EXPECT_GT(seconds, 4.5) << "gave up before the bound";
    EXPECT_EQ(job->State(), kJobReady);
    // Removes every job left on the points queue; errors from cancel are discarded.
    Shell("cancel -h " + queue_.server + " -a " + queue_.points + " 2>/dev/null");
}

// A report whose host sets no paper takes the default printer's, the default queue set to B5
// for the test (and back to A4 however it ends); one whose host sets its paper keeps it.
TEST_F(EnginePrinting, ReportWithoutPaperTakesTheDefaultPrintersPaper) {
    const std::string admin = "/usr/sbin/lpadmin -h " + queue_.server + " -p " + queue_.queue;
    struct Restore {
        std::string command;
        // The destructor runs on every way out of the test, including a failed ASSERT, so the
        // queue goes back to A4.
        ~Restore() { Shell(command); }
    } restore{admin + " -o PageSize=A4 2>&1"};
    // lpadmin prints nothing on success; with stderr redirected, any error text makes this
    // comparison fail.
    ASSERT_EQ(Shell(admin + " -o PageSize=B5 2>&1"), "");
    const auto report = [&] {
        Variant result{};
        EXPECT_EQ(app_->Invoke(ApplicationObject::kCreateReport, kInvokeMethod, nullptr, &result),
                  0);
        return AsReport(static_cast<ScriptableObject*>(result.pdispVal));
    };
    ReportObject* unset = report();
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->paperSizeCode(), 13) << "JIS B5";
    // 1820 x 2570 in tenths of a millimetre, 182 x 257 mm.
    EXPECT_EQ(unset->paperWidth(), 1820);
    EXPECT_EQ(unset->paperLength(), 2570);
    Variant name{};
    ASSERT_EQ(unset->Invoke(KPM_REPORT_PRINTER_NAME, kInvokeGet, nullptr, &name), 0);
    EXPECT_EQ(BstrView(name.bstrVal), WideFromUtf8(queue_.queue));
    VariantClear(&name);

    ReportObject* set = report();
    ASSERT_NE(set, nullptr);
    Variant a3 = VariantI2(8);
    InvokeArgs args{&a3, 1};
    Variant r{};
    // Setting code 8 on the report also sets its width to 2970, overriding the default printer's
    // B5.
    ASSERT_EQ(set->Invoke(KPM_REPORT_PAPER_SIZE, kInvokePut, &args, &r), 0);
    EXPECT_EQ(set->paperSizeCode(), 8);
    EXPECT_EQ(set->paperWidth(), 2970);
}

}  // namespace
