// The live preview through its members with real reports and a recording frame in place of the
// Qt window: puts by state, opening, recording pages, moving between them, the close query,
// sinks that close from inside events, click zoom, the canvas, and its pages on a printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/include/kpengn_members.h"
#include "engine/output/printer_job.h"
#include "engine/preview/preview_object.h"
#include "platform/gdi/handles.h"
#include "platform/gdi/qpainter_dc.h"
#include "tests/engine/event_sink.h"
#include "tests/engine/image_document.h"
#include "tests/engine/report_model_fixture.h"
#include "tests/fixtures/private_tmpdir.h"

namespace kp {
namespace {

using namespace reportfix;
using namespace preview;
namespace fs = std::filesystem;

// Creates one QCoreApplication on first use and keeps it for the whole process. argc and argv are
// static because Qt keeps references to them for the application's lifetime, and the application
// is never deleted.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "test_preview_object";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// The frame window as the core drives it, without a screen.
class FakeFrame final : public FrameView {
  public:
    // Registers itself with the platform window table to get a handle, and counts itself in live,
    // which TearDown checks is back to 0.
    explicit FakeFrame(PreviewCore* core) : core_(core), handle_(plat::RegisterWindow(this)) {
        ++live;
    }
    uint32_t Handle() const override { return handle_; }
    Size CanvasSize() const override { return canvas; }
    void Update() override { ++updates; }
    void Repaint() override { ++repaints; }
    // Fixed values; after open the test reads WINDOW_LEFT back as 10.
    void Geometry(int32_t* l, int32_t* t, int32_t* w, int32_t* h) const override {
        *l = 10, *t = 20, *w = 640, *h = 480;
    }
    void Move(int32_t, int32_t, int32_t, int32_t) override {}
    void ShowState(bool, bool) override {}
    void FitToParent() override {}
    void AddOutline(int page, int parent, const std::u16string& text) override {
        outline.push_back({page, parent, text});
    }
    void SelectOutline(int) override {}
    // Proposes the whole range, 1 to count, and returns rangeAnswer; with three pages recorded,
    // the print-button check sees 1 and 3.
    bool AskPrintRange(int, int count, int* start, int* end) override {
        *start = 1;
        *end = count;
        return rangeAnswer;
    }
    void Beep() override { ++beeps; }
    // The only way a frame is freed, since the destructor is private.
    void Destroy() override { delete this; }

    struct Entry {
        int page, parent;
        std::u16string text;
    };
    // Frames currently alive; static so a test can check the count after the core has destroyed
    // its frame.
    static inline int live = 0;
    // The most recently made frame, or nullptr once that frame is destroyed; tests reach the frame
    // the core opened through it.
    static inline FakeFrame* last = nullptr;
    // Read by every frame; SetUp resets these because statics keep their values from one test to
    // the next.
    static inline Size canvas{800, 600};
    static inline bool rangeAnswer = true;
    PreviewCore* core_;
    uint32_t handle_;
    int updates = 0, repaints = 0, beeps = 0;
    std::vector<Entry> outline;

  private:
    // Unregisters the handle and clears last if it points here, so no test reaches a freed frame
    // through last.
    ~FakeFrame() override {
        plat::UnregisterWindow(handle_);
        --live;
        if (last == this) last = nullptr;
    }
};

// Installed as services.frameView; the style flag and parent handle it receives are ignored.
FrameView* MakeFakeFrame(PreviewCore* core, bool, uint32_t) {
    FakeFrame::last = new FakeFrame(core);
    return FakeFrame::last;
}

using Sink = TestEventSink;

class PreviewObjectTest : public ReportTest {
  protected:
    // App() is called before ReportTest::SetUp, so the Qt application object exists before any
    // engine object.
    void SetUp() override {
        App();
        ReportTest::SetUp();
        // Page files go into a private temporary directory; TearDown checks that it is empty.
        scratch_.emplace("kppreview");
        ASSERT_TRUE(scratch_->valid());
        dir_ = scratch_->tmp();
        FakeFrame::canvas = {800, 600};
        FakeFrame::rangeAnswer = true;
        Variant made{};
        // Every test starts with one idle preview made through the application.
        ASSERT_EQ(app_->Invoke(ApplicationObject::kCreatePreview, kInvokeMethod, nullptr, &made),
                  0);
        preview_ = static_cast<PreviewObject*>(static_cast<ScriptableObject*>(made.pdispVal));
        ASSERT_NE(preview_, nullptr);
    }
    // Previews whose frames are the stand-in.
    void AddServices(EngineServices& services) override {
        ReportTest::AddServices(services);
        AddPreviewServices(services);
        // Replaces the frame factory after the preview services are added, so every preview that
        // opens gets a FakeFrame.
        services.frameView = &MakeFakeFrame;
    }
    void TearDown() override {
        // Unadvises only when a sink is still attached; tests that unadvise on their own zero
        // cookie_ with std::exchange.
        if (cookie_ != 0) app_->Sinks().UnadviseSink(cookie_);
        ReportTest::TearDown();  // the application frees the preview still registered
        // Every frame was destroyed, either by a close or when the application freed the preview.
        EXPECT_EQ(FakeFrame::live, 0);
        // Every page file went with its list.
        EXPECT_TRUE(scratch_->TmpIsEmpty()) << dir_;
        scratch_.reset();
    }

