/*
 * Validates enhanced metafiles, decodes their records and plays them onto a DeviceContext.
 * CheckFile walks the whole file once, framing every record by its size. CheckRecord also checks
 * the fixed part and every inner offset and length of the types this layer reads. Only a file that
 * passes completely reaches EnumEnhMetaFile's visitor, so the emf decoders read their fields at
 * fixed offsets without checking them again, and any new field a decoder reads must first be
 * checked in CheckRecord. PlayEnhMetaFile reads the header's handle count to size Player's object
 * table, then hands each record to Player::Play, which keeps the objects that records create in
 * slots numbered by their metafile index.
 */
#include "platform/gdi/emf_reader.h"

#include <algorithm>

#include "base/byte_view.h"
#include "platform/gdi/emf_format.h"
#include "platform/gdi/region.h"

namespace plat {

namespace {

using qzs::base::ByteView;

// Reads four int32 values in the order left, top, right, bottom, from offsets at, at+4, at+8 and
// at+12.
RECT ReadRect(const ByteView& r, uint64_t at) {
    return {r.I32(at), r.I32(at + 4), r.I32(at + 8), r.I32(at + 12)};
}

// The 16-bit poly types, from kPolygon16 up, store each point as two int16 values (4 bytes); the
// others use two int32 values (8 bytes). It is called only with poly types, which lie in two runs
// either side of that boundary.
size_t PointSize(uint32_t type) {
    return type >= emf::kPolygon16 ? 4 : 8;
}

// Gives the number of colour-table entries. Above 8 bits per pixel there is none; otherwise
// clrUsed counts the entries, with 0 meaning all 2^bpp of them, and larger values are capped. For
// 4 bpp, clrUsed 0 gives 16, 3 gives 3 and 20 gives 16.
uint32_t DibColorCount(uint16_t bpp, uint32_t clrUsed) {
    if (bpp > 8) return 0;
    const uint32_t full = 1u << bpp;
    return clrUsed ? std::min(clrUsed, full) : full;
}

// The fixed part, counts and inner offsets of the record types this layer reads; nullptr when
// the record is sound. Other types are only framed.
const char* CheckRecord(uint32_t type, const ByteView& r) {
    // Offsets here count from the start of the record, including its 8-byte type and size, so
    // need(n) asks that the first n bytes lie within the record's framed size.
    auto need = [&](uint32_t n) { return r.Holds(0, n); };
    switch (type) {
        case emf::kSetWindowExtEx:
        case emf::kSetWindowOrgEx:
        case emf::kSetViewportExtEx:
        case emf::kSetViewportOrgEx:
        case emf::kMoveToEx:
        case emf::kLineTo:
            // 8 bytes of type and size, then the two int32 values that Play reads as Field 0 and
            // 1.
            return need(16) ? nullptr : "record too short for a point";
        case emf::kSetMapMode:
        case emf::kSetBkMode:
        case emf::kSetTextColor:
        case emf::kSetBkColor:
        case emf::kRestoreDc:
        case emf::kSelectObject:
        case emf::kDeleteObject:
            // The record header plus one 32-bit value, Field 0.
            return need(12) ? nullptr : "record too short for its value";
        case emf::kScaleViewportExtEx:
        case emf::kScaleWindowExtEx:
        case emf::kStrokePath:
        case emf::kCreateBrushIndirect:
            // The record header plus four 32-bit values. These are the two scale ratios, the
            // bounds rectangle, or the index, style, colour and hatch that DecodeBrush reads.
            return need(24) ? nullptr : "record too short";
        case emf::kCreatePen:
            // 28 bytes reach the colour at 24, the last field DecodePen reads for this type.
            return need(28) ? nullptr : "pen record too short";
        case emf::kExtCreatePen: {
            if (!need(52)) return "extended pen record too short";
            // The style entry count is at 48 and its 4-byte entries start at 52. The product is
            // taken in 64 bits so that a count of 0x40000000 cannot wrap to 0 and pass.
            if (!r.Holds(52, uint64_t{r.U32(48)} * 4)) return "pen style entries outside";
            // The pen's bitmap offset and size pairs (12 and 16, 20 and 24) are checked only when
            // their size is nonzero.
            if (r.U32(16) && !r.Holds(r.U32(12), r.U32(16))) return "pen bitmap outside";
            if (r.U32(24) && !r.Holds(r.U32(20), r.U32(24))) return "pen bits outside";
            return nullptr;
        }
        case emf::kCreateMonoBrush: {
            if (!need(32)) return "monochrome brush record too short";
            const uint32_t offBmi = r.U32(16), cbBmi = r.U32(20);
            const uint32_t offBits = r.U32(24), cbBits = r.U32(28);
            // The bitmap header must be at least 48 bytes, which covers the width, height and bit
            // count that DecodeBrush reads from it, and it must lie in the record, as must the
            // bits.
            if (cbBmi < 48 || !r.Holds(offBmi, cbBmi)) return "brush bitmap header outside";
            if (!r.Holds(offBits, cbBits)) return "brush bits outside";
            return nullptr;
        }
        case emf::kExtCreateFontIndirectW:
            // The object index is at 8 and the logical font starts at 12, where DecodeFont reads
            // it field by field.
            return need(12 + sizeof(LOGFONTW)) ? nullptr : "font record too short";
        case emf::kExtTextOutA:
        case emf::kExtTextOutW: {
            // 76 bytes reach the advances offset at 72. The character count is at 44 and the
            // string offset at 48.
            if (!need(76)) return "text record too short";
            const uint64_t count = r.U32(44);
            const uint64_t unit = type == emf::kExtTextOutW ? 2 : 1;
            // With no characters neither the string nor the advances are read by DecodeText, so
            // their offsets are not checked.
            if (count == 0) return nullptr;
            if (!r.Holds(r.U32(48), count * unit)) return "text outside its record";
            const uint32_t offDx = r.U32(72);
            // Advances are optional, signalled by a nonzero offset, with one int32 per character:
            // 10 characters need 40 bytes from offDx.
            if (offDx && !r.Holds(offDx, count * 4)) return "advances outside their record";
            return nullptr;
        }
        case emf::kPolygon:
        case emf::kPolyline:
        case emf::kPolyBezierTo:
        case emf::kPolylineTo:
        case emf::kPolygon16:
        case emf::kPolyline16:
        case emf::kPolyBezierTo16:
        case emf::kPolylineTo16: {
            if (!need(28)) return "poly record too short";
            // The points start at 28, after the bounds (8 to 23) and the count at 24. For example,
            // 5 points of a 16-bit type need 20 bytes from 28.
            if (!r.Holds(28, uint64_t{r.U32(24)} * PointSize(type))) {
                return "points outside their record";
            }
            return nullptr;
        }
        case emf::kPolyPolyline:
        case emf::kPolyPolyline16: {
            if (!need(32)) return "poly-polyline record too short";
            const uint64_t polys = r.U32(24), points = r.U32(28);
            // The figure count is at 24 and the point total at 28. The per-figure counts follow at
            // 32, 4 bytes each, and the points start right after them, at 32 + polys * 4.
            if (!r.Holds(32, polys * 4)) return "counts outside their record";
            if (!r.Holds(32 + polys * 4, points * PointSize(type))) {
                return "points outside their record";
            }
            uint64_t sum = 0;
            // Each count is below 2^32 and the figures are bounded by the record's size, so the
            // 64-bit sum cannot wrap. Counts 3 and 2 with 5 points pass; counts 3 and 3 with 5
            // points fail.
            for (uint64_t i = 0; i < polys; ++i) sum += r.U32(32 + 4 * i);
            return sum == points ? nullptr : "counts do not add up to the points";
        }
        case emf::kGdiComment:
            if (!need(12)) return "comment record too short";
            // The data size is at 8 and the data starts at 12, as CommentData reads it.
            return r.Holds(12, r.U32(8)) ? nullptr : "comment data outside its record";
        case emf::kExtSelectClipRgn: {
            if (!need(16)) return "clip record too short";
            const uint32_t cb = r.U32(8);
            // The region data size is at 8, the mode at 12 and the data from 16. A size of 0 means
            // no region, which DecodeClip turns into hasRegion false.
            if (!r.Holds(16, cb)) return "region data outside its record";
            if (cb == 0) return nullptr;
            // The data starts with a 32-byte header whose size field (at 16) must be 32 and whose
            // type field (at 20) must be 1. Its rectangle count is at 24.
            if (cb < 32 || r.U32(16) != 32 || r.U32(20) != 1) return "bad region data header";
            // The rectangles follow the header, 16 bytes each, starting at 48 where DecodeClip
            // reads them: 64 bytes of data leave room for 2.
            if (uint64_t{r.U32(24)} * 16 > cb - 32) return "region rectangles outside";
            return nullptr;
        }
        case emf::kBitBlt: {
            // 100 bytes reach the source bits size at 96. The source bitmap header's offset and
            // size are at 84 and 88, and the bits' offset and size at 92 and 96.
            if (!need(100)) return "bit block record too short";
            const uint32_t offBmi = r.U32(84), cbBmi = r.U32(88);
            const uint32_t offBits = r.U32(92), cbBits = r.U32(96);
            // The source parts are checked only when their size is nonzero. DecodeBitBlt reports a
            // source when either size is nonzero.
            if (cbBmi && !r.Holds(offBmi, cbBmi)) return "source bitmap outside";
            if (cbBits && !r.Holds(offBits, cbBits)) return "source bits outside";
            return nullptr;
        }
        case emf::kStretchDiBits: {
            if (!need(80)) return "bitmap record too short";
            const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52);
            const uint32_t offBits = r.U32(56), cbBits = r.U32(60);
            // The header's offset and size are at 48 and 52, and the bits' offset and size at 56
            // and 60. The header must be at least the 40 bytes whose fields DecodeStretchDib
            // reads.
            if (cbBmi < 40 || !r.Holds(offBmi, cbBmi)) return "bitmap header outside";
            if (!r.Holds(offBits, cbBits)) return "bitmap bits outside";
            const ByteView bmi(r.Sub(offBmi, cbBmi));
            const uint32_t biSize = bmi.U32(0);
            // The header's own size (biSize) says where the colour table starts, so it must fit
            // within cbBmi.
            if (biSize < 40 || biSize > cbBmi) return "bad bitmap header size";
            const uint64_t colors = DibColorCount(bmi.U16(14), bmi.U32(32));
            // For example, 8 bpp with clrUsed 0 gives 256 colours, or 1024 bytes, so a 40-byte
            // header needs cbBmi of at least 1064.
            if (colors * 4 > cbBmi - biSize) return "colour table outside";
            return nullptr;
        }
        case emf::kEof: {
            if (!need(20)) return "end record too short";
            // The palette entry count is at 8 and the offset at 12, with 4 bytes per entry, taken
            // in 64 bits so a large count cannot wrap.
            if (r.U32(8) && !r.Holds(r.U32(12), uint64_t{r.U32(8)} * 4)) {
                return "palette outside the end record";
            }
            return nullptr;
        }
        default:
            // Other types only need CheckFile's framing, since nothing here reads their fields.
            return nullptr;
    }
}

// Sets *error only when a place was given, and returns false so that callers can write return
// Fail(...).
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Checks the file; on success the header's byte count is in *extent.
bool CheckFile(std::span<const uint8_t> file, uint32_t* extent, std::string* error) {
    // Header offsets used below: record size at 4, signature at 40, total bytes at 48, record
    // count at 52, handle count at 56, and description length and offset at 60 and 64.
    const ByteView f(file);
    if (!f.Holds(0, emf::kMinHeaderSize)) return Fail(error, "too short for a metafile header");
    if (f.U32(0) != emf::kHeader) return Fail(error, "the first record is not a header");
    const uint32_t headerSize = f.U32(4);
    // The header is the first record, so its size must also be a multiple of 4 and at least 88
    // bytes, because the fields read from it lie below 88.
    if (headerSize < emf::kMinHeaderSize || headerSize % 4 || !f.Holds(0, headerSize)) {
        return Fail(error, "bad header size");
    }
    if (f.U32(40) != emf::kSignature) return Fail(error, "no EMF signature");
    const uint32_t bytes = f.U32(48);
    // Bytes beyond the header's total are never walked, so a file may carry trailing data past it.
    if (bytes < headerSize || !f.Holds(0, bytes) || bytes % 4) {
        return Fail(error, "header byte count does not fit the file");
    }
    const uint32_t nDescription = f.U32(60);
    if (nDescription &&
        !ByteView(f.Sub(0, headerSize)).Holds(f.U32(64), uint64_t{nDescription} * 2)) {
        return Fail(error, "description outside the header");
    }
    // Player's slot 0 is never used, so a handle count of 1 still plays, only with no slots for
    // objects.
    if (f.U16(56) == 0) return Fail(error, "no handle count");
    const uint32_t records = f.U32(52);
    uint32_t count = 0;
    uint32_t at = 0;
    bool ended = false;
    // Comparing bytes - at with the sizes, instead of adding to at, avoids overflow. Each size is
    // a multiple of 4 and at least 8, so at stays aligned and always advances.
    while (at < bytes) {
        // The end record must be the last one: any record after it fails the file.
        if (ended) return Fail(error, "records after the end record");
        if (bytes - at < 8) return Fail(error, "record header beyond the file");
        const uint32_t type = f.U32(at);
        const uint32_t size = f.U32(at + 4);
        if (size < 8 || size % 4 || size > bytes - at) {
            return Fail(error,
                        "record " + std::to_string(count) + ": bad size " + std::to_string(size));
        }
        // Record 0 is the header already checked at offset 0, and a header anywhere later is
        // refused.
        if (count > 0 && type == emf::kHeader) return Fail(error, "a second header");
        if (const char* why = CheckRecord(type, ByteView(f.Sub(at, size)))) {
            return Fail(error, "record " + std::to_string(count) + " (" +
                                   std::string(emf::RecordName(type)) + "): " + why);
        }
        ended = type == emf::kEof;
        at += size;
        ++count;
    }
    if (!ended) return Fail(error, "no end record");
    // The count includes the header and the end record: a header, three drawing records and the
    // end record make 5.
    if (count != records) return Fail(error, "header record count does not match");
    *extent = bytes;
    return true;
}

}  // namespace

