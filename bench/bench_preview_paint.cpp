// A dense page on the viewer's page canvas (the preview's canvas too) at 96 dpi and 100 %: 168
// texts in 9-point ＭＳ ゴシック and ＭＳ 明朝 (names, numbers and headings, as a data sheet fills
// them) between 57 rules, the whole A4 page in view, under the offscreen platform. Repaint: the
// canvas painted again, as scrolling, zooming back or an exposed window paints it.
// First paint: the first paint at 100 % in the process (shown at 75 % before, so the face is
// open but no glyph of the 100 % size was drawn); one sample, as only the first is a first.
// Goal: goals.txt's dense_preview for the first paint and for a repaint.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/engine_host.h"
#include "bench/goals.h"
#include "engine/preview/ui/frame_window.h"
#include "platform/gdi/handles.h"

namespace {

using kp::preview::FileObject;

constexpr int kRows = 56;  // 3 texts each: 168
constexpr int kColumns = 3;

std::u16string Number(int n, int digits) {
    std::u16string s(size_t(digits), u'0');
    for (int i = digits - 1; i >= 0 && n > 0; --i, n /= 10) s[size_t(i)] = char16_t(u'0' + n % 10);
    return s;
}

kp::ReportObject* DensePage(benchhost::LinkedEngine& engine) {
    static const char16_t* const kNames[] = {u"営業部　山田太郎", u"総務課　鈴木花子",
                                             u"技術部　佐藤一郎", u"経理課　高橋美咲",
                                             u"受付　　田中健二", u"倉庫　　伊藤直子"};
    kp::ReportObject* report = engine.NewReport();
    // 0.01 mm: rows of 4.9 mm from 10 mm down, columns across 190 mm.
    constexpr int32_t kTop = 1000, kRow = 490, kLeft = 1000;
    constexpr int32_t kColumn[kColumns + 1] = {1000, 7000, 12500, 20000};
    for (int r = 0; r < kRows; ++r) {
        const int32_t top = kTop + r * kRow;
        const std::u16string texts[kColumns] = {
            u"短縮ダイヤル　" + Number(r + 1, 3),
            u"03-" + Number(5550000 + r * 137, 7).insert(4, u"-"),
            kNames[r % 6] + std::u16string(u"（内線") + Number(200 + r, 3) + u"）"};
        for (int c = 0; c < kColumns; ++c) {
            benchhost::AddText(report,
                               {kColumn[c] + 100, top + 80, kColumn[c + 1] - 100, top + kRow},
                               c == 2 ? u"ＭＳ 明朝" : u"ＭＳ ゴシック", 9.0f, texts[c]);
        }
    }
    for (int r = 0; r <= kRows; ++r) {
        const int32_t y = kTop + r * kRow;
        benchhost::AddLine(report, {kLeft, y, kColumn[kColumns], y}, 10);
    }
    return report;
}

// The viewer's window on a one-page file of the dense page, 100 %, and its page canvas.
struct Viewer {
    Viewer() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_preview_paint";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
        char pattern[] = "/tmp/kpbenchXXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no folder");
        dir = pattern;
        const std::string path = benchhost::WriteSavedFile(engine, dir + "/dense", 1,
                                                           [&](int) { return DensePage(engine); });
        engine.NewFile(&file);
        benchhost::Text p(path);
        benchhost::Call(file.object, FileObject::kFileOpen, {p.v()}, "FileOpen");
        benchhost::Put(file.object, KPM_FILE_OBJECT_WINDOW_RIGHT, plat::VariantI4(900), "Right");
        benchhost::Put(file.object, KPM_FILE_OBJECT_WINDOW_BOTTOM, plat::VariantI4(1250), "Bottom");
        benchhost::Call(file.object, FileObject::kFileOpenViewer, {plat::VariantUI4(1)},
                        "FileOpenViewer");
        // The window comes up at 75 %; the page at 100 % is then still unpainted.
        benchhost::Put(file.object, KPM_FILE_OBJECT_ZOOM, plat::VariantUI2(75), "Zoom");
        plat::Variant hwnd{};
        kp::InvokeArgs none{nullptr, 0};
        benchhost::Check(file.object->Invoke(KPM_FILE_OBJECT_HWND, kp::kInvokeGet, &none, &hwnd),
                         "hWnd");
        auto* window = static_cast<QWidget*>(plat::WindowFromHandle(hwnd.ulVal));
        if (window == nullptr) throw std::runtime_error("no window");
        canvas = window->findChild<QWidget*>(QStringLiteral("10"));
        if (canvas == nullptr) throw std::runtime_error("no canvas");
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        benchhost::Put(file.object, KPM_FILE_OBJECT_ZOOM, plat::VariantUI2(100), "Zoom");
        canvas->installEventFilter(&paints);
    }
    ~Viewer() {
        benchhost::Call(file.object, FileObject::kFileCloseFile, {}, "FileCloseFile");
        std::filesystem::remove_all(dir);
    }

    // Counts the canvas's paints, so that a first paint is known to be one.
    struct PaintCount : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
        int count = 0;
    } paints;
    std::unique_ptr<QApplication> app;
    std::string dir;
    benchhost::LinkedEngine engine{&kp::preview::AddPreviewWindowServices};
    benchhost::LinkedEngine::File file;
    QWidget* canvas = nullptr;
};

Viewer& TheViewer() {
    static Viewer* viewer = new Viewer;  // one window for both measures; never torn down
    return *viewer;
}

void BM_DensePageFirstPaint(benchmark::State& state) {
    Viewer& viewer = TheViewer();
    QWidget* canvas = viewer.canvas;
    if (viewer.paints.count != 0) state.SkipWithError("the page was painted before");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        canvas->repaint();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["canvas_px"] = double(canvas->width()) * canvas->height();
    state.counters["goal_ms"] = qzs_bench::Goal("dense_preview");
    if (viewer.paints.count != 1) state.SkipWithError("the canvas did not paint");
}
// Only the very first paint is a first paint: one iteration, registered and run first.
BENCHMARK(BM_DensePageFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DensePageRepaint(benchmark::State& state) {
    QWidget* canvas = TheViewer().canvas;
    canvas->repaint();
    for (auto _ : state) canvas->repaint();
    state.counters["goal_ms"] = qzs_bench::Goal("dense_preview");
}
BENCHMARK(BM_DensePageRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
