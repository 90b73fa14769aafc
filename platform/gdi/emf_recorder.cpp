/*
 * Implements a device context that draws through its base DeviceContext and, while recording,
 * appends the matching enhanced-metafile record to out_. The constructor writes the header record
 * with zero placeholders for bounds, frame, byte count, record count and handle count, and Close
 * patches them once the EOF record is written. Each record is framed by Begin and End, which share
 * recordStart_, so records are written one after another and never nested. Drawing calls grow
 * bounds_ in device units through BoundsOf and AddBounds. IndexFor gives GDI objects metafile
 * indexes and writes their create records on first selection, and OnObjectDeleted frees the index
 * and records the deletion.
 */
#include "platform/gdi/emf_recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/automation/automation.h"

namespace plat {

namespace {

// SelectObject-free helper for WritePoly: a point fits when both coordinates lie in the signed
// 16-bit range, e.g. (32767, -32768) fits and (40000, 0) does not.
bool Fits16(const POINT& p) {
    return p.x >= INT16_MIN && p.x <= INT16_MAX && p.y >= INT16_MIN && p.y <= INT16_MAX;
}

// Adds in 64 bits and clamps to the 32-bit range, so INT32_MAX + 1 stays INT32_MAX instead of
// wrapping; used for extents, far corners and summed advances.
int32_t Sum(int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// Lead-byte ranges for ExtTextOutA, which pairs a byte in these ranges with the byte after it when
// one follows.
bool IsCp932Lead(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace

EmfRecorder::EmfRecorder(const DeviceInfo& reference, const std::optional<RECT>& frame,
                         std::u16string_view description)
    : DeviceContext(reference), reference_(reference), frame_(frame), description_(description) {
    // Registers this recorder for object deletion notices; the destructor removes it, and
    // OnObjectDeleted turns a notice into a delete record.
    detail::AddDeletionListener(this);
    // The description is the application part followed by an empty picture name, each ended by
    // a NUL, as the header's description pair expects.
    std::u16string text = description_;
    // A nonempty description gains two NULs, e.g. three characters become five code units and the
    // count written is 5; an empty one stays empty, giving a count and an offset of 0.
    if (!text.empty()) text.append(2, u'\0');
    // out_ is empty here, so the header starts at byte 0 and its fields sit at the fixed offsets
    // Close patches: bounds at 8, frame at 24, byte count at 48, record count at 52, handle count
    // at 56.
    Begin(emf::kHeader);
    out_.Rect({});  // bounds, filled by Close
    out_.Rect({});  // frame, filled by Close
    out_.U32(emf::kSignature);
    out_.U32(emf::kVersion);
    out_.U32(0);  // bytes
    out_.U32(0);  // records
    out_.U16(0);  // handles
    out_.U16(0);
    out_.U32(static_cast<uint32_t>(text.size()));
    out_.U32(text.empty() ? 0 : emf::kHeaderSize);
    out_.U32(0);  // palette entries
    out_.I32(reference.horzRes);
    out_.I32(reference.vertRes);
    out_.I32(reference.horzSizeMm);
    out_.I32(reference.vertSizeMm);
    out_.U32(0);  // pixel format size, offset, OpenGL
    out_.U32(0);
    out_.U32(0);
    // The reference size again in micrometres, e.g. 508 mm becomes 508000.
    out_.I32(reference.horzSizeMm * 1000);
    out_.I32(reference.vertSizeMm * 1000);
    for (char16_t c : text) out_.U16(c);
    End();
}

EmfRecorder::~EmfRecorder() {
    detail::RemoveDeletionListener(this);
}

// Only the first call produces bytes; any later call returns an empty vector because closed_ is
// set.
std::vector<uint8_t> EmfRecorder::Close() {
    if (closed_) return {};
    // The EOF record holds three fields after type and size, so it is 20 bytes, which its last
    // field repeats.
    Begin(emf::kEof);
    out_.U32(0);   // palette entries
    out_.U32(16);  // their offset
    out_.U32(20);  // this record's size again
    End();
    closed_ = true;

    // With nothing drawn the bounds are the empty rectangle {0, 0, -1, -1}.
    const RECT bounds = bounds_.value_or(RECT{0, 0, -1, -1});
    RECT frame;
    // The caller's frame wins; otherwise the frame is derived from the drawn bounds and the
    // reference device's size per pixel, and with neither it is empty.
    if (frame_) {
        frame = *frame_;
    } else if (bounds_ && reference_.horzRes > 0 && reference_.vertRes > 0) {
        // 0.01 mm per pixel of the reference device.
        const double sx = reference_.horzSizeMm * 100.0 / reference_.horzRes;
        // Example: 508 mm over 1920 pixels gives sx of about 26.458; bounds left 0 and right 99
        // give a frame left of 0 and right of r(100 * 26.458) - 1 = 2646 - 1 = 2645, since right +
        // 1 is the far edge of the last pixel.
        const double sy = reference_.vertSizeMm * 100.0 / reference_.vertRes;
        // Held within 32 bits (one above the least, for the "- 1" below): a picture drawn out
        // to the coordinates' bounds has its frame beyond them.
        auto r = [](double v) {
            // Rounds half up through floor(v + 0.5), e.g. 2645.8 becomes 2646 and 12.5 becomes 13.
            return static_cast<int32_t>(
                std::clamp(std::floor(v + 0.5), double(INT32_MIN) + 1, double(INT32_MAX)));
        };
        frame = {r(bounds.left * sx), r(bounds.top * sy), r((double(bounds.right) + 1) * sx) - 1,
                 r((double(bounds.bottom) + 1) * sy) - 1};
    } else {
        frame = {0, 0, -1, -1};
    }
    auto patchRect = [&](size_t at, const RECT& rc) {
        out_.PatchU32(at, static_cast<uint32_t>(rc.left));
        out_.PatchU32(at + 4, static_cast<uint32_t>(rc.top));
        out_.PatchU32(at + 8, static_cast<uint32_t>(rc.right));
        out_.PatchU32(at + 12, static_cast<uint32_t>(rc.bottom));
    };
    // The header record begins at byte 0, so these offsets address its bounds and frame directly.
    patchRect(8, bounds);
    patchRect(24, frame);
    // The byte count is taken after the EOF record, so it covers the whole file.
    out_.PatchU32(48, static_cast<uint32_t>(out_.size()));
    out_.PatchU32(52, records_);
    std::vector<uint8_t>& bytes = out_.bytes();
    // Index 0 is never handed out by IndexFor, so the count is the highest index used plus one;
    // its low 16 bits are stored little-endian at offset 56.
    const uint32_t handles = highestIndex_ + 1;
    bytes[56] = static_cast<uint8_t>(handles);
    bytes[57] = static_cast<uint8_t>(handles >> 8);
    return std::move(bytes);
}

// ----- Record writing

void EmfRecorder::Begin(uint32_t type) {
    // The size field starts as 0 and End overwrites it once the record's length is known.
    recordStart_ = out_.size();
    out_.U32(type);
    out_.U32(0);
}

void EmfRecorder::End() {
    out_.Pad4();
    // The size includes the padding, e.g. 8 bytes of type and size plus 6 of data pad to 16, and
    // 16 is stored.
    out_.PatchU32(recordStart_ + 4, static_cast<uint32_t>(out_.size() - recordStart_));
    ++records_;
}

// An 8-byte record of type and size only, written only while recording.
void EmfRecorder::Simple(uint32_t type) {
    if (!recording()) return;
    Begin(type);
    End();
}

void EmfRecorder::OneValue(uint32_t type, uint32_t value) {
    if (!recording()) return;
    Begin(type);
    out_.U32(value);
    End();
}

void EmfRecorder::TwoValues(uint32_t type, int32_t a, int32_t b) {
    if (!recording()) return;
    Begin(type);
    out_.I32(a);
    out_.I32(b);
    End();
}

// The first rectangle is taken as it stands; later ones widen the union.
void EmfRecorder::AddBounds(const RECT& r) {
    if (!bounds_) {
        bounds_ = r;
        return;
    }
    bounds_->left = std::min(bounds_->left, r.left);
    bounds_->top = std::min(bounds_->top, r.top);
    bounds_->right = std::max(bounds_->right, r.right);
    bounds_->bottom = std::max(bounds_->bottom, r.bottom);
}

// Each logical point is mapped to device units through ToDevice before the extremes are taken, and
// the result is also folded into bounds_.
RECT EmfRecorder::BoundsOf(std::span<const POINT> logical) {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const POINT& p : logical) {
        const POINT d = ToDevice(p);
        r = {std::min(r.left, d.x), std::min(r.top, d.y), std::max(r.right, d.x),
             std::max(r.bottom, d.y)};
    }
    // No points yields the empty rectangle and leaves bounds_ untouched.
    if (logical.empty()) return {0, 0, -1, -1};
    AddBounds(r);
    return r;
}

// Returns the record index for object: stock objects are the stock number with kEmfStockBit set
// and get no record, and an object already mapped reuses its slot.
uint32_t EmfRecorder::IndexFor(HGDIOBJ object) {
    int32_t stock = 0;
    if (IsStockObject(object, &stock)) return kEmfStockBit | static_cast<uint32_t>(stock);
    for (size_t i = 1; i < objects_.size(); ++i) {
        if (objects_[i] == object) return static_cast<uint32_t>(i);
    }
    // GDI hands out the lowest free index.
    size_t index = 1;
    while (index < objects_.size() && objects_[index] != 0) ++index;
    if (index == objects_.size()) objects_.push_back(0);
    objects_[index] = object;
    // highestIndex_ only grows, so a freed and reused slot does not lower the handle count Close
    // writes.
    highestIndex_ = std::max(highestIndex_, static_cast<uint32_t>(index));
    const uint32_t ih = static_cast<uint32_t>(index);

    // Pens, brushes and fonts get a create record at their new index; an object of another kind
    // gets an index but no record.
    if (auto pen = detail::Lookup<detail::PenObject>(object, HandleKind::kPen)) {
        const PenState& p = pen->pen;
        if (p.extended) {
            // The style entries follow the fixed part; a pen without any ends the record
            // there (52 bytes), as the format's variable part allows.
            Begin(emf::kExtCreatePen);
            out_.U32(ih);
            // Four zero fields stand for the brush bitmap's offset, size, bits offset and bits
            // size.
            out_.Zeros(16);  // no brush bitmap: offsets and sizes 0
            out_.U32(p.style);
            out_.U32(p.width);
            out_.U32(p.brushStyle);
            out_.U32(p.color);
            out_.U32(p.hatch);
            out_.U32(static_cast<uint32_t>(p.styleEntries.size()));
            for (uint32_t e : p.styleEntries) out_.U32(e);
        } else {
            Begin(emf::kCreatePen);
            out_.U32(ih);
            out_.U32(p.style);
            out_.U32(p.width);
            // The width is written as a point whose second coordinate is 0.
            out_.U32(0);
            out_.U32(p.color);
        }
        End();
    } else if (auto brush = detail::Lookup<detail::BrushObject>(object, HandleKind::kBrush)) {
        const BrushState& b = brush->brush;
        // A pattern brush is written as a monochrome brush record whose bitmap follows the 32-byte
        // fixed part: a 40-byte header and two colours make 48 bytes, so the bits begin at 32 + 48
        // = 80.
        if (b.style == kBsPattern) {
            const uint32_t bitsSize = static_cast<uint32_t>(b.patternBits.size());
            Begin(emf::kCreateMonoBrush);
            out_.U32(ih);
            out_.U32(kDibRgbColors);
            out_.U32(32);  // the bitmap header follows the fixed part
            out_.U32(48);  // header and two colours
            out_.U32(80);
            out_.U32(bitsSize);
            out_.U32(40);
            out_.I32(b.patternWidth);
            out_.I32(b.patternHeight);
            out_.U16(1);
            out_.U16(1);
            out_.U32(0);
            out_.U32(bitsSize);
            // Pixels per metre and the used and important colour counts, all 0.
            out_.Zeros(16);
            out_.U32(0);  // black, then white
            out_.U32(0x00FFFFFF);
            out_.Bytes(b.patternBits);
        } else {
            Begin(emf::kCreateBrushIndirect);
            out_.U32(ih);
            out_.U32(b.style);
            out_.U32(b.color);
            out_.U32(b.hatch);
        }
        End();
    } else if (auto font = detail::Lookup<detail::FontObject>(object, HandleKind::kFont)) {
        const LOGFONTW& f = font->font;
        Begin(emf::kExtCreateFontIndirectW);
        out_.U32(ih);
        out_.I32(f.lfHeight);
        out_.I32(f.lfWidth);
        out_.I32(f.lfEscapement);
        out_.I32(f.lfOrientation);
        out_.I32(f.lfWeight);
        // The eight single-byte fields follow the five 32-bit ones in LOGFONTW's order, one byte
        // each with no padding.
        for (uint8_t b : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision,
                          f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily}) {
            out_.Bytes(std::span(&b, 1));
        }
        // Every code unit of the face name array is written, NULs after the name included, keeping
        // the array's fixed width.
        for (char16_t c : f.lfFaceName) out_.U16(c);
        // Full name, style, version, style size, match, reserved, vendor, culture and PANOSE
        // stay zero: nothing that reads these records uses them.
        out_.Zeros(emf::kExtLogFontSize - sizeof(LOGFONTW));
        End();
    }
    return ih;
}

// The slot is freed even when not recording, so IndexFor can hand the lowest index out again; an
// object never given an index writes nothing.
void EmfRecorder::OnObjectDeleted(HGDIOBJ object) {
    for (size_t i = 1; i < objects_.size(); ++i) {
        if (objects_[i] != object) continue;
        objects_[i] = 0;
        OneValue(emf::kDeleteObject, static_cast<uint32_t>(i));
        return;
    }
}

// Writes a poly record: bounds, then the polygon and point counts for poly-poly records or the
// point count alone, then the points.
void EmfRecorder::WritePoly(uint32_t type16, uint32_t type32, std::span<const POINT> points,
                            std::span<const uint32_t> counts, bool withCounts) {
    if (!recording()) return;
    // Bounds are taken from every point even in the 16-bit form, and they also extend bounds_.
    const RECT bounds = BoundsOf(points);
    // GDI takes the 16-bit form whenever every point fits.
    const bool small = std::all_of(points.begin(), points.end(), Fits16);
    // One point outside 16 bits, e.g. x = 40000, makes the whole record the 32-bit type.
    Begin(small ? type16 : type32);
    out_.Rect(bounds);
    if (withCounts) {
        out_.U32(static_cast<uint32_t>(counts.size()));
        out_.U32(static_cast<uint32_t>(points.size()));
        for (uint32_t c : counts) out_.U32(c);
    } else {
        out_.U32(static_cast<uint32_t>(points.size()));
    }
    for (const POINT& p : points) {
        if (small) {
            out_.I16(static_cast<int16_t>(p.x));
            out_.I16(static_cast<int16_t>(p.y));
        } else {
            out_.I32(p.x);
            out_.I32(p.y);
        }
    }
    End();
}

// ----- State

int32_t EmfRecorder::SaveDC() {
    const int32_t level = DeviceContext::SaveDC();
    // A zero level means the base context failed, and nothing is recorded.
    if (level) Simple(emf::kSaveDc);
    return level;
}

bool EmfRecorder::RestoreDC(int32_t level) {
    // Only restores that succeed are recorded, so that a player's levels follow this context's;
    // the record's level is always relative (negative), as the format requires, so an absolute
    // level n at depth d is written as n - d - 1.
    const int32_t depth = GetSaveDepth();
    if (!DeviceContext::RestoreDC(level)) return false;
    const int32_t relative = level < 0 ? level : level - depth - 1;
    OneValue(emf::kRestoreDc, static_cast<uint32_t>(relative));
    return true;
}

int32_t EmfRecorder::SetMapMode(int32_t mode) {
    const int32_t previous = DeviceContext::SetMapMode(mode);
    // A zero previous mode means the base context refused the mode, so no record is written.
    if (previous) OneValue(emf::kSetMapMode, static_cast<uint32_t>(mode));
    return previous;
}

bool EmfRecorder::SetWindowOrgEx(int32_t x, int32_t y, POINT* previous) {
    if (!DeviceContext::SetWindowOrgEx(x, y, previous)) return false;
    TwoValues(emf::kSetWindowOrgEx, x, y);
    return true;
}

bool EmfRecorder::SetViewportOrgEx(int32_t x, int32_t y, POINT* previous) {
    if (!DeviceContext::SetViewportOrgEx(x, y, previous)) return false;
    TwoValues(emf::kSetViewportOrgEx, x, y);
    return true;
}

// Offsets are recorded as the origins they give, as GDI's metafile context does.
bool EmfRecorder::OffsetWindowOrgEx(int32_t dx, int32_t dy, POINT* previous) {
    if (!DeviceContext::OffsetWindowOrgEx(dx, dy, previous)) return false;
    // The origin is read back after the offset so the record holds the resulting absolute origin.
    TwoValues(emf::kSetWindowOrgEx, GetWindowOrgEx().x, GetWindowOrgEx().y);
    return true;
}

bool EmfRecorder::OffsetViewportOrgEx(int32_t dx, int32_t dy, POINT* previous) {
    if (!DeviceContext::OffsetViewportOrgEx(dx, dy, previous)) return false;
    TwoValues(emf::kSetViewportOrgEx, GetViewportOrgEx().x, GetViewportOrgEx().y);
    return true;
}

bool EmfRecorder::SetWindowExtEx(int32_t cx, int32_t cy, SIZE* previous) {
    if (!DeviceContext::SetWindowExtEx(cx, cy, previous)) return false;
    TwoValues(emf::kSetWindowExtEx, cx, cy);
    return true;
}

bool EmfRecorder::SetViewportExtEx(int32_t cx, int32_t cy, SIZE* previous) {
    if (!DeviceContext::SetViewportExtEx(cx, cy, previous)) return false;
    TwoValues(emf::kSetViewportExtEx, cx, cy);
    return true;
}

bool EmfRecorder::ScaleWindowExtEx(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                                   SIZE* previous) {
    if (!DeviceContext::ScaleWindowExtEx(xNum, xDenom, yNum, yDenom, previous)) return false;
    // Four values do not fit OneValue or TwoValues, so the record is framed here under the same
    // recording check.
    if (recording()) {
        Begin(emf::kScaleWindowExtEx);
        for (int32_t v : {xNum, xDenom, yNum, yDenom}) out_.I32(v);
        End();
    }
    return true;
}

bool EmfRecorder::ScaleViewportExtEx(int32_t xNum, int32_t xDenom, int32_t yNum, int32_t yDenom,
                                     SIZE* previous) {
    if (!DeviceContext::ScaleViewportExtEx(xNum, xDenom, yNum, yDenom, previous)) return false;
    if (recording()) {
        Begin(emf::kScaleViewportExtEx);
        for (int32_t v : {xNum, xDenom, yNum, yDenom}) out_.I32(v);
        End();
    }
    return true;
}

COLORREF EmfRecorder::SetTextColor(COLORREF color) {
    // The colour record is written before the base call and without checking its result.
    OneValue(emf::kSetTextColor, color);
    return DeviceContext::SetTextColor(color);
}

COLORREF EmfRecorder::SetBkColor(COLORREF color) {
    OneValue(emf::kSetBkColor, color);
    return DeviceContext::SetBkColor(color);
}

int32_t EmfRecorder::SetBkMode(int32_t mode) {
    const int32_t previous = DeviceContext::SetBkMode(mode);
    // As with the map mode, a zero previous mode marks failure and skips the record.
    if (previous) OneValue(emf::kSetBkMode, static_cast<uint32_t>(mode));
    return previous;
}

HGDIOBJ EmfRecorder::SelectObject(HGDIOBJ object) {
    const HGDIOBJ previous = DeviceContext::SelectObject(object);
    // IndexFor runs as an argument before OneValue begins its record, so the create record of a
    // first-seen object comes before the select record; failed selections are not recorded.
    if (previous && recording()) OneValue(emf::kSelectObject, IndexFor(object));
    return previous;
}

// ----- Drawing

bool EmfRecorder::MoveToEx(int32_t x, int32_t y, POINT* previous) {
    // The base result is ignored: the move is always recorded and reported as done.
    DeviceContext::MoveToEx(x, y, previous);
    TwoValues(emf::kMoveToEx, x, y);
    return true;
}

bool EmfRecorder::LineTo(int32_t x, int32_t y) {
    // The current position is read before the base call moves it, so the bounds cover both ends.
    const POINT ends[2] = {GetCurrentPositionEx(), {x, y}};
    DeviceContext::LineTo(x, y);
    if (recording()) {
        // Called for its effect on bounds_ only, since the line record carries no bounds.
        BoundsOf(ends);
        TwoValues(emf::kLineTo, x, y);
    }
    return true;
}

bool EmfRecorder::Polyline(std::span<const POINT> points) {
    if (!DeviceContext::Polyline(points)) return false;
    WritePoly(emf::kPolyline16, emf::kPolyline, points, {}, false);
    return true;
}

bool EmfRecorder::PolylineTo(std::span<const POINT> points) {
    // The start point is not part of the record's points, so it is added to bounds_ separately
    // before WritePoly adds the rest.
    const POINT from = GetCurrentPositionEx();
    if (!DeviceContext::PolylineTo(points)) return false;
    BoundsOf(std::span(&from, 1));
    WritePoly(emf::kPolylineTo16, emf::kPolylineTo, points, {}, false);
    return true;
}

bool EmfRecorder::PolyBezierTo(std::span<const POINT> points) {
    const POINT from = GetCurrentPositionEx();
    if (!DeviceContext::PolyBezierTo(points)) return false;
    BoundsOf(std::span(&from, 1));
    WritePoly(emf::kPolyBezierTo16, emf::kPolyBezierTo, points, {}, false);
    return true;
}

bool EmfRecorder::Polygon(std::span<const POINT> points) {
    if (!DeviceContext::Polygon(points)) return false;
    WritePoly(emf::kPolygon16, emf::kPolygon, points, {}, false);
    return true;
}

bool EmfRecorder::PolyPolyline(std::span<const POINT> points, std::span<const uint32_t> counts) {
    if (!DeviceContext::PolyPolyline(points, counts)) return false;
    WritePoly(emf::kPolyPolyline16, emf::kPolyPolyline, points, counts, true);
    return true;
}

bool EmfRecorder::FillRect(const RECT& rect, HBRUSH brush) {
    // When recording, the fill is not drawn through the base FillRect but through this class's
    // SelectObject and PatBlt, so the select, blit and reselect each become records.
    if (!recording()) return DeviceContext::FillRect(rect, brush);
    // As GDI records it: the brush selected, a pattern copy, the old brush selected again.
    if (GetObjectType(brush) != kObjBrush) return false;
    const HGDIOBJ previous = SelectObject(brush);
    if (!previous) return false;
    // Extents are clamped by Sum, e.g. left -1 with right INT32_MAX gives INT32_MAX instead of
    // wrapping.
    const bool ok = PatBlt(rect.left, rect.top, Sum(rect.right, -rect.left),
                           Sum(rect.bottom, -rect.top), kRopPatCopy);
    SelectObject(previous);
    return ok;
}

bool EmfRecorder::PatBlt(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
    if (!DeviceContext::PatBlt(x, y, width, height, rop)) return false;
    if (!recording()) return true;
    // Corners are inclusive: x 10 with width 5 covers 10 to 14.
    const POINT corners[2] = {{x, y}, {Sum(x, width) - 1, Sum(y, height) - 1}};
    const RECT bounds = BoundsOf(corners);
    Begin(emf::kBitBlt);
    out_.Rect(bounds);
    out_.I32(x);
    out_.I32(y);
    out_.I32(width);
    out_.I32(height);
    out_.U32(rop);
    // Source fields: the source point, six floats of an identity transform, then six zero fields
    // for background colour, usage and the bitmap's offsets and sizes.
    out_.I32(0);  // no source: its point, an identity transform, no colour, no bitmap
    out_.I32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out_.F32(f);
    out_.Zeros(4 * 6);
    End();
    return true;
}

bool EmfRecorder::BeginPath() {
    DeviceContext::BeginPath();
    Simple(emf::kBeginPath);
    return true;
}

bool EmfRecorder::EndPath() {
    if (!DeviceContext::EndPath()) return false;
    Simple(emf::kEndPath);
    return true;
}

bool EmfRecorder::CloseFigure() {
    if (!DeviceContext::CloseFigure()) return false;
    Simple(emf::kCloseFigure);
    return true;
}

bool EmfRecorder::StrokePath() {
    std::vector<POINT> device;
    // The figures' points are gathered before the base call and used without ToDevice, as device
    // points.
    for (const auto& f : currentPath().figures) {
        device.push_back(f.start);
        device.insert(device.end(), f.points.begin(), f.points.end());
    }
    if (!DeviceContext::StrokePath()) return false;
    if (!recording()) return true;
    // An empty path records the empty rectangle and leaves bounds_ unchanged.
    RECT bounds{0, 0, -1, -1};
    if (!device.empty()) {
        bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const POINT& d : device) {
            bounds = {std::min(bounds.left, d.x), std::min(bounds.top, d.y),
                      std::max(bounds.right, d.x), std::max(bounds.bottom, d.y)};
        }
        AddBounds(bounds);
    }
    Begin(emf::kStrokePath);
    out_.Rect(bounds);
    End();
    return true;
}

bool EmfRecorder::AbortPath() {
    DeviceContext::AbortPath();
    Simple(emf::kAbortPath);
    return true;
}

int32_t EmfRecorder::ExtSelectClipRgn(HRGN region, int32_t mode) {
    // The region is fetched before the selection; a null region writes a record with data size 0
    // and only the mode.
    const std::optional<Region> r = region ? GetRegion(region) : std::nullopt;
    const int32_t result = DeviceContext::ExtSelectClipRgn(region, mode);
    if (result == kRegionError || !recording()) return result;
    Begin(emf::kExtSelectClipRgn);
    if (!r) {
        out_.U32(0);
        out_.U32(static_cast<uint32_t>(mode));
    } else {
        const auto& rects = r->rects();
        const uint32_t n = static_cast<uint32_t>(rects.size());
        // Region data is a 32-byte header plus 16 bytes a rectangle, e.g. two rectangles give 64.
        out_.U32(32 + 16 * n);
        out_.U32(static_cast<uint32_t>(mode));
        out_.U32(32);  // region data header: its size, rectangles, count, size, bounds
        out_.U32(1);
        out_.U32(n);
        out_.U32(16 * n);
        out_.Rect(r->Box());
        for (const RECT& rc : rects) out_.Rect(rc);
    }
    End();
    return result;
}

bool EmfRecorder::WriteText(uint32_t type, int32_t x, int32_t y, uint32_t options, const RECT* rect,
                            std::span<const uint8_t> chars, size_t count, size_t unit,
                            std::span<const int32_t> dx, int32_t width, int32_t height) {
    // Bounds come from the text box, x and y out to the summed advances and the font height,
    // merged with the opaque rectangle when one is drawn.
    RECT bounds{0, 0, -1, -1};
    if (count > 0) {
        const POINT corners[2] = {{x, y}, {Sum(x, width) - 1, Sum(y, height) - 1}};
        bounds = BoundsOf(corners);
    }
    if (rect && (options & kEtoOpaque)) {
        const POINT corners[2] = {{rect->left, rect->top}, {rect->right - 1, rect->bottom - 1}};
        const RECT r = BoundsOf(corners);
        bounds = count > 0
                     ? RECT{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                            std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)}
                     : r;
    }
    // The string offset is from the record's start: 8 of type and size, 16 of bounds, 12 of mode
    // and scales and 40 of the text fields make 76.
    constexpr uint32_t kStringAt = 76;
    // The string is padded to whole 32-bit words, e.g. three wide characters are 6 bytes padded to
    // 8, putting the advances at 84.
    const size_t stringBytes = (count * unit + 3) / 4 * 4;
    Begin(type);
    out_.Rect(bounds);
    out_.U32(1);  // compatible graphics mode
    // Scales in 0.01 mm per reference pixel, 0 when a resolution is not positive.
    const float exScale =
        reference_.horzRes > 0 ? float(reference_.horzSizeMm * 100.0 / reference_.horzRes) : 0;
    const float eyScale =
        reference_.vertRes > 0 ? float(reference_.vertSizeMm * 100.0 / reference_.vertRes) : 0;
    out_.F32(exScale);
    out_.F32(eyScale);
    out_.I32(x);
    out_.I32(y);
    out_.U32(static_cast<uint32_t>(count));
    out_.U32(kStringAt);
    out_.U32(options);
    out_.Rect(rect ? *rect : RECT{});
    out_.U32(static_cast<uint32_t>(kStringAt + stringBytes));
    out_.Bytes(chars);
    out_.Pad4();
    // dx must hold at least count entries; both callers pass exactly one advance a character.
    for (size_t i = 0; i < count; ++i) out_.I32(dx[i]);
    End();
    return true;
}

