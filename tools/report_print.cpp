// qzs-report printers [--caps] | print FILE... --printer NAME [options] |
// job ID --printer NAME [status|pause|resume|cancel|restart|delete]
//
// The printers the engine sees, reports printed through a printer job (one document, one Print
// per file), and a spooled job's status and control, all through the engine's members.
#include <QApplication>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/include/event_sinks.h"
#include "engine/include/kpengn_members.h"
#include "engine/output/printer_select_dialog.h"
#include "engine/output/printer_settings.h"
#include "platform/printing/devmode.h"
#include "platform/qt_japanese.h"
#include "tools/report_host.h"

namespace qzsreport {
namespace {

using namespace plat;
using kp::ScriptableObject;

// Reads the variant's string as UTF-8 without taking it: callers still own the string and free it
// with VariantClear once the text is used.
std::string Utf8(const Variant& v) {
    std::string text;
    Utf8FromWide(BstrView(v.bstrVal), &text);
    return text;
}

// Printing needs no GUI; the printer selection dialog does. For --select the tool owns the
// application, offscreen when there is no display.
std::unique_ptr<QGuiApplication> MakeGui() {
    // The offscreen platform is chosen only when neither X11 nor Wayland is reachable, and
    // setenv's zero third argument keeps any QT_QPA_PLATFORM the user already set.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    // QApplication keeps references to argc and argv for its whole life, so both are static here
    // and outlive the returned application.
    static int argc = 1;
    static char name[] = "qzs-report";
    static char* argv[] = {name, nullptr};
    // A widgets application: --select shows the engine's printer selection dialog.
    auto gui = std::make_unique<QApplication>(argc, argv);
    plat::LoadQtJapanese(*gui, "qzs-report");
    return gui;
}

// Asks the application for a printer job by name, converting the name to a BSTR first. A null BSTR
// with a non-empty name is a failed conversion and answers -7; an empty name passes null through,
// which opens the default printer, as Printers relies on. The BSTR is freed on both the success
// and the throwing path, and the caller must Close the returned job.
ScriptableObject* CreatePrinter(const std::string& name) {
    Bstr text = BstrFromUtf8(name);
    if (text == nullptr && !name.empty()) throw EngineError{-7, "CreatePrinter"};
    Variant result{};
    try {
        result = Call(Engine::Get().app(), KPM_APPLICATION_CREATE_PRINTER, {VariantBstr(text)},
                      "CreatePrinter");
    } catch (...) {
        BstrFree(text);
        throw;
    }
    BstrFree(text);
    return AsObject(result);
}

// The copies limit is the largest Copies put the job accepts (a larger one answers -8).
int32_t CopiesLimit(ScriptableObject* job) {
    // Binary search on the accepted Copies put. The midpoint rounds up, so setting low = mid
    // always advances: from 1..32767 the first probe is 1 + 32767/2 = 16384, and about fifteen
    // probes settle it. Any non-zero answer counts as a rejection. The value 1 itself is never
    // probed, so 1 is the least this returns.
    int32_t low = 1, high = 32767;
    while (low < high) {
        const int32_t mid = low + (high - low + 1) / 2;
        Variant v = VariantUI2(static_cast<uint16_t>(mid));
        kp::InvokeArgs args{&v, 1};
        Variant r{};
        if (job->Invoke(KPM_PRINTER_JOB_COPIES, kp::kInvokePut, &args, &r) == 0) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // The probing puts leave settings pending on the job; they are discarded here so the reads
    // after this one and a later Close see none of the probe values.
    Call(job, KPM_PRINTER_JOB_RESET_PENDING_SETTINGS, {}, "ResetPendingSettings");
    return low;
}

void PrintCaps(ScriptableObject* job) {
    // Papers are enumerated by index, but their extents are asked by the paper code the index
    // yields, not by the index.
    const int16_t papers = Get(job, KPM_PRINTER_JOB_SUPPORT_PAPERS, "SupportPapers").iVal;
    for (int16_t i = 0; i < papers; ++i) {
        const uint16_t code =
            Call(job, KPM_PRINTER_JOB_GET_PAPER, {VariantUI2(i)}, "GetPaper").uiVal;
        Variant name = Call(job, KPM_PRINTER_JOB_GET_PAPER_NAME, {VariantUI2(i)}, "GetPaperName");
        const int16_t w =
            Call(job, KPM_PRINTER_JOB_GET_PAPER_WIDTH, {VariantI2(code)}, "GetPaperExtent").iVal;
        const int16_t l =
            Call(job, KPM_PRINTER_JOB_GET_PAPER_LENGTH, {VariantI2(code)}, "GetPaperExtent").iVal;
        std::printf("  paper %u %dx%d %s\n", code, w, l, Utf8(name).c_str());
        VariantClear(&name);
    }
    const int16_t sources = Get(job, KPM_PRINTER_JOB_SUPPORT_SOURCES, "SupportSources").iVal;
    for (int16_t i = 0; i < sources; ++i) {
        const uint16_t code =
            Call(job, KPM_PRINTER_JOB_GET_SOURCE, {VariantUI2(i)}, "GetSource").uiVal;
        Variant name = Call(job, KPM_PRINTER_JOB_GET_SOURCE_NAME, {VariantUI2(i)}, "GetSourceName");
        std::printf("  source %u %s\n", code, Utf8(name).c_str());
        VariantClear(&name);
    }
    // The settings record names the resolution the printer prints at by default.
    DevMode dm{};
    // The engine fills the caller's DevMode through a VT_PTR variant; dm must stay alive until the
    // call returns, which a local guarantees.
    Variant ptr{};
    ptr.vt = VT_PTR;
    ptr.byref = &dm;
    Call(job, KPM_PRINTER_JOB_GET_DEV_MODE, {ptr}, "GetDevMode");
    const int16_t x = dm.dmPrintQuality;
    const int16_t y = dm.dmYResolution;
    // A Y resolution of zero or less means one value covers both axes: a quality of 600 with a Y
    // resolution of 0 prints "600x600".
    std::printf("  resolution %dx%d\n", x, y > 0 ? y : x);
    std::printf("  copies %d\n", CopiesLimit(job));
    std::printf("  fields 0x%X\n",
                Get(job, KPM_PRINTER_JOB_SUPPORTED_FIELDS, "SupportedFields").ulVal);
    std::printf("  extents %dx%d %dx%d\n",
                Get(job, KPM_PRINTER_JOB_MIN_PAPER_WIDTH, "MinPaperWidth").iVal,
                Get(job, KPM_PRINTER_JOB_MIN_PAPER_LENGTH, "MinPaperLength").iVal,
                Get(job, KPM_PRINTER_JOB_MAX_PAPER_WIDTH, "MaxPaperWidth").iVal,
                Get(job, KPM_PRINTER_JOB_MAX_PAPER_LENGTH, "MaxPaperLength").iVal);
    std::printf("  margins %d %d %d %d\n",
                Get(job, KPM_PRINTER_JOB_MIN_TOP_MARGIN, "MinTopMargin").iVal,
                Get(job, KPM_PRINTER_JOB_MIN_LEFT_MARGIN, "MinLeftMargin").iVal,
                Get(job, KPM_PRINTER_JOB_MIN_BOTTOM_MARGIN, "MinBottomMargin").iVal,
                Get(job, KPM_PRINTER_JOB_MIN_RIGHT_MARGIN, "MinRightMargin").iVal);
}

// Any argument other than --caps is a usage error; repeating --caps is accepted.
int Printers(const std::vector<std::string>& args) {
    bool caps = false;
    for (const auto& a : args) {
        if (a != "--caps") return UsageError("usage: qzs-report printers [--caps]");
        caps = true;
    }
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());
    ScriptableObject* app = engine.app();
    // A listing that got no answer (no scheduler running, or one that does not answer within
    // its bound) is a failure to say, not a machine without printers.
    Variant devices{};
    // A raw Invoke is used so the enumeration failure code can be told apart and reported; on any
    // other result the checked Get below reads the count again.
    if (app->Invoke(KPM_APPLICATION_PRINTER_DEVICES, kp::kInvokeGet, nullptr, &devices) ==
        kp::rc::kPrinterEnumFailed) {
        std::fprintf(stderr, "no print scheduler answers (CUPS)\n");
        return kExitEngine;
    }
    const uint32_t count = Get(app, KPM_APPLICATION_PRINTER_DEVICES, "PrinterDevices").ulVal;
    // The default printer is the one an empty name opens.
    std::string defaultName;
    // The default is probed with a raw Invoke so a failure is not thrown: defaultName stays empty
    // and no line is marked default.
    if (count > 0) {
        Variant result{};
        Variant empty = VariantBstr(nullptr);
        kp::InvokeArgs a{&empty, 1};
        if (app->Invoke(KPM_APPLICATION_CREATE_PRINTER, kp::kInvokeMethod, &a, &result) == 0) {
            ScriptableObject* job = AsObject(result);
            Variant name = Get(job, KPM_PRINTER_JOB_PRINTER_NAME, "PrinterName");
            defaultName = Utf8(name);
            VariantClear(&name);
            Call(job, KPM_PRINTER_JOB_CLOSE, {}, "Close");
        }
    }
    bool failed = false;
    // Each printer is looked up by its index for name, model and port, printed tab-separated, with
    // a fourth "default" field when the name equals the default job's printer name.
    for (uint32_t n = 0; n < count; ++n) {
        Variant name = Call(app, KPM_APPLICATION_PRINTER_NAME, {VariantUI4(n)}, "PrinterName");
        Variant model =
            Call(app, KPM_APPLICATION_PRINTER_DEVICE_NAME, {VariantUI4(n)}, "PrinterDeviceName");
        Variant port =
            Call(app, KPM_APPLICATION_PRINTER_PORT_NAME, {VariantUI4(n)}, "PrinterPortName");
        const std::string printer = Utf8(name);
        std::printf("%s\t%s\t%s%s\n", printer.c_str(), Utf8(model).c_str(), Utf8(port).c_str(),
                    printer == defaultName ? "\tdefault" : "");
        VariantClear(&name);
        VariantClear(&model);
        VariantClear(&port);
        if (caps) {
            // The status as the printer selection dialog shows it.
            PrinterCapabilities queue;
            // When the queue's capabilities cannot be read, a fixed fallback word is printed
            // instead of the dialog's status text, and the caps listing below is still tried.
            const bool answered = GetPrinterSystem()->ReadCapabilities(printer, &queue);
            std::printf("  status %s\n",
                        answered ? kp::PrinterSelectDialog::StatusText(kp::PrinterStatusBits(queue))
                                 : "不明");
            // A queue that cannot be read is said and passed; the others are still listed.
            try {
                ScriptableObject* job = CreatePrinter(printer);
                PrintCaps(job);
                Call(job, KPM_PRINTER_JOB_CLOSE, {}, "Close");
            } catch (const EngineError& e) {
                // stdout is flushed first so the caps lines already printed for this printer come
                // out before its error when both streams share a terminal or file.
                std::fflush(stdout);
                std::fprintf(stderr, "%s: error %d %s\n", printer.c_str(), e.code,
                             e.member.c_str());
                failed = true;
            }
        }
    }
    // A queue that failed makes the whole listing fail, but only after every printer has been
    // listed.
    return failed ? kExitEngine : kExitOk;
}

// Accepts only a whole decimal number within [low, high] inclusive: from_chars takes no leading
// whitespace or '+', and trailing text fails the end check. On failure *out is left as it was.
bool Number(const std::string& text, int32_t low, int32_t high, int32_t* out) {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || v < low || v > high) return false;
    *out = v;
    return true;
}

// The asynchronous Print's end, as a host's sink hears it.
class EndSink final : public ScriptableObject {
  public:
    // Answers every interface request with itself.
    int32_t QueryInterface(const kp::InterfaceId*, void** out) override {
        *out = this;
        return 0;
    }
    // Reference counts are fixed at 1: the sink lives on Print's stack, so it must be unadvised
    // before Print returns and the object is destroyed.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(kp::ClassInfo**) override { return -2; }
    // Only the PrintEnd event with at least two arguments is taken; its second argument is the end
    // code. Every event answers 0. The lock guards result_ against the thread blocked in Wait.
    int32_t Invoke(int32_t id, int32_t, const kp::InvokeArgs* args, Variant*) override {
        if (id != KPM_EVENT_PRINTER_JOB_PRINT_END || args == nullptr || args->count < 2) return 0;
        std::lock_guard guard(lock_);
        result_ = args->args[1].lVal;
        cv_.notify_all();
        return 0;
    }
    // Blocks until a PrintEnd has been heard. An end that arrives before Wait is kept and returned
    // at once; the reset makes the next report's Wait wait for its own end.
    int32_t Wait() {
        std::unique_lock lock(lock_);
        cv_.wait(lock, [&] { return result_.has_value(); });
        const int32_t r = *result_;
        result_.reset();
        return r;
    }

