// Slots 10 and 16-19: the shared option handlers, the one-hot tables and the digit counts, typed
// on a started image through the command bridge (slot 11's flags, slot 14's port codes and the
// fields of slots 10 and 17 are rows of the shape tests).
#include <string>
#include <vector>

#include "handlers/handler_support.h"
#include "programming/port_codecs.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Names a byte of the image's copy_080 table rather than a block byte, so an expected change of
// *080 can cover the mirror. Key k is offset k - 1: key 1 is offset 0, key 3 offset 2 and key 7
// offset 6 in the tests below.
Place Copy080(std::size_t offset) {
    return T(
        "*080 copy", [](DataImage& i, std::size_t o) { return TableByte(i.copy_080, o); }, offset);
}

// --- Slot 16: one digit into a field (slots 10 and 17 are rows of the shape tests) ------------

const std::vector<FieldCase> kFieldCases{
    {"9312", B(20, 17), 0, 3, 0, 7}, {"157", B(3, 4), 5, 3, 0, 7},   {"158", B(3, 5), 5, 3, 0, 7},
    {"712", B(3, 32), 5, 3, 1, 7},   {"602", B(3, 15), 0, 3, 0, 7},  {"670", B(3, 2), 0, 3, 0, 7},
    {"9218", B(3, 23), 0, 3, 1, 7},  {"053", B(55, 17), 0, 3, 0, 7}, {"055", B(55, 20), 0, 3, 0, 7},
    {"056", B(55, 18), 0, 3, 0, 7},  {"057", B(55, 19), 0, 3, 0, 7}, {"062", B(55, 14), 0, 3, 0, 7},
    {"054", B(55, 18), 4, 3, 0, 7},  {"063", B(55, 14), 4, 3, 0, 7}, {"848", B(55, 8), 4, 3, 0, 7},
    {"9533", B(78, 8), 4, 3, 1, 7},  {"058", B(80, 34), 4, 3, 0, 7}, {"059", B(80, 34), 0, 3, 0, 7},
    {"077", B(80, 35), 0, 4, 0, 7},  {"038", B(3, 18), 0, 4, 0, 7},
};

// Every row of kFieldCases goes through the same range check, so another one-digit field is
// covered by adding a row rather than a test.
TEST_F(HandlerCheck, OptionFieldsStoreAndShowTheirRange) {
    for (const FieldCase& c : kFieldCases) Run(FieldRangeCase(c));
}

TEST_F(HandlerCheck, OptionFieldsThatShareAByteKeepTheOtherField) {
    // *345 and *341 share block 3 byte 20. Storing 9 lands as 0x90 under mask 0xF0 and storing 2
    // as 0x02 under 0x0F, and *345 still shows 9 after *341's store, so neither store touched the
    // other nibble. *064 and *065 do the same with bits 0-2 and 4-6 of block 55 byte 16.
    Run(Case{"*345 and *341",
             {},
             {
                 Stored("*3459#", "345=9P", {{B(3, 20), 0xF0, 0x90}}),
                 Stored("*3412#", "341=2P", {{B(3, 20), 0x0F, 0x02}}),
                 Shown("*345#", "345=9c"),
                 Stored("*0643#", "064=3P", {{B(55, 16), 0x07, 0x03}}),
                 Stored("*0653#", "065=3P", {{B(55, 16), 0x70, 0x30}}),
                 Shown("*064#", "064=3c"),
                 Refused("*0646#"),
                 Refused("*0558#"),
                 Refused("*7120#"),
             }});
}

// *121 keeps one dial digit in the low nibble of the byte whose bits 5-7 are *158's.
TEST_F(HandlerCheck, DialDigitOptionKeepsTheHighNibble) {
    // With *158 set to 5 first, bits 5-7 hold 0xA0, and digit 0 is kept as nibble 10, so the whole
    // byte becomes 0xAA. Storing 7 then touches only the low nibble (0x07 under 0x0F), and *158
    // still shows 5 afterwards.
    Run(Case{"*121",
             {"*1585#"},
             {
                 Stored("*1210#", "121=0P", {{B(3, 5), 0xFF, 0xAA}}),
                 Shown("*121#", "121=0c"),
                 Stored("*1217#", "121=7P", {{B(3, 5), 0x0F, 0x07}}),
                 Shown("*121#", "121=7c"),
                 Shown("*158#", "158=5c"),
             }});
}

