// The per-port commands of slots 70-79 that are not rows of a shape (*140, *707, the *351
// numbers, the *009 counters), typed on a started image; *009's notices typed key by key; slot
// 76's sub-types without a command and the display reload of its sub-type 1.
#include "tests/programming/keypad_test_support.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Only a name that groups the per-port tests; it adds nothing to HandlerCheck.
class PortRangeCheck : public HandlerCheck {};

TEST_F(PortRangeCheck, TwoValuesOfStarOneFourZero) {
    // Bytes 20 and 28 of the port take the values in their low three bits (mask 07). With a single
    // value, the second takes the first, so 1 writes 1 into both bytes.
    Run(Case{"one position, the second value taking the first",
             {},
             {
                 Stored("*140101#1#", "140=101,-1,P",
                        EachPort(101, 101, &Port1, {{20, 1}, {28, 1}}, 0x07)),
                 Shown("*140101##", "140=101,-1,1c"),
                 Stored("*140137#25#", "140=137,-2,5P",
                        EachPort(137, 137, &Port1, {{20, 2}, {28, 5}}, 0x07)),
                 Shown("*140137##", "140=137,-2,5c"),
             }});
    // A range writes the same pair into each port it covers, and a show then names one position.
    Run(Case{"a range over both banks; the positions between them have no port",
             {},
             {
                 Stored("*14010114846#", "140=101,148-4,6P",
                        EachPort(101, 148, &Port1, {{20, 4}, {28, 6}}, 0x07)),
                 Shown("*140148##", "140=148,-4,6c"),
                 Stored("*14010213703#", "140=102,137-0,3P",
                        EachPort(102, 137, &Port1, {{20, 0}, {28, 3}}, 0x07)),
             }});
    Run(Case{"refused",
             {},
             {
                 Refused("*1401121014#"),  // last below first
                 Refused("*140113#1#"),    // no such position
                 Refused("*140000#1#"),
                 Refused("*140101#7#"),  // value above 6
                 Refused("*140101#17#"),
                 Refused("*140101112#"),  // a range has no show
                 Refused("*140149##"),
             }});
}

TEST_F(PortRangeCheck, StarSevenZeroSevenLinksPorts) {
    // Ports 101-104 get the code of position 105, which is 9, in byte 14, and a show gives the
    // position back. A single-port 000 zeroes the byte. Positions 137 and 113 are refused as the
    // second position.
    Run(Case{"*707: a second position's code in byte 14",
             {},
             {
                 Stored("*707101104105#", "707=101,104-105P",
                        EachPort(101, 104, &Port1, {{14, 9}}, 0xFF)),
                 Shown("*707103##", "707=103,-105c"),
                 Stored("*707101#000#", "707=101,-000P", {{Port1(1, 14), 0xFF, 0}}),
                 Refused("*707101#137#"),
                 Refused("*707101#113#"),
             }});
}

TEST_F(PortRangeCheck, StarZeroZeroNineClearsCounters) {
    // The counters of the ports 101-112 start with all four bytes at 0x11, which shows as 017.
    for (std::uint8_t code : PortCodes(101, 112)) state->image.counters_009[code - 1u].fill(0x11);
    // Expects the four counter bytes of one port code, from 4*(code-1) of counters_009, to become
    // 0.
    auto counters = [](std::uint8_t code) {
        std::vector<Change> changes;
        for (std::size_t b = 0; b < 4; ++b) {
            changes.push_back(
                {T(
                     "*009 counters",
                     [](DataImage& i, std::size_t o) { return TableByte(i.counters_009, o); },
                     4u * (code - 1u) + b),
                 0xFF, 0});
        }
        return changes;
    };
    std::vector<Change> range;
    for (std::uint8_t code : PortCodes(102, 104)) {
        for (const Change& c : counters(code)) range.push_back(c);
    }
    // Only 00 is taken, clearing one port or each port of a range. Position 137 and 000 are
    // refused, and so is a range given without a value.
    Run(Case{"one port and a range",
             {},
             {
                 Shown("*009101##", "009=101,-017,017,017,017c"),
                 Stored("*009101#00#", "009=101,-00P", counters(1)),
                 Shown("*009101##", "009=101,-000,000,000,000c"),
                 Stored("*00910210400#", "009=102,104-00P", range),
                 Refused("*009105#01#"),
                 Refused("*00910510401#"),
                 Refused("*009137#00#"),
                 Refused("*009000#00#"),
                 Refused("*009101104#"),
             }});
}

