// The display text of *679 and the port assignments of *801, *378, *379 and *370, typed on a
// started image; and the handlers of this block that no command reaches (the two values per line
// of *301 are rows of the shape tests).
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

Place Line54(int line, std::size_t byte) {
    return B(54, 12 * static_cast<std::size_t>(line - 1) + byte);
}
// The *370 table holds one byte per entry, and entry 1 sits at offset 0.
Place Ports370(std::size_t entry) {
    return T(
        "*370 table", [](DataImage& i, std::size_t o) { return TableByte(i.ports_370, o); },
        entry - 1);
}

TEST_F(HandlerCheck, DisplayTextOf679) {
    // The echo pads the two letters to twelve characters with ten spaces.
    const std::string stored = "679=0-AB" + std::string(10, ' ') + "P";
    std::vector<Change> every_entry;
    // Entry 0 writes the same text into all eight entries. Entry e starts at 16 * e in block 59,
    // and only its first 12 bytes are expected to change.
    for (std::size_t e = 0; e < 8; ++e) {
        for (std::size_t i = 0; i < 12; ++i) {
            every_entry.push_back({B(59, 16 * e + i), 0xFF,
                                   static_cast<std::uint8_t>(i == 0   ? 'A'
                                                             : i == 1 ? 'B'
                                                                      : ' ')});
        }
    }
    // Entry 8 shows the text that entry 0 stored. Shows of entries 0 and 9 are refused.
    Run(Case{"*679 entry 0 writes all eight",
             {},
             {
                 Stored("*67902021#", stored, every_entry),
                 Shown("*6798#", "679=8-AB          c"),
                 Refused("*6790#"),
                 Refused("*6799#"),
             }});
}

TEST_F(HandlerCheck, PortAssignmentsOf801378379And370) {
    // Position 110 is port code 34, 102 code 2, 105 code 9, 112 code 36.
    Run(Case{"*801",
             {},
             {
                 Stored("*80101110#", "801=01-110P", {{B(60, 1), 0xFF, 34}}),
                 Stored("*80100102#", "801=00-102P", {{B(60, 1), 0xFF, 2}, {B(60, 5), 0xFF, 2}}),
                 Shown("*80102#", "801=02-102c"),
                 Refused("*80100#"),
                 Refused("*80103102#"),
                 Refused("*80101107#"),
                 Stored("*80102000#", "801=02-000P", {{B(60, 5), 0xFF, 0}}),
             }});
    Run(Case{"*378 and *379 refuse codes 1-6",
             {},
             {
                 Stored("*37805110#", "378=05-110P", {{B(2, 83), 0xFF, 34}}),
                 Shown("*37805#", "378=05-110c"),
                 Refused("*37805101#"),
                 Refused("*37805104#"),
                 Stored("*37805105#", "378=05-105P", {{B(2, 83), 0xFF, 9}}),
                 Stored("*37805000#", "378=05-000P", {{B(2, 83), 0xFF, 0}}),
                 Refused("*37809110#"),
                 Stored("*37924112#", "379=24-112P", {{Line54(24, 10), 0xFF, 36}}),
                 Shown("*37924#", "379=24-112c"),
                 Refused("*37925112#"),
                 Refused("*37901102#"),
             }});
    // Storing the code in entry 6 clears it from entry 1, so it stands in at most one entry. Entry
    // 07 and position 103 are refused.
    Run(Case{
        "*370 moves a code",
        {},
        {
            Stored("*37001110#", "370=01-110P", {{Ports370(1), 0xFF, 34}}),
            Stored("*37006110#", "370=06-110P", {{Ports370(1), 0xFF, 0}, {Ports370(6), 0xFF, 34}}),
            Shown("*37001#", "370=01-000c"),
            Shown("*37006#", "370=06-110c"),
            Refused("*37007110#"),
            Refused("*37002103#"),
        }});
}

// --- Slots that no command reaches -----------------------------------------------------------

class UnreachedSlot120Test : public HandlerTest {
  protected:
    // The five commands *000 to *004 reach slots 125, 128, 123 and 129, which no command of the
    // started image reaches.
    const CommandTable table = TableOfGroupZero({
        // *000 slot 125
        Describe({.keys = {{2, 2}}, .data = {{1, 4}, {0, 16}}, .reentry = 1, .slot = 125}),
        // *001 slot 128
        Describe({.keys = {{2, 2}}, .data = {{1, 1}, {0, 16}}, .reentry = 1, .slot = 128}),
        Describe({.data = {{2, 2}}, .slot = 123, .sub = 2, .pointer = 5}),  // *002 slot 123 item 2
        Describe({.data = {{2, 2}}, .slot = 123, .sub = 3}),                // *003 slot 123 item 3
        // *004 slot 129 item 2
        Describe({.keys = {{2, 2}}, .data = {{3, 3}}, .reentry = 1, .slot = 129, .sub = 2}),
    });
    void SetUp() override { UseTable(table); }
};

