/*
 * Turns an EMF file into a text listing with one line per record: its index, type number, GDI name
 * and byte size, then a few fields decoded according to the type. ListEmfRecords lets
 * EnumEnhMetaFile check the whole file and walk its records. It appends the line that
 * DescribeEmfRecord builds for each record, and that function takes its fields from the emf
 * decoders of emf_reader.cpp. The helpers format numbers as lowercase hex, colours as RRGGBB and
 * text as escaped UTF-8 in quotes.
 */
#include "platform/gdi/emf_listing.h"

#include <cstdio>

#include "base/byte_view.h"
#include "platform/automation/automation.h"
#include "platform/gdi/emf_format.h"

namespace plat {

namespace {

using qzs::base::ByteView;

// The width is a minimum and never truncates: Hex(5, 4) gives "0005", Hex(0x1234, 2) gives "1234"
// and Hex(v, 1) gives v in hex with no padding.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, v);
    return buf;
}

// RRGGBB from a COLORREF.
std::string Color(COLORREF c) {
    // Puts red in the high byte whatever order COLORREF stores the parts in: red 0x12, green 0x34
    // and blue 0x56 print as "123456".
    return Hex(uint32_t(RedOf(c)) << 16 | uint32_t(GreenOf(c)) << 8 | BlueOf(c), 6);
}

// UTF-8 in double quotes with '"' and '\' escaped; text that cannot be converted is shown by
// its code units.
std::string Quoted(std::u16string_view text) {
    std::string utf8;
    if (!Utf8FromWide(text, &utf8)) {
        utf8.clear();
        for (char16_t c : text) utf8 += "\\u" + Hex(c, 4);
    }
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Stops at the first zero unit or after 32 units; DecodeFont zeroes unit 31, so a decoded face
// name yields at most 31 units.
std::u16string FaceName(const LOGFONTW& f) {
    size_t n = 0;
    while (n < 32 && f.lfFaceName[n]) ++n;
    return std::u16string(f.lfFaceName, n);
}

}  // namespace

// The line starts with index, type, name and size separated by spaces, for example "5 27 MOVETOEX
// 16", and then adds key=value fields for the types handled below. Other types get only the start.
std::string DescribeEmfRecord(const EmfRecord& rec) {
    std::string line = std::to_string(rec.index) + " " + std::to_string(rec.type) + " " +
                       std::string(emf::RecordName(rec.type)) + " " + std::to_string(rec.size);
    switch (rec.type) {
        case emf::kHeader: {
            // Offsets from the record start, the same ones ReadEmfHeader uses: the frame rectangle
            // at 24, the device size at 72 and the millimetre size at 80, all below the 88 bytes
            // CheckFile requires of any header.
            const auto i = [&](size_t at) { return std::to_string(ByteView(rec.bytes).I32(at)); };
            line += " frame=" + i(24) + "," + i(28) + "," + i(32) + "," + i(36) +
                    " device=" + i(72) + "," + i(76) + " mm=" + i(80) + "," + i(84);
            break;
        }
        case emf::kGdiComment: {
            const auto data = emf::CommentData(rec);
            std::string head;
            // Shows the comment's size and at most its first 16 bytes, as two hex digits each, so
            // a 100-byte comment prints 32 hex digits.
            for (size_t k = 0; k < data.size() && k < 16; ++k) head += Hex(data[k], 2);
            line += " bytes=" + std::to_string(data.size()) + " head=" + head;
            break;
        }
        case emf::kCreatePen:
        case emf::kExtCreatePen: {
            const emf::PenRecord p = emf::DecodePen(rec);
            line += " index=" + std::to_string(p.index) + " style=" + std::to_string(p.pen.style) +
                    " color=" + Color(p.pen.color);
            break;
        }
        case emf::kCreateBrushIndirect:
        case emf::kCreateMonoBrush: {
            const emf::BrushRecord b = emf::DecodeBrush(rec);
            line += " index=" + std::to_string(b.index) + " style=" + std::to_string(b.brush.style);
            // A monochrome pattern has no colour of its own: the context's colours paint it.
            if (rec.type == emf::kCreateBrushIndirect) line += " color=" + Color(b.brush.color);
            break;
        }
        case emf::kExtCreateFontIndirectW: {
            const emf::FontRecord f = emf::DecodeFont(rec);
            line += " index=" + std::to_string(f.index) + " face=" + Quoted(FaceName(f.font)) +
                    " height=" + std::to_string(f.font.lfHeight);
            break;
        }
        case emf::kExtTextOutA:
        case emf::kExtTextOutW: {
            const emf::TextRecord t = emf::DecodeText(rec);
            std::u16string text = t.wideText;
            // ANSI text is shown as code page 932. When it does not convert, each byte becomes one
            // code unit in the range 0 to 255; the cast through uint8_t keeps 0x82 as U+0082
            // rather than letting a signed char widen it.
            if (!t.wide && !WideFromCp932(t.ansiText, &text)) {
                text.clear();
                for (char c : t.ansiText) text.push_back(static_cast<uint8_t>(c));
            }
            line += " at=" + std::to_string(t.reference.x) + "," + std::to_string(t.reference.y) +
                    " text=" + Quoted(text);
            break;
        }
        case emf::kRestoreDc:
            // Printed signed, so a stored 0xFFFFFFFF shows as -1.
            line += " relative=" + std::to_string(static_cast<int32_t>(emf::Field(rec, 0)));
            break;
        case emf::kBitBlt:
            line += " rop=" + Hex(emf::DecodeBitBlt(rec).rop, 1);
            break;
        default:
            // Point lists print as x,y pairs joined by ';'. For the poly-polyline types the
            // per-figure counts are not shown, only the points they share.
            if (emf::IsPolyRecord(rec.type)) {
                const emf::PolyRecord p = emf::DecodePoly(rec);
                line += " points=";
                for (size_t k = 0; k < p.points.size(); ++k) {
                    if (k) line += ";";
                    line += std::to_string(p.points[k].x) + "," + std::to_string(p.points[k].y);
                }
            }
            break;
    }
    return line;
}

// EnumEnhMetaFile validates the whole file before it visits anything, so on failure *listing keeps
// its old value and only *error is set. The visitor always returns true, so every record of a
// valid file is listed.
bool ListEmfRecords(std::span<const uint8_t> file, std::string* listing, std::string* error) {
    std::string out;
    const bool ok = EnumEnhMetaFile(
        file,
        [&](const EmfRecord& rec) {
            out += DescribeEmfRecord(rec);
            out += '\n';
            return true;
        },
        error);
    if (ok) *listing = std::move(out);
    return ok;
}

}  // namespace plat
