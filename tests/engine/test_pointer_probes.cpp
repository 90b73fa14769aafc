// Pointers a host hands every class of the engine that are not null and still cannot be reached
// (a page without access, a read-only page): each answers its error code, never a fault, and the
// process goes on to the next row.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/engine_class.h"
#include "engine/core/module.h"
#include "engine/core/report.h"
#include "engine/include/event_sinks.h"
#include "engine/include/kpengn_members.h"
#include "engine/output/pdf_document.h"
#include "engine/output/printer_document.h"
#include "engine/preview/file_object.h"
#include "engine/preview/preview_object.h"
#include "engine_fakes.h"
#include "platform/printing/devmode.h"
#include "unreadable_pages.h"

namespace {

using namespace kp;
using namespace plat;

// Its address is what InitModule receives as the module token in SetUp; a namespace-scope object
// keeps that address the same for every test in the file.
int moduleToken;

// A sink that would answer every call; the rows never get as far as calling it.
class Sink final : public ScriptableObject {
  public:
    // Hands back itself for any interface id and counts the call, so a row that got as far as
    // asking the sink for an interface would show up in calls.
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = this;
        ++calls;
        return 0;
    }
    // AddRef and Release return a constant and free nothing, because the sink lives on the test's
    // stack and no reference count may delete it.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    // Counted like QueryInterface; the check after the rows expects calls to still be 0.
    int32_t Invoke(int32_t, int32_t, const InvokeArgs*, Variant*) override {
        ++calls;
        return 0;
    }
    int calls = 0;
};

class PointerProbes : public ::testing::Test {
  protected:
    // Installs the fake loader and printer system, registers the services of every class under
    // test with InitModule, then builds one object of each class so every row has a live target.
    void SetUp() override {
        // Without the unreadable and read-only pages every row would probe ordinary memory, so
        // nothing runs when they could not be set up.
        ASSERT_TRUE(pages_.ok());
        // Resets the shared fake-control state so nothing from an earlier test carries over.
        fakes::Control() = {};
        SetControlLibraryLoader(&fakes::kFakeLoader);
        printers_ = std::make_shared<FakePrinterSystem>();
        printers_->SetPrinters(fakes::ThreePrinters());
        PrinterCapabilities caps;
        caps.media = fakes::OfficeMedia();
        caps.defaultMedia = "iso_a4_210x297mm";
        caps.resolutions = {{600, 600}};
        caps.defaultResolution = {600, 600};
        // Only "Office" gets capabilities (A4 by default, a single 600 x 600 resolution); the
        // printer job below is made on that name.
        printers_->SetCapabilities("Office", caps);
        SetPrinterSystem(printers_);
        EngineServices services;
        AddReportServices(services);
        AddPrinterJobServices(services);
        AddPdfDocumentServices(services);
        preview::AddFileObjectServices(services);
        AddPreviewServices(services);
        // Registers the collected services under moduleToken; TearDown passes nullptr to undo it.
        InitModule(&moduleToken, services);
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, &out), 0);
        // Recovered in two steps, through Unknown and then down to ApplicationObject, the same way
        // every object pointer in these tests is taken from a void* or pdispVal.
        app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
        // Sets the application's site before any child object is created from it.
        app_->Site().SetSite(1);

        // UniqueBstr frees the printer name when SetUp returns; Made needs it only for the
        // duration of the call.
        UniqueBstr office(BstrAllocView(u"Office"));
        job_ = Made(KPM_APPLICATION_CREATE_PRINTER, {VariantBstr(office.get())});
        report_ = Made(KPM_APPLICATION_CREATE_REPORT, {});
        file_ = Made(KPM_APPLICATION_CREATE_FILE, {});
        pdf_ = Made(KPM_APPLICATION_CREATE_PDF_DOCUMENT, {});
        preview_ = Made(KPM_APPLICATION_CREATE_PREVIEW, {});
        // Layers come from the report, one layer (index 1) from that collection, and the object
        // collection from that layer, so each of these three steps depends on the one before it.
        layers_ = Got(report_, KPM_REPORT_LAYERS);
        layer_ = Made(KPM_LAYER_COLLECTION_LAYER, {VariantUI2(1)}, layers_);
        objects_ = Got(layer_, KPM_LAYER_OBJECTS);
        // Made and Got report a failing call with EXPECT only; this stops the test before any row
        // dereferences a null target.
        ASSERT_TRUE(job_ && report_ && file_ && pdf_ && preview_ && layers_ && layer_ && objects_);
    }
    // Undoes SetUp's global installs in reverse order, so the next test starts with no module,
    // printer system or loader.
    void TearDown() override {
        InitModule(nullptr);
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
    }

    // Calls a method on `on`, or on app_ when none is given, with args as the argument block. args
    // is taken by value so its storage outlives the Invoke; a non-zero code is reported with the
    // member id and becomes nullptr.
    ScriptableObject* Made(int32_t id, std::vector<Variant> args, ScriptableObject* on = nullptr) {
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        Variant result{};
        const int32_t code = (on ? on : app_)->Invoke(id, kInvokeMethod, &block, &result);
        EXPECT_EQ(code, 0) << id;
        return code == 0 ? static_cast<ScriptableObject*>(result.pdispVal) : nullptr;
    }
    // A property get with no argument block. It returns the result's pdispVal even when the EXPECT
    // fails; the null check is left to the ASSERT at the end of SetUp.
    static ScriptableObject* Got(ScriptableObject* on, int32_t id) {
        Variant result{};
        EXPECT_EQ(on->Invoke(id, kInvokeGet, nullptr, &result), 0) << id;
        return static_cast<ScriptableObject*>(result.pdispVal);
    }

    // Holds the pages every bad pointer is taken from; ok() is checked first in SetUp.
    testpages::UnreadablePages pages_;
    std::shared_ptr<FakePrinterSystem> printers_;
    ApplicationObject* app_ = nullptr;
    ScriptableObject* job_ = nullptr;
    ScriptableObject* report_ = nullptr;
    ScriptableObject* file_ = nullptr;
    ScriptableObject* pdf_ = nullptr;
    ScriptableObject* preview_ = nullptr;
    ScriptableObject* layers_ = nullptr;
    ScriptableObject* layer_ = nullptr;
    ScriptableObject* objects_ = nullptr;
};

