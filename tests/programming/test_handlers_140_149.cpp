// Slots 140-147: per-unit flags and code texts and two ports per entry, typed on a started image
// through the command bridge; slots 140, 144, 146 and 147, which no command reaches, through a
// table of the test's own. Slot 143's entry values and the port fields of slots 148 and 149 are
// rows of the shape tests.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Port codes of the 24 positions 101-112 and 137-148, in position order.
const std::vector<std::size_t> kAllPorts{1,  2,  3,  4,  9,  10, 11, 12, 33, 34, 35, 36,
                                         65, 66, 67, 68, 73, 74, 75, 76, 97, 98, 99, 100};

// --- Slot 141 ----------------------------------------------------------------------------------

Place Table426(std::size_t r) {
    return T(
        "*426 table", [](DataImage& i, std::size_t o) { return TableByte(i.table_426, o); }, r);
}

TEST_F(HandlerCheck, OddUnitsFlagsAndValues) {
    Run(Case{"*355 *426",
             {},
             {
                 Stored("*355071#", "355=07-1P", {{B(131, 48), 0xFF, 0x80}}),
                 Shown("*35507#", "355=07-1c"),
                 Shown("*35505#", "355=05-0c"),
                 Stored("*355070#", "355=07-0P", {{B(131, 48), 0xFF, 0x00}}),
                 Stored("*355011#", "355=01-1P", {{B(131, 0), 0xFF, 0x80}}),
                 Refused("*355021#"),  // an even unit
                 Refused("*355091#"),
                 Refused("*355002#"),
                 Refused("*355012#"),
                 Refused("*35508#"),
                 Stored("*426055#", "426=05-5P", {{Table426(2), 0xFF, 5}}),
                 Shown("*42605#", "426=05-5c"),
                 Stored("*426077#", "426=07-7P", {{Table426(3), 0xFF, 7}}),
                 Refused("*426058#"),
                 Refused("*426045#"),
                 Refused("*42604#"),
             }});
}

// --- Slot 142 ----------------------------------------------------------------------------------

Place Table356(std::size_t t, std::size_t r, std::size_t i) {
    return T(
        "*356 tables", [](DataImage& img, std::size_t o) { return TableByte(img.tables_356, o); },
        44 * (t - 1) + 11 * r + i);
}

std::vector<Change> CodeText(std::size_t t, std::size_t r, std::string text) {
    std::vector<Change> changes;
    text.resize(11, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        changes.push_back({Table356(t, r, i), 0xFF, static_cast<std::uint8_t>(text[i])});
    }
    return changes;
}

TEST_F(HandlerCheck, UnitCodeTexts) {
    Run(Case{
        "*356",
        {},
        {
            Shown("*356012#", "356=01,2-00000c"),
            Stored("*35601212345#", "356=01,2-12345P", CodeText(2, 0, "12345")),
            Shown("*356012#", "356=01,2-12345c"),
            Stored("*35601299999#", "356=01,2-99999P", CodeText(2, 0, std::string(11, '\xFF'))),
            Shown("*356012#", "356=01,2-99999c"),
            Stored("*35601200000#", "356=01,2-00000P", CodeText(2, 0, "")),
            Shown("*356012#", "356=01,2-00000c"),
            Stored("*35607312345678901#", "356=07,3-12345678901P", CodeText(3, 3, "12345678901")),
            Shown("*356073#", "356=07,3-12345678901c"),
            // A shorter text clears what a longer one left.
            Stored("*3560731234#", "356=07,3-1234P", CodeText(3, 3, "1234")),
            Shown("*356073#", "356=07,3-1234c"),
            Refused("*35602212345#"),
            Refused("*35601412345#"),
            Refused("*35601012345#"),
            Refused("*356014#"),
        }});
}

// --- Slot 145 ----------------------------------------------------------------------------------

TEST_F(HandlerCheck, TwoPortsPerEntry) {
    Run(Case{"*334",
             {},
             {
                 // One position stands for both.
                 Stored("*33401#101#", "334=01,-101,P", {{B(54, 8), 0xFF, 1}, {B(54, 9), 0xFF, 1}}),
                 Shown("*33401##", "334=01,-101,101c"),
                 Stored("*33402#101148#", "334=02,-101,148P",
                        {{B(54, 20), 0xFF, 1}, {B(54, 21), 0xFF, 100}}),
                 Shown("*33402##", "334=02,-101,148c"),
                 Stored("*3340305137112#", "334=03,05-137,112P",
                        {{B(54, 32), 0xFF, 65},
                         {B(54, 33), 0xFF, 36},
                         {B(54, 44), 0xFF, 65},
                         {B(54, 45), 0xFF, 36},
                         {B(54, 56), 0xFF, 65},
                         {B(54, 57), 0xFF, 36}}),
                 // 000 is no port: the entry holds none.
                 Stored("*33401#000#", "334=01,-000,P", {{B(54, 8), 0xFF, 0}, {B(54, 9), 0xFF, 0}}),
                 Shown("*33401##", "334=01,-000,000c"),
                 Refused("*33401#113#"),
                 Refused("*33401#101136#"),
                 Refused("*33401#801#"),
                 Refused("*3340503101#"),
                 Refused("*33425#101#"),
             }});
}

// --- Slots 140, 144, 146 and 147: no command reaches them ----------------------------------------

