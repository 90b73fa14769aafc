// The font objects of an exported document against the text expected of each shape, the
// ToUnicode CMap's blocks, and the font table's matching.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "emf_builder.h"
#include "engine/output/pdf_fonts.h"
#include "engine/output/pdf_format.h"
#include "engine/output/pdf_translate.h"
#include "engine/output/pdf_writer.h"
#include "engine/output/unicode_aj1.h"
#include "pdf_test_support.h"
#include "platform/fonts/font_resolver.h"

namespace kp {
namespace {

using namespace pdftest;
using emftest::Emf;

class PdfFonts : public ::testing::Test {
  protected:
    // One page with the records; the document's text.
    std::string Export(const Emf& page) {
        // Each export builds a one-page file: tables first, then the file, the converted page, and
        // finally FinishFile, which writes the font objects gathered in pageFonts.
        PdfFileWriter w;
        PdfFontTable pageFonts;
        EXPECT_EQ(w.AllocateTables(), rc::kOk);
        EXPECT_EQ(w.CreateFile(dir.File("f.pdf"), true), rc::kOk);
        EXPECT_EQ(ConvertMetafilePage(w, pageFonts, page.Bytes(), 21000, 29700), rc::kOk);
        // No texts are supplied to FinishFile.
        const std::u16string* none[5] = {};
        EXPECT_EQ(w.FinishFile(none, pageFonts), rc::kOk);
        return ReadFile(dir.File("f.pdf"));
    }
    // The font object named /F0000 by the page and the objects it leads to.
    struct Objects {
        std::string font, descendant, descriptor, toUnicode, cidToGid;
    };
    // Follows page → /Font resources → /F0000; a Type0 font leads through its descendant to the
    // descriptor, while a simple font holds the descriptor itself. Fields the font does not have
    // stay empty, which is why Ref is checked against 0.
    Objects Font(const std::string& pdf) {
        Objects o;
        const auto pages = PageObjects(pdf);
        const std::string resources = Object(pdf, Ref(Object(pdf, pages.at(0)), "/Font"));
        o.font = Object(pdf, Ref(resources, "/F0000"));
        const uint32_t d = Ref(o.font, "/DescendantFonts [");
        o.descendant = d != 0 ? Object(pdf, d) : std::string();
        o.descriptor = Object(pdf, Ref(d != 0 ? o.descendant : o.font, "/FontDescriptor"));
        if (uint32_t t = Ref(o.font, "/ToUnicode")) o.toUnicode = Object(pdf, t);
        if (uint32_t c = Ref(o.descendant, "/CIDToGIDMap")) o.cidToGid = Object(pdf, c);
        return o;
    }

