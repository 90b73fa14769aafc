// The QPainter back end: each scene drawn straight onto an image and recorded, played back
// onto another image, gives the same pixels; what the pixels show is checked by counting them
// in regions (edges, rows, insides and outsides, ink in its cell), never by comparing files.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/emf_reader.h"
#include "platform/gdi/emf_recorder.h"
#include "platform/gdi/qpainter_dc.h"
#include "tests/platform/emf_test_support.h"

namespace {

using plat::POINT;
using plat::RECT;
using Scene = std::function<void(plat::DeviceContext&)>;

constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr int kDpi = 96;

QImage White() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The device context lives in an inner scope, so it is destroyed, and whatever it does on
// destruction is done, before the image is returned.
QImage Direct(const Scene& scene) {
    QImage image = White();
    {
        plat::QPainterDc dc(&image, kDpi);
        scene(dc);
    }
    return image;
}

// Recorded, checked by the second reader, played back.
QImage Played(const Scene& scene) {
    // The recorder describes the same pixel size and dpi as the images, so a played-back picture
    // lands on the same pixels as direct drawing.
    plat::EmfRecorder rec(plat::DeviceInfo::ForPixels(kWidth, kHeight, kDpi), std::nullopt,
                          u"KelvaprintV3.0");
    scene(rec);
    // Close gives the finished file's bytes; the second reader checks them before playback, so a
    // file it rejects fails the test even when playback draws it.
    const std::vector<uint8_t> file = rec.Close();
    qzs_test::ExpectSecondReaderAgrees(file);
    QImage image = White();
    {
        plat::QPainterDc dc(&image, kDpi);
        std::string error;
        EXPECT_TRUE(plat::PlayEnhMetaFile(dc, file, &error)) << error;
    }
    return image;
}

// Pixels inside the rectangle [left, right) x [top, bottom) that pass the test.
int Count(const QImage& image, const RECT& r, const std::function<bool(QRgb)>& test) {
    // The rectangle is clamped to the image, so kAll or a region reaching past an edge counts only
    // real pixels, and an empty or reversed rectangle counts 0.
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(kHeight, r.bottom); ++y) {
        for (int x = std::max(0, r.left); x < std::min(kWidth, r.right); ++x) {
            if (test(image.pixel(x, y))) ++n;
        }
    }
    return n;
}

// qGray weighs red, green and blue as 11, 16 and 5 over 32, so pure red gives 87 and passes as ink
// too; the tests keep red and ink checks in separate regions.
const auto kInk = [](QRgb c) { return qGray(c) < 128; };
const auto kRed = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
const RECT kAll{0, 0, kWidth, kHeight};

// Direct and played give the same pixels; the checks then run on the direct image.
QImage Both(const Scene& scene) {
    QImage direct = Direct(scene);
    const QImage played = Played(scene);
    EXPECT_EQ(direct, played) << "playback differs from direct drawing";
    return direct;
}

// The height is passed as given; the callers use negative values, and with -40 a full-width
// character measures 40 pixels across below.
plat::HFONT Gothic(int32_t height) {
    plat::LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfCharSet = plat::kShiftJisCharset;
    const std::u16string face = u"ＭＳ ゴシック";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return plat::CreateFontIndirectW(lf);
}

// The closed polyline's top edge runs from x 10 to 60 inclusive, 51 pixels, so the right bounds
// are 61 in the half-open Count rectangles and at least 50 are required.
TEST(QPainterDc, BoxEdgesAsAClosedPolyline) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        dc.Polyline(std::vector<POINT>{{10, 10}, {60, 10}, {60, 40}, {10, 40}, {10, 10}});
    });
    EXPECT_GE(Count(image, {10, 10, 61, 11}, kInk), 50) << "top edge";
    EXPECT_GE(Count(image, {10, 40, 61, 41}, kInk), 50) << "bottom edge";
    EXPECT_GE(Count(image, {10, 10, 11, 41}, kInk), 30) << "left edge";
    EXPECT_GE(Count(image, {60, 10, 61, 41}, kInk), 30) << "right edge";
    EXPECT_EQ(Count(image, {11, 11, 60, 40}, kInk), 0) << "nothing inside";
    EXPECT_EQ(Count(image, kAll, kInk), Count(image, {10, 10, 61, 41}, kInk)) << "nothing outside";
}

