// The subsets and look-ups whose font is found by the system: the font selected into a device
// context, or the EUDC font of a face. The subsetting itself works on the font's bytes
// (ttf_subset.cpp), which needs none of the drawing layer, so that a tool can subset a font file
// without it.
#include <algorithm>
#include <memory>
#include <new>

#include "engine/output/ttf_subset.h"
#include "platform/fonts/eudc_settings.h"
#include "platform/fonts/mapped_file.h"
#include "platform/gdi/device_context.h"

namespace kp {

namespace {

// The EUDC font of a face: the face's own file, else the system default one.
int MapEudcFont(std::u16string_view face, std::unique_ptr<plat::MappedFile>& file) {
    auto path = plat::FindEudcFontFile(face);
    if (!path) return rc::kTtfNoEudcFont;
    file = plat::MappedFile::Open(*path);
    if (file) return rc::kOk;
    auto fallback = plat::SystemDefaultEudcFontFile();
    if (!fallback) return rc::kTtfNoEudcFont;
    file = plat::MappedFile::Open(*fallback);
    return file ? rc::kOk : rc::kTtfEudcFontUnmappable;
}

// A subset that fails before its font is reached leaves what a failed subset leaves: no font,
// and the glyph map emptied unless the map itself was refused (a map of the wrong size is
// refused before the font is looked at).
int FailedBeforeTheFont(int rc, std::vector<uint8_t>& font, std::span<uint8_t> cidMap) {
    font.clear();
    font.shrink_to_fit();
    if (!cidMap.empty() && cidMap.size() < kCidMapBytes) return rc::kTtfMapBufferUnusable;
    std::fill(cidMap.begin(), cidMap.end(), uint8_t(0));
    return rc;
}

}  // namespace

int SubsetTrueTypeFontWithoutEudc(plat::DeviceContext& dc, std::u16string_view embeddingName,
                                  bool wide, std::u16string_view codes, std::vector<uint8_t>& font,
                                  std::span<uint8_t> cidMap) {
    // No face behind the selected font reads as a failed GetFontData.
    auto face = dc.SelectedFace();
    if (!face) return FailedBeforeTheFont(rc::kTtfOffsetTableUnreadable, font, cidMap);
    return SubsetSfnt(face->fileBytes(), face->faceOffset(), SubsetKind::kOrdinary, embeddingName,
                      wide, codes, font, cidMap);
}

int SubsetTrueTypeFont(std::u16string_view face, bool wide, std::u16string_view codes,
                       std::vector<uint8_t>& font, std::span<uint8_t> cidMap) {
    std::unique_ptr<plat::MappedFile> file;
    try {
        if (int rc = MapEudcFont(face, file); rc != rc::kOk) {
            // The font is looked for before the map is checked.
            font.clear();
            font.shrink_to_fit();
            std::fill(cidMap.begin(), cidMap.end(), uint8_t(0));
            return rc;
        }
    } catch (const std::bad_alloc&) {
        font.clear();
        std::fill(cidMap.begin(), cidMap.end(), uint8_t(0));
        return rc::kTtfNoMemory;
    }
    return SubsetSfnt(file->bytes(), 0, SubsetKind::kEudc, {}, wide, codes, font, cidMap);
}

int FindFontGlyph(plat::DeviceContext& dc, char16_t code, uint16_t& glyph) {
    auto face = dc.SelectedFace();
    if (!face) return rc::kTtfOffsetTableUnreadable;
    return FindSfntGlyph(face->fileBytes(), face->faceOffset(), code, glyph);
}

int FindEudcGlyph(std::u16string_view face, char16_t code, uint16_t& glyph) {
    try {
        std::unique_ptr<plat::MappedFile> file;
        if (int rc = MapEudcFont(face, file); rc != rc::kOk) return rc;
        return FindSfntGlyph(file->bytes(), 0, code, glyph);
    } catch (const std::bad_alloc&) {
        return rc::kTtfNoMemory;
    }
}

}  // namespace kp
