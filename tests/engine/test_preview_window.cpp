// The preview's frame window on the offscreen platform over a real preview object with three
// recorded pages of a real report: caption, toolbar states, status texts, navigation through the
// toolbar (events fired before the move), the outline and its selection, the close query, a close
// refused from inside a handler, click zoom at its limits, the layout with bars hidden, the
// splitter's 3-pixel threshold, scrolling and the print range handed to the host; PNGs of it.
// A toolbar command runs once its press has returned, and a press while its dialog is open (the
// preview's print range, the viewer's settings and information) opens no second one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "engine/include/kpengn_members.h"
#include "engine/preview/file_object.h"
#include "engine/preview/preview_object.h"
#include "engine/preview/ui/frame_window.h"
#include "engine/preview/ui/viewer_dialog_views.h"
#include "engine/preview/viewer_logic.h"
#include "platform/gdi/handles.h"
#include "tests/engine/event_sink.h"
#include "tests/engine/report_model_fixture.h"
#include "tests/fixtures/offscreen_widgets.h"

namespace kp::preview::ui {
namespace {

using namespace reportfix;
namespace fs = std::filesystem;

// Registered during static initialisation, so the offscreen widget environment is in place before
// any test of this file runs; gtest takes ownership of the new object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new qzs_test::OffscreenWidgets("engine_test_preview_window"));

using Sink = TestEventSink;

// Deferred deletions are sent first, then the remaining queue is processed, so a window closed
// with deleteLater is really gone and a QPointer to it reads null afterwards.
void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Calls `shown` with each print-range dialog as it shows (inside its own event loop).
class RangeDialogs final : public QObject {
  public:
    // The filter is installed on the application, so every object's events pass through
    // eventFilter, including those of a dialog running its own modal loop; Qt removes the filter
    // when this object is destroyed.
    explicit RangeDialogs(std::function<void(PrintRangeView*)> shown) : shown_(std::move(shown)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Only Show events of PrintRangeView widgets reach the callback; returning false lets every
    // event go on to its target, so the dialog still shows and runs normally.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* view = qobject_cast<PrintRangeView*>(watched)) shown_(view);
        }
        return false;
    }

  private:
    std::function<void(PrintRangeView*)> shown_;
};

// Each test gets its own temporary directory as TMPDIR, a preview object created through the
// application object, and the event sink advised on the application's sinks; TearDown undoes these
// in the reverse order.
class PreviewWindow : public ReportTest {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so after the call pattern holds the path of the
        // directory it created.
        char pattern[] = "/tmp/kpprevwXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The previous TMPDIR is kept so that TearDown can put it back, or unset the variable when
        // there was none.
        const char* old = getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        if (old) oldTmp_ = old;
        // Set before the base SetUp, so anything the engine places under TMPDIR goes into this
        // test's own folder, which TearDown removes.
        setenv("TMPDIR", dir_.c_str(), 1);
        ReportTest::SetUp();
        // The preview arrives as a dispatch pointer inside the Variant and is cast through
        // ScriptableObject down to PreviewObject.
        Variant made{};
        ASSERT_EQ(app_->Invoke(ApplicationObject::kCreatePreview, kInvokeMethod, nullptr, &made),
                  0);
        preview_ = static_cast<PreviewObject*>(static_cast<ScriptableObject*>(made.pdispVal));
        ASSERT_NE(preview_, nullptr);
        // cookie_ is nonzero only while the sink is advised; tests that unadvise it themselves
        // zero it with std::exchange, so TearDown does not unadvise twice.
        ASSERT_EQ(app_->Sinks().AdviseSink(&sink_, &cookie_), 0);
    }
    // Previews in the real frame windows.
    void AddServices(EngineServices& services) override {
        ReportTest::AddServices(services);
        AddPreviewServices(services);
        preview::AddPreviewWindowServices(services);
    }
    void TearDown() override {
        // Unadvised before the close below, so that close fires no event into handlers whose
        // captured test locals no longer exist.
        if (cookie_ != 0) app_->Sinks().UnadviseSink(cookie_);
        if (preview_ != nullptr) {
            Variant none{};
            // Every test ends with this close, including tests that already closed the window
            // themselves, and it must still answer 0.
            EXPECT_EQ(preview_->Invoke(KPM_PREVIEW_CLOSE, kInvokeMethod, nullptr, &none), 0);
        }
        // Pending deletions of windows run before the base fixture tears the model down.
        Flush();
        ReportTest::TearDown();
        if (hadTmp_) {
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        fs::remove_all(dir_);
    }

    // args stays alive for the whole call, because InvokeArgs only points into its storage; the
    // call's result value is dropped, and only the status code is returned.
    int32_t Call(int32_t id, std::vector<Variant> args = {}) {
        InvokeArgs a{args.data(), uint32_t(args.size())};
        Variant result{};
        return preview_->Invoke(id, kInvokeMethod, &a, &result);
    }
    // A failing read is reported together with the property id, so a table-driven test shows which
    // property failed.
    uint32_t Get(int32_t id) {
        Variant v{};
        EXPECT_EQ(GetValue(preview_, id, &v), 0) << id;
        return v.ulVal;
    }
    int Page() { return int(Get(KPM_PREVIEW_PAGE)); }
    // Only the low 16 bits of the zoom property are used as the percentage.
    int Zoom() { return int(Get(KPM_PREVIEW_ZOOM) & 0xFFFF); }

    // A page of a report: a black box and a text.
    ReportObject* Sample() {
        // Each call builds a new report; every page recorded from it shows the same two items.
        ReportObject* report = NewReport();
        ItemObject* box = Add(report, 1, ctrlclass::kBox, u"B", {2000, 2000, 6000, 4000});
        EXPECT_EQ(Put(box->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x000000)), 0);
        ItemObject* text = Add(report, 2, ctrlclass::kText, u"T", {2000, 6000, 12000, 8000});
        Bstr t = BstrAllocView(u"ページ");
        EXPECT_EQ(Put(text->mainInterface(), KPM_TEXT_CONTROL_TEXT, VariantBstr(t)), 0);
        BstrFree(t);
        return report;
    }

