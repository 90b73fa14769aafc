/*
 * Turns the records of one enhanced-metafile page into PDF page content for a PdfFileWriter.
 * TranslatePage first checks and copies the records, then gives a fresh MetafileGdiState to a
 * PageTranslator and passes every record to Translate in file order. The translator keeps the
 * object table, the save levels, the coordinate mapping, the path and the clip state, and writes
 * PDF operators either to the writer's page content or to its path buffer. Text finds or adds
 * fonts in the shared PdfFontTable and marks the characters that embedded subsets must hold.
 * CloseLevels balances every open q before FinishPage is called.
 */
#include "engine/output/pdf_translate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <string_view>

#include "engine/core/font_ansi.h"
#include "engine/core/module.h"
#include "engine/output/pdf_format.h"
#include "engine/output/ttf_subset.h"
#include "platform/fonts/font_resolver.h"
#include "platform/fonts/sfnt.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/emf_reader.h"
#include "platform/gdi/gdi_objects.h"

namespace kp {

namespace {

namespace emf = plat::emf;

// Where the stock objects the header and the selections name are kept: the handles the
// recorder numbers from 1 never reach them.
constexpr int kStockPenIndex = 493;   // BLACK_PEN
constexpr int kStockFontIndex = 486;  // DEVICE_DEFAULT_FONT
constexpr int kStockBrushBase = 480;  // WHITE_BRUSH .. NULL_BRUSH at 480..485
constexpr int kStockWhitePenIndex = 487;
constexpr int kStockNullPenIndex = 488;

// Style values that paint nothing. NullPen masks the pen style to its low four bits before
// comparing it with kPsNull; BrushColor compares the brush style with kBsNull as it stands.
constexpr uint32_t kPsNull = 5;
constexpr uint32_t kBsNull = 1;

// The embedding comment of the text control.
constexpr std::string_view kEmbedComment = "##EMBED###";

// A bitmap whose bits hold every row it declares: a few bytes that claim a bitmap of 2^31 rows
// would otherwise have the writer compress gigabytes of blank rows into the file. Depths the
// image writer refuses are left to its answer.
bool BitsCoverRows(const emf::DibRecord& d) {
    // Example: biWidth 10 at 24 bits gives a stride of 32 bytes, so a biHeight of -5 needs 160
    // bytes. With 159 bytes only 4 rows are covered and the check fails. The stride is never zero,
    // because the width is positive and the depth is at least 1.
    const auto& h = d.header;
    if (h.biWidth <= 0 || h.biHeight == INT32_MIN ||
        (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)) {
        return true;
    }
    // Rows are padded to whole 32-bit words: (10 * 24 + 31) / 32 = 8 words, which is 32 bytes.
    const uint64_t stride = (uint64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    return d.bits.size() / stride >= uint64_t(std::abs(int64_t(h.biHeight)));
}

// A byte in these ranges starts a pair only when a following byte passes IsDoubleByteTrail; Text
// checks both bytes before it joins them into one code.
bool IsDoubleByteLead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}
bool IsDoubleByteTrail(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// In a vertical face, these code units go to the horizontal face (run 1) instead of the rotated
// one.
bool IsSingleByteWide(char16_t c) {
    return c <= 0xFF || (c >= 0xFF61 && c <= 0xFF9F);
}
// Code units in this range are looked up in the end-user-defined-character font before anything
// else.
bool IsPrivateUse(char16_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// The Windows-1252 code of a character, '?' when the code page has none.
uint8_t Cp1252Code(char16_t c) {
    // Below 0x80 and from 0xA0 to 0xFF the code page equals Unicode. Only the 32 codes 0x80..0x9F
    // need the reverse search through Cp1252ToUnicode.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
    for (int code = 0x80; code < 0xA0; ++code) {
        if (Cp1252ToUnicode(uint8_t(code)) == c) return uint8_t(code);
    }
    return '?';
}

std::u16string_view FaceName(const plat::LOGFONTW& font) {
    // Stops at the first NUL, or after all 32 code units when the array holds no terminator.
    size_t n = 0;
    while (n < 32 && font.lfFaceName[n] != 0) ++n;
    return {font.lfFaceName, n};
}

void SetFaceName(plat::LOGFONTW& font, std::u16string_view face) {
    // Clears the whole array first and copies at most 31 units, so the name always keeps a
    // terminating NUL.
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    std::copy_n(face.begin(), std::min<size_t>(face.size(), 31), font.lfFaceName);
}

uint8_t EffectiveCharSet(uint8_t charSet) {
    // Any character set other than ANSI or symbol is encoded as double-byte text. This decides
    // both how ANSI bytes are grouped and how wide text is written in Text.
    if (charSet == plat::kAnsiCharset || charSet == plat::kSymbolCharset) return charSet;
    return plat::kShiftJisCharset;
}

// Carries the drawing state of one page across its records. The object table and save levels live
// in the MetafileGdiState; path, clip-group and embedding flags live here. Translate must see the
// records in file order, and CloseLevels must run once after the last record so that every q it
// wrote is closed.
class PageTranslator {
  public:
    PageTranslator(PdfFileWriter& writer, PdfFontTable& fonts, MetafileGdiState& state)
        : w_(writer), fonts_(fonts), s_(state) {}

    int Translate(const plat::EmfRecord& record);
    // Open save levels get their Q at the end of the page.
    int CloseLevels();
    void SetFrame(const plat::RECT& frame, const plat::SIZE& device, const plat::SIZE& mm);
    // A printer's page: the whole sheet is the frame and the resolution is the device's own,
    // not one worked back from the header's whole millimetres.
    void SetSheet(const plat::DeviceInfo& device, int32_t widthHmm, int32_t heightHmm);
    // Every text whose face can be embedded is, as a printed document needs its fonts.
    void EmbedAllFonts(bool on) { embedAll_ = on; }
    // A clip region selected to replace the clip does replace it (the print loop's pages that
    // share a sheet each clip to their own half); exported pages keep the clips they always had.
    void ReplaceClips(bool on) { replaceClips_ = on; }

  private:
    // The current save level. levels is never empty: RestoreDc and CloseLevels always keep the
    // base level.
    MetafileGdiState::Level& L() { return s_.levels.back(); }

    // Logical to PDF points: scale by viewport/window, add the device origin shift, then convert
    // from pixels at resX_. Example: viewport 1 over window 2, origins 0, resX_ 96, x 192 gives 96
    // pixels, which is 72 points.
    double X(double x) {
        const auto& l = L();
        return (double(l.viewportExt.cx) / l.windowExt.cx * x + l.viewportOrg.x - l.windowOrg.x) *
               72.0 / resX_;
    }
    double Y(double y) {
        // Flips the y axis, because PDF's origin is at the bottom. Example: a frameHeight_ of
        // 27940 at resY_ 96 is 1056 pixels, so with identity mapping y 0 becomes 792 points and y
        // 96 becomes 720.
        const auto& l = L();
        return (frameHeight_ * resY_ / 2540.0 -
                (double(l.viewportExt.cy) / l.windowExt.cy * y + l.viewportOrg.y - l.windowOrg.y)) *
               72.0 / resY_;
    }
    // Lengths get the scale only: no origin and no flip, so a positive length stays positive.
    double LenX(double v) { return v * L().viewportExt.cx / L().windowExt.cx * 72.0 / resX_; }
    double LenY(double v) { return v * L().viewportExt.cy / L().windowExt.cy * 72.0 / resY_; }
    // Region rectangles are in device units.
    double DevX(double x) { return x * 72.0 / resX_; }
    // Region rectangles skip the window/viewport mapping and only flip and convert from pixels.
    double DevY(double y) { return (frameHeight_ * resY_ / 2540.0 - y) * 72.0 / resY_; }
    // Each channel is written over 255 with two decimals, followed by the operator; red with
    // "RG\r" gives "1.00 0.00 0.00 RG\r".
    static std::string Color(plat::COLORREF c, const char* op) {
        return PdfFormat("%.2f %.2f %.2f ", plat::RedOf(c) / 255.0, plat::GreenOf(c) / 255.0,
                         plat::BlueOf(c) / 255.0) +
               op;
    }
    std::string Point(double x, double y, const char* op) {
        return PdfFormat("%.3f %.3f ", X(x), Y(y)) + op;
    }

    // Drawing goes into the path buffer while a path is open, else into the page.
    int Out(std::string_view text) {
        // pathEmpty_ lets StrokePath know the path buffer holds something to paint.
        if (inPath_) {
            pathEmpty_ = false;
            return w_.path().Write(text);
        }
        return w_.WriteContent(text);
    }

    int PenState(std::string& out);
    // Null when no pen is selected, or when the selected handle has since become something else.
    const MetafileGdiState::Pen* SelectedPen() const {
        if (s_.pen < 0) return nullptr;
        const auto& h = s_.handles[size_t(s_.pen)];
        return h.kind == MetafileGdiState::kPen ? &s_.pens[size_t(h.slot)] : nullptr;
    }
    bool NullPen() const {
        const auto* p = SelectedPen();
        return p != nullptr && (p->style & 0xF) == kPsNull;
    }
    // The fill colour of the selected brush; false when it paints nothing.
    bool BrushColor(plat::COLORREF& color);

    int Create(int index, MetafileGdiState::Kind kind, int& slot);
    int Free(int index);
    int SelectStock(uint32_t number);

    int MoveTo(int32_t x, int32_t y);
    int LineTo(int32_t x, int32_t y);
    int Poly(uint32_t type, const emf::PolyRecord& poly);
    int PolyPolyline(const emf::PolyRecord& poly);
    int StrokePath();
    int Clip(const emf::ClipRecord& clip);
    int Text(const emf::TextRecord& record);
    int Image(const emf::DibRecord& dib);
    int PatternCopy(const emf::BlitRecord& blit);
    int MonoBrush(const emf::BrushRecord& brush);

    int FontIndex(const plat::LOGFONTW& font, bool wide, bool embed, bool eudc, int& index);
    std::shared_ptr<plat::FontFace> FaceOf(int index);
    uint16_t Glyph(int index, char16_t code);

    PdfFileWriter& w_;
    PdfFontTable& fonts_;
    MetafileGdiState& s_;
    // Frame size in 0.01 mm; frameHeight_ anchors every y flip.
    double frameWidth_ = 0;  // 0.01 mm
    double frameHeight_ = 0;
    // Dots per inch used to turn device pixels into points. It stays 96 unless a frame or sheet
    // gives another value.
    double resX_ = 96, resY_ = 96;
    // Set between BeginPath and EndPath: drawing then goes into the path buffer instead of the
    // page.
    bool inPath_ = false;
    // A move recorded but not yet written as "m". The next segment inside a path opens its figure
    // at the current position.
    bool movePending_ = false;
    // True until something is written into the path; an empty path is neither stroked nor copied.
    bool pathEmpty_ = true;
    // Set by the embedding comment and consumed by the very next text record.
    bool embedNext_ = false;
    bool embedAll_ = false;
    // A PDF clip can only shrink: a replaceable clip lives in a "q" group of its own, one per
    // save level, closed when the clip is replaced or its level restored.
    bool replaceClips_ = false;
    // One flag per save level, telling whether that level has an open "q" for a replaceable clip.
    // It is pushed and popped together with levels.
    std::vector<bool> clipGroups_ = std::vector<bool>(1, false);
    std::string CloseClipGroup();
    // Faces opened at an em of 1000, by font-table index. Failed opens are cached as null so they
    // are not retried.
    std::map<int, std::shared_ptr<plat::FontFace>> faces_;
    std::map<std::u16string, bool> embeddable_;  // by face name, weight and italic
    bool Embeddable(const plat::LOGFONTW& font);
};

void PageTranslator::SetFrame(const plat::RECT& frame, const plat::SIZE& device,
                              const plat::SIZE& mm) {
    frameWidth_ = double(frame.right) - frame.left;
    frameHeight_ = double(frame.bottom) - frame.top;
    // Dots per inch from pixels over millimetres, rounded: 1920 pixels over 508 mm gives 96.
    if (device.cx > 0 && mm.cx > 0) resX_ = std::floor(device.cx * 25.4 / mm.cx + 0.5);
    if (device.cy > 0 && mm.cy > 0) resY_ = std::floor(device.cy * 25.4 / mm.cy + 0.5);
    if (resX_ <= 0) resX_ = 96;
    if (resY_ <= 0) resY_ = 96;
}

void PageTranslator::SetSheet(const plat::DeviceInfo& device, int32_t widthHmm, int32_t heightHmm) {
    // Taken as given: ConvertPrinterPage refuses a device with resolutions that are not positive
    // before this is reached.
    resX_ = device.logPixelsX;
    resY_ = device.logPixelsY;
    frameWidth_ = widthHmm;
    frameHeight_ = heightHmm;
}

// Only TrueType outlines can be subset; a face of another kind (or none) stays a named font,
// as exported text does, rather than failing the document when it is finished.
bool PageTranslator::Embeddable(const plat::LOGFONTW& font) {
    // The cache key is the face name followed by the weight and italic values as single code
    // units.
    std::u16string key(FaceName(font));
    key += char16_t(font.lfWeight);
    key += char16_t(font.lfItalic);
    auto it = embeddable_.find(key);
    if (it != embeddable_.end()) return it->second;
    plat::LOGFONTW f = font;
    // Opened at the same em of 1000 as FaceOf. The test itself needs only the face's tables.
    f.lfHeight = -1000;
    const auto face = plat::OpenLogicalFont(plat::ToLogicalFont(f));
    // A face counts as TrueType outlines only when it has both a glyf and a loca table.
    const bool ok = face != nullptr && face->TableBytes(plat::SfntTag("glyf")).has_value() &&
                    face->TableBytes(plat::SfntTag("loca")).has_value();
    embeddable_.emplace(std::move(key), ok);
    return ok;
}

int PageTranslator::PenState(std::string& out) {
    const auto* pen = SelectedPen();
    if (pen == nullptr) return rc::kBadObject;
    // The style bits choose the line cap: 0x100 gives cap 2 (projecting), 0x200 gives cap 0
    // (butt), and anything else gives round caps. The join is always round.
    if (pen->style & 0x100) {
        out += "2 J 1 j\r";
    } else if (pen->style & 0x200) {
        out += "0 J 1 j\r";
    } else {
        out += "1 J 1 j\r";
    }
    // A zero-width pen is drawn one logical unit wide, scaled like any other length.
    PdfAppend(out, "%.3f w\r", LenX(pen->width == 0 ? 1 : pen->width));
    out += Color(pen->color, "RG\r");
    return rc::kOk;
}

bool PageTranslator::BrushColor(plat::COLORREF& color) {
    if (s_.brush < 0) return false;
    const auto& h = s_.handles[size_t(s_.brush)];
    if (h.kind != MetafileGdiState::kBrush) return false;
    const auto& b = s_.brushes[size_t(h.slot)];
    if (b.pattern) {
        // A pattern brush paints the average of its pixels. Example: 48 clear and 16 set bits, a
        // black text colour and a white background give (48 * 0 + 16 * 255) / 64 = 63 per channel.
        const uint64_t total = b.zeros + b.ones;
        if (total == 0) return false;
        auto mix = [&](uint8_t text, uint8_t back) {
            return uint8_t((b.zeros * text + b.ones * back) / total);
        };
        const auto t = L().textColor, k = L().bkColor;
        color =
            plat::Rgb(mix(plat::RedOf(t), plat::RedOf(k)), mix(plat::GreenOf(t), plat::GreenOf(k)),
                      mix(plat::BlueOf(t), plat::BlueOf(k)));
        return true;
    }
    // A hollow brush paints nothing.
    if (b.style == kBsNull || b.style == 4 || b.style > 8) return false;
    color = b.color;
    return true;
}

int PageTranslator::Create(int index, MetafileGdiState::Kind kind, int& slot) {
    // The handle must be in range and free. The object takes the first unused slot of its kind's
    // table, reset to defaults before use.
    if (index < 0 || index >= MetafileGdiState::kHandles) return rc::kBadObject;
    auto& h = s_.handles[size_t(index)];
    if (h.kind != MetafileGdiState::kNone) return rc::kBadObject;
    auto take = [&](auto& table) {
        for (int i = 0; i < MetafileGdiState::kSlots; ++i) {
            if (!table[size_t(i)].used) {
                table[size_t(i)] = {};
                table[size_t(i)].used = true;
                return i;
            }
        }
        return -1;
    };
    slot = kind == MetafileGdiState::kPen     ? take(s_.pens)
           : kind == MetafileGdiState::kBrush ? take(s_.brushes)
                                              : take(s_.fonts);
    // All slots of that kind are in use; the handle stays free.
    if (slot < 0) return rc::kGdiTableFull;
    h.kind = kind;
    h.slot = slot;
    return rc::kOk;
}

int PageTranslator::Free(int index) {
    if (index < 0 || index >= MetafileGdiState::kHandles) return rc::kBadObject;
    auto& h = s_.handles[size_t(index)];
    // Freeing a selected object also clears the selection, so later drawing sees no pen, brush or
    // font instead of a reused slot. A handle holding nothing is an error.
    switch (h.kind) {
        case MetafileGdiState::kPen:
            s_.pens[size_t(h.slot)].used = false;
            if (s_.pen == index) s_.pen = -1;
            break;
        case MetafileGdiState::kBrush:
            s_.brushes[size_t(h.slot)].used = false;
            if (s_.brush == index) s_.brush = -1;
            break;
        case MetafileGdiState::kFont:
            s_.fonts[size_t(h.slot)].used = false;
            if (s_.font == index) s_.font = -1;
            break;
        default:
            return rc::kBadObject;
    }
    // The handle returns to kNone, so Create can take it again.
    h = {};
    return rc::kOk;
}

// Stock objects are made where the metafile's own objects never are, and selected. Pens and
// brushes are all kept: a hollow brush or a null pen selected from the stock must stop fills
// and strokes, not leave the previous object painting.
int PageTranslator::SelectStock(uint32_t number) {
    int index = -1;
    int slot = 0;
    if (number == uint32_t(plat::kBlackPen) || number == uint32_t(plat::kWhitePen) ||
        number == uint32_t(plat::kNullPen)) {
        index = number == uint32_t(plat::kBlackPen)   ? kStockPenIndex
                : number == uint32_t(plat::kWhitePen) ? kStockWhitePenIndex
                                                      : kStockNullPenIndex;
        // An existing stock object is freed first: Create refuses a used handle, and each
        // selection starts again from the defaults.
        if (s_.handles[size_t(index)].kind != MetafileGdiState::kNone) Free(index);
        if (int rc = Create(index, MetafileGdiState::kPen, slot); rc != rc::kOk) return rc;
        auto& pen = s_.pens[size_t(slot)];
        pen.style = number == uint32_t(plat::kNullPen) ? kPsNull : 0;
        pen.width = 1;
        pen.color = number == uint32_t(plat::kWhitePen) ? 0xFFFFFF : 0;
        s_.pen = index;
    } else if (number <= uint32_t(plat::kNullBrush)) {
        static constexpr plat::COLORREF kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
        // Each stock brush number has its own handle, kStockBrushBase plus the number.
        index = kStockBrushBase + int(number);
        if (s_.handles[size_t(index)].kind != MetafileGdiState::kNone) Free(index);
        if (int rc = Create(index, MetafileGdiState::kBrush, slot); rc != rc::kOk) return rc;
        auto& brush = s_.brushes[size_t(slot)];
        brush.style = number == uint32_t(plat::kNullBrush) ? kBsNull : 0;
        // The first five numbers take the grey levels in order, from white to black; the null
        // brush keeps colour 0 with its null style.
        brush.color = number < 5 ? kGreys[number] : 0;
        s_.brush = index;
    } else if (number == uint32_t(plat::kDeviceDefaultFont)) {
        index = kStockFontIndex;
        if (s_.handles[size_t(index)].kind != MetafileGdiState::kNone) Free(index);
        if (int rc = Create(index, MetafileGdiState::kFont, slot); rc != rc::kOk) return rc;
        // When the platform gives no font, the slot keeps a default LOGFONTW.
        auto font = plat::GetLogFont(plat::GetStockObject(plat::kDeviceDefaultFont));
        if (font) s_.fonts[size_t(slot)].font = *font;
        s_.font = index;
    }
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Lines and paths

int PageTranslator::MoveTo(int32_t x, int32_t y) {
    int rc = rc::kOk;
    // Inside a path a move is written at once. A repeated move to the pending point is written
    // only once; LineTo and the poly records still open the figure themselves while the move is
    // pending.
    if (inPath_ && (!movePending_ || s_.position != plat::POINT{x, y})) {
        rc = Out(Point(x, y, "m\r"));
    }
    s_.position = {x, y};
    movePending_ = true;
    return rc;
}

int PageTranslator::LineTo(int32_t x, int32_t y) {
    int rc = rc::kOk;
    if (inPath_) {
        // The pending move opens the figure at the current position before the segment.
        if (movePending_) rc = Out(Point(s_.position.x, s_.position.y, "m\r"));
        if (rc == rc::kOk) rc = Out(Point(x, y, "l\r"));
    } else if (!NullPen()) {
        // Stroked with the selected pen, not with whatever pen state came last.
        std::string text;
        rc = PenState(text);
        if (rc != rc::kOk) return rc;
        text += Point(s_.position.x, s_.position.y, "m\r");
        text += Point(x, y, "l\r S n\r");
        rc = Out(text);
    }
    s_.position = {x, y};
    // Later segments continue the same figure until the next move.
    movePending_ = false;
    return rc;
}

int PageTranslator::Poly(uint32_t type, const emf::PolyRecord& poly) {
    const auto count = uint32_t(poly.points.size());
    auto pt = [&](uint32_t i) { return poly.points[i]; };
    std::string text;
    switch (type) {
        case emf::kPolylineTo16:
        case emf::kPolyBezierTo16: {
            if (count == 0) return rc::kOk;
            // These append to the current figure: a pending move is written first, and the
            // position ends at the last point drawn.
            if (movePending_) text += Point(s_.position.x, s_.position.y, "m\r");
            if (type == emf::kPolylineTo16) {
                for (uint32_t i = 0; i < count; ++i) text += Point(pt(i).x, pt(i).y, "l\r");
                s_.position = pt(count - 1);
            } else {
                // Whole curves only. With 7 points, 6 are used for two curves, the seventh is
                // dropped, and the position becomes point 5.
                const uint32_t whole = count / 3 * 3;
                for (uint32_t i = 0; i < whole; i += 3) {
                    text +=
                        PdfFormat("%.3f %.3f %.3f %.3f %.3f %.3f c\r", X(pt(i).x), Y(pt(i).y),
                                  X(pt(i + 1).x), Y(pt(i + 1).y), X(pt(i + 2).x), Y(pt(i + 2).y));
                }
                if (whole > 0) s_.position = pt(whole - 1);
            }
            movePending_ = false;
            return Out(text);
        }
        case emf::kPolyline16: {
            if (count == 0) return rc::kOk;
            // Outside a path the polyline is stroked at once with the selected pen; inside one it
            // only adds a figure.
            const bool stroke = !inPath_;
            if (stroke) {
                if (NullPen()) return rc::kOk;
                if (int rc = PenState(text); rc != rc::kOk) return rc;
            }
            for (uint32_t i = 0; i < count; ++i)
                text += Point(pt(i).x, pt(i).y, i == 0 ? "m\r" : "l\r");
            if (stroke) text += "S n\r";
            return Out(text);
        }
        case emf::kPolygon16: {
            if (count == 0) return rc::kOk;
            for (uint32_t i = 0; i < count; ++i)
                text += Point(pt(i).x, pt(i).y, i == 0 ? "m\r" : "l\r");
            // Inside a path the polygon is only closed; painting waits for StrokePath.
            if (inPath_) return Out(text + "h\r");
            plat::COLORREF fill = 0;
            // With no brush selected at all the polygon is still filled, in black, since fill
            // stays 0.
            const bool fills = BrushColor(fill) || (s_.brush < 0);
            const bool strokes = !NullPen();
            if (strokes) {
                if (int rc = PenState(text); rc != rc::kOk) return rc;
            }
            if (fills) text += Color(fill, "rg\r");
            // B fills and strokes, S strokes, f fills, and n only ends the path. Each choice
            // closes the figure first.
            text += strokes && fills ? "h B n\r" : strokes ? "h S n\r" : fills ? "h f n\r" : "n\r";
            return Out(text);
        }
    }
    return rc::kOk;
}

int PageTranslator::PolyPolyline(const emf::PolyRecord& poly) {
    size_t at = 0;
    std::string text;
    // counts splits the one point list into polylines in order; at runs across all of them, and
    // each polyline opens with its own move.
    for (const uint32_t n : poly.counts) {
        for (uint32_t i = 0; i < n; ++i, ++at) {
            PdfAppend(text, "%.3f %.3f ", X(poly.points[at].x), Y(poly.points[at].y));
            text += i == 0 ? " m\r" : " l\r";
        }
    }
    // A stroked PolyPolyline puts its pen state after the path operators, with S at the end.
    if (!inPath_) {
        if (NullPen()) return rc::kOk;
        if (int rc = PenState(text); rc != rc::kOk) return rc;
        text += "S\r";
    }
    return Out(text);
}

int PageTranslator::StrokePath() {
    // Painting waits for EndPath, and an empty path paints nothing.
    if (inPath_ || pathEmpty_) return rc::kOk;
    std::string tail;
    if (!NullPen()) {
        if (int rc = PenState(tail); rc != rc::kOk) return rc;
        // The Q closes the q that kBeginPath put at the head of the buffer, so the path's pen
        // state stays inside it.
        tail += "S\rQ\r";
    } else {
        tail += "n\rQ\r";
    }
    int rc = w_.path().Write(tail);
    if (rc == rc::kOk) {
        // The finished path, from q to Q, is copied into the page in one piece.
        rc = w_.WriteContent(std::string_view(
            reinterpret_cast<const char*>(w_.path().data().data()), w_.path().size()));
    }
    // The buffer is emptied even when the write fails, so a later path never inherits it.
    w_.path().Empty();
    pathEmpty_ = true;
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Clipping

std::string PageTranslator::CloseClipGroup() {
    // Returns the Q for the current level's clip group, or nothing when it has none, and marks the
    // level as having no group.
    if (!clipGroups_.back()) return {};
    clipGroups_.back() = false;
    return "Q\r";
}

int PageTranslator::Clip(const emf::ClipRecord& clip) {
    const int32_t mode = clip.mode;
    std::string text;
    const bool whole = !clip.hasRegion;
    if (replaceClips_) {
        // A copy replaces the clip before, which goes with its group (no clip at all needs no
        // group); a clip combined with the one before joins its group, or starts one, so that
        // the next copy can take it away too.
        if (mode == plat::kRgnCopy) {
            // A copy ends the previous clip's group. A copy with no region is only that Q: the
            // clip is gone.
            text = CloseClipGroup();
            if (whole) return w_.WriteContent(text);
        }
        if (!clipGroups_.back()) {
            text += "q\r";
            clipGroups_.back() = true;
        }
    }
    if (whole) {
        // No region means the whole frame: 21000 hundredths of a mm wide gives 21000 * 72 / 2540 =
        // 595.28 points.
        text = PdfFormat("%.2f %.2f %.2f %.2f re\r", 0.0, 0.0, frameWidth_ * 72.0 / 2540.0,
                         frameHeight_ * 72.0 / 2540.0);
    } else {
        const auto count = uint32_t(clip.rects.size());
        auto rect = [&](uint32_t i) { return clip.rects[i]; };
        // The rectangles form one outline: down the left sides from the first rectangle to the
        // last, then back up the right sides in reverse order.
        for (uint32_t i = 0; i < count; ++i) {
            const auto rc = rect(i);
            PdfAppend(text, i == 0 ? "%.3f %.3f m\r%.3f %.3f l\r" : "%.3f %.3f l\r%.3f %.3f l\r",
                      DevX(rc.left), DevY(rc.top), DevX(rc.left), DevY(rc.bottom - 3.0));
        }
        for (uint32_t i = count; i-- > 0;) {
            const auto rc = rect(i);
            PdfAppend(text, "%.3f %.3f l\r%.3f %.3f l\r", DevX(rc.right - 3.0),
                      DevY(rc.bottom - 3.0), DevX(rc.right - 3.0), DevY(rc.top));
        }
    }
    // Modes 1 and 5 clip by the even-odd rule and modes 2 to 4 by the nonzero rule; the path is
    // ended with n without painting.
    if (mode == 1 || mode == 5) {
        text += "h W* n\r";
    } else if (mode >= 2 && mode <= 4) {
        text += "h W n\r";
    }
    // A group's clip belongs to the page whether or not a path is being built.
    return replaceClips_ ? w_.WriteContent(text) : Out(text);
}

// ---------------------------------------------------------------------------------------------
// Text

int PageTranslator::FontIndex(const plat::LOGFONTW& font, bool wide, bool embed, bool eudc,
                              int& index) {
    PdfFontTable& table = fonts_;
    // An entry already made for this face, encoding and embedding is used again. A new entry
    // records the writer's current object number through Tell.
    index = table.Find(font, wide, embed, eudc);
    if (index >= 0) return rc::kOk;
    if (int rc = table.Add(font, wide, embed, eudc, index); rc != rc::kOk) return rc;
    uint32_t object = 0;
    if (int rc = w_.Tell(object); rc != rc::kOk) return rc;
    return table.SetObject(index, object);
}

std::shared_ptr<plat::FontFace> PageTranslator::FaceOf(int index) {
    // Caches per font-table index, null results included, so each face is opened at most once per
    // page.
    auto it = faces_.find(index);
    if (it != faces_.end()) return it->second;
    std::shared_ptr<plat::FontFace> face;
    if (const auto* e = fonts_.At(index)) {
        plat::LOGFONTW f = e->font;
        f.lfHeight = -1000;
        face = plat::OpenLogicalFont(plat::ToLogicalFont(f));
    }
    faces_[index] = face;
    return face;
}

// The glyph of a code unit in an embedded font, looked up once per font. A code the font lacks
// is drawn as glyph 0, which the ToUnicode map leaves out.
uint16_t PageTranslator::Glyph(int index, char16_t code) {
    // The glyph id is cached in the font's own entry, so it is kept across pages; a missing glyph
    // is cached as 0 too.
    auto* e = fonts_.At(index);
    if (e == nullptr) return 0;
    auto it = e->glyphs.find(code);
    if (it != e->glyphs.end()) return it->second;
    uint16_t glyph = 0;
    // End-user-defined characters are found through the face name without its vertical "@".
    if (e->eudc) {
        std::u16string_view face = FaceName(e->font);
        if (face.starts_with(u"@")) face.remove_prefix(1);
        if (FindEudcGlyph(face, code, glyph) != rc::kOk) glyph = 0;
    } else if (auto face = FaceOf(index)) {
        if (FindSfntGlyph(face->fileBytes(), face->faceOffset(), code, glyph) != rc::kOk) glyph = 0;
    }
    e->glyphs.emplace(code, glyph);
    return glyph;
}

int PageTranslator::Text(const emf::TextRecord& record) {
    // Taken and cleared before any early return, so a failed or empty text still uses up the
    // request.
    const bool embedAsked = embedNext_;
    // The comment asks for the one text that follows it, whatever becomes of that text.
    embedNext_ = false;
    const bool wide = record.wide;
    const int32_t x = record.reference.x, y = record.reference.y;
    const size_t chars = wide ? record.wideText.size() : record.ansiText.size();
    const uint32_t options = record.options;
    const plat::RECT box = record.rect;
    // The box's corners are the record's: their difference can leave 32 bits.
    auto boxText = [&](const char* op) {
        // The height is a difference of flipped values and comes out negative: re then extends
        // down from the box's top-left corner.
        return PdfFormat("%.3f %.3f %.3f %.3f ", X(box.left), Y(box.top),
                         LenX(double(box.right) - box.left), Y(box.bottom) - Y(box.top)) +
               op;
    };
    std::string text;
    // The opaque box is painted even when there is no text to draw.
    if (options & plat::kEtoOpaque) text += Color(L().bkColor, "rg\r") + boxText("re f\r");
    if (chars == 0) return Out(text);

    // Text with no font selected is an error and draws nothing beyond the box.
    if (s_.font < 0 || s_.handles[size_t(s_.font)].kind != MetafileGdiState::kFont) {
        return rc::kBadObject;
    }
    plat::LOGFONTW font = s_.fonts[size_t(s_.handles[size_t(s_.font)].slot)].font;
    std::u16string face(FaceName(font));
    // The "EUDC " prefix is removed, so the ordinary face name is used for lookup and embedding.
    if (face.starts_with(u"EUDC ")) {
        face.erase(0, 5);
        SetFaceName(font, face);
    }
    const bool vertical = face.starts_with(u"@");
    const uint8_t charSet = EffectiveCharSet(font.lfCharSet);
    // Symbol fonts are always embedded; in embedAll_ mode any other font is embedded only when it
    // has TrueType outlines.
    bool embed = embedAsked || charSet == plat::kSymbolCharset;
    if (!embed && embedAll_) embed = Embeddable(font);

    // The characters, each with its run: 0 the font, 1 the horizontal font of a vertical face's
    // single-byte characters, 2 the end-user-defined-character font.
    struct Char {
        char16_t code = 0;  // UTF-16, or the byte or double-byte pair of ANSI text
        bool pair = false;  // ANSI double-byte
        int run = 0;
    };
    std::vector<Char> list;
    const std::u16string& wideText = record.wideText;
    const std::string& ansiText = record.ansiText;
    if (wide) {
        const std::u16string_view eudcFace = vertical ? std::u16string_view(face).substr(1) : face;
        const char16_t unknown = GetUnknownChar();
        for (char16_t c : wideText) {
            // In a vertical face, single-byte-width characters go to run 1, the horizontal face.
            Char ch{c, false, vertical && IsSingleByteWide(c) ? 1 : 0};
            if (IsPrivateUse(c)) {
                uint16_t g = 0;
                // Private-use characters with a glyph in the end-user font go to run 2; the glyph
                // itself is found again later through Glyph.
                if (FindEudcGlyph(eudcFace, c, g) == rc::kOk) {
                    ch.run = 2;
                } else if (unknown != 0) {
                    // No end-user-defined-character font, or no glyph in it: the configured
                    // stand-in character; without one, the ordinary font draws what it has.
                    ch.code = unknown;
                }
            }
            list.push_back(ch);
        }
    } else {
        for (size_t i = 0; i < ansiText.size(); ++i) {
            const uint8_t b = uint8_t(ansiText[i]);
            if (IsDoubleByteLead(b) && i + 1 < ansiText.size() &&
                IsDoubleByteTrail(uint8_t(ansiText[i + 1]))) {
                // A lead byte and a valid trail become one code, high byte first: 0x82 followed by
                // 0xA0 gives 0x82A0.
                list.push_back({char16_t(b << 8 | uint8_t(ansiText[i + 1])), true, 0});
                ++i;
            } else {
                // Single bytes of a vertical face go to the horizontal face, as in wide text.
                list.push_back({char16_t(b), false, vertical ? 1 : 0});
            }
        }
    }

    // The font-table index of each run that occurs; runs not used stay at -1.
    int fontOf[3] = {-1, -1, -1};
    for (const Char& ch : list) {
        int& index = fontOf[ch.run];
        if (index >= 0) continue;
        plat::LOGFONTW f = font;
        if (ch.run == 1) SetFaceName(f, std::u16string_view(face).substr(1));
        // The end-user run is always embedded and flagged as end-user, whatever the main font
        // does.
        if (int rc = FontIndex(f, wide, ch.run == 2 || embed, ch.run == 2, index); rc != rc::kOk) {
            return rc;
        }
    }
    // What an embedded font draws must be in its subset.
    for (int run = 0; run < 3; ++run) {
        const auto* e = fonts_.At(fontOf[run]);
        if (e == nullptr || !e->embed) continue;
        if (wide) {
            std::u16string used;
            for (const Char& ch : list) {
                if (ch.run != run) continue;
                used += ch.code;
                // 0x5C is drawn with the yen sign's glyph in these fonts.
                if (ch.code == 0x5C && charSet != plat::kAnsiCharset) used += char16_t(0xA5);
            }
            fonts_.MarkWide(fontOf[run], used);
        } else {
            std::string used;
            for (const Char& ch : list) {
                if (ch.run != run) continue;
                // ANSI subsets are marked with the bytes as written, high byte first for a pair.
                if (ch.pair) used += char(ch.code >> 8);
                used += char(ch.code & 0xFF);
            }
            if (int rc = fonts_.MarkAnsi(fontOf[run], used); rc != rc::kOk) return rc;
        }
    }

    // Size by the em, baseline at the ascent (measured at an em of 1000).
    const auto* main = fonts_.At(fontOf[list.front().run]);
    // Metrics come from the font of the first character's run, which sets the size and baseline
    // for the whole text.
    const plat::OutlineMetrics& m = main->metrics;
    // A negative height is the em itself. A positive one is a cell height, scaled by 1000 over
    // ascent plus descent: 24 with 880 + 120 gives 24. A zero height falls back to 12.
    double em = font.lfHeight < 0 ? -double(font.lfHeight)
                : font.lfHeight > 0
                    ? font.lfHeight * 1000.0 / std::max(1, m.text.ascent + m.text.descent)
                    : 12.0;
    // The font size in points; its absolute value is used, so mapping modes that flip y do not
    // mirror the glyphs.
    const double size = std::fabs(LenY(em));
    const double a = em * m.text.ascent / 1000.0;
    const double theta = font.lfEscapement / 10.0 * std::numbers::pi / 180.0;
    double cosT = std::cos(theta), sinT = std::sin(theta);
    // The record's point is the top of the text, so the origin moves by the ascent along the
    // rotated down direction. With em 24 and ascent 880 that is 21.12, so at escapement 0 the
    // origin moves 21 units down; at 900 it moves 21 units along x.
    double ox = x + std::lround(a * sinT), oy = y + std::lround(a * cosT);
    if (vertical) {
        // Vertical text is turned a further 90 degrees, and 360 wraps to 0: escapement 2700 gives
        // 0.
        double degrees = font.lfEscapement / 10.0 + 90.0;
        if (degrees >= 360.0) degrees = 0;
        const double t2 = degrees * std::numbers::pi / 180.0;
        const double c2 = std::cos(t2), s2 = std::sin(t2);
        if (list.front().run != 1) {
            // Rotated glyphs are centred on the reference point by half the widest character. With
            // em 24 and maxCharWidth 1000 that is 12 units.
            const double half = em * m.text.maxCharWidth / 1000.0 / 2.0;
            ox = x - std::lround(c2 * half);
            oy = y + std::lround(half * s2);
            cosT = c2;
            sinT = s2;
        } else {
            ox = x - std::lround(a * c2);
            oy = y + std::lround(a * s2);
        }
    }

    text += "BT\r" + Color(L().textColor, "rg\r");
    int current = -1;
    for (const Char& ch : list) {
        const int index = fontOf[ch.run];
        // Each change of font ends the open hex string and sets the new font. The text matrix is
        // set only once, so following runs continue from where the glyphs left off.
        if (index != current) {
            if (current >= 0) text += "> Tj\r";
            PdfAppend(text, "/F%04d %.3f Tf\r", index, size);
            if (current < 0) {
                PdfAppend(text, "%.3f %.3f %.3f %.3f %.3f %.3f Tm\r0 Tc 0 Tw ", cosT, sinT, -sinT,
                          cosT, X(ox), Y(oy));
            }
            text += "<";
            current = index;
        }
        const auto* e = fonts_.At(index);
        // Whether the code is written as one byte depends on the charset of the run's own font
        // entry, not the main font.
        const bool simple = EffectiveCharSet(e->font.lfCharSet) == plat::kAnsiCharset;
        if (!wide) {
            // ANSI text is written as its bytes: a pair as four hex digits (82A0), a single byte
            // as two (41).
            PdfAppend(text, ch.pair ? "%04X" : "%02X", unsigned(ch.code));
        } else if (simple) {
            PdfAppend(text, "%02X", unsigned(Cp1252Code(ch.code)));
        } else {
            // 0x5C is drawn as 0xA5, the code that subset marking added for it. Embedded fonts
            // take glyph ids, and others take the code itself.
            const char16_t code = ch.code == 0x5C ? char16_t(0xA5) : ch.code;
            PdfAppend(text, "%04X", unsigned(e->embed ? Glyph(index, code) : code));
        }
    }
    text += "> Tj\rET\r";
    // Clipped text keeps its clip to itself.
    if (options & plat::kEtoClipped) text = "q\r" + boxText("re h W n\r") + text + "Q\r";
    return Out(text);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps and brushes

int PageTranslator::Image(const emf::DibRecord& dib) {
    const int32_t xDest = dib.xDest, yDest = dib.yDest;
    const int32_t srcWidth = dib.srcWidth, srcHeight = dib.srcHeight;
    const int32_t destWidth = dib.destWidth, destHeight = dib.destHeight;
    PdfImage image;
    auto& h = image.header;
    h = dib.header;
    // Only uncompressed bitmaps of 1, 4, 8 or 24 bits with a positive width are written.
    if (h.biCompression != 0 || h.biWidth <= 0 || h.biHeight == INT32_MIN ||
        (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)) {
        return rc::kImageDepth;
    }
    const std::span<const plat::RGBQUAD> colors = dib.colors;
    image.colors = colors;
    image.bits = dib.bits;
    int number = 0;
    // The writer stores the image and gives back the number used in its /im name.
    if (int rc = w_.WriteImage(image, number); rc != rc::kOk) return rc;
    double width = destWidth, height = destHeight;
    // When the source is a narrower part of the bitmap, the whole bitmap is scaled up. biWidth
    // 200, srcWidth 100 and destWidth 50 give 100, with the drawn part keeping its size.
    if (srcWidth > 0 && srcHeight != 0 && srcWidth < h.biWidth) {
        width = double(h.biWidth) * destWidth / srcWidth;
        height = std::fabs(double(h.biHeight)) * destHeight / srcHeight;
    }
    // The image's matrix stays with the image.
    return Out(PdfFormat("q\r%.3f 0 0 %.3f %.3f %.3f cm\r/im%d Do\rQ\r", LenX(width), -LenY(height),
                         X(xDest), Y(yDest), number));
}

int PageTranslator::PatternCopy(const emf::BlitRecord& blit) {
    // Only a pattern copy paints; every other raster operation is skipped without error.
    if (blit.rop != plat::kRopPatCopy) return rc::kOk;
    plat::COLORREF color = 0;
    if (!BrushColor(color)) return rc::kOk;
    const int32_t x = blit.x, y = blit.y, cx = blit.width, cy = blit.height;
    // re needs the bottom corner, so the flipped top is lowered by the height.
    return Out(Color(color, "rg\r") +
               PdfFormat("%.2f %.2f %.2f %.2f re f\r", X(x), Y(y) - LenY(cy), LenX(cx), LenY(cy)));
}

int PageTranslator::MonoBrush(const emf::BrushRecord& brush) {
    const int32_t width = brush.brush.patternWidth, height = brush.brush.patternHeight;
    // Only a 1-bit pattern with RGB colours and a width that is not negative is understood.
    if (brush.bitCount != 1 || brush.usage == plat::kDibPalColors || width < 0)
        return rc::kMonoBrush;
    const std::vector<uint8_t>& bits = brush.brush.patternBits;
    // Rows are padded to 32 bits: a width of 8 still takes 4 bytes per row.
    const uint64_t stride = (uint64_t(width) + 31) / 32 * 4;
    const uint64_t rows = height < 0 ? -int64_t(height) : height;
    uint64_t ones = 0, zeros = 0;
    // Rows beyond the data are not counted, so short bits give a partial count instead of reading
    // past the end.
    for (uint64_t y = 0; y < rows && (y + 1) * stride <= bits.size(); ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t byte = bits[size_t(y * stride) + size_t(x / 8)];
            ((byte >> (7 - x % 8)) & 1) ? ++ones : ++zeros;
        }
    }
    int slot = 0;
    // The brush keeps only the counts of clear and set pixels; BrushColor mixes the text and
    // background colours by them.
    if (int rc = Create(int32_t(brush.index), MetafileGdiState::kBrush, slot); rc != rc::kOk)
        return rc;
    auto& b = s_.brushes[size_t(slot)];
    b.pattern = true;
    b.style = 3;
    b.zeros = zeros;
    b.ones = ones;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------

int PageTranslator::Translate(const plat::EmfRecord& record) {
    auto& l = L();
    const auto u0 = [&] { return emf::Field(record, 0); };
    const auto i0 = [&] { return int32_t(emf::Field(record, 0)); };
    const auto i1 = [&] { return int32_t(emf::Field(record, 1)); };
    switch (record.type) {
        case emf::kHeader: {
            // Every page starts with the device default font and the black pen selected, as a new
            // device context does.
            int rc = SelectStock(uint32_t(plat::kDeviceDefaultFont));
            return rc == rc::kOk ? SelectStock(uint32_t(plat::kBlackPen)) : rc;
        }
        case emf::kSetWindowExtEx:
            // A zero extent is refused by GDI and would divide by zero here.
            if (i0() != 0 && i1() != 0) l.windowExt = {i0(), i1()};
            return rc::kOk;
        case emf::kSetWindowOrgEx:
            // The origin is stored in device units, converted with the extents in force when it is
            // set; setting an extent afterwards does not rescale it.
            l.windowOrg = {int32_t(std::lround(double(l.viewportExt.cx) / l.windowExt.cx * i0())),
                           int32_t(std::lround(double(l.viewportExt.cy) / l.windowExt.cy * i1()))};
            return rc::kOk;
        case emf::kSetViewportExtEx:
            if (i0() != 0 && i1() != 0) l.viewportExt = {i0(), i1()};
            return rc::kOk;
        case emf::kSetViewportOrgEx:
            l.viewportOrg = {i0(), i1()};
            return rc::kOk;
        case emf::kSetTextColor:
            l.textColor = u0();
            return rc::kOk;
        case emf::kSetBkColor:
            l.bkColor = u0();
            return rc::kOk;
        case emf::kMoveToEx:
            return MoveTo(i0(), i1());
        case emf::kScaleViewportExtEx: {
            // The new extent is old times numerator over denominator: 300 * 2 / 3 gives 200. A
            // zero denominator, a zero result or a result beyond 32 bits leaves the extent
            // unchanged.
            const int32_t xn = i0(), xd = i1(), yn = int32_t(emf::Field(record, 2)),
                          yd = int32_t(emf::Field(record, 3));
            if (xd == 0 || yd == 0) return rc::kOk;
            const int64_t cx = int64_t(xn) * l.viewportExt.cx / xd;
            const int64_t cy = int64_t(yn) * l.viewportExt.cy / yd;
            if (cx != 0 && cy != 0 && cx == int32_t(cx) && cy == int32_t(cy)) {
                l.viewportExt = {int32_t(cx), int32_t(cy)};
            }
            return rc::kOk;
        }
        case emf::kSaveDc: {
            // The top level is copied, so the saved state goes on unchanged until changed. A new
            // clip-group flag starts closed.
            if (s_.levels.size() >= size_t(MetafileGdiState::kLevels - 1)) return rc::kSaveDepth;
            const int rc = w_.WriteContent("q\r");
            s_.levels.push_back(s_.levels.back());
            clipGroups_.push_back(false);
            return rc;
        }
        case emf::kRestoreDc: {
            const int32_t n = i0();
            // level counts saves. After three saves, RestoreDC(-1) pops one level, RestoreDC(1)
            // pops three, and an n beyond the depth pops nothing. Each pop closes that level's
            // clip group before its own Q.
            const size_t level = s_.levels.size() - 1;
            size_t pops = 0;
            if (n < 0) {
                pops = std::min<size_t>(size_t(-int64_t(n)), level);
            } else if (n > 0 && level >= size_t(n)) {
                // An absolute level names the SaveDC whose state comes back: depth n - 1.
                pops = level - size_t(n) + 1;
            }
            std::string text;
            for (size_t i = 0; i < pops; ++i) {
                text += CloseClipGroup();
                s_.levels.pop_back();
                clipGroups_.pop_back();
                text += "Q\r";
            }
            return w_.WriteContent(text);
        }
        case emf::kSelectObject: {
            const uint32_t index = u0();
            // Stock selections are recreated at their reserved handles instead of being looked up.
            if (index & plat::kEmfStockBit) return SelectStock(index & ~plat::kEmfStockBit);
            // A selected handle must hold an object; a free one is an error.
            if (index >= uint32_t(MetafileGdiState::kHandles)) return rc::kBadObject;
            const auto& h = s_.handles[index];
            if (h.kind == MetafileGdiState::kPen) {
                s_.pen = int(index);
            } else if (h.kind == MetafileGdiState::kBrush) {
                s_.brush = int(index);
            } else if (h.kind == MetafileGdiState::kFont) {
                s_.font = int(index);
            } else {
                return rc::kBadObject;
            }
            return rc::kOk;
        }
        case emf::kCreatePen:
        case emf::kExtCreatePen: {
            const emf::PenRecord pen = emf::DecodePen(record);
            int slot = 0;
            if (int rc = Create(int32_t(pen.index), MetafileGdiState::kPen, slot); rc != rc::kOk)
                return rc;
            auto& p = s_.pens[size_t(slot)];
            p.style = pen.pen.style;
            p.width = pen.pen.width;
            p.color = pen.pen.color;
            // Extended pens also keep their brush, hatch and style entries, with only the count
            // and first entry of the entries.
            if (pen.pen.extended) {
                p.brushStyle = pen.pen.brushStyle;
                p.hatch = pen.pen.hatch;
                p.entries = uint32_t(pen.pen.styleEntries.size());
                p.firstEntry = p.entries > 0 ? pen.pen.styleEntries.front() : 0;
            }
            return rc::kOk;
        }
        case emf::kCreateBrushIndirect: {
            const emf::BrushRecord brush = emf::DecodeBrush(record);
            int slot = 0;
            if (int rc = Create(int32_t(brush.index), MetafileGdiState::kBrush, slot);
                rc != rc::kOk)
                return rc;
            auto& b = s_.brushes[size_t(slot)];
            b.style = brush.brush.style;
            b.color = brush.brush.color;
            b.hatch = brush.brush.hatch;
            return rc::kOk;
        }
        case emf::kExtCreateFontIndirectW: {
            const emf::FontRecord font = emf::DecodeFont(record);
            int slot = 0;
            if (int rc = Create(int32_t(font.index), MetafileGdiState::kFont, slot); rc != rc::kOk)
                return rc;
            s_.fonts[size_t(slot)].font = font.font;
            return rc::kOk;
        }
        case emf::kDeleteObject: {
            const uint32_t index = u0();
            // Deleting a stock object is ignored.
            if (index & plat::kEmfStockBit) return rc::kOk;
            // An index out of range is clamped to kHandles, which Free rejects.
            return Free(int(std::min<uint32_t>(index, uint32_t(MetafileGdiState::kHandles))));
        }
        case emf::kLineTo:
            return LineTo(i0(), i1());
        case emf::kBeginPath: {
            // The path buffer opens with q, which StrokePath's tail closes with Q.
            w_.path().Empty();
            inPath_ = true;
            pathEmpty_ = true;
            return w_.path().Write("q\r");
        }
        case emf::kEndPath:
            // The buffer is kept for StrokePath.
            inPath_ = false;
            return rc::kOk;
        case emf::kCloseFigure:
            return inPath_ ? Out("h\r") : rc::kOk;
        case emf::kStrokePath:
            return StrokePath();
        case emf::kAbortPath:
            // After EndPath the buffer is no longer discarded here; StrokePath still consumes it.
            if (inPath_) {
                inPath_ = false;
                w_.path().Empty();
                pathEmpty_ = true;
            }
            return rc::kOk;
        case emf::kGdiComment: {
            // Only a comment whose whole data equals the embedding text sets the flag.
            const auto data = emf::CommentData(record);
            if (std::string_view(reinterpret_cast<const char*>(data.data()), data.size()) ==
                kEmbedComment) {
                embedNext_ = true;
            }
            return rc::kOk;
        }
        case emf::kExtSelectClipRgn:
            return Clip(emf::DecodeClip(record));
        case emf::kBitBlt:
            return PatternCopy(emf::DecodeBitBlt(record));
        case emf::kStretchDiBits:
            return Image(emf::DecodeStretchDib(record));
        case emf::kExtTextOutA:
        case emf::kExtTextOutW:
            return Text(emf::DecodeText(record));
        case emf::kPolygon16:
        case emf::kPolyline16:
        case emf::kPolyBezierTo16:
        case emf::kPolylineTo16:
            return Poly(record.type, emf::DecodePoly(record));
        case emf::kPolyPolyline16:
            return PolyPolyline(emf::DecodePoly(record));
        case emf::kCreateMonoBrush:
            return MonoBrush(emf::DecodeBrush(record));
        // Records not listed here are passed over without error.
        default:
            return rc::kOk;
    }
}

int PageTranslator::CloseLevels() {
    std::string text;
    // Each saved level gives its clip group's Q and its own Q, and the base level gives its clip
    // group's Q, so every q of the page is closed.
    while (s_.levels.size() > 1) {
        text += CloseClipGroup();
        s_.levels.pop_back();
        clipGroups_.pop_back();
        text += "Q\r";
    }
    text += CloseClipGroup();
    return w_.WriteContent(text);
}

// The records of a metafile that passes the drawing layer's checks, and whose bitmaps hold the
// rows they declare.
bool SplitRecords(std::span<const uint8_t> file, std::vector<plat::EmfRecord>& records) {
    // Enumeration stops at the first bitmap that is short of rows, and the whole metafile is
    // refused.
    bool sound = true;
    const bool read = plat::EnumEnhMetaFile(file, [&](const plat::EmfRecord& record) {
        if (record.type == emf::kStretchDiBits && !BitsCoverRows(emf::DecodeStretchDib(record))) {
            sound = false;
            return false;
        }
        records.push_back(record);
        return true;
    });
    return read && sound;
}

// One page through the translator; a printer's page is placed on its sheet first.
int TranslatePage(PdfFileWriter& writer, PdfFontTable& fonts, std::span<const uint8_t> metafile,
                  int32_t widthHmm, int32_t heightHmm, const plat::DeviceInfo* sheet) {
    // The page limit is checked before anything is read or written.
    if (writer.pageCount() >= kPdfMaxPages) return rc::kPdfPageLimit;
    std::vector<plat::EmfRecord> records;
    if (!SplitRecords(metafile, records)) return rc::kBadMetafile;
    std::unique_ptr<MetafileGdiState> state;
    try {
        // The state is allocated on the heap, and a failed allocation is returned as an error
        // code.
        state = std::make_unique<MetafileGdiState>();
    } catch (const std::bad_alloc&) {
        return rc::kGdiState;
    }
    if (int rc = writer.BeginPage(); rc != rc::kOk) return rc;
    // Each page is a new device context: objects, levels and flags start afresh.
    PageTranslator page(writer, fonts, *state);
    plat::EmfHeader header;
    if (!plat::ReadEmfHeader(metafile, &header)) return rc::kBadMetafile;
    if (sheet != nullptr) {
        page.SetSheet(*sheet, widthHmm, heightHmm);
        page.EmbedAllFonts(true);
        page.ReplaceClips(true);
        // The device's (0, 0) is the corner of the printable area, and nothing is printed
        // outside that area, as on the printer itself.
        const double ox = sheet->physicalOffsetX * 72.0 / sheet->logPixelsX;
        const double oy = sheet->physicalOffsetY * 72.0 / sheet->logPixelsY;
        const double w = sheet->horzRes * 72.0 / sheet->logPixelsX;
        const double h = sheet->vertRes * 72.0 / sheet->logPixelsY;
        const double top = heightHmm * 72.0 / 2540.0;
        // The printable area's corner is moved to the device's origin and clipped to. At 600 dpi,
        // an offset of 100 pixels is 12 points, and a vertRes of 6400 is 768 points high, placed
        // below the sheet's top.
        const std::string place = PdfFormat("q\r1 0 0 1 %.3f %.3f cm\r%.3f %.3f %.3f %.3f re W n\r",
                                            ox, -oy, 0.0, top - h, w, h);
        if (int rc = writer.WriteContent(place); rc != rc::kOk) return rc;
    } else {
        // An exported page takes its frame and resolution from the metafile header.
        page.SetFrame(header.frame, header.device, header.millimeters);
    }
    for (const plat::EmfRecord& record : records) {
        if (int rc = page.Translate(record); rc != rc::kOk) return rc;
    }
    // Levels must close before the sheet's own Q, so the outer q is the last one closed.
    if (int rc = page.CloseLevels(); rc != rc::kOk) return rc;
    if (sheet != nullptr) {
        if (int rc = writer.WriteContent("Q\r"); rc != rc::kOk) return rc;
    }
    return writer.FinishPage(widthHmm, heightHmm, fonts);
}

}  // namespace

int ConvertMetafilePage(PdfFileWriter& writer, PdfFontTable& fonts,
                        std::span<const uint8_t> metafile, int32_t widthHmm, int32_t heightHmm) {
    return TranslatePage(writer, fonts, metafile, widthHmm, heightHmm, nullptr);
}

int ConvertPrinterPage(PdfFileWriter& writer, PdfFontTable& fonts,
                       std::span<const uint8_t> metafile, const plat::DeviceInfo& device,
                       int32_t sheetWidth, int32_t sheetHeight) {
    // These are needed to work out the sheet size in case it is not given.
    if (device.logPixelsX <= 0 || device.logPixelsY <= 0 || device.physicalWidth <= 0 ||
        device.physicalHeight <= 0) {
        return rc::kBadMetafile;
    }
    if (sheetWidth <= 0 || sheetHeight <= 0) {
        // A missing sheet size comes from the physical page: 5100 pixels at 600 dpi gives 21590
        // hundredths of a mm.
        sheetWidth =
            static_cast<int32_t>(std::lround(device.physicalWidth * 2540.0 / device.logPixelsX));
        sheetHeight =
            static_cast<int32_t>(std::lround(device.physicalHeight * 2540.0 / device.logPixelsY));
    }
    return TranslatePage(writer, fonts, metafile, sheetWidth, sheetHeight, &device);
}

}  // namespace kp
