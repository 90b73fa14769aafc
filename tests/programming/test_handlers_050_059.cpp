// Slots 50-53, 57 and 58: value pairs (*9320), the number tables with their clear forms (*141,
// *103, *162, *9321, *361), typed on a started image; the slots no command reaches through a
// table of their own.
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Wraps a byte of the image's number_pair_table under the label NumberPairTable, so the expected
// changes of *361 can name it the way B names a block byte.
Place Pair(std::size_t offset) {
    return T(
        "NumberPairTable",
        [](DataImage& i, std::size_t o) { return TableByte(i.number_pair_table, o); }, offset);
}

// The changes that put the bytes at consecutive places from the first.
std::vector<Change> Bytes(Place first, std::initializer_list<std::uint8_t> values) {
    std::vector<Change> changes;
    for (std::uint8_t v : values) {
        // Each expected byte carries the full 0xFF mask, so the whole byte must match. Because
        // first is taken by value, advancing its offset leaves the caller's place unchanged.
        changes.push_back({first, 0xFF, v});
        ++first.offset;
    }
    return changes;
}

// --- Slot 50 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, ValuePairs) {
    // Entry ee, member m puts the first value at byte 4*(ee-1)+m of block 28 and the second at the
    // same byte of block 29. So 01,1 is byte 1, and 15,3 is byte 4*14+3 = 59. Values run to 255,
    // entries 01-15 and members 1-3. A value of 256, entry 00, member 0 or 4, and a key without
    // values are all refused. An unset member shows 000,000.
    Run(Case{"*9320",
             {},
             {
                 Stored("*9320011100200#", "9320=01,1-100,200P",
                        {{B(28, 1), 0xFF, 100}, {B(29, 1), 0xFF, 200}}),
                 Shown("*9320011#", "9320=01,1-100,200c"),
                 Stored("*9320153255000#", "9320=15,3-255,000P", {{B(28, 59), 0xFF, 255}}),
                 Shown("*9320153#", "9320=15,3-255,000c"),
                 Shown("*9320152#", "9320=15,2-000,000c"),
                 Refused("*9320011256000#"),
                 Refused("*9320011000256#"),
                 Refused("*9320161100200#"),
                 Refused("*9320001100200#"),
                 Refused("*9320014100200#"),
                 Refused("*9320010#"),
             }});
}