    void SetUpPrinters(FakePrinterSystem& printers) override {
        plat::PrinterCapabilities caps;
        // One A4 medium and a single 100 x 100 resolution on the only printer.
        caps.media = {{"iso_a4_210x297mm", "A4", 21000, 29700, 0, 0, 0, 0}};
        caps.defaultMedia = "iso_a4_210x297mm";
        caps.resolutions = {{100, 100}};
        caps.defaultResolution = {100, 100};
        printers.SetPrinters({{"Office", "Generic", "ipp://office", true}});
        printers.SetCapabilities("Office", caps);
    }

    void Advise() { ASSERT_EQ(app_->Sinks().AdviseSink(&sink_, &cookie_), 0); }

    // Calls a preview member as a method; the result is discarded and only the code is returned.
    int32_t Call(int32_t id, std::vector<Variant> args = {}) {
        Variant result{};
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        return preview_->Invoke(id, kInvokeMethod, &block, &result);
    }
    int32_t PutP(int32_t id, Variant v) { return Put(preview_, id, v); }
    // Reads a property; when rc is given it receives the code, and the value is returned either
    // way.
    Variant GetP(int32_t id, int32_t* rc = nullptr) {
        Variant v{};
        const int32_t code = GetValue(preview_, id, &v);
        if (rc) *rc = code;
        return v;
    }
    // Opens as a top-level window; the child style also needs a parent window to be put first.
    int32_t Open() { return Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(kStyleTopLevel)}); }

    // A page with a black box on layer 1 and a second box on layer 2.
    ReportObject* Page() {
        // Each call makes a new report, so recording twice gives two separate pages.
        ReportObject* report = NewReport();
        ItemObject* box = Add(report, 1, ctrlclass::kBox, u"B", {2000, 2000, 6000, 4000});
        // Fill colour 0 is black, which the dark-pixel counts in the canvas and printer tests look
        // for.
        EXPECT_EQ(Put(box->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x000000)), 0);
        ItemObject* other = Add(report, 2, ctrlclass::kBox, u"C", {2000, 8000, 6000, 10000});
        EXPECT_EQ(Put(other->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x000000)),
                  0);
        return report;
    }
    int32_t Record(ReportObject* report) {
        // Records the report as the next page of the open preview.
        return Call(KPM_PREVIEW_PRINT, {VariantDispatch(static_cast<ScriptableObject*>(report))});
    }

    std::optional<qzs_test::PrivateTmpDir> scratch_;
    std::string dir_;  // TMPDIR
    PreviewObject* preview_ = nullptr;
    Sink sink_;
    uint32_t cookie_ = 0;
    // Read by the print-button handler; when set, the handler answers the event so that the host
    // takes the printing over.
    bool takeOver_ = false;
};

// ---------------------------------------------------------------------------------------------