    // Opens the top-level window and records three pages.
    void OpenWithPages(int pages = 3) {
        // Argument 1 opens the top-level frame; ChildFrameFillsItsParent passes another value to
        // open a child instead.
        ASSERT_EQ(Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(1)}), 0);
        ReportObject* report = Sample();
        // Each PRINT of the same report records one more page, so the default of three gives the
        // status text "Page : 1/3".
        for (int i = 0; i < pages; ++i)
            ASSERT_EQ(Call(KPM_PREVIEW_PRINT, {VariantDispatch(report)}), 0);
        // The frame exists once pages are recorded; the Flush lets show and layout events settle
        // before tests read geometry.
        ASSERT_NE(Frame(), nullptr);
        Flush();
    }

    FrameWindow* Frame() {
        // viewerFrame_ overrides the preview's own handle; 0 means there is no window, and
        // dynamic_cast yields null when the handle's widget is not a FrameWindow.
        const uint32_t handle = viewerFrame_ != 0 ? viewerFrame_ : preview_->core().frameHandle();
        if (handle == 0) return nullptr;
        return dynamic_cast<FrameWindow*>(static_cast<QWidget*>(plat::WindowFromHandle(handle)));
    }
    // Toolbar actions are found by their command id as object name, in decimal text; separators
    // are found the same way by their own ids.
    QAction* Tool(int id) { return Frame()->toolBar()->findChild<QAction*>(QString::number(id)); }
    // A toolbar command runs once its press has returned, as a screen reader's press needs: the
    // press, then the turn of the event loop that runs it (and any dialog it opens).
    void Press(int id) {
        // trigger only makes the press; the processEvents that follows is the turn of the loop in
        // which the command and any dialog it opens actually run.
        Tool(id)->trigger();
        QCoreApplication::processEvents();
    }
    void Screenshot(const char* name) {
        // QZS_BINARY_DIR chooses where the artifacts folder goes; without it the folder is created
        // in the current directory.
        const char* binary = std::getenv("QZS_BINARY_DIR");
        const fs::path folder = fs::path(binary ? binary : ".") / "artifacts";
        fs::create_directories(folder);
        // Flushed before grabbing, so the picture holds the latest layout and paint.
        Flush();
        EXPECT_TRUE(Frame()->grab().save(QString::fromStdString((folder / name).string())));
    }

    PreviewObject* preview_ = nullptr;
    uint32_t viewerFrame_ = 0;  // when set, the window the helpers drive instead of the preview's
    Sink sink_;
    uint32_t cookie_ = 0;
    // dir_ is the per-test TMPDIR; oldTmp_ and hadTmp_ let TearDown restore the environment
    // exactly as it was.
    std::string dir_, oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(PreviewWindow, ShowsCaptionToolbarAndStatus) {
    OpenWithPages();
    FrameWindow* frame = Frame();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->isWindow());
    EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("印刷プレビュー"));
    EXPECT_GE(frame->minimumWidth(), 300);
    EXPECT_GE(frame->minimumHeight(), 200);
    // The window handle the preview reports must be the frame's own handle.
    EXPECT_EQ(Get(KPM_PREVIEW_HWND), frame->Handle());

    // The default mask shows every button of the preview, separator 1002 included.
    struct Row {
        int id;
        const char* text;
        bool enabled;
        bool checked;
    };
    // Rows are in toolbar order. On page 1 of 3 the first and previous buttons (40002, 40003)
    // start disabled and next and last are enabled, while 40009, the single-page arrangement, is
    // checked.
    const Row rows[] = {
        {40001, "終了", true, false},  {40010, "見出", true, false}, {40002, "先頭", false, false},
        {40003, "前頁", false, false}, {40004, "次頁", true, false}, {40005, "最終", true, false},
        {40009, "単独", true, true},   {40006, "上下", true, false}, {40007, "左右", true, false},
        {40008, "印刷", true, false},
    };
    QStringList shown;
    // Separators and hidden actions are skipped, so the list holds only the visible button texts,
    // in order.
    for (QAction* a : frame->toolBar()->actions())
        if (a->isVisible() && !a->isSeparator()) shown << a->text();
    QStringList expected;
    for (const Row& r : rows) expected << QString::fromUtf8(r.text);
    EXPECT_EQ(shown, expected);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(Tool(r.id)->isEnabled(), r.enabled);
        EXPECT_EQ(Tool(r.id)->isChecked(), r.checked);
    }
    EXPECT_EQ(Tool(40004)->toolTip(), QString::fromUtf8("次ページを表示します。"));
    // The five separators carry ids of their own, so masks and lookups can address them like
    // buttons.
    for (int separator : {1000, 1001, 1002, 1003, 1004}) {
        ASSERT_NE(Tool(separator), nullptr) << separator;
        EXPECT_TRUE(Tool(separator)->isSeparator());
    }

    EXPECT_EQ(frame->statusPart(0)->text(), "");
    EXPECT_EQ(frame->statusPart(1)->text(), QStringLiteral("Zoom: %1%").arg(Zoom()));
    EXPECT_EQ(frame->statusPart(2)->text(), "Page : 1/3");
    // The parts end 220 and 135 pixels before the bar's end.
    const int w = frame->statusBar()->width();
    EXPECT_EQ(frame->statusPart(1)->x(), w - 220);
    EXPECT_EQ(frame->statusPart(2)->x(), w - 135);
    Screenshot("preview_frame.png");

    // A mask without navigation hides those buttons.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_TOOLS, VariantUI4(0x10000003)), 0);
    EXPECT_FALSE(Tool(40004)->isVisible());
    EXPECT_FALSE(Tool(40009)->isVisible());
    EXPECT_TRUE(Tool(40001)->isVisible());
    EXPECT_TRUE(Tool(40008)->isVisible());
}