std::vector<CommandDescriptor> UnreachedCommands() {
    // In order these are *000 for slot 140, *001 for slot 144, *002 for slot 146, *003 for slot
    // 147 sub-type 2 and *004 for slot 147 sub-type 1.
    return {
        Describe({.keys = {{1, 1}}, .data = {{2, 2}}, .slot = 140}),
        Describe({.keys = {{2, 2}, {0, 2}}, .data = {{2, 2}}, .reentry = 1, .slot = 144}),
        Describe({.keys = {{3, 3}}, .data = {{1, 5}}, .reentry = 1, .slot = 146}),
        Describe({.keys = {{3, 3}}, .data = {{3, 3}}, .reentry = 1, .slot = 147, .sub = 2}),
        Describe({.keys = {{3, 3}}, .data = {{3, 3}}, .reentry = 1, .slot = 147, .sub = 1}),
    };
}

TEST_F(UnreachedSlotTest, TwoHexadecimalPairsAreCheckedAndNothingKept) {
    UseOwnTable(UnreachedCommands());
    // The copy taken before any store lets the end of the test check that no byte changed.
    const auto fresh = std::make_unique<DataImage>(Image());
    // Key 2 with two non-zero two-digit hexadecimal pairs is accepted. A 00 pair, a pair with no
    // hexadecimal digits, key 3 and a three-digit pair are refused.
    EXPECT_EQ(Store("000=2-1A,2B"), kHandlerAccepted);
    EXPECT_EQ(Store("000=2-01,F0"), kHandlerAccepted);
    EXPECT_EQ(Store("000=2-00,2B"), kHandlerRejected);
    EXPECT_EQ(Store("000=2-1A,00"), kHandlerRejected);
    EXPECT_EQ(Store("000=2-1A,ZZ"), kHandlerRejected);  // no hexadecimal digits: 0
    EXPECT_EQ(Store("000=3-1A,2B"), kHandlerRejected);
    EXPECT_EQ(Store("000=2-1A,2B1"), kHandlerRejected);
    EXPECT_TRUE(ChangedBytes(*fresh, Image()).empty());
    EXPECT_EQ(Show("000=2-").result, kHandlerAccepted);
}

TEST_F(UnreachedSlotTest, EntryValuesOneToEight) {
    UseOwnTable(UnreachedCommands());
    // Entry e's value is byte 12 * (e - 1) + 6 of block 54. 09, 00 and a reversed range are
    // refused.
    EXPECT_EQ(Store("001=03,05-08"), kHandlerAccepted);
    for (std::size_t e = 3; e <= 5; ++e) EXPECT_EQ(At(54, 12 * (e - 1) + 6), 8) << e;
    EXPECT_EQ(Show("001=04,-").text, "08");
    EXPECT_EQ(Store("001=03,-09"), kHandlerRejected);
    EXPECT_EQ(Store("001=03,-00"), kHandlerRejected);
    EXPECT_EQ(Store("001=05,03-01"), kHandlerRejected);
}

TEST_F(UnreachedSlotTest, FourDigitsPerPortOrForEveryPort) {
    UseOwnTable(UnreachedCommands());
    // Port code c's four digits pack into bytes 12 * (c - 1) + 5 and + 6 of block 52, so 1234
    // becomes 0x12, 0x34.
    EXPECT_EQ(Store("002=101-1234"), kHandlerAccepted);
    EXPECT_EQ(At(52, 5), 0x12);
    EXPECT_EQ(At(52, 6), 0x34);
    EXPECT_EQ(Show("002=101-").text, "1234");
    // Position 000 writes all 24 port codes of kAllPorts.
    EXPECT_EQ(Store("002=000-5678"), kHandlerAccepted);
    for (std::size_t code : kAllPorts) {
        EXPECT_EQ(At(52, 12 * (code - 1) + 5), 0x56) << code;
        EXPECT_EQ(At(52, 12 * (code - 1) + 6), 0x78) << code;
    }
    // Position 148 is code 100, so 12 * 99 + 5. Five zeros clear it, and the show is then empty.
    // Position 113 and a show of 000 are refused.
    EXPECT_EQ(Store("002=148-00000"), kHandlerAccepted);
    EXPECT_EQ(At(52, 12 * 99 + 5), 0);
    EXPECT_EQ(Show("002=148-").text, "");
    EXPECT_EQ(Store("002=113-1234"), kHandlerRejected);
    EXPECT_EQ(Show("002=000-").result, kHandlerRejected);
}

TEST_F(UnreachedSlotTest, PortLinksReplaceEarlierLinks) {
    UseOwnTable(UnreachedCommands());
    // *003 with 101,102 sets byte 15 of port 101's 48-byte record in block 1 to 2, the code of
    // port 102, and the low nibble of byte 16 reads 12. A show of 102 then gives 101 under *003
    // and 000 under *004.
    EXPECT_EQ(Store("003=101,102"), kHandlerAccepted);
    EXPECT_EQ(At(1, 15), 2);
    EXPECT_EQ(At(1, 16) & 0x0F, 12);
    EXPECT_EQ(Show("003=102").text, "101");
    EXPECT_EQ(Show("004=102").text, "000");  // the other kind
    // A new link to the same port drops the first one.
    EXPECT_EQ(Store("003=103,102"), kHandlerAccepted);
    // Relinking 102 to 103 clears port 101's byte and writes 2 into byte 48 * 2 + 15, the record
    // of code 3.
    EXPECT_EQ(At(1, 15), 0);
    EXPECT_EQ(At(1, 48 * 2 + 15), 2);
    EXPECT_EQ(Show("003=102").text, "103");
    // After *004 links 104 to 105, the low nibble of byte 16 in code 4's record reads 0. The
    // second-bank position 137 and position 000 are refused as the first port.
    EXPECT_EQ(Store("004=104,105"), kHandlerAccepted);
    EXPECT_EQ(At(1, 48 * 3 + 16) & 0x0F, 0);
    EXPECT_EQ(Show("004=105").text, "104");
    EXPECT_EQ(Store("003=137,101"), kHandlerRejected);
    EXPECT_EQ(Store("003=000,101"), kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
