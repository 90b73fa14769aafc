// Pages of real reports through the preview's page list and saved report files: a page with
// text, a box and a line on three layers drawn directly, played back from its recorded file, and
// reopened from a .k3v file look the same cell by cell; layers and print offsets apply.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/core/font_usage.h"
#include "engine/preview/file_records.h"
#include "engine/preview/font_embedding.h"
#include "engine/preview/page_player.h"
#include "platform/gdi/qpainter_dc.h"
#include "tests/engine/report_model_fixture.h"
#include "tests/fixtures/private_tmpdir.h"

namespace kp::preview {
namespace {

using namespace reportfix;
namespace fs = std::filesystem;

constexpr int kDpi = 96;

class PagePlayer : public ReportTest {
  protected:
    void SetUp() override {
        ReportTest::SetUp();
        scratch_.emplace("kpplay");
        ASSERT_TRUE(scratch_->valid());
        dir_ = scratch_->tmp();
    }
    void TearDown() override {
        scratch_.reset();
        ReportTest::TearDown();
    }

    // Layer 1 a filled box, layer 2 text, layer 3 a thin box standing for a line.
    ReportObject* Sample() {
        ReportObject* report = NewReport();
        ItemObject* box = Add(report, 1, ctrlclass::kBox, u"B", {2000, 2000, 6000, 4000});
        EXPECT_EQ(Put(box->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x000000)), 0);
        ItemObject* text = Add(report, 2, ctrlclass::kText, u"T", {2000, 6000, 12000, 8000});
        Bstr t = BstrAllocView(u"ページ1");
        EXPECT_EQ(Put(text->mainInterface(), KPM_TEXT_CONTROL_TEXT, VariantBstr(t)), 0);
        BstrFree(t);
        ItemObject* line = Add(report, 3, ctrlclass::kBox, u"L", {2000, 10000, 19000, 10050});
        EXPECT_EQ(Put(line->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x000000)),
                  0);
        return report;
    }