TEST_F(PreviewWindow, ToolbarNavigationFiresBeforeTheMove) {
    OpenWithPages();
    // The page is read inside the handler, so each entry shows whether the move had already
    // happened when the event fired.
    std::vector<std::pair<int32_t, int>> fired;  // event, page while it ran
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        // Only events 22002 to 22005, the ones the steps expect, are recorded; any other event is
        // ignored.
        if (id >= 22002 && id <= 22005) fired.push_back({id, Page()});
    };
    struct Step {
        int command;
        int32_t event;
        int pageAfter;
        bool firstEnabled, nextEnabled;
    };
    // The steps run in sequence from page 1: last goes to 3, previous to 2, next to 3, next again
    // stays at 3, first goes to 1, and previous stays at 1.
    const Step steps[] = {
        {40005, 22005, 3, true, false}, {40003, 22003, 2, true, true},
        {40004, 22002, 3, true, false}, {40004, 22002, 3, true, false},  // at the end: no move
        {40002, 22004, 1, false, true}, {40003, 22003, 1, false, true},  // at the start
    };
    FrameWindow* frame = Frame();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        const int before = Page();
        fired.clear();
        // Enabled by hand so that the ends reach the core too: the event fires, no move.
        Tool(s.command)->setEnabled(true);
        Press(s.command);
        ASSERT_EQ(fired.size(), 1u);
        EXPECT_EQ(fired[0].first, s.event);
        // The event sees the page from before the press, so handlers run ahead of the move.
        EXPECT_EQ(fired[0].second, before);
        EXPECT_EQ(Page(), s.pageAfter);
        // First and previous share one enabled state, and next and last share another, both set
        // again after each move.
        EXPECT_EQ(Tool(40002)->isEnabled(), s.firstEnabled);
        EXPECT_EQ(Tool(40003)->isEnabled(), s.firstEnabled);
        EXPECT_EQ(Tool(40004)->isEnabled(), s.nextEnabled);
        EXPECT_EQ(Tool(40005)->isEnabled(), s.nextEnabled);
        EXPECT_EQ(frame->statusPart(2)->text(), QStringLiteral("Page : %1/3").arg(s.pageAfter));
    }
}

TEST_F(PreviewWindow, ArrangementButtonsAreCheckedByTheCore) {
    OpenWithPages();
    struct Case {
        int command;
        bool twoPages, vertical;
    };
    // Each case checks that exactly one of the three buttons is checked, and that it matches the
    // core's TWO_PAGES and TWO_PAGES_VERTICAL properties.
    for (const Case c :
         {Case{40006, true, true}, Case{40007, true, false}, Case{40009, false, false}}) {
        SCOPED_TRACE(c.command);
        Press(c.command);
        EXPECT_EQ(Get(KPM_PREVIEW_TWO_PAGES) != 0, c.twoPages);
        EXPECT_EQ(Get(KPM_PREVIEW_TWO_PAGES_VERTICAL) != 0, c.vertical);
        EXPECT_EQ(Tool(40006)->isChecked(), c.twoPages && c.vertical);
        EXPECT_EQ(Tool(40007)->isChecked(), c.twoPages && !c.vertical);
        EXPECT_EQ(Tool(40009)->isChecked(), !c.twoPages);
    }
    // The loop ended on single-page view, so 40007 is pressed again to draw the two pages side by
    // side.
    Press(40007);
    Screenshot("preview_two_pages.png");
}

TEST_F(PreviewWindow, OutlineEntriesAndTheirSelection) {
    ASSERT_EQ(Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(1)}), 0);
    ReportObject* report = Sample();
    // Level and heading are set before PRINT, so they belong to the page being recorded; an empty
    // heading is passed as a null Bstr.
    auto record = [&](uint32_t level, std::u16string_view heading) {
        ASSERT_EQ(Put(preview_, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(level)), 0);
        Bstr h = heading.empty() ? nullptr : BstrAllocView(heading);
        ASSERT_EQ(Put(preview_, KPM_PREVIEW_REPORT_INDEX_TITLE, VariantBstr(h)), 0);
        BstrFree(h);
        ASSERT_EQ(Call(KPM_PREVIEW_PRINT, {VariantDispatch(report)}), 0);
    };
    record(0, u"第1章");      // page 1 at the top
    record(1, u"第1節");      // page 2 under page 1
    record(0xFFFFFFFF, u"");  // page 3 without an entry
    record(0, u"");           // page 4 at the top
    FrameWindow* frame = Frame();
    QTreeWidget* tree = frame->outline();
    // Only pages 1 and 4 are top-level entries: page 2 sits under page 1, and page 3 has no entry.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* chapter = tree->topLevelItem(0);
    EXPECT_EQ(chapter->text(0), QString::fromUtf8("第1章"));
    // Each entry's UserRole data holds the 1-based number of the page it opens.
    EXPECT_EQ(chapter->data(0, Qt::UserRole).toInt(), 1);
    ASSERT_EQ(chapter->childCount(), 1);
    EXPECT_EQ(chapter->child(0)->text(0), QString::fromUtf8("第1節"));
    EXPECT_EQ(chapter->child(0)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_FALSE(tree->topLevelItem(1)->text(0).trimmed().isEmpty()) << "the page's own heading";
    EXPECT_EQ(tree->topLevelItem(1)->data(0, Qt::UserRole).toInt(), 4);
    // The current item follows the page shown, which starts as page 1.
    EXPECT_EQ(tree->currentItem(), chapter) << "page 1 is shown";

    // Hidden until the button shows it; the canvas then starts right of the pane and band.
    EXPECT_FALSE(tree->isVisible());
    // While the pane is hidden, the canvas starts at the left edge.
    EXPECT_EQ(frame->canvas()->x(), 0);
    Press(40010);
    EXPECT_TRUE(Tool(40010)->isChecked());
    EXPECT_NE(Get(KPM_PREVIEW_INDEX_VISIBLE), 0u);
    EXPECT_TRUE(tree->isVisible());
    // The pane opens 100 pixels wide by default.
    EXPECT_EQ(tree->width(), 100);
    // QRect::right() is inclusive (x + width - 1), so the canvas begins in the first column after
    // the band.
    EXPECT_EQ(frame->canvas()->x(), frame->splitter()->geometry().right() + 1);
    Screenshot("preview_outline.png");

    // Choosing an entry moves the preview to that entry's page.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(Page(), 4);
    tree->setCurrentItem(chapter->child(0));
    EXPECT_EQ(Page(), 2);
    // A page moved to by other means selects its entry.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_PAGE, VariantUI4(1)), 0);
    EXPECT_EQ(tree->currentItem(), chapter);
    Press(40010);
    EXPECT_FALSE(tree->isVisible());
}

