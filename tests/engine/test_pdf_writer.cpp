// The PDF file writer: the exact bytes of small documents against text built here, every
// cross-reference entry landing on its object, the deflate stages, images of every depth, the
// temporary name that only a finished file leaves, and qpdf's opinion of the result.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <charconv>
#include <csignal>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/output/pdf_format.h"
#include "engine/output/pdf_writer.h"
#include "pdf_test_support.h"

namespace kp {
namespace {

using namespace pdftest;

// 2026-12-10 17:09:13 UTC.
constexpr std::time_t kClock = 1796922553;

// The fonts of a document as the writer sees them: numbers the pages name, objects planned at
// the end, and a planning failure where a test puts one.
class FakeFonts final : public PdfFontObjects {
  public:
    struct Font {
        uint32_t object = 0;
        std::vector<PdfObject> plan;
        int planResult = rc::kOk;
    };
    std::vector<Font> fonts;
    std::vector<int> asked;

    int count() const override { return int(fonts.size()); }
    uint32_t object(int index) const override { return fonts[size_t(index)].object; }
    int Plan(int index, std::vector<PdfObject>& objects) override {
        asked.push_back(index);
        objects = fonts[size_t(index)].plan;
        return fonts[size_t(index)].planResult;
    }
};

class PdfWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(writer.AllocateTables(), rc::kOk);
        writer.SetClock([] { return kClock; });
        path = dir.File("out.pdf");
    }

    int Finish(const std::u16string* texts[5] = nullptr) {
        const std::u16string* none[5] = {};
        return writer.FinishFile(texts != nullptr ? texts : none, fonts);
    }
    // An empty page of A4.
    int AddPage() {
        int rc = writer.BeginPage();
        if (rc == rc::kOk) rc = writer.FinishPage(21000, 29700, fonts);
        return rc;
    }

    TempDir dir;
    PdfFileWriter writer;
    FakeFonts fonts;
    std::string path;
};

TEST(PdfFormat, ConversionsAreLocaleFreeAndPadded) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {PdfFormat("%d 0 obj\r", 12), "12 0 obj\r"},
        {PdfFormat("%010d 00000 n\r\n", 1234), "0000001234 00000 n\r\n"},
        {PdfFormat("%04X|%04x|%02X", 0xA5, 0xbeef, 7), "00A5|beef|07"},
        {PdfFormat("%.2f %.3f", 595.2755905, -0.0004), "595.28 -0.000"},
        {PdfFormat("/F%04d %.3f Tf", 3, 10.5), "/F0003 10.500 Tf"},
        {PdfFormat("%s-%d%%", "a", -5), "a--5%"},
        {PdfFormat("%04d", -7), "-007"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Decimals are written by a road of their own for speed; whatever the value, they must be the
// correctly rounded text std::to_chars writes: halves that binary cannot hold exactly fall
// either way, a negative value that rounds to zero keeps its sign, and what the short road does
// not take (large, not finite, many decimals) still comes out right.
TEST(PdfFormat, DecimalsAreWhatToCharsWrites) {
    const auto expected = [](double v, int precision) {
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
        return std::string(buf, r.ptr);
    };
    const double edges[] = {0.0,    -0.0,      0.0005,      -0.0005,      1.0005,  2.675,
                            0.125,  -0.125,    0.0625,      999.9995,     -0.0004, 0.49999999,
                            1e9,    1073741.8, 1073741.82,  -1073741.824, 4.5e15,  1e300,
                            5e-324, 1.0 / 3.0, 595.2755905, 841.8897637,  -842.0,  0.9995};
    for (const int precision : {0, 1, 2, 3, 6, 9}) {
        const std::string format = "%." + std::to_string(precision) + "f";
        for (const double v : edges) {
            EXPECT_EQ(PdfFormat(format.c_str(), v), expected(v, precision)) << v;
        }
        // Every thousandth between two page widths, and the halves a step beyond.
        for (int i = -300000; i <= 300000; i += 7) {
            for (const double v : {i / 1000.0, i / 1000.0 + 0.0005, i * 0.0013 + 0.00025}) {
                ASSERT_EQ(PdfFormat(format.c_str(), v), expected(v, precision)) << v;
            }
        }
    }
    for (const double v :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(PdfFormat("%.3f", v), expected(v, 3));
    }
    // Appending gives what formatting gives, after what the text held.
    std::string text = "q\r";
    PdfAppend(text, "%.3f %.3f m\r/F%04d %04X", 12.5, -0.0001, 7, 0xBEEFu);
    EXPECT_EQ(text, "q\r12.500 -0.000 m\r/F0007 BEEF");
}

TEST(DeflateBufferTest, CompressesWithSyncFlushesAndGrowsInSteps) {
    DeflateBuffer b;
    EXPECT_EQ(b.Write("plain "), rc::kOk);  // not compressing: as it is
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data().data()), b.size()), "plain ");
    b.Empty();
    ASSERT_EQ(b.Begin(), rc::kOk);
    EXPECT_EQ(b.Begin(), rc::kDeflateBegun);
    std::string text;
    for (int i = 0; i < 20000; ++i) text += PdfFormat("%d %d m\r", i, i * 7);
    ASSERT_EQ(b.Write(text.substr(0, 100)), rc::kOk);
    // Every write is flushed: what is there so far inflates to what was written.
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    std::string got(100, '\0');
    z.next_in = const_cast<Bytef*>(b.data().data());
    z.avail_in = uInt(b.size());
    z.next_out = reinterpret_cast<Bytef*>(got.data());
    z.avail_out = 100;
    EXPECT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(got, text.substr(0, 100));
    ASSERT_EQ(b.Write(text.substr(100)), rc::kOk);
    ASSERT_EQ(b.Finish(), rc::kOk);
    EXPECT_FALSE(b.compressing());
    EXPECT_EQ(Inflate(std::string(reinterpret_cast<const char*>(b.data().data()), b.size())), text);
}