// Fills the counters of codes 9 and 10 with 7, so the notice cases have something to clear.
void Counters009Set(ProgrammingState& state) {
    state.image.counters_009[8].fill(7);
    state.image.counters_009[9].fill(7);
}

// The notices travel in the key input block, which the case runner does not see.
TEST(PortCounterNotice, OneClearedPortIsNamedARangeIsCounted) {
    // A single cleared port ends in a terminal notice, and a range in a ports-cleared outcome. A
    // refused store is only taken.
    const KeySequence cases[] = {
        {"one port", nullptr, "*009105#00#", "009=105,-00P", 12, 32, 1, kOutcomeTerminalNotice},
        {"a range", nullptr, "*00910510600#", "009=105,106-00P", 15, 32, 1, kOutcomePortsCleared},
        {"refused", nullptr, "*009105#01#", "--P", 0, 0, 1, kOutcomeTaken},
    };
    for (const KeySequence& c : cases) {
        // Each case runs alone, with the built-in handlers and the counter setup switched on.
        KeySequence built_in = c;
        built_in.built_in_handlers = true;
        built_in.setup = &Counters009Set;
        const KeySequence one[] = {built_in};
        RunKeySequences(one);
    }
    // A bare driver exposes key_input: clearing position 105 names terminal 9 there and zeroes
    // counter entry 8.
    KeypadDriver keypad(nullptr, false);
    Counters009Set(keypad.state());
    keypad.Type("*009105#00#");
    EXPECT_EQ(keypad.state().key_input.notice_terminal, 9);
    EXPECT_EQ(keypad.state().image.counters_009[8], (std::array<std::uint8_t, 4>{}));
}

// Slot 76's sub-types 1-3 have no command; a table of the test's own reaches them.
class PortOptionTest : public HandlerTest {};

TEST_F(PortOptionTest, SubTypesWithoutACommand) {
    // Keys 000, 001 and 002 of this table reach sub-types 1, 2 and 3 in that order.
    const CommandTable table = TableOfGroupZero({
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 76, .sub = 1}),
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 76, .sub = 2}),
        Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 1, .slot = 76, .sub = 3}),
    });
    UseTable(table);
    int reloads = 0;
    // Counts display-character reloads. Only the sub-type 1 store over four ports gives the 224,
    // and no later store adds to it.
    state->display_characters.hook = [&](std::uint8_t, std::uint8_t) { ++reloads; };
    EXPECT_EQ(Store("000=101,104-3"), kHandlerAccepted);
    // Sub-type 1 keeps the value in the low two bits of block 52 byte 12*(c-1)+10.
    for (std::uint8_t code : {1, 2, 3, 4}) EXPECT_EQ(At(52, 12 * (code - 1) + 10) & 0x03, 3);
    EXPECT_EQ(reloads, 224);
    EXPECT_EQ(Store("001=137,-2"), kHandlerAccepted);
    // Sub-type 2 uses byte 9 of the same 12-byte entries. Position 137 is code 65, hence byte
    // 12*64+9.
    EXPECT_EQ(At(52, 12 * 64 + 9) & 0x03, 2);
    EXPECT_EQ(Show("001=137,-").text, "2");
    EXPECT_EQ(Store("002=112,-1"), kHandlerAccepted);
    // Sub-type 3 writes port_options[35][1] for position 112, which is code 36. It refuses value
    // 2, and sub-type 1 refuses position 137.
    EXPECT_EQ(Image().port_options[35][1] & 0x03, 1);
    EXPECT_EQ(Store("002=112,-2"), kHandlerRejected);
    EXPECT_EQ(Store("000=137,-1"), kHandlerRejected);
    EXPECT_EQ(reloads, 224);
}