TEST(QPainterDc, WideLineCoversItsRows) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        // The stock pen is selected back before the lambda ends, so the 3-pixel pen is no longer
        // in the DC when its GdiObject is destroyed.
        plat::GdiObject pen(plat::CreatePen(plat::kPsSolid, 3, 0));
        dc.SelectObject(pen.get());
        dc.MoveToEx(20, 50);
        dc.LineTo(120, 50);
        dc.SelectObject(plat::GetStockObject(plat::kBlackPen));
    });
    // A 3-pixel pen centred on row 50 covers rows 49 to 51; the 96 columns from 22 to 117 keep two
    // pixels clear of each end, and rows 48 and 52 are left unchecked for any blending.
    for (int row : {49, 50, 51}) {
        EXPECT_GE(Count(image, {22, row, 118, row + 1}, kInk), 96) << "row " << row;
    }
    EXPECT_EQ(Count(image, {0, 0, kWidth, 48}, kInk), 0);
    EXPECT_EQ(Count(image, {0, 53, kWidth, kHeight}, kInk), 0);
}

TEST(QPainterDc, PolygonFillsInsideOnly) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        plat::GdiObject brush(plat::CreateSolidBrush(plat::Rgb(255, 0, 0)));
        // The null pen leaves only the fill: the 58 by 38 interior must be all red, and no red may
        // fall outside 130..190 by 10..50.
        dc.SelectObject(plat::GetStockObject(plat::kNullPen));
        dc.SelectObject(brush.get());
        dc.Polygon(std::vector<POINT>{{130, 10}, {190, 10}, {190, 50}, {130, 50}});
        dc.SelectObject(plat::GetStockObject(plat::kWhiteBrush));
    });
    EXPECT_EQ(Count(image, {131, 11, 189, 49}, kRed), 58 * 38) << "the whole inside";
    EXPECT_EQ(Count(image, kAll, kRed), Count(image, {130, 10, 191, 51}, kRed)) << "none outside";
}

TEST(QPainterDc, FillRectClipAndPatterns) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        plat::GdiObject red(plat::CreateSolidBrush(plat::Rgb(255, 0, 0)));
        plat::GdiObject clip(plat::CreateRectRgn(0, 0, 100, 50));
        dc.SaveDC();
        dc.SelectClipRgn(clip.get());
        // Half of this rectangle lies outside the clip.
        dc.FillRect({50, 20, 150, 80}, red.get());
        dc.RestoreDC(-1);
        // Each pattern row takes four bytes with only the first used; rows alternating 0xAA and
        // 0x55 shift the set bits by one column, which makes the checkerboard counted below, half
        // of 40 x 40 = 800.
        const uint8_t bits[] = {0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0,
                                0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0};
        plat::GdiObject mono(plat::CreateMonoPatternBrush(8, 8, bits));
        dc.SelectObject(mono.get());
        dc.PatBlt(0, 60, 40, 40, plat::kRopPatCopy);
        plat::GdiObject hatch(plat::CreateHatchBrush(plat::kHsCross, 0));
        dc.SelectObject(hatch.get());
        // With a transparent background only the hatch lines are drawn and the gaps stay white, so
        // the count sits between the bounds checked below.
        dc.SetBkMode(plat::kTransparent);
        dc.PatBlt(160, 60, 40, 40, plat::kRopPatCopy);
        dc.SelectObject(plat::GetStockObject(plat::kWhiteBrush));
    });
    // The visible part is the overlap of 50..150 x 20..80 with the 0..100 x 0..50 clip, 50 by 30 =
    // 1500 pixels.
    EXPECT_EQ(Count(image, {50, 20, 100, 50}, kRed), 50 * 30) << "inside the clip";
    EXPECT_EQ(Count(image, {100, 0, kWidth, kHeight}, kRed), 0) << "right of the clip";
    EXPECT_EQ(Count(image, {0, 50, kWidth, kHeight}, kRed), 0) << "below the clip";
    // A checkerboard: half of its pixels in the text colour (black).
    EXPECT_EQ(Count(image, {0, 60, 40, 100}, kInk), 800);
    const int hatched = Count(image, {160, 60, 200, 100}, kInk);
    EXPECT_GT(hatched, 100);
    EXPECT_LT(hatched, 800);
}

