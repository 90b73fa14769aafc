/*
 * Converts text between UTF-8, UTF-16 and CP932, giving either a std::u16string/std::string or a
 * Bstr. One strict UTF-8 decoder serves both WideFromUtf8 and BstrFromUtf8. The UTF-16 to UTF-8
 * encoder refuses unpaired surrogates. CP932 work is passed to the base library. A failure shows
 * as false, an empty string or a null Bstr.
 */
#include "base/cp932.h"
#include "platform/automation/automation.h"

namespace plat {

namespace {

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u16string* out) {
    out->clear();
    // Each input byte yields at most one UTF-16 unit (a four-byte sequence gives two), so this
    // reserve is always enough.
    out->reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        uint32_t minimum = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            extra = 1;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            extra = 2;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            extra = 3;
            minimum = 0x10000;
        } else {
            return false;
        }
        // i is below size here, so the subtraction cannot wrap; a lead byte with too few bytes
        // after it fails.
        if (text.size() - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms fail the minimum check: C0 80 decodes to 0, which is below 0x80.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // Surrogate pair, e.g. U+1F600: 0xF600 after subtracting, giving 0xD800+0x3D = D83D
            // and 0xDC00+0x200 = DE00.
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::u16string WideFromUtf8(std::string_view text, bool* ok) {
    std::u16string wide;
    const bool good = DecodeUtf8(text, &wide);
    if (ok) *ok = good;
    // On failure DecodeUtf8 leaves the prefix it had already decoded, so it is cleared here.
    if (!good) wide.clear();
    return wide;
}

Bstr BstrFromUtf8(std::string_view text) {
    std::u16string wide;
    if (!DecodeUtf8(text, &wide)) return nullptr;
    return BstrAllocView(wide);
}

bool Utf8FromWide(std::u16string_view text, std::string* out) {
    out->clear();
    // A UTF-16 unit needs at most three UTF-8 bytes, and a pair needs four for two units.
    out->reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed by a low one, or the whole conversion fails.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

bool WideFromCp932(std::string_view text, std::u16string* out) {
    return qzs::base::Cp932ToUtf16(text, out);
}

Bstr BstrFromCp932(std::string_view text) {
    std::u16string wide;
    if (!WideFromCp932(text, &wide)) return nullptr;
    return BstrAllocView(wide);
}

bool Cp932FromWide(std::u16string_view text, std::string* out) {
    return qzs::base::Utf16ToCp932(text, out);
}

}  // namespace plat
