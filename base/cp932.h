// Code page 932 (Shift-JIS as Japanese Windows has it), the encoding of the main unit's texts,
// the report engine's ANSI text and the settings pages, to and from UTF-8 and UTF-16, through
// glibc's converter. One rule for what cannot be converted, chosen by each caller: refuse the
// whole text, or put a substitute in place of each character (or byte) that has no form on the
// other side and go on with the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qzs::base {

// No substitute: the text is refused (false). With one: each character of the input that has no
// form on the other side, or each byte that begins no character, is written as the substitute
// (bytes of the output's encoding) and the rest is converted on its own.
using Cp932Substitute = std::optional<std::string_view>;

inline constexpr std::string_view kCp932Question = "?";               // CP932's stand-in
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool Cp932ToUtf8(std::string_view cp932, std::string* utf8, Cp932Substitute substitute = {});
bool Utf8ToCp932(std::string_view utf8, std::string* cp932, Cp932Substitute substitute = {});
// UTF-16 in the machine's code units; a substitute is not offered this way round.
bool Cp932ToUtf16(std::string_view cp932, std::u16string* utf16);
bool Utf16ToCp932(std::u16string_view utf16, std::string* cp932);

// False when this C library has no CP932 converter at all.
bool Cp932Available();

// The offset of the first byte that breaks the code page's byte rules (a lead byte 81-9F or
// E0-FC without its trail byte 40-7E or 80-FC, a lone 80, A0 or FD-FF), or npos for text that
// keeps them throughout. The conversions take such bytes with a substitute; a file read as CP932
// is checked with this before it is believed.
std::size_t FirstNonCp932Byte(std::string_view text);

}  // namespace qzs::base