TEST(QPainterDc, BitmapsStretched) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        plat::BITMAPINFOHEADER h;
        h.biWidth = 2;
        h.biHeight = 2;  // bottom-up: the first stored row is the bottom one
        h.biBitCount = 24;
        // 24-bit pixels are stored blue, green, red, and each 6-byte row is padded to 8, a
        // multiple of four.
        const uint8_t bits[] = {0, 0, 255, 255, 255, 255, 0, 0,   // bottom: red, white
                                0, 0, 0,   0,   0,   255, 0, 0};  // top: black, red
        // Each of the 2 by 2 source pixels is stretched to 20 by 20, so each quarter of the
        // 40-pixel square holds 400 pixels of one colour.
        dc.StretchDIBits(10, 10, 40, 40, 0, 0, 2, 2, bits, h, {}, plat::kDibRgbColors,
                         plat::kRopSrcCopy);
        plat::BITMAPINFOHEADER m;
        m.biWidth = 8;
        m.biHeight = -1;
        m.biBitCount = 1;
        // RGBQUAD order is blue, green, red, so colour 0 is red; 0x0F gives four 0 pixels then
        // four 1 pixels, each stretched to 10 by 10, so 400 red pixels from x 100 to 140.
        const plat::RGBQUAD colors[] = {{0, 0, 255, 0}, {255, 255, 255, 0}};
        const uint8_t mono[] = {0x0F, 0, 0, 0};
        dc.StretchDIBits(100, 10, 80, 10, 0, 0, 8, 1, mono, m, colors, plat::kDibRgbColors,
                         plat::kRopSrcCopy);
        plat::BITMAPINFOHEADER e;
        e.biWidth = 2;
        e.biHeight = 1;
        e.biBitCount = 8;
        e.biClrUsed = 2;  // a shortened colour table
        const plat::RGBQUAD table[] = {{255, 255, 255, 0}, {0, 0, 255, 0}};
        // Index 1 picks red from the two-entry table; each of the two pixels stretches to 20 by
        // 10, so 200 red pixels from x 100 to 120.
        const uint8_t indexes[] = {1, 0, 0, 0};
        dc.StretchDIBits(100, 30, 40, 10, 0, 0, 2, 1, indexes, e, table, plat::kDibRgbColors,
                         plat::kRopSrcCopy);
    });
    EXPECT_EQ(Count(image, {100, 30, 120, 40}, kRed), 200) << "8 bits: index 1";
    EXPECT_EQ(Count(image, {120, 30, 140, 40}, kRed), 0) << "8 bits: index 0";
    EXPECT_EQ(Count(image, {10, 10, 30, 30}, kInk), 400) << "top left black";
    EXPECT_EQ(Count(image, {30, 10, 50, 30}, kRed), 400) << "top right red";
    EXPECT_EQ(Count(image, {10, 30, 30, 50}, kRed), 400) << "bottom left red";
    EXPECT_EQ(Count(image, {30, 30, 50, 50}, kInk), 0) << "bottom right white";
    EXPECT_EQ(Count(image, {100, 10, 140, 20}, kRed), 400) << "0 bits: colour 0";
    EXPECT_EQ(Count(image, {140, 10, 180, 20}, kRed), 0) << "1 bits: white";
}

