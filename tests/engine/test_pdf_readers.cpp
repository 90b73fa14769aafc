// The exported PDFs through real readers: qpdf checks the structure, pdffonts names each font
// shape as decided, pdftotext gives the Japanese text back exactly, pdftoppm renders fills,
// lines and text where they were drawn, and every embedded subset loads in fontTools and passes
// the OpenType sanitiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "engine/core/font_ansi.h"
#include "engine/core/module.h"
#include "engine/output/pdf_fonts.h"
#include "engine/output/pdf_format.h"
#include "engine/output/pdf_translate.h"
#include "engine/output/pdf_writer.h"
#include "pdf_test_support.h"
#include "platform/automation/automation.h"
#include "platform/fonts/font_resolver.h"
#include "platform/gdi/emf_recorder.h"
#include "platform/gdi/gdi_objects.h"

namespace kp {
namespace {

using namespace pdftest;
using emftest::Emf;

// Fixtures are found under this directory: the QZS_SOURCE_DIR environment variable when it is set,
// otherwise the path compiled in under the same name.
std::string SourceDir() {
    const char* env = std::getenv("QZS_SOURCE_DIR");
    return env != nullptr ? env : QZS_SOURCE_DIR;
}

// Each test gets its own temporary directory in dir for the PDFs and extracted fonts. The checks
// run external programs through RunCommand, so qpdf, pdffonts, pdftotext, python3 with fontTools
// and ots-sanitize must be on the machine.
class Readers : public ::testing::Test {
  protected:
    // Runs once before any test of the suite, so that the face QzsFixtureSymbol in FontShapes
    // resolves to the fixture file rather than to a substitute.
    static void SetUpTestSuite() {
        ASSERT_TRUE(plat::RegisterProcessFont(SourceDir() +
                                              "/tests/fixtures/fonts/qzs-fixture-symbol.ttf"));
    }