    QImage Blank() const {
        QImage image(794, 1123, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    // Dark pixels per 8x8 cell.
    static std::vector<int> Cells(const QImage& image) {
        std::vector<int> cells;
        for (int cy = 0; cy + 8 <= image.height(); cy += 8)
            for (int cx = 0; cx + 8 <= image.width(); cx += 8) {
                int n = 0;
                for (int y = cy; y < cy + 8; ++y)
                    for (int x = cx; x < cx + 8; ++x) n += qGray(image.pixel(x, y)) < 128;
                cells.push_back(n);
            }
        return cells;
    }

    static void ExpectSame(const QImage& a, const QImage& b, const char* what) {
        const std::vector<int> ca = Cells(a), cb = Cells(b);
        int total = 0, differing = 0;
        for (size_t i = 0; i < ca.size(); ++i) {
            total += ca[i];
            differing += std::abs(ca[i] - cb[i]);
        }
        EXPECT_GT(total, 1000) << what;
        EXPECT_LE(differing, total / 200) << what;  // ±0.5 %
    }

    std::optional<qzs_test::PrivateTmpDir> scratch_;
    std::string dir_;  // TMPDIR
};

TEST_F(PagePlayer, RecordedAndReopenedPagesLookAsDrawn) {
    ReportObject* report = Sample();
    QImage direct = Blank();
    {
        QPainterDc dc(&direct, kDpi);
        ASSERT_EQ(report->Draw(nullptr, dc.handle(), dc.handle(), 0, 0, 0, 0, 1), 0);
    }

    PreviewPageList list;
    ASSERT_EQ(list.Open(""), 0);
    int count = 0;
    ASSERT_EQ(RecordPreviewPage(list, report, -1, nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    PreviewPageRecord record;
    ASSERT_EQ(list.Get(1, &record), 0);
    EXPECT_EQ(record.paperWidth, GetPaperWidth(report));
    QImage played = Blank();
    {
        QPainterDc dc(&played, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, list, 1, dc.handle(), {}), 0);
    }
    ExpectSame(direct, played, "played from the page list");

    // Three pages into a .k3v file, reopened into a second list.
    const std::string path = dir_ + "/three";
    {
        ReportFileWriter writer;
        ASSERT_EQ(writer.Create(path, true), 0);
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(AddReportPage(writer, report, {}, -1, nullptr, nullptr), 0);
        ASSERT_EQ(writer.Close(0, nullptr), 0);
    }
    PreviewPageList viewer;
    ASSERT_EQ(viewer.Open(""), 0);
    ReportFileReader reader;
    DocumentInfo info;
    ASSERT_EQ(LoadReportFilePages(app_, reader, path + ".k3v", {}, nullptr, &info, viewer), 0);
    ASSERT_EQ(viewer.Count(), 3);
    ASSERT_EQ(viewer.Get(3, &record), 0);
    EXPECT_EQ(record.heading, u"3ページ");
    QImage reopened = Blank();
    {
        QPainterDc dc(&reopened, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, viewer, 3, dc.handle(), {}), 0);
    }
    ExpectSame(direct, reopened, "reopened from the file");
    reopened.save(QString::fromStdString(dir_ + "/x.png"));

    // A page whose file went missing.
    ASSERT_EQ(viewer.Get(2, &record), 0);
    fs::remove(record.file);
    QImage none = Blank();
    {
        QPainterDc dc(&none, kDpi);
        EXPECT_EQ(PlayRecordedPage(app_, viewer, 2, dc.handle(), {}), rc::kPageFileMissing);
        EXPECT_EQ(PlayRecordedPage(app_, viewer, 4, dc.handle(), {}), rc::kPageOutOfRange);
    }
    list.Clear();
    viewer.Clear();
    DestroyReportObject(report);
}

// A report file cut anywhere is damaged, never a shorter whole: cuts of the saved file at every
// 50th of its length, and of its expansion (the plain container inside) at every 50th that falls
// inside a stream, deflated whole again, each answer -19001 and show no page. A container that
// ends exactly where a page's streams end (no fonts after it) holds no page count: it opens the
// pages it holds, each the same as in the whole file.
TEST_F(PagePlayer, CutFilesAreDamagedNeverShownWhole) {
    const std::string path = dir_ + "/six";
    {
        ReportFileWriter writer;
        ASSERT_EQ(writer.Create(path, true), 0);
        for (int n = 1; n <= 6; ++n) {
            ReportObject* report = Sample();
            ItemObject* number = Add(report, 4, ctrlclass::kText, u"N", {2000, 12000, 9000, 14000});
            const std::u16string text = u"No. " + std::u16string(size_t(n), u'#');
            Bstr t = BstrAllocView(text);
            EXPECT_EQ(Put(number->mainInterface(), KPM_TEXT_CONTROL_TEXT, VariantBstr(t)), 0);
            BstrFree(t);
            ASSERT_EQ(AddReportPage(writer, report, {}, -1, nullptr, nullptr), 0);
            DestroyReportObject(report);
        }
        ASSERT_EQ(writer.Close(0, nullptr), 0);
    }
    using Bytes = std::vector<uint8_t>;
    auto read = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    auto write = [](const std::string& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // Each page the viewer's list holds, as the bytes of its recorded file.
    struct Opened {
        int32_t rc;
        std::vector<Bytes> pages;
    };
    auto open = [&](const std::string& file) {
        PreviewPageList list;
        EXPECT_EQ(list.Open(""), 0);
        ReportFileReader reader;
        DocumentInfo info;
        Opened opened;
        opened.rc = LoadReportFilePages(app_, reader, file, {}, nullptr, &info, list);
        for (int n = 1; n <= list.Count(); ++n) {
            PreviewPageRecord record;
            EXPECT_EQ(list.Get(n, &record), 0);
            opened.pages.push_back(read(record.file));
        }
        list.Clear();
        return opened;
    };
    const Bytes whole = read(path + ".k3v");
    const Opened uncut = open(path + ".k3v");
    ASSERT_EQ(uncut.rc, 0);
    ASSERT_EQ(uncut.pages.size(), 6u);
    for (size_t i = 1; i < uncut.pages.size(); ++i) ASSERT_NE(uncut.pages[i], uncut.pages[0]);

    const std::string cut = dir_ + "/cut.k3v";
    for (int i = 1; i < 50; ++i) {
        write(cut, Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(i) / 50)));
        const Opened opened = open(cut);
        EXPECT_EQ(opened.rc, rc::kMalformedRecords) << "compressed, cut at " << i << "/50";
        EXPECT_TRUE(opened.pages.empty()) << "compressed, cut at " << i << "/50";
    }

    // The expansion, read apart from the engine, and where each of its streams begins.
    Bytes plain(whole.size() * 64);
    uLongf plainSize = uLongf(plain.size());
    ASSERT_EQ(uncompress(plain.data(), &plainSize, whole.data(), uLong(whole.size())), Z_OK);
    plain.resize(plainSize);
    std::vector<size_t> starts;  // with the end of the last stream
    std::vector<std::u16string> names;
    for (size_t at = 0; at + 48 <= plain.size();) {
        starts.push_back(at);
        std::u16string name;
        for (size_t c = 10; c < 44 && (plain[at + c] | plain[at + c + 1]) != 0; c += 2) {
            name.push_back(char16_t(plain[at + c] | plain[at + c + 1] << 8));
        }
        names.push_back(name);
        at += 48 + (uint32_t(plain[at + 44]) | uint32_t(plain[at + 45]) << 8 |
                    uint32_t(plain[at + 46]) << 16 | uint32_t(plain[at + 47]) << 24);
        ASSERT_LE(at, plain.size());
        if (at == plain.size()) starts.push_back(at);
    }
    ASSERT_EQ(starts.back(), plain.size());
    auto deflated = [](const Bytes& bytes) {
        uLongf size = compressBound(uLong(bytes.size()));
        Bytes out(size);
        EXPECT_EQ(compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9), Z_OK);
        out.resize(size);
        return out;
    };
    int inside = 0;
    for (int i = 1; i < 50; ++i) {
        const size_t length = plain.size() * size_t(i) / 50;
        if (std::find(starts.begin(), starts.end(), length) != starts.end()) continue;
        ++inside;
        write(cut, deflated(Bytes(plain.begin(), plain.begin() + ptrdiff_t(length))));
        const Opened opened = open(cut);
        EXPECT_EQ(opened.rc, rc::kMalformedRecords) << "plain, cut at " << i << "/50";
        EXPECT_TRUE(opened.pages.empty()) << "plain, cut at " << i << "/50";
    }
    EXPECT_GE(inside, 45);