// The single digit 7 is stored as 0x70 in entry 3, the high nibble first.
TEST_F(UnreachedSlot120Test, CodesOf125FollowTheDigitCountsAndStandOnce) {
    std::vector<std::size_t> changed;
    EXPECT_EQ(StoreAndDiff("000=03-7", changed), kHandlerAccepted);
    EXPECT_EQ(Image().codes_125[2][0], 0x70);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);
    EXPECT_EQ(Show("000=03-").text, "7");
    EXPECT_EQ(Store("000=03-71"), kHandlerRejected);  // 7 calls for one digit
    // The byte is set to 0xFD. Because 71 turns from refused to accepted while the upper bits stay
    // set, only the low bits of this byte are read as the digit count.
    At(14, 7) = 0xFC | 1;                             // two digits; the upper bits are not a count
    EXPECT_EQ(Store("000=03-71"), kHandlerAccepted);
    // Storing the same code in entry 16 clears entry 3, so a code stands once. Entry 17, and entry
    // 00 with a code, are refused. Entry 00 with 0 clears, and a show of entry 00 is refused.
    EXPECT_EQ(Store("000=16-71"), kHandlerAccepted);
    EXPECT_EQ(Image().codes_125[2][0], 0);  // the code moved
    EXPECT_EQ(Image().codes_125[15][0], 0x71);
    EXPECT_EQ(Store("000=17-71"), kHandlerRejected);
    EXPECT_EQ(Store("000=00-71"), kHandlerRejected);
    EXPECT_EQ(Store("000=00-0"), kHandlerAccepted);
    EXPECT_EQ(Image().codes_125[15][0], 0);
    EXPECT_EQ(Show("000=00-").result, kHandlerRejected);
}

// Bits count from 1 with eight per byte: bit 12 is byte (12 - 1) / 8 = 1, bit (12 - 1) % 8 = 3,
// which is mask 0x08.
TEST_F(UnreachedSlot120Test, TwelveBitsOf128) {
    EXPECT_EQ(Store("001=12,1"), kHandlerAccepted);
    EXPECT_EQ(At(5, 1), 0x08);
    EXPECT_EQ(Show("001=12,").text, "1");
    // Entry 00 sets all twelve bits, which is 0xFF in byte 0 and 0x0F in byte 1, and leaves byte 2
    // alone.
    EXPECT_EQ(Store("001=00,1"), kHandlerAccepted);
    EXPECT_EQ(At(5, 0), 0xFF);
    EXPECT_EQ(At(5, 1), 0x0F);
    EXPECT_EQ(At(5, 2), 0x00);  // slot 80's byte stays
    EXPECT_EQ(Store("001=01,0"), kHandlerAccepted);
    EXPECT_EQ(At(5, 0), 0xFE);
    // Bit 13, the value 2 and a show of entry 00 are refused.
    EXPECT_EQ(Store("001=13,1"), kHandlerRejected);
    EXPECT_EQ(Store("001=01,2"), kHandlerRejected);
    EXPECT_EQ(Show("001=00,").result, kHandlerRejected);
}

TEST_F(UnreachedSlot120Test, UnitPortCodesOf129StandOnce) {
    // Position 107 is port code 11.
    EXPECT_EQ(Store("004=01-107"), kHandlerAccepted);
    // Unit entries of block 81 lie 4 bytes apart from offset 2, so unit 5 is (5 - 1) * 4 + 2 = 18.
    EXPECT_EQ(At(81, 2), 11);
    // Storing the same code in unit 5 clears unit 1, so the code stands once.
    EXPECT_EQ(Store("004=05-107"), kHandlerAccepted);
    EXPECT_EQ(At(81, 2), 0);
    EXPECT_EQ(At(81, 18), 11);
    EXPECT_EQ(Show("004=05-").text, "107");
    EXPECT_EQ(Store("004=02-107"), kHandlerRejected);
    // Position 101, code 1, is refused, and 000 clears the entry.
    EXPECT_EQ(Store("004=03-101"), kHandlerRejected);
    EXPECT_EQ(Store("004=05-000"), kHandlerAccepted);
    EXPECT_EQ(At(81, 18), 0);
}

}  // namespace
}  // namespace qzs::testing
