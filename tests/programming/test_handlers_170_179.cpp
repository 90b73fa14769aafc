// Slots 170-179: the unit address pairs and the network-port records typed on a started image
// through the command bridge, and the slots that no command reaches through a table of the
// test's own.
#include <string>
#include <vector>

#include "programming/port_codecs.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Units count from 1, and each takes kUnitEntryBytes of unit_entry_table; Unit(3, 1) is offset
// 2*kUnitEntryBytes+1.
Place Unit(unsigned unit, std::size_t byte) {
    return T(
        "UnitEntryTable",
        [](DataImage& i, std::size_t o) { return TableByte(i.unit_entry_table, o); },
        kUnitEntryBytes * (unit - 1) + byte);
}
// The status table uses the same stride but only the first byte of each unit.
Place Status(unsigned unit) {
    return T(
        "UnitStatusTable",
        [](DataImage& i, std::size_t o) { return TableByte(i.unit_status_table, o); },
        kUnitEntryBytes * (unit - 1));
}
// The record of the network port at a position 137-148.
Place Port(unsigned position, std::size_t byte) {
    // A position minus 100 goes through MapSlotCodeWide, and port 65 is record 0. Position 141
    // gives port 73, which is record 8.
    const unsigned port = MapSlotCodeWide(static_cast<std::uint8_t>(position - 100));
    return T(
        "IpPortRecords",
        [](DataImage& i, std::size_t o) { return TableByte(i.ip_port_records, o); },
        kIpPortRecordBytes * (port - 65) + byte);
}

// --- Slots 170, 171 and 175: unit pairs --------------------------------------------------------

// A fresh image has every unit in use with number 0 and code 0.
TEST_F(HandlerCheck, UnitCodesStayUniqueAmongUnitsInUse) {
    std::vector<Change> units1to6;
    // These writes are expected only once units 2-6 are out of use. The range then writes code 5
    // into the low five bits of byte 0 of each unit.
    for (unsigned u = 1; u <= 6; ++u) units1to6.push_back({Unit(u, 0), 0x1F, 5});
    // Codes run 0-31, so 32 is refused. Position 112 lands on unit 10, while 107 and 113 are
    // refused, as are reversed ranges and partly typed range ends.
    Run(Case{"*9500",
             {},
             {
                 Stored("*9500101#05#", "9500=101,-05P", {{Unit(1, 0), 0x1F, 5}}),
                 Shown("*9500101##", "9500=101,-05c"),
                 // Unit 2 would share (0, 5) with unit 1.
                 Refused("*9500102#05#"),
                 // Units 1 and 2 of one range would share their new pair with each other.
                 Refused("*950010110205#"),
                 Stored("*9500112#31#", "9500=112,-31P", {{Unit(10, 0), 0x1F, 31}}),
                 Shown("*9500112##", "9500=112,-31c"),
                 Refused("*9500107#05#"),
                 Refused("*9500113#05#"),
                 Refused("*9500000#05#"),
                 Refused("*9500101#32#"),
                 Refused("*950010610105#"),
                 Refused("*950010110#05#"),
                 Refused("*9500101106##"),
                 // Units 2-6 out of use: only unit 1 of the range counts.
                 Stored("*950210299#", "9502=102-99P", {{Status(2), 0xFF, 99}}),
                 Stored("*950210399#", "9502=103-99P", {{Status(3), 0xFF, 99}}),
                 Stored("*950210499#", "9502=104-99P", {{Status(4), 0xFF, 99}}),
                 Stored("*950210599#", "9502=105-99P", {{Status(5), 0xFF, 99}}),
                 Stored("*950210699#", "9502=106-99P", {{Status(6), 0xFF, 99}}),
                 Stored("*950010110605#", "9500=101,106-05P", units1to6),
             }});
}