bool EmfRecorder::ExtTextOutW(int32_t x, int32_t y, uint32_t options, const RECT* rect,
                              std::u16string_view text, std::span<const int32_t> dx) {
    if (!recording()) return DeviceContext::ExtTextOutW(x, y, options, rect, text, dx);
    // The record always carries the advances, as GDI's does.
    std::vector<int32_t> advances;
    if (!dx.empty()) {
        if (dx.size() < text.size()) return false;
        advances.assign(dx.begin(), dx.begin() + static_cast<ptrdiff_t>(text.size()));
    } else if (!text.empty() && !GetCharAdvances(text, &advances)) {
        return false;
    }
    if (!DeviceContext::ExtTextOutW(x, y, options, rect, text, advances)) return false;
    int32_t width = 0;
    for (int32_t a : advances) width = Sum(width, a);
    FontMetrics m;
    // Height is the font's height, 0 for empty text or when metrics fail.
    const int32_t height = !text.empty() && GetTextMetrics(&m) ? m.height : 0;
    std::vector<uint8_t> chars;
    for (char16_t c : text) {
        // Each code unit is stored little-endian, low byte first.
        chars.push_back(static_cast<uint8_t>(c));
        chars.push_back(static_cast<uint8_t>(c >> 8));
    }
    return WriteText(emf::kExtTextOutW, x, y, options, rect, chars, text.size(), 2, advances, width,
                     height);
}