    // Ended where page 4's record begins: pages 1 to 3, as in the whole file.
    const auto page4 = std::find(names.begin(), names.end(), u"KPFILE30PAGE-4");
    ASSERT_NE(page4, names.end());
    const size_t end3 = starts[size_t(page4 - names.begin())];
    write(cut, deflated(Bytes(plain.begin(), plain.begin() + ptrdiff_t(end3))));
    const Opened three = open(cut);
    EXPECT_EQ(three.rc, 0);
    ASSERT_EQ(three.pages.size(), 3u);
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(three.pages[n], uncut.pages[n]) << "page " << n + 1;
}

TEST_F(PagePlayer, LayersAndOffsetsApplyToPlayedPagesOnly) {
    ReportObject* report = Sample();
    PreviewPageList list;
    ASSERT_EQ(list.Open(""), 0);
    int count = 0;
    ASSERT_EQ(RecordPreviewPage(list, report, 0, nullptr, &count), 0);
    auto dark = [](const QImage& image, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // The box covers 20-60 mm across, 20-40 mm down: pixels 76-227, 76-151 at 96 dpi.
    QImage plain = Blank(), withoutBox = Blank(), moved = Blank();
    {
        QPainterDc dc(&plain, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, list, 1, dc.handle(), {}), 0);
    }
    PlayOptions noLayer1;
    noLayer1.layers[0] = false;
    {
        QPainterDc dc(&withoutBox, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, list, 1, dc.handle(), noLayer1), 0);
    }
    PlayOptions offset;
    offset.offsetX = 10;  // 10 mm = about 38 pixels to the right
    {
        QPainterDc dc(&moved, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, list, 1, dc.handle(), offset), 0);
    }
    EXPECT_GT(dark(plain, 80, 80, 110, 140), 1500);
    EXPECT_EQ(dark(withoutBox, 80, 80, 220, 140), 0);
    EXPECT_EQ(dark(moved, 80, 80, 110, 140), 0) << "the box left its old place";
    EXPECT_GT(dark(moved, 120, 80, 260, 140), 7000) << "and stands 10 mm to the right";
    // The recorded file itself is untouched: playing plainly again shows it where it was.
    QImage again = Blank();
    {
        QPainterDc dc(&again, kDpi);
        ASSERT_EQ(PlayRecordedPage(app_, list, 1, dc.handle(), {}), 0);
    }
    EXPECT_EQ(Cells(again), Cells(plain));
    DestroyReportObject(report);
}