// --- Slot 53 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, NumberTables) {
    // Bytes past the number of an entry are not the table's.
    *state->image.BlockByte(12, 8 * 4 + 5) = 0x77;
    // Entry ee starts at byte 8*(ee-1) of block 12, so 05 is byte 32 and 32 is byte 248. Digits go
    // two to a byte, high nibble first, with digit 0 as nibble A and an unused nibble left 0. So
    // 123 gives 12 30, and 1234567890 ends in 9A. A leading 0 is refused, as are entries 00 and
    // 33. A lone 0 zeroes all five bytes and then shows nothing. Entry 00 with 0 zeroes entries 05
    // and 32 together and leaves the planted 0x77 alone.
    Run(Case{"*141: ten digits in bytes 0-4 of 8-byte entries",
             {},
             {
                 Stored("*14105123#", "141=05-123P", Bytes(B(12, 32), {0x12, 0x30})),
                 Shown("*14105#", "141=05-123c"),
                 Stored("*141321234567890#", "141=32-1234567890P",
                        Bytes(B(12, 248), {0x12, 0x34, 0x56, 0x78, 0x9A})),
                 Shown("*14132#", "141=32-1234567890c"),
                 Refused("*141050123#"),
                 Refused("*14100123#"),
                 Refused("*14133123#"),
                 Refused("*14133#"),
                 Refused("*14100#"),
                 Stored("*141320#", "141=32-0P", Bytes(B(12, 248), {0, 0, 0, 0, 0})),
                 Shown("*14132#", "141=32-c"),
                 Stored("*14132555#", "141=32-555P", Bytes(B(12, 248), {0x55, 0x50})),
                 Stored("*141000#", "141=00-0P",
                        {{B(12, 32), 0xFF, 0},
                         {B(12, 33), 0xFF, 0},
                         {B(12, 248), 0xFF, 0},
                         {B(12, 249), 0xFF, 0}}),
             }});
    // Block 93 also has 8-byte entries, so entry 20 is byte 8*19 = 152, and holds sixteen nibbles.
    // Here a leading 0 is taken and stored as nibble A, so 0123 gives A1 23. Entry 21 is refused.
    Run(Case{"*103: sixteen digits, a leading 0 taken",
             {},
             {
                 Stored("*103050123#", "103=05-0123P", Bytes(B(93, 32), {0xA1, 0x23})),
                 Shown("*10305#", "103=05-0123c"),
                 Stored("*103201234567890123456#", "103=20-1234567890123456P",
                        Bytes(B(93, 152), {0x12, 0x34, 0x56, 0x78, 0x9A, 0x12, 0x34, 0x56})),
                 Refused("*10321123#"),
                 Stored("*103050#", "103=05-0P", Bytes(B(93, 32), {0, 0})),
             }});
    // A five-digit number leaves the sixth nibble 0, whatever was there.
    *state->image.BlockByte(86, 2) = 0x0F;
    // Block 86 has 4-byte entries, so entry 32 is byte 4*31 = 124. Storing 12345 gives 12 34 50,
    // which clears the planted low F of byte 2. Entry 00 with 0 zeroes the bytes of both entries
    // 01 and 32.
    Run(Case{"*162: five digits in bytes 0-2 of 4-byte entries",
             {},
             {
                 Stored("*1620112345#", "162=01-12345P", Bytes(B(86, 0), {0x12, 0x34, 0x50})),
                 Shown("*16201#", "162=01-12345c"),
                 Stored("*16232987#", "162=32-987P", Bytes(B(86, 124), {0x98, 0x70})),
                 Refused("*162010123#"),
                 Refused("*16233123#"),
                 Stored("*162000#", "162=00-0P",
                        {{B(86, 0), 0xFF, 0},
                         {B(86, 1), 0xFF, 0},
                         {B(86, 2), 0xFF, 0},
                         {B(86, 124), 0xFF, 0},
                         {B(86, 125), 0xFF, 0}}),
             }});
}

// --- Slot 57 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, NumbersWithAClassValue) {
    // Entry ee of block 27 is the four bytes from 4*(ee-1): three bytes of packed number (digit 0
    // as nibble A), then the value. So 96 with 15 and 908 fills bytes 380-383 with 9A 80 00 0F.
    // Entries run 01-96 and values 01-15. Value 00 with no number zeroes the entry. Entry 00 with
    // 00 clears every entry, and here only entry 96 still held data.
    Run(Case{"*9321",
             {},
             {
                 Stored("*93210105123456#", "9321=01-05,123456P",
                        Bytes(B(27, 0), {0x12, 0x34, 0x56, 5})),
                 Shown("*932101#", "9321=01-05,123456c"),
                 Stored("*93219615908#", "9321=96-15,908P", Bytes(B(27, 380), {0x9A, 0x80, 0, 15})),
                 Shown("*932196#", "9321=96-15,908c"),
                 Refused("*93210105#"),     // no number
                 Refused("*93210005123#"),  // entry 00 with a number
                 Refused("*93210100123#"),  // value 00 with a number
                 Refused("*93219701123#"),
                 Refused("*93210116123#"),
                 Refused("*932100#"),
                 Stored("*93210100#", "9321=01-00,P", Bytes(B(27, 0), {0, 0, 0, 0})),
                 Shown("*932101#", "9321=01-00,c"),
                 Stored("*93219605123#", "9321=96-05,123P", Bytes(B(27, 380), {0x12, 0x30, 0, 5})),
                 Stored("*93210000#", "9321=00-00,P", Bytes(B(27, 380), {0, 0, 0, 0})),
             }});
}

