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

// The whole text, from a file or a pipe alike: 0, or the errno of the open or read that failed.
// The open does not wait for a writer: a named FIFO nobody writes to reads as an empty text,
// which is refused, instead of holding the tool for ever.
int ReadFile(const char* path, std::string& out) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[16384];
    int error = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    close(fd);
    return error;
}

int WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return qzs::base::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qzs-ttfsubset FONT TEXTFILE OUT\n");
        return 2;
    }
    std::string text;
    if (const int error = ReadFile(argv[2], text); error != 0) {
        std::fprintf(stderr, "qzs-ttfsubset: cannot read %s: %s\n", argv[2],
                     qzs::base::ErrorText(error).c_str());
        return 1;
    }
    if (text.empty()) {
        std::fprintf(stderr, "qzs-ttfsubset: %s holds no text\n", argv[2]);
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

    // The font is a file the user keeps: a FIFO or a device named as one is refused at once
    // (the mapping's own open would wait on a FIFO), a link loop with its reason.
    int fontError = 0;
    if (const int fd = qzs::base::OpenRegularFile(argv[1], &fontError); fd >= 0) {
        close(fd);
    } else {
        std::fprintf(stderr, "qzs-ttfsubset: cannot open the font %s: %s\n", argv[1],
                     qzs::base::ErrorText(fontError).c_str());
        return 1;
    }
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
    if (const int error = WriteFileAtomically(argv[3], subset); error != 0) {
        std::fprintf(stderr, "qzs-ttfsubset: cannot write %s: %s\n", argv[3],
                     qzs::base::ErrorText(error).c_str());
        return 1;
    }
    std::fprintf(stderr, "%zu code units, %zu not in the font%s%s, %zu bytes written\n",
                 codes.size(), missingCount, missingCount ? ":" : "", missing.c_str(),
                 subset.size());
    return 0;
}
