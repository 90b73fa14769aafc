// The table of fonts and characters a saved report file uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/font_usage.h"
#include "platform/automation/automation.h"

namespace {

// Creates the table through its out-parameter and records a failure unless the call returns 0, yet
// still returns whatever pointer came back, so a failed create surfaces as a crash in the test
// rather than passing silently.
std::unique_ptr<kp::FontUsageTable> NewTable() {
    std::unique_ptr<kp::FontUsageTable> t;
    EXPECT_EQ(kp::FontUsageTableCreate(t), 0);
    return t;
}

// Two-call pattern: a call with no buffer returns how many code units an entry holds, then a
// buffer of exactly that size is filled, and that second call must report the same count.
std::u16string Codes(const kp::FontUsageTable* t, int index) {
    int n = kp::FontUsageListCodes(t, index, nullptr, 0);
    std::u16string codes(size_t(n), u'\0');
    EXPECT_EQ(kp::FontUsageListCodes(t, index, codes.data(), codes.size()), n);
    return codes;
}

// An entry is keyed by face name together with the wide flag. The same pair returns the existing
// index, and flipping the flag alone opens a new entry.
TEST(FontUsage, OneEntryPerFaceAndTextKind) {
    auto t = NewTable();
    EXPECT_EQ(t->count(), 0);
    // A fresh table holds 50 slots before it has to grow.
    EXPECT_EQ(t->capacity(), 50);
    int a = -1, b = -1, c = -1, d = -1;
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"ＭＳ 明朝", true, a), 0);
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"ＭＳ 明朝", true, b), 0);
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"ＭＳ 明朝", false, c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    // Names compare by length and content, with case.
    const std::u16string withZero(u"ＭＳ 明朝\0x", 7);
    // Each of these differs from the first face only by a trailing space, by being shorter, or by
    // an embedded zero followed by more text. Each one is appended as a new last entry rather than
    // matched.
    for (std::u16string_view other :
         {std::u16string_view(u"ＭＳ 明朝 "), std::u16string_view(u"ＭＳ 明"),
          std::u16string_view(withZero)}) {
        ASSERT_EQ(kp::FontUsageAddFont(t.get(), other, true, d), 0);
        EXPECT_EQ(d, t->count() - 1);
    }
    // Faces differing only in letter case get separate entries.
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"Arial", true, a), 0);
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"arial", true, b), 0);
    EXPECT_NE(a, b);

    bool found = false;
    // Starts at 7 so the check below shows that the lookup wrote the index.
    int index = 7;
    EXPECT_EQ(kp::FontUsageFindFont(t.get(), u"ＭＳ 明朝", false, found, index), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 1);
    // A miss still returns 0, reports not found and sets the index to -1.
    EXPECT_EQ(kp::FontUsageFindFont(t.get(), u"ＭＳ ゴシック", false, found, index), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(index, -1);
}

// Adding the 51st face doubles the capacity from 50 to 100. The check then confirms that every
// earlier entry keeps its face, wide flag, used flag and marked codes.
TEST(FontUsage, FiftyFirstFontGrowsTheTable) {
    auto t = NewTable();
    for (int i = 0; i < 50; ++i) {
        int index = -1;
        // Each face gets a distinct one-character suffix counted up from 'A', so all 50 names
        // differ.
        std::u16string face = u"Face" + std::u16string(1, char16_t(u'A' + i));
        ASSERT_EQ(kp::FontUsageAddFont(t.get(), face, i % 2 == 0, index), 0);
        ASSERT_EQ(index, i);
        std::u16string text(1, char16_t(0x4E00 + i));
        // A count of 0 marks up to the string's terminating zero, here the one character.
        kp::FontUsageMarkWide(t.get(), i, text.c_str(), 0);
        if (i % 3 == 0) kp::FontUsageSetUsed(t.get(), i);
    }
    EXPECT_EQ(t->capacity(), 50);
    int index = -1;
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"Face51", true, index), 0);
    EXPECT_EQ(index, 50);
    EXPECT_EQ(t->count(), 51);
    EXPECT_EQ(t->capacity(), 100);
    for (int i = 0; i < 50; ++i) {
        bool wide = false;
        plat::Bstr face = nullptr;
        ASSERT_EQ(kp::FontUsageGetFont(t.get(), i, wide, face), 0);
        EXPECT_EQ(plat::BstrView(face), u"Face" + std::u16string(1, char16_t(u'A' + i)));
        EXPECT_EQ(wide, i % 2 == 0);
        plat::BstrFree(face);
        EXPECT_EQ(kp::FontUsageIsUsed(t.get(), i), i % 3 == 0);
        EXPECT_EQ(Codes(t.get(), i), std::u16string(1, char16_t(0x4E00 + i)));
    }
    // The entry added by growth starts with no codes and is not marked used.
    EXPECT_EQ(Codes(t.get(), 50), u"");
    EXPECT_FALSE(kp::FontUsageIsUsed(t.get(), 50));
}