TEST_F(PreviewObjectTest, PutsAndGetsByState) {
    enum Setup { kIdle, kOpen, kOpenWithPages, kRecording };
    struct Row {
        Setup setup;
        int32_t id;
        Variant value;
        int32_t expected;
    };
    // Worked bounds: zoom puts of 4 and 1001 fail while 5 and 1000 succeed. WINDOW_RIGHT takes
    // 3000 and kDefaultPosition while idle, refuses 3001, and refuses kDefaultPosition once open.
    const Row rows[] = {
        {kIdle, KPM_PREVIEW_WINDOW_RIGHT, VariantI4(3001), rc::kOutOfRange},
        {kIdle, KPM_PREVIEW_WINDOW_RIGHT, VariantI4(3000), 0},
        {kIdle, KPM_PREVIEW_WINDOW_RIGHT, VariantI4(kDefaultPosition), 0},
        {kOpen, KPM_PREVIEW_WINDOW_RIGHT, VariantI4(kDefaultPosition), rc::kOutOfRange},
        {kIdle, KPM_PREVIEW_WINDOW_TOP, VariantI4(-1), rc::kOutOfRange},
        {kIdle, KPM_PREVIEW_ZOOM, VariantUI2(4), rc::kOutOfRange},
        {kIdle, KPM_PREVIEW_ZOOM, VariantUI2(1001), rc::kOutOfRange},
        {kIdle, KPM_PREVIEW_ZOOM, VariantUI2(5), 0},
        {kOpen, KPM_PREVIEW_ZOOM, VariantUI2(1000), 0},
        {kRecording, KPM_PREVIEW_ZOOM, VariantUI2(100), rc::kBusy},
        {kIdle, KPM_PREVIEW_TITLE, VariantBstr(nullptr), 0},
        {kOpen, KPM_PREVIEW_TITLE, VariantBstr(nullptr), rc::kWrongState},
        {kIdle, KPM_PREVIEW_PARENT_WINDOW, VariantUI4(0x7fff1234), rc::kBadArgument},
        {kOpen, KPM_PREVIEW_PARENT_WINDOW, VariantUI4(0), rc::kWrongState},
        {kIdle, KPM_PREVIEW_PAGE, VariantUI4(1), rc::kWrongState},
        {kOpenWithPages, KPM_PREVIEW_PAGE, VariantUI4(0), rc::kOutOfRange},
        {kOpenWithPages, KPM_PREVIEW_PAGE, VariantUI4(3), rc::kOutOfRange},
        {kOpenWithPages, KPM_PREVIEW_PAGE, VariantUI4(2), 0},
        {kOpenWithPages, KPM_PREVIEW_PAGE, VariantUI4(1), 0},  // the current page again
        {kRecording, KPM_PREVIEW_PAGE, VariantUI4(1), rc::kBusy},
        {kIdle, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(0), rc::kWrongState},
        {kOpenWithPages, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(0), 0},
        {kOpenWithPages, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(0xFFFFFFFF), 0},
        {kOpenWithPages, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(2), rc::kNoOutlineEntry},
        {kOpenWithPages, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(3), rc::kOutOfRange},
        {kOpen, KPM_PREVIEW_TOOLS, VariantUI4(0x3), 0},
        {kRecording, KPM_PREVIEW_TOOLS, VariantUI4(0x3), rc::kWrongState},
        {kIdle, KPM_PREVIEW_LAYER_DISPLAY1, VariantBool(false), 0},
        {kRecording, KPM_PREVIEW_LAYER_PRINT1, VariantBool(false), rc::kWrongState},
        {kRecording, KPM_PREVIEW_TWO_PAGES, VariantBool(true), rc::kWrongState},
    };
    // Each row starts idle, is brought to its setup, tries the put, and is closed again, so every
    // row is independent of the ones before it.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "setup " << row.setup << " id " << row.id);
        if (row.setup != kIdle) {
            ASSERT_EQ(Open(), 0);
            // Two pages, so page numbers 1 and 2 are valid and 0 and 3 are out of range.
            if (row.setup == kOpenWithPages) {
                ASSERT_EQ(Record(Page()), 0);
                ASSERT_EQ(Record(Page()), 0);
            }
            // Recording is only forced through SetState; no page is being recorded at the time.
            if (row.setup == kRecording) preview_->core().SetState(kStateRecording);
        }
        EXPECT_EQ(PutP(row.id, row.value), row.expected);
        // Undoes the forced recording state so that the close below is accepted.
        if (preview_->core().state() == kStateRecording) preview_->core().SetState(kStateOpen);
        if (preview_->core().state() != kStateIdle) {
            ASSERT_EQ(Call(KPM_PREVIEW_CLOSE_PREVIEW), 0);
        }
    }
    // Gets that need an open window.
    int32_t rc = 0;
    // Asked before any window has been opened.
    GetP(KPM_PREVIEW_PAGE_COUNT, &rc);
    EXPECT_EQ(rc, rc::kWrongState);
    GetP(KPM_PREVIEW_HWND, &rc);
    EXPECT_EQ(rc, rc::kWrongState);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(GetP(KPM_PREVIEW_HWND, &rc).ulVal, FakeFrame::last->Handle());
    // Forced recording makes the page count busy rather than wrong-state.
    preview_->core().SetState(kStateRecording);
    GetP(KPM_PREVIEW_PAGE_COUNT, &rc);
    EXPECT_EQ(rc, rc::kBusy);
    preview_->core().SetState(kStateOpen);
    // Open, with nothing recorded yet.
    EXPECT_EQ(GetP(KPM_PREVIEW_PAGE_COUNT, &rc).ulVal, 0u);
    EXPECT_EQ(GetP(KPM_PREVIEW_STATUS).uiVal, kStateOpen);
    // The frame's own rectangle is stored when it opens.
    EXPECT_EQ(GetP(KPM_PREVIEW_WINDOW_LEFT).lVal, 10);
    EXPECT_EQ(GetP(KPM_PREVIEW_WINDOW_BOTTOM).lVal, 480);
}

