// Slots 21-23, 28 and 54: what a dial code is assigned to (*010), values in a low nibble, *086
// and *034, the *9233 numbers and ports and *9314, typed on a started image (the text of slot 20
// and the flags of slot 24 are rows of the shape tests).
#include "programming/packed_digits.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Names a byte of the image's number_086 table, where *086 keeps its number outside the blocks;
// offset is the byte's index in that table.
Place Number086(std::size_t offset) {
    return T(
        "*086 number", [](DataImage& i, std::size_t o) { return TableByte(i.number_086, o); },
        offset);
}
// Does the same for number_034, which holds the number that *034's option 2 stores.
Place Number034(std::size_t offset) {
    return T(
        "*034 number", [](DataImage& i, std::size_t o) { return TableByte(i.number_034, o); },
        offset);
}

// --- Slot 21 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, ValuesInALowNibble) {
    struct Command {
        std::string number;
        Place place;
    };
    // Four commands that each keep one digit in the low nibble of their byte, all run through the
    // same rows.
    for (const Command& c : {Command{"505", B(18, 0)}, Command{"507", B(18, 8)},
                             Command{"181", B(18, 10)}, Command{"9252", B(80, 47)}}) {
        const std::string& n = c.number;
        // Digit 0 is kept as nibble 10, while the two-digit entry 00 stores nibble 0 and shows as
        // 00, so the show tells the two apart. Any other two-digit entry, such as 05 or 10, is
        // refused.
        Run(Case{"*" + n,
                 {},
                 {
                     Stored("*" + n + "0#", n + "=0P", {{c.place, 0x0F, 10}}),
                     Shown("*" + n + "#", n + "=0c"),
                     Stored("*" + n + "00#", n + "=00P", {{c.place, 0x0F, 0}}),
                     Shown("*" + n + "#", n + "=00c"),
                     Stored("*" + n + "3#", n + "=3P", {{c.place, 0x0F, 3}}),
                     Shown("*" + n + "#", n + "=3c"),
                     Refused("*" + n + "05#"),
                     Refused("*" + n + "10#"),
                 }});
    }
    // *505 takes 9, while *9252 refuses both 4 and 9, so the range of accepted digits differs
    // between the commands.
    Run(Case{"the nine digits of *505 and the four of *9252",
             {},
             {
                 Stored("*5059#", "505=9P", {{B(18, 0), 0x0F, 9}}),
                 Refused("*92524#"),
                 Refused("*92529#"),
             }});
}

// A nibble above 10 comes only from loaded data; it shows as its hexadecimal digit.
TEST_F(HandlerCheck, ANibbleAboveTenShowsAsAHexDigit) {
    *state->image.BlockByte(18, 0) = 0xFC;
    // The low nibble of 0xFC is 12, which shows as C.
    Run(Case{"loaded", {}, {Shown("*505#", "505=Cc")}});
}

// --- Slot 22 ---------------------------------------------------------------------------------
// On a started image codes beginning with 8, 9 and 0 are one digit long and those beginning with
// 1-7 two: block 15 holds "0" at 0, "8" at 13, "9" at 14; block 16 the two-digit codes 70-73
// from byte 0; block 17 "10" for port 1, "11"-"13" for ports 2-4 and "14" for port 9.

