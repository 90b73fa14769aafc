// Slots 34, 55, 56, 63-67 and 69: the port queries (*014, *015, *099), the port entries of *335,
// *098 and *850, *9337, the four- and five-digit codes, the service code and a terminal's state by
// position (*012), typed on a started image; slot 69, which no command reaches, through a table
// of its own. Slot 68's port flags are rows of the port range shape (test_handler_shapes.cpp).
#include "programming/port_codecs.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Wraps a byte of the image's service_code_value table under the label ServiceCodeValue, so the
// expected changes of *9278 can name it.
Place ServiceCode(std::size_t offset) {
    return T(
        "ServiceCodeValue",
        [](DataImage& i, std::size_t o) { return TableByte(i.service_code_value, o); }, offset);
}

// --- Slot 34 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, PortQueries) {
    // Entry n of *014 reads block 121 byte 12*(n-1) and shows only its low nibble, so 0x3B shows
    // as B. Entry n of *015 reads terminal_index_table[n-1]. Block 39 holds the bytes that *099
    // shows for entries 01 and 07.
    DataImage& image = state->image;
    *image.BlockByte(121, 12 * 2) = 0x3B;
    *image.BlockByte(121, 12 * 7) = 0x07;
    image.terminal_index_table[1] = 5;
    image.terminal_index_table[2] = 200;  // names no terminal
    state->terminals[4].attributes[7] = 9;
    *image.BlockByte(39, 16 + 24) = 0x42;
    *image.BlockByte(39, 16 + 24 * 7) = 0x01;
    // *014 accepts entries 01-08, and *099 accepts 01-07; each refuses 00 and the entry just past
    // its range. *015 refuses entry 09, and also any entry whose index lists no terminal.
    Run(Case{"*014, *015, *099",
             {},
             {
                 Shown("*01403#", "014=03-Bc"),
                 Shown("*01408#", "014=08-7c"),
                 Refused("*01400#"),
                 Refused("*01409#"),
                 Shown("*01502#", "015=02-105c"),
                 Refused("*01501#"),  // no terminal listed
                 Refused("*01503#"),
                 Refused("*01509#"),
                 Shown("*09901#", "099=01-1,2c"),
                 Shown("*09907#", "099=07-0,1c"),
                 Refused("*09908#"),
                 Refused("*09900#"),
             }});
}

// --- Slot 55 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, PortEntries) {
    // Entry n is block 3 byte 33+n and holds the position's port code, so 137 goes in as 65 and
    // 112 as 36. Position 113 and entries 0 and 9 are refused. Entry 0 with 000 zeroes every
    // entry, here 1 and 8.
    Run(Case{"*335: eight entries of block 3 from byte 34, wide positions",
             {},
             {
                 Stored("*3351137#", "335=1-137P", {{B(3, 34), 0xFF, 65}}),
                 Shown("*3351#", "335=1-137c"),
                 Stored("*3358112#", "335=8-112P", {{B(3, 41), 0xFF, 36}}),
                 Refused("*3350101#"),
                 Refused("*3359101#"),
                 Refused("*3351113#"),
                 Refused("*3350#"),
                 Stored("*3350000#", "335=0-000P", {{B(3, 34), 0xFF, 0}, {B(3, 41), 0xFF, 0}}),
                 Shown("*3358#", "335=8-000c"),
             }});
    // Only entry 1 exists here. Position 105 stores 9 and 000 clears it, while 107 and 137 are
    // refused. Unlike *335, entry 0 with 000 is refused.
    Run(Case{"*098: block 80 from byte 0, first-bank positions",
             {},
             {
                 Stored("*0981105#", "098=1-105P", {{B(80, 0), 0xFF, 9}}),
                 Shown("*0981#", "098=1-105c"),
                 Stored("*0981000#", "098=1-000P", {{B(80, 0), 0xFF, 0}}),
                 Refused("*0981107#"),
                 Refused("*0981137#"),
                 Refused("*0980000#"),
                 Refused("*0989#"),
             }});
}

// --- Slot 56 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, APortNumberThatMayNotBeOneOfTheFirstSix) {
    // The code sits alone in block 55 byte 6. Position 107 stores 11, 112 stores 36 and 000
    // clears. Positions 101, 104, 105, 106 and 137 are refused.
    Run(Case{"*850",
             {},
             {
                 Stored("*850107#", "850=107P", {{B(55, 6), 0xFF, 11}}),
                 Shown("*850#", "850=107c"),
                 Refused("*850101#"),
                 Refused("*850104#"),
                 Refused("*850105#"),
                 Refused("*850106#"),
                 Refused("*850137#"),
                 Stored("*850112#", "850=112P", {{B(55, 6), 0xFF, 36}}),
                 Stored("*850000#", "850=000P", {{B(55, 6), 0xFF, 0}}),
             }});
}

