// Slots 0-9: the handlers with tables of their own, through the dispatch of
// StoreEnteredData/ShowCurrentData (the generic bit flag of slot 0, the port codes of slot 3 and
// the option fields of slots 4 and 8 are rows of the shape tests).
#include <set>

#include "programming/port_codecs.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

class SlotTest : public HandlerTest {};

// --- Slot 1 (*332) ---------------------------------------------------------------------------

struct RowFlagCase {
    const char* line;
    std::uint8_t result;
    unsigned first = 0, last = 0;  // rows written (none when the result is not 0)
    bool flag4 = false, flag5 = false;
};

TEST_F(SlotTest, RowFlagsOverARangeOfRows) {
    const std::vector<RowFlagCase> cases{
        {"332=01,05-1,0", kHandlerAccepted, 1, 5, true, false},
        {"332=03,-1,", kHandlerAccepted, 3, 3, true, true},  // second value defaults
        {"332=07,-0,1", kHandlerAccepted, 7, 7, false, true},
        {"332=20,24-0,", kHandlerAccepted, 20, 24, false, false},
        {"332=01,5-1,", kHandlerRejected},   // a one-digit last row
        {"332=05,03-1,", kHandlerRejected},  // last row before the first
        {"332=00,-1,", kHandlerRejected},
        {"332=25,-1,", kHandlerRejected},
        {"332=01,25-1,", kHandlerRejected},
        {"332=01,-2,", kHandlerRejected},
        {"332=01,-1,2", kHandlerRejected},
    };
    std::vector<std::size_t> changed;
    for (const RowFlagCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Bits beside the mask stay as they are.
        FillImage(Image(), 0x00);
        for (unsigned row = 1; row <= 24; ++row) {
            At(54, 12 * (row - 1) + 4) = 0x7F;
            At(54, 12 * (row - 1) + 5) = 0xFF;
        }
        EXPECT_EQ(StoreAndDiff(c.line, changed), c.result);
        if (c.result != kHandlerAccepted) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        for (unsigned row = 1; row <= 24; ++row) {
            const bool inside = row >= c.first && row <= c.last;
            EXPECT_EQ(At(54, 12 * (row - 1) + 4), inside && c.flag4 ? 0xFF : 0x7F) << row;
            EXPECT_EQ(At(54, 12 * (row - 1) + 5), !inside || c.flag5 ? 0xFF : 0x7F) << row;
        }
        for (std::size_t offset : changed) {
            EXPECT_GE(offset, OffsetOf(54, 0));
            EXPECT_LE(offset, OffsetOf(54, 12 * 23 + 5));
        }
    }
}

TEST_F(SlotTest, RowFlagsShowOneRowOnly) {
    ASSERT_EQ(Store("332=02,-1,0"), kHandlerAccepted);
    EXPECT_EQ(Show("332=02,-").text, "1,0");
    EXPECT_EQ(Show("332=01,-").text, "0,0");
    EXPECT_EQ(Show("332=02,03-").result, kHandlerRejected);
    EXPECT_EQ(Show("332=25,-").result, kHandlerRejected);
}

// --- Slot 7 ----------------------------------------------------------------------------------