TEST_F(PreviewWindow, SplitterMovesFromThreePixels) {
    OpenWithPages();
    // Here the outline is shown through the property rather than the button; the band shows with
    // it.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_INDEX_VISIBLE, VariantBool(true)), 0);
    FrameWindow* frame = Frame();
    QWidget* band = frame->splitter();
    ASSERT_TRUE(band->isVisible());
    // The press lands one pixel into the band at half its height; each drag is a press and a
    // release dx apart, with no move in between.
    const QPoint at(1, band->height() / 2);
    auto drag = [&](int dx) {
        QTest::mousePress(band, Qt::LeftButton, {}, at);
        QTest::mouseRelease(band, Qt::LeftButton, {}, at + QPoint(dx, 0));
    };
    // Trace: plus or minus 2 stays under the threshold, keeping 100; plus 3 gives 103; minus 40
    // gives 63; the tracked drag later adds 25 for 88.
    drag(2);
    EXPECT_EQ(preview_->core().paneWidth(), 100);
    drag(-2);
    EXPECT_EQ(preview_->core().paneWidth(), 100);
    drag(3);
    EXPECT_EQ(preview_->core().paneWidth(), 103);
    EXPECT_EQ(frame->outline()->width(), 103);
    drag(-40);
    EXPECT_EQ(preview_->core().paneWidth(), 63);
    // While dragged, a tracking bar follows the pointer; the pane moves only on release.
    QWidget* tracker = frame->tracker();
    EXPECT_FALSE(tracker->isVisible());
    QTest::mousePress(band, Qt::LeftButton, {}, at);
    EXPECT_TRUE(tracker->isVisible());
    // The tracker starts at the pressed point, in frame coordinates.
    EXPECT_EQ(tracker->x(), band->mapTo(frame, at).x());
    // The move is built by hand so that buttons() reports the held left button, as a drag needs.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(25, 0)),
                     QPointF(band->mapToGlobal(at + QPoint(25, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(band, &move);
    EXPECT_EQ(tracker->x(), band->mapTo(frame, at).x() + 25);
    EXPECT_EQ(tracker->height(), band->height());
    EXPECT_EQ(preview_->core().paneWidth(), 63);
    QTest::mouseRelease(band, Qt::LeftButton, {}, at + QPoint(25, 0));
    EXPECT_FALSE(tracker->isVisible());
    EXPECT_EQ(preview_->core().paneWidth(), 88);
    // The drag stays 30 pixels inside the client area.
    QTest::mousePress(band, Qt::LeftButton, {}, at);
    QTest::mouseRelease(band, Qt::LeftButton, {}, QPoint(-500, at.y()));
    EXPECT_EQ(preview_->core().paneWidth(), 30 - 1);
}

// The window's own images: each toolbar button carries the image of its bitmap index, the frame
// its icon, the outline a heading's image (open while chosen) and a page's, and the canvas and
// the splitter their cursors; the drawn files are the expected pictures.
TEST_F(PreviewWindow, ImagesIconsAndCursorsAreTheLibrarysOwn) {
    // Pictures come from the :/kpengn30 resources and are converted to ARGB32, so equality
    // compares pixels in one format on both sides.
    auto image = [](const QString& name) {
        return QImage(QStringLiteral(":/kpengn30/%1.png").arg(name))
            .convertToFormat(QImage::Format_ARGB32);
    };
    // Icons are rendered at 16 by 16 in the given mode, the size the resource pictures are
    // compared at.
    auto shown = [](const QIcon& icon, QIcon::Mode mode = QIcon::Normal) {
        return icon.pixmap(QSize(16, 16), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    ASSERT_EQ(Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(1)}), 0);
    ReportObject* report = Sample();
    // Two pages are recorded: a level-0 heading and a level-1 heading beneath it, which gives the
    // outline one parent and one child.
    for (const auto& [level, heading] :
         {std::pair{0u, std::u16string(u"第1章")}, std::pair{1u, std::u16string(u"第1節")}}) {
        ASSERT_EQ(Put(preview_, KPM_PREVIEW_REPORT_INDEX_LEVEL, VariantUI4(level)), 0);
        Bstr h = BstrAllocView(heading);
        ASSERT_EQ(Put(preview_, KPM_PREVIEW_REPORT_INDEX_TITLE, VariantBstr(h)), 0);
        BstrFree(h);
        ASSERT_EQ(Call(KPM_PREVIEW_PRINT, {VariantDispatch(report)}), 0);
    }
    FrameWindow* frame = Frame();
    struct Row {
        int command;
        const char* picture;
    };
    // Rows are in toolbar order, and the picture names are numbered by position.
    const Row rows[] = {
        {.command = 40001, .picture = "tool00_exit"},
        {.command = 40010, .picture = "tool01_outline"},
        {.command = 40002, .picture = "tool02_first"},
        {.command = 40003, .picture = "tool03_previous"},
        {.command = 40004, .picture = "tool04_next"},
        {.command = 40005, .picture = "tool05_last"},
        {.command = 40009, .picture = "tool06_single"},
        {.command = 40006, .picture = "tool07_vertical"},
        {.command = 40007, .picture = "tool08_horizontal"},
        {.command = 40008, .picture = "tool09_print"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        QAction* action = Tool(row.command);
        ASSERT_NE(action, nullptr);
        const QImage expected = image(QString::fromLatin1(row.picture));
        ASSERT_FALSE(expected.isNull()) << row.picture;
        // The button's icon rendered at 16 by 16 must equal the resource picture pixel for pixel.
        EXPECT_EQ(shown(action->icon()), expected);
        EXPECT_FALSE(action->text().isEmpty()) << "the text stays under the image";
    }
    EXPECT_EQ(frame->toolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(
        frame->windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
        image(QStringLiteral("icon103")));

    QTreeWidgetItem* chapter = frame->outline()->topLevelItem(0);
    ASSERT_NE(chapter, nullptr);
    ASSERT_EQ(chapter->childCount(), 1);
    EXPECT_EQ(shown(chapter->icon(0)), image(QStringLiteral("tree0_closed")));
    // The Selected mode of a heading's icon gives a different picture from its Normal mode.
    EXPECT_EQ(shown(chapter->icon(0), QIcon::Selected), image(QStringLiteral("tree1_open")));
    EXPECT_EQ(shown(chapter->child(0)->icon(0)), image(QStringLiteral("tree3_page")));

    // The zoom cursor while a click zooms (the default), the arrow once it does not.
    QWidget* canvas = frame->canvas();
    // A cursor made from a custom pixmap reports BitmapCursor as its shape.
    EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(canvas->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              image(QStringLiteral("cursor112_zoom")));
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_CLICK_ZOOM, VariantBool(false)), 0);
    // The mouse move gives the canvas the chance to set its cursor again after the property
    // change.
    QTest::mouseMove(canvas, canvas->rect().center());
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    // The splitter's cursor is checked after click zoom is switched off.
    EXPECT_EQ(frame->splitter()->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              image(QStringLiteral("cursor115_split")));
}

TEST_F(PreviewWindow, CloseQueryKeepsOrClosesTheWindow) {
    OpenWithPages();
    int queries = 0, closes = 0;
    // Closes are counted along with queries, so the test can show that a refusal fires no close.
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id == KPM_EVENT_PREVIEW_ON_CLOSE) ++closes;
        if (id != KPM_EVENT_PREVIEW_ON_CLOSE_QUERY) return;
        ++queries;
        *static_cast<int16_t*>(args->args[1].byref) = 0;  // keep it open
    };
    // QWidget::close returns false when the close was refused; the handler runs inside this call.
    EXPECT_FALSE(Frame()->close());
    Flush();
    EXPECT_EQ(queries, 1);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 128u);
    // The exit button asks the same.
    Press(40001);
    Flush();
    EXPECT_EQ(queries, 2);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(closes, 0);

    // With the sink gone, nothing refuses the next close; std::exchange zeroes cookie_ so TearDown
    // skips the unadvise.
    app_->Sinks().UnadviseSink(std::exchange(cookie_, 0));
    const uint32_t handle = Frame()->Handle();
    // The handle and frameHandle are cleared as soon as the window closes, while the widget itself
    // is deleted only by the later Flush.
    QPointer<QWidget> window = Frame();
    window->close();
    EXPECT_EQ(preview_->core().frameHandle(), 0u);
    EXPECT_EQ(plat::WindowFromHandle(handle), nullptr) << "the handle is gone with the window";
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    Flush();
    EXPECT_TRUE(window.isNull());
}

