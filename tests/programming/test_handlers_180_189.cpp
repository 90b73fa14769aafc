// Slots 180-182, 185, 186, 188 and 189: per-port values over position ranges, the *160 records,
// the per-unit number tables and the type and digits of *616 and *601, typed on a started image
// through the command bridge; slots 180 and 181, which no command reaches, through a table of
// the test's own.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Builds one Change per value at consecutive bytes of the block, starting at offset, each with
// mask 0xFF; for example Bytes(83, 10, {1, 2}) expects byte 10 to be 1 and byte 11 to be 2.
std::vector<Change> Bytes(int block, std::size_t offset,
                          std::initializer_list<std::uint8_t> values) {
    std::vector<Change> changes;
    for (std::uint8_t v : values) changes.push_back({B(block, offset++), 0xFF, v});
    return changes;
}

// Takes a by value so that nested calls such as Join(Join(x, y), z) build one list without
// altering the caller's vectors, with b's changes after a's.
std::vector<Change> Join(std::vector<Change> a, const std::vector<Change>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Slot 182 ----------------------------------------------------------------------------------

// Byte of port code c's record in block 83.
std::size_t Port83(std::size_t code, std::size_t byte) {
    // Each port code owns 116 bytes and codes start at 1, so code 33, byte 4 gives 116 * 32 + 4 =
    // 3716; a code of 0 would wrap the unsigned arithmetic.
    return 116 * (code - 1) + byte;
}

// The expected bytes tie a typed index nn to byte nn + 3 of the port code's record: index 03 lands
// on byte 6 and index 10 on byte 13.
TEST_F(HandlerCheck, PortValuesByIndex) {
    std::vector<Change> all_cleared;
    // Index 00 with value 00 is expected to zero bytes 4 through 13, which are the bytes of
    // indexes 01 to 10, for port code 1 alone.
    for (std::size_t i = 4; i <= 13; ++i) all_cleared.push_back({B(83, Port83(1, i)), 0xFF, 0});
    Run(Case{"*305",
             {},
             {
                 Stored("*305101#0324#", "305=101,,03-24P", Bytes(83, Port83(1, 6), {24})),
                 Shown("*305101##03#", "305=101,,03-24c"),
                 Shown("*305101##04#", "305=101,,04-00c"),
                 Stored("*305101#1007#", "305=101,,10-07P", Bytes(83, Port83(1, 13), {7})),
                 Refused("*305101#0005#"),  // index 00 takes the value 00 only
                 Stored("*305101#0000#", "305=101,,00-00P", all_cleared),
                 Shown("*305101##03#", "305=101,,03-00c"),
                 Stored("*3051011120124#", "305=101,112,01-24P",
                        [] {
                            std::vector<Change> c;
                            // The typed range 101-112 covers twelve positions, but their port
                            // codes are not contiguous: 1-4, 9-12 and 33-36. The list is the
                            // expected mapping written out by hand, not computed.
                            for (std::size_t code : {1, 2, 3, 4, 9, 10, 11, 12, 33, 34, 35, 36}) {
                                c.push_back({B(83, Port83(code, 4)), 0xFF, 24});
                            }
                            return c;
                        }()),
                 Refused("*305101#1101#"),
                 Refused("*305101#0325#"),
                 Refused("*305137#0301#"),  // plain class: 101-112 only
                 Refused("*305000#0301#"),
                 Refused("*3051021010301#"),
                 Refused("*305101##00#"),  // a show names one value
                 Refused("*305101##11#"),
             }});
}

// --- Slot 185 ----------------------------------------------------------------------------------

Place Table160(std::size_t k, std::size_t d) {
    // Records are 8 bytes with k and d both counted from 1, so record 8, digit 8 is offset 8 * 7 +
    // 7 = 63.
    return T(
        "*160 table", [](DataImage& i, std::size_t o) { return TableByte(i.table_160, o); },
        8 * (k - 1) + d - 1);
}

// The expected bytes put the flag in bit 7 and the value in binary below it: flag 1 with value 05
// gives 0x85, and flag 0 with value 16 gives 0x10. A range of records writes the same byte of each
// record.
TEST_F(HandlerCheck, FlagAndValueOfARecordRange) {
    Run(Case{"*160",
             {},
             {
                 Stored("*1600103#3105#", "160=01,03,3-1,05P",
                        {{Table160(1, 3), 0xFF, 0x85},
                         {Table160(2, 3), 0xFF, 0x85},
                         {Table160(3, 3), 0xFF, 0x85}}),
                 Shown("*16002#3#", "160=02,,3-1,05c"),
                 Stored("*16002#3016#", "160=02,,3-0,16P", {{Table160(2, 3), 0xFF, 0x10}}),
                 Shown("*16002#3#", "160=02,,3-0,16c"),
                 Stored("*16008#8100#", "160=08,,8-1,00P", {{Table160(8, 8), 0xFF, 0x80}}),
                 Refused("*1600302#3105#"),
                 Refused("*160013#3105#"),  // a one-digit last record
                 Refused("*16001#9105#"), Refused("*16001#0105#"), Refused("*16001#3117#"),
                 Refused("*16001#3205#"), Refused("*16009#3105#"),
                 Refused("*1600103#3#"),  // a show takes one record
             }});
}

// --- Slot 186 ----------------------------------------------------------------------------------

Place Table161(std::size_t o) {
    // Addresses the *161 table by a raw byte offset; the callers work out each unit's 4-byte entry
    // themselves.
    return T(
        "*161 table", [](DataImage& i, std::size_t b) { return TableByte(i.table_161, b); }, o);
}

// In block 116 each unit has an 8-byte record, so unit 80 starts at 8 * 79. The expectations pack
// the digits two to a byte and write a typed 0 as nibble A, so 123456789012 becomes 12 34 56 78 9A
// 12. A nibble of 0 pads the end, so 12345 becomes 12 34 50, and the value digit sits in the
// record's seventh byte. Unit 00 is expected to write the same record as unit 80.
TEST_F(HandlerCheck, PerUnitNumberTables) {
    Run(Case{"*185",
             {},
             {
                 Stored("*18501112345#", "185=01-1,12345P",
                        Bytes(116, 0, {0x12, 0x34, 0x50, 0, 0, 0, 1})),
                 Shown("*18501#", "185=01-1,12345c"),
                 Stored("*185806123456789012#", "185=80-6,123456789012P",
                        Bytes(116, 8 * 79, {0x12, 0x34, 0x56, 0x78, 0x9A, 0x12, 6})),
                 Stored("*185010#", "185=01-0,P", Bytes(116, 0, {0, 0, 0, 0, 0, 0, 0})),
                 Stored("*185000#", "185=00-0,P", Bytes(116, 8 * 79, {0, 0, 0, 0, 0, 0, 0})),
                 Refused("*185811123#"),
                 Refused("*185017123#"),
                 Refused("*185011#"),  // a value without a number
                 Refused("*185010123#"),
                 Refused("*185000123#"),
                 Refused("*185001123#"),
                 Refused("*18581#"),
                 Refused("*18500#"),
             }});
    // The typed value 5-8 is expected to be stored less 4, so 7 is stored as 3 and 5 as 1,
    // followed by the digits packed two to a byte.
    Run(Case{
        "*161",
        {},
        {
            Refused("*161053123#"),  // values are typed as 5-8
            Stored("*161057123#", "161=05-7,123P",
                   [] {
                       std::vector<Change> c;
                       // Entries are 4 bytes and unit 1 starts at 0, so unit 05 starts at 4 * 4 =
                       // 16.
                       std::size_t o = 4 * 4;
                       for (std::uint8_t v : {3, 0x12, 0x30}) c.push_back({Table161(o++), 0xFF, v});
                       return c;
                   }()),
            Shown("*16105#", "161=05-7,123c"),
            Shown("*16106#", "161=06-0,c"),
            Stored("*161325654321#", "161=32-5,654321P",
                   [] {
                       std::vector<Change> c;
                       // Unit 32 starts at 4 * 31 = 124, with value byte 1 (typed 5) and then 65
                       // 43 21. Unit 00 later clears this same entry, at offsets 124-127.
                       std::size_t o = 4 * 31;
                       for (std::uint8_t v : {1, 0x65, 0x43, 0x21}) {
                           c.push_back({Table161(o++), 0xFF, v});
                       }
                       return c;
                   }()),
            Stored("*161050#", "161=05-0,P",
                   {{Table161(16), 0xFF, 0}, {Table161(17), 0xFF, 0}, {Table161(18), 0xFF, 0}}),
            Stored("*161000#", "161=00-0,P",
                   {{Table161(124), 0xFF, 0},
                    {Table161(125), 0xFF, 0},
                    {Table161(126), 0xFF, 0},
                    {Table161(127), 0xFF, 0}}),
            Refused("*161059123#"),
            Refused("*161337123#"),
            Refused("*161007123#"),
            Refused("*161057#"),
            Refused("*16133#"),
        }});
    // Each *9284 entry in block 36 takes 15 bytes, and entry is counted from 0. Bytes 0-10 hold
    // the number as characters and byte 12 holds the value; byte 11 is not expected to change. For
    // example, entry 2 places its characters at 30-40 and its value at 42.
    const auto text = [](std::size_t entry, std::string chars, std::uint8_t value) {
        std::vector<Change> c;
        // Padding with NUL makes a shorter number expect zeros in the rest of the 11 bytes, so
        // text(0, "", 0) expects all of them cleared. A text longer than 11 characters would be
        // cut short.
        chars.resize(11, '\0');
        for (std::size_t i = 0; i < chars.size(); ++i) {
            c.push_back({B(36, 15 * entry + i), 0xFF, static_cast<std::uint8_t>(chars[i])});
        }
        c.push_back({B(36, 15 * entry + 12), 0xFF, value});
        return c;
    };
    Run(Case{
        "*9284",
        {},
        {
            Stored("*92840103112#", "9284=01,03-1,12P",
                   Join(Join(text(0, "12", 1), text(1, "12", 1)), text(2, "12", 1))),
            Shown("*928402##", "9284=02,-1,12c"),
            Stored("*928401#012345678901#", "9284=01,-0,12345678901P", text(0, "12345678901", 0)),
            Shown("*928401##", "9284=01,-0,12345678901c"),
            // "00000" clears the text and keeps the value given.
            Stored("*928401#000000#", "9284=01,-0,00000P", text(0, "", 0)),
            Shown("*928401##", "9284=01,-0,c"),
            Refused("*928409#0123#"),
            Refused("*92840301112#"),
            Refused("*928401#2123#"),
            Refused("*92840103#"),
        }});
}

// --- Slots 188 and 189 -------------------------------------------------------------------------

Place Table616(std::size_t a, std::size_t b, std::size_t byte) {
    // With both a and b counted from 1, a = 7, b = 20 gives 262 * 6 + 12 * 19 = 1800. The type
    // sits at byte 0 and the digits at byte 1.
    return T(
        "*616 table", [](DataImage& i, std::size_t o) { return TableByte(i.table_616, o); },
        262 * (a - 1) + 12 * (b - 1) + byte);
}

TEST_F(HandlerCheck, TypesAndDigits) {
    // Row 6 at offset 12 * 19 is the type byte of a = 07, b = 20, which is what the refused show
    // of *6160720# reads.
    state->image.table_616[6][12 * 19] = 0x0D;  // a type no entry can make
    // The type is expected under mask 0x0F. Two digits share byte 1 with the second digit in the
    // high nibble, so 3, 4 gives 0x43, while a lone digit 5 gives 0x05. A type that takes no
    // digits zeroes byte 1.
    Run(Case{"*616",
             {},
             {
                 Stored("*61601020234#", "616=01,02-02,3,4P",
                        {{Table616(1, 2, 0), 0x0F, 2}, {Table616(1, 2, 1), 0xFF, 0x43}}),
                 Shown("*6160102#", "616=01,02-02,3,4c"),
                 Stored("*616010207#", "616=01,02-07,P",
                        {{Table616(1, 2, 0), 0x0F, 7}, {Table616(1, 2, 1), 0xFF, 0}}),
                 Shown("*6160102#", "616=01,02-07,,c"),
                 Stored("*6160102125#", "616=01,02-12,5,P",
                        {{Table616(1, 2, 0), 0x0F, 12}, {Table616(1, 2, 1), 0xFF, 0x05}}),
                 Shown("*6160102#", "616=01,02-12,5,c"),
                 Refused("*6160102073#"),  // type 7 takes no digit
                 Refused("*6160102027#"),
                 Refused("*616010202#"),  // type 2 needs both
                 Refused("*6160102135#"), Refused("*6160102005#"), Refused("*6160821015#"),
                 Refused("*6160121015#"),
                 Refused("*6160720#"),  // the stored type 13 has no form
                 Refused("*6160103#"),  // type 0: never set
             }});
    // Unlike *616, the digits are expected in two places in block 150, at bytes 253 and 328, with
    // the type's low nibble at 252. A lone digit is checked only in the low nibble of each copy.
    Run(Case{
        "*601",
        {},
        {
            Stored("*601030234#", "601=03-02,3,4P",
                   {{B(150, 252), 0x0F, 2}, {B(150, 253), 0xFF, 0x43}, {B(150, 328), 0xFF, 0x43}}),
            Shown("*60103#", "601=03-02,3,4c"),
            // A type without digits keeps both digit bytes as they are.
            Stored("*6010307#", "601=03-07,P", {{B(150, 252), 0x0F, 7}}),
            Shown("*60103#", "601=03-07,,c"),
            Stored("*60103015#", "601=03-01,5,P",
                   {{B(150, 252), 0x0F, 1}, {B(150, 253), 0x0F, 5}, {B(150, 328), 0x0F, 5}}),
            Shown("*60103#", "601=03-01,5,c"),
            Refused("*60103073#"),
            Refused("*60108015#"),
            Refused("*60100015#"),
            Refused("*60108#"),
        }});
}

// --- Slots 180 and 181: no command reaches them
// ---------------------------------------------------

std::vector<CommandDescriptor> UnreachedCommands() {
    // The typed lines below fit each pair read as the fewest and most digits of a field. Slot 180
    // takes a 3-digit first key, a second key of 0 to 3 digits and one data digit. Slot 181 takes
    // a 1-digit key.
    return {
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 180}),
        Describe({.keys = {{1, 1}}, .data = {{1, 1}, {4, 4}, {0, 16}}, .reentry = 1, .slot = 181}),
    };
}