TEST_F(HandlerCheck, DialCodeLookup) {
    // On the started image a one-digit code shows its byte index in block 15: 0 gives 00, 8 gives
    // 13 and 9 gives 14. 70, found at block 16 byte 0, shows as 700.
    Run(Case{"the started image's counts",
             {},
             {
                 Shown("*0100##", "010=0-00c"), Shown("*0108##", "010=8-13c"),
                 Shown("*0109##", "010=9-14c"), Shown("*01070##", "010=70-700c"),
                 Refused("*0107##"),  // a length block 14 does not give
             }});
    // *08071# stores count 1 for key 7, so codes that begin with 7 become one digit long. No code
    // is just 7, so it shows 99, and 70 now has the wrong length.
    Run(Case{"one-digit codes once the counts say so",
             {"*08071#"},
             {
                 Shown("*0107##", "010=7-99c"),  // only codes of two digits begin with 7
                 Refused("*01070##"),
             }});
    // Counts of 2 for keys 1 and 7 make those codes two digits long. 10, 11 and 14 are found among
    // the port codes, and 70 and 73 at block 16 bytes 0 and 3 (700 and 703). 74 matches nothing
    // and shows 99, and one or three digits are refused.
    Run(Case{"two-digit codes once the counts say so",
             {"*08012#", "*08072#"},
             {
                 Shown("*01010##", "010=10-101c"),
                 Shown("*01011##", "010=11-102c"),
                 Shown("*01014##", "010=14-105c"),
                 Shown("*01070##", "010=70-700c"),
                 Shown("*01073##", "010=73-703c"),
                 Shown("*01019##", "010=19-110c"),
                 Shown("*01074##", "010=74-99c"),
                 Refused("*0101##"),
                 Refused("*010101##"),
             }});
    // Count 4 for key 1 makes codes beginning with 1 four digits long, so the lookup also compares
    // the second byte. 1011 therefore misses port 1's "10", and 10 alone is too short.
    Run(Case{"four-digit codes compare both bytes",
             {"*08014#"},
             {
                 Shown("*0101011#", "010=1011-99c"),  // port 1 holds "10" with nothing after
                 Refused("*01010##"),
             }});
}

TEST_F(HandlerCheck, DialCodeLookupSearchesInItsOrder) {
    // Places codes in blocks 15, 16 and 17 and in the special port records, so that the rows below
    // are answered from different tables.
    DataImage& image = state->image;
    *image.BlockByte(14, 2) = 0x01;  // codes beginning with 2: two digits
    *image.BlockByte(14, 3) = 0x03;  // codes beginning with 3: four digits
    *image.BlockByte(15, 20) = 0x25;
    *image.BlockByte(17, 8 * 2) = 0x25;        // port 3 holds "25" as well: block 15 comes first
    *image.BlockByte(17, 8 * 11) = 0x26;       // port 12
    *image.BlockByte(16, 104 + 2 * 5) = 0x27;  // two-byte code 606 "27.."
    *image.BlockByte(16, 104 + 2 * 5 + 1) = 0x45;
    image.port_code_tables.records[128 + 3][0] = 0x28;  // special port 132
    // Four-digit codes: "3456" in port 11's entry; "3457" matches none of them whole.
    *image.BlockByte(17, 8 * 10) = 0x34;
    *image.BlockByte(17, 8 * 10 + 1) = 0x56;
    *image.BlockByte(16, 104 + 2 * 2) = 0x34;
    *image.BlockByte(16, 104 + 2 * 2 + 1) = 0x58;
    // Port record 143 holds 0x34 0x59, a four-digit code that only this table holds.
    image.port_code_tables.records[128 + 15][0] = 0x34;
    image.port_code_tables.records[128 + 15][1] = 0x59;
    // 25 stands both in block 15 byte 20 and in port 3, and the block 15 result 20 is shown. 27
    // matches the first byte 0x27 of a two-byte entry whose second byte is 0x45. 3457 shares its
    // first byte with 3456, 3458 and 3459 but matches none of them whole, so it shows 99.
    Run(Case{"search order",
             {},
             {
                 Shown("*01025##", "010=25-20c"),
                 Shown("*01026##", "010=26-108c"),
                 Shown("*01027##", "010=27-606c"),  // a two-digit code matches the first byte
                 Shown("*01028##", "010=28-803c"),
                 Shown("*0103456#", "010=3456-107c"),
                 Shown("*0103458#", "010=3458-603c"),
                 Shown("*0103459#", "010=3459-815c"),
                 Shown("*0103457#", "010=3457-99c"),
             }});
}

