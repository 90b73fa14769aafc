#include "base/cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qzs::base {

namespace {

constexpr const char* kCp932 = "CP932";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = "UTF-16LE";

// A descriptor per thread and direction, opened on first use. Opening one walks glibc's
// module cache and loads the converter, which costs far more than converting the short texts a
// sheet fills in; a descriptor of its own per thread keeps the conversion thread-safe.
class ThreadIconv {
  public:
    ThreadIconv() = default;
    ThreadIconv(const ThreadIconv&) = delete;
    ThreadIconv& operator=(const ThreadIconv&) = delete;
    ~ThreadIconv() {
        for (const Slot& slot : slots_) iconv_close(slot.cd);
    }
    // Null when iconv cannot convert between the two: such a pair is asked again next time.
    iconv_t Get(const char* to, const char* from) {
        for (const Slot& slot : slots_) {
            if (slot.to == to && slot.from == from) {
                // Back to the initial state: a conversion that stopped half-way leaves one.
                iconv(slot.cd, nullptr, nullptr, nullptr, nullptr);
                return slot.cd;
            }
        }
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        try {
            slots_.push_back({to, from, cd});
        } catch (...) {
            iconv_close(cd);
            throw;
        }
        return cd;
    }

  private:
    struct Slot {
        const char* to;  // the constants above, compared by address
        const char* from;
        iconv_t cd;
    };
    std::vector<Slot> slots_;
};

// The bytes a character that cannot be converted takes in the input: a UTF-8 lead byte with
// its continuation bytes, or one CP932 byte (a lead byte may be followed by a byte that begins a
// character of its own).
size_t SkipLength(const char* from, const char* in, size_t left) {
    size_t skip = 1;
    if (from == kUtf8) {
        while (skip < left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    }
    return skip;
}

bool Convert(const char* to, const char* from, std::string_view input, std::string* out,
             Cp932Substitute substitute) {
    out->clear();
    thread_local ThreadIconv descriptors;
    iconv_t cd = descriptors.Get(to, from);
    if (cd == nullptr) return false;
    std::vector<char> buffer(input.size() * 2 + 16);
    char* src = const_cast<char*>(input.data());
    size_t srcLeft = input.size();
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out->append(buffer.data(), buffer.size() - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: not representable, or cut in the middle.
            if (!substitute) return false;
            out->append(*substitute);
            const size_t skip = SkipLength(from, src, srcLeft);
            src += skip;
            srcLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else if (r != 0 && !substitute) {
            return false;  // iconv substituted something irreversibly
        }
    }
    return true;
}

bool Ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

}  // namespace

// Code page 932 keeps the single bytes below 0x80 as ASCII (backslash and tilde included), and
// most texts are digits and ASCII names: those need no converter (loading one costs a tool run
// more than its work).
bool Cp932ToUtf8(std::string_view cp932, std::string* utf8, Cp932Substitute substitute) {
    if (Ascii(cp932)) {
        utf8->assign(cp932);
        return true;
    }
    return Convert(kUtf8, kCp932, cp932, utf8, substitute);
}

bool Utf8ToCp932(std::string_view utf8, std::string* cp932, Cp932Substitute substitute) {
    if (Ascii(utf8)) {
        cp932->assign(utf8);
        return true;
    }
    return Convert(kCp932, kUtf8, utf8, cp932, substitute);
}

bool Cp932ToUtf16(std::string_view cp932, std::u16string* utf16) {
    utf16->clear();
    if (Ascii(cp932)) {
        utf16->assign(cp932.begin(), cp932.end());
        return true;
    }
    std::string bytes;
    if (!Convert(kUtf16, kCp932, cp932, &bytes, std::nullopt)) return false;
    utf16->resize(bytes.size() / 2);
    for (size_t i = 0; i < utf16->size(); ++i) {
        (*utf16)[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return true;
}

bool Utf16ToCp932(std::u16string_view utf16, std::string* cp932) {
    cp932->clear();
    if (std::all_of(utf16.begin(), utf16.end(), [](char16_t c) { return c < 0x80; })) {
        cp932->assign(utf16.begin(), utf16.end());
        return true;
    }
    std::string in(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        in[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    return Convert(kCp932, kUtf16, in, cp932, std::nullopt);
}

bool Cp932Available() {
    std::string out;
    return Convert(kUtf8, kCp932, "\x82\xa0", &out, std::nullopt);
}

std::size_t FirstNonCp932Byte(std::string_view text) {
    const auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || b >= 0xE0; };
    const auto trail = [](unsigned char b) {
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xFD || b == 0x80 || b == 0xA0) return i;
        if (!lead(b)) continue;
        if (i + 1 >= text.size() || !trail(static_cast<unsigned char>(text[i + 1]))) return i;
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace qzs::base