// A bitmap stretched over more than the device's coordinates (each corner held at the 32-bit
// bound by the mapping) fills the picture across, drawn and played back; the recorded picture's
// frame, its bounds in 0.01 mm, is held within 32 bits.
TEST(QPainterDc, ABitmapWiderThanTheCoordinatesFillsAcross) {
    // With window extent 1 and viewport extent 1000 on x, the left edge -3,000,000 maps to
    // -3,000,000,000 device units and the right edge to 3,000,000,000, past the 2,147,483,647 of
    // 32 bits; y maps one to one, so rows 10 to 29 are red across the whole width.
    const QImage image = Both([](plat::DeviceContext& dc) {
        dc.SetMapMode(plat::kMmAnisotropic);
        dc.SetWindowExtEx(1, 1);
        dc.SetViewportExtEx(1000, 1);
        plat::BITMAPINFOHEADER h;
        h.biWidth = 1;
        h.biHeight = 1;
        h.biBitCount = 24;
        const uint8_t red[] = {0, 0, 255, 0};
        dc.StretchDIBits(-3000000, 10, 6000000, 20, 0, 0, 1, 1, red, h, {}, plat::kDibRgbColors,
                         plat::kRopSrcCopy);
    });
    EXPECT_EQ(Count(image, {0, 10, kWidth, 30}, kRed), kWidth * 20);
}

TEST(QPainterDc, JapaneseInkInsideItsCell) {
    // Filled in by both runs of the scene, direct and recorded; a failed ASSERT inside the lambda
    // returns from the lambda only, so the test goes on with whatever was stored.
    int32_t advance = 0, cell = 0;
    const QImage image = Both([&](plat::DeviceContext& dc) {
        plat::GdiObject font(Gothic(-40));
        dc.SelectObject(font.get());
        plat::SIZE size;
        ASSERT_TRUE(dc.GetTextExtentPoint32W(u"漢", &size));
        advance = size.cx;
        cell = size.cy;
        dc.SetBkMode(plat::kTransparent);
        // The checks treat (30, 20) as the top-left corner of the character cell, with the
        // transparent background leaving only the glyph as ink.
        dc.ExtTextOutW(30, 20, 0, nullptr, u"漢");
        dc.SelectObject(plat::GetStockObject(plat::kSystemFont));
    });
    EXPECT_EQ(advance, 40) << "a full-width character is one em wide";
    const int inside = Count(image, {30, 20, 30 + advance, 20 + cell}, kInk);
    EXPECT_GT(inside, 200) << "the character has ink";
    EXPECT_EQ(Count(image, kAll, kInk), inside) << "no ink outside its cell";
}

TEST(QPainterDc, UnderlineAndStrikeoutSpanTheText) {
    int32_t width = 0, ascent = 0;
    const QImage image = Both([&](plat::DeviceContext& dc) {
        plat::LOGFONTW lf;
        lf.lfHeight = -40;
        lf.lfUnderline = 1;
        lf.lfStrikeOut = 1;
        const std::u16string face = u"ＭＳ ゴシック";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        plat::GdiObject font(plat::CreateFontIndirectW(lf));
        dc.SelectObject(font.get());
        plat::SIZE size;
        ASSERT_TRUE(dc.GetTextExtentPoint32W(u"・・", &size));
        plat::FontMetrics m;
        ASSERT_TRUE(dc.GetTextMetrics(&m));
        width = size.cx;
        ascent = m.ascent;
        dc.SetBkMode(plat::kTransparent);
        // Middle dots leave the rows under the baseline and at the strikeout height almost empty.
        dc.ExtTextOutW(20, 10, 0, nullptr, u"・・");
        dc.SelectObject(plat::GetStockObject(plat::kSystemFont));
    });
    // Counts rows in [top, bottom) where the ink spans the measured text width less at most one
    // pixel.
    auto fullRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y) {
            if (Count(image, {20, y, 20 + width, y + 1}, kInk) >= width - 1) ++rows;
        }
        return rows;
    };
    // The baseline sits at the cell top plus the ascent; the underline is looked for in the ten
    // rows below it, the strikeout in the rows above.
    EXPECT_GE(fullRows(10 + ascent, 10 + ascent + 10), 1) << "an underline below the baseline";
    EXPECT_GE(fullRows(10, 10 + ascent), 1) << "a strikeout above it";
}