TEST_F(HandlerCheck, DisplayOptionsReloadTheCharacterTable) {
    struct Reload {
        const char* keys;
        bool reloads;
    };
    // *322, *848, *038, *157 and *025 store without reloading, and *0646# is refused (see the
    // shared-byte test), so a refused store reloads nothing either.
    const std::vector<Reload> cases{
        {"*0643#", true},  {"*0653#", true},  {"*3223#", false}, {"*0646#", false},
        {"*0535#", true},  {"*0545#", true},  {"*0555#", true},  {"*0565#", true},
        {"*0575#", true},  {"*0625#", true},  {"*0635#", true},  {"*8485#", false},
        {"*0585#", true},  {"*0595#", true},  {"*0775#", true},  {"*0385#", false},
        {"*1575#", false}, {"*0258#", false},
    };
    int reloads = 0;
    // The hook counts each call the character-table reload makes. A reloading command must call it
    // exactly 224 times, and any other command not at all.
    state->display_characters.hook = [&](std::uint8_t, std::uint8_t) { ++reloads; };
    for (const Reload& c : cases) {
        SCOPED_TRACE(c.keys);
        // Reset for each command so that a count left by the previous key sequence does not reach
        // the next expectation.
        reloads = 0;
        RunCommandForResult(*state, 1, c.keys);
        EXPECT_EQ(reloads, c.reloads ? 224 : 0);
    }
}

TEST_F(HandlerCheck, WorkAreaIsClearedByZeroOverZero) {
    // *038's nibble is 5 after this store, so the first 0 below changes the value and the second
    // repeats it.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*0385#").result, CommandResult::kStored);
    WorkArea038& area = state->image.work_area_038;
    // Marks are placed in the byte area and in both counter arrays, so the clear can be seen in
    // each of the three parts.
    area.bytes[17599] = 1;
    area.word_counters[1] = 0x1234;
    area.byte_counters[3] = 7;
    // The nibble is 5: storing 0 leaves the area.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*0380#").result, CommandResult::kStored);
    EXPECT_EQ(area.bytes[17599], 1);
    // The nibble is 0 now: 0 again empties it.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*0380#").result, CommandResult::kStored);
    EXPECT_EQ(area.bytes[17599], 0);
    EXPECT_EQ(area.word_counters[1], 0);
    EXPECT_EQ(area.byte_counters[3], 0);
}

// Items that no command of the table uses, reached through a table of the test's own.
TEST_F(HandlerTest, OptionItemsWithoutACommand) {
    // The commands are numbered *000 to *005 in the order of the Describe entries, so each one
    // reaches a slot and sub that no real command uses.
    const CommandTable table = TableOfGroupZero({
        Describe({.data = {{1, 1}}, .slot = 16, .sub = 6}),   // *000 slot 16 no place
        Describe({.data = {{1, 1}}, .slot = 16, .sub = 13}),  // *001 block 20 byte 29
        Describe(
            {.data = {{1, 1}}, .slot = 17, .sub = 4, .pointer = 2}),  // *002 entry 65, modified
        Describe({.data = {{1, 1}}, .slot = 17, .sub = 11}),          // *003 no place
        Describe({.data = {{1, 1}}, .slot = 10, .sub = 1}),           // *004 block 20 byte 12
        Describe({.data = {{1, 1}}, .slot = 17, .sub = 2, .pointer = 60}),  // *005 entry 92: none
    });
    UseTable(table);
    std::vector<std::size_t> changed;
    // *000 has no place. 7 is accepted but changes no byte, 8 is refused, and its show is a single
    // blank.
    EXPECT_EQ(StoreAndDiff("000=7", changed), kHandlerAccepted);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(StoreAndDiff("000=8", changed), kHandlerRejected);
    const ShownText blank = Show("000=");
    EXPECT_EQ(blank.result, kHandlerAccepted);
    EXPECT_EQ(blank.text, " ");

    // The upper five bits are preset, so the store must keep them: 0xF8 with 5 in bits 0-2 gives
    // 0xFD.
    At(20, 29) = 0xF8;
    EXPECT_EQ(Store("001=5"), kHandlerAccepted);
    EXPECT_EQ(At(20, 29), 0xFD);
    EXPECT_EQ(Show("001=").text, "5");

    // The pointer entry takes the digit in its low nibble, and the same store sets the modified
    // flag.
    EXPECT_EQ(Store("002=9"), kHandlerAccepted);
    EXPECT_EQ(Image().first_pointer_area[2] & 0x0F, 9);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);

    // *003 and *005 have no place, so both the store and the show are refused and no byte changes.
    for (const char* command : {"003", "005"}) {
        EXPECT_EQ(StoreAndDiff(std::string(command) + "=1", changed), kHandlerRejected);
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(Show(std::string(command) + "=").result, kHandlerRejected);
    }

    // Bits 0-2 of block 20 byte 12 take 4, but 5 is refused.
    EXPECT_EQ(Store("004=4"), kHandlerAccepted);
    EXPECT_EQ(At(20, 12) & 0x07, 4);
    EXPECT_EQ(Store("004=5"), kHandlerRejected);
}