// --- Slot 23 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, AValueOrANumber) {
    // Option 1 keeps two digits in block 58 byte 0, and option 2 keeps a number in number_086, two
    // digits per byte with 0 kept as nibble A: 0312345678 gives A3 12 34 56 78. Storing one option
    // zeroes the other, so after option 1 the number shows empty, and after option 2 the value
    // shows 00. An odd digit count pads the last low nibble with 0, so 123 gives 0x12 0x30.
    Run(Case{
        "*086",
        {},
        {
            Stored("*08620312345678#", "086=2-0312345678P",
                   {{Number086(0), 0xFF, 0xA3},
                    {Number086(1), 0xFF, 0x12},
                    {Number086(2), 0xFF, 0x34},
                    {Number086(3), 0xFF, 0x56},
                    {Number086(4), 0xFF, 0x78}}),
            Shown("*0862#", "086=2-0312345678c"),
            Stored("*086108#", "086=1-08P",
                   {{B(58, 0), 0xFF, 8},
                    {Number086(0), 0xFF, 0},
                    {Number086(1), 0xFF, 0},
                    {Number086(2), 0xFF, 0},
                    {Number086(3), 0xFF, 0},
                    {Number086(4), 0xFF, 0}}),
            Shown("*0861#", "086=1-08c"),
            Shown("*0862#", "086=2-c"),
            Stored("*0862123#", "086=2-123P",
                   {{B(58, 0), 0xFF, 0}, {Number086(0), 0xFF, 0x12}, {Number086(1), 0xFF, 0x30}}),
            Shown("*0861#", "086=1-00c"),
            Refused("*086109#"),
            Refused("*08618#"),
            Refused("*0861008#"),
            Refused("*08631#"),
            Refused("*0860#"),
        }});
    // *034 keeps its option 1 value in the setting byte k034 instead of a block. Eleven digits
    // fill six bytes, the last one being 0x10.
    Run(Case{"*034 keeps its value outside the blocks",
             {},
             {
                 Stored("*034107#", "034=1-07P", {{S(SettingByte::k034), 0xFF, 7}}),
                 Stored("*034212345678901#", "034=2-12345678901P",
                        {{S(SettingByte::k034), 0xFF, 0},
                         {Number034(0), 0xFF, 0x12},
                         {Number034(1), 0xFF, 0x34},
                         {Number034(2), 0xFF, 0x56},
                         {Number034(3), 0xFF, 0x78},
                         {Number034(4), 0xFF, 0x9A},
                         {Number034(5), 0xFF, 0x10}}),
                 Shown("*0342#", "034=2-12345678901c"),
             }});
}

// Eleven digits leave the twelfth nibble of the number 0, whatever an earlier number left.
TEST_F(HandlerCheck, ANumberOfElevenDigitsClearsTheLastNibble) {
    // Every byte is preset to 0xFF so that a leftover nibble would show: eleven 1s must end in
    // 0x10, not 0x1F.
    state->image.number_086.fill(0xFF);
    Run(Case{"stale nibble",
             {},
             {Stored("*086211111111111#", "086=2-11111111111P",
                     {{Number086(0), 0xFF, 0x11},
                      {Number086(1), 0xFF, 0x11},
                      {Number086(2), 0xFF, 0x11},
                      {Number086(3), 0xFF, 0x11},
                      {Number086(4), 0xFF, 0x11},
                      {Number086(5), 0xFF, 0x10}})}});
}