// The whole file of an empty document, byte for byte.
TEST_F(PdfWriterTest, EmptyDocumentBytes) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);
    const std::string head = std::string("%PDF-1.3\r") + "\x25\xE2\xE3\xCF\xD3\r\n";
    const std::string catalog =
        "1 0 obj\r<<\r/Type /Catalog\r/Pages 2 0 R\r/Outlines 3 0 R\r>>\rendobj\r";
    const std::string pages = "2 0 obj\r<<\r/Kids [\r ]\r/Count 0\r/Type /Pages\r>>\rendobj\r";
    const std::string outlines = "3 0 obj\r<<\r/Type /Outlines\r/Count 0\r>>\rendobj\r";
    std::string producer;
    for (char c : std::string("Tessaryn Corp. Kelvaprint Version 3.0")) {
        producer += PdfFormat("%04X", unsigned(c));
    }
    const std::string info = "4 0 obj\r<<\r/Producer <FEFF" + producer +
                             ">\r/CreationDate (D:20261210170913)\r>>\rendobj\r";
    const size_t o1 = head.size(), o2 = o1 + catalog.size(), o3 = o2 + pages.size(),
                 o4 = o3 + outlines.size(), xref = o4 + info.size();
    const std::string want =
        head + catalog + pages + outlines + info + "xref\r0 5\r" + "0000000000 65535 f\r\n" +
        PdfFormat("%010d 00000 n\r\n", o1) + PdfFormat("%010d 00000 n\r\n", o2) +
        PdfFormat("%010d 00000 n\r\n", o3) + PdfFormat("%010d 00000 n\r\n", o4) +
        "trailer\r<<\r/Size 5\r/Root 1 0 R\r/Info 4 0 R\r>>\rstartxref\r" + std::to_string(xref) +
        "\r%%EOF";
    EXPECT_EQ(ReadFile(path), want);
    EXPECT_EQ(dir.Count(), 1u);  // no temporary left
}

TEST_F(PdfWriterTest, PagesTreeBreaksAfterEveryTenthReferenceFromTheNinth) {
    struct Case {
        int pages;
        std::vector<int> breaksAfter;  // page numbers followed by a CR
    } cases[] = {{9, {9}}, {10, {9}}, {20, {9, 19}}, {1, {}}};
    for (const auto& c : cases) {
        PdfFileWriter w;
        FakeFonts pageFonts;
        ASSERT_EQ(w.AllocateTables(), rc::kOk);
        const std::string file = dir.File("pages" + std::to_string(c.pages) + ".pdf");
        ASSERT_EQ(w.CreateFile(file, false), rc::kOk);
        std::vector<uint32_t> pageObjects;
        for (int i = 0; i < c.pages; ++i) {
            ASSERT_EQ(w.BeginPage(), rc::kOk);
            ASSERT_EQ(w.FinishPage(21000, 29700, pageFonts), rc::kOk);
        }
        const std::u16string* none[5] = {};
        ASSERT_EQ(w.FinishFile(none, pageFonts), rc::kOk);
        const std::string pdf = ReadFile(file);
        const std::string kids = Object(pdf, 2);
        // Each page is contents, fonts, procedure set and page: page i is object 4 + 4i + 3.
        std::string want = "2 0 obj\r<<\r/Kids [\r";
        for (int i = 1; i <= c.pages; ++i) {
            want += std::to_string(4 + 4 * (i - 1) + 3) + " 0 R ";
            if (std::find(c.breaksAfter.begin(), c.breaksAfter.end(), i) != c.breaksAfter.end()) {
                want += "\r";
            }
        }
        want += " ]\r/Count " + std::to_string(c.pages) + "\r/Type /Pages\r>>\rendobj";
        EXPECT_EQ(kids, want) << c.pages;
    }
}