// --- Slot 63 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, ANumberWithAFlagAndAValue) {
    // A started image holds the number 050, and flag 1 and value 2 in byte 16.
    Run(Case{"*9337",
             {},
             {
                 Shown("*9337#", "9337=050,1,2c"),
                 Stored("*933712301#", "9337=123,0,1P",
                        {{B(20, 8), 0xFF, 123}, {B(20, 9), 0xFF, 0}, {B(20, 16), 0x07, 0x01}}),
                 Shown("*9337#", "9337=123,0,1c"),
                 Stored("*933799912#", "9337=999,1,2P",
                        {{B(20, 8), 0xFF, 0xE7}, {B(20, 9), 0xFF, 0x03}, {B(20, 16), 0x07, 0x06}}),
                 Refused("*933700011#"),
                 Refused("*933712313#"),
                 Refused("*933712321#"),
                 Refused("*9337123#"),
                 Stored("*9337000#", "9337=000,P",
                        {{B(20, 8), 0xFF, 0}, {B(20, 9), 0xFF, 0}, {B(20, 16), 0x07, 0}}),
                 Shown("*9337#", "9337=000,0,0c"),
             }});
}

// --- Slots 64 and 65 -------------------------------------------------------------------------

TEST_F(HandlerCheck, FourDigitCodes) {
    // *000 and *083 keep four digits as two packed bytes of block 3, from bytes 28 and 30, so 1234
    // gives 12 34. One or three digits are refused, as is 01. A plain 00 zeroes both bytes and
    // then shows nothing.
    for (const auto& [n, offset] :
         std::vector<std::pair<std::string, std::size_t>>{{"000", 28}, {"083", 30}}) {
        Run(Case{"*" + n,
                 {},
                 {
                     Shown("*" + n + "#", n + "=0000c"),
                     Stored("*" + n + "1234#", n + "=1234P",
                            {{B(3, offset), 0xFF, 0x12}, {B(3, offset + 1), 0xFF, 0x34}}),
                     Shown("*" + n + "#", n + "=1234c"),
                     Refused("*" + n + "1#"),
                     Refused("*" + n + "123#"),
                     Refused("*" + n + "000#"),
                     Refused("*" + n + "01#"),
                     Stored("*" + n + "00#", n + "=00P",
                            {{B(3, offset), 0xFF, 0}, {B(3, offset + 1), 0xFF, 0}}),
                     Shown("*" + n + "#", n + "=c"),
                 }});
    }
}

TEST_F(HandlerCheck, FiveDigitCodes) {
    // Five digits fill block 20 bytes 13-15, with the last digit in the high nibble of byte 15
    // only (mask F0). The first store also sets bit 0 of block 125 byte 5 and bit 0 of the
    // change-notice setting. A leading 0 before four more digits is refused. 00000, however, is
    // kept as digits: AA AA A0.
    Run(Case{
        "*9300 sets its notices",
        {},
        {
            Shown("*9300#", "9300=00000c"),
            Refused("*930001234#"),
            Stored("*930012345#", "9300=12345P",
                   {{B(20, 13), 0xFF, 0x12},
                    {B(20, 14), 0xFF, 0x34},
                    {B(20, 15), 0xF0, 0x50},
                    {B(125, 5), 0x01, 0x01},
                    {S(SettingByte::kChangeNoticeFlags), 0x01, 0x01}}),
            Shown("*9300#", "9300=12345c"),
            Stored("*930000000#", "9300=00000P",
                   {{B(20, 13), 0xFF, 0xAA}, {B(20, 14), 0xFF, 0xAA}, {B(20, 15), 0xF0, 0xA0}}),
        }});
    // Four digits go in block 99 bytes 0-1 with digit 0 as nibble A, so 07 gives A7 00. Five
    // digits are refused unless they are 00000, which clears and then shows nothing.
    Run(Case{"*164: four digits, or 00000 to clear",
             {},
             {
                 Stored("*1641234#", "164=1234P", {{B(99, 0), 0xFF, 0x12}, {B(99, 1), 0xFF, 0x34}}),
                 Shown("*164#", "164=1234c"),
                 Stored("*16407#", "164=07P", {{B(99, 0), 0xFF, 0xA7}, {B(99, 1), 0xFF, 0}}),
                 Shown("*164#", "164=07c"),
                 Refused("*16400001#"),
                 Refused("*16412345#"),
                 Stored("*16400000#", "164=00000P", {{B(99, 0), 0xFF, 0}}),
                 Shown("*164#", "164=c"),
             }});
    // Block 80 bytes 31-33 hold up to five digits. Any leading 0 is refused, even 00, and only a
    // lone 0 zeroes the three bytes.
    Run(Case{
        "*163: up to five digits not beginning with 0, or 0 to clear",
        {},
        {
            Stored("*16312345#", "163=12345P",
                   {{B(80, 31), 0xFF, 0x12}, {B(80, 32), 0xFF, 0x34}, {B(80, 33), 0xFF, 0x50}}),
            Shown("*163#", "163=12345c"),
            Refused("*163012#"),
            Refused("*16300#"),
            Stored("*1630#", "163=0P",
                   {{B(80, 31), 0xFF, 0}, {B(80, 32), 0xFF, 0}, {B(80, 33), 0xFF, 0}}),
            Shown("*163#", "163=c"),
        }});
}