// --- Slot 28 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, NumbersAndPortsOfTheBlockEightyEntries) {
    // Entry 0 number 1 fills block 80 bytes 53-57, with 0 kept as nibble A. The expected places
    // step 39 bytes per entry, and sixteen digits fill eight bytes. Storing 000 zeroes all five
    // bytes of the number, after which it shows empty.
    Run(Case{"numbers 1-3",
             {},
             {
                 Stored("*9233010312345678#", "9233=0,1-0312345678P",
                        {{B(80, 53), 0xFF, 0xA3},
                         {B(80, 54), 0xFF, 0x12},
                         {B(80, 55), 0xFF, 0x34},
                         {B(80, 56), 0xFF, 0x56},
                         {B(80, 57), 0xFF, 0x78}}),
                 Shown("*923301#", "9233=0,1-0312345678c"),
                 Stored("*9233331234567890123456#", "9233=3,3-1234567890123456P",
                        {{B(80, 3 * 39 + 69), 0xFF, 0x12},
                         {B(80, 3 * 39 + 70), 0xFF, 0x34},
                         {B(80, 3 * 39 + 71), 0xFF, 0x56},
                         {B(80, 3 * 39 + 72), 0xFF, 0x78},
                         {B(80, 3 * 39 + 73), 0xFF, 0x9A},
                         {B(80, 3 * 39 + 74), 0xFF, 0x12},
                         {B(80, 3 * 39 + 75), 0xFF, 0x34},
                         {B(80, 3 * 39 + 76), 0xFF, 0x56}}),
                 Shown("*923333#", "9233=3,3-1234567890123456c"),
                 Stored("*923301000#", "9233=0,1-000P",
                        {{B(80, 53), 0xFF, 0},
                         {B(80, 54), 0xFF, 0},
                         {B(80, 55), 0xFF, 0},
                         {B(80, 56), 0xFF, 0},
                         {B(80, 57), 0xFF, 0}}),
                 Shown("*923301#", "9233=0,1-c"),
             }});
    // A port takes three digits and is kept as one byte: 700 gives 240, 137 gives 65, 105 gives 9
    // and 000 gives 0. Two or four digits, 113 and 701 are all refused.
    Run(Case{"ports 4-6",
             {},
             {
                 Stored("*923315700#", "9233=1,5-700P", {{B(80, 39 + 78), 0xFF, 240}}),
                 Shown("*923315#", "9233=1,5-700c"),
                 Stored("*923315137#", "9233=1,5-137P", {{B(80, 39 + 78), 0xFF, 65}}),
                 Shown("*923315#", "9233=1,5-137c"),
                 Stored("*923324105#", "9233=2,4-105P", {{B(80, 2 * 39 + 77), 0xFF, 9}}),
                 Stored("*923324000#", "9233=2,4-000P", {{B(80, 2 * 39 + 77), 0xFF, 0}}),
                 Refused("*92331512#"),
                 Refused("*9233151370#"),
                 Refused("*923315113#"),
                 Refused("*923315701#"),
                 Refused("*9233411#"),
                 Refused("*9233071#"),
                 Refused("*923300#"),
             }});
}

// --- Slot 54 ---------------------------------------------------------------------------------

TEST_F(HandlerCheck, AFourDigitValue) {
    // The value is kept as a little-endian word. 1234 is 0x04D2, so byte 6 holds 0xD2 and byte 7
    // holds 0x04; 9999 is 0x270F.
    Run(Case{
        "*9314",
        {},
        {
            Stored("*93141234#", "9314=1234P", {{B(20, 6), 0xFF, 0xD2}, {B(20, 7), 0xFF, 0x04}}),
            Shown("*9314#", "9314=1234c"),
            Stored("*93149999#", "9314=9999P", {{B(20, 6), 0xFF, 0x0F}, {B(20, 7), 0xFF, 0x27}}),
            Stored("*93140000#", "9314=0000P", {{B(20, 6), 0xFF, 0}, {B(20, 7), 0xFF, 0}}),
            Shown("*9314#", "9314=0000c"),
        }});
    // A word above 9999 from loaded data shows its low four digits.
    *state->image.BlockByte(20, 6) = 0x10;
    *state->image.BlockByte(20, 7) = 0x27;
    // 0x2710 is 10000, one more than four digits hold, so it shows as 0000.
    Run(Case{"loaded", {}, {Shown("*9314#", "9314=0000c")}});
}

}  // namespace
}  // namespace qzs::testing