TEST_F(PreviewWindow, CloseQueryAnsweredYesAndExitButton) {
    OpenWithPages();
    int closes = 0;
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        // The comparison adds 0 or 1, counting only close events.
        closes += id == KPM_EVENT_PREVIEW_ON_CLOSE;
    };
    QPointer<QWidget> window = Frame();
    // The close event is already counted when Press returns, because the close runs in the turn of
    // the loop that Press processes.
    Press(40001);  // the sink leaves the preset "yes"
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    Flush();
    EXPECT_TRUE(window.isNull());
    // The window can be opened again.
    OpenWithPages(1);
    EXPECT_EQ(Frame()->statusPart(2)->text(), "Page : 1/1");
}

TEST_F(PreviewWindow, HandlersRefuseFreeingTheObject) {
    OpenWithPages();
    std::vector<int32_t> answers;
    // Both handlers try to free the preview from inside its own event; each call is answered with
    // an error code, and the object survives.
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id != KPM_EVENT_PREVIEW_ON_NEXT_PAGE && id != KPM_EVENT_PREVIEW_ON_LEFT_CLICK) return;
        // The first argument of each of these events holds the object that raised it.
        auto* object = static_cast<ScriptableObject*>(args->args[0].pdispVal);
        Variant none{};
        answers.push_back(object->Invoke(KPM_PREVIEW_CLOSE, kInvokeMethod, nullptr, &none));
    };
    Press(40004);
    QTest::mouseClick(Frame()->canvas(), Qt::LeftButton);
    // Both attempts are refused, and the next-page move still happens, leaving page 2.
    EXPECT_EQ(answers, (std::vector<int32_t>{-10313, -10313}));
    EXPECT_EQ(Page(), 2);

    // A close asked for inside a handler runs once it has ended.
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        if (id != KPM_EVENT_PREVIEW_ON_NEXT_PAGE) return;
        auto* object = static_cast<ScriptableObject*>(args->args[0].pdispVal);
        Variant none{};
        answers.push_back(object->Invoke(KPM_PREVIEW_CLOSE_PREVIEW, kInvokeMethod, nullptr, &none));
    };
    QPointer<QWidget> window = Frame();
    Press(40004);
    EXPECT_EQ(answers.back(), 0);
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    Flush();
    EXPECT_TRUE(window.isNull());
}