bool EmfRecorder::ExtTextOutA(int32_t x, int32_t y, uint32_t options, const RECT* rect,
                              std::string_view text, std::span<const int32_t> dx) {
    if (!recording()) return DeviceContext::ExtTextOutA(x, y, options, rect, text, dx);
    std::vector<int32_t> advances;
    if (!dx.empty()) {
        if (dx.size() < text.size()) return false;
        advances.assign(dx.begin(), dx.begin() + static_cast<ptrdiff_t>(text.size()));
    } else {
        // A double-byte character's advance on its lead byte, 0 on its trail byte.
        advances.assign(text.size(), 0);
        for (size_t i = 0; i < text.size();) {
            const size_t n =
                IsCp932Lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
            std::u16string unit;
            std::vector<int32_t> a;
            if (!WideFromCp932(text.substr(i, n), &unit) || !GetCharAdvances(unit, &a)) {
                return false;
            }
            // The converted unit can hold more than one code unit, so their advances are summed
            // onto the first byte.
            for (int32_t v : a) advances[i] = Sum(advances[i], v);
            i += n;
        }
    }
    if (!DeviceContext::ExtTextOutA(x, y, options, rect, text, advances)) return false;
    int32_t width = 0;
    for (int32_t a : advances) width = Sum(width, a);
    FontMetrics m;
    const int32_t height = !text.empty() && GetTextMetrics(&m) ? m.height : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return WriteText(emf::kExtTextOutA, x, y, options, rect, std::span(bytes, text.size()),
                     text.size(), 1, advances, width, height);
}