TEST_F(PdfWriterTest, PageObjectsAndEveryXrefEntryHitsItsObject) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    ASSERT_EQ(writer.BeginPage(), rc::kOk);
    ASSERT_EQ(writer.content().Write("0 0 m\r10 10 l\rS\r"), rc::kOk);
    // A landscape A4 page.
    ASSERT_EQ(writer.FinishPage(29700, 21000, fonts), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);
    const std::string pdf = ReadFile(path);
    const auto offsets = XrefOffsets(pdf);
    ASSERT_EQ(offsets.size(), 9u);  // contents, fonts, procedure set, page, information
    for (uint32_t n = 1; n < offsets.size(); ++n) {
        EXPECT_EQ(
            pdf.compare(offsets[n], std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0)
            << n;
    }
    const std::string contents = Object(pdf, 4);
    EXPECT_EQ(contents.substr(0, contents.find("stream\r\n") + 8),
              "4 0 obj\r<< /Length " + std::to_string(StreamData(contents).size()) +
                  " /Filter /FlateDecode >>\rstream\r\n");
    EXPECT_EQ(Inflate(StreamData(Object(pdf, 4))), "0 0 m\r10 10 l\rS\r");
    EXPECT_EQ(Object(pdf, 5), "5 0 obj\r<<\r>>\rendobj");
    EXPECT_EQ(Object(pdf, 6), "6 0 obj\r[ /PDF /Text /ImageB /ImageC /ImageI ]\rendobj");
    EXPECT_EQ(Object(pdf, 7),
              "7 0 obj\r<<\r/Type /Page\r/Parent 2 0 R\r/MediaBox [ 0 0 841.89 595.28 ]\r"
              "/Resources <<\r/ProcSet 6 0 R\r/Font 5 0 R\r>>\r/Contents 4 0 R\r>>\rendobj");
    int status = -1;
    RunCommand("qpdf --check " + path + " 2>&1", &status);
    EXPECT_EQ(status, 0);
}

// Page content is gathered into large pieces before deflate: small writes, one larger than a
// piece and one that ends exactly where a piece fills come out whole and in order.
TEST_F(PdfWriterTest, PageContentWrittenInPiecesInflatesToWhatWasWritten) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    std::string want;
    auto put = [&](const std::string& text) {
        want += text;
        return writer.WriteContent(text);
    };
    ASSERT_EQ(writer.BeginPage(), rc::kOk);
    for (int i = 0; i < 9000; ++i) ASSERT_EQ(put(PdfFormat("%d %d m\r", i, i * 3)), rc::kOk);
    ASSERT_EQ(put(std::string(200000, 'x') + "\r"), rc::kOk);
    ASSERT_EQ(put("q\r"), rc::kOk);
    ASSERT_EQ(put(std::string(65536 - 2, 'y')), rc::kOk);
    ASSERT_EQ(put("Q\r"), rc::kOk);
    ASSERT_EQ(writer.FinishPage(21000, 29700, fonts), rc::kOk);
    ASSERT_EQ(writer.BeginPage(), rc::kOk);  // a second page starts empty
    ASSERT_EQ(writer.WriteContent("S\r"), rc::kOk);
    ASSERT_EQ(writer.FinishPage(21000, 29700, fonts), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);
    const std::string pdf = ReadFile(path);
    EXPECT_TRUE(Inflate(StreamData(Object(pdf, 4))) == want);
    EXPECT_EQ(Inflate(StreamData(Object(pdf, 8))), "S\r");
}