TEST_F(PreviewObjectTest, OpenStylesAndParents) {
    struct Row {
        uint32_t style;
        uint32_t parent;
        int32_t expected;
    };
    const Row rows[] = {
        {0, 0, rc::kBadArgument},
        {kStyleTopLevel | kStyleChild, 0, rc::kBadArgument},
        {kStyleChild, 0, rc::kChildWithoutParent},
    };
    // A refused open must leave the preview idle with no frame.
    for (const Row& row : rows) {
        EXPECT_EQ(Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(row.style)}), row.expected)
            << row.style;
        EXPECT_EQ(preview_->core().state(), kStateIdle);
    }
    // Without a window layer (an application made without one) no frame can be made.
    {
        // A second application built with the fixture's services except for the frame factory.
        EngineServices withoutWindows;
        AddServices(withoutWindows);
        withoutWindows.frameView = nullptr;
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(withoutWindows, &iid::kApplication, &iid::kApplication, &out),
                  0);
        auto* bare = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
        bare->Site().SetSite(1);
        Variant made{};
        ASSERT_EQ(bare->Invoke(ApplicationObject::kCreatePreview, kInvokeMethod, nullptr, &made),
                  0);
        auto* windowless =
            static_cast<PreviewObject*>(static_cast<ScriptableObject*>(made.pdispVal));
        Variant style = VariantUI4(kStyleTopLevel);
        InvokeArgs args{&style, 1};
        Variant result{};
        EXPECT_EQ(windowless->Invoke(KPM_PREVIEW_OPEN_PREVIEW, kInvokeMethod, &args, &result),
                  rc::kFrameFailed);
        EXPECT_EQ(windowless->core().state(), kStateIdle);
        // Release answering 0 shows that no reference to this extra application is left; it is not
        // the fixture's, so it is freed here.
        EXPECT_EQ(bare->Release(), 0);
    }
    ASSERT_EQ(Open(), 0);
    // A second open of the same preview is refused while its first frame is up.
    EXPECT_EQ(Open(), rc::kWrongState);
    // A child inside the first frame's window.
    Variant made{};
    ASSERT_EQ(app_->Invoke(ApplicationObject::kCreatePreview, kInvokeMethod, nullptr, &made), 0);
    auto* inner = static_cast<ScriptableObject*>(made.pdispVal);
    // The child's parent is the outer frame's registered handle; in the idle rows an unregistered
    // handle answered kBadArgument.
    ASSERT_EQ(Put(inner, KPM_PREVIEW_PARENT_WINDOW, VariantUI4(FakeFrame::last->Handle())), 0);
    Variant v = VariantUI4(kStyleChild);
    InvokeArgs args{&v, 1};
    Variant result{};
    EXPECT_EQ(inner->Invoke(KPM_PREVIEW_OPEN_PREVIEW, kInvokeMethod, &args, &result), 0);
    // Closes the inner preview object itself; the outer one is left for TearDown.
    EXPECT_EQ(inner->Invoke(KPM_PREVIEW_CLOSE, kInvokeMethod, nullptr, &result), 0);
}