int32_t EmfRecorder::StretchDIBits(int32_t xDest, int32_t yDest, int32_t destWidth,
                                   int32_t destHeight, int32_t xSrc, int32_t ySrc, int32_t srcWidth,
                                   int32_t srcHeight, std::span<const uint8_t> bits,
                                   const BITMAPINFOHEADER& header, std::span<const RGBQUAD> colors,
                                   uint32_t usage, uint32_t rop) {
    const int32_t rows =
        DeviceContext::StretchDIBits(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
                                     srcHeight, bits, header, colors, usage, rop);
    if (rows == 0 || !recording()) return rows;
    const uint32_t bpp = header.biBitCount;
    uint32_t ncolors = 0;
    // Palettes exist only up to 8 bits a pixel: the used count capped at 2^bpp, or 2^bpp when 0,
    // e.g. 4 bits with 0 used gives 16 colours and a 104-byte bitmap info.
    if (bpp <= 8) ncolors = header.biClrUsed ? std::min(header.biClrUsed, 1u << bpp) : 1u << bpp;
    // Rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, rounded up to 8 words, 32
    // bytes.
    const uint64_t stride = (uint64_t(header.biWidth) * bpp + 31) / 32 * 4;
    // A negative height marks a top-down bitmap; its magnitude counts rows.
    const uint64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    const uint32_t bitsSize = static_cast<uint32_t>(stride * height);
    const uint32_t bmiSize = 40 + 4 * ncolors;
    const POINT corners[2] = {{xDest, yDest},
                              {Sum(xDest, destWidth) - 1, Sum(yDest, destHeight) - 1}};
    const RECT bounds = BoundsOf(corners);
    Begin(emf::kStretchDiBits);
    out_.Rect(bounds);
    for (int32_t v : {xDest, yDest, xSrc, ySrc, srcWidth, srcHeight}) out_.I32(v);
    // The fixed part is 80 bytes, so the bitmap info starts there and the bits follow it directly.
    out_.U32(80);
    out_.U32(bmiSize);
    out_.U32(80 + bmiSize);
    out_.U32(bitsSize);
    out_.U32(usage);
    out_.U32(rop);
    out_.I32(destWidth);
    out_.I32(destHeight);
    out_.U32(40);
    out_.I32(header.biWidth);
    out_.I32(header.biHeight);
    // Planes are written as 1 and compression as 0 whatever the given header holds.
    out_.U16(1);
    out_.U16(header.biBitCount);
    out_.U32(0);
    out_.U32(header.biSizeImage);
    out_.I32(header.biXPelsPerMeter);
    out_.I32(header.biYPelsPerMeter);
    out_.U32(header.biClrUsed);
    out_.U32(header.biClrImportant);
    for (uint32_t i = 0; i < ncolors; ++i) {
        const RGBQUAD& q = colors[i];
        for (uint8_t b : {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved})
            out_.Bytes(std::span(&b, 1));
    }
    out_.Bytes(bits.first(bitsSize));
    End();
    return rows;
}

bool EmfRecorder::GdiComment(std::span<const uint8_t> data) {
    // A record's size is a 32-bit count.
    if (data.size() > std::numeric_limits<uint32_t>::max() - 16) return false;
    if (!recording()) return true;
    Begin(emf::kGdiComment);
    out_.U32(static_cast<uint32_t>(data.size()));
    out_.Bytes(data);
    End();
    return true;
}

}  // namespace plat