// Nothing is visited unless the whole file checks out. A visitor returning false ends the walk
// early, but the result is still true. Indices start at 0 with the header.
bool EnumEnhMetaFile(std::span<const uint8_t> file,
                     const std::function<bool(const EmfRecord&)>& visit, std::string* error) {
    uint32_t extent = 0;
    if (!CheckFile(file, &extent, error)) return false;
    uint32_t at = 0;
    for (uint32_t index = 0; at < extent; ++index) {
        EmfRecord record;
        record.index = index;
        // The framing was already checked by CheckFile, so type and size are read without checking
        // them again.
        record.type = ByteView(file).U32(at);
        record.size = ByteView(file).U32(at + 4);
        record.bytes = file.subspan(at, record.size);
        at += record.size;
        if (!visit(record)) break;
    }
    return true;
}

// Copies the header fields from their fixed offsets, with the bounds at 8 and the frame at 24.
// CheckFile has already placed the description's units inside the header.
bool ReadEmfHeader(std::span<const uint8_t> file, EmfHeader* header, std::string* error) {
    uint32_t extent = 0;
    if (!CheckFile(file, &extent, error)) return false;
    const ByteView f(file);
    header->bounds = ReadRect(f, 8);
    header->frame = ReadRect(f, 24);
    header->bytes = f.U32(48);
    header->records = f.U32(52);
    header->handles = f.U16(56);
    header->device = {f.I32(72), f.I32(76)};
    header->millimeters = {f.I32(80), f.I32(84)};
    header->description.clear();
    const uint32_t n = f.U32(60), off = f.U32(64);
    // The 64-bit index keeps off + 2i from wrapping.
    for (uint32_t i = 0; i < n; ++i) header->description.push_back(f.U16(off + 2 * uint64_t{i}));
    return true;
}

