// The cancel dialog of an open printer document under the offscreen Qt platform: its texts,
// its button by click and by key, a hidden button, changes while the document is open, a cancel
// arriving while a page prints and one while the document is handed over; and the calls that
// wait on the print server beside the window thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/module.h"
#include "engine/include/kpengn_members.h"
#include "engine/output/print_loop.h"
#include "engine/output/printer_document.h"
#include "engine/output/printer_job.h"
#include "engine/output/ui/output_dialog_views.h"
#include "engine_fakes.h"
#include "platform/gdi/handles.h"
#include "tests/fixtures/capture_stderr.h"

namespace {

using namespace kp;
using namespace plat;

class QuietDocument : public PrinterDocument {
  public:
    QuietDocument() : dc_(DeviceInfo::ForPixels(4761, 6816, 600, kDtRasPrinter)) {}
    DeviceContext* dc() override { return &dc_; }
    bool Reset(const PageGeometry&, const DevMode&) override { return true; }
    int32_t StartDoc(const std::string&, int32_t* id) override {
        *id = 7;
        return 0;
    }
    int32_t StartPage() override { return 0; }
    int32_t EndPage() override { return 0; }
    int32_t EndDoc() override { return handOver ? handOver() : 0; }
    // What the hand-over of the document does, while the test wants it to do something.
    static inline std::function<int32_t()> handOver;
    int32_t AbortDoc() override { return 0; }

  private:
    InfoDc dc_;
};

std::unique_ptr<PrinterDocument> MakeQuiet(const std::string&, const PrinterModel&,
                                           const PageGeometry&, const DevMode&) {
    return std::make_unique<QuietDocument>();
}

class Sink final : public ScriptableObject {
  public:
    int cancels = 0;
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = this;
        return 0;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return -2; }
    int32_t Invoke(int32_t id, int32_t, const InvokeArgs*, Variant*) override {
        if (id == KPM_EVENT_PRINTER_JOB_PRINT_CANCEL) ++cancels;
        return 0;
    }
};

struct Page : PageSource {
    std::function<void()> whileDrawing;
    void Lock() override {}
    void Unlock() override {}
    bool Paper(int16_t* c, int32_t* w, int32_t* l, int16_t* o) override {
        *c = 9;
        *w = 2100;
        *l = 2970;
        *o = 1;
        return true;
    }
    int32_t PaperError() const override { return -13000; }
    bool IsReport() const override { return true; }
    int32_t Draw(DeviceContext*) override {
        if (whileDrawing) whileDrawing();
        return 0;
    }
};

int moduleToken;

class CancelDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_cancel_dialog";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        gui_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete gui_;
        gui_ = nullptr;
    }
    void SetUp() override {
        SetControlLibraryLoader(&fakes::kFakeLoader);
        printers_ = std::make_shared<FakePrinterSystem>();
        printers_->SetPrinters(fakes::ThreePrinters());
        PrinterCapabilities caps;
        caps.media = {{"iso_a4_210x297mm", "A4", 21000, 29700, 423, 423, 423, 423}};
        caps.defaultMedia = "iso_a4_210x297mm";
        caps.resolutions = {{600, 600}};
        caps.defaultResolution = {600, 600};
        printers_->SetCapabilities("Office", caps);
        SetPrinterSystem(printers_);
        EngineServices services;
        services.children.newPrinterJob = NewPrinterJob;
        services.children.openPrinterJob = OpenPrinterJob;
        services.printerDocument = MakeQuiet;
        kp::ui::AddOutputDialogServices(services);
        InitModule(&moduleToken);
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out), 0);
        app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
        app_->Site().SetSite(1);
        ASSERT_EQ(app_->Sinks().AdviseSink(&sink_, &cookie_), 0);
        Variant arg = VariantBstr(BstrAlloc(u"Office"));
        InvokeArgs args{&arg, 1};
        Variant result{};
        ASSERT_EQ(app_->Invoke(KPM_APPLICATION_CREATE_PRINTER, kInvokeMethod, &args, &result), 0);
        BstrFree(arg.bstrVal);
        job_ = static_cast<PrinterJobObject*>(static_cast<ScriptableObject*>(result.pdispVal));
    }
    void TearDown() override {
        app_->Sinks().UnadviseSink(cookie_);
        InitModule(nullptr);
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
        QApplication::processEvents();
    }
    int32_t Put(int32_t id, Variant v) {
        InvokeArgs args{&v, 1};
        Variant r{};
        return job_->Invoke(id, kInvokePut, &args, &r);
    }
    int32_t Call(int32_t id, std::vector<Variant> args) {
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        Variant r{};
        return job_->Invoke(id, kInvokeMethod, &block, &r);
    }
    static QDialog* Dialog() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "CancelDialog102" && w->isVisible())
                return qobject_cast<QDialog*>(w);
        }
        return nullptr;
    }
    static QPushButton* Button() { return Dialog()->findChild<QPushButton*>("1017"); }
    static QString Message() { return Dialog()->findChild<QLabel*>("1016")->text(); }

    static QApplication* gui_;
    std::shared_ptr<FakePrinterSystem> printers_;
    ApplicationObject* app_ = nullptr;
    PrinterJobObject* job_ = nullptr;
    Sink sink_;
    uint32_t cookie_ = 0;
};
QApplication* CancelDialog::gui_ = nullptr;