  private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::optional<int32_t> result_;
};

int Print(const std::vector<std::string>& args) {
    const char* usage =
        "usage: qzs-report print FILE... --printer NAME [--fit|--scale N] [--align N] "
        "[--multi N] [--paper CODE] [--orientation N] [--copies N] [--source CODE] [--async] "
        "[--select]";
    std::vector<std::string> files;
    std::string printer;
    bool fit = false, async = false, select = false, havePrinter = false;
    int32_t scale = 0, align = 0, multi = 0, paper = 0, orientation = 0, copies = 0, source = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // hasValue is taken before value() consumes the next argument. A "--printer" with nothing
        // after it falls through to the unknown-option branch and is a usage error; a repeated
        // --printer keeps the last name.
        const bool hasValue = i + 1 < args.size();
        auto value = [&](int32_t low, int32_t high, int32_t* out) {
            return hasValue && Number(args[++i], low, high, out);
        };
        if (a == "--printer" && hasValue) {
            printer = args[++i];
            havePrinter = true;
        } else if (a == "--fit") {
            fit = true;
        } else if (a == "--async") {
            async = true;
        } else if (a == "--select") {
            select = true;
        } else if (a == "--scale") {
            // Zero means "not given" for every numeric option, so their ranges start at 1, except
            // --source: its range includes 0, and --source 0 is then the same as leaving it out.
            if (!value(1, 65535, &scale)) return UsageError(usage);
        } else if (a == "--align") {
            if (!value(1, 3, &align)) return UsageError(usage);
        } else if (a == "--multi") {
            if (!value(1, 2, &multi)) return UsageError(usage);
        } else if (a == "--paper") {
            if (!value(1, 32767, &paper)) return UsageError(usage);
        } else if (a == "--orientation") {
            if (!value(1, 2, &orientation)) return UsageError(usage);
        } else if (a == "--copies") {
            if (!value(1, 32767, &copies)) return UsageError(usage);
        } else if (a == "--source") {
            if (!value(-32768, 32767, &source)) return UsageError(usage);
        } else if (a.starts_with("--")) {
            return UsageError(usage);
        } else {
            files.push_back(a);
        }
    }
    // --fit and --scale exclude each other, since fit sizes to the paper and --scale sets the
    // factor.
    if (files.empty() || !havePrinter || (fit && scale != 0)) return UsageError(usage);
    // The GUI is built before the engine loads and only for --select; gui stays alive until Print
    // returns.
    auto gui = select ? MakeGui() : nullptr;
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());

    std::vector<ScriptableObject*> reports;
    ScriptableObject* job = nullptr;
    // Cleanup uses raw Invokes and ignores their answers so it cannot throw while an exception
    // unwinds. Every report opened so far is closed before the job, including when a later
    // OpenReport failed.
    auto closeAll = [&] {
        for (ScriptableObject* r : reports) {
            Variant none{};
            r->Invoke(KPM_REPORT_CLOSE_REPORT, kp::kInvokeMethod, nullptr, &none);
        }
        if (job != nullptr) {
            Variant none{};
            job->Invoke(KPM_PRINTER_JOB_CLOSE, kp::kInvokeMethod, nullptr, &none);
        }
    };
    EndSink sink;
    kp::EventSinkList* sinks = nullptr;
    uint32_t cookie = 0;
    // Works on whatever the async setup reached: sinks null means nothing was found; cookie 0
    // means AdviseSink gave none, so only the reference is released. Clearing sinks makes a second
    // call do nothing.
    auto unadvise = [&] {
        if (sinks == nullptr) return;
        if (cookie != 0) sinks->UnadviseSink(cookie);
        engine.app()->Release();  // the reference FindEventList took
        sinks = nullptr;
    };
    try {
        // All reports are opened before the printer job, so a bad report file fails before any job
        // exists.
        for (const auto& f : files) reports.push_back(OpenReport(f));
        job = CreatePrinter(printer);
        // Both --fit and --scale turn scaled printing on; ScalePaperFit is false for an explicit
        // scale, whose factor is then put.
        if (fit || scale != 0) {
            Put(job, KPM_PRINTER_JOB_SCALE_PRINT, VariantBool(true), "ScalePrint");
            Put(job, KPM_PRINTER_JOB_SCALE_PAPER_FIT, VariantBool(fit), "ScalePaperFit");
            if (scale != 0)
                Put(job, KPM_PRINTER_JOB_SCALE, VariantUI2(static_cast<uint16_t>(scale)), "Scale");
        }
        if (align != 0)
            Put(job, KPM_PRINTER_JOB_SCALE_PRINT_LAYOUT, VariantUI2(static_cast<uint16_t>(align)),
                "ScalePrintLayout");
        if (multi != 0) {
            Put(job, KPM_PRINTER_JOB_MULTI_PRINT, VariantBool(true), "MultiPrint");
            Put(job, KPM_PRINTER_JOB_MULTI_PRINT_LAYOUT, VariantUI2(static_cast<uint16_t>(multi)),
                "MultiPrintLayout");
        }
        if (paper != 0)
            Put(job, KPM_PRINTER_JOB_PAPER_SIZE, VariantI2(static_cast<int16_t>(paper)),
                "PaperSize");
        if (orientation != 0) {
            Put(job, KPM_PRINTER_JOB_ORIENTATION, VariantUI2(static_cast<uint16_t>(orientation)),
                "Orientation");
        }
        if (copies != 0)
            Put(job, KPM_PRINTER_JOB_COPIES, VariantUI2(static_cast<uint16_t>(copies)), "Copies");
        if (source != 0)
            Put(job, KPM_PRINTER_JOB_SOURCE, VariantI2(static_cast<int16_t>(source)), "Source");
        // UpdateInfo follows every put and precedes both the selection dialog and OpenPrinter.
        Call(job, KPM_PRINTER_JOB_UPDATE_INFO, {}, "UpdateInfo");
        if (select) {
            // A false answer from the dialog is turned into an EngineError with the cancellation
            // code, so the cleanup below still closes the reports and the job.
            const Variant taken = Call(job, KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG,
                                       {VariantUI4(0), VariantUI4(0)}, "ShowPrtSelectDlg");
            if (taken.boolVal == 0)
                throw EngineError{kp::rc::kPrinterSelectionCancelled, "ShowPrtSelectDlg"};
        }
        // The tool shows no cancel dialog: its window would have no one to click it.
        Put(job, KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false), "CancelDlg");
        if (async) {
            // The sink is advised before OpenPrinter and any Print, so no PrintEnd can be raised
            // before the tool listens for it.
            Put(job, KPM_PRINTER_JOB_ASYNC_MODE, VariantBool(true), "ASyncMode");
            // PrintEnd reaches the tool through the application's event source.
            void* eventSource = nullptr;
            if (const int32_t code =
                    engine.app()->QueryInterface(&kp::iid::kEventSource, &eventSource);
                code != 0) {
                throw EngineError{code, "QueryInterface"};
            }
            // Both interface pointers are cast through plat::Unknown* as the engine hands them out
            // as void*.
            auto* events = static_cast<kp::EventSource*>(static_cast<plat::Unknown*>(eventSource));
            void* list = nullptr;
            if (const int32_t code = events->FindEventList(&kp::iid::kApplicationEvents, &list);
                code != 0) {
                throw EngineError{code, "FindEventList"};
            }
            sinks = static_cast<kp::EventSinkList*>(static_cast<plat::Unknown*>(list));
            if (const int32_t code = sinks->AdviseSink(&sink, &cookie); code != 0) {
                throw EngineError{code, "AdviseSink"};
            }
        }
        Call(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}, "OpenPrinter");
        for (ScriptableObject* report : reports) {
            Variant arg = VariantDispatch(report);
            kp::InvokeArgs a{&arg, 1};
            Variant r{};
            // A raw Invoke keeps the code: kPrintStarted means the asynchronous print was
            // accepted, and the real result is then the PrintEnd code. Each report is finished
            // before the next Print starts, so reports print in order.
            int32_t code = job->Invoke(KPM_PRINTER_JOB_PRINT, kp::kInvokeMethod, &a, &r);
            if (code == kp::rc::kPrintStarted) code = sink.Wait();
            if (code != 0) throw EngineError{code, "Print"};
        }
        // The job number and page count are read while the printer is still open, before
        // ClosePrinter.
        const uint32_t id = Get(job, KPM_PRINTER_JOB_JOB_NUMBER, "JobNumber").ulVal;
        const uint32_t pages = Get(job, KPM_PRINTER_JOB_PAGE_COUNT, "PageCount").ulVal;
        Call(job, KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}, "ClosePrinter");
        std::printf("job %u pages %u\n", id, pages);
    } catch (...) {
        closeAll();
        unadvise();
        throw;
    }
    // On success the reports and the job are closed too, and the sink is unadvised afterwards,
    // before it goes out of scope.
    closeAll();
    unadvise();
    return kExitOk;
}