class NumberTableCheck : public HandlerCheck {};

// Entry e owns the four bytes from 4*(e-1) of numbers_351, holding the number as packed digits.
Place Number351(std::size_t entry, std::size_t byte) {
    return T(
        "*351 numbers", [](DataImage& i, std::size_t o) { return TableByte(i.numbers_351, o); },
        4 * (entry - 1) + byte);
}
// In block 97 the same entry keeps the port code at byte +2 and the flag in bit 0 of byte +3.
Place PortFlag351(std::size_t entry, std::size_t byte) {
    return B(97, 4 * (entry - 1) + byte);
}
// Builds the six changes of one entry: port code, flag bit and four number bytes. An empty number
// means all four bytes are zero.
std::vector<Change> Entry351(std::size_t entry, std::uint8_t code, std::uint8_t flag,
                             std::array<std::uint8_t, 4> number) {
    std::vector<Change> changes{{PortFlag351(entry, 2), 0xFF, code},
                                {PortFlag351(entry, 3), 0x01, flag}};
    for (std::size_t b = 0; b < 4; ++b) changes.push_back({Number351(entry, b), 0xFF, number[b]});
    return changes;
}

TEST_F(NumberTableCheck, StarThreeFiveOne) {
    // Entry 01 with position 101 (code 1), flag 1 and 1234 stores 12 34 00 00.
    Run(Case{
        "store, flag and duplicate rules",
        {},
        {
            Shown("*35101#", "351=01-000,0,c"),
            Stored("*3510110111234#", "351=01-101,1,1234P", Entry351(1, 1, 1, {0x12, 0x34, 0, 0})),
            Shown("*35101#", "351=01-101,1,1234c"),
            // The flag moves to the new entry of the same port.
            Stored("*3510310115678#", "351=03-101,1,5678P",
                   [] {
                       auto c = Entry351(3, 1, 1, {0x56, 0x78, 0, 0});
                       // Entry 01 keeps its port and number but loses its flag.
                       c.push_back({PortFlag351(1, 3), 0x01, 0});
                       return c;
                   }()),
            // The same number in another entry takes it out of the first one.
            Stored("*3510213705678#", "351=02-137,0,5678P",
                   [] {
                       auto c = Entry351(2, 65, 0, {0x56, 0x78, 0, 0});
                       // Entry 03 held 5678, so it is cleared whole, port and flag included.
                       for (const Change& x : Entry351(3, 0, 0, {})) c.push_back(x);
                       return c;
                   }()),
            Shown("*35103#", "351=03-000,0,c"),
        }});
}

TEST_F(NumberTableCheck, StarThreeFiveOneClears) {
    // Entries 04 and 05 are stored first. 000 then clears entry 04, and entry 00 clears the rest,
    // here only entry 05.
    Run(Case{"clearing",
             {"*3510410111111#", "*3510510102222#"},
             {
                 Stored("*35104000#", "351=04-000,P", Entry351(4, 0, 0, {})),
                 Stored("*351000000#", "351=00-000,0,P", Entry351(5, 0, 0, {})),
             }});
}

TEST_F(NumberTableCheck, StarThreeFiveOneRefuses) {
    // Entries run 01-12 and exactly four digits are counted. Position 113 is refused, as is a show
    // of 13 or 00.
    Run(Case{"refused",
             {},
             {
                 Refused("*351011011123#"),    // three digits where four are counted
                 Refused("*35101101112345#"),  // five
                 Refused("*3510010111234#"),   // entry 00 stores nothing
                 Refused("*3511310111234#"),
                 Refused("*3510111311234#"),
                 Refused("*3510100011234#"),  // no port
                 Refused("*35113#"),
                 Refused("*35100#"),
             }});
}

}  // namespace
}  // namespace qzs::testing