namespace emf {

// The poly types form two contiguous runs: kPolygon to kPolyPolyline (3 to 7), and their 16-bit
// forms kPolygon16 to kPolyPolyline16 (86 to 90).
bool IsPolyRecord(uint32_t type) {
    return (type >= kPolygon && type <= kPolyPolyline) ||
           (type >= kPolygon16 && type <= kPolyPolyline16);
}

PolyRecord DecodePoly(const EmfRecord& record) {
    const ByteView r(record.bytes);
    PolyRecord out;
    out.bounds = ReadRect(r, 8);
    // A poly-polyline has its figure count at 24, its point total at 28 and its counts from 32,
    // with the points after them. The other poly records have the point count at 24 and the points
    // from 28.
    const bool multi = record.type == kPolyPolyline || record.type == kPolyPolyline16;
    const bool small = record.type >= kPolygon16;
    uint64_t at = 28;
    uint32_t points = r.U32(24);
    if (multi) {
        const uint32_t polys = r.U32(24);
        points = r.U32(28);
        for (uint32_t i = 0; i < polys; ++i) out.counts.push_back(r.U32(32 + 4 * uint64_t{i}));
        at = 32 + 4 * uint64_t{polys};
    }
    out.points.reserve(points);
    for (uint32_t i = 0; i < points; ++i) {
        if (small) {
            // Each coordinate is read as a signed 16-bit value, so a stored 0xFFFF reads as -1.
            out.points.push_back({r.I16(at), r.I16(at + 2)});
            at += 4;
        } else {
            out.points.push_back({r.I32(at), r.I32(at + 4)});
            at += 8;
        }
    }
    return out;
}

TextRecord DecodeText(const EmfRecord& record) {
    const ByteView r(record.bytes);
    TextRecord out;
    out.bounds = ReadRect(r, 8);
    // The text fields start at 36: the reference point, then the count at 44, the string offset at
    // 48, the options at 52, the rectangle at 56 and the advances offset at 72.
    out.reference = {r.I32(36), r.I32(40)};
    const uint32_t count = r.U32(44);
    const uint32_t offString = r.U32(48);
    out.options = r.U32(52);
    out.rect = ReadRect(r, 56);
    const uint32_t offDx = r.U32(72);
    out.wide = record.type == kExtTextOutW;
    for (uint32_t i = 0; i < count; ++i) {
        if (out.wide) {
            out.wideText.push_back(static_cast<char16_t>(r.U16(offString + 2 * uint64_t{i})));
        } else {
            // ANSI text stays as raw bytes here; the listing converts it as code page 932 only for
            // display.
            out.ansiText.push_back(static_cast<char>(r.U8(uint64_t{offString} + i)));
        }
    }
    // A zero offset leaves dx empty, which is passed on to the ExtTextOut calls as it is.
    if (offDx && count) {
        for (uint32_t i = 0; i < count; ++i) out.dx.push_back(r.I32(offDx + 4 * uint64_t{i}));
    }
    return out;
}

PenRecord DecodePen(const EmfRecord& record) {
    const ByteView r(record.bytes);
    PenRecord out;
    out.index = r.U32(8);
    // For the simple pen the style is at 12, the width at 16 and the colour at 24; the value at 20
    // is not read.
    if (record.type == kCreatePen) {
        out.pen.style = r.U32(12);
        out.pen.width = r.U32(16);
        out.pen.color = r.U32(24);
        return out;
    }
    // For the extended pen the style through hatch come from 28 to 44 and the style entries from
    // 48. The bitmap offsets and sizes at 12 to 27 are checked but not decoded.
    out.pen.extended = true;
    out.pen.style = r.U32(28);
    out.pen.width = r.U32(32);
    out.pen.brushStyle = r.U32(36);
    out.pen.color = r.U32(40);
    out.pen.hatch = r.U32(44);
    const uint32_t n = r.U32(48);
    for (uint32_t i = 0; i < n; ++i) out.pen.styleEntries.push_back(r.U32(52 + 4 * uint64_t{i}));
    return out;
}

BrushRecord DecodeBrush(const EmfRecord& record) {
    const ByteView r(record.bytes);
    BrushRecord out;
    out.index = r.U32(8);
    if (record.type == kCreateBrushIndirect) {
        out.brush.style = r.U32(12);
        out.brush.color = r.U32(16);
        out.brush.hatch = r.U32(20);
        return out;
    }
    // The bitmap header sits at the offset stored at 16 and the usage is at 12. The width, height
    // and bit count come from the header, and the bits are copied as stored.
    const ByteView bmi = r.From(r.U32(16));
    out.usage = r.U32(12);
    out.bitCount = bmi.U16(14);
    out.brush.style = kBsPattern;
    out.brush.patternWidth = bmi.I32(4);
    out.brush.patternHeight = bmi.I32(8);
    const auto bits = r.Sub(r.U32(24), r.U32(28));
    out.brush.patternBits.assign(bits.begin(), bits.end());
    // A header that is not of a monochrome bitmap leaves a brush no pattern can be made from.
    if (out.bitCount != 1) out.brush.patternWidth = 0;
    return out;
}

FontRecord DecodeFont(const EmfRecord& record) {
    // f starts at the logical font (offset 12), so the offsets below are relative to it; the
    // object index is at 8 of the record.
    const ByteView f = ByteView(record.bytes).From(12);
    FontRecord out;
    out.index = ByteView(record.bytes).U32(8);
    LOGFONTW& lf = out.font;
    lf.lfHeight = f.I32(0);
    lf.lfWidth = f.I32(4);
    lf.lfEscapement = f.I32(8);
    lf.lfOrientation = f.I32(12);
    lf.lfWeight = f.I32(16);
    lf.lfItalic = f.U8(20);
    lf.lfUnderline = f.U8(21);
    lf.lfStrikeOut = f.U8(22);
    lf.lfCharSet = f.U8(23);
    lf.lfOutPrecision = f.U8(24);
    lf.lfClipPrecision = f.U8(25);
    lf.lfQuality = f.U8(26);
    lf.lfPitchAndFamily = f.U8(27);
    // All 32 units are read and the last is then zeroed, so the name is terminated even when the
    // record fills every unit.
    for (size_t i = 0; i < 32; ++i) lf.lfFaceName[i] = static_cast<char16_t>(f.U16(28 + 2 * i));
    lf.lfFaceName[31] = 0;
    return out;
}

ClipRecord DecodeClip(const EmfRecord& record) {
    const ByteView r(record.bytes);
    ClipRecord out;
    out.mode = r.I32(12);
    // With no region data only the mode is kept, and Play passes a null region with it.
    if (r.U32(8) == 0) return out;
    out.hasRegion = true;
    const uint32_t n = r.U32(24);
    // The rectangles start at 48: the 16 bytes of record header, size and mode, then the 32-byte
    // region header.
    for (uint32_t i = 0; i < n; ++i) out.rects.push_back(ReadRect(r, 48 + 16 * uint64_t{i}));
    return out;
}

BlitRecord DecodeBitBlt(const EmfRecord& record) {
    const ByteView r(record.bytes);
    BlitRecord out;
    out.bounds = ReadRect(r, 8);
    out.x = r.I32(24);
    out.y = r.I32(28);
    out.width = r.I32(32);
    out.height = r.I32(36);
    out.rop = r.U32(40);
    // There is a source when either the source header size or the bits size is nonzero; Play only
    // paints records without one.
    out.hasSource = r.U32(88) != 0 || r.U32(96) != 0;
    return out;
}

DibRecord DecodeStretchDib(const EmfRecord& record) {
    const ByteView r(record.bytes);
    DibRecord out;
    out.bounds = ReadRect(r, 8);
    out.xDest = r.I32(24);
    out.yDest = r.I32(28);
    out.xSrc = r.I32(32);
    out.ySrc = r.I32(36);
    out.srcWidth = r.I32(40);
    out.srcHeight = r.I32(44);
    out.usage = r.U32(64);
    out.rop = r.U32(68);
    out.destWidth = r.I32(72);
    out.destHeight = r.I32(76);
    // out.header always records biSize as 40 and keeps only the first 40 bytes' fields. The table,
    // though, is read from the file's own biSize, so with a 124-byte header the colours start at
    // 124.
    const ByteView bmi(r.Sub(r.U32(48), r.U32(52)));
    BITMAPINFOHEADER& h = out.header;
    h.biSize = 40;
    h.biWidth = bmi.I32(4);
    h.biHeight = bmi.I32(8);
    h.biPlanes = bmi.U16(12);
    h.biBitCount = bmi.U16(14);
    h.biCompression = bmi.U32(16);
    h.biSizeImage = bmi.U32(20);
    h.biXPelsPerMeter = bmi.I32(24);
    h.biYPelsPerMeter = bmi.I32(28);
    h.biClrUsed = bmi.U32(32);
    h.biClrImportant = bmi.U32(36);
    const ByteView table = bmi.From(bmi.U32(0));
    const uint32_t n = DibColorCount(h.biBitCount, h.biClrUsed);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = 4 * uint64_t{i};
        out.colors.push_back({table.U8(at), table.U8(at + 1), table.U8(at + 2), table.U8(at + 3)});
    }
    out.bits = r.Sub(r.U32(56), r.U32(60));
    return out;
}

