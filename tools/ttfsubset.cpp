// qzs-ttfsubset FONT TEXTFILE OUT
//
// Cuts the TrueType font FONT (a .ttf file, or the first face of a .ttc) down to the characters
// of the UTF-8 text file TEXTFILE, as the PDF export embeds a font: every code unit the text
// uses, glyph numbers kept, the family and full names replaced by "EmbedFont0000". Line ends
// of the file are not counted as characters. Writes the subset to OUT and tells on standard
// error how many code units were asked for and which of them the font does not have.
//
// It is run once per font and text, so its own start counts: no iostreams (their locale set-up
// costs more than the subsetting of a page's characters), and the font mapped, not copied.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "engine/output/ttf_subset.h"
#include "platform/automation/automation.h"
#include "platform/fonts/mapped_file.h"
#include "platform/fonts/sfnt.h"

namespace {

// The whole text, from a file or a pipe alike.
bool ReadFile(const char* path, std::string& out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.append(buffer, size_t(n));
    }
    close(fd);
    return ok;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return qzs::base::WriteFileAtomically(
               path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ==
           0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qzs-ttfsubset FONT TEXTFILE OUT\n");
        return 2;
    }
    std::string text;
    if (!ReadFile(argv[2], text)) {
        std::fprintf(stderr, "qzs-ttfsubset: cannot read %s\n", argv[2]);
        return 1;
    }
    bool ok = false;
    std::u16string wide = plat::WideFromUtf8(text, &ok);
    if (!ok) {
        std::fprintf(stderr, "qzs-ttfsubset: %s is not UTF-8\n", argv[2]);
        return 1;
    }
    // The used code units in ascending order, as the export lists them from its used map.
    std::u16string codes;
    for (char16_t c : wide) {
        if (c != u'\n' && c != u'\r') codes += c;
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    // The file as it stands, mapped; in a collection its first face.
    const auto file = plat::MappedFile::Open(argv[1]);
    const std::optional<uint32_t> faceOffset =
        file ? plat::SfntFaceOffset(file->bytes(), 0) : std::nullopt;
    if (!faceOffset) {
        std::fprintf(stderr, "qzs-ttfsubset: cannot open the font %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> subset;
    std::vector<uint8_t> cidMap(kp::kCidMapBytes);
    int rc = kp::SubsetSfnt(file->bytes(), *faceOffset, kp::SubsetKind::kOrdinary, u"EmbedFont0000",
                            true, codes, subset, cidMap);
    if (rc != kp::rc::kOk) {
        std::fprintf(stderr, "qzs-ttfsubset: subsetting failed with %d\n", rc);
        return 1;
    }
    std::string missing;
    size_t missingCount = 0;
    for (char16_t c : codes) {
        uint16_t glyph = 0;
        if (c == u' ' || c == u'\u3000') continue;
        if (kp::FindSfntGlyph(file->bytes(), *faceOffset, c, glyph) != kp::rc::kOk) {
            ++missingCount;
            char buf[8];
            std::snprintf(buf, sizeof buf, " %04X", unsigned(c));
            missing += buf;
        }
    }
    if (!WriteFileAtomically(argv[3], subset)) {
        std::fprintf(stderr, "qzs-ttfsubset: cannot write %s\n", argv[3]);
        return 1;
    }
    std::fprintf(stderr, "%zu code units, %zu not in the font%s%s, %zu bytes written\n",
                 codes.size(), missingCount, missingCount ? ":" : "", missing.c_str(),
                 subset.size());
    return 0;
}