TEST_F(PdfWriterTest, InformationTextsInTheirOrder) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    const std::u16string creator = u"c", title = u"abc", author = u"日本";
    const std::u16string* texts[5] = {&creator, &title, nullptr, &author, nullptr};
    ASSERT_EQ(Finish(texts), rc::kOk);
    const std::string info = Object(ReadFile(path), 4);
    EXPECT_EQ(
        info.substr(0, 80),
        "4 0 obj\r<<\r/Creator <FEFF0063>\r/Title <FEFF006100620063>\r/Author <FEFF65E5672C>\r");
    EXPECT_NE(info.find("/Producer <FEFF"), std::string::npos);
    EXPECT_EQ(info.find("/Subject"), std::string::npos);
}

TEST_F(PdfWriterTest, ExistingFileIsRefusedOrReplacedOnlyWhenFinished) {
    WriteFile(path, "old");
    EXPECT_EQ(writer.CreateFile(path, false), rc::kPdfFileExists);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(dir.Count(), 1u);

    ASSERT_EQ(writer.CreateFile(path, true), rc::kOk);
    ASSERT_EQ(AddPage(), rc::kOk);
    EXPECT_EQ(ReadFile(path), "old");  // still the old file while the new one is written
    ASSERT_EQ(Finish(), rc::kOk);
    EXPECT_EQ(ReadFile(path).substr(0, 8), "%PDF-1.3");
    EXPECT_EQ(dir.Count(), 1u);

    // An export given up leaves nothing, and a missing folder cannot be created in.
    const std::string other = dir.File("given-up.pdf");
    ASSERT_EQ(writer.CreateFile(other, false), rc::kOk);
    ASSERT_EQ(AddPage(), rc::kOk);
    writer.Abandon();
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(dir.Count(), 1u);
    EXPECT_EQ(writer.CreateFile(dir.File("no/such.pdf"), true), rc::kPdfCreateFailed);
    // A FIFO is never replaced: refused at the open, or at the close when it took the file's
    // place meanwhile.
    const std::string fifo = dir.File("pipe.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(writer.CreateFile(fifo, true), rc::kPdfCreateFailed);
    const std::string later = dir.File("later.pdf");
    ASSERT_EQ(writer.CreateFile(later, true), rc::kOk);
    ASSERT_EQ(AddPage(), rc::kOk);
    ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
    EXPECT_EQ(Finish(), rc::kPdfWrite);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_fifo(later));
    EXPECT_EQ(dir.Count(), 1u) << "no temporary is left beside them";
    // Closing a file that was never opened.
    EXPECT_EQ(Finish(), rc::kPdfPosition);
}

// A file-size limit for as long as the object lives, its signal ignored: a write past it fails as
// on a full disk. The process's own limit and handler come back after.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    void (*handler_)(int);
    rlimit saved_{};
};