TEST_F(PreviewObjectTest, RecordsPagesAndMovesBetweenThem) {
    Advise();
    std::vector<int> pageAtEvent;
    // Records the page shown when each forward-move event fires, which shows the events come
    // before the move.
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        if (id == kEvNextPage || id == kEvLastPage)
            pageAtEvent.push_back(preview_->core().currentPage());
    };
    EXPECT_EQ(Record(Page()), rc::kWrongState) << "not open";
    ASSERT_EQ(Open(), 0);
    // A preview is not a report, so passing one is refused.
    EXPECT_EQ(Record(reinterpret_cast<ReportObject*>(preview_)), rc::kBadArgument);
    // Level 0 gives the next page a top-level outline entry.
    ASSERT_EQ(PutP(KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(0)), 0);
    ASSERT_EQ(Record(Page()), 0);
    EXPECT_EQ(preview_->core().currentPage(), 1) << "the first page shows at once";
    // Level 1 with a title puts the next page under the previous top-level entry, as outline[1]
    // below shows.
    ASSERT_EQ(PutP(KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(1)), 0);
    Bstr title = BstrAllocView(u"明細");
    ASSERT_EQ(PutP(KPM_PREVIEW_REPORT_INDEX_TITLE, VariantBstr(title)), 0);
    BstrFree(title);
    ASSERT_EQ(Record(Page()), 0);
    // 0xFFFFFFFF gives the third page no outline entry, leaving two entries for three pages.
    ASSERT_EQ(PutP(KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(0xFFFFFFFF)), 0);
    ASSERT_EQ(Record(Page()), 0);
    EXPECT_EQ(GetP(KPM_PREVIEW_PAGE_COUNT).ulVal, 3u);

    // Outline: page 1 at the top level ("1ページ"), page 2 under it with its title, page 3 none.
    FakeFrame* frame = FakeFrame::last;
    ASSERT_EQ(frame->outline.size(), 2u);
    EXPECT_EQ(frame->outline[0].parent, 0);
    EXPECT_EQ(frame->outline[0].text, u"1ページ");
    EXPECT_EQ(frame->outline[1].parent, 1);
    EXPECT_EQ(frame->outline[1].text, u"明細");

    // A command counts as enabled only if its tool is both visible and enabled.
    auto enabled = [&](int command) {
        for (const ToolState& t : preview_->core().ToolbarState())
            if (t.def->id == command) return t.visible && t.enabled;
        return false;
    };
    struct Step {
        int command;
        int page;  // after it
        bool first, prev, next, last;
    };
    // The first step issues no command and checks the state right after recording; First and Prev
    // are off on page 1, Next and Last are off on page 3.
    const Step steps[] = {
        {0, 1, false, false, true, true},
        {kCmdNext, 2, true, true, true, true},
        {kCmdLast, 3, true, true, false, false},
        {kCmdNext, 3, true, true, false, false},  // nowhere to go
        {kCmdPrev, 2, true, true, true, true},
        {kCmdFirst, 1, false, false, true, true},
    };
    for (const Step& s : steps) {
        if (s.command != 0) preview_->core().OnCommand(s.command);
        EXPECT_EQ(preview_->core().currentPage(), s.page) << s.command;
        EXPECT_EQ(enabled(kCmdFirst), s.first) << s.command;
        EXPECT_EQ(enabled(kCmdPrev), s.prev) << s.command;
        EXPECT_EQ(enabled(kCmdNext), s.next) << s.command;
        EXPECT_EQ(enabled(kCmdLast), s.last) << s.command;
    }
    // The events came before the moves.
    EXPECT_EQ(pageAtEvent, (std::vector<int>{1, 2, 3}));
    // After the final First, the status line shows page 1 of 3.
    EXPECT_EQ(preview_->core().StatusPageText(), "Page : 1/3");

    // Two pages side by side load the next page beside the current one.
    preview_->core().OnCommand(kCmdTwoSide);
    EXPECT_TRUE(preview_->core().CurrentArrangement().hasSecond);
    preview_->core().OnCommand(kCmdSingle);
    EXPECT_FALSE(preview_->core().CurrentArrangement().hasSecond);
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), kEvViewChange), 2);

    // The print button without a sink taking it over asks for the range and fires 22001.
    std::vector<uint32_t> range;
    // kEvOnPrint carries the range in arguments 1 and 2; for the print button, writing -1 into
    // argument 1's boolVal is how the handler takes the printing over.
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id == kEvOnPrint) range = {args->args[1].ulVal, args->args[2].ulVal};
        if (id == kEvPrintButton && takeOver_) args->args[1].boolVal = -1;
    };
    preview_->core().OnCommand(kCmdPrint);
    // The range is the frame's AskPrintRange answer, 1 to the page count.
    EXPECT_EQ(range, (std::vector<uint32_t>{1, 3}));
    range.clear();
    takeOver_ = true;
    preview_->core().OnCommand(kCmdPrint);
    EXPECT_TRUE(range.empty()) << "the host took the printing over";

    ASSERT_EQ(Call(KPM_PREVIEW_CLOSE_PREVIEW), 0);
    EXPECT_EQ(sink_.events.back(), kEvClose);
    EXPECT_EQ(preview_->core().state(), kStateIdle);
    EXPECT_EQ(FakeFrame::live, 0);
    // The recorded pages' files are deleted when the window closes, not only at teardown.
    EXPECT_TRUE(fs::is_empty(dir_)) << "closing drops the page files";
}