TEST_F(SlotTest, PortTablesStoreAndClearEntries) {
    struct Case {
        const char* line;
        std::uint8_t result;
        std::size_t byte = 0;  // of block 6 (*9200, *9201) or block 85 (*9392)
        std::uint8_t code = 0;
    };
    const std::vector<Case> cases{
        {"9200=1,01-101", kHandlerAccepted, 8, 1},    {"9200=1,10-112", kHandlerAccepted, 17, 36},
        {"9200=5,03-137", kHandlerAccepted, 90, 65},  {"9201=5,01-148", kHandlerAccepted, 98, 100},
        {"9201=2,04-000", kHandlerAccepted, 41, 0},   {"9392=00,1-137", kHandlerAccepted, 2, 65},
        {"9392=03,4-148", kHandlerAccepted, 17, 100}, {"9392=01,2-000", kHandlerAccepted, 7, 0},
        {"9200=0,01-101", kHandlerRejected},          {"9200=6,01-101", kHandlerRejected},
        {"9200=1,11-101", kHandlerRejected},          {"9200=1,01-113", kHandlerRejected},
        {"9200=1,00-101", kHandlerRejected},  // entry 0 clears only with 000
        {"9392=04,1-137", kHandlerRejected},          {"9392=00,5-137", kHandlerRejected},
        {"9392=00,1-101", kHandlerRejected},  // the first bank is refused here
        {"9392=00,0-137", kHandlerRejected},
    };
    std::vector<std::size_t> changed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FillImage(Image(), 0xEE);
        EXPECT_EQ(StoreAndDiff(c.line, changed), c.result);
        if (c.result != kHandlerAccepted) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        const std::string line = c.line;
        const int block = line.starts_with("9392") ? 85 : 6;
        EXPECT_EQ(changed, std::vector<std::size_t>{OffsetOf(block, c.byte)});
        EXPECT_EQ(At(block, c.byte), c.code);
        // The show gives the position the code stands for, as the port-code display writes it.
        WriteLine("");
        AppendPortCode(Terminal(), c.code);
        const std::string position(Terminal().line.Text().substr(0, 3));
        EXPECT_EQ(Show(line.substr(0, 10)).text, position);
    }
}

TEST_F(SlotTest, PortTableRowClearsWithEntryZero) {
    FillImage(Image(), 0x11);
    std::vector<std::size_t> changed;
    EXPECT_EQ(StoreAndDiff("9200=1,00-000", changed), kHandlerAccepted);
    EXPECT_EQ(changed.size(), 10u);
    for (std::size_t b = 8; b < 18; ++b) EXPECT_EQ(At(6, b), 0);
    EXPECT_EQ(At(6, 18), 0x11);  // the *9201 entries of the row stay

    EXPECT_EQ(StoreAndDiff("9392=02,0-000", changed), kHandlerAccepted);
    EXPECT_EQ(changed.size(), 4u);
    for (std::size_t b = 10; b < 14; ++b) EXPECT_EQ(At(85, b), 0);
    EXPECT_EQ(At(85, 14), 0x11);
}

TEST_F(SlotTest, PortTableCodeMovesToItsNewEntry) {
    // Code 65 (position 137) stands in rows 0 and 3, twice in row 3 (as loaded data may have it):
    // the first entry of each row that holds it is cleared before it is stored.
    At(85, 2) = 65;   // row 0 entry 1
    At(85, 15) = 65;  // row 3 entry 2
    At(85, 17) = 65;  // row 3 entry 4
    EXPECT_EQ(Store("9392=01,3-137"), kHandlerAccepted);
    EXPECT_EQ(At(85, 2), 0);
    EXPECT_EQ(At(85, 15), 0);
    EXPECT_EQ(At(85, 17), 65);
    EXPECT_EQ(At(85, 8), 65);  // row 1 entry 3
    EXPECT_EQ(Show("9392=01,3-").text, "137");
    EXPECT_EQ(Show("9392=01,0-").result, kHandlerRejected);
    EXPECT_EQ(Show("9200=1,00-").result, kHandlerRejected);
}

// --- Slot 12 (*360) --------------------------------------------------------------------------

TEST_F(SlotTest, TwoFlagsOfBlock40Byte0) {
    struct Case {
        const char* line;
        std::uint8_t result;
        std::uint8_t byte;  // block 40 byte 0 from 0x00
        const char* shown;
    };
    const std::vector<Case> cases{
        {"360=1,", kHandlerAccepted, 0x0C, "1,1"},  {"360=1,0", kHandlerAccepted, 0x08, "1,0"},
        {"360=0,1", kHandlerAccepted, 0x04, "0,1"}, {"360=0,", kHandlerAccepted, 0x00, "0,0"},
        {"360=2,", kHandlerRejected, 0x00, ""},     {"360=1,2", kHandlerRejected, 0x00, ""},
    };
    std::vector<std::size_t> changed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FillImage(Image(), 0x00);
        At(40, 0) = 0xA0;  // bits beside the two flags stay
        EXPECT_EQ(StoreAndDiff(c.line, changed), c.result);
        EXPECT_EQ(At(40, 0), 0xA0 | c.byte);
        if (c.result == kHandlerAccepted) {
            EXPECT_EQ(Show("360=").text, c.shown);
        }
    }
}