TEST_F(CancelDialog, TextsAndTheButton) {
    ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->windowTitle(), QString::fromUtf8("印刷中"));
    EXPECT_EQ(Message(), QString::fromUtf8("印刷中です。"));
    EXPECT_EQ(Button()->text(), QString::fromUtf8("印刷中止(&C)"));
    EXPECT_TRUE(Button()->isVisible());
    // Changes while the document is open show at once; an empty caption is an empty text.
    ASSERT_EQ(Put(KPM_PRINTER_JOB_CANCEL_DLG_CAPTION, VariantBstr(nullptr)), 0);
    Bstr text = BstrAlloc(u"「 月報 」を印刷中です。");
    ASSERT_EQ(Put(KPM_PRINTER_JOB_CANCEL_DLG_MESSAGE, VariantBstr(text)), 0);
    BstrFree(text);
    EXPECT_EQ(Dialog()->windowTitle(), QString());
    EXPECT_EQ(Message(), QString::fromUtf8("「 月報 」を印刷中です。"));
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_EQ(job_->State(), kJobCancelled);
    EXPECT_EQ(sink_.cancels, 1);
    QTest::mouseClick(Button(), Qt::LeftButton);
    EXPECT_EQ(sink_.cancels, 1) << "cancelled once";
    ASSERT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    EXPECT_EQ(Dialog(), nullptr) << "the dialog goes with the document";
}

TEST_F(CancelDialog, KeysOnTheButton) {
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool cancels;
        const char* why;
    } cases[] = {
        {Qt::Key_C, Qt::NoModifier, false, "C alone"},
        {Qt::Key_X, Qt::AltModifier, false, "another letter with Alt"},
        {Qt::Key_C, Qt::AltModifier, true, "Alt+C"},
        {Qt::Key_Return, Qt::NoModifier, true, "Enter"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
        sink_.cancels = 0;
        QTest::keyClick(Button(), static_cast<Qt::Key>(c.key), c.mods);
        EXPECT_EQ(job_->State() == kJobCancelled, c.cancels) << c.why;
        ASSERT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    }
}

TEST_F(CancelDialog, HiddenButtonCannotCancel) {
    ASSERT_EQ(Put(KPM_PRINTER_JOB_CANCEL_BUTTON, VariantBool(false)), 0);
    ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
    EXPECT_FALSE(Button()->isVisible());
    EXPECT_EQ(Message(), QString::fromUtf8("印刷中です。"));
    QTest::keyClick(Button(), Qt::Key_Return);
    EXPECT_EQ(job_->State(), kJobDocumentOpen);
    ASSERT_EQ(Put(KPM_PRINTER_JOB_CANCEL_BUTTON, VariantBool(true)), 0);
    EXPECT_TRUE(Button()->isVisible()) << "shown again at once";
    ASSERT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
    // Without the dialog the document opens all the same.
    ASSERT_EQ(Put(KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false)), 0);
    ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
    EXPECT_EQ(Dialog(), nullptr);
    ASSERT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(false)}), 0);
}

