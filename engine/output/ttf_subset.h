// TrueType subsetting for embedding: a font cut down to the glyphs of the code units a document
// uses (glyph numbers kept, the glyphs not used left empty), and single-glyph look-ups. The
// source is the font selected into a device context, or the end-user-defined-character (EUDC)
// font file of a face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/include/result_codes.h"

namespace plat {
class DeviceContext;
}

namespace kp {

// The subsetting tool's name for success.

// A font with more tables than this is refused.
inline constexpr size_t kTtfMaxTables = 50;
// The glyph map handed in beside a subset: one big-endian glyph number per Adobe-Japan1 CID.
inline constexpr size_t kCidMapBytes = 40960;

// Subset of the font selected into `dc`. `embeddingName` replaces the family and full names;
// `wide` says the text reached the font as UTF-16 (else as ANSI, which moves the ASCII
// characters to the half-width CIDs in the glyph map); `codes` are the code units used. When
// `cidMap` is not empty it must hold kCidMapBytes and receives the glyph of each CID used.
// On success `font` holds the subset; on failure it is empty and the code says why.
int SubsetTrueTypeFontWithoutEudc(plat::DeviceContext& dc, std::u16string_view embeddingName,
                                  bool wide, std::u16string_view codes, std::vector<uint8_t>& font,
                                  std::span<uint8_t> cidMap = {});

// Subset of the EUDC font of `face` (a leading '@' ignored). The cmap, name, OS/2 and post
// tables are left out of it.
int SubsetTrueTypeFont(std::u16string_view face, bool wide, std::u16string_view codes,
                       std::vector<uint8_t>& font, std::span<uint8_t> cidMap = {});

// The glyph of one code unit in the font selected into `dc`, or rc::kTtfGlyphNotFound.
int FindFontGlyph(plat::DeviceContext& dc, char16_t code, uint16_t& glyph);
// The glyph of one code unit in the EUDC font of `face`, or rc::kTtfGlyphNotFound.
int FindEudcGlyph(std::u16string_view face, char16_t code, uint16_t& glyph);

// The same on font bytes in memory: `file` holds the whole file and `faceOffset` is where the
// face's offset table starts (non-zero inside a collection).
enum class SubsetKind { kOrdinary, kEudc };
int SubsetSfnt(std::span<const uint8_t> file, uint32_t faceOffset, SubsetKind kind,
               std::u16string_view embeddingName, bool wide, std::u16string_view codes,
               std::vector<uint8_t>& font, std::span<uint8_t> cidMap = {});
int FindSfntGlyph(std::span<const uint8_t> file, uint32_t faceOffset, char16_t code,
                  uint16_t& glyph);

}  // namespace kp