// --- Slots 2, 6 and 9 (no command of the table reaches them) ---------------------------------

std::vector<CommandDescriptor> UnreachedCommands() {
    return {
        Describe({.data = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, .slot = 2}),   // *000 slot 2
        Describe({.keys = {{1, 1}}, .data = {{1, 16}}, .reentry = 1, .slot = 6}),  // *001 slot 6
        // *002 slot 9
        Describe({.keys = {{1, 1}}, .data = {{2, 2}, {2, 2}}, .reentry = 1, .slot = 9, .sub = 1}),
        // *003 slot 9
        Describe({.keys = {{1, 1}}, .data = {{2, 2}, {2, 2}}, .reentry = 1, .slot = 9, .sub = 2}),
    };
}

TEST_F(UnreachedSlotTest, FourFlagsAndAValue) {
    UseOwnTable(UnreachedCommands());
    std::vector<std::size_t> changed;
    EXPECT_EQ(StoreAndDiff("000=1,0,1,0,5", changed), kHandlerAccepted);
    EXPECT_EQ(At(20, 30), 0xA5);
    EXPECT_EQ(At(147, 0), 1);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(Show("000=").text, "1,0,1,0,5");
    EXPECT_EQ(StoreAndDiff("000=1,0,1,0,7", changed), kHandlerRejected);
    EXPECT_EQ(StoreAndDiff("000=1,0,2,0,1", changed), kHandlerRejected);
    EXPECT_TRUE(changed.empty());
}

TEST_F(UnreachedSlotTest, SixteenDialDigitsLowNibbleFirst) {
    UseOwnTable(UnreachedCommands());
    EXPECT_EQ(Store("001=2-1234567890123456"), kHandlerAccepted);
    EXPECT_EQ(At(45, 16), 0x21);
    EXPECT_EQ(At(45, 20), 0xA9);  // "9" low, "0" (10) high
    EXPECT_EQ(Show("001=2-").text, "1234567890123456");
    EXPECT_EQ(Store("001=1-123"), kHandlerAccepted);
    EXPECT_EQ(Show("001=1-").text, "123");
    EXPECT_EQ(Store("001=1-00"), kHandlerAccepted);
    for (std::size_t b = 8; b < 16; ++b) EXPECT_EQ(At(45, b), 0);
    EXPECT_EQ(Show("001=1-").text, "");
    EXPECT_EQ(At(45, 16), 0x21);
    EXPECT_EQ(Store("001=3-1"), kHandlerRejected);
    EXPECT_EQ(Show("001=3-").result, kHandlerRejected);
}

TEST_F(UnreachedSlotTest, TwoValuesPerKeyBySubType) {
    UseOwnTable(UnreachedCommands());
    EXPECT_EQ(Store("002=3-12,34"), kHandlerAccepted);
    EXPECT_EQ(At(44, 3), 12);
    EXPECT_EQ(At(44, 7), 34);
    EXPECT_EQ(Store("003=3-56,78"), kHandlerAccepted);
    EXPECT_EQ(At(44, 11), 56);
    EXPECT_EQ(At(44, 15), 78);
    EXPECT_EQ(Show("002=3-").text, "12,34");
    EXPECT_EQ(Show("003=3-").text, "56,78");
    EXPECT_EQ(Store("002=4-12,34"), kHandlerRejected);
    EXPECT_EQ(Show("003=4-").result, kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
