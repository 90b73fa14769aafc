#include "engine/output/pdf_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kp {

namespace {

constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// A number with a fixed count of decimals, as std::to_chars writes it (the exact value rounded,
// "-" kept on a negative value that rounds to zero), in a fraction of its cost: a page's every
// coordinate goes through here. The scaled value is rounded in integers only when its fraction
// lies clearly away from one half, where the product's own rounding error (below 2^-22 for the
// magnitudes taken) cannot move it to the other side; every other value goes to std::to_chars.
// Nothing is written when the text does not fit.
char* FixedToChars(char* buf, char* end, double value, int precision) {
    if (precision >= 0 && precision < int(std::size(kPowersOfTen)) && std::isfinite(value)) {
        const int64_t unit = kPowersOfTen[precision];
        const double scaled = std::fabs(value) * double(unit);
        if (scaled < 1073741824.0) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            if (std::fabs(fraction - 0.5) > 1e-6) {
                const int64_t n = int64_t(whole) + (fraction > 0.5 ? 1 : 0);
                char* p = buf;
                if (std::signbit(value)) *p++ = '-';
                p = std::to_chars(p, end, n / unit).ptr;
                if (precision > 0) {
                    *p++ = '.';
                    int64_t rest = n % unit;
                    for (int i = precision - 1; i >= 0; --i) {
                        p[i] = char('0' + rest % 10);
                        rest /= 10;
                    }
                    p += precision;
                }
                return p;
            }
        }
    }
    const auto r = std::to_chars(buf, end, value, std::chars_format::fixed, precision);
    return r.ec == std::errc() ? r.ptr : buf;
}

}  // namespace

void PdfAppendArgs(std::string& out, const char* format, const PdfArg* args, size_t count) {
    size_t next = 0;
    const char* p = format;
    for (;;) {
        // The text between conversions goes in one piece.
        const char* run = p;
        while (*p != '\0' && *p != '%') ++p;
        if (p != run) out.append(run, size_t(p - run));
        if (*p == '\0') break;
        ++p;
        if (*p == '%') {
            out.push_back('%');
            ++p;
            continue;
        }
        bool zero = false;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int precision = 6;
        if (*p == '.') {
            ++p;
            precision = 0;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        const char conv = *p;
        if (conv == '\0') break;
        ++p;
        if (next >= count) continue;
        const PdfArg& arg = args[next++];
        // Room for the widest double in fixed notation with the decimals our formats ask for.
        char buf[400];
        char* end = buf;
        switch (conv) {
            case 'd':
            case 'u':
                if (auto* v = std::get_if<int64_t>(&arg)) {
                    end = std::to_chars(buf, buf + sizeof buf, *v).ptr;
                }
                break;
            case 'x':
            case 'X':
                if (auto* v = std::get_if<int64_t>(&arg)) {
                    end = std::to_chars(buf, buf + sizeof buf, uint64_t(*v) & 0xFFFFFFFFu, 16).ptr;
                    if (conv == 'X') {
                        for (char* c = buf; c < end; ++c) {
                            if (*c >= 'a' && *c <= 'f') *c = char(*c - 'a' + 'A');
                        }
                    }
                }
                break;
            case 'f':
                if (auto* v = std::get_if<double>(&arg)) {
                    end = FixedToChars(buf, buf + sizeof buf, *v, precision);
                }
                break;
            case 's':
                if (auto* v = std::get_if<const char*>(&arg)) {
                    if (*v != nullptr) out += *v;
                }
                continue;
            default:
                continue;
        }
        const size_t n = size_t(end - buf);
        if (int(n) < width) {
            // Zeros go after a sign, blanks before it.
            size_t at = out.size();
            if (zero && n > 0 && buf[0] == '-') {
                out.push_back('-');
                at = out.size();
                out.append(buf + 1, n - 1);
            } else {
                out.append(buf, n);
            }
            out.insert(at, size_t(width) - n, zero ? '0' : ' ');
        } else {
            out.append(buf, n);
        }
    }
}

std::string PdfFormatArgs(const char* format, const PdfArg* args, size_t count) {
    std::string out;
    PdfAppendArgs(out, format, args, count);
    return out;
}

}  // namespace kp