// --- Slot 18: one-hot tables -------------------------------------------------------------------

TEST_F(HandlerCheck, OneHotTablesHoldOneBitPerEntry) {
    // A digit d sets bit d - 1 of the entry's byte, and 0 clears the byte: 8 gives 0x80, 3 gives
    // 0x04 and 4 gives 0x08. Digit 9 is refused for *150 entry 1. *152 entry 1 refuses 2 and 3 but
    // takes 4, and *153 entry 2 refuses 2 but takes 3.
    Run(Case{"*150-*153",
             {},
             {
                 Stored("*15000#", "150=0-0P", {{B(9, 19), 0xFF, 0x00}}),
                 Shown("*1500#", "150=0-0c"),
                 Stored("*15018#", "150=1-8P", {{B(9, 10), 0xFF, 0x80}}),
                 Shown("*1501#", "150=1-8c"),
                 Stored("*15193#", "151=9-3P", {{B(9, 8), 0xFF, 0x04}}),
                 Shown("*1519#", "151=9-3c"),
                 Refused("*15019#"),
                 Refused("*15212#"),
                 Refused("*15213#"),
                 Stored("*15214#", "152=1-4P", {{B(9, 30), 0xFF, 0x08}}),
                 Shown("*1521#", "152=1-4c"),
                 Refused("*15322#"),
                 Stored("*15323#", "153=2-3P", {{B(9, 21), 0xFF, 0x04}}),
                 Shown("*1532#", "153=2-3c"),
             }});
}

// --- Slot 19 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, DigitCountsOfKeysOneToSevenAreMirrored) {
    // The count is kept as digit minus 1 in bits 0-1, so 3 becomes 2, 1 becomes 0, 4 becomes 3 and
    // 2 becomes 1. 0 and 5 are refused because they do not fit. Keys 1-7 also write copy_080[key -
    // 1], while keys 0 and 8 write only block 14.
    Run(Case{"*080",
             {},
             {
                 Refused("*08000#"),
                 Refused("*08015#"),
                 // Key 0 is entry 9 (byte 10); the copy has no entry for it.
                 Stored("*08003#", "080=0-3P", {{B(14, 10), 0x03, 0x02}}),
                 Shown("*0800#", "080=0-3c"),
                 Stored("*08011#", "080=1-1P", {{B(14, 1), 0x03, 0x00}, {Copy080(0), 0x03, 0x00}}),
                 Shown("*0801#", "080=1-1c"),
                 Stored("*08074#", "080=7-4P", {{B(14, 7), 0x03, 0x03}, {Copy080(6), 0x03, 0x03}}),
                 Shown("*0807#", "080=7-4c"),
                 Stored("*08082#", "080=8-2P", {{B(14, 8), 0x03, 0x01}}),
                 Shown("*0808#", "080=8-2c"),
             }});
}

TEST_F(HandlerCheck, DigitCountsMarkTheSystemModifiedForMirroredKeysOnly) {
    // A key-0 count has no copy and leaves the modified flag clear.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*08003#").result, CommandResult::kStored);
    EXPECT_EQ(state->modified.bytes[0], 0);
    // A key-1 count is mirrored, and storing it sets the flag.
    ASSERT_EQ(RunCommandForResult(*state, 1, "*08012#").result, CommandResult::kStored);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);
}

// The other bits of a digit-count byte and of its copy byte belong to others.
TEST_F(HandlerCheck, DigitCountsKeepTheUpperBits) {
    // Both bytes are preset with upper bits, so the store must keep them. 4 is kept as count 3,
    // which gives 0xFC | 3 = 0xFF and 0xA8 | 3 = 0xAB, and the show reads the count back as 4.
    std::uint8_t& byte = *state->image.BlockByte(14, 3);
    byte = 0xFC;
    state->image.copy_080[2] = 0xA8;
    ASSERT_EQ(RunCommandForResult(*state, 1, "*08034#").result, CommandResult::kStored);
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(state->image.copy_080[2], 0xAB);
    EXPECT_EQ(TrimLine(RunCommandForResult(*state, 1, "*0803#").line), "080=3-4c");
}

}  // namespace
}  // namespace qzs::testing