TEST_F(UnreachedSlotTest, PortBitsOverAWideRange) {
    UseOwnTable(UnreachedCommands());
    // The lines begin with 000 or 001, and these tests use them to pick the first or second
    // descriptor of the table installed just above.
    EXPECT_EQ(Store("000=101,-1"), kHandlerAccepted);
    EXPECT_EQ(At(129, 0), 0x01);
    EXPECT_EQ(Show("000=101,-").text, "1");
    // The expected bytes give each port code one bit, bit (c - 1) % 8 of byte (c - 1) / 8. Codes
    // 65-68 therefore fill the low four bits of byte 8, and the range 101-148 sets bytes 0, 1, 4,
    // 8, 9 and 12 to 0x0F.
    EXPECT_EQ(Store("000=101,148-1"), kHandlerAccepted);
    // Port codes 1-4, 9-12, 33-36, 65-68, 73-76 and 97-100.
    const std::vector<std::uint8_t> expected{0x0F, 0x0F, 0, 0, 0x0F, 0, 0, 0,
                                             0x0F, 0x0F, 0, 0, 0x0F, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(At(129, i), expected[i]) << i;
    EXPECT_EQ(Store("000=137,140-0"), kHandlerAccepted);
    // Positions 137-140 map to codes 65-68, so clearing them is expected to empty byte 8 while 148
    // (code 100, in byte 12) still shows 1.
    EXPECT_EQ(At(129, 8), 0x00);
    EXPECT_EQ(Show("000=137,-").text, "0");
    EXPECT_EQ(Show("000=148,-").text, "1");
    // Position 113 lies between the two spans, 101-112 and 137-148, that the expected bits cover,
    // and it is refused. Value 2 is refused because each code holds a single bit.
    EXPECT_EQ(Store("000=113,-1"), kHandlerRejected);
    EXPECT_EQ(Store("000=101,-2"), kHandlerRejected);
    EXPECT_EQ(Show("000=101,148-").result, kHandlerRejected);
}

// Its entries would lie at bytes 96-127 of a block of 96 bytes: every unit is refused and
// nothing past the block is touched.
TEST_F(UnreachedSlotTest, UnitDigitsLieOutsideTheirBlockAndAreRefused) {
    UseOwnTable(UnreachedCommands());
    for (char a = '1'; a <= '8'; ++a) {
        std::vector<std::size_t> changed;
        // changed collects the offsets that differ after the store, so an empty vector means no
        // byte of the image moved, including none past the 96-byte block.
        EXPECT_EQ(StoreAndDiff(std::string("001=") + a + "-2,1234", changed), kHandlerRejected);
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(Show(std::string("001=") + a + "-").result, kHandlerRejected);
    }
    EXPECT_EQ(Store("001=9-2,1234"), kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