TEST_F(PreviewWindow, ClickZoomAndItsLimits) {
    // Fitting is switched off before the window opens; with fitting on, the window size would set
    // the zoom.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_FIT_TO_WINDOW, VariantBool(false)), 0);
    OpenWithPages();
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(100)), 0);
    std::vector<int32_t> clicks;
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        if (id == KPM_EVENT_PREVIEW_ON_LEFT_CLICK || id == KPM_EVENT_PREVIEW_ON_RIGHT_CLICK)
            clicks.push_back(id);
    };
    FrameWindow* frame = Frame();
    QWidget* canvas = frame->canvas();
    struct Case {
        int zoomBefore;
        std::function<void()> act;
        int zoomAfter;
        int32_t event;
    };
    // Zoom moves in steps of 5, for example 100 to 105 or to 95; at 1000 and at 5 it stays put,
    // and from 995 it reaches 1000.
    const Case cases[] = {
        {100, [&] { QTest::mouseClick(canvas, Qt::LeftButton); }, 105, 22011},
        {100, [&] { QTest::mouseClick(canvas, Qt::RightButton); }, 95, 22012},
        // The second press of a double click arrives as the double click: it zooms as well.
        {100, [&] { QTest::mouseDClick(canvas, Qt::LeftButton); }, 105, 22011},
        {100, [&] { QTest::mouseDClick(canvas, Qt::RightButton); }, 95, 22012},
        {100, [&] { QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier); }, 105, 22011},
        {100, [&] { QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier); }, 95, 22012},
        {1000, [&] { QTest::mouseClick(canvas, Qt::LeftButton); }, 1000, 22011},  // beeps
        {995, [&] { QTest::mouseClick(canvas, Qt::LeftButton); }, 1000, 22011},
        {5, [&] { QTest::mouseClick(canvas, Qt::RightButton); }, 5, 22012},  // beeps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoomBefore);
        SCOPED_TRACE(c.zoomAfter);
        // Each case sets its own starting zoom, so the cases do not depend on each other.
        ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(uint16_t(c.zoomBefore))), 0);
        clicks.clear();
        c.act();
        EXPECT_EQ(Zoom(), c.zoomAfter);
        // The click event fires even when the zoom is already at its limit.
        ASSERT_FALSE(clicks.empty());
        EXPECT_EQ(clicks.back(), c.event);
        EXPECT_EQ(frame->statusPart(1)->text(), QStringLiteral("Zoom: %1%").arg(c.zoomAfter));
    }
    // Without click zoom the clicks are only events.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_CLICK_ZOOM, VariantBool(false)), 0);
    // With click zoom off, the same click fires its event but leaves the zoom at 100.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(100)), 0);
    clicks.clear();
    QTest::mouseClick(canvas, Qt::LeftButton);
    EXPECT_EQ(Zoom(), 100);
    EXPECT_EQ(clicks, std::vector<int32_t>{22011});
}

TEST_F(PreviewWindow, ScrollBarsWheelAndKeys) {
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_FIT_TO_WINDOW, VariantBool(false)), 0);
    OpenWithPages();
    FrameWindow* frame = Frame();
    // At 20% the page fits, so neither bar nor the size box shows.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(20)), 0);
    EXPECT_FALSE(frame->verticalBar()->isVisible()) << "the page fits";
    EXPECT_FALSE(frame->horizontalBar()->isVisible());
    EXPECT_FALSE(frame->sizeBox()->isVisible());

    // At 300% the page overflows both ways, so both bars and the size box appear.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(300)), 0);
    QScrollBar* v = frame->verticalBar();
    QScrollBar* h = frame->horizontalBar();
    ASSERT_TRUE(v->isVisible());
    ASSERT_TRUE(h->isVisible());
    EXPECT_TRUE(frame->sizeBox()->isVisible());
    // The vertical range counts in steps of 20, so its maximum is a multiple of 20.
    EXPECT_EQ(v->pageStep(), 20);
    EXPECT_EQ(v->maximum() % 20, 0);
    // The canvas ends exactly where each bar begins.
    EXPECT_EQ(frame->canvas()->geometry().right() + 1, v->x());
    EXPECT_EQ(frame->canvas()->geometry().bottom() + 1, h->y());
    Screenshot("preview_zoomed.png");

    const int y0 = v->value(), x0 = h->value();
    QWidget* canvas = frame->canvas();
    // One notch, an angle delta of -120, scrolls down by 20.
    QWheelEvent down(QPointF(5, 5), canvas->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &down);
    EXPECT_EQ(preview_->core().scrollY(), y0 + 20);
    EXPECT_EQ(v->value(), y0 + 20);
    // Up moves back by 20, and Right scrolls 20 sideways.
    QTest::keyClick(canvas, Qt::Key_Up);
    EXPECT_EQ(v->value(), y0);
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_EQ(h->value(), x0 + 20);
    // Moving a bar scrolls the canvas; the core clamps at the range's end.
    v->setValue(v->maximum());
    EXPECT_EQ(preview_->core().scrollY(), v->maximum());
    // At the maximum, Down leaves scrollY where it is.
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(preview_->core().scrollY(), v->maximum());
    // A horizontal page step moves 60, three times the line step of 20.
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(preview_->core().scrollX(), x0 + 60);
}