TEST_F(PreviewObjectTest, SinksThatCloseFromInsideEvents) {
    Advise();
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Record(Page()), 0);
    ASSERT_EQ(Record(Page()), 0);

    // Freeing the object from inside its event is refused; closing the window waits for the
    // handler's end.
    int32_t closeAnswer = 0, closePreviewAnswer = 1;
    // Both answers start at values the handler must change, so the checks afterwards also prove
    // that it ran.
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        if (id != kEvNextPage) return;
        Variant result{};
        closeAnswer = preview_->Invoke(KPM_PREVIEW_CLOSE, kInvokeMethod, nullptr, &result);
        closePreviewAnswer =
            preview_->Invoke(KPM_PREVIEW_CLOSE_PREVIEW, kInvokeMethod, nullptr, &result);
        EXPECT_EQ(FakeFrame::live, 1) << "the frame outlives the handler";
    };
    // The move to page 2 fires the event; the close inside it takes effect when the handler
    // returns, which leaves the page at 0, not 2.
    preview_->core().OnCommand(kCmdNext);
    EXPECT_EQ(closeAnswer, rc::kBusy);
    EXPECT_EQ(closePreviewAnswer, 0);
    EXPECT_EQ(FakeFrame::live, 0);
    EXPECT_EQ(preview_->core().state(), kStateIdle);
    EXPECT_EQ(preview_->core().currentPage(), 0) << "no move after the close";
    EXPECT_EQ(sink_.events.back(), kEvClose);

    // The close query: false keeps the frame, no sink closes it.
    ASSERT_EQ(Open(), 0);
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        // The close query's argument 1 points to a 16-bit flag; writing 0 into it refuses the
        // close.
        if (id == kEvCloseQuery) *static_cast<int16_t*>(args->args[1].byref) = 0;
    };
    preview_->core().OnCommand(kCmdExit);
    EXPECT_EQ(FakeFrame::live, 1);
    EXPECT_EQ(preview_->core().state(), kStateOpen);
    // exchange zeroes cookie_ so that TearDown does not unadvise a second time.
    app_->Sinks().UnadviseSink(std::exchange(cookie_, 0));
    // With no sink left to answer the query, the close goes through.
    preview_->core().OnCommand(kCmdExit);
    EXPECT_EQ(FakeFrame::live, 0);
    EXPECT_EQ(preview_->core().state(), kStateIdle);

    // Cancelled: pages are refused, the window still closes.
    ASSERT_EQ(Open(), 0);
    // The cancelled state is forced directly rather than reached through a dialog.
    preview_->core().SetState(kStateCancelled);
    EXPECT_EQ(Record(Page()), rc::kPreviewCancelled);
    EXPECT_EQ(Call(KPM_PREVIEW_SHOW_PRINTING_DIALOG), rc::kPreviewCancelled);
    EXPECT_EQ(Call(KPM_PREVIEW_CLOSE_PREVIEW), 0);
    EXPECT_EQ(preview_->core().state(), kStateIdle);
    // Without a QApplication there is no printing dialog.
    ASSERT_EQ(Open(), 0);
    // Only a QCoreApplication exists (see App), so no dialog can be made; hiding when none is
    // shown still answers 0.
    EXPECT_EQ(Call(KPM_PREVIEW_SHOW_PRINTING_DIALOG), rc::kCancelDialogFailed);
    EXPECT_EQ(Call(KPM_PREVIEW_HIDE_PRINTING_DIALOG), 0);
}

TEST_F(PreviewObjectTest, ClickZoomAndFit) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Record(Page()), 0);
    // Fitted: an A4 page plus its margins into 800 x 600.
    const int fitted = preview_->core().zoom();
    // The fitted zoom is whatever FitZoom gives for the 800 x 600 canvas and the area the current
    // arrangement needs.
    EXPECT_EQ(fitted, FitZoom({800, 600}, preview_->core().CurrentArrangement().area));
    EXPECT_EQ(preview_->core().StatusZoomText(), "Zoom: " + std::to_string(fitted) + "%");
    // Fit is turned off so the zoom puts below stay as given.
    ASSERT_EQ(PutP(KPM_PREVIEW_FIT_TO_WINDOW, VariantBool(false)), 0);
    struct Row {
        int zoom;
        bool left;
        int after;
        int beeps;
    };
    // Worked rows: a left click at 100 gives 105 and a right click at 10 gives 5. At 1000 a left
    // click, and at 5 or 6 a right click, leave the zoom as it is and beep once, consistent with
    // steps of 5 kept inside 5 through 1000.
    const Row rows[] = {{100, true, 105, 0},
                        {1000, true, 1000, 1},
                        {5, false, 5, 1},
                        {6, false, 6, 1},
                        {10, false, 5, 0}};
    for (const Row& r : rows) {
        ASSERT_EQ(PutP(KPM_PREVIEW_ZOOM, VariantUI2(uint16_t(r.zoom))), 0);
        const int before = FakeFrame::last->beeps;
        preview_->core().OnCanvasClick(r.left);
        EXPECT_EQ(preview_->core().zoom(), r.after) << r.zoom;
        EXPECT_EQ(FakeFrame::last->beeps - before, r.beeps) << r.zoom;
    }
    ASSERT_EQ(PutP(KPM_PREVIEW_CLICK_ZOOM, VariantBool(false)), 0);
    preview_->core().OnCanvasClick(true);
    // With click zoom off, the zoom stays at 5, left from the last row.
    EXPECT_EQ(preview_->core().zoom(), 5) << "click zoom off";
}

