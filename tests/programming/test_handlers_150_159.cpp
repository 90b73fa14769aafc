// Slots 150-159 but 152: the model type, the display options and the four entries typed on a
// started image through the command bridge, and the slots that no command reaches through a
// table of the test's own.
#include <string>
#include <vector>

#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// --- Slot 153 --------------------------------------------------------------------------------

// *036, *037 and *044 are option fields of the shape tests; the model type shows specially.
TEST_F(HandlerCheck, ModelType) {
    // Store answers end in P and shows in c; the typed digit 3 is written as the whole byte 105,0
    // (mask 0xFF), while 6 is refused.
    Run(Case{"*033",
             {},
             {
                 Refused("*0336#"),
                 Stored("*0333#", "033=3P", {{B(105, 0), 0xFF, 3}}),
                 Shown("*033#", "033=3c"),
             }});
}

// The main unit may leave any byte as the model type; it shows as one character, its low hex
// digit, where an option field above 15 would answer the mismatch.
TEST_F(HandlerCheck, ModelTypeAboveFifteenShowsItsLowHexDigit) {
    // Each byte goes straight into the image, bypassing the store, and is paired with the line its
    // show must give. For example, 0x1C shows C, 0xF3 shows 3, and 0x10, just above fifteen, shows
    // 0.
    const struct {
        std::uint8_t byte;
        const char* line;
    } cases[] = {{0x1C, "033=Cc"}, {0xF3, "033=3c"}, {0x10, "033=0c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        *state->image.BlockByte(105, 0) = c.byte;
        Run(Case{"*033 shown", {}, {Shown("*033#", c.line)}});
    }
}

// The hook counts character-table reloads. Storing 3 in *036, *037 or *044 reloads 224 times; the
// model type and *0447# reload nothing.
TEST_F(HandlerCheck, DisplayOptionsReloadTheCharacterTableButTheModelTypeDoesNot) {
    int reloads = 0;
    state->display_characters.hook = [&](std::uint8_t, std::uint8_t) { ++reloads; };
    for (const auto& [keys, expected] : std::vector<std::pair<std::string, int>>{
             {"*0333#", 0}, {"*0363#", 224}, {"*0373#", 224}, {"*0443#", 224}, {"*0447#", 0}}) {
        SCOPED_TRACE(keys);
        // The count is reset so that each expectation counts one command's reloads only.
        reloads = 0;
        RunCommandForResult(*state, 1, keys);
        EXPECT_EQ(reloads, expected);
    }
}

// --- Slot 154 --------------------------------------------------------------------------------

TEST_F(HandlerCheck, FourEntries) {
    // The *9230 entries 1-4 are nibbles: low then high nibble of B(80,17), then of B(80,18), so
    // 2-5 writes 0x50 under mask 0xF0. Entry 1 takes 7 but refuses 6 and 8. *9244 entries land at
    // 4n-3 (entry 2 at 5, entry 4 at 13). *9273 keys (1,0) and (2,1) pick bytes 2 and 7, holding
    // the two digits as 0x12 and 0x24.
    Run(Case{"*9230, *9244, *9273",
             {},
             {
                 Refused("*923016#"),
                 Stored("*923017#", "9230=1-7P", {{B(80, 17), 0x0F, 0x07}}),
                 Stored("*923025#", "9230=2-5P", {{B(80, 17), 0xF0, 0x50}}),
                 Stored("*923033#", "9230=3-3P", {{B(80, 18), 0x0F, 0x03}}),
                 Stored("*923040#", "9230=4-0P", {{B(80, 18), 0xF0, 0x00}}),
                 Shown("*92301#", "9230=1-7c"),
                 Shown("*92302#", "9230=2-5c"),
                 Shown("*92303#", "9230=3-3c"),
                 Refused("*923058#"),
                 Refused("*923008#"),
                 Refused("*923018#"),
                 Stored("*924429#", "9244=2-9P", {{B(7, 5), 0x0F, 0x09}}),
                 Shown("*92442#", "9244=2-9c"),
                 Stored("*924440#", "9244=4-0P", {{B(7, 13), 0x0F, 0x00}}),
                 Stored("*92731012#", "9273=1,0-12P", {{B(7, 2), 0xFF, 0x12}}),
                 Shown("*927310#", "9273=1,0-12c"),
                 Stored("*92732124#", "9273=2,1-24P", {{B(7, 7), 0xFF, 0x24}}),
                 Shown("*927321#", "9273=2,1-24c"),
                 Refused("*92731015#"),
                 Refused("*92731019#"),
                 Refused("*92731009#"),
                 Refused("*92731210#"),
                 Refused("*92735010#"),
             }});
}

// --- Slots that no command reaches -------------------------------------------------------------

TEST_F(HandlerTest, SlotsWithoutACommand) {
    // A row's place in the list gives its command, *000 to *004. The second key of *002 and *004
    // may be empty, as the show 002=06,- does.
    const CommandTable table = TableOfGroupZero({
        Describe({.data = {{2, 2}}, .slot = 150, .pointer = 2}),  // *000: entry 65
        Describe({.data = {{3, 3}}, .slot = 151}),                // *001
        // *002
        Describe({.keys = {{2, 2}, {0, 2}}, .data = {{1, 1}}, .reentry = 1, .slot = 155, .sub = 1}),
        Describe({.keys = {{2, 2}}, .data = {{1, 1}}, .reentry = 1, .slot = 159}),  // *003
        // *004
        Describe({.keys = {{2, 2}, {0, 2}}, .data = {{1, 1}}, .reentry = 1, .slot = 155, .sub = 4}),
    });
    UseTable(table);
    // Holds the offsets each StoreAndDiff changed; every refused input must leave it empty.
    std::vector<std::size_t> changed;

    EXPECT_EQ(Store("000=12"), kHandlerAccepted);
    EXPECT_EQ(Image().first_pointer_area[2] & 0x0F, 12);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);
    EXPECT_EQ(Show("000=").text, "12");
    // 00, 13 and an unfinished value are refused, leaving 01-12.
    for (const char* refused : {"000=13", "000=00", "000=1-"}) {
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty());
    }

    EXPECT_EQ(Store("001=255"), kHandlerAccepted);
    EXPECT_EQ(Show("001=").text, "255");
    // A three-digit field keeps its leading zeros, so 007 shows as 007, not 7.
    EXPECT_EQ(Store("001=007"), kHandlerAccepted);
    EXPECT_EQ(Show("001=").text, "007");
    for (const char* refused : {"001=256", "001=300", "001=1 5"}) {
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty());
    }

    // Entries 1-6 lie inside block 53; entries 7 and 8 would be past it.
    EXPECT_EQ(StoreAndDiff("002=01,06-5", changed), kHandlerAccepted);
    // The range 01-06 writes one byte per entry. Entry e sits at 16*e+45 of block 53, so entry 6
    // is at offset 125.
    EXPECT_EQ(changed.size(), 6u);
    for (std::size_t e = 0; e < 6; ++e) EXPECT_EQ(At(53, 16 * e + 45) & 0x07, 5) << e;
    EXPECT_EQ(Show("002=06,-").text, "5");
    // Refused: a range reaching entry 7, entry 7 alone, a value of 8 (above the three bits), and a
    // reversed range.
    for (const char* refused : {"002=05,07-3", "002=07,-3", "002=01,06-8", "002=03,02-1"}) {
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty());
    }
    EXPECT_EQ(Show("002=07,-").result, kHandlerRejected);
    EXPECT_EQ(Show("002=01,02-").result, kHandlerRejected);
    // Sub 4 writes bits 4-6 of the byte after sub 1's, so entry 2's 7 lands as 0x70 at offset
    // 16+46.
    EXPECT_EQ(Store("004=02,-7"), kHandlerAccepted);
    EXPECT_EQ(At(53, 16 + 46) & 0x70, 0x70);

    // Key 07 changes exactly one byte, the low nibble of block 41 offset 153, and its show pads to
    // 09.
    EXPECT_EQ(StoreAndDiff("003=07-9", changed), kHandlerAccepted);
    EXPECT_EQ(changed, (std::vector<std::size_t>{OffsetOf(41, 153)}));
    EXPECT_EQ(At(41, 153) & 0x0F, 9);
    EXPECT_EQ(Show("003=07-").text, "09");
    EXPECT_EQ(Store("003=08-1"), kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