TEST_F(PreviewWindow, HiddenBarsGiveTheCanvasTheWholeHeight) {
    // A small fixed zoom: no scroll bar takes space either.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_FIT_TO_WINDOW, VariantBool(false)), 0);
    OpenWithPages();
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_ZOOM, VariantUI2(20)), 0);
    FrameWindow* frame = Frame();
    // With both bars shown, the canvas lies between the toolbar and the status bar.
    EXPECT_LT(frame->canvas()->height(), frame->height());
    EXPECT_EQ(frame->canvas()->y(), frame->toolBar()->height());
    EXPECT_EQ(frame->canvas()->geometry().bottom() + 1, frame->statusBar()->y());
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_TOOL_BAR_VISIBLE, VariantBool(false)), 0);
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_STATUS_BAR_VISIBLE, VariantBool(false)), 0);
    EXPECT_FALSE(frame->toolBar()->isVisible());
    EXPECT_FALSE(frame->statusBar()->isVisible());
    // With both bars hidden, the canvas takes the whole client rectangle.
    EXPECT_EQ(frame->canvas()->geometry(), frame->rect());
    Screenshot("preview_bare.png");
    frame->resize(frame->width() * 2, frame->height() * 2);
    Flush();
    EXPECT_EQ(frame->canvas()->geometry(), frame->rect());
    // The stored right and bottom values equal the frame's outer width and height, window
    // decorations included.
    EXPECT_EQ(int(Get(KPM_PREVIEW_WINDOW_RIGHT)), frame->frameGeometry().width())
        << "the size is stored";
    EXPECT_EQ(int(Get(KPM_PREVIEW_WINDOW_BOTTOM)), frame->frameGeometry().height());
    // Fitting, a larger window shows the page larger.
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_FIT_TO_WINDOW, VariantBool(true)), 0);
    const int zoom = Zoom();
    frame->resize(frame->width() * 3 / 2, frame->height() * 3 / 2);
    Flush();
    EXPECT_GT(Zoom(), zoom);
}

TEST_F(PreviewWindow, PrintButtonHandsTheRangeToTheHost) {
    OpenWithPages();
    // The preview moves to page 2 first, so that in this test choice 1002 yields the range 2 to 2
    // while choice 1000 yields 1 to 3.
    Press(40004);
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    bool takeOver = false;
    sink_.onEvent = [&](int32_t id, const InvokeArgs* args) {
        // Once takeOver is set, the handler writes -1 into the event's second argument, and after
        // that no dialog opens.
        if (id == KPM_EVENT_PREVIEW_ON_PRINT_BUTTON && takeOver) args->args[1].boolVal = -1;
        // The print event's second and third arguments are the first and last pages of the range.
        if (id == KPM_EVENT_PREVIEW_ON_PRINT)
            ranges.push_back({args->args[1].ulVal, args->args[2].ulVal});
    };
    // The dialog answers as the user would once it shows: a choice, then OK; or Cancel. While
    // it is open a second press of 印刷 opens nothing.
    struct Answer {
        int choice;
        bool ok;
    };
    std::vector<Answer> answers;
    int shown = 0;
    RangeDialogs dialogs([&](PrintRangeView* view) {
        ++shown;
        if (answers.empty()) {  // one too many: closed, so that the test ends and says so
            QTimer::singleShot(0, view, &QDialog::reject);
            return;
        }
        const Answer a = answers.front();
        answers.erase(answers.begin());
        // The answer runs from a zero-delay timer inside the dialog's own loop, so it acts on a
        // dialog that is already shown and modal.
        QTimer::singleShot(0, view, [this, view, a] {
            EXPECT_TRUE(Tool(40008)->isEnabled()) << "the second press reaches the window";
            // The second press reaches the window while the dialog is open, and the same dialog
            // must remain the active modal widget.
            Press(40008);
            EXPECT_EQ(QApplication::activeModalWidget(), view) << "a second print-range dialog";
            // The range choices are radio buttons named "c" followed by the choice id.
            auto* radio = view->findChild<QAbstractButton*>(QStringLiteral("c%1").arg(a.choice));
            ASSERT_NE(radio, nullptr);
            radio->click();
            if (a.ok) {
                view->accept();
            } else {
                view->reject();
            }
        });
    });
    // Three presses: two answered with OK under different choices, and one cancelled, which fires
    // no print event.
    for (const Answer a : {Answer{.choice = 1000, .ok = true}, Answer{.choice = 1002, .ok = true},
                           Answer{.choice = 1000, .ok = false}}) {
        SCOPED_TRACE(a.choice);
        answers.push_back(a);
        const int before = shown;
        // The press returns before the dialog opens.
        Tool(40008)->trigger();
        EXPECT_EQ(shown, before);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, before + 1);
        EXPECT_TRUE(answers.empty());
    }
    EXPECT_EQ(shown, 3) << "one dialog a press, none for the presses while one was open";
    // The cancelled press adds no range, so only the two accepted ones are recorded.
    EXPECT_EQ(ranges, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 2}}));
    // A host that takes the button over gets no dialog.
    takeOver = true;
    // The host takes the button over, so neither a dialog nor a print event follows.
    Press(40008);
    EXPECT_EQ(ranges.size(), 2u);
    EXPECT_EQ(shown, 3);
}

// The viewer of a saved file: its settings and information buttons, which have no guard of
// their own against a second press, open their dialogs once the press has returned, and a press
// while one is open opens no second one.
class ViewerWindow : public PreviewWindow {
  protected:
    // The viewer needs the file object's services on top of the preview's.
    void AddServices(EngineServices& services) override {
        PreviewWindow::AddServices(services);
        AddFileObjectServices(services);
    }
};

// Counts the dialogs asked for; the first of each presses its own button again while it is open.
class PressingPort final : public ViewerDialogPort {
  public:
    std::function<void()> whileOpen;
    int asked = 0;
    int AskPassword(std::u16string*) override { return 2; }
    void Warn(const std::string&, const std::string&) override {}
    int ShowDocumentInfo(const DocumentInfo&) override { return Open(0); }
    int AskLayerPrint(LayerPrintSettings*) override { return Open(2); }
    int AskPrintRange(int, int, int*, int*) override { return Open(2); }

  private:
    // asked is reset before each round, so only the first dialog of a round runs whileOpen,
    // standing in for a press made while that dialog is open.
    int Open(int answer) {
        if (++asked == 1 && whileOpen) whileOpen();
        return answer;
    }
};