TEST_F(PreviewObjectTest, CanvasShowsTheDisplayedLayers) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Record(Page()), 0);
    auto paint = [&] {
        // The image starts red, so pixels the painter does not reach stay red and are not counted
        // as dark.
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::red);
        {
            // The dc lives in its own scope so it is destroyed before the image is returned.
            plat::QPainterDc dc(&image, 96);
            preview_->core().Paint(&dc, {800, 600});
        }
        return image;
    };
    // Counts pixels with a grey level below 40, that is the black boxes.
    auto dark = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 40;
        return n;
    };
    const QImage both = paint();
    // A corner pixel outside the page shows the surround colour rather than the red fill.
    EXPECT_EQ(both.pixel(2, 2), qRgb(0, 128, 128)) << "the area around the page";
    ASSERT_EQ(PutP(KPM_PREVIEW_LAYER_DISPLAY2, VariantBool(false)), 0);
    const QImage first = paint();
    // With only layer 1 drawn there are still well over 100 dark pixels.
    EXPECT_GT(dark(first), 100);
    // Showing layer 2's box adds more than 100 further dark pixels.
    EXPECT_GT(dark(both), dark(first) + 100) << "layer 2 hidden on screen";
}

class PreviewPrintTest : public PreviewObjectTest {
  protected:
    void SetUp() override {
        PreviewObjectTest::SetUp();
        // onStartPage is static, so it is cleared before and after each test and no hook from an
        // earlier test runs.
        ImageDocument::onStartPage = nullptr;
        ASSERT_EQ(Open(), 0);
        // Two recorded pages for the jobs to print.
        ASSERT_EQ(Record(Page()), 0);
        ASSERT_EQ(Record(Page()), 0);
    }
    void TearDown() override {
        ImageDocument::onStartPage = nullptr;
        PreviewObjectTest::TearDown();
    }
    // Printer jobs whose documents are images.
    void AddServices(EngineServices& services) override {
        PreviewObjectTest::AddServices(services);
        // Printer jobs made by these factories print to an ImageDocument, whose pages can be
        // counted and measured for dark pixels.
        services.children.newPrinterJob = NewPrinterJob;
        services.children.openPrinterJob = OpenPrinterJob;
        services.printerDocument = &MakeImageDocument;
    }
    // A job on the one printer with its document open and no cancel dialog.
    ScriptableObject* OpenJob() {
        Bstr name = BstrAllocView(u"Office");
        Variant arg = VariantBstr(name);
        InvokeArgs args{&arg, 1};
        Variant made{};
        EXPECT_EQ(app_->Invoke(ApplicationObject::kCreatePrinter, kInvokeMethod, &args, &made), 0);
        BstrFree(name);
        auto* job = static_cast<ScriptableObject*>(made.pdispVal);
        // The cancel dialog is turned off before the printer is opened; these tests have only a
        // QCoreApplication.
        EXPECT_EQ(Put(job, KPM_PRINTER_JOB_CANCEL_DLG, VariantBool(false)), 0);
        EXPECT_EQ(CallOn(job, KPM_PRINTER_JOB_OPEN_PRINTER, {VariantUI4(0)}), 0);
        return job;
    }
    static int32_t CallOn(ScriptableObject* object, int32_t id, std::vector<Variant> a) {
        Variant result{};
        InvokeArgs block{a.data(), static_cast<uint32_t>(a.size())};
        return object->Invoke(id, kInvokeMethod, &block, &result);
    }
};

