// Slot 110's own entries (the *684 flags, the *615 numbers, *9272 and *9307) typed on a started
// image, and slot 109, which no command reaches (the keyed bytes of slots 110-117 and the text of
// slot 113 are rows of the shape tests).
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

class KeyedOptionCheck : public HandlerCheck {};

// Row and entry count from 1 and the byte from 0, with 160 bytes per row and 8 per entry: row 3,
// entry 5, byte 0 gives 160 * 2 + 8 * 4 + 0 = 352. The 20 entries of 8 bytes fill one row, which
// is why entry 21 is refused below.
Place Number615(std::size_t row, std::size_t entry, std::size_t byte) {
    return T(
        "*615 numbers", [](DataImage& i, std::size_t o) { return TableByte(i.numbers_615, o); },
        160 * (row - 1) + 8 * (entry - 1) + byte);
}
// The eight changes each expect a whole byte. Bytes left out of the initializer are zero, so
// Entry615(r, e, {}) expects the entry cleared.
std::vector<Change> Entry615(std::size_t row, std::size_t entry,
                             std::array<std::uint8_t, 8> bytes) {
    std::vector<Change> changes;
    for (std::size_t b = 0; b < 8; ++b)
        changes.push_back({Number615(row, entry, b), 0xFF, bytes[b]});
    return changes;
}

// Key 3 is odd and lands in bit 0x04 of byte 19, record (3 - 1) / 2 = 1; key 2 is even and lands
// in bit 0x08 of byte 7, record (2 - 1) / 2 = 0. Key 5 and the value 2 are refused.
TEST_F(KeyedOptionCheck, SlotOneTenTwoBitFlags) {
    Run(Case{"*684: odd keys bit 0x04, even keys bit 0x08 of the record of (k - 1) / 2",
             {},
             {
                 Stored("*68431#", "684=3-1P", {{B(85, 19), 0x04, 0x04}}),
                 Stored("*68421#", "684=2-1P", {{B(85, 7), 0x08, 0x08}}),
                 Shown("*6843#", "684=3-1c"),
                 Shown("*6844#", "684=4-0c"),
                 Stored("*68430#", "684=3-0P", {{B(85, 19), 0x04, 0x00}}),
                 Refused("*68451#"),
                 Refused("*68412#"),
             }});
}

TEST_F(KeyedOptionCheck, TwoFieldEntries) {
    // A started *9272 shows 3,1 from the factory byte 0x13. Storing 3,2 rewrites the bits under
    // mask 0x73 to 0x23. *9307 spreads its two fields over two bytes: the 1 goes to 0x40 under
    // mask 0xC0 of its setting byte and the 07 goes to the low nibble of block 3 byte 10. The
    // first fields 0 and 3 and the second fields 40 and 16 are refused.
    Run(Case{"*9272 and *9307",
             {},
             {
                 Shown("*9272#", "9272=3,1c"),  // factory byte 0x13
                 Stored("*927232#", "9272=3,2P", {{S(SettingByte::k9272), 0x73, 0x23}}),
                 Shown("*9272#", "9272=3,2c"),
                 Refused("*927203#"),
                 Refused("*927240#"),
                 Stored("*9307107#", "9307=1,07P",
                        {{S(SettingByte::k9307), 0xC0, 0x40}, {B(3, 10), 0x0F, 7}}),
                 Shown("*9307#", "9307=1,07c"),
                 Refused("*9307315#"),
                 Refused("*9307016#"),
             }});
}

TEST_F(KeyedOptionCheck, StarSixOneFiveNumbers) {
    // The start input stores 12 in row 3 entry 6, so the final row clear has a second non-empty
    // entry to wipe. Digits pack two to a byte with a zero low nibble after an odd count, so 12345
    // gives 0x12, 0x34, 0x50. Sixteen digits fill all eight bytes.
    Run(Case{"store, clear one entry, clear a row",
             {"*615030612#"},
             {
                 Stored("*615030512345#", "615=03,05-12345P",
                        Entry615(3, 5, {0x12, 0x34, 0x50, 0, 0, 0, 0, 0})),
                 Shown("*6150305#", "615=03,05-12345c"),
                 Stored("*61503051234567890123456#", "615=03,05-1234567890123456P",
                        Entry615(3, 5, {0x12, 0x34, 0x56, 0x78, 0x9A, 0x12, 0x34, 0x56})),
                 Stored("*61503050#", "615=03,05-0P", Entry615(3, 5, {})),
                 Shown("*6150305#", "615=03,05-c"),
                 Stored("*615030512#", "615=03,05-12P", Entry615(3, 5, {0x12})),
                 Stored("*61503000#", "615=03,00-0P",
                        [] {
                            // Clearing row 3 with entry 00 changes only entries 5 and 6, because
                            // only those two were filled. The other entries are already zero and
                            // give no change.
                            auto c = Entry615(3, 5, {});
                            for (const Change& x : Entry615(3, 6, {})) c.push_back(x);
                            return c;
                        }()),
             }});
    // Row 08, row 00 and entry 21 are refused, and so are shows of entry 00 and entry 21.
    Run(Case{"refused",
             {},
             {
                 Refused("*615030012#"),  // entry 00 takes only the clearing 0
                 Refused("*615080112#"),
                 Refused("*615002112#"),
                 Refused("*615032112#"),
                 Refused("*6150300#"),
                 Refused("*6150321#"),
             }});
}

}  // namespace
}  // namespace qzs::testing

namespace qzs::testing {
namespace {

// Slot 109 has no command; a table of the test's own reaches it.
class UnusedSlotTest : public HandlerTest {
  protected:
    // Each Describe line becomes the command written beside it, *000 to *004 in order. Only *000,
    // which reaches slot 109 with five one-digit fields, is used below.
    const CommandTable table = TableOfGroupZero({
        Describe({.data = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, .slot = 109}),  // *000
        Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 111}),  // *001
        Describe(
            {.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 112, .sub = 1}),  // *002
        Describe(
            {.keys = {{1, 1}}, .data = {{2, 2}}, .reentry = 1, .slot = 112, .sub = 2}),  // *003
        Describe({.data = {{12, 12}}, .slot = 113}),                                     // *004
    });
    // The table is installed before each test, so Store and Show parse against these commands and
    // not the started image's own.
    void SetUp() override { UseTable(table); }
};

TEST_F(UnusedSlotTest, SlotOneNineFlags) {
    // Both bytes start with bits already set so the test can see which bits the store touches.
    // 0x8F becomes 0xDF by adding only 0x50, and 0x3F becomes 0x7F by adding only 0x40, so the
    // other set bits survive.
    At(20, 12) = 0x8F;
    At(20, 25) = 0x3F;
    EXPECT_EQ(Store("000=1,0,1,1,0"), kHandlerAccepted);
    EXPECT_EQ(At(20, 12), 0xDF);
    EXPECT_EQ(At(20, 25), 0x7F);
    EXPECT_EQ(Show("000=").text, "1,0,1,1,0");
    std::vector<std::size_t> changed;
    // A 2 in a one-digit flag and a list of four fields instead of five are both rejected, and
    // neither one changes any byte.
    EXPECT_EQ(StoreAndDiff("000=1,0,1,1,2", changed), kHandlerRejected);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(StoreAndDiff("000=1,0,1,1", changed), kHandlerRejected);
    EXPECT_TRUE(changed.empty());
}

}  // namespace
}  // namespace qzs::testing
