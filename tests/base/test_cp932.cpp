// The CP932 codec: its two rules for what cannot be converted (refuse the text, or a substitute
// per character or byte and the rest converted on its own). The CP932 bytes are those of the
// code page's published table, written out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/cp932.h"

namespace {

using qzs::base::Cp932Substitute;

// "あ" is 82 A0, half-width "ｱ" is B1, "～" (the full-width tilde) is 81 60.
constexpr std::string_view kA = "\x82\xA0";
// These are the UTF-8 forms the ToUtf8 rows expect for kA and kKanaA. The FromUtf8 and UTF-16
// tests expect kA and kKanaA back.
constexpr std::string_view kAUtf8 = "\xE3\x81\x82";
constexpr std::string_view kKanaA = "\xB1";
constexpr std::string_view kKanaAUtf8 = "\xEF\xBD\xB1";

TEST(Cp932, ToUtf8) {
    // A substitute left as {} means any byte that cannot be converted makes the call return false.
    // A given substitute stands in for each such byte, and the rest is converted on its own.
    struct Row {
        std::string_view in;
        Cp932Substitute substitute;
        std::optional<std::string> out;  // nullopt: refused
        const char* why;
    };
    // "a\x81": 0x81 is a lead byte with nothing after it, so with no substitute the whole text is
    // refused, and with one the 'a' stays. "\x81\x20x": 0x20 is no trail byte, so only 0x81
    // becomes "?" and the space and 'x' convert alone, giving "? x".
    const Row rows[] = {
        {.in = "\x82\xA0\xB1",
         .substitute = {},
         .out = std::string(kAUtf8) + std::string(kKanaAUtf8),
         .why = "double-byte and half-width katakana"},
        {.in = "C:\\~x",
         .substitute = {},
         .out = "C:\\~x",
         .why = "backslash and tilde stay themselves, as the code page has them"},
        {.in = "\x81\x60", .substitute = {}, .out = "\xEF\xBD\x9E", .why = "the tilde row"},
        {.in = "a\x81",
         .substitute = {},
         .out = std::nullopt,
         .why = "a text cut after a lead byte"},
        {.in = "a\x81",
         .substitute = qzs::base::kUtf8Replacement,
         .out = "a\xEF\xBF\xBD",
         .why = "the cut lead byte replaced"},
        {.in = "\x81\x20x",
         .substitute = "?",
         .out = "? x",
         .why = "a lead byte without its trail costs that byte only"},
        {.in = "", .substitute = {}, .out = "", .why = "nothing"},
    };
    for (const Row& r : rows) {
        // Out starts non-empty, so each accepted row shows the result replaces what was there
        // rather than adding to it. After a refusal out is not checked.
        std::string out = "left over";
        const bool ok = qzs::base::Cp932ToUtf8(r.in, &out, r.substitute);
        EXPECT_EQ(ok, r.out.has_value()) << r.why;
        if (r.out) {
            EXPECT_EQ(out, *r.out) << r.why;
        }
    }
}

TEST(Cp932, FromUtf8) {
    struct Row {
        std::string_view in;
        Cp932Substitute substitute;
        std::optional<std::string> out;
        const char* why;
    };
    // A four-byte UTF-8 character takes one substitute, so replacement on this side goes by
    // character, not by byte. In "x\xC3" the 0xC3 starts a sequence that the text cuts off, and it
    // too becomes one '?'.
    const Row rows[] = {
        {.in = "\xE3\x81\x82\xEF\xBD\xB1",
         .substitute = {},
         .out = std::string(kA) + std::string(kKanaA),
         .why = "あｱ"},
        {.in = "\xE3\x81\x82\xE2\x82\xAC"
               "b",
         .substitute = {},
         .out = std::nullopt,
         .why = "the euro sign has no form: the text is refused"},
        {.in = "\xE3\x81\x82\xE2\x82\xAC"
               "b",
         .substitute = qzs::base::kCp932Question,
         .out = std::string(kA) + "?b",
         .why = "the euro sign as one '?'"},
        {.in = "\xF0\x9F\x98\x80!",
         .substitute = "?",
         .out = "?!",
         .why = "a four-byte character is one '?', not four"},
        {.in = "x\xC3", .substitute = "?", .out = "x?", .why = "a cut UTF-8 sequence"},
        {.in = "plain", .substitute = {}, .out = "plain", .why = "ASCII as it stands"},
    };
    for (const Row& r : rows) {
        // Out starts empty here, so these rows do not show what happens to earlier content.
        std::string out;
        const bool ok = qzs::base::Utf8ToCp932(r.in, &out, r.substitute);
        EXPECT_EQ(ok, r.out.has_value()) << r.why;
        if (r.out) {
            EXPECT_EQ(out, *r.out) << r.why;
        }
    }
}

// These calls take no substitute, so each text either converts whole or is refused. The round trip
// keeps 0x5C a backslash both ways, as the "C:\\~x" row does for UTF-8.
TEST(Cp932, Utf16BothWays) {
    std::string bytes;
    ASSERT_TRUE(qzs::base::Utf16ToCp932(u"\u3042\uFF71\\", &bytes));
    EXPECT_EQ(bytes, std::string(kA) + std::string(kKanaA) + "\\");
    std::u16string wide;
    ASSERT_TRUE(qzs::base::Cp932ToUtf16(bytes, &wide));
    EXPECT_EQ(wide, u"\u3042\uFF71\\");

    // 0xD800 starts a surrogate pair with nothing after it.
    EXPECT_FALSE(qzs::base::Utf16ToCp932(u"a\xD800", &bytes)) << "a lone surrogate";
    EXPECT_FALSE(qzs::base::Utf16ToCp932(u"\u20AC", &bytes)) << "no form in the code page";
    // "\x82" is a lead byte at the end with no trail byte.
    EXPECT_FALSE(qzs::base::Cp932ToUtf16("\x82", &wide)) << "a cut double-byte character";
    // A refusal leaves the converter of this thread ready for the next text.
    ASSERT_TRUE(qzs::base::Cp932ToUtf16(kA, &wide));
    // This follows three refusals in a row, so a converter left in a bad state would show up here.
    EXPECT_EQ(wide, u"\u3042");
}

// Code page 932 as Microsoft's table has it: lead bytes 81-9F and E0-FC take a trail byte 40-7E
// or 80-FC; 80, A0 and FD-FF stand for no character alone.
TEST(FirstNonCp932Byte, FindsTheFirstByteOutsideTheCodePage) {
    struct Case {
        const char* what;
        std::string_view text;
        // bad is the index of the first byte outside the code page, or npos when there is none.
        std::size_t bad;
    };
    constexpr std::size_t kNone = std::string_view::npos;
    // For a bad pair the lead byte's index is reported. "\x82\xa0\x82\r\n" gives 2 because 0x0D is
    // below 40, and "\x82\x7f" gives 0 because 7F lies between the two trail ranges.
    // "\xe3\x81\x82" pairs E3 81, leaving 82 as a lead byte at the end, index 2. "caf\xe9 " gives
    // 3 since 0x20 is no trail byte. The lowest and highest row touches each range edge.
    const Case cases[] = {
        {.what = "ASCII, half-width kana, 都 and 市",
         .text = "a,\xb1\xdf\x93\x73\x8e\x73\r\n",
         .bad = kNone},
        {.what = "empty", .text = "", .bad = kNone},
        {.what = "the lowest and highest pairs",
         .text = "\x81\x40\xfc\xfc\x9f\x7e\xe0\x80",
         .bad = kNone},
        {.what = "a lead byte at the end", .text = "ab\x82", .bad = 2},
        {.what = "a lead byte before CR", .text = "\x82\xa0\x82\r\n", .bad = 2},
        {.what = "a trail byte 7F", .text = "\x82\x7f", .bad = 0},
        {.what = "a trail byte FD", .text = "x\x88\xfd", .bad = 1},
        {.what = "lone 80", .text = "a\x80", .bad = 1},
        {.what = "lone A0", .text = "\xa0", .bad = 0},
        {.what = "FD", .text = "ok\xfd", .bad = 2},
        {.what = "FF after a pair", .text = "\x82\xa0\xff", .bad = 2},
        {.what = "UTF-8 of あ", .text = "\xe3\x81\x82", .bad = 2},
        {.what = "Latin-1 e acute before a blank", .text = "caf\xe9 ", .bad = 3},
    };
    for (const Case& c : cases) EXPECT_EQ(qzs::base::FirstNonCp932Byte(c.text), c.bad) << c.what;
}

}  // namespace