// A Close from inside a page (a pump, or the cancel's event) waits for the page's end: the job
// goes when the member that printed returns, and not before.
TEST_F(PreviewPrintTest, CloseFromInsideAPageWaitsForItsEnd) {
    auto* self = static_cast<ScriptableObject*>(preview_);
    // Runs once with a direct Close inside the page and once with a cancel whose event handler
    // does the Close.
    for (const bool viaCancel : {false, true}) {
        SCOPED_TRACE(viaCancel ? "from the cancel's event" : "from inside the page");
        ScriptableObject* job = OpenJob();
        ASSERT_EQ(app_->ChildCount(ChildKind::kPrinter), 1u);
        Advise();
        // Captures this iteration's job by reference; the handler is cleared at the end of the
        // iteration, before job goes out of scope.
        sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
            if (id == KPM_EVENT_PRINTER_JOB_PRINT_CANCEL) {
                EXPECT_EQ(CallOn(job, KPM_PRINTER_JOB_CLOSE, {}), 0);
            }
        };
        size_t during = 0;
        // Runs when the image document starts a page, that is in the middle of PREVIEW_PRINT.
        ImageDocument::onStartPage = [&] {
            if (viaCancel) {
                static_cast<PrinterJobObject*>(job)->CancelPrintJob();
            } else {
                EXPECT_EQ(CallOn(job, KPM_PRINTER_JOB_CLOSE, {}), 0);
            }
            // Counted after the Close and still 1: the job stays registered until the printing
            // member returns.
            during = app_->ChildCount(ChildKind::kPrinter);
        };
        const int32_t printed =
            CallOn(job, KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(self), VariantUI4(1)});
        // The cancelled run answers kJobCancelled, while a plain Close inside the page still lets
        // the print answer 0.
        EXPECT_EQ(printed, viaCancel ? rc::kJobCancelled : 0);
        EXPECT_EQ(during, 1u) << "alive while its page printed";
        EXPECT_EQ(app_->ChildCount(ChildKind::kPrinter), 0u) << "gone after";
        // Clearing the hook and handler and zeroing cookie_ lets the next iteration advise again
        // and keeps TearDown from unadvising.
        ImageDocument::onStartPage = nullptr;
        app_->Sinks().UnadviseSink(std::exchange(cookie_, 0));
        sink_.onEvent = nullptr;
    }
}

TEST_F(PreviewPrintTest, PagesOnAPrinter) {
    ScriptableObject* job = OpenJob();
    auto call = [&](int32_t id, std::vector<Variant> a) { return CallOn(job, id, std::move(a)); };
    // Opening the printer made the image document.
    ASSERT_NE(ImageDocument::last, nullptr);
    auto* self = static_cast<ScriptableObject*>(preview_);
    // Layer 2 is not printed: only the first box reaches the paper.
    ASSERT_EQ(PutP(KPM_PREVIEW_LAYER_PRINT2, VariantBool(false)), 0);
    // Prints recorded page 1 with layer 2 left out.
    ASSERT_EQ(call(KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(self), VariantUI4(1)}), 0);
    const int onePage = ImageDocument::last->Dark();
    EXPECT_GT(onePage, 100);
    // Pages 3 and 0 fall outside the two recorded pages and answer -13001.
    EXPECT_EQ(call(KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(self), VariantUI4(3)}), -13001);
    EXPECT_EQ(call(KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(self), VariantUI4(0)}), -13001);
    // The job itself is passed where a preview is expected and is refused.
    EXPECT_EQ(call(KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(job), VariantUI4(1)}),
              rc::kBadArgument);
    ASSERT_EQ(PutP(KPM_PREVIEW_LAYER_PRINT2, VariantBool(true)), 0);
    ASSERT_EQ(call(KPM_PRINTER_JOB_PREVIEW_PRINT, {VariantDispatch(self), VariantUI4(2)}), 0);
    // Page 2 has the same box positions as page 1, with layer 2's box now printed as well.
    EXPECT_GT(ImageDocument::last->Dark(), onePage + 100) << "both layers on the second page";
    // The image document holds the two successful prints; the refused calls added no page.
    EXPECT_EQ(ImageDocument::last->pages, 2);
    // The preview is no longer held once printing is done.
    EXPECT_FALSE(preview_->core().IsInUse()) << "the page lock is given back";
    // Ends the print session before the job itself is closed.
    ASSERT_EQ(call(KPM_PRINTER_JOB_CLOSE_PRINTER, {VariantBool(true)}), 0);
    Variant result{};
    EXPECT_EQ(job->Invoke(KPM_PRINTER_JOB_CLOSE, kInvokeMethod, nullptr, &result), 0);
}

}  // namespace
}  // namespace kp