    TempDir dir;
};

TEST_F(PdfFonts, ShiftJisNotEmbeddedBoldItalic) {
    Emf e;
    // Weight 700 with italic set gives the ",BoldItalic" suffix, and the character set passed here
    // (128) comes back below as /WinCharSet 128.
    e.Font(1, -20, u"IPAGothic", 128, 700, true).Select(1).TextW(0, 0, u"漢A");
    const auto o = Font(Export(e));
    EXPECT_NE(o.font.find("/Subtype /Type0\r/Name /F0000\r/BaseFont /IPAGothic,BoldItalic\r"),
              std::string::npos)
        << o.font;
    EXPECT_NE(o.font.find("/Encoding /UniJIS-UCS2-HW-H\r>>\rendobj"), std::string::npos);
    // A font that is not embedded and uses a named CMap carries no ToUnicode stream.
    EXPECT_EQ(o.font.find("/ToUnicode"), std::string::npos);
    EXPECT_NE(o.descendant.find("/Subtype /CIDFontType2\r/BaseFont /IPAGothic,BoldItalic\r"
                                "/WinCharSet 128 /FontDescriptor "),
              std::string::npos)
        << o.descendant;
    EXPECT_NE(o.descendant.find("/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                                "/Supplement 2 >>\r/DW 1000\r/W [ 231 389 500 631 [ 500 ] ]\r"),
              std::string::npos)
        << o.descendant;
    // No map names an object that was never written.
    EXPECT_EQ(o.descendant.find("/CIDToGIDMap"), std::string::npos);
    // Italic (64), non-symbolic (32) and IPAGothic is fixed-pitch (1).
    EXPECT_NE(o.descriptor.find("/FontName /IPAGothic,BoldItalic\r/Flags 97\r"), std::string::npos)
        << o.descriptor;
    EXPECT_NE(o.descriptor.find("/StemV 159\r/StemH 159\r"), std::string::npos);
    EXPECT_NE(o.descriptor.find("/Leading "), std::string::npos);
}

TEST_F(PdfFonts, ShiftJisEmbeddedUtf16) {
    Emf e;
    // The comment record before the text is what makes the font embedded, as the /EmbedFont0000
    // name shows against the test above.
    e.Font(1, -20, u"IPAGothic").Select(1).Comment("##EMBED###").TextW(0, 0, u"漢A\\");
    const std::string pdf = Export(e);
    const auto o = Font(pdf);
    EXPECT_NE(o.font.find("/BaseFont /EmbedFont0000\r/ToUnicode "), std::string::npos) << o.font;
    EXPECT_NE(o.font.find("/Encoding /Identity-H\r"), std::string::npos);
    EXPECT_NE(o.descendant.find("/Ordering (Identity)/Supplement 0 >>\r/DW 1000\r/W ["),
              std::string::npos)
        << o.descendant;
    // The half-width letter takes half an em in the widths.
    plat::LogicalFont lf;
    lf.faceName = u"IPAGothic";
    auto face = plat::OpenLogicalFont(lf);
    ASSERT_NE(face, nullptr);
    // The width array is keyed by glyph index, because the font uses Identity-H, so the entry
    // searched for starts at 'A''s glyph.
    EXPECT_NE(o.descendant.find(PdfFormat(" %d [ 500", face->GlyphIndex(U'A'))), std::string::npos)
        << o.descendant;
    // The ToUnicode stream is compressed; each line maps a glyph index to the UTF-16 code it
    // stands for.
    const std::string cmap = Inflate(StreamData(o.toUnicode));
    EXPECT_NE(cmap.find(PdfFormat("<%04x> <6f22>\n", face->GlyphIndex(U'漢'))), std::string::npos);
    // The backslash is drawn with the yen sign's glyph, which the subset holds.
    EXPECT_NE(cmap.find(PdfFormat("<%04x> <00a5>\n", face->GlyphIndex(U'\u00a5'))),
              std::string::npos)
        << cmap;
    const std::string file = Object(pdf, Ref(o.descriptor, "/FontFile2"));
    const std::string subset = Inflate(StreamData(file));
    // /Length1 must equal the size of the decompressed subset.
    EXPECT_NE(file.find(PdfFormat("/Length1 %d >>", subset.size())), std::string::npos) << file;
    EXPECT_NE(o.descriptor.find("/FontName /EmbedFont0000\r"), std::string::npos);
    EXPECT_EQ(o.descriptor.find("/MissingWidth"), std::string::npos);
}

TEST_F(PdfFonts, ShiftJisEmbeddedAnsiUsesTheJapan1Map) {
    Emf e;
    // The text is Ansi bytes rather than UTF-16, so the font keeps the 90ms-RKSJ-H encoding and
    // Japan1 CIDs instead of Identity-H.
    e.Font(1, -20, u"IPAMincho").Select(1).Comment("##EMBED###").TextA(0, 0, "A\x8a\xbf");
    const auto o = Font(Export(e));
    EXPECT_NE(o.font.find("/Encoding /90ms-RKSJ-H\r"), std::string::npos) << o.font;
    EXPECT_EQ(o.font.find("/ToUnicode"), std::string::npos);
    EXPECT_NE(o.descendant.find("/Ordering (Japan1) /Supplement 2"), std::string::npos);
    const std::string map = Inflate(StreamData(o.cidToGid));
    // Two bytes per CID, so the map covers 40960 / 2 = 20480 CIDs.
    ASSERT_EQ(map.size(), 40960u);
    // The map gives the glyph of 漢's Adobe-Japan1 CID.
    plat::LogicalFont lf;
    lf.faceName = u"IPAMincho";
    auto face = plat::OpenLogicalFont(lf);
    const int cid = UnicodeToAj1Cid(u'漢');
    ASSERT_GT(cid, 0);
    // Each entry is big-endian: the high byte at 2 × cid, the low byte after it.
    const uint32_t glyph = uint8_t(map[2 * size_t(cid)]) << 8 | uint8_t(map[2 * size_t(cid) + 1]);
    EXPECT_EQ(glyph, face->GlyphIndex(U'漢'));
}

TEST_F(PdfFonts, SimpleFontWidths) {
    Emf e;
    e.Font(1, -20, u"DejaVu Sans", 0).Select(1).TextW(0, 0, u"a");
    const auto o = Font(Export(e));
    EXPECT_NE(o.font.find("/Subtype /TrueType\r/Name /F0000\r/BaseFont /DejaVuSans\r/FirstChar 32\r"
                          "/LastChar "),
              std::string::npos)
        << o.font;
    // Ten characters skip "/Widths [\r" so the list parses as plain integers.
    const size_t open = o.font.find("/Widths [\r") + 10;
    const size_t close = o.font.find("]\r/FontDescriptor");
    std::vector<int> widths;
    std::istringstream in(o.font.substr(open, close - open));
    for (int w; in >> w;) widths.push_back(w);
    // Widths start at FirstChar 32, so code c sits at index c − 32, and LastChar must be the last
    // index's code.
    const int first = 32, last = first + int(widths.size()) - 1;
    EXPECT_NE(o.font.find(PdfFormat("/LastChar %d\r", last)), std::string::npos);
    // The codes 0x80 to 0x82 checked below must lie inside the array.
    ASSERT_GT(last, 0x90);
    plat::LogicalFont lf;
    lf.faceName = u"DejaVu Sans";
    auto face = plat::OpenLogicalFont(lf);
    auto advance = [&](char32_t c) {
        // The advance at a 1000-unit size is a + b + c of the ABC widths.
        auto w = face->CharAbcWidth(c, -1000);
        return w.a + w.b + w.c;
    };
    EXPECT_EQ(widths['a' - first], advance(U'a'));
    EXPECT_EQ(widths[0x80 - first], advance(U'\u20ac'));  // Windows-1252: the euro sign
    // An undefined code keeps its place with the average width.
    const int average = face->OutlineMetricsAt(-1000).text.averageCharWidth;
    EXPECT_EQ(widths[0x81 - first], average);
    EXPECT_EQ(widths[0x82 - first], advance(U'\u201a'));
    EXPECT_NE(o.font.find("/Encoding /WinAnsiEncoding\r"), std::string::npos);
}

TEST(ToUnicodeCMap, BlocksOfAHundred) {
    std::map<char16_t, uint16_t> glyphs;
    // 250 glyphs 10 to 259 map to U+4E00 to U+4EF9.
    for (int i = 0; i < 250; ++i) glyphs[char16_t(0x4E00 + i)] = uint16_t(10 + i);
    glyphs[u'?'] = 0;  // a failed look-up maps to no character
    const std::string cmap = WriteToUnicodeCMap(glyphs);
    EXPECT_EQ(cmap.substr(0, 61), "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n");
    size_t at = 0;
    std::vector<std::string> heads;
    while ((at = cmap.find("beginbfchar\n", at)) != std::string::npos) {
        const size_t line = cmap.rfind('\n', at) + 1;
        heads.push_back(cmap.substr(line, at - line));
        ++at;
    }
    // Entries are written in blocks of at most 100: 100, 100, then the remaining 50; the '?' entry
    // with glyph 0 is left out.
    EXPECT_EQ(heads, (std::vector<std::string>{"100 ", "100 ", "50 "}));
    EXPECT_NE(cmap.find("100 beginbfchar\n<000a> <4e00>\n"), std::string::npos);
    // The last entry, glyph 0x103 = 259 mapped to U+4E00 + 249, closes the final block and the
    // CMap.
    EXPECT_NE(cmap.find("<0103> <4ef9>\nendbfchar\nendcmap CMapName currentdict /CMap "
                        "defineresource pop end end\n"),
              std::string::npos);
    // An empty map gives no CMap text at all.
    EXPECT_EQ(WriteToUnicodeCMap({}), "");
}

TEST(PdfFontTableTest, MatchesAllButHeightAndCharacterSet) {
    PdfFontTable table;
    plat::LOGFONTW f;
    f.lfHeight = -10;
    std::copy_n(u"IPAGothic", 9, f.lfFaceName);
    int a = -1, b = -1;
    ASSERT_EQ(table.Add(f, true, false, false, a), rc::kOk);
    plat::LOGFONTW g = f;
    g.lfHeight = 30;
    g.lfCharSet = 0;
    // A different height and character set still find the same entry, but the three flags take
    // part in matching, and so does the weight.
    EXPECT_EQ(table.Find(g, true, false, false), a);
    EXPECT_EQ(table.Find(g, false, false, false), -1);
    EXPECT_EQ(table.Find(g, true, true, false), -1);
    g.lfWeight = 700;
    EXPECT_EQ(table.Find(g, true, false, false), -1);
    // Entries go past the first fifty.
    for (int i = 0; i < 60; ++i) {
        plat::LOGFONTW h = f;
        h.lfWidth = i + 1;
        ASSERT_EQ(table.Add(h, true, false, false, b), rc::kOk);
    }
    EXPECT_EQ(b, 60);
    EXPECT_GE(table.capacity(), 61);
    // Characters marked as wide or as Ansi bytes for entry 0 are listed together, in code order,
    // with the Ansi bytes converted.
    table.MarkWide(0, u"ba");
    ASSERT_EQ(table.MarkAnsi(0, "\x82\xa0"), rc::kOk);
    EXPECT_EQ(table.ListUsed(0), u"abあ");
    // An index past the table's entries is refused with kFontIndex.
    EXPECT_EQ(table.SetObject(99, 1), rc::kFontIndex);
}

}  // namespace
}  // namespace kp