TEST_F(CancelDialog, ClickDuringAPage) {
    ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
    Page page;
    // The click waits in the queue; the loop's pump delivers it.
    page.whileDrawing = [&] {
        QMouseEvent* press = new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent* release =
            new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::postEvent(Button(), press);
        QCoreApplication::postEvent(Button(), release);
    };
    EXPECT_EQ(job_->PrintPage(page), rc::kJobCancelled) << "the page's end delivers the click";
    EXPECT_EQ(job_->State(), kJobCancelled);
    EXPECT_EQ(sink_.cancels, 1);
    page.whileDrawing = nullptr;
    EXPECT_EQ(job_->PrintPage(page), rc::kJobCancelled);
    ASSERT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
}

// A call that waits on the print server, made on the window thread, runs beside it while the
// window thread goes on delivering events; the wait can be given up (a cancel) while the call
// goes on alone; off the window thread the call runs where it is made.
TEST_F(CancelDialog, WaitingCallsRunBesideTheWindowThread) {
    struct Case {
        const char* why;
        bool offGuiThread;
        bool stopOnEvent;  // the wait ends once the event has come, before the call does
        bool ended;        // what the runner answers
        bool sawEvent;     // the call saw the event the window thread delivered meanwhile
        bool sameThread;   // the call ran on the caller's thread
    };
    const Case cases[] = {
        {.why = "on the window thread: beside it, events delivered",
         .offGuiThread = false,
         .stopOnEvent = false,
         .ended = true,
         .sawEvent = true,
         .sameThread = false},
        {.why = "given up once the cancel has come",
         .offGuiThread = false,
         .stopOnEvent = true,
         .ended = false,
         .sawEvent = false,
         .sameThread = false},
        {.why = "off the window thread: where it is made",
         .offGuiThread = true,
         .stopOnEvent = false,
         .ended = true,
         .sawEvent = false,
         .sameThread = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto event = std::make_shared<std::atomic<bool>>(false);
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto sawEvent = std::make_shared<std::atomic<bool>>(false);
        auto callThread = std::make_shared<std::thread::id>();
        // The call waits for the window thread's event (at most 1 s), then, when the wait is to
        // be given up, until the test releases it.
        const auto call = [=] {
            *callThread = std::this_thread::get_id();
            for (int i = 0; i < 100 && !event->load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            sawEvent->store(event->load());
            while (c.stopOnEvent && !release->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            finished->store(true);
        };
        QTimer::singleShot(0, [event] { event->store(true); });
        bool ended = false;
        std::thread::id caller = std::this_thread::get_id();
        if (c.offGuiThread) {
            std::thread([&] {
                caller = std::this_thread::get_id();
                RunBesideGui(call);
                ended = true;
            }).join();
        } else if (c.stopOnEvent) {
            ended = RunBesideGuiUntil(call, [event] { return event->load(); });
            EXPECT_FALSE(finished->load()) << "the wait ended before the call";
            release->store(true);
            for (int i = 0; i < 200 && !finished->load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else {
            RunBesideGui(call);
            ended = true;
        }
        QApplication::processEvents();
        EXPECT_EQ(ended, c.ended);
        EXPECT_TRUE(finished->load());
        if (!c.stopOnEvent) {
            EXPECT_EQ(sawEvent->load(), c.sawEvent);
        }
        EXPECT_EQ(*callThread == caller, c.sameThread);
    }
}

// While the window thread waits for a listing it delivers events; one that needs the printers
// too gets them, rather than waiting on the listing that waits for it.
TEST_F(CancelDialog, AnEventDuringTheListingMayNeedThePrintersToo) {
    struct SlowList final : FakePrinterSystem {
        bool ListPrinters(std::vector<PrinterInfo>* out) override {
            bool listed = false;
            RunWaitingCall([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                listed = FakePrinterSystem::ListPrinters(out);
            });
            return listed;
        }
    };
    auto slow = std::make_shared<SlowList>();
    slow->SetPrinters(fakes::ThreePrinters());
    SetPrinterSystem(slow);
    SetWaitingCallRunner(RunBesideGui);
    void* out = nullptr;
    ASSERT_EQ(CreateEngineObject(EngineServices{}, &iid::kApplication, &iid::kApplication, &out),
              0);
    auto* app = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
    app->Site().SetSite(1);
    const auto count = [app](Variant* v) {
        return app->Invoke(KPM_APPLICATION_PRINTER_DEVICES, kInvokeGet, nullptr, v);
    };
    Variant inner{}, outer{};
    int32_t innerCode = -1;
    QTimer::singleShot(20, [&] { innerCode = count(&inner); });
    EXPECT_EQ(count(&outer), 0);
    EXPECT_EQ(innerCode, 0) << "the event came while the listing waited";
    EXPECT_EQ(inner.ulVal, 3u);
    EXPECT_EQ(outer.ulVal, 3u);
    SetWaitingCallRunner(nullptr);
    app->Release();
}

// While the document is handed over the dialog is up, modal to the window that started the
// print, and its button still cancels: the hand-over answers the cancel.
TEST_F(CancelDialog, TheDialogStaysUpWhileTheDocumentIsHandedOver) {
    QWidget owner;
    owner.setObjectName("owner");
    owner.show();
    bool upAndModal = false;
    QuietDocument::handOver = [&] {
        upAndModal = Dialog() != nullptr && Dialog()->windowModality() == Qt::WindowModal &&
                     QApplication::activeModalWidget() == Dialog();
        if (Dialog() != nullptr) QTest::mouseClick(Button(), Qt::LeftButton);
        return job_->State() == kJobCancelled ? rc::kJobCancelled : rc::kOk;
    };
    const HWND handle = RegisterWindow(static_cast<QWidget*>(&owner));
    ASSERT_EQ(Call(KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(handle)}), 0);
    EXPECT_EQ(Call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), rc::kJobCancelled);
    QuietDocument::handOver = nullptr;
    EXPECT_TRUE(upAndModal);
    EXPECT_EQ(sink_.cancels, 1);
    EXPECT_EQ(Dialog(), nullptr) << "the dialog goes with the document";
    UnregisterWindow(handle);
}

// A spooled document of one page on printer "Q" of the given printer system (installed for the
// process), its abort procedure answering cancelled; nullptr when a step failed (said).
std::unique_ptr<PrinterDocument> OnePageDocument(const std::shared_ptr<FakePrinterSystem>& printers,
                                                 const char* title,
                                                 const std::atomic<bool>& cancelled, int32_t* job) {
    PrinterCapabilities caps;
    caps.media = {{"iso_a4_210x297mm", "A4", 21000, 29700, 423, 423, 423, 423}};
    caps.defaultMedia = "iso_a4_210x297mm";
    caps.resolutions = {{600, 600}};
    printers->SetCapabilities("Q", caps);
    SetPrinterSystem(printers);
    const PrinterModel model = CodePrinter("Q", caps);
    PageGeometry page;
    if (!MeasurePage(model, model.defaults, &page)) {
        ADD_FAILURE() << "no page of Q";
        return nullptr;
    }
    auto doc = MakeSpooledDocument("Q", model, page, model.defaults);
    if (doc == nullptr) {
        ADD_FAILURE() << "no document on Q";
        return nullptr;
    }
    doc->SetAbortProc([&cancelled] { return !cancelled.load(); });
    if (doc->StartDoc(title, job) != 0 || doc->StartPage() != 0 || doc->EndPage() != 0) {
        ADD_FAILURE() << "the page of " << title << " was not drawn";
        return nullptr;
    }
    return doc;
}

// A cancel while the print server takes the document ends the wait at once; the job goes, and
// a transfer that ends after the cancel leaves nothing to print.
TEST_F(CancelDialog, ACancelWhileTheDocumentGoesEndsTheWaitAndTheJobGoes) {
    struct SlowTransfer final : FakePrinterSystem {
        std::atomic<bool> sending{false};
        std::atomic<bool> release{false};
        PrintError SubmitDocument(const std::string& printer, int32_t job,
                                  const std::string& path) override {
            sending.store(true);
            // Two seconds at most: a wait that does not answer the cancel ends then, and fails.
            for (int i = 0; i < 400 && !release.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return FakePrinterSystem::SubmitDocument(printer, job, path);
        }
    };
    auto slow = std::make_shared<SlowTransfer>();
    std::atomic<bool> cancelled{false};
    int32_t job = 0;
    auto doc = OnePageDocument(slow, "slow", cancelled, &job);
    ASSERT_NE(doc, nullptr);
    // The user's click, once the document is on its way.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (slow->sending.load()) cancelled.store(true);
    });
    poll.start(5);
    EXPECT_EQ(doc->EndDoc(), rc::kJobCancelled);
    poll.stop();
    EXPECT_FALSE(slow->release.load());
    slow->release.store(true);
    FakePrinterSystem::Job record;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(slow->GetJob(job, &record));
        if (record.state.state == kJobCanceled && slow.use_count() == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(record.state.state, kJobCanceled);
    doc.reset();
    SetPrinterSystem(printers_);
}

// A cancel that comes after the job was released (the document went whole, its release is on its
// way): only the print server's answer says whether the job stopped, and the cancel waits for
// it. A cancel that took answers as one; one refused for a job that printed answers the print;
// one the server did not take answers a failure and says the job may still print.
TEST_F(CancelDialog, ACancelAfterTheReleaseAnswersWhatTheServerDid) {
    struct Released final : FakePrinterSystem {
        std::atomic<bool> released{false};
        std::atomic<bool> answered{false};
        PrintError SubmitDocument(const std::string& printer, int32_t job,
                                  const std::string& path) override {
            const PrintError e = FakePrinterSystem::SubmitDocument(printer, job, path);
            released.store(true);
            // The release's answer, long in coming: up to 20 s, well past any click's delay on a
            // loaded machine; the test answers it as soon as the print has returned.
            for (int i = 0; i < 4000 && !answered.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return e;
        }
    };
    struct Row {
        const char* what;
        PrintError cancel;  // what the server answers the cancel (kOk: it takes)
        int32_t printed;    // the job's state when the cancel does not take
        int32_t answer;
        bool may_print;  // stderr says so
    };
    const Row rows[] = {
        {"the cancel takes", PrintError::kOk, kJobPending, rc::kJobCancelled, false},
        {"the job printed", PrintError::kFailed, kJobCompleted, rc::kOk, false},
        {"the server does not answer", PrintError::kFailed, kJobPending, rc::kDocumentFailed, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto released = std::make_shared<Released>();
        std::atomic<bool> cancelled{false};
        int32_t job = 0;
        auto doc = OnePageDocument(released, "released", cancelled, &job);
        ASSERT_NE(doc, nullptr);
        if (row.cancel != PrintError::kOk) {
            released->FailNextCancel(row.cancel);
        }
        // The user's click, once the job is released.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!released->released.load() || cancelled.load()) return;
            if (row.cancel != PrintError::kOk) released->SetJobState(job, {row.printed, {}});
            cancelled.store(true);
        });
        poll.start(5);
        int32_t answer = 0;
        const std::string said = qzs_test::StderrOf([&] { answer = doc->EndDoc(); });
        poll.stop();
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(said.find("may still print") != std::string::npos, row.may_print) << said;
        released->answered.store(true);
        for (int i = 0; i < 400 && released.use_count() > 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        doc.reset();
        SetPrinterSystem(printers_);
    }
}

}  // namespace