TEST_F(HandlerCheck, UnitValuesAndNumbers) {
    // *9501 writes bits 5-7 of byte 1, so 3 becomes 0x60 and 8 is refused. *9502 writes the low
    // five bits of byte 1. A number of 99 instead writes 99 to the status byte and zeroes those
    // bits, taking the unit out of use. Any other number writes status 0, as 31 does at the end.
    // Unit 4 can take 07 only after unit 3 has gone out of use, and after that unit 3 cannot take
    // 07 back.
    Run(Case{
        "*9501, *9502",
        {},
        {
            Stored("*9501101#3#", "9501=101,-3P", {{Unit(1, 1), 0xE0, 0x60}}),
            Shown("*9501101##", "9501=101,-3c"),
            Refused("*9501102#3#"),
            Refused("*9501101#8#"),
            // Units below the first compare their number's low five bits only.
            Refused("*95011091122#"),
            Stored("*950210307#", "9502=103-07P", {{Unit(3, 1), 0x1F, 7}}),
            Shown("*9502103#", "9502=103-07c"),
            Refused("*950210407#"),
            Refused("*950210332#"),
            Refused("*950210707#"),
            Stored("*950210399#", "9502=103-99P", {{Status(3), 0xFF, 99}, {Unit(3, 1), 0x1F, 0}}),
            Shown("*9502103#", "9502=103-99c"),
            // Unit 3 out of use no longer holds its pair.
            Stored("*950210407#", "9502=104-07P", {{Unit(4, 1), 0x1F, 7}}),
            Refused("*950210400#"),
            Refused("*950210307#"),
            Stored("*950210331#", "9502=103-31P", {{Status(3), 0xFF, 0}, {Unit(3, 1), 0x1F, 31}}),
        }});
}

// --- Slot 176: *9521 ---------------------------------------------------------------------------

TEST_F(HandlerCheck, NetworkPortNumbers) {
    // 123456789 = 0x075BCD15, least significant byte first.
    const std::vector<Change> number137{{Port(137, 0), 0xFF, 0x15},
                                        {Port(137, 1), 0xFF, 0xCD},
                                        {Port(137, 2), 0xFF, 0x5B},
                                        {Port(137, 3), 0xFF, 0x07},
                                        {Port(137, 13), 0x80, 0x80}};
    // Storing port 141's number on 137 clears 141's four number bytes and bit 7 of its byte 13.
    // Bytes 0-3 hold the number least significant byte first, and bit 7 marks that a number is
    // set.
    std::vector<Change> moved = number137;
    for (std::size_t b = 0; b < 4; ++b) moved.push_back({Port(141, b), 0xFF, 0});
    moved.push_back({Port(141, 13), 0x80, 0});
    // The largest number taken is 268435455 (0x0FFFFFFF), and 268435456 is refused. Storing a
    // number a port already holds writes nothing, and 0 clears the number so the show is empty.
    Run(Case{"*9521",
             {},
             {
                 Shown("*9521137#", "9521=137-c"),
                 Refused("*952113712345678#"),
                 Refused("*9521137268435456#"),
                 Refused("*9521101123456789#"),
                 Refused("*9521000123456789#"),
                 Stored("*9521141123456789#", "9521=141-123456789P",
                        {{Port(141, 0), 0xFF, 0x15},
                         {Port(141, 1), 0xFF, 0xCD},
                         {Port(141, 2), 0xFF, 0x5B},
                         {Port(141, 3), 0xFF, 0x07},
                         {Port(141, 13), 0x80, 0x80}}),
                 // The number moves from port 141 to port 137.
                 Stored("*9521137123456789#", "9521=137-123456789P", moved),
                 Shown("*9521137#", "9521=137-123456789c"),
                 Shown("*9521141#", "9521=141-c"),
                 Stored("*9521137123456789#", "9521=137-123456789P", {}),
                 Stored("*95211370#", "9521=137-0P",
                        {{Port(137, 0), 0xFF, 0},
                         {Port(137, 1), 0xFF, 0},
                         {Port(137, 2), 0xFF, 0},
                         {Port(137, 3), 0xFF, 0},
                         {Port(137, 13), 0x80, 0}}),
                 Shown("*9521137#", "9521=137-c"),
                 Stored("*9521148268435455#", "9521=148-268435455P",
                        {{Port(148, 0), 0xFF, 0xFF},
                         {Port(148, 1), 0xFF, 0xFF},
                         {Port(148, 2), 0xFF, 0xFF},
                         {Port(148, 3), 0xFF, 0x0F},
                         {Port(148, 13), 0x80, 0x80}}),
             }});
}