std::span<const uint8_t> CommentData(const EmfRecord& record) {
    const ByteView r(record.bytes);
    // The data starts at 12, with the length stored at 8.
    return r.Sub(12, r.U32(8));
}

uint32_t Field(const EmfRecord& record, size_t n) {
    // Field n is the n-th 32-bit value after the 8-byte record header: Field(rec, 0) is at 8 and
    // Field(rec, 1) at 12.
    return ByteView(record.bytes).U32(8 + 4 * uint64_t{n});
}

}  // namespace emf

// ----- Playback

namespace {

// Holds one GdiObject per metafile object index, sized by the header's handle count. Index 0 is
// never a slot, so handles 4 give slots 1 to 3.
class Player {
  public:
    Player(DeviceContext& dc, uint16_t handles) : dc_(dc), objects_(handles) {}
    ~Player() {
        for (GdiObject& o : objects_) o.reset();
    }

    void Play(const EmfRecord& rec);

  private:
    // The slot of a metafile index, or nullptr when the header's handle count leaves it out.
    GdiObject* Slot(uint32_t index) {
        // Creation, selection and deletion for an index outside the table do nothing.
        if (index == 0 || index >= objects_.size()) return nullptr;
        return &objects_[index];
    }
    // The object is wrapped before the slot is looked up, so it has an owner even when its index
    // has no slot. Moving it into a slot replaces whatever that slot held.
    void Create(uint32_t index, HGDIOBJ object) {
        GdiObject owned(object);
        if (GdiObject* slot = Slot(index)) *slot = std::move(owned);
    }