TEST_F(PagePlayer, FilesEmbedTheFontsTheirPagesUse) {
    ReportObject* report = Sample();
    Bstr face = BstrAllocView(u"ＭＳ ゴシック");
    ItemObject* text = Objects(report, 2).Find(u"T", nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(Put(text->mainInterface(), KPM_TEXT_CONTROL_FONT_NAME, VariantBstr(face)), 0);
    BstrFree(face);
    std::unique_ptr<FontUsageTable> fonts;
    ASSERT_EQ(FontUsageTableCreate(fonts), 0);
    const std::string path = dir_ + "/fonts";
    ReportFileWriter writer;
    ASSERT_EQ(writer.Create(path, true), 0);
    ASSERT_EQ(AddReportPage(writer, report, {}, -1, nullptr, fonts.get()), 0);
    ASSERT_GT(fonts->count(), 0);
    ASSERT_EQ(writer.Close(fonts->count(),
                           [&](int i, std::vector<uint8_t>* out) {
                               return SubsetForFile(fonts.get(), i, out);
                           }),
              0);
    PreviewPageList list;
    ASSERT_EQ(list.Open(""), 0);
    ReportFileReader reader;
    DocumentInfo info;
    ASSERT_EQ(LoadReportFilePages(app_, reader, path + ".k3v", {}, nullptr, &info, list), 0);
    ASSERT_FALSE(reader.FontFiles().empty()) << "the page's face is embedded and registered";
    const auto size = fs::file_size(reader.FontFiles()[0]);
    EXPECT_GT(size, 100u);
    EXPECT_LT(size, 1000000u) << "a subset, not the whole 6 MB font";
    reader.RemoveFonts();
    list.Clear();
    DestroyReportObject(report);
}

// The list keeps each page's strings in its own heap, chunk after chunk: thousands of pages,
// and a heading longer than a chunk, come back whole, with their paper and outline data; each
// page's file is there until the list is cleared.
TEST(PreviewPageListStore, EveryPageComesBackWholeAndClearRemovesTheFiles) {
    qzs_test::PrivateTmpDir tmp("kp-pagelist-");
    ASSERT_TRUE(tmp.valid());
    PreviewPageList list;
    ASSERT_EQ(list.Open(tmp.tmp()), 0);
    constexpr int kPages = 3000;
    const auto heading = [](int page) {
        if (page == 1500) return std::u16string(70000, u'長');  // more than one chunk
        if (page % 3 == 0) return std::u16string();             // the default heading
        return u"見出し" + std::u16string(size_t(page % 97), u'x');
    };
    for (int page = 1; page <= kPages; ++page) {
        PreviewPageRecord paper;
        paper.orientation = int16_t(page % 2 + 1);
        paper.paperSize = int16_t(page % 40);
        paper.paperWidth = int16_t(2100 + page % 7);
        paper.paperLength = int16_t(2970 - page % 5);
        const std::u16string text = heading(page);
        int count = 0;
        ASSERT_EQ(list.Record([](const std::string&) { return int32_t(0); }, paper,
                              page % 4 == 0 ? -1 : page / 10, &text, &count),
                  0);
        ASSERT_EQ(count, page);
    }
    PreviewPageRecord record;
    EXPECT_EQ(list.Get(0, &record), rc::kPageOutOfRange);
    EXPECT_EQ(list.Get(kPages + 1, &record), rc::kPageOutOfRange);
    std::vector<std::string> files;
    for (int page = 1; page <= kPages; ++page) {
        ASSERT_EQ(list.Get(page, &record), 0);
        const std::u16string expected = heading(page);
        EXPECT_EQ(record.heading, expected.empty() ? DefaultHeading(page) : expected) << page;
        EXPECT_EQ(record.outlineParent, page % 4 == 0 ? -1 : page / 10) << page;
        EXPECT_EQ(record.orientation, page % 2 + 1);
        EXPECT_EQ(record.paperSize, page % 40);
        EXPECT_EQ(record.paperWidth, 2100 + page % 7);
        EXPECT_EQ(record.paperLength, 2970 - page % 5);
        EXPECT_EQ(std::filesystem::path(record.file).parent_path(), tmp.tmp());
        EXPECT_TRUE(std::filesystem::exists(record.file)) << record.file;
        files.push_back(record.file);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::unique(files.begin(), files.end()), files.end()) << "two pages share a file";
    EXPECT_EQ(list.Clear(), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.tmp()));
}

// A relative TMPDIR names no folder of the program's own: the pages go to /tmp, not wherever the
// program was started.
TEST(PreviewPageListStore, ARelativeTmpdirMeansTmp) {
    qzs_test::PrivateTmpDir tmp("qzs-pages-");
    ASSERT_TRUE(tmp.valid());
    setenv("TMPDIR", "pages", 1);  // put back by tmp at the end
    PreviewPageList list;
    ASSERT_EQ(list.Open(""), 0);
    EXPECT_EQ(list.Directory(), "/tmp");
    setenv("TMPDIR", tmp.tmp().c_str(), 1);
    ASSERT_EQ(list.Open(""), 0);
    EXPECT_EQ(list.Directory(), tmp.tmp());
}

}  // namespace
}  // namespace kp::preview