// Wraps a raw address as a VT_PTR argument, the form in which the rows below hand settings records
// and output buffers to members.
Variant Ptr(void* p) {
    Variant v{};
    v.vt = VT_PTR;
    v.byref = p;
    return v;
}

TEST_F(PointerProbes, EveryPointerAHostHandsOverAnswersItsCode) {
    // Each bad pointer below sits at its own offset in the same page, 256 bytes apart, so a
    // variant array, an argument block, an out slot, an interface id and a string are distinct
    // addresses. noOut and noInfo share an offset because both are plain out slots.
    char* none = pages_.Unreadable();
    char* readOnly = pages_.ReadOnly();
    auto* noVariant = reinterpret_cast<Variant*>(none);
    // Claims two variants at noVariant, so any member that reads its arguments touches the page.
    const InvokeArgs arrayOfTwo{noVariant, 2};
    const auto* noBlock = reinterpret_cast<const InvokeArgs*>(none + 256);
    auto* noOut = reinterpret_cast<void**>(none + 512);
    auto* noInfo = reinterpret_cast<ClassInfo**>(none + 512);
    auto* noIid = reinterpret_cast<const InterfaceId*>(none + 768);
    const Bstr noText = reinterpret_cast<Bstr>(none + 1024);
    // Four slots, the most any row passes through invoke (the selection-bounds row); `given` must
    // never hold more than that.
    Variant args[4] = {};
    Variant result{};

    // Copies the given arguments into args, which outlives the call, and writes into result unless
    // an explicit destination such as noVariant is passed.
    auto invoke = [&](ScriptableObject* on, int32_t id, int32_t kind, std::vector<Variant> given,
                      Variant* into = nullptr) {
        std::copy(given.begin(), given.end(), args);
        InvokeArgs block{args, static_cast<uint32_t>(given.size())};
        return on->Invoke(id, kind, &block, into != nullptr ? into : &result);
    };
    // A settings record whose fixed part can be read and whose claimed driver part runs into
    // the page that cannot be read.
    auto* runningRecord = reinterpret_cast<DevMode*>(pages_.EndOfReadable(sizeof(DevMode)));
    {
        // Starts from the job's real settings so the fixed part holds valid values. Only the
        // driver-extra length, 64, claims bytes beyond sizeof(DevMode), and runningRecord was
        // placed so those bytes lie past the end of readable memory.
        DevMode current{};
        ASSERT_EQ(invoke(job_, KPM_PRINTER_JOB_GET_DEV_MODE, kInvokeMethod, {Ptr(&current)}), 0);
        current.dmDriverExtra = 64;
        *runningRecord = current;
    }
    // An interface whose operation table lies on the page that cannot be read.
    void* const tableless[1] = {none};
    // Passed to the AdviseSink rows whose bad part is the cookie; calls stays 0 only if the cookie
    // is refused before the sink is used.
    Sink sink;

    // Each row names a call for SCOPED_TRACE, runs it, and states the code it must answer;
    // inMember rows are exempt from the unchanged-result check in the loop.
    struct Row {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
        bool inMember = false;  // refused by the member's own probe (a method sets its result)
    };
    const Row rows[] = {
        // The argument array of a call with two arguments, every class.
        {"array of 2, application",
         [&] {
             // Invoke takes a non-const block, so each row copies the shared const arrayOfTwo into
             // a local.
             InvokeArgs b = arrayOfTwo;
             return app_->Invoke(KPM_APPLICATION_PRINTER_NAME, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, printer job",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return job_->Invoke(KPM_PRINTER_JOB_GET_DEV_MODE, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, report",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return report_->Invoke(KPM_REPORT_LAYERS, kInvokeGet, &b, &result);
         },
         -4},
        {"array of 2, layer collection",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return layers_->Invoke(KPM_LAYER_COLLECTION_LAYER, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, layer",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return layer_->Invoke(KPM_LAYER_VISIBLE, kInvokePut, &b, &result);
         },
         -4},
        {"array of 2, object collection",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return objects_->Invoke(KPM_OBJECT_COLLECTION_SELECTION_BOUNDS, kInvokeMethod, &b,
                                     &result);
         },
         -4},
        {"array of 2, file object",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return file_->Invoke(KPM_FILE_OBJECT_FILE_CREATE, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, file object's release",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return file_->Invoke(KPM_FILE_OBJECT_FILE_RELEASE, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, preview",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return preview_->Invoke(KPM_PREVIEW_CLOSE, kInvokeMethod, &b, &result);
         },
         -4},
        {"array of 2, PDF document",
         [&] {
             InvokeArgs b = arrayOfTwo;
             return pdf_->Invoke(KPM_PDF_DOCUMENT_PDF_OPEN, kInvokeMethod, &b, &result);
         },
         -4},
        // The argument block itself: the PDF document refuses it, the others take it for none.
        {"block, PDF document",
         [&] { return pdf_->Invoke(KPM_PDF_DOCUMENT_STATE, kInvokeGet, noBlock, &result); }, -4},
        {"block, application get: no arguments",
         [&] {
             return app_->Invoke(KPM_APPLICATION_KEEP_LAYER_ORDER, kInvokeGet, noBlock, &result);
         },
         0},
        {"block, application put: no argument",
         [&] {
             // Taken as an empty block, the put lacks its value and answers -7 instead of -4;
             // result is not checked for this row or the get before it.
             return app_->Invoke(KPM_APPLICATION_KEEP_LAYER_ORDER, kInvokePut, noBlock, &result);
         },
         -7},
        // The result.
        {"result, application",
         [&] {
             // Only the destination variant is unreadable; argument-free gets are used so that no
             // other pointer in the call is bad.
             return app_->Invoke(KPM_APPLICATION_PRINTER_DEVICES, kInvokeGet, nullptr, noVariant);
         },
         -4},
        {"result, printer job",
         [&] { return job_->Invoke(KPM_PRINTER_JOB_COPIES, kInvokeGet, nullptr, noVariant); }, -4},
        {"result, report",
         [&] { return report_->Invoke(KPM_REPORT_LAYERS, kInvokeGet, nullptr, noVariant); }, -4},
        {"result, layer collection",
         [&] {
             return layers_->Invoke(KPM_LAYER_COLLECTION_COUNT, kInvokeGet, nullptr, noVariant);
         },
         -4},
        {"result, layer",
         [&] { return layer_->Invoke(KPM_LAYER_VISIBLE, kInvokeGet, nullptr, noVariant); }, -4},
        {"result, object collection",
         [&] {
             // Goes through invoke because this member needs an argument; noVariant replaces
             // result as the destination.
             return invoke(objects_, KPM_OBJECT_COLLECTION_ACTIVE_CONTROL, kInvokeMethod,
                           {VariantDispatch(nullptr)}, noVariant);
         },
         -4},
        {"result, file object",
         [&] { return file_->Invoke(KPM_FILE_OBJECT_STATUS, kInvokeGet, nullptr, noVariant); }, -4},
        {"result, preview",
         [&] { return preview_->Invoke(KPM_PREVIEW_STATUS, kInvokeGet, nullptr, noVariant); }, -4},
        {"result, PDF document",
         [&] { return pdf_->Invoke(KPM_PDF_DOCUMENT_STATE, kInvokeGet, nullptr, noVariant); }, -4},
        {"result that is read-only",
         [&] {
             // A read-only result must be refused with the same code as one without access.
             return app_->Invoke(KPM_APPLICATION_PRINTER_DEVICES, kInvokeGet, nullptr,
                                 reinterpret_cast<Variant*>(readOnly));
         },
         -4},
        // String arguments.
        {"string, application put",
         [&] {
             return invoke(app_, KPM_APPLICATION_CURRENT_PATH, kInvokePut, {VariantBstr(noText)});
         },
         -4},
        {"string, printer by name",
         [&] {
             return invoke(app_, KPM_APPLICATION_CREATE_PRINTER, kInvokeMethod,
                           {VariantBstr(noText)});
         },
         -4},
        {"string running on, application put",
         [&] {
             // Unlike noText, which starts on the unreadable page, this string starts readable and
             // its text continues into that page.
             return invoke(app_, KPM_APPLICATION_TEMP_PATH, kInvokePut,
                           {VariantBstr(pages_.StringRunningIntoUnreadable())});
         },
         -4},
        {"string, file to create",
         [&] {
             return invoke(file_, KPM_FILE_OBJECT_FILE_CREATE, kInvokeMethod,
                           {VariantBstr(noText), VariantBool(false)});
         },
         -4},
        {"string, PDF to open",
         [&] {
             return invoke(pdf_, KPM_PDF_DOCUMENT_PDF_OPEN, kInvokeMethod,
                           {VariantBstr(noText), VariantBool(false)});
         },
         -4},
        {"string, PDF title",
         [&] { return invoke(pdf_, KPM_PDF_DOCUMENT_TITLE, kInvokePut, {VariantBstr(noText)}); },
         -4},
        {"string, report title",
         [&] { return invoke(report_, KPM_REPORT_TITLE, kInvokePut, {VariantBstr(noText)}); }, -4},
        // Settings records and other buffers.
        {"settings record to fill, no access",
         [&] { return invoke(job_, KPM_PRINTER_JOB_GET_DEV_MODE, kInvokeMethod, {Ptr(none)}); },
         -10008},
        {"settings record to fill, read-only",
         [&] { return invoke(job_, KPM_PRINTER_JOB_GET_DEV_MODE, kInvokeMethod, {Ptr(readOnly)}); },
         -10008},
        {"settings record to take, no access",
         [&] { return invoke(job_, KPM_PRINTER_JOB_SET_DEV_MODE, kInvokeMethod, {Ptr(none)}); },
         -10008},
        {"settings record whose driver part runs on",
         [&] {
             // The fixed part of runningRecord is readable; only dmDriverExtra stretches the
             // record's claimed length past it, and that alone must be refused.
             return invoke(job_, KPM_PRINTER_JOB_SET_DEV_MODE, kInvokeMethod, {Ptr(runningRecord)});
         },
         -10008},
        {"selection bounds to fill",
         [&] {
             // Four arguments: a null dispatch, two VT_DECIMAL variants with no value set, and a
             // read-only destination for the bounds. inMember is set because this member's own
             // probe refuses the buffer.
             return invoke(objects_, KPM_OBJECT_COLLECTION_SELECTION_BOUNDS, kInvokeMethod,
                           {VariantDispatch(nullptr),
                            [] {
                                Variant v{};
                                v.vt = VT_DECIMAL;
                                return v;
                            }(),
                            [] {
                                Variant v{};
                                v.vt = VT_DECIMAL;
                                return v;
                            }(),
                            Ptr(readOnly)});
         },
         -4, true},
        // Events.
        {"advise's cookie",
         [&] { return app_->Sinks().AdviseSink(&sink, reinterpret_cast<uint32_t*>(none)); }, -4},
        {"advise's cookie, read-only",
         [&] { return app_->Sinks().AdviseSink(&sink, reinterpret_cast<uint32_t*>(readOnly)); },
         -4},
        {"advise's sink",
         [&] {
             // A valid cookie, so only the sink pointer is bad.
             uint32_t cookie = 9;
             return app_->Sinks().AdviseSink(reinterpret_cast<Unknown*>(none), &cookie);
         },
         -4},
        {"advise's sink without a table",
         [&] {
             uint32_t cookie = 9;
             // The sink pointer itself is readable; only the table it points to is not.
             return app_->Sinks().AdviseSink(
                 reinterpret_cast<Unknown*>(const_cast<void**>(tableless)), &cookie);
         },
         -4},
        {"the event list's out",
         [&] {
             void* source = nullptr;
             // Reaches the application's event-source interface so that FindEventList can be
             // called directly with an unreadable out.
             app_->QueryInterface(&iid::kEventSource, &source);
             const int32_t code = static_cast<EventSource*>(static_cast<Unknown*>(source))
                                      ->FindEventList(&iid::kApplicationEvents, noOut);
             // Release on app_ pairs with the interface taken from it by the QueryInterface above.
             app_->Release();
             return code;
         },
         -4},
        {"the site's out",
         [&] { return app_->Site().GetSite(reinterpret_cast<uint32_t*>(readOnly)); }, -4},
        // Interface lookup and class information of every class.
        {"QueryInterface out, application",
         [&] { return app_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"QueryInterface id, application",
         [&] {
             // Only the interface id is unreadable; out is a valid slot.
             void* out = nullptr;
             return app_->QueryInterface(noIid, &out);
         },
         -4},
        {"QueryInterface out, printer job",
         [&] { return job_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"QueryInterface out, report",
         [&] { return report_->QueryInterface(&iid::kReport, noOut); }, -4},
        {"QueryInterface id, report",
         [&] {
             void* out = nullptr;
             return report_->QueryInterface(noIid, &out);
         },
         -4},
        {"QueryInterface out, layer collection",
         [&] { return layers_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"QueryInterface out, layer", [&] { return layer_->QueryInterface(&iid::kBase, noOut); },
         -4},
        {"QueryInterface out, object collection",
         [&] { return objects_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"QueryInterface out, file object",
         [&] { return file_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"QueryInterface out, preview",
         [&] { return preview_->QueryInterface(&iid::kPreview, noOut); }, -4},
        {"QueryInterface id, preview",
         [&] {
             void* out = nullptr;
             return preview_->QueryInterface(noIid, &out);
         },
         -4},
        {"QueryInterface out, PDF document",
         [&] { return pdf_->QueryInterface(&iid::kBase, noOut); }, -4},
        {"GetTypeInfo out, application", [&] { return app_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, printer job", [&] { return job_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, report", [&] { return report_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, layer collection", [&] { return layers_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, layer", [&] { return layer_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, object collection", [&] { return objects_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, file object", [&] { return file_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, preview", [&] { return preview_->GetTypeInfo(noInfo); }, -4},
        {"GetTypeInfo out, PDF document", [&] { return pdf_->GetTypeInfo(noInfo); }, -4},
        // The exports.
        {"class information's out", [&] { return EngineGetClassInfo(noOut); }, -4},
        {"new object's out",
         [&] { return CreateEngineObject(&iid::kApplication, &iid::kApplication, noOut); }, -4},
        {"new object's class id",
         [&] {
             void* out = nullptr;
             // Only the class id is unreadable; the interface id and out are valid.
             return CreateEngineObject(noIid, &iid::kApplication, &out);
         },
         -4},
    };
    // Each row starts from a fresh result whose vt holds 0x7777, a marker value the test checks; a
    // refused call must leave it as it is.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        result = Variant{};
        result.vt = 0x7777;
        EXPECT_EQ(row.call(), row.code);
        // Only rows expecting -4 also need the marker intact. inMember rows are exempt because
        // their member sets its result before its probe refuses.
        if (row.code == -4 && !row.inMember) {
            EXPECT_EQ(result.vt, 0x7777) << "the result stays as it was";
        }
    }
    // Covers the AdviseSink rows: the sink handed to the cookie rows was never asked for an
    // interface or invoked.
    EXPECT_EQ(sink.calls, 0) << "no row reached the sink";
    // Nothing of the refused calls changed the objects: they answer as before.
    EXPECT_EQ(invoke(report_, KPM_REPORT_LAYERS, kInvokeGet, {}), 0);
    // Reading settings into runningRecord, whose fixed part is writable, must still succeed after
    // every refused call above.
    EXPECT_EQ(invoke(job_, KPM_PRINTER_JOB_GET_DEV_MODE, kInvokeMethod, {Ptr(runningRecord)}), 0);
}

// The probes keep the process id instead of asking for it each time; a forked child must probe
// its own memory, not its parent's: a page the child let go is refused there although the parent
// still has it, and a page only the child has is found sound.
TEST(PointerProbesAfterFork, AChildProbesItsOwnMemory) {
    // One system page, the unit that mmap and munmap work in.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A private anonymous mapping: after fork the child has its own copy of it, so unmapping it in
    // the child leaves the parent's in place, which the last check relies on.
    void* const shared =
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    ASSERT_TRUE(probe::CanRead(shared, 1)) << "the parent keeps its id here";
    // The parent's probes have already run, so the probe code has already taken the parent's id
    // before the child exists.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, one bit per failed check, and makes no gtest
    // assertions of its own.
    if (child == 0) {
        // Where the kernel lets a child read its parent, probing through the parent's id would
        // answer for the parent's memory; where it does not, the probes fall back on the pipe and
        // answer soundly anyway. So the id itself is checked as well.
        int faults = probe::SelfPid() == getpid() ? 0 : 4;
        // Freed only in the child; the parent still has this page mapped.
        munmap(shared, page);
        if (probe::CanRead(shared, 1)) faults |= 1;
        // Mapped after the fork, so this page exists only in the child.
        void* const own =
            mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (own == MAP_FAILED || !probe::CanWrite(own, 1)) faults |= 2;
        // _exit skips atexit handlers and stdio flushing, so the child does not run the test
        // framework's shutdown that belongs to the parent.
        _exit(faults);
    }
    int status = 0;
    // Waits for that one child; a child killed by a signal fails WIFEXITED rather than passing
    // with a zero status.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the child's freed page was probed in the parent";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the child's own page was refused";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the child kept its parent's id";
    // The child's munmap did not reach the parent's copy of the page.
    EXPECT_TRUE(probe::CanRead(shared, 1));
    munmap(shared, page);
}

}  // namespace