    // Writes the pages into path; answers PdfClose's code.
    int Export(const std::string& path, const std::vector<Emf>& pages) {
        // A fresh writer and font table for each call, so font names and objects never carry over
        // between exports. AllocateTables has to come before CreateFile.
        PdfFileWriter w;
        PdfFontTable pageFonts;
        EXPECT_EQ(w.AllocateTables(), rc::kOk);
        EXPECT_EQ(w.CreateFile(path, true), rc::kOk);
        for (const auto& p : pages) {
            // The page is given in hundredths of a millimetre, 210 × 297 mm (A4). On the first
            // failing page the code is returned at once and FinishFile is never reached, so the
            // file is left unfinished.
            const int rc = ConvertMetafilePage(w, pageFonts, p.Bytes(), 21000, 29700);
            EXPECT_EQ(rc, rc::kOk);
            if (rc != rc::kOk) return rc;
        }
        // FinishFile takes five string pointers; all null here.
        const std::u16string* none[5] = {};
        return w.FinishFile(none, pageFonts);
    }
    // stderr is merged into the captured output so that a failing check prints qpdf's complaints.
    // Both the exit status and the summary line must be right.
    static void QpdfClean(const std::string& path) {
        int status = -1;
        const std::string out = RunCommand("qpdf --check " + path + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    }

    // Each /FontFile2 of the file loads in fontTools and passes ots-sanitize.
    void CheckEmbeddedFonts(const std::string& path) {
        // The whole file is searched as bytes for each "/FontFile2 " key. Ref reads the object
        // number from the 30 characters starting there. Searching again from p + 1 visits each
        // occurrence once.
        const std::string pdf = ReadFile(path);
        int found = 0;
        for (size_t p = pdf.find("/FontFile2 "); p != std::string::npos;
             p = pdf.find("/FontFile2 ", p + 1)) {
            const uint32_t object = Ref(pdf.substr(p, 30), "/FontFile2");
            // One output file per font object, named by its number, so several fonts in one PDF do
            // not overwrite each other.
            const std::string font = dir.File("font" + std::to_string(object) + ".ttf");
            int status = -1;
            // qpdf writes the decompressed stream of that object, which is the TrueType subset
            // itself.
            RunCommand(PdfFormat("qpdf --show-object=%d --filtered-stream-data ", object) + path +
                           " > " + font,
                       &status);
            // An ASSERT inside a helper only leaves this helper; the calling test goes on.
            ASSERT_EQ(status, 0);
            // fontTools loads tables lazily, so each table is indexed to force every one to be
            // decoded; any exception gives a non-zero exit status.
            RunCommand(
                "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
                "f = TTFont(sys.argv[1]); [f[t] for t in f.keys()]\" " +
                    font + " 2>&1",
                &status);
            EXPECT_EQ(status, 0) << "fontTools refused " << font;
            const std::string ots =
                RunCommand("ots-sanitize " + font + " " + font + ".ots 2>&1", &status);
            EXPECT_EQ(status, 0) << ots;
            ++found;
        }
        // Without this a PDF with no embedded font would pass the loop vacuously.
        EXPECT_GT(found, 0);
    }

    TempDir dir;
};

// One text record in a font of each shape.
struct FontShape {
    const char* name;
    std::u16string face;
    // The GDI character set of the logical font: 128 is Shift-JIS, 0 is ANSI, 2 is symbol.
    uint8_t charSet;
    bool embed;
    // True draws the text as UTF-16 with TextW; false draws the bytes Utf16ToAnsi makes of it with
    // TextA.
    bool wide;
    std::u16string text;
    // pdffonts' expected type, encoding, emb and uni columns for the font's line.
    std::string type, encoding, emb, uni;  // pdffonts' columns
};

// Without the line ends and form feeds pdftotext puts after a page.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\f')) s.pop_back();
    return s;
}

// Opens the face at a height of -1000, so the metrics come in thousandths of the em. It answers
// zero metrics when the face cannot be opened, which is why callers assert a positive ascent
// first.
plat::OutlineMetrics MetricsOf(const char16_t* face) {
    plat::LogicalFont f;
    f.faceName = face;
    f.height = -1000;
    auto ff = plat::OpenLogicalFont(f);
    return ff ? ff->OutlineMetricsAt(-1000) : plat::OutlineMetrics{};
}

std::string Utf8(const std::u16string& s) {
    std::string out;
    plat::Utf8FromWide(s, &out);
    return out;
}

TEST_F(Readers, FontShapes) {
    // Kanji, hiragana and katakana, the halfwidth katakana U+FF76 and U+FF85, and ASCII: a mix of
    // double-byte and single-byte codes in the Shift-JIS encodings.
    const std::u16string japanese = u"漢字かなカナ\uff76\uff85ASCII 123";
    const FontShape shapes[] = {
        {"UTF-16 not embedded", u"IPAGothic", 128, false, true, japanese, "CID TrueType",
         "UniJIS-UCS2-HW-H", "no", "no"},
        {"UTF-16 embedded", u"IPAGothic", 128, true, true, japanese, "CID TrueType", "Identity-H",
         "yes", "yes"},
        {"ANSI not embedded", u"IPAMincho", 128, false, false, japanese, "CID TrueType",
         "90ms-RKSJ-H", "no", "no"},
        {"ANSI embedded", u"IPAMincho", 128, true, false, japanese, "CID TrueType", "90ms-RKSJ-H",
         "yes", "no"},
        {"charset 0", u"DejaVu Sans", 0, false, true, u"Caf\u00e9 \u20ac5", "TrueType", "WinAnsi",
         "no", "no"},
        {"charset 0 embedded", u"DejaVu Sans", 0, true, true, u"Caf\u00e9 \u20ac5", "TrueType",
         "WinAnsi", "yes", "no"},
        {"a symbol font with only a (3,0) cmap", u"QzsFixtureSymbol", 2, true, true, u"AB A",
         "CID TrueType", "Identity-H", "yes", "yes"},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        Emf e;
        // Object index 1, a height of -40 (an em of 40 units), with the case's face and character
        // set.
        e.Font(1, -40, s.face, s.charSet).Select(1);
        // The embedding comment has to come before the text record it applies to.
        if (s.embed) e.Comment("##EMBED###");
        if (s.wide) {
            e.TextW(100, 100, s.text);
        } else {
            e.TextA(100, 100, Utf16ToAnsi(s.text));
        }
        // Each case overwrites the same file.
        const std::string path = dir.File("shape.pdf");
        ASSERT_EQ(Export(path, {e}), rc::kOk);
        QpdfClean(path);
        const std::string fonts = RunCommand("pdffonts " + path + " 2>&1");
        std::istringstream lines(fonts);
        std::string line;
        // pdffonts prints a header line and a line of dashes; the third line is the first font.
        std::getline(lines, line);
        std::getline(lines, line);
        std::getline(lines, line);
        // name, type (one or two words), encoding, emb, sub, uni, object, id.
        std::vector<std::string> words;
        std::istringstream w(line);
        for (std::string x; w >> x;) words.push_back(x);
        // Columns are counted from the end because the type may be one word ("TrueType") or two
        // ("CID TrueType"). With "CID TrueType Identity-H yes yes yes 10 0" after the name, n is
        // 9, so words[3] is the encoding, words[4] emb, words[5] sub, words[6] uni and words[7],
        // words[8] the object number and generation. A one-word type gives eight words, the least
        // accepted.
        ASSERT_GE(words.size(), 8u) << fonts;
        const size_t n = words.size();
        EXPECT_EQ(words[n - 5], s.emb) << fonts;
        EXPECT_EQ(words[n - 3], s.uni) << fonts;
        EXPECT_EQ(words[n - 6], s.encoding) << fonts;
        // The type is only looked for as a substring of the line, since it may span two words.
        EXPECT_NE(line.find(s.type), std::string::npos) << fonts;
        if (s.embed) CheckEmbeddedFonts(path);
        // Text extraction is compared for every case except the symbol font.
        if (s.charSet != 2) {
            EXPECT_EQ(Trimmed(RunCommand("pdftotext -enc UTF-8 " + path + " - 2>/dev/null")),
                      Utf8(s.text));
        }
    }
}

// Three thousand distinct characters on one page come back exactly from an embedded font. (Not
// embedded, the reader maps the codes through Adobe-Japan1, which gives a few characters that
// share a glyph there, such as U+5BEC and U+5BDB, back as one of them.)
TEST_F(Readers, ThreeThousandDistinctCharacters) {
    plat::LogicalFont lf;
    lf.faceName = u"IPAGothic";
    lf.height = -1000;
    auto face = plat::OpenLogicalFont(lf);
    ASSERT_NE(face, nullptr);
    std::vector<std::u16string> lines(1);
    // Walks the CJK Unified Ideographs from U+4E00, keeping only characters IPAGothic has a glyph
    // for and that Utf16ToAnsi does not turn into "?". They are packed 50 to a line. The loop
    // stops once a 61st line holds one character.
    for (char16_t c = 0x4E00; c < 0x9FFF && lines.size() <= 60; ++c) {
        if (face->GlyphIndex(c) == 0 || Utf16ToAnsi(std::u16string(1, c)) == "?") continue;
        if (lines.back().size() == 50) lines.emplace_back();
        lines.back() += c;
    }
    // Drops that partial 61st line, leaving 60 full lines: 3000 characters. If the range ran out
    // earlier, the assertion below fails.
    lines.pop_back();
    ASSERT_EQ(lines.size(), 60u);
    std::string want;
    // The lines are joined with newlines and the last one removed, matching what Trimmed leaves of
    // pdftotext's output.
    for (const auto& l : lines) want += Utf8(l) + "\n";
    want.pop_back();
    Emf e;
    // A 12-unit font with lines placed 16 units apart, so that lines neither overlap nor merge.
    e.Font(1, -12, u"IPAGothic").Select(1);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The embedding comment applies only to the next text record, so each line needs its own.
        e.Comment("##EMBED###");
        e.TextW(20, 20 + 16 * int32_t(i), lines[i]);
    }
    const std::string path = dir.File("many.pdf");
    ASSERT_EQ(Export(path, {e}), rc::kOk);
    QpdfClean(path);
    EXPECT_EQ(Trimmed(RunCommand("pdftotext -enc UTF-8 " + path + " - 2>/dev/null")), want);
    CheckEmbeddedFonts(path);
}

// A page as the drawing layer records it, with the text control's embedding comment.
TEST_F(Readers, PageRecordedByTheDrawingLayer) {
    // 794 × 1123 pixels at 96 dpi is A4 (210 × 297 mm).
    const auto device = plat::DeviceInfo::ForPixels(794, 1123, 96);
    // The frame is the page in hundredths of a millimetre.
    plat::EmfRecorder dc(device, plat::RECT{0, 0, 21000, 29700}, u"KelvaprintV3.0");
    plat::LOGFONTW font;
    font.lfHeight = -24;
    font.lfCharSet = plat::kShiftJisCharset;
    std::copy_n(u"IPAMincho", 9, font.lfFaceName);
    // Solid blue pen of width 2 and a mid-green brush, selected below, so the polygon and PatBlt
    // show both colours.
    plat::GdiObject f(plat::CreateFontIndirectW(font));
    plat::GdiObject pen(plat::CreatePen(plat::kPsSolid, 2, plat::Rgb(0, 0, 255)));
    plat::GdiObject brush(plat::CreateSolidBrush(plat::Rgb(0, 128, 0)));
    // SaveDC here and RestoreDC(-1) at the end pair up, so the recorded page balances its saved
    // levels.
    dc.SaveDC();
    dc.SelectObject(f.get());
    dc.SelectObject(pen.get());
    dc.SelectObject(brush.get());
    dc.SetBkMode(plat::kTransparent);
    const std::string_view embed = "##EMBED###";
    dc.GdiComment({reinterpret_cast<const uint8_t*>(embed.data()), embed.size()});
    plat::RECT cell{50, 50, 700, 90};
    // The text is clipped to its cell (kEtoClipped).
    dc.ExtTextOutW(50, 50, plat::kEtoClipped, &cell, u"見積書 ｶﾅ ABC-123");
    dc.MoveToEx(50, 100);
    dc.LineTo(700, 100);
    const plat::POINT box[] = {{50, 120}, {200, 120}, {200, 200}, {50, 200}};
    // A closed polygon is filled with the green brush and outlined with the blue pen; PatBlt with
    // kRopPatCopy fills its rectangle with the brush.
    dc.Polygon(box);
    dc.PatBlt(300, 120, 100, 80, plat::kRopPatCopy);
    dc.RestoreDC(-1);
    // Close ends the recording and answers the metafile's bytes.
    const auto bytes = dc.Close();
    PdfFileWriter w;
    PdfFontTable pageFonts;
    ASSERT_EQ(w.AllocateTables(), rc::kOk);
    const std::string path = dir.File("recorded.pdf");
    ASSERT_EQ(w.CreateFile(path, false), rc::kOk);
    ASSERT_EQ(ConvertMetafilePage(w, pageFonts, bytes, 21000, 29700), rc::kOk);
    const std::u16string* none[5] = {};
    ASSERT_EQ(w.FinishFile(none, pageFonts), rc::kOk);
    QpdfClean(path);
    EXPECT_EQ(Trimmed(RunCommand("pdftotext -enc UTF-8 " + path + " - 2>/dev/null")),
              Utf8(u"見積書 ｶﾅ ABC-123"));
    CheckEmbeddedFonts(path);
    const std::string content = PageContent(ReadFile(path));
    // Green 128 of 255 is 0.502, written as 0.50 in the fill colour (rg). The blue pen is the
    // stroke colour (RG). Content operators end with "\r".
    EXPECT_NE(content.find("0.00 0.50 0.00 rg\r"), std::string::npos) << content;
    EXPECT_NE(content.find("0.00 0.00 1.00 RG\r"), std::string::npos) << content;
}

// End-user-defined characters: without an EUDC font (as usual here) the ordinary font draws
// them and the document still closes; a configured stand-in character replaces them; with an
// EUDC font their runs are embedded from it, cut from the ordinary characters around them.
TEST_F(Readers, EndUserDefinedCharacters) {
    // The settings directory is pointed at a temporary one through XDG_CONFIG_HOME. Its old value
    // is kept so it can be put back at the end.
    TempDir config;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Directories for eudc.conf and for the PDF settings file written in each case.
    std::filesystem::create_directories(config.path() + "/korva-qzs");
    std::filesystem::create_directories(config.path() + "/Tessaryn/Kelvaprint/3.1");
    struct Case {
        const char* name;
        bool eudcFont;
        const char* unknown;  // UnknownChar, CP932
        std::u16string text;
        std::u16string extracted;
        // How many fonts pdffonts lists for the page.
        int fonts;
    } cases[] = {
        // IPAGothic has nothing at U+E000: glyph 0, which maps to no character.
        {"no EUDC font, no stand-in", false, nullptr, u"A\ue000B", u"AB", 1},
        {"no EUDC font, a stand-in", false, "?", u"A\ue000B", u"A?B", 1},
        {"an EUDC font", true, nullptr, u"A\ue000\ue001B\ue003", u"A\ue000\ue001B\ue003", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Either names the fixture EUDC font or empties the file, so a font named in an earlier
        // case does not linger.
        WriteFile(config.path() + "/korva-qzs/eudc.conf",
                  c.eudcFont ? "SystemDefaultEUDCFont = " + SourceDir() +
                                   "/tests/fixtures/fonts/qzs-fixture-eudc.tte\n"
                             : std::string());
        WriteFile(config.path() + "/Tessaryn/Kelvaprint/3.1/PDF",
                  c.unknown != nullptr ? std::string("UnknownChar=") + c.unknown + "\n" : "");
        ReadPdfSettings();
        Emf e;
        e.Font(1, -40, u"IPAGothic").Select(1).Comment("##EMBED###").TextW(100, 100, c.text);
        const std::string path = dir.File("eudc.pdf");
        ASSERT_EQ(Export(path, {e}), rc::kOk);
        QpdfClean(path);
        const std::string fonts = RunCommand("pdffonts " + path + " 2>&1");
        // pdffonts prints two header lines and then one line per font.
        EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 2 + c.fonts) << fonts;
        if (c.eudcFont) {
            // The run drawn from the EUDC font appears under this subset name.
            EXPECT_NE(fonts.find("EmbedFont0001+EUDC"), std::string::npos) << fonts;
        }
        std::string text = RunCommand("pdftotext -enc UTF-8 " + path + " - 2>/dev/null");
        // All line ends and form feeds are removed, so the characters are compared whatever line
        // breaks pdftotext puts between the runs.
        text.erase(std::remove_if(text.begin(), text.end(),
                                  [](char ch) { return ch == '\n' || ch == '\f'; }),
                   text.end());
        EXPECT_EQ(text, Utf8(c.extracted));
    }
    WriteFile(config.path() + "/Tessaryn/Kelvaprint/3.1/PDF", "");
    ReadPdfSettings();
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(Readers, RenderedWhereDrawn) {
    // at() turns logical units into raster pixels: at(100) is lround(156.25) = 156.
    constexpr double kScale = 150.0 / 96.0;  // logical units of the page are 96-dpi pixels
    const auto m = MetricsOf(u"IPAGothic");
    ASSERT_GT(m.text.ascent, 0);
    Emf e;
    // COLORREF is 0x00BBGGRR, so 0x0000FF is red. PatBlt fills the box from (100, 100) to (200,
    // 150), the area the Red checks probe.
    e.Brush(2, 0, 0x0000FF).Select(2).PatBlt(100, 100, 100, 50);
    // Records 27 and 54 are a move and a line: a black line of width 3 from (100, 300) to (400,
    // 300).
    e.Pen(3, 0, 3, 0).Select(3).Pair(27, 100, 300).Pair(54, 400, 300);
    // U+25A0 is a black square, drawn with its reference point (the top of the cell) at (100, 400)
    // and an em of 40.
    e.Font(1, -40, u"IPAGothic").Select(1).TextW(100, 400, u"\u25a0");
    const std::string path = dir.File("draw.pdf");
    ASSERT_EQ(Export(path, {e}), rc::kOk);
    const Raster r = Render(path, dir.File("draw"));
    ASSERT_GT(r.width, 0);
    auto at = [&](double v) { return int(std::lround(v * kScale)); };
    // The box: filled inside, white two pixels outside.
    EXPECT_TRUE(r.Red(at(150), at(125)));
    // at(100) + 2 is just inside the box's top-left corner; the two checks below are three pixels
    // outside its left and right edges.
    EXPECT_TRUE(r.Red(at(100) + 2, at(100) + 2));
    EXPECT_FALSE(r.Red(at(100) - 3, at(125)));
    EXPECT_FALSE(r.Red(at(200) + 3, at(125)));
    // The line: ink on it, none three pixels beside it.
    EXPECT_TRUE(r.Dark(at(250), at(300)));
    EXPECT_FALSE(r.Dark(at(250), at(300) + 6));
    // The square's ink lies in its cell: from the reference point down to the baseline.
    int top = r.height, bottom = -1, left = r.width, right = -1;
    // The window is wide enough around the glyph that stray ink would widen the box found.
    for (int y = at(350); y < at(500); ++y) {
        for (int x = at(50); x < at(300); ++x) {
            if (!r.Dark(x, y)) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GE(bottom, 0) << "no text ink";
    // The baseline lies the ascent below the top of the cell: an ascent of 880 would put it at 400
    // + 35.2 = 435.2.
    const double baseline = 400 + 40.0 * m.text.ascent / 1000.0;
    EXPECT_GE(top, at(400) - 2);
    EXPECT_LE(bottom, at(baseline + 40.0 * m.text.descent / 1000.0) + 2);
    EXPECT_GE(left, at(100) - 2);
    // The square may reach one em (40 units) right of its reference point, give or take two
    // pixels.
    EXPECT_LE(right, at(140) + 2);
}

}  // namespace
}  // namespace kp