    DeviceContext& dc_;
    std::vector<GdiObject> objects_;
};

void Player::Play(const EmfRecord& rec) {
    using emf::Field;
    // Coordinates and modes are stored as 32-bit fields and read as signed, so 0xFFFFFFFF becomes
    // -1.
    const auto i0 = [&] { return static_cast<int32_t>(Field(rec, 0)); };
    const auto i1 = [&] { return static_cast<int32_t>(Field(rec, 1)); };
    switch (rec.type) {
        case emf::kSetWindowExtEx:
            dc_.SetWindowExtEx(i0(), i1());
            break;
        case emf::kSetWindowOrgEx:
            dc_.SetWindowOrgEx(i0(), i1());
            break;
        case emf::kSetViewportExtEx:
            dc_.SetViewportExtEx(i0(), i1());
            break;
        case emf::kSetViewportOrgEx:
            dc_.SetViewportOrgEx(i0(), i1());
            break;
        case emf::kSetMapMode:
            dc_.SetMapMode(i0());
            break;
        case emf::kSetBkMode:
            dc_.SetBkMode(i0());
            break;
        case emf::kSetTextColor:
            dc_.SetTextColor(Field(rec, 0));
            break;
        case emf::kSetBkColor:
            dc_.SetBkColor(Field(rec, 0));
            break;
        case emf::kMoveToEx:
            dc_.MoveToEx(i0(), i1());
            break;
        case emf::kLineTo:
            dc_.LineTo(i0(), i1());
            break;
        case emf::kScaleViewportExtEx:
        case emf::kScaleWindowExtEx: {
            const int32_t v[4] = {i0(), i1(), static_cast<int32_t>(Field(rec, 2)),
                                  static_cast<int32_t>(Field(rec, 3))};
            if (rec.type == emf::kScaleViewportExtEx) {
                dc_.ScaleViewportExtEx(v[0], v[1], v[2], v[3]);
            } else {
                dc_.ScaleWindowExtEx(v[0], v[1], v[2], v[3]);
            }
            break;
        }
        case emf::kSaveDc:
            dc_.SaveDC();
            break;
        case emf::kRestoreDc:
            dc_.RestoreDC(i0());
            break;
        case emf::kSelectObject: {
            const uint32_t index = Field(rec, 0);
            // An index carrying kEmfStockBit names a stock object by its remaining bits rather
            // than a slot. A stock number that GetStockObject does not return an object for is
            // ignored.
            if (index & kEmfStockBit) {
                if (HGDIOBJ stock = GetStockObject(static_cast<int32_t>(index & ~kEmfStockBit))) {
                    dc_.SelectObject(stock);
                }
            } else if (GdiObject* slot = Slot(index)) {
                // A slot that was never filled, or was emptied by a delete record, selects
                // nothing.
                if (*slot) dc_.SelectObject(slot->get());
            }
            break;
        }
        case emf::kDeleteObject:
            if (GdiObject* slot = Slot(Field(rec, 0))) slot->reset();
            break;
        case emf::kCreatePen:
        case emf::kExtCreatePen: {
            const emf::PenRecord p = emf::DecodePen(rec);
            // A pen record for an index without a slot creates nothing at all.
            if (!Slot(p.index)) break;
            if (p.pen.extended) {
                Create(p.index, ExtCreatePen(p.pen.style, p.pen.width,
                                             {p.pen.brushStyle, p.pen.color, p.pen.hatch},
                                             p.pen.styleEntries));
            } else {
                Create(p.index,
                       CreatePen(p.pen.style, static_cast<int32_t>(p.pen.width), p.pen.color));
            }
            break;
        }
        case emf::kCreateBrushIndirect:
        case emf::kCreateMonoBrush: {
            const emf::BrushRecord b = emf::DecodeBrush(rec);
            if (!Slot(b.index)) break;
            // DecodeBrush sets kBsPattern only for monochrome brush records. For a bitmap that is
            // not 1 bpp it has already set the width to 0.
            if (b.brush.style == kBsPattern) {
                Create(b.index, CreateMonoPatternBrush(b.brush.patternWidth, b.brush.patternHeight,
                                                       b.brush.patternBits));
            } else {
                Create(b.index, CreateBrushIndirect({b.brush.style, b.brush.color, b.brush.hatch}));
            }
            break;
        }
        case emf::kExtCreateFontIndirectW: {
            const emf::FontRecord f = emf::DecodeFont(rec);
            if (Slot(f.index)) Create(f.index, CreateFontIndirectW(f.font));
            break;
        }
        case emf::kBeginPath:
            dc_.BeginPath();
            break;
        case emf::kEndPath:
            dc_.EndPath();
            break;
        case emf::kCloseFigure:
            dc_.CloseFigure();
            break;
        case emf::kStrokePath:
            dc_.StrokePath();
            break;
        case emf::kAbortPath:
            dc_.AbortPath();
            break;
        case emf::kGdiComment:
            dc_.GdiComment(emf::CommentData(rec));
            break;
        case emf::kExtSelectClipRgn: {
            const emf::ClipRecord c = emf::DecodeClip(rec);
            if (!c.hasRegion) {
                dc_.ExtSelectClipRgn(0, c.mode);
                break;
            }
            // The region object lives only until the end of this case. dc_ receives it as the new
            // clip with the record's mode.
            GdiObject region(CreateRegion(Region::FromRects(c.rects)));
            dc_.ExtSelectClipRgn(region.get(), c.mode);
            break;
        }
        case emf::kBitBlt: {
            const emf::BlitRecord b = emf::DecodeBitBlt(rec);
            // Blits from a source bitmap are never recorded here.
            if (!b.hasSource) dc_.PatBlt(b.x, b.y, b.width, b.height, b.rop);
            break;
        }
        case emf::kStretchDiBits: {
            const emf::DibRecord d = emf::DecodeStretchDib(rec);
            dc_.StretchDIBits(d.xDest, d.yDest, d.destWidth, d.destHeight, d.xSrc, d.ySrc,
                              d.srcWidth, d.srcHeight, d.bits, d.header, d.colors, d.usage, d.rop);
            break;
        }
        case emf::kExtTextOutA:
        case emf::kExtTextOutW: {
            const emf::TextRecord t = emf::DecodeText(rec);
            // The record's rectangle is passed only when its options ask for opaque filling or
            // clipping; otherwise null is passed.
            const RECT* rect = (t.options & (kEtoOpaque | kEtoClipped)) ? &t.rect : nullptr;
            if (t.wide) {
                dc_.ExtTextOutW(t.reference.x, t.reference.y, t.options, rect, t.wideText, t.dx);
            } else {
                dc_.ExtTextOutA(t.reference.x, t.reference.y, t.options, rect, t.ansiText, t.dx);
            }
            break;
        }
        default:
            if (emf::IsPolyRecord(rec.type)) {
                const emf::PolyRecord p = emf::DecodePoly(rec);
                switch (rec.type) {
                    case emf::kPolygon:
                    case emf::kPolygon16:
                        dc_.Polygon(p.points);
                        break;
                    case emf::kPolyline:
                    case emf::kPolyline16:
                        dc_.Polyline(p.points);
                        break;
                    case emf::kPolyBezierTo:
                    case emf::kPolyBezierTo16:
                        dc_.PolyBezierTo(p.points);
                        break;
                    case emf::kPolylineTo:
                    case emf::kPolylineTo16:
                        dc_.PolylineTo(p.points);
                        break;
                    default:
                        // The remaining poly types are kPolyPolyline and kPolyPolyline16, whose
                        // counts split the points into figures.
                        dc_.PolyPolyline(p.points, p.counts);
                        break;
                }
            }
            break;
    }
}

}  // namespace

// An invalid file fails at ReadEmfHeader, before any drawing, because ReadEmfHeader runs the same
// whole-file check. The second check inside EnumEnhMetaFile then passes on the same bytes.
bool PlayEnhMetaFile(DeviceContext& dc, std::span<const uint8_t> file, std::string* error) {
    EmfHeader header;
    if (!ReadEmfHeader(file, &header, error)) return false;
    // The player lives for the whole walk, so objects created by early records stay available to
    // later select records, and they go when the player does.
    Player player(dc, header.handles);
    return EnumEnhMetaFile(
        file,
        [&](const EmfRecord& rec) {
            player.Play(rec);
            return true;
        },
        error);
}

}  // namespace plat