// --- Slot 58 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, PairsOfNumbers) {
    // Each entry holds two 6-byte numbers, with number n of entry ee at 12*(ee-1)+6*(n-1). So 01,2
    // is byte 6 and 24,1 is byte 276. Five zeros clear a number, but four zeros are stored as
    // digits, AA AA 00. Entry 00 clears only through number 1 with five zeros.
    Run(Case{"*361",
             {},
             {
                 Refused("*361012678#"),  // number 2 before number 1
                 Stored("*36101112345#", "361=01,1-12345P", Bytes(Pair(0), {0x12, 0x34, 0x50})),
                 Stored("*361012678#", "361=01,2-678P", Bytes(Pair(6), {0x67, 0x80})),
                 Shown("*361011#", "361=01,1-12345c"),
                 Shown("*361012#", "361=01,2-678c"),
                 Stored("*36124112345678901#", "361=24,1-12345678901P",
                        Bytes(Pair(276), {0x12, 0x34, 0x56, 0x78, 0x9A, 0x10})),
                 Stored("*36101200000#", "361=01,2-00000P", Bytes(Pair(6), {0, 0})),
                 Shown("*361012#", "361=01,2-c"),
                 Stored("*3610110000#", "361=01,1-0000P", Bytes(Pair(0), {0xAA, 0xAA, 0})),
                 Refused("*36100200000#"),
                 Refused("*361001123#"),  // entry 00 names no entry for a number
                 Refused("*361251123#"),
                 Refused("*361013123#"),
                 Refused("*361001#"),
                 Stored("*36100100000#", "361=00,1-00000P",
                        {{Pair(0), 0xFF, 0},
                         {Pair(1), 0xFF, 0},
                         {Pair(276), 0xFF, 0},
                         {Pair(277), 0xFF, 0},
                         {Pair(278), 0xFF, 0},
                         {Pair(279), 0xFF, 0},
                         {Pair(280), 0xFF, 0},
                         {Pair(281), 0xFF, 0}}),
             }});
}

// --- Slots 51 and 52: no command reaches them --------------------------------------------

CommandDescriptor CommandOf(std::uint8_t slot) {
    // Both tests below build the same one-field data description, so only the slot differs between
    // them.
    return Describe({.data = {{3, 3}}, .slot = slot});
}

// Slot 51 accepts both a store and a show, yet alters no byte and shows empty text.
TEST_F(UnreachedSlotTest, SlotFiftyOneAnswersAndChangesNothing) {
    UseOwnTable({CommandOf(51)});
    std::vector<std::size_t> changed;
    EXPECT_EQ(StoreAndDiff("000=123", changed), kHandlerAccepted);
    EXPECT_TRUE(changed.empty());
    const ShownText shown = Show("000=");
    EXPECT_EQ(shown.result, kHandlerAccepted);
    EXPECT_EQ(shown.text, "");
}

// The three values land in block 20 in reverse order, the first at byte 21 and the third at byte
// 19. Their limits are 28, 23 and 59. Two values, a lone 0, or a first 00 followed by nonzero
// values are refused. A single 00 zeroes all three bytes and shows as 00.
TEST_F(UnreachedSlotTest, ThreeValuesOfBlockTwenty) {
    UseOwnTable({CommandOf(52)});
    EXPECT_EQ(Store("000=28,09,59"), kHandlerAccepted);
    EXPECT_EQ(At(20, 21), 28);
    EXPECT_EQ(At(20, 20), 9);
    EXPECT_EQ(At(20, 19), 59);
    EXPECT_EQ(Show("000=").text, "28,09,59");
    for (const char* refused :
         {"000=29,00,00", "000=01,24,00", "000=01,23,60", "000=00,01,01", "000=01,01", "000=0"}) {
        EXPECT_EQ(Store(refused), kHandlerRejected) << refused;
    }
    EXPECT_EQ(Store("000=00"), kHandlerAccepted);
    EXPECT_EQ(At(20, 21) | At(20, 20) | At(20, 19), 0);
    EXPECT_EQ(Show("000=").text, "00");
}

}  // namespace
}  // namespace qzs::testing