// Marked codes are stored once each and listed in ascending code-unit order, so marking "AAB"
// lists the two units "AB".
TEST(FontUsage, MarkingAndListing) {
    auto t = NewTable();
    int i = -1;
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"ＭＳ ゴシック", true, i), 0);
    kp::FontUsageMarkWide(t.get(), i, u"AAB", 0);
    EXPECT_EQ(kp::FontUsageListCodes(t.get(), i, nullptr, 0), 2);
    EXPECT_EQ(Codes(t.get(), i), u"AB");

    // A count marks exactly that many code units, zeros included; 0 stops at the first zero.
    const char16_t withZero[] = {u'あ', u'B', 0, u'C', 0};
    kp::FontUsageMarkWide(t.get(), i, withZero, 0);
    // With a count of 0, marking stops at the first zero, so only あ and B are new; they merge in
    // sorted order with the earlier A and B.
    EXPECT_EQ(Codes(t.get(), i), u"ABあ");
    kp::FontUsageMarkWide(t.get(), i, withZero, 4);
    // With a count of 4 the zero itself is marked, and as the smallest unit it lists first; C
    // after it is marked as well.
    EXPECT_EQ(Codes(t.get(), i), std::u16string(u"\0ABCあ", 5));

    // ANSI text in CP932, up to a zero byte; a byte that starts no character marks U+30FB.
    int j = -1;
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"ＭＳ ゴシック", false, j), 0);
    // Single bytes mark one character each and two-byte sequences mark one character per pair; the
    // listing comes back sorted, not in input order.
    EXPECT_EQ(kp::FontUsageMarkAnsi(t.get(), j, "\x82\xA0Z\x96\xBE", 5), 0);
    EXPECT_EQ(Codes(t.get(), j), u"Zあ明");
    // Conversion stops at the zero byte even though the count is 3, so only Y is added and X never
    // is.
    EXPECT_EQ(kp::FontUsageMarkAnsi(t.get(), j, "Y\0X", 3), 0);
    EXPECT_EQ(Codes(t.get(), j), u"YZあ明");
    // A lone byte with nothing after it still marks a character, U+30FB, which sorts between あ and
    // 明.
    EXPECT_EQ(kp::FontUsageMarkAnsi(t.get(), j, "\x81", 1), 0);
    EXPECT_EQ(Codes(t.get(), j), u"YZあ\u30FB明");

    // A buffer one code unit too small gets nothing.
    std::u16string buf(4, u'#');
    // Entry j holds five code units, so a four-unit buffer is refused whole: the call returns 0
    // and every '#' survives.
    EXPECT_EQ(kp::FontUsageListCodes(t.get(), j, buf.data(), buf.size()), 0);
    EXPECT_EQ(buf, u"####");
}

// Index 1 is one past the only entry, and -1 and 1000 fall outside the table. Lookups on them
// report kFontIndex, setters ignore them, and listing returns 0.
TEST(FontUsage, BadIndexesAndMissingTable) {
    auto t = NewTable();
    int i = -1;
    ASSERT_EQ(kp::FontUsageAddFont(t.get(), u"Face", true, i), 0);
    bool wide = false;
    plat::Bstr face = nullptr;
    int32_t value = -1;
    // A newly added entry's value reads back as 0.
    EXPECT_EQ(kp::FontUsageGetValue(t.get(), 0, value), 0);
    EXPECT_EQ(value, 0);
    for (int bad : {1, -1, 1000}) {
        EXPECT_EQ(kp::FontUsageGetFont(t.get(), bad, wide, face), kp::rc::kFontIndex);
        EXPECT_EQ(kp::FontUsageGetValue(t.get(), bad, value), kp::rc::kFontIndex);
        EXPECT_FALSE(kp::FontUsageIsUsed(t.get(), bad));
        kp::FontUsageSetUsed(t.get(), bad);
        kp::FontUsageMarkWide(t.get(), bad, u"A", 0);
        EXPECT_EQ(kp::FontUsageMarkAnsi(t.get(), bad, "A", 1), 0);
        EXPECT_EQ(kp::FontUsageListCodes(t.get(), bad, nullptr, 0), 0);
    }
    // Failed GetFont calls never wrote to the face out-parameter.
    EXPECT_EQ(face, nullptr);
    // The ignored SetUsed and MarkWide calls on bad indexes left entry 0 untouched.
    EXPECT_FALSE(kp::FontUsageIsUsed(t.get(), 0));
    EXPECT_EQ(Codes(t.get(), 0), u"");

    bool found = false;
    // A null table gives kFontTable from the calls that return codes, false from IsUsed and 0 from
    // ListCodes.
    EXPECT_EQ(kp::FontUsageFindFont(nullptr, u"Face", true, found, i), kp::rc::kFontTable);
    EXPECT_EQ(kp::FontUsageAddFont(nullptr, u"Face", true, i), kp::rc::kFontTable);
    EXPECT_EQ(kp::FontUsageGetFont(nullptr, 0, wide, face), kp::rc::kFontTable);
    EXPECT_EQ(kp::FontUsageGetValue(nullptr, 0, value), kp::rc::kFontTable);
    EXPECT_FALSE(kp::FontUsageIsUsed(nullptr, 0));
    EXPECT_EQ(kp::FontUsageListCodes(nullptr, 0, nullptr, 0), 0);
}

}  // namespace