// The first argument that parses as a number from 1 to INT32_MAX is the id, the first other
// non-option word is the action. A second number becomes the action: "job 7 8 --printer P" takes 8
// as the action and fails as a usage error.
int Job(const std::vector<std::string>& args) {
    const char* usage =
        "usage: qzs-report job ID --printer NAME [status|pause|resume|cancel|restart|delete]";
    int32_t id = 0;
    std::string printer, action = "status";
    bool haveId = false, havePrinter = false, haveAction = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--printer" && i + 1 < args.size()) {
            printer = args[++i];
            havePrinter = true;
        } else if (!haveId && Number(args[i], 1, INT32_MAX, &id)) {
            haveId = true;
        } else if (!haveAction && !args[i].starts_with("--")) {
            action = args[i];
            haveAction = true;
        } else {
            return UsageError(usage);
        }
    }
    static const char* const kActions[] = {"status", "pause",   "resume",
                                           "cancel", "restart", "delete"};
    // The command is the action's index in kActions: 0 only reads the status, and 1 to 5 are
    // passed to SetJobStatus as they stand.
    int32_t command = -1;
    for (int32_t i = 0; i < 6; ++i) {
        if (action == kActions[i]) command = i;
    }
    if (!haveId || !havePrinter || command < 0) return UsageError(usage);
    Engine& engine = Engine::Get();
    if (!engine.loaded()) return UsageError(engine.loadError());
    ScriptableObject* job = CreatePrinter(printer);
    try {
        if (command > 0) {
            Call(
                job, KPM_PRINTER_JOB_SET_JOB_STATUS,
                {VariantUI4(static_cast<uint32_t>(id)), VariantUI4(static_cast<uint32_t>(command))},
                "SetJobStatus");
        }
        uint32_t status = 0;
        try {
            status = Call(job, KPM_PRINTER_JOB_GET_JOB_STATUS,
                          {VariantUI4(static_cast<uint32_t>(id))}, "GetJobStatus")
                         .ulVal;
        } catch (const EngineError& e) {
            // A deleted job is gone from the queue: that is the delete done, and its status
            // word is the spooler's "deleted" (JOB_STATUS_DELETED).
            constexpr uint32_t kJobStatusDeleted = 0x100;
            // Only for delete (command 5) is a missing job taken as success; any other failure
            // propagates.
            if (command != 5 || e.code != kp::rc::kNoSuchJob) throw;
            status = kJobStatusDeleted;
        }
        std::printf("status 0x%08X\n", status);
    } catch (...) {
        // The job is closed on the failure path as well before the error propagates.
        Call(job, KPM_PRINTER_JOB_CLOSE, {}, "Close");
        throw;
    }
    Call(job, KPM_PRINTER_JOB_CLOSE, {}, "Close");
    return kExitOk;
}

// Each command is registered with its name, its usage line and its handler.
const ReportCommand kPrinters("printers", "printers [--caps]", Printers);
const ReportCommand kPrint("print",
                           "print FILE... --printer NAME [--fit|--scale N] [--align N] [--multi N] "
                           "[--paper CODE] [--orientation N] [--copies N] [--source CODE] "
                           "[--async] [--select]",
                           Print);
const ReportCommand kJob("job", "job ID --printer NAME [status|pause|resume|cancel|restart|delete]",
                         Job);

}  // namespace
}  // namespace qzsreport
