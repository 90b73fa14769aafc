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
constexpr std::string_view kAUtf8 = "\xE3\x81\x82";
constexpr std::string_view kKanaA = "\xB1";
constexpr std::string_view kKanaAUtf8 = "\xEF\xBD\xB1";

TEST(Cp932, ToUtf8) {
    struct Row {
        std::string_view in;
        Cp932Substitute substitute;
        std::optional<std::string> out;  // nullopt: refused
        const char* why;
    };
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
        std::string out = "left over";
        const bool ok = qzs::base::Cp932ToUtf8(r.in, &out, r.substitute);
        EXPECT_EQ(ok, r.out.has_value()) << r.why;
        if (r.out) EXPECT_EQ(out, *r.out) << r.why;
    }
}

TEST(Cp932, FromUtf8) {
    struct Row {
        std::string_view in;
        Cp932Substitute substitute;
        std::optional<std::string> out;
        const char* why;
    };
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
        std::string out;
        const bool ok = qzs::base::Utf8ToCp932(r.in, &out, r.substitute);
        EXPECT_EQ(ok, r.out.has_value()) << r.why;
        if (r.out) EXPECT_EQ(out, *r.out) << r.why;
    }
}

TEST(Cp932, Utf16BothWays) {
    std::string bytes;
    ASSERT_TRUE(qzs::base::Utf16ToCp932(u"\u3042\uFF71\\", &bytes));
    EXPECT_EQ(bytes, std::string(kA) + std::string(kKanaA) + "\\");
    std::u16string wide;
    ASSERT_TRUE(qzs::base::Cp932ToUtf16(bytes, &wide));
    EXPECT_EQ(wide, u"\u3042\uFF71\\");

    EXPECT_FALSE(qzs::base::Utf16ToCp932(u"a\xD800", &bytes)) << "a lone surrogate";
    EXPECT_FALSE(qzs::base::Utf16ToCp932(u"\u20AC", &bytes)) << "no form in the code page";
    EXPECT_FALSE(qzs::base::Cp932ToUtf16("\x82", &wide)) << "a cut double-byte character";
    // A refusal leaves the converter of this thread ready for the next text.
    ASSERT_TRUE(qzs::base::Cp932ToUtf16(kA, &wide));
    EXPECT_EQ(wide, u"\u3042");
}

}  // namespace