// A record whose number goes switches its terminal off when the first terminal of its group of
// four is switched off.
TEST_F(HandlerCheck, NetworkPortNumberLeavesItsTerminalWithItsGroup) {
    // Port 73 (position 141) is record 8: group terminal 9, own terminal 73.
    auto off = [&](unsigned t) {
        // A terminal counts as off when its first two attribute bytes are both 0xFF.
        const TerminalRecord* r = FindTerminal(state->terminals, t);
        return r->attributes[0] == 0xFF && r->attributes[1] == 0xFF;
    };
    ASSERT_EQ(RunCommandForResult(*state, 1, "*9521141123456789#").result, CommandResult::kStored);
    // Terminal 9 is still on, so record 8 losing its number here leaves terminal 73 on.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*9521137123456789#").result, CommandResult::kStored);
    EXPECT_FALSE(off(73));
    // Switches off terminal 9, the group terminal of record 8, the same way off() tests for.
    FindTerminal(state->terminals, 9)->attributes[0] = 0xFF;
    FindTerminal(state->terminals, 9)->attributes[1] = 0xFF;
    ASSERT_EQ(RunCommandForResult(*state, 1, "*9521141123456789#").result, CommandResult::kStored);
    EXPECT_FALSE(off(73));
    // Terminal 65 stays on because record 0's group terminal 1 is on.
    EXPECT_FALSE(off(65));  // record 0's group terminal 1 is on
    // Record 8 loses its number again with terminal 9 now off, so terminal 73 goes off.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*9521137123456789#").result, CommandResult::kStored);
    EXPECT_TRUE(off(73));
    // Clearing port 74's number (record 9) does the same to terminal 74.
    EXPECT_FALSE(off(74));
    // Position 142 is record 9. It shares group terminal 9, so clearing its number switches
    // terminal 74 off.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*95211420#").result, CommandResult::kStored);
    EXPECT_TRUE(off(74));
}

// --- Slots 178 and 179: *9530, *9523 ------------------------------------------------------------

TEST_F(HandlerCheck, NetworkPortCodesOverARange) {
    std::vector<Change> all;
    for (unsigned p = 137; p <= 148; ++p) all.push_back({Port(p, 15), 0xFF, 0x24});
    // Byte 15 of each port takes 00, 12 and 24 but refuses 09, 10 and 25. A range writes every
    // port from 137 to 148. Positions outside 137-148, reversed or partly typed ranges, and a show
    // of a range are refused.
    Run(Case{"*9530",
             {},
             {
                 Stored("*9530137#12#", "9530=137,-12P", {{Port(137, 15), 0xFF, 0x12}}),
                 Shown("*9530137##", "9530=137,-12c"),
                 Refused("*9530137#09#"),
                 Refused("*9530137#10#"),
                 Refused("*9530137#25#"),
                 Refused("*9530101#12#"),
                 Refused("*953010113712#"),
                 Refused("*953013711212#"),
                 Refused("*953014813712#"),
                 Refused("*953013714#12#"),
                 Stored("*953013714824#", "9530=137,148-24P", all),
                 Shown("*9530148##", "9530=148,-24c"),
                 Refused("*9530137148##"),
                 Stored("*9530140#00#", "9530=140,-00P", {{Port(140, 15), 0xFF, 0x00}}),
                 Refused("*9530237#00#"),
             }});
}