// --- Slot 66 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, TheServiceCode) {
    // Six digits go into three bytes of the ServiceCodeValue table. Of the codes tried, only
    // 290417 and 000000 are accepted, and 000000 zeroes all three bytes.
    Run(Case{
        "*9278",
        {},
        {
            Shown("*9278#", "9278=000000c"),
            Stored("*9278290417#", "9278=290417P",
                   {{ServiceCode(0), 0xFF, 0x71},
                    {ServiceCode(1), 0xFF, 0x6E},
                    {ServiceCode(2), 0xFF, 0x04}}),
            Shown("*9278#", "9278=290417c"),
            Refused("*9278290418#"),
            Refused("*9278123456#"),
            Refused("*9278000001#"),
            Stored(
                "*9278000000#", "9278=000000P",
                {{ServiceCode(0), 0xFF, 0}, {ServiceCode(1), 0xFF, 0}, {ServiceCode(2), 0xFF, 0}}),
        }});
}

// --- Slot 67 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, ATerminalsStateByPosition) {
    // Position 105 is terminal 9; a started terminal has the type byte A3.
    Run(Case{"started", {}, {Shown("*012105#", "012=105-0c")}});
    // Clearing attributes[0] of the ninth record makes position 105 show 1 (free). Setting 0x40 in
    // attributes[2] then shows 0 again. So 0 covers both the started and the busy state.
    TerminalRecord& terminal = state->terminals[8];
    terminal.attributes[0] = 0;
    Run(Case{"free", {}, {Shown("*012105#", "012=105-1c")}});
    terminal.attributes[2] = 0x40;
    // Positions 000, 113 and 137 are refused.
    Run(Case{"busy",
             {},
             {Shown("*012105#", "012=105-0c"), Refused("*012000#"), Refused("*012113#"),
              Refused("*012137#")}});
}

// --- Slot 69: no command reaches it ----------------------------------------------------------

TEST_F(HandlerTest, ClassValuesOverAPlainRange) {
    // A group-zero table holding one slot-69 command, with two key fields and one data field,
    // reaches the slot.
    const CommandTable table = TableOfGroupZero(
        {Describe({.keys = {{3, 3}, {0, 3}}, .data = {{1, 1}}, .reentry = 0x01, .slot = 69})});
    UseTable(table);
    // Storing over 101-105 writes 5 into the top three bits of block 1 bytes 48*(c-1)+20 and +28
    // for codes 1-4 and 9. The byte of code 10 stays 0.
    EXPECT_EQ(Store("000=101,105-5"), kHandlerAccepted);
    for (std::size_t code : {1, 2, 3, 4, 9}) {
        EXPECT_EQ(At(1, 48 * (code - 1) + 20) >> 5, 5) << code;
        EXPECT_EQ(At(1, 48 * (code - 1) + 28) >> 5, 5) << code;
    }
    EXPECT_EQ(At(1, 48 * 9 + 20), 0);
    // A show takes only a single position, and a range is refused. A value of 6 and position 137
    // are refused too.
    EXPECT_EQ(Show("000=104,-").text, "5");
    EXPECT_EQ(Show("000=104,105-").result, kHandlerRejected);
    EXPECT_EQ(Store("000=101,-6"), kHandlerRejected);
    EXPECT_EQ(Store("000=137,-1"), kHandlerRejected);
}

}  // namespace
}  // namespace qzs::testing