TEST_F(ViewerWindow, SettingsAndInformationOpenOnceThePressHasReturnedAndOnlyOnce) {
    Variant made{};
    ASSERT_EQ(app_->Invoke(ApplicationObject::kCreateFile, kInvokeMethod, nullptr, &made), 0);
    auto* file = static_cast<FileObject*>(static_cast<ScriptableObject*>(made.pdispVal));
    ASSERT_NE(file, nullptr);
    // The file is written into the per-test directory, which TearDown removes.
    const std::string path = dir_ + "/pages.k3v";
    ASSERT_EQ(file->FileCreate(path, true), 0);
    ReportObject* report = Sample();
    for (int page = 0; page < 2; ++page) ASSERT_EQ(file->FileAddPage(report), 0);
    ASSERT_EQ(file->FileCloseFile(), 0);
    // The file is closed after writing and then opened again before the viewer is shown.
    ASSERT_EQ(file->FileOpen(path), 0);
    PressingPort port;
    // The port is set before the viewer opens, so every dialog the viewer asks for goes to it.
    file->SetDialogPort(&port);
    ASSERT_EQ(file->FileOpenViewer(1), 0);
    Variant hwnd{};
    ASSERT_EQ(GetValue(file, FileObject::kHwnd, &hwnd), 0);
    // From here on, the helpers drive the viewer's window instead of the preview's.
    viewerFrame_ = hwnd.ulVal;
    ASSERT_NE(Frame(), nullptr);

    for (const int command : {40011, 40012}) {  // 設定, 情報
        SCOPED_TRACE(command);
        ASSERT_TRUE(Tool(command)->isEnabled());
        port.asked = 0;
        // The second press happens while the first dialog is still open; asked staying at 1 shows
        // that it opened no dialog of its own.
        port.whileOpen = [&] { Press(command); };
        Tool(command)->trigger();
        EXPECT_EQ(port.asked, 0) << "the dialog opened inside the press";
        QCoreApplication::processEvents();
        EXPECT_EQ(port.asked, 1) << "one dialog for two presses, the second while it was open";
        // Once it has closed, the button opens it again.
        port.whileOpen = nullptr;
        Press(command);
        EXPECT_EQ(port.asked, 2);
    }

    // The override is cleared and the port detached before the file is released, so neither
    // outlives its use.
    viewerFrame_ = 0;
    file->SetDialogPort(nullptr);
    Variant none{};
    EXPECT_EQ(file->Invoke(FileObject::kFileRelease, kInvokeMethod, nullptr, &none), 0);
    Flush();
}

TEST_F(PreviewWindow, ChildFrameFillsItsParent) {
    auto host = std::make_unique<QWidget>();
    host->resize(640, 480);
    host->show();
    // The host is registered so that its handle can be given as the preview's parent window.
    const uint32_t parent = plat::RegisterWindow(static_cast<QWidget*>(host.get()));
    ASSERT_EQ(Put(preview_, KPM_PREVIEW_PARENT_WINDOW, VariantUI4(parent)), 0);
    auto openChild = [&] {
        // With the parent window set, this argument opens the frame as a child widget of the host
        // rather than as a top-level window.
        ASSERT_EQ(Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(0x10000)}), 0);
        ReportObject* report = Sample();
        ASSERT_EQ(Call(KPM_PREVIEW_PRINT, {VariantDispatch(report)}), 0);
        ASSERT_NE(Frame(), nullptr);
    };
    openChild();
    FrameWindow* frame = Frame();
    EXPECT_FALSE(frame->isWindow());
    EXPECT_EQ(frame->parentWidget(), host.get());
    // The child covers the host's whole client rectangle, and its status bar has no size grip.
    EXPECT_EQ(frame->geometry(), host->rect());
    EXPECT_FALSE(frame->statusBar()->isSizeGripEnabled());
    host->resize(700, 500);
    // After the host is resized, FIT_TO_PARENT makes the child cover the new rectangle.
    ASSERT_EQ(Call(KPM_PREVIEW_FIT_TO_PARENT), 0);
    EXPECT_EQ(frame->geometry(), host->rect());
    // The exit button closes a child at once, without asking.
    int queries = 0, closes = 0;
    sink_.onEvent = [&](int32_t id, const InvokeArgs*) {
        queries += id == KPM_EVENT_PREVIEW_ON_CLOSE_QUERY;
        closes += id == KPM_EVENT_PREVIEW_ON_CLOSE;
    };
    QPointer<QWidget> window = frame;
    // A child frame closes at once on the exit button, with no query event.
    Press(40001);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    Flush();
    EXPECT_TRUE(window.isNull());

    // A child destroyed with its parent closes the preview.
    openChild();
    const uint32_t handle = Frame()->Handle();
    // The host's handle is unregistered, then the host is destroyed; the child goes with it, and
    // the preview counts as closed.
    plat::UnregisterWindow(parent);
    host.reset();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    EXPECT_EQ(preview_->core().frameHandle(), 0u);
    EXPECT_EQ(plat::WindowFromHandle(handle), nullptr);
}

TEST_F(PreviewWindow, NoFrameOffTheGuiThread) {
    // The dummy value 1 is never dereferenced; it only shows that the factory ran and gave back
    // null.
    FrameView* made = reinterpret_cast<FrameView*>(1);
    // Called on a thread other than the GUI thread, the factory makes no frame.
    std::thread([&] { made = MakeFrameView(&preview_->core(), false, 0); }).join();
    EXPECT_EQ(made, nullptr);
    int32_t opened = 0;
    // Opening from another thread fails with -14002 and leaves the preview's status at 16.
    std::thread([&] { opened = Call(KPM_PREVIEW_OPEN_PREVIEW, {VariantUI4(1)}); }).join();
    EXPECT_EQ(opened, -14002);
    EXPECT_EQ(Get(KPM_PREVIEW_STATUS), 16u);
    // A child without a window to live in is refused by the factory as well.
    EXPECT_EQ(MakeFrameView(&preview_->core(), true, 0), nullptr);
}

}  // namespace
}  // namespace kp::preview::ui