TEST_F(HandlerCheck, NetworkPortDigitsOverARange) {
    // Two digits go into each of bytes 11-12. A 0 digit is written as nibble A, so 50 becomes
    // 0x5A, 0x00, and a lone 0 clears the field so it shows empty. A range writes byte 11 of each
    // port.
    Run(Case{"*9523",
             {},
             {
                 Stored("*9523137#1234#", "9523=137,-1234P",
                        {{Port(137, 11), 0xFF, 0x12}, {Port(137, 12), 0xFF, 0x34}}),
                 Shown("*9523137##", "9523=137,-1234c"),
                 Stored("*9523137#50#", "9523=137,-50P",
                        {{Port(137, 11), 0xFF, 0x5A}, {Port(137, 12), 0xFF, 0x00}}),
                 Shown("*9523137##", "9523=137,-50c"),
                 Stored("*952313713877#", "9523=137,138-77P",
                        {{Port(137, 11), 0xFF, 0x77}, {Port(138, 11), 0xFF, 0x77}}),
                 Stored("*95231371380#", "9523=137,138-0P",
                        {{Port(137, 11), 0xFF, 0x00}, {Port(138, 11), 0xFF, 0x00}}),
                 Shown("*9523138##", "9523=138,-c"),
                 Refused("*952313713#5#"),
                 Refused("*9523101#5#"),
                 Refused("*9523101137#5#"),
             }});
}

// --- Slots that no command reaches -------------------------------------------------------------

TEST_F(HandlerTest, UnitAndPortSlotsWithoutACommand) {
    // *000 has a one-digit key and eight hex digits. *001 has a position and a five-digit code.
    // *002-*004 reach slots 172, 179 and 173 with a position and an optional second one.
    const CommandTable table = TableOfGroupZero({
        Describe({.keys = {{1, 1}}, .data = {{8, 8}}, .reentry = 1, .slot = 174}),          // *000
        Describe({.keys = {{3, 3}}, .data = {{5, 5}}, .reentry = 1, .slot = 177}),          // *001
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 172}),  // *002
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 179}),  // *003
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 173}),  // *004
    });
    UseTable(table);
    std::vector<std::size_t> changed;

    // Key 2's eight hex digits fill bytes 4-7 of block 78, two digits per byte. Key 3, a non-hex G
    // and a seven-digit value are refused.
    EXPECT_EQ(Store("000=2-0123ABCD"), kHandlerAccepted);
    EXPECT_EQ(At(78, 4), 0x01);
    EXPECT_EQ(At(78, 7), 0xCD);
    EXPECT_EQ(Show("000=2-").text, "0123ABCD");
    for (const char* refused : {"000=3-0123ABCD", "000=1-0123ABCG", "000=1-0123ABC"}) {
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty());
    }

    // A five-digit code stands on one network port only.
    EXPECT_EQ(Store("001=138-12345"), kHandlerAccepted);
    EXPECT_EQ(Show("001=138-").text, "12345");
    // Storing the code on 137 takes it off 138, so 138 then shows empty.
    EXPECT_EQ(Store("001=137-12345"), kHandlerAccepted);
    EXPECT_EQ(Show("001=137-").text, "12345");
    EXPECT_EQ(Show("001=138-").text, "");
    EXPECT_EQ(Store("001=101-12345"), kHandlerRejected);
    EXPECT_EQ(Store("001=137-1234"), kHandlerRejected);

    // Positions read by ParseZeroPosition name no unit or port: "000" changes nothing.
    for (const char* taken : {"002=000,-1", "003=000,-5", "004=000,-2"}) {
        EXPECT_EQ(StoreAndDiff(taken, changed), kHandlerAccepted) << taken;
        EXPECT_TRUE(changed.empty());
    }
    // These are refused even where 000 with another value is accepted.
    for (const char* refused : {"002=101,-1", "002=000,-4", "003=137,-5", "004=000,-3"}) {
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty());
    }
    // A show of position 000 is refused although a store of it is taken.
    EXPECT_EQ(Show("002=000,-").result, kHandlerRejected);
    EXPECT_EQ(Show("003=000,-").result, kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