// A write that fails half-way through a page drops bytes that every later offset counts: once
// space is back, neither a later page nor the close may mend the file, and the old target stays.
TEST_F(PdfWriterTest, AFailedWriteIsNeverCommitted) {
    // Bytes that do not deflate: each case writes more than the writer's 64 KiB buffer.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise) c = char(random());
    plat::BITMAPINFOHEADER h;
    h.biBitCount = 24;
    h.biWidth = 256;
    h.biHeight = 256;
    const std::span<const uint8_t> pixels(reinterpret_cast<const uint8_t*>(noise.data()),
                                          size_t(256) * 256 * 3);
    const struct {
        const char* name;
        std::function<int()> write;
    } cases[] = {
        {"page content",
         [&] {
             int rc = writer.BeginPage();
             if (rc == rc::kOk) rc = writer.WriteContent(noise);
             if (rc == rc::kOk) rc = writer.FinishPage(21000, 29700, fonts);
             return rc;
         }},
        {"an image",
         [&] {
             int number = 0;
             int rc = writer.BeginPage();
             if (rc == rc::kOk) rc = writer.WriteImage({h, {}, pixels}, number);
             if (rc == rc::kOk) rc = writer.FinishPage(21000, 29700, fonts);
             return rc;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, "the old file");
        ASSERT_EQ(writer.CreateFile(path, true), rc::kOk);
        {
            const FileSizeLimit limit(4096);
            EXPECT_NE(c.write(), rc::kOk);
        }
        EXPECT_NE(AddPage(), rc::kOk) << "a later page";
        EXPECT_NE(Finish(), rc::kOk);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_TRUE(ReadFile(path) == "the old file") << "the target is replaced";
        EXPECT_EQ(dir.Count(), 1u) << "no temporary is left";
        // The next file is written whole.
        ASSERT_EQ(writer.CreateFile(dir.File("next.pdf"), true), rc::kOk);
        ASSERT_EQ(AddPage(), rc::kOk);
        ASSERT_EQ(Finish(), rc::kOk);
        std::filesystem::remove(dir.File("next.pdf"));
    }
}

TEST_F(PdfWriterTest, LimitsOfObjectsAndPages) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    uint32_t n = 0;
    int rc = rc::kOk;
    while (rc == rc::kOk) rc = writer.Tell(n);
    EXPECT_EQ(rc, rc::kPdfObjectLimit);
    EXPECT_EQ(n, kPdfMaxObject);
    writer.Abandon();
    // The same tables serve the next file, numbered afresh from the catalog on.
    const std::string again = dir.File("again.pdf");
    ASSERT_EQ(writer.CreateFile(again, false), rc::kOk);
    ASSERT_EQ(writer.Tell(n), rc::kOk);
    EXPECT_EQ(n, 4u);
    ASSERT_EQ(writer.Write(PdfFormat("%d 0 obj\r<< >>\rendobj\r", n)), rc::kOk);
    ASSERT_EQ(AddPage(), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);
    int status = -1;
    RunCommand("qpdf --check " + again + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(XrefOffsets(ReadFile(again)).size(), 10u);

    // Each page starts and ends a level-9 deflate state of about 270 KB; glibc gives that back
    // to the system at the heap's top and takes it again for the next page, and on a virtual
    // machine the page faults of 9,999 such rounds took a minute. A heap top that stays put keeps
    // the page limit, which is what is tested here, to about a second.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 64 << 20);
    PdfFileWriter w;
    FakeFonts pageFonts;
    ASSERT_EQ(w.AllocateTables(), rc::kOk);
    ASSERT_EQ(w.CreateFile(dir.File("pages.pdf"), false), rc::kOk);
    for (int i = 0; i < kPdfMaxPages; ++i) {
        ASSERT_EQ(w.BeginPage(), rc::kOk);
        ASSERT_EQ(w.FinishPage(100, 100, pageFonts), rc::kOk);
    }
    EXPECT_EQ(w.BeginPage(), rc::kPdfPageLimit);
}

// A font hands its objects over as data: the writer numbers them after what it has written,
// resolves references forwards and backwards, keeps the number a page already named, and
// deflates the streams with their lengths.
TEST_F(PdfWriterTest, ObjectsHandedOverAsData) {
    ASSERT_EQ(writer.CreateFile(path, true), rc::kOk);
    uint32_t named = 0;
    ASSERT_EQ(writer.Tell(named), rc::kOk);  // as a page names a font before it is written
    ASSERT_EQ(writer.Write("% placeholder\r"), rc::kOk);

    std::vector<PdfObject> objects(4);
    objects[0].Text("<< /Next ").Ref(1).Text(" /Last ").Ref(3).Text(" >>");
    objects[1].stream = true;
    objects[1].length1 = true;
    objects[1].data = std::string(3000, 'x') + "end";
    objects[2].stream = true;
    objects[2].data = "abc";
    objects[3].numbered = named;
    objects[3].Text("<< /First ").Ref(0).Text(" /Map ").Ref(2).Text(" >>");
    ASSERT_EQ(writer.WriteObjects(objects), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);

    const std::string pdf = ReadFile(path);
    const uint32_t first = named + 1;
    const std::string head =
        PdfFormat("%d 0 obj\r<< /Next %d 0 R /Last %d 0 R >>\rendobj\r", first, first + 1, named);
    EXPECT_EQ(Object(pdf, first) + "\r", head);
    const std::string file = Object(pdf, first + 1);
    EXPECT_EQ(Inflate(StreamData(file)), objects[1].data);
    EXPECT_NE(file.find(PdfFormat("<< /Filter /FlateDecode /Length %d /Length1 3003 >>\rstream\r\n",
                                  StreamData(file).size())),
              std::string::npos)
        << file;
    const std::string map = Object(pdf, first + 2);
    EXPECT_EQ(Inflate(StreamData(map)), "abc");
    EXPECT_EQ(map.find("/Length1"), std::string::npos);
    EXPECT_EQ(Object(pdf, named), PdfFormat("%d 0 obj\r<< /First %d 0 R /Map %d 0 R >>\rendobj",
                                            named, first, first + 2));
    int status = -1;
    RunCommand("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
}

// Pages name every font the document has so far; at the end each font's planned objects are
// written in font order under the numbers the pages name, and a font that cannot be planned
// fails the file, which then never takes its name.
TEST_F(PdfWriterTest, FontsComeThroughTheDocumentsFontObjects) {
    ASSERT_EQ(writer.CreateFile(path, true), rc::kOk);
    for (int i = 0; i < 2; ++i) {
        FakeFonts::Font font;
        ASSERT_EQ(writer.Tell(font.object), rc::kOk);
        font.plan.resize(2);
        font.plan[0].Text(PdfFormat("<< /Descriptor %d >>", i));
        font.plan[1].numbered = font.object;
        font.plan[1].Text("<< /Type /Font /FontDescriptor ").Ref(0).Text(" >>");
        fonts.fonts.push_back(font);
        ASSERT_EQ(writer.BeginPage(), rc::kOk);
        ASSERT_EQ(writer.FinishPage(21000, 29700, fonts), rc::kOk);
    }
    ASSERT_EQ(Finish(), rc::kOk);
    EXPECT_EQ(fonts.asked, (std::vector<int>{0, 1}));

    const std::string pdf = ReadFile(path);
    const std::vector<uint32_t> pages = PageObjects(pdf);
    ASSERT_EQ(pages.size(), 2u);
    const std::string one = PdfFormat("/F0000 %d 0 R\r", fonts.fonts[0].object);
    const std::string two = PdfFormat("/F0001 %d 0 R\r", fonts.fonts[1].object);
    const std::string first = Object(pdf, Ref(Object(pdf, pages[0]), "/Font"));
    const std::string second = Object(pdf, Ref(Object(pdf, pages[1]), "/Font"));
    EXPECT_NE(first.find(one), std::string::npos) << first;
    EXPECT_EQ(first.find("/F0001"), std::string::npos) << first;
    EXPECT_NE(second.find(one + two), std::string::npos) << second;
    for (int i = 0; i < 2; ++i) {
        const std::string font = Object(pdf, fonts.fonts[size_t(i)].object);
        const uint32_t descriptor = Ref(font, "/FontDescriptor");
        EXPECT_EQ(Object(pdf, descriptor),
                  PdfFormat("%d 0 obj\r<< /Descriptor %d >>\rendobj", descriptor, i));
    }
    int status = -1;
    RunCommand("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0);

    PdfFileWriter failing;
    ASSERT_EQ(failing.AllocateTables(), rc::kOk);
    const std::string other = dir.File("failing.pdf");
    ASSERT_EQ(failing.CreateFile(other, true), rc::kOk);
    FakeFonts broken;
    broken.fonts.resize(1);
    ASSERT_EQ(failing.Tell(broken.fonts[0].object), rc::kOk);
    constexpr int kUnplanned = -15014;  // a font that cannot be made for writing
    broken.fonts[0].planResult = kUnplanned;
    ASSERT_EQ(failing.BeginPage(), rc::kOk);
    ASSERT_EQ(failing.FinishPage(21000, 29700, broken), rc::kOk);
    const std::u16string* none[5] = {};
    EXPECT_EQ(failing.FinishFile(none, broken), kUnplanned);
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(PdfWriterTest, ObjectsHandedOverNeedAnOpenFileAndANumberTaken) {
    std::vector<PdfObject> objects(1);
    objects[0].Text("<< >>");
    EXPECT_EQ(writer.WriteObjects(objects), rc::kPdfPosition) << "no file";
    ASSERT_EQ(writer.CreateFile(path, true), rc::kOk);
    objects[0].numbered = 7;  // never taken
    EXPECT_EQ(writer.WriteObjects(objects), rc::kPdfPosition);
    objects[0].numbered = 0;
    EXPECT_EQ(writer.WriteObjects(objects), rc::kPdfPosition);
}

// ---------------------------------------------------------------------------------------------
// Images

struct ImageCase {
    const char* name;
    uint16_t bits;
    int32_t width, height;
    std::vector<plat::RGBQUAD> colors;
    std::vector<uint8_t> rows;  // as stored, padded to 32 bits
    int objects;                // objects written for the image
    std::string colorSpace;
    std::string data;    // the image stream inflated
    std::string lookup;  // the lookup stream inflated, when there is one
};

TEST_F(PdfWriterTest, ImagesOfEveryDepth) {
    const plat::RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, red{0, 0, 255, 0},
        blue{255, 0, 0, 0};
    std::vector<plat::RGBQUAD> palette8(256);
    for (int i = 0; i < 256; ++i) palette8[size_t(i)] = {uint8_t(i), uint8_t(255 - i), 7, 0};
    std::string lookup8;
    for (int i = 0; i < 256; ++i) lookup8 += {char(7), char(255 - i), char(i)};
    const ImageCase cases[] = {
        {"24-bit rows reordered to RGB",
         24,
         2,
         2,
         {},
         {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
         2,
         "/ColorSpace /DeviceRGB",
         std::string("\3\2\1\6\5\4\x9\x8\x7\xC\xB\xA", 12),
         ""},
        {"24-bit top-down flipped",
         24,
         1,
         -2,
         {},
         {1, 2, 3, 0, 4, 5, 6, 0},
         2,
         "/ColorSpace /DeviceRGB",
         std::string("\6\5\4\3\2\1", 6),
         ""},
        {"1-bit black and white is grey",
         1,
         8,
         1,
         {black, white},
         {0xA5, 0, 0, 0},
         2,
         "/ColorSpace /DeviceGray",
         "\xA5",
         ""},
        {"1-bit other colours keep their palette",
         1,
         8,
         1,
         {red, blue},
         {0x0F, 0, 0, 0},
         2,
         "/ColorSpace [ /Indexed /DeviceRGB 1 <FF00000000FF> ]",
         "\x0F",
         ""},
        {"4-bit short table padded with black",
         4,
         2,
         1,
         {red, blue},
         {0x10, 0, 0, 0},
         4,
         "/ColorSpace [ /Indexed /DeviceRGB 15 ",
         "\x10",
         std::string("\xFF\0\0\0\0\xFF", 6) + std::string(14 * 3, '\0')},
        {"8-bit",
         8,
         3,
         1,
         palette8,
         {0, 1, 255, 0},
         4,
         "/ColorSpace [ /Indexed /DeviceRGB 255 ",
         std::string("\0\1\xFF", 3),
         lookup8},
        {"rows the record lacks are blank",
         8,
         1,
         3,
         palette8,
         {9, 0, 0, 0},
         4,
         "/ColorSpace [ /Indexed /DeviceRGB 255 ",
         std::string("\x9\0\0", 3),
         lookup8},
    };
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    ASSERT_EQ(writer.BeginPage(), rc::kOk);
    int number = 0;
    for (const auto& c : cases) {
        plat::BITMAPINFOHEADER h;
        h.biBitCount = c.bits;
        h.biWidth = c.width;
        h.biHeight = c.height;
        ASSERT_EQ(writer.WriteImage({h, c.colors, c.rows}, number), rc::kOk) << c.name;
    }
    ASSERT_EQ(number, int(std::size(cases)));
    ASSERT_EQ(writer.FinishPage(1000, 1000, fonts), rc::kOk);
    ASSERT_EQ(Finish(), rc::kOk);
    const std::string pdf = ReadFile(path);
    uint32_t object = 4;
    int image = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string obj = Object(pdf, object);
        EXPECT_NE(obj.find(PdfFormat("/Name /im%d\r", image)), std::string::npos);
        EXPECT_NE(obj.find(c.colorSpace), std::string::npos) << obj;
        EXPECT_NE(obj.find(PdfFormat("/Length %d 0 R", object + 1)), std::string::npos);
        EXPECT_EQ(Inflate(StreamData(obj)), c.data);
        EXPECT_EQ(Object(pdf, object + 1),
                  PdfFormat("%d 0 obj\r%d\rendobj", object + 1, StreamData(obj).size()));
        if (c.objects == 4) {
            EXPECT_NE(obj.find(PdfFormat("%d 0 R ]", object + 2)), std::string::npos);
            EXPECT_EQ(Inflate(StreamData(Object(pdf, object + 2))), c.lookup);
        }
        object += uint32_t(c.objects);
        ++image;
    }
    // The page's image resources name every image.
    const std::string resources = Object(pdf, object + 3);
    EXPECT_NE(resources.find("/im1 4 0 R\r"), std::string::npos) << resources;
    EXPECT_NE(Object(pdf, object + 4).find(PdfFormat("/XObject %d 0 R", object + 3)),
              std::string::npos);
    int status = -1;
    RunCommand("qpdf --check " + path + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
}

TEST_F(PdfWriterTest, ImagesAreNumberedAcrossPagesAndLimitedPerPage) {
    ASSERT_EQ(writer.CreateFile(path, false), rc::kOk);
    plat::BITMAPINFOHEADER h;
    h.biBitCount = 24;
    h.biWidth = 1;
    h.biHeight = 1;
    const std::vector<uint8_t> rows = {1, 2, 3, 0};
    int number = 0;
    ASSERT_EQ(writer.BeginPage(), rc::kOk);
    ASSERT_EQ(writer.WriteImage({h, {}, rows}, number), rc::kOk);
    ASSERT_EQ(writer.WriteImage({h, {}, rows}, number), rc::kOk);
    ASSERT_EQ(writer.FinishPage(100, 100, fonts), rc::kOk);
    ASSERT_EQ(writer.BeginPage(), rc::kOk);
    ASSERT_EQ(writer.WriteImage({h, {}, rows}, number), rc::kOk);
    EXPECT_EQ(number, 3);
    for (int i = 1; i < kPdfMaxPageImages; ++i)
        ASSERT_EQ(writer.WriteImage({h, {}, rows}, number), rc::kOk);
    EXPECT_EQ(writer.WriteImage({h, {}, rows}, number), -15153);
}

// The level reaches every stream the writer deflates (page content, images, handed-over objects)
// and changes only their compressed bytes: each stream inflates to what level 9 gives.
TEST(PdfWriterLevelTest, EveryStreamInflatesAlikeAtAnyLevel) {
    TempDir dir;
    auto write = [&](int level) {
        PdfFileWriter writer;
        EXPECT_EQ(writer.AllocateTables(), rc::kOk);
        writer.SetClock([] { return kClock; });
        if (level >= 0) writer.SetDeflateLevel(level);
        const std::string path = dir.File(PdfFormat("level%d.pdf", level));
        FakeFonts fonts;
        fonts.fonts.resize(1);
        EXPECT_EQ(writer.CreateFile(path, false), rc::kOk);
        EXPECT_EQ(writer.Tell(fonts.fonts[0].object), rc::kOk);
        EXPECT_EQ(writer.Write("% placeholder\r"), rc::kOk);
        auto& plan = fonts.fonts[0].plan;
        plan.resize(2);
        plan[0].stream = true;
        plan[0].length1 = true;
        for (int i = 0; i < 4000; ++i) plan[0].data += PdfFormat("glyph %d ", i % 97);
        plan[1].numbered = fonts.fonts[0].object;
        plan[1].Text("<< /FontFile2 ").Ref(0).Text(" >>");
        EXPECT_EQ(writer.BeginPage(), rc::kOk);
        for (int i = 0; i < 3000; ++i)
            EXPECT_EQ(writer.WriteContent(PdfFormat("%d %d l\r", i, i % 13)), rc::kOk);
        plat::BITMAPINFOHEADER h;
        h.biBitCount = 24;
        h.biWidth = 16;
        h.biHeight = 16;
        std::vector<uint8_t> rows(48 * 16);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i % 5 * 40);
        int number = 0;
        EXPECT_EQ(writer.WriteImage({h, {}, rows}, number), rc::kOk);
        EXPECT_EQ(writer.FinishPage(21000, 29700, fonts), rc::kOk);
        const std::u16string* none[5] = {};
        EXPECT_EQ(writer.FinishFile(none, fonts), rc::kOk);
        return ReadFile(path);
    };
    // The streams of a file in object order: inflated, and the size they take in the file.
    struct Stream {
        std::string data;
        size_t stored = 0;
    };
    auto streams = [](const std::string& pdf) {
        std::vector<Stream> found;
        for (uint32_t n = 1; n < XrefOffsets(pdf).size(); ++n) {
            const std::string object = Object(pdf, n);
            if (object.find("stream\r\n") == std::string::npos) continue;
            const std::string raw = StreamData(object);
            found.push_back({Inflate(raw), raw.size()});
        }
        return found;
    };
    const std::string shipped = write(-1);
    const std::vector<Stream> want = streams(shipped);
    ASSERT_EQ(want.size(), 3u) << "page content, image and the handed-over stream";
    for (const Stream& s : want) EXPECT_LT(s.stored, s.data.size()) << "compressed at 9";
    EXPECT_EQ(write(9), shipped) << "9 unless set";
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        const std::vector<Stream> got = streams(write(level));
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].data, want[i].data) << i;
            // Level 0 stores: no stream gets smaller, so each one was given the level.
            if (level == 0) {
                EXPECT_GT(got[i].stored, got[i].data.size()) << i;
            }
        }
    }
}

}  // namespace
}  // namespace kp