TEST(QPainterDc, CentredTextIsCentred) {
    const QImage image = Both([](plat::DeviceContext& dc) {
        plat::GdiObject font(Gothic(-24));
        dc.SelectObject(font.get());
        plat::SIZE size;
        ASSERT_TRUE(dc.GetTextExtentPoint32W(u"中央", &size));
        const RECT box{0, 0, kWidth, kHeight};
        // Centred in the rectangle from the measured extent, clipped to it, opaque white.
        dc.ExtTextOutW((kWidth - size.cx) / 2, (kHeight - size.cy) / 2,
                       plat::kEtoClipped | plat::kEtoOpaque, &box, u"中央");
        dc.SelectObject(plat::GetStockObject(plat::kSystemFont));
    });
    // The bounding box of all ink pixels; its centre is allowed 3 pixels off horizontally and 4
    // vertically because glyph ink does not fill its cell evenly.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!kInk(image.pixel(x, y))) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 3.0);
    EXPECT_NEAR((top + bottom) / 2.0, kHeight / 2.0, 4.0);
}

TEST(QPainterDc, MappingAndPathsMatchPlayback) {
    // Isotropic mapping with a moved viewport, a stroked path with a Bézier, dashed lines and
    // an opaque background: whatever the pixels, playback must give the same.
    Both([](plat::DeviceContext& dc) {
        // Isotropic with window 100 and viewport 200 scales by 2, and the origin moves by 5:
        // logical (5, 5) lands at device (15, 15).
        dc.SetMapMode(plat::kMmIsotropic);
        dc.SetWindowExtEx(100, 100);
        dc.SetViewportExtEx(200, 200);
        dc.SetViewportOrgEx(5, 5);
        plat::GdiObject pen(plat::ExtCreatePen(plat::kPsGeometric | plat::kPsEndCapSquare, 2,
                                               {plat::kBsSolid, plat::Rgb(0, 0, 255), 0}));
        dc.SelectObject(pen.get());
        dc.BeginPath();
        dc.MoveToEx(5, 5);
        dc.PolyBezierTo(std::vector<POINT>{{20, 40}, {40, -10}, {60, 30}});
        dc.LineTo(60, 5);
        dc.CloseFigure();
        dc.EndPath();
        dc.StrokePath();
        plat::GdiObject dash(plat::CreatePen(plat::kPsDash, 0, plat::Rgb(0, 128, 0)));
        dc.SelectObject(dash.get());
        dc.SetBkColor(plat::Rgb(255, 255, 0));
        dc.MoveToEx(0, 45);
        dc.LineTo(90, 45);
        dc.SelectObject(plat::GetStockObject(plat::kBlackPen));
    });
}

TEST(QPainterDc, ToolDrawsThePng) {
    // The tool's path goes through files: the recording is written out, converted by qzs-emf, and
    // the PNG read back; the 20 by 10 fill gives exactly 200 red pixels, all inside its rectangle.
    plat::EmfRecorder rec(plat::DeviceInfo::ForPixels(kWidth, kHeight, kDpi), std::nullopt, u"");
    plat::GdiObject brush(plat::CreateSolidBrush(plat::Rgb(255, 0, 0)));
    rec.FillRect({10, 10, 30, 20}, brush.get());
    const std::vector<uint8_t> file = rec.Close();
    const std::string emf = qzs_test::TempPath("tool.emf");
    const std::string png = qzs_test::TempPath("tool.png");
    qzs_test::WriteFile(emf, file);
    int status = 0;
    const std::string out = qzs_test::RunCommand(
        QZS_BINARY_DIR "/tools/qzs-emf png " + emf + " " + png + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_EQ(image.height(), kHeight);
    EXPECT_EQ(Count(image, kAll, kRed), 200);
    EXPECT_EQ(Count(image, {10, 10, 30, 20}, kRed), 200);
    std::filesystem::remove(emf);
    std::filesystem::remove(png);
}

}  // namespace
