// The shared handler shapes, each driven by rows of the test's own over a started image: what a
// store writes (the bits of the bit-field layout), what it refuses, when it answers the
// mismatch, and what a show appends; every column of a row is made to count once. Then the slots
// built on the shapes, command by command: one table of typed cases per shape.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/shapes.h"
#include "test_handlers_fixture.h"

namespace qzs {
namespace {

using testing::HandlerTest;

constexpr BitField kWholeByte{&SetByteField, &GetByteField};

// Block 3 byte 21 is entry 20 of the pointer table (the byte of *002).
constexpr std::uint8_t kPointerEntry = 20;
constexpr int kBlock = 3;
constexpr std::size_t kByte = 7;
constexpr std::size_t kPointedByte = 21;

// A block byte or a setting byte outside the blocks.
struct PlainPlace {
    int block = -1;
    std::size_t offset = 0;
    SettingByte setting = SettingByte::kCount;
};
constexpr PlainPlace Blk(int block, std::size_t offset) {
    return {block, offset, SettingByte::kCount};
}
constexpr PlainPlace Out(SettingByte setting) {
    return {-1, 0, setting};
}

class ShapeTest : public HandlerTest {
  protected:
    void SetUp() override { InitDataImage(*state); }

    // *000 of a table of the test's own carries the sub-type, pointer entry and mask; the line
    // holds the typed fields after "000=".
    void Serve(std::uint8_t item, std::string_view fields, std::uint8_t mask = 0) {
        UseOwnTable({Describe(
            {.data = {{1, 2}}, .slot = 4, .sub = item, .pointer = kPointerEntry, .mask = mask})});
        state->current_command = {0, 0};
        WriteLine(std::string("000=") + std::string(fields));
    }

    // Command strings typed through the command bridge, as the slots built on a shape take them.
    void Run(const testing::Case& c) { testing::RunCase(*state, c); }

    std::uint8_t& PlainByte(const PlainPlace& place) {
        return place.block >= 0 ? At(place.block, place.offset) : Image().Setting(place.setting);
    }
    std::size_t PlainOffset(const PlainPlace& place) {
        return place.block >= 0 ? OffsetOf(place.block, place.offset) : OffsetOf(place.setting);
    }

    // What the show appended after the line's text.
    std::string Appended(std::size_t from) {
        return std::string(Terminal().line.Text().substr(from, Terminal().line.Cursor() - from));
    }
};

// --- Option fields -----------------------------------------------------------------------------

constexpr std::array kOptionRows{
    OptionRow{.item = 1, .place = InBlock(kBlock, kByte), .field = kBits45, .min = 0, .max = 5},
    OptionRow{.item = 2,
              .place = InBlock(kBlock, kByte),
              .field = kBits45,
              .min = 0,
              .max = 5,
              .read_back = false},
    OptionRow{.item = 3,
              .place = InBlock(kBlock, kByte),
              .field = kWholeByte,
              .digits = 2,
              .min = 1,
              .max = 18},
    OptionRow{.item = 4,
              .place = ThroughPointer(0),
              .field = kWholeByte,
              .digits = 2,
              .min = 0,
              .max = 30,
              .marks_system = true},
    OptionRow{.item = 5, .place = InBlock(kBlock, kByte), .field = kLowNibble, .min = 0, .max = 9},
    OptionRow{.item = 6, .place = InBlock(kBlock, kByte), .field = kWholeByte, .min = 0, .max = 9},
    // A count 1-6 kept from 0 in bits 5-7.
    OptionRow{.item = 7,
              .place = InBlock(kBlock, kByte),
              .field = kBits57,
              .min = 1,
              .max = 6,
              .bias = 1},
};

struct OptionCase {
    const char* name;
    std::uint8_t item;
    std::uint8_t before;  // the target byte before the store
    const char* typed;
    std::uint8_t result;
    std::uint8_t after;  // the target byte afterwards
    bool system_marked = false;
};

TEST_F(ShapeTest, OptionFieldStores) {
    const std::vector<OptionCase> cases{
        {.name = "bits 4-5 take the value, the rest stays",
         .item = 1,
         .before = 0xC3,
         .typed = "2",
         .result = kHandlerAccepted,
         .after = 0xE3},
        {.name = "0 clears the field",
         .item = 1,
         .before = 0xFF,
         .typed = "0",
         .result = kHandlerAccepted,
         .after = 0xCF},
        {.name = "above the row's range: nothing written",
         .item = 1,
         .before = 0x00,
         .typed = "6",
         .result = kHandlerRejected,
         .after = 0x00},
        {.name = "not a digit",
         .item = 1,
         .before = 0x00,
         .typed = "-",
         .result = kHandlerRejected,
         .after = 0x00},
        {.name = "a value the setter does not list reads back 0: the mismatch",
         .item = 1,
         .before = 0x30,
         .typed = "4",
         .result = kHandlerMismatch,
         .after = 0x00},
        {.name = "the same value without the read-back is taken",
         .item = 2,
         .before = 0x30,
         .typed = "4",
         .result = kHandlerAccepted,
         .after = 0x00},
        {.name = "no row for the item",
         .item = 9,
         .before = 0x11,
         .typed = "1",
         .result = kHandlerRejected,
         .after = 0x11},
        {.name = "two digits, the whole byte",
         .item = 3,
         .before = 0xFF,
         .typed = "18",
         .result = kHandlerAccepted,
         .after = 18},
        {.name = "two digits below the row's lowest",
         .item = 3,
         .before = 0xFF,
         .typed = "00",
         .result = kHandlerRejected,
         .after = 0xFF},
        {.name = "one digit where two are read",
         .item = 3,
         .before = 0xFF,
         .typed = "7",
         .result = kHandlerRejected,
         .after = 0xFF},
        {.name = "a count's lowest is kept as 0",
         .item = 7,
         .before = 0xFF,
         .typed = "1",
         .result = kHandlerAccepted,
         .after = 0x1F},
        {.name = "a count's highest is kept less one",
         .item = 7,
         .before = 0x00,
         .typed = "6",
         .result = kHandlerAccepted,
         .after = 0xA0},
        {.name = "0 is below a count's range",
         .item = 7,
         .before = 0x00,
         .typed = "0",
         .result = kHandlerRejected,
         .after = 0x00},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = c.before;
        Serve(c.item, c.typed);
        EXPECT_EQ(StoreOptionField(*state, Terminal(), kOptionRows), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.after);
        EXPECT_EQ(state->modified.bytes[0], 0);
    }
}

TEST_F(ShapeTest, OptionFieldThroughThePointerMarksTheSystemData) {
    At(kBlock, kPointedByte) = 0;
    At(kBlock, kByte) = 0x5A;
    Serve(4, "27");
    EXPECT_EQ(StoreOptionField(*state, Terminal(), kOptionRows), kHandlerAccepted);
    EXPECT_EQ(At(kBlock, kPointedByte), 27);
    EXPECT_EQ(At(kBlock, kByte), 0x5A);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);
}

struct OptionShowCase {
    const char* name;
    std::uint8_t item;
    std::uint8_t byte;
    std::uint8_t result;
    const char* shown;
};

TEST_F(ShapeTest, OptionFieldShows) {
    const std::vector<OptionShowCase> cases{
        {.name = "one digit", .item = 1, .byte = 0x20, .result = kHandlerAccepted, .shown = "2"},
        {.name = "two digits padded",
         .item = 3,
         .byte = 7,
         .result = kHandlerAccepted,
         .shown = "07"},
        {.name = "a nibble above 9 as a hexadecimal digit",
         .item = 5,
         .byte = 0x3C,
         .result = kHandlerAccepted,
         .shown = "C"},
        {.name = "a one-digit value above 15 has no digit",
         .item = 6,
         .byte = 0x20,
         .result = kHandlerMismatch,
         .shown = ""},
        {.name = "no row for the item",
         .item = 9,
         .byte = 0,
         .result = kHandlerRejected,
         .shown = ""},
        {.name = "a count kept as 0 shows 1",
         .item = 7,
         .byte = 0x1F,
         .result = kHandlerAccepted,
         .shown = "1"},
        {.name = "a count kept as 7 shows 8",
         .item = 7,
         .byte = 0xE0,
         .result = kHandlerAccepted,
         .shown = "8"},
    };
    for (const OptionShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = c.byte;
        Serve(c.item, "");
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowOptionField(*state, Terminal(), kOptionRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// The option-field commands of the built-in table: every value of a command's range stored over
// a clear and a full image changes only its field's bits and shows as typed; the values just
// outside the range change nothing.
struct OptionCommandCase {
    const char* command;
    testing::Place target;
    unsigned shift;  // the field's lowest bit
    unsigned width;
    std::uint8_t min;
    std::uint8_t max;
};

TEST_F(ShapeTest, OptionFieldCommandsTakeTheirRangeIntoTheirBitsOnly) {
    const std::vector<OptionCommandCase> cases{
        // slot 4
        {.command = "122",
         .target = testing::S(SettingByte::k9307),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 2},
        {.command = "189",
         .target = testing::S(SettingByte::k189),
         .shift = 4,
         .width = 2,
         .min = 0,
         .max = 2},
        {.command = "412",
         .target = testing::B(80, 12),
         .shift = 4,
         .width = 2,
         .min = 0,
         .max = 2},
        {.command = "521", .target = testing::B(3, 18), .shift = 4, .width = 2, .min = 0, .max = 2},
        {.command = "621", .target = testing::B(80, 9), .shift = 6, .width = 2, .min = 0, .max = 1},
        {.command = "688",
         .target = testing::B(80, 13),
         .shift = 4,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "689",
         .target = testing::B(80, 12),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "822",
         .target = testing::S(SettingByte::k822),
         .shift = 4,
         .width = 2,
         .min = 0,
         .max = 2},
        {.command = "859",
         .target = testing::S(SettingByte::k822),
         .shift = 6,
         .width = 2,
         .min = 0,
         .max = 2},
        // slot 8
        {.command = "028",
         .target = testing::B(139, 3),
         .shift = 0,
         .width = 4,
         .min = 0,
         .max = 3},
        {.command = "091", .target = testing::B(3, 4), .shift = 0, .width = 2, .min = 0, .max = 3},
        {.command = "093", .target = testing::B(3, 2), .shift = 3, .width = 2, .min = 0, .max = 3},
        {.command = "094", .target = testing::B(3, 7), .shift = 6, .width = 2, .min = 0, .max = 3},
        {.command = "095", .target = testing::B(3, 44), .shift = 2, .width = 2, .min = 0, .max = 3},
        {.command = "096", .target = testing::B(3, 44), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "132", .target = testing::B(55, 0), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "187",
         .target = testing::S(SettingByte::k187),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "317",
         .target = testing::B(80, 45),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "348", .target = testing::B(40, 4), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "373", .target = testing::B(40, 8), .shift = 0, .width = 2, .min = 0, .max = 3},
        {.command = "406",
         .target = testing::S(SettingByte::k189),
         .shift = 0,
         .width = 3,
         .min = 1,
         .max = 2},
        {.command = "508", .target = testing::B(3, 16), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "522", .target = testing::B(3, 17), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "705",
         .target = testing::S(SettingByte::k673),
         .shift = 4,
         .width = 3,
         .min = 0,
         .max = 5},
        {.command = "723", .target = testing::B(40, 1), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "725", .target = testing::B(40, 5), .shift = 2, .width = 2, .min = 0, .max = 3},
        {.command = "816", .target = testing::B(40, 4), .shift = 6, .width = 2, .min = 0, .max = 3},
        {.command = "846", .target = testing::B(3, 17), .shift = 0, .width = 2, .min = 0, .max = 3},
        {.command = "847", .target = testing::B(3, 25), .shift = 2, .width = 2, .min = 0, .max = 3},
        {.command = "851", .target = testing::B(55, 5), .shift = 6, .width = 2, .min = 0, .max = 3},
        {.command = "9206", .target = testing::B(6, 0), .shift = 4, .width = 2, .min = 0, .max = 3},
        {.command = "9224",
         .target = testing::B(40, 10),
         .shift = 2,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "9439",
         .target = testing::S(SettingByte::k9439),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 3},
        {.command = "9531",
         .target = testing::B(78, 8),
         .shift = 0,
         .width = 2,
         .min = 0,
         .max = 3},
    };
    std::vector<std::size_t> changed;
    for (const OptionCommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string command = c.command;
        const auto field = static_cast<std::uint8_t>(((1u << c.width) - 1u) << c.shift);
        for (std::uint8_t background : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            for (unsigned v = c.min; v <= c.max; ++v) {
                testing::FillImage(Image(), background);
                EXPECT_EQ(StoreAndDiff(command + "=" + std::to_string(v), changed),
                          kHandlerAccepted);
                EXPECT_LE(changed.size(), 1u);
                if (!changed.empty()) {
                    EXPECT_EQ(changed[0], testing::ImageOffset(Image(), c.target.In(Image())));
                }
                EXPECT_EQ(*c.target.In(Image()),
                          static_cast<std::uint8_t>((background & ~field) | v << c.shift));
                EXPECT_EQ(Show(command + "=").text, std::to_string(v));
            }
        }
        for (unsigned v : {unsigned{c.min} - 1u, unsigned{c.max} + 1u}) {
            if (v > 9) continue;
            EXPECT_EQ(StoreAndDiff(command + "=" + std::to_string(v), changed), kHandlerRejected);
            EXPECT_TRUE(changed.empty());
        }
    }
}

// *092 keeps one of four levels as a whole byte.
TEST_F(ShapeTest, LevelOptionKeepsWholeBytes) {
    const std::array<std::uint8_t, 4> levels{0x02, 0x07, 0x0A, 0x0F};
    for (unsigned v = 0; v < levels.size(); ++v) {
        EXPECT_EQ(Store("092=" + std::to_string(v)), kHandlerAccepted);
        EXPECT_EQ(At(3, 3), levels[v]);
        EXPECT_EQ(Show("092=").text, std::to_string(v));
    }
    EXPECT_EQ(Store("092=4"), kHandlerRejected);
    EXPECT_EQ(At(3, 3), 0x0F);
    // A byte that is none of the levels (loaded data) has no digit: "--c", nothing appended.
    At(3, 3) = 0x05;
    const testing::ShownText shown = Show("092=");
    EXPECT_EQ(shown.result, kHandlerMismatch);
    EXPECT_EQ(shown.text, "");
}

TEST_F(ShapeTest, OptionItemsWithoutAKnownFieldAreRefused) {
    // Slot 4 items 1 and 3, slot 8 item 14: no command uses them and their fields are not known.
    const CommandTable table = testing::TableOfGroupZero({
        Describe({.data = {{1, 1}}, .slot = 4, .sub = 1}),
        Describe({.data = {{1, 1}}, .slot = 4, .sub = 3}),
        Describe({.data = {{1, 1}}, .slot = 8, .sub = 14}),
    });
    UseTable(table);
    std::vector<std::size_t> changed;
    for (const char* command : {"000", "001", "002"}) {
        EXPECT_EQ(StoreAndDiff(std::string(command) + "=1", changed), kHandlerRejected);
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(Show(std::string(command) + "=").result, kHandlerRejected);
    }
}

// The option-field slots' commands typed on a started image: what each stores, shows and
// refuses.
TEST_F(ShapeTest, OptionFieldCommandsTyped) {
    const std::vector<testing::Case> cases{
        {.name = "slot 29: stored less one, and as typed",
         .steps =
             {
                 testing::Stored("*1156#", "115=6P", {{testing::B(3, 6), 0xE0, 5 << 5}}),
                 testing::Shown("*115#", "115=6c"),
                 testing::Refused("*1157#"),
                 testing::Refused("*1150#"),
                 testing::Stored("*1863#", "186=3P", {{testing::B(118, 0), 0x07, 2}}),
                 testing::Shown("*186#", "186=3c"),
                 testing::Stored("*6072#", "607=2P",
                                 {{testing::S(SettingByte::k607), 0x70, 2 << 4}}),
                 testing::Shown("*607#", "607=2c"),
                 testing::Refused("*6073#"),
                 testing::Stored("*94386#", "9438=6P", {{testing::S(SettingByte::k9438), 0x07, 6}}),
                 testing::Shown("*9438#", "9438=6c"),
                 testing::Refused("*94387#"),

             }},
        {.name = "slot 106: *047, *9214, *9215, *350, *9440",
         .steps =
             {
                 testing::Stored("*0478#", "047=8P", {{testing::B(55, 15), 0x0F, 8}}),
                 testing::Shown("*047#", "047=8c"),
                 testing::Refused("*0479#"),
                 testing::Stored("*92140#", "9214=0P", {{testing::S(SettingByte::k9214), 0x0F, 0}}),
                 testing::Stored("*92153#", "9215=3P",
                                 {{testing::S(SettingByte::k9214), 0xF0, 0x30}}),
                 testing::Stored("*92145#", "9214=5P", {{testing::S(SettingByte::k9214), 0x0F, 5}}),
                 testing::Shown("*9215#", "9215=3c"),
                 testing::Shown("*9214#", "9214=5c"),
                 testing::Stored("*3506#", "350=6P", {{testing::S(SettingByte::k350), 0x0F, 6}}),
                 testing::Shown("*350#", "350=6c"),
                 testing::Refused("*94400#"),
                 testing::Stored("*94401#", "9440=1P",
                                 {{testing::S(SettingByte::k9440), 0xF0, 0x10}}),
                 testing::Shown("*9440#", "9440=1c"),
                 testing::Refused("*94409#"),

             }},
        {.name = "slot 119: *144",
         .steps =
             {
                 testing::Stored("*1446#", "144=6P", {{testing::B(55, 7), 0xE0, 0xC0}}),
                 testing::Shown("*144#", "144=6c"),
                 testing::Refused("*1447#"),
             }},
        {.name = "slot 121: *374, *088, *9219",
         .steps =
             {
                 testing::Stored("*37410#", "374=10P", {{testing::B(55, 3), 0x0F, 10}}),
                 testing::Shown("*374#", "374=10c"),
                 testing::Refused("*37411#"),
                 testing::Stored("*08807#", "088=07P", {{testing::B(80, 13), 0x0F, 7}}),
                 testing::Shown("*088#", "088=07c"),
                 testing::Refused("*08815#"),
                 testing::Stored("*92195#", "9219=5P",
                                 {{testing::S(SettingByte::k9219), 0x70, 0x50}}),
                 testing::Shown("*9219#", "9219=5c"),
                 testing::Refused("*92196#"),

             }},
        {.name = "slots 123 and 124: *302, *624, *9434, *087",
         .steps =
             {
                 testing::Stored("*30230#", "302=30P", {{testing::B(55, 10), 0xFF, 30}}),
                 testing::Stored("*30200#", "302=00P", {{testing::B(55, 10), 0xFF, 0}}),
                 testing::Refused("*30231#"),
                 testing::Stored("*62401#", "624=01P", {{testing::B(80, 10), 0xFF, 1}}),
                 testing::Shown("*624#", "624=01c"),
                 testing::Refused("*62400#"),
                 testing::Refused("*62431#"),
                 testing::Stored("*943472#", "9434=72P",
                                 {{testing::S(SettingByte::k9434), 0xFF, 72}}),
                 testing::Shown("*9434#", "9434=72c"),
                 testing::Refused("*943473#"),
                 testing::Refused("*943400#"),
                 testing::Stored("*08718#", "087=18P", {{testing::B(58, 3), 0xFF, 18}}),
                 testing::Shown("*087#", "087=18c"),
                 testing::Refused("*08700#"),
                 testing::Refused("*08719#"),

             }},
        {.name = "slot 153: *036, *037, *044",
         .steps =
             {
                 testing::Stored("*0364#", "036=4P",
                                 {{testing::S(SettingByte::kDisplayOption), 0x0F, 0x04}}),
                 testing::Stored("*0372#", "037=2P",
                                 {{testing::S(SettingByte::kDisplayOption), 0xF0, 0x20}}),
                 testing::Shown("*036#", "036=4c"),
                 testing::Shown("*037#", "037=2c"),
                 testing::Stored("*0365#", "036=5P",
                                 {{testing::S(SettingByte::kDisplayOption), 0x0F, 0x05}}),
                 testing::Shown("*037#", "037=2c"),
                 testing::Refused("*0376#"),
                 testing::Stored("*0445#", "044=5P", {{testing::B(55, 22), 0x07, 0x05}}),
                 testing::Shown("*044#", "044=5c"),
                 testing::Stored("*0440#", "044=0P", {{testing::B(55, 22), 0x07, 0x00}}),
                 testing::Refused("*0446#"),
             }},
        {.name = "slot 36: one digit 1-9 into a nibble",
         .steps =
             {
                 testing::Stored("*3869#", "386=9P", {{testing::B(40, 1), 0x0F, 9}}),
                 testing::Shown("*386#", "386=9c"),
                 testing::Stored("*92867#", "9286=7P", {{testing::B(55, 12), 0x0F, 7}}),
                 testing::Shown("*9286#", "9286=7c"),
                 testing::Stored("*6103#", "610=3P", {{testing::B(40, 5), 0xF0, 0x30}}),
                 testing::Shown("*610#", "610=3c"),
                 testing::Stored("*92251#", "9225=1P", {{testing::B(80, 46), 0x0F, 1}}),
                 testing::Shown("*9225#", "9225=1c"),
                 testing::Refused("*3860#"),
                 testing::Refused("*92250#"),
             }},
        {.name = "slot 46: *130 and *625",
         .steps =
             {
                 testing::Stored("*13099#", "130=99P", {{testing::B(3, 8), 0xFF, 99}}),
                 testing::Shown("*130#", "130=99c"),
                 testing::Stored("*62515#", "625=15P", {{testing::B(80, 11), 0xFF, 15}}),
                 testing::Stored("*62501#", "625=01P", {{testing::B(80, 11), 0xFF, 1}}),
                 testing::Shown("*625#", "625=01c"),
                 testing::Refused("*62500#"),
                 testing::Refused("*62516#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// Slot 123's item 2 (a byte through pointer entry 5) has no command of its own; items 3 on are
// kept at run time and refused.
TEST_F(ShapeTest, PointerByteOf123MarksTheSystemChangedAndRunTimeItemsAreRefused) {
    UseOwnTable({
        Describe({.data = {{2, 2}}, .slot = 123, .sub = 2, .pointer = 5}),  // *000 item 2
        Describe({.data = {{2, 2}}, .slot = 123, .sub = 3}),                // *001 item 3
    });
    EXPECT_EQ(Store("000=30"), kHandlerAccepted);
    EXPECT_EQ(*DataBytePointer(Image(), 5), 30);
    EXPECT_EQ(state->modified.bytes[0], ModifiedFlags::kSet);
    EXPECT_EQ(Show("000=").text, "30");
    EXPECT_EQ(Store("000=31"), kHandlerRejected);
    std::vector<std::size_t> changed;
    EXPECT_EQ(StoreAndDiff("001=10", changed), kHandlerRejected);
    EXPECT_TRUE(changed.empty());
}

const CommandDescriptor& DescriptorOf(std::string_view number) {
    const CommandTable& table = BuiltInCommandTable();
    const std::uint16_t index = table.Lookup(number);
    EXPECT_NE(index, table.CatchAllIndex()) << number;
    return table.At(index);
}

// Slots 4 and 8 once more, as an installer types them: each command's descriptor and pointer
// entry, and every digit stored, shown or refused.

struct OptionCommand {
    const char* number;
    int slot;
    int item;
    testing::Place target;
    std::uint8_t mask;   // the field
    std::uint8_t shift;  // its lowest bit
    int low, high;       // accepted values
    bool whole_byte_codes = false;
};

// *092 keeps one of four whole-byte codes.
constexpr std::array<std::uint8_t, 4> kCodes092{0x02, 0x07, 0x0A, 0x0F};

const std::vector<OptionCommand>& OptionCommands() {
    static const std::vector<OptionCommand> commands = {
        // slot 4
        {.number = "122",
         .slot = 4,
         .item = 15,
         .target = testing::S(SettingByte::k9307),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 2},
        {.number = "189",
         .slot = 4,
         .item = 16,
         .target = testing::S(SettingByte::k189),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 2},
        {.number = "412",
         .slot = 4,
         .item = 12,
         .target = testing::B(80, 12),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 2},
        {.number = "521",
         .slot = 4,
         .item = 2,
         .target = testing::B(3, 18),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 2},
        {.number = "621",
         .slot = 4,
         .item = 10,
         .target = testing::B(80, 9),
         .mask = 0xC0,
         .shift = 6,
         .low = 0,
         .high = 1},
        {.number = "688",
         .slot = 4,
         .item = 8,
         .target = testing::B(80, 13),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "689",
         .slot = 4,
         .item = 9,
         .target = testing::B(80, 12),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "822",
         .slot = 4,
         .item = 19,
         .target = testing::S(SettingByte::k822),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 2},
        {.number = "859",
         .slot = 4,
         .item = 17,
         .target = testing::S(SettingByte::k822),
         .mask = 0xC0,
         .shift = 6,
         .low = 0,
         .high = 2},
        // slot 8
        {.number = "028",
         .slot = 8,
         .item = 21,
         .target = testing::B(139, 3),
         .mask = 0x0F,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "091",
         .slot = 8,
         .item = 1,
         .target = testing::B(3, 4),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "092",
         .slot = 8,
         .item = 6,
         .target = testing::B(3, 3),
         .mask = 0xFF,
         .shift = 0,
         .low = 0,
         .high = 3,
         .whole_byte_codes = true},
        {.number = "093",
         .slot = 8,
         .item = 5,
         .target = testing::B(3, 2),
         .mask = 0x18,
         .shift = 3,
         .low = 0,
         .high = 3},
        {.number = "094",
         .slot = 8,
         .item = 7,
         .target = testing::B(3, 7),
         .mask = 0xC0,
         .shift = 6,
         .low = 0,
         .high = 3},
        {.number = "095",
         .slot = 8,
         .item = 3,
         .target = testing::B(3, 44),
         .mask = 0x0C,
         .shift = 2,
         .low = 0,
         .high = 3},
        {.number = "096",
         .slot = 8,
         .item = 4,
         .target = testing::B(3, 44),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "132",
         .slot = 8,
         .item = 13,
         .target = testing::B(55, 0),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "187",
         .slot = 8,
         .item = 26,
         .target = testing::S(SettingByte::k187),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "317",
         .slot = 8,
         .item = 24,
         .target = testing::B(80, 45),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "348",
         .slot = 8,
         .item = 8,
         .target = testing::B(40, 4),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "373",
         .slot = 8,
         .item = 10,
         .target = testing::B(40, 8),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "406",
         .slot = 8,
         .item = 27,
         .target = testing::S(SettingByte::k189),
         .mask = 0x07,
         .shift = 0,
         .low = 1,
         .high = 2},
        {.number = "508",
         .slot = 8,
         .item = 2,
         .target = testing::B(3, 16),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "522",
         .slot = 8,
         .item = 2,
         .target = testing::B(3, 17),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "705",
         .slot = 8,
         .item = 25,
         .target = testing::S(SettingByte::k673),
         .mask = 0x70,
         .shift = 4,
         .low = 0,
         .high = 5},
        {.number = "723",
         .slot = 8,
         .item = 16,
         .target = testing::B(40, 1),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "725",
         .slot = 8,
         .item = 9,
         .target = testing::B(40, 5),
         .mask = 0x0C,
         .shift = 2,
         .low = 0,
         .high = 3},
        {.number = "816",
         .slot = 8,
         .item = 17,
         .target = testing::B(40, 4),
         .mask = 0xC0,
         .shift = 6,
         .low = 0,
         .high = 3},
        {.number = "846",
         .slot = 8,
         .item = 1,
         .target = testing::B(3, 17),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "847",
         .slot = 8,
         .item = 3,
         .target = testing::B(3, 25),
         .mask = 0x0C,
         .shift = 2,
         .low = 0,
         .high = 3},
        {.number = "851",
         .slot = 8,
         .item = 12,
         .target = testing::B(55, 5),
         .mask = 0xC0,
         .shift = 6,
         .low = 0,
         .high = 3},
        {.number = "9206",
         .slot = 8,
         .item = 15,
         .target = testing::B(6, 0),
         .mask = 0x30,
         .shift = 4,
         .low = 0,
         .high = 3},
        {.number = "9224",
         .slot = 8,
         .item = 9,
         .target = testing::B(40, 10),
         .mask = 0x0C,
         .shift = 2,
         .low = 0,
         .high = 3},
        {.number = "9439",
         .slot = 8,
         .item = 29,
         .target = testing::S(SettingByte::k9439),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
        {.number = "9531",
         .slot = 8,
         .item = 20,
         .target = testing::B(78, 8),
         .mask = 0x03,
         .shift = 0,
         .low = 0,
         .high = 3},
    };
    return commands;
}

TEST_F(ShapeTest, OptionSlotsListTheirCommands) {
    std::map<int, std::set<std::string>> listed;
    for (const OptionCommand& c : OptionCommands()) listed[c.slot].insert(c.number);
    EXPECT_EQ(listed[4].size(), 9u);
    EXPECT_EQ(listed[8].size(), 26u);
    const CommandTable& table = BuiltInCommandTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].IsEndRecord() || i == table.CatchAllIndex()) continue;
        const int slot = table[i].HandlerSlot();
        if (slot != 4 && slot != 8) continue;
        EXPECT_TRUE(listed[slot].erase(table.NumberAt(i)))
            << "*" << table.NumberAt(i) << " is on slot " << slot;
    }
    EXPECT_TRUE(listed[4].empty());
    EXPECT_TRUE(listed[8].empty());
}

TEST_F(ShapeTest, OptionDescriptorsAndPointerEntries) {
    DataImage& image = state->image;
    for (const OptionCommand& c : OptionCommands()) {
        SCOPED_TRACE(c.number);
        const CommandDescriptor& d = DescriptorOf(c.number);
        EXPECT_EQ(d.Kind(), 0);
        EXPECT_EQ(d.bytes[1], 0x01);  // no key field, one data field
        EXPECT_EQ(d.bytes[2], 0x11);  // of one digit
        EXPECT_EQ(d.HandlerSlot(), c.slot);
        EXPECT_EQ(d.SubType(), c.item);
        if (c.slot != 8) continue;
        // Items that find their byte through the pointer table, by the base their item adds.
        int base = -1;
        if (c.item >= 1 && c.item <= 6) base = 0;
        if (c.item >= 8 && c.item <= 10) base = 32;
        if (c.item >= 12 && c.item <= 13) base = 40;
        if (base >= 0) {
            EXPECT_EQ(DataBytePointer(image, d.PointerEntry() + static_cast<unsigned>(base)),
                      c.target.In(image))
                << "entry " << int{d.PointerEntry()};
        }
    }
}

TEST_F(ShapeTest, OptionCommandsStoreRefuseAndShow) {
    for (const OptionCommand& c : OptionCommands()) {
        const std::string n = c.number;
        testing::Case test{"*" + n, {}, {}};
        // Highest first, so every store changes the field from the one before.
        for (int v = c.high; v >= c.low; --v) {
            const std::string digit(1, static_cast<char>('0' + v));
            const std::uint8_t bits = c.whole_byte_codes ? kCodes092[static_cast<std::size_t>(v)]
                                                         : static_cast<std::uint8_t>(v << c.shift);
            test.steps.push_back(testing::Stored("*" + n + digit + "#", n + "=" + digit + "P",
                                                 {{c.target, c.mask, bits}}));
            test.steps.push_back(testing::Shown("*" + n + "#", n + "=" + digit + "c"));
        }
        for (int v = 0; v <= 9; ++v) {
            if (v >= c.low && v <= c.high) continue;
            test.steps.push_back(
                testing::Refused("*" + n + std::string(1, static_cast<char>('0' + v)) + "#"));
        }
        test.steps.push_back(testing::Shown(
            "*" + n + "#", n + "=" + std::string(1, static_cast<char>('0' + c.low)) + "c"));
        Run(test);
        if (HasFatalFailure()) return;
    }
}

TEST_F(ShapeTest, StarZeroNineTwoKeepsWholeByteCodes) {
    Run(testing::Case{"*092",
                      {},
                      {
                          testing::Refused("*0924#"),
                          testing::Stored("*0923#", "092=3P", {{testing::B(3, 3), 0xFF, 0x0F}}),
                          testing::Shown("*092#", "092=3c"),
                      }});
}

// --- Keyed fields ------------------------------------------------------------------------------

// Key 1 names byte 7 of block 3, key 2 byte 8; bits 2-3 either way.
KeyedTarget TestKey(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 2);
    if (k == 255) return {};
    return {state.image.BlockByte(kBlock, kByte + k - 1u), kBits23};
}

constexpr KeyedRow kKeyedRow{.key = &TestKey, .value_at = 2, .min = 0, .max = 5};

struct KeyedCase {
    const char* name;
    const char* typed;  // key, separator, value
    std::uint8_t result;
    std::uint8_t byte7;
    std::uint8_t byte8;
};

TEST_F(ShapeTest, KeyedFieldStores) {
    const std::vector<KeyedCase> cases{
        {.name = "key 1", .typed = "1-2", .result = kHandlerAccepted, .byte7 = 0xF8, .byte8 = 0xF0},
        {.name = "key 2", .typed = "2-3", .result = kHandlerAccepted, .byte7 = 0xF0, .byte8 = 0xFC},
        {.name = "a key outside 1-2",
         .typed = "3-1",
         .result = kHandlerRejected,
         .byte7 = 0xF0,
         .byte8 = 0xF0},
        {.name = "a value above the row's range",
         .typed = "1-6",
         .result = kHandlerRejected,
         .byte7 = 0xF0,
         .byte8 = 0xF0},
        {.name = "no value",
         .typed = "1-",
         .result = kHandlerRejected,
         .byte7 = 0xF0,
         .byte8 = 0xF0},
        {.name = "a value the setter does not list: the mismatch",
         .typed = "1-4",
         .result = kHandlerMismatch,
         .byte7 = 0xF0,
         .byte8 = 0xF0},
    };
    for (const KeyedCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = 0xF0;
        At(kBlock, kByte + 1) = 0xF0;
        Serve(0, c.typed);
        EXPECT_EQ(StoreKeyedField(*state, Terminal(), kKeyedRow), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.byte7);
        EXPECT_EQ(At(kBlock, kByte + 1), c.byte8);
    }
}

// Key 1 names a field that takes 0-2 of the row's 0-5, key 2 one that takes the row's range.
KeyedTarget NarrowingKey(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 2);
    if (k == 255) return {};
    return {.byte = state.image.BlockByte(kBlock, kByte + k - 1u),
            .field = kBits45,
            .max = k == 1 ? std::uint8_t{2} : std::uint8_t{0xFF}};
}

constexpr KeyedRow kNarrowedRow{.key = &NarrowingKey, .value_at = 2, .min = 0, .max = 5};

TEST_F(ShapeTest, KeyedFieldTargetNarrowsTheRange) {
    const std::vector<KeyedCase> cases{
        {.name = "the target's highest value",
         .typed = "1-2",
         .result = kHandlerAccepted,
         .byte7 = 0x20,
         .byte8 = 0x00},
        {.name = "one above the target's highest, inside the row's range",
         .typed = "1-3",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
        {.name = "a target without its own range keeps the row's",
         .typed = "2-3",
         .result = kHandlerAccepted,
         .byte7 = 0x00,
         .byte8 = 0x30},
        {.name = "above the row's range",
         .typed = "2-6",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
    };
    for (const KeyedCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = 0x00;
        At(kBlock, kByte + 1) = 0x00;
        Serve(0, c.typed);
        EXPECT_EQ(StoreKeyedField(*state, Terminal(), kNarrowedRow), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.byte7);
        EXPECT_EQ(At(kBlock, kByte + 1), c.byte8);
    }
}

TEST_F(ShapeTest, KeyedFieldShows) {
    At(kBlock, kByte) = 0x0C;
    At(kBlock, kByte + 1) = 0x04;
    const struct {
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {"1", kHandlerAccepted, "3"}, {"2", kHandlerAccepted, "1"}, {"0", kHandlerRejected, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Serve(0, c.typed);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowKeyedField(*state, Terminal(), kKeyedRow), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// The keyed-field slots' commands typed on a started image.
TEST_F(ShapeTest, KeyedFieldCommandsTyped) {
    const std::vector<testing::Case> cases{
        {.name = "slot 26: four fields of entry k",
         .steps =
             {
                 testing::Stored("*923122#", "9231=2-2P",
                                 {{testing::B(80, 2 * 39 + 48), 0x03, 0x02}}),
                 testing::Shown("*92312#", "9231=2-2c"),
                 testing::Refused("*923123#"),
                 testing::Stored("*923634#", "9236=3-4P",
                                 {{testing::B(80, 3 * 39 + 50), 0x07, 0x04}}),
                 testing::Shown("*92363#", "9236=3-4c"),
                 testing::Refused("*923635#"),
                 testing::Stored("*923803#", "9238=0-3P", {{testing::B(80, 48), 0x30, 0x30}}),
                 testing::Shown("*92380#", "9238=0-3c"),
                 testing::Stored("*923912#", "9239=1-2P", {{testing::B(80, 39 + 48), 0xC0, 0x80}}),
                 testing::Shown("*92391#", "9239=1-2c"),
                 testing::Refused("*923941#"),
                 testing::Refused("*92394#"),

             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// Slots 25 and 27 have no command; a table of the test's own reaches each as *000.
TEST_F(ShapeTest, FieldsOfTheBlockSevenEntries) {
    const auto use = [this](std::uint8_t slot) {
        UseOwnTable({Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .slot = slot})});
    };
    use(25);
    EXPECT_EQ(Store("000=2-2"), kHandlerAccepted);
    EXPECT_EQ(At(7, 4), 0x08);
    EXPECT_EQ(Show("000=2-").text, "2");
    EXPECT_EQ(Store("000=2-3"), kHandlerRejected);
    EXPECT_EQ(Store("000=5-1"), kHandlerRejected);
    use(27);
    EXPECT_EQ(Store("000=2-5"), kHandlerAccepted);
    EXPECT_EQ(At(7, 4), 0xA8);
    EXPECT_EQ(Show("000=2-").text, "5");
    EXPECT_EQ(Store("000=2-6"), kHandlerRejected);
    EXPECT_EQ(Store("000=0-1"), kHandlerRejected);
}

// Slot 30 has no command; a table of the test's own reaches it as *000: two-bit fields of block
// 3 bytes 11 and 12 under keys 1-6.
struct BitPairCase {
    const char* line;
    int byte;
    std::uint8_t mask;
    std::uint8_t bits;
};

TEST_F(ShapeTest, SlotThirtyBitPairs) {
    UseOwnTable({Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 30})});
    const std::vector<BitPairCase> cases{
        {.line = "000=1-2", .byte = 11, .mask = 0x03, .bits = 0x02},
        {.line = "000=2-1", .byte = 11, .mask = 0x0C, .bits = 0x04},
        {.line = "000=4-2", .byte = 11, .mask = 0xC0, .bits = 0x80},
        {.line = "000=5-1", .byte = 12, .mask = 0x03, .bits = 0x01},
        {.line = "000=6-2", .byte = 12, .mask = 0x0C, .bits = 0x08},
    };
    for (const BitPairCase& c : cases) {
        SCOPED_TRACE(c.line);
        At(3, c.byte) = static_cast<std::uint8_t>(~c.mask);
        std::vector<std::size_t> changed;
        EXPECT_EQ(StoreAndDiff(c.line, changed), kHandlerAccepted);
        EXPECT_EQ(At(3, c.byte), static_cast<std::uint8_t>(~c.mask | c.bits));
        EXPECT_EQ(changed, std::vector<std::size_t>{OffsetOf(3, c.byte)});
        EXPECT_EQ(Show(std::string(c.line).substr(0, 6)).text, std::string(1, c.line[6]));
    }
    for (const char* refused : {"000=7-1", "000=0-1", "000=1-3", "000=1-"}) {
        std::vector<std::size_t> changed;
        EXPECT_EQ(StoreAndDiff(refused, changed), kHandlerRejected) << refused;
        EXPECT_TRUE(changed.empty()) << refused;
    }
}

// *9319 (slot 5): two-bit fields of block 34 under three keys.

TEST_F(ShapeTest, StarNineThreeOneNineFields) {
    const CommandDescriptor& d = DescriptorOf("9319");
    EXPECT_EQ(d.bytes[1], 0x31);
    EXPECT_EQ(d.bytes[2], 0x11);
    EXPECT_EQ(d.bytes[3], 0x22);
    EXPECT_EQ(d.bytes[4], 0x11);
    EXPECT_EQ(d.bytes[5], 0x11);
    EXPECT_EQ(d.ReentryField(), 2);
    EXPECT_EQ(d.HandlerSlot(), 5);

    Run(testing::Case{
        "*9319",
        {},
        {
            // b odd, c 1: bits 0-1 of byte 12a + b/2
            testing::Stored("*931900512#", "9319=0,05,1-2P", {{testing::B(34, 2), 0x03, 0x02}}),
            testing::Shown("*93190051#", "9319=0,05,1-2c"),
            // b even, c 0: bits 6-7
            testing::Stored("*931911003#", "9319=1,10,0-3P", {{testing::B(34, 17), 0xC0, 0xC0}}),
            testing::Shown("*93191100#", "9319=1,10,0-3c"),
            // b even, c 1: bits 4-5
            testing::Stored("*931921211#", "9319=2,12,1-1P", {{testing::B(34, 30), 0x30, 0x10}}),
            // b odd, c 0: bits 2-3
            testing::Stored("*931922302#", "9319=2,23,0-2P", {{testing::B(34, 35), 0x0C, 0x08}}),
            testing::Shown("*93192230#", "9319=2,23,0-2c"),
            testing::Stored("*931900001#", "9319=0,00,0-1P", {{testing::B(34, 0), 0xC0, 0x40}}),
            testing::Refused("*931900510#"),
            testing::Refused("*931900514#"),
            testing::Refused("*931930511#"),
            testing::Refused("*931902401#"),
            testing::Refused("*931900521#"),
            testing::Refused("*93193051#"),
            testing::Refused("*93190241#"),
            testing::Refused("*93190052#"),
        }});
}

struct HalfFieldCase {
    const char* line;
    std::uint8_t result;
    std::size_t byte = 0;  // of block 34
    unsigned shift = 0;
    std::uint8_t value = 0;
};

TEST_F(ShapeTest, TwoBitFieldsOfBlock34) {
    const std::vector<HalfFieldCase> cases{
        {.line = "9319=0,00,0-3", .result = kHandlerAccepted, .byte = 0, .shift = 6, .value = 3},
        {.line = "9319=0,00,1-2", .result = kHandlerAccepted, .byte = 0, .shift = 4, .value = 2},
        {.line = "9319=0,01,0-1", .result = kHandlerAccepted, .byte = 0, .shift = 2, .value = 1},
        {.line = "9319=0,01,1-3", .result = kHandlerAccepted, .byte = 0, .shift = 0, .value = 3},
        {.line = "9319=1,10,0-2", .result = kHandlerAccepted, .byte = 17, .shift = 6, .value = 2},
        {.line = "9319=2,23,1-3", .result = kHandlerAccepted, .byte = 35, .shift = 0, .value = 3},
        {.line = "9319=3,00,0-1", .result = kHandlerRejected},
        {.line = "9319=0,24,0-1", .result = kHandlerRejected},
        {.line = "9319=0,00,2-1", .result = kHandlerRejected},
        {.line = "9319=0,00,0-0", .result = kHandlerRejected},
        {.line = "9319=0,00,0-4", .result = kHandlerRejected},
    };
    std::vector<std::size_t> changed;
    for (const HalfFieldCase& c : cases) {
        SCOPED_TRACE(c.line);
        testing::FillImage(Image(), 0xFF);
        EXPECT_EQ(StoreAndDiff(c.line, changed), c.result);
        if (c.result != kHandlerAccepted) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        EXPECT_LE(changed.size(), 1u);
        const auto expected =
            static_cast<std::uint8_t>((0xFF & ~(3u << c.shift)) | c.value << c.shift);
        EXPECT_EQ(At(34, c.byte), expected);
        const std::string line = c.line;
        EXPECT_EQ(Show(line.substr(0, 12)).text, std::to_string(c.value));
    }
    EXPECT_EQ(Show("9319=0,24,0-").result, kHandlerRejected);
}

// The group fields of slot 163: one digit per group, stored, shown and refused.

struct GroupFieldCase {
    std::string command;
    testing::Place (*place)(std::size_t group);
    std::uint8_t mask;
    unsigned shift;
    unsigned max;
};

const std::vector<GroupFieldCase> kGroupFieldCases{
    {.command = "382",
     .place = [](std::size_t a) { return testing::B(41, 20 * a + 4); },
     .mask = 0x0C,
     .shift = 2,
     .max = 3},
    {.command = "384",
     .place = [](std::size_t a) { return testing::B(41, 20 * a + 5); },
     .mask = 0x30,
     .shift = 4,
     .max = 3},
    {.command = "391",
     .place = [](std::size_t a) { return testing::B(41, 20 * a + 1); },
     .mask = 0x0C,
     .shift = 2,
     .max = 3},
    {.command = "385",
     .place = [](std::size_t a) { return testing::GroupRecord(a, 14); },
     .mask = 0xF0,
     .shift = 4,
     .max = 9},
    {.command = "606",
     .place = [](std::size_t a) { return testing::B(41, 20 * a + 9); },
     .mask = 0x30,
     .shift = 4,
     .max = 3},
    {.command = "403",
     .place = [](std::size_t a) { return testing::B(82, 4 * a + 2); },
     .mask = 0x03,
     .shift = 0,
     .max = 3},
    {.command = "686",
     .place = [](std::size_t a) { return testing::B(150, 84 * a + 78); },
     .mask = 0x03,
     .shift = 0,
     .max = 3},
    {.command = "680",
     .place = [](std::size_t a) { return testing::B(150, 84 * a + 80); },
     .mask = 0x03,
     .shift = 0,
     .max = 3},
    {.command = "394",
     .place = [](std::size_t a) { return testing::B(150, 84 * a + 77); },
     .mask = 0x03,
     .shift = 0,
     .max = 3},
    {.command = "604",
     .place = [](std::size_t a) { return testing::GroupBytes(8 + a); },
     .mask = 0x03,
     .shift = 0,
     .max = 3},
};

std::string D(unsigned v) {
    return std::to_string(v);
}

TEST_F(ShapeTest, GroupFieldsStoreAndShowOneDigit) {
    for (const GroupFieldCase& c : kGroupFieldCases) {
        const std::string& n = c.command;
        testing::Case test{"*" + n, {}, {}};
        for (unsigned a : {1u, 7u}) {
            const std::string g = "0" + D(a);
            for (unsigned v : {c.max, 1u, 0u}) {
                test.steps.push_back(testing::Stored(
                    "*" + n + g + D(v) + "#", n + "=" + g + "-" + D(v) + "P",
                    {{c.place(a), c.mask, static_cast<std::uint8_t>(v << c.shift)}}));
                test.steps.push_back(
                    testing::Shown("*" + n + g + "#", n + "=" + g + "-" + D(v) + "c"));
            }
        }
        if (c.max < 9) test.steps.push_back(testing::Refused("*" + n + "01" + D(c.max + 1) + "#"));
        test.steps.push_back(testing::Refused("*" + n + "081#"));
        test.steps.push_back(testing::Refused("*" + n + "00#"));
        Run(test);
    }
}

// --- Port fields over a position range ---------------------------------------------------------

// Byte 5 of the block 1 record of port code c; plain positions 101-106 are codes 1-4, 9 and 10.
constexpr std::size_t kPortByte = 5;
constexpr std::uint8_t kFlagMask = 0x41;

constexpr std::array kPortRangeRows{
    PortRangeRow{.item = 1,
                 .positions = kPlainPositions,
                 .place = InPortRecord(1, 48, kPortByte),
                 .field = kBits45,
                 .max = 5},
    PortRangeRow{.item = 2,
                 .positions = kPlainPositions,
                 .place = InPortRecord(1, 48, kPortByte),
                 .field = kBits45,
                 .max = 5,
                 .walk = WalkRule::kGoOn},
    PortRangeRow{.item = 3,
                 .positions = kPlainPositions,
                 .place = InPortRecord(1, 48, kPortByte),
                 .value = PortRangeValue::kMaskFlag,
                 .max = 1},
    // Two digits of a whole byte of the unit work table, wide positions (137 is code 65).
    PortRangeRow{.item = 4,
                 .positions = kWidePositions,
                 .place = InUnitWorkTable(3),
                 .field = kWholeByte,
                 .digits = 2,
                 .min = 1,
                 .max = 30},
    PortRangeRow{.item = 5,
                 .positions = kPlainPositions,
                 .place = InPortOptions(1),
                 .field = kBits02,
                 .max = 7},
    // A byte past the end of the 8-byte entries: no port has it.
    PortRangeRow{.item = 6,
                 .positions = kPlainPositions,
                 .place = InUnitWorkTable(8),
                 .field = kWholeByte,
                 .max = 9},
};

struct PortRangeCase {
    const char* name;
    std::uint8_t item;
    std::uint8_t before;  // the byte of every port before the store
    const char* typed;
    std::uint8_t result;
    // The byte of codes 1, 2, 3, 4, 9 and 10 afterwards.
    std::array<std::uint8_t, 6> after;
};

TEST_F(ShapeTest, PortRangeStores) {
    constexpr std::array<std::uint8_t, 6> kCodes{1, 2, 3, 4, 9, 10};
    const std::vector<PortRangeCase> cases{
        {.name = "one port's field, the rest of its byte stays",
         .item = 1,
         .before = 0xC3,
         .typed = "101,-2",
         .result = kHandlerAccepted,
         .after = {0xE3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3}},
        {.name = "a range writes every port it covers",
         .item = 1,
         .before = 0x00,
         .typed = "103,106-3",
         .result = kHandlerAccepted,
         .after = {0x00, 0x00, 0x30, 0x30, 0x30, 0x30}},
        {.name = "above the row's range: nothing written",
         .item = 1,
         .before = 0x00,
         .typed = "101,104-6",
         .result = kHandlerRejected,
         .after = {0, 0, 0, 0, 0, 0}},
        {.name = "the last position below the first",
         .item = 1,
         .before = 0x00,
         .typed = "104,101-1",
         .result = kHandlerRejected,
         .after = {0, 0, 0, 0, 0, 0}},
        {.name = "no value",
         .item = 1,
         .before = 0x00,
         .typed = "101,-",
         .result = kHandlerRejected,
         .after = {0, 0, 0, 0, 0, 0}},
        {.name = "no row for the item",
         .item = 9,
         .before = 0x00,
         .typed = "101,-1",
         .result = kHandlerRejected,
         .after = {0, 0, 0, 0, 0, 0}},
        {.name = "a field that does not read back ends the walk at its first port",
         .item = 1,
         .before = 0x30,
         .typed = "101,104-4",
         .result = kHandlerMismatch,
         .after = {0x00, 0x30, 0x30, 0x30, 0x30, 0x30}},
        {.name = "the go-on walk visits every port and still answers the mismatch",
         .item = 2,
         .before = 0x30,
         .typed = "101,104-4",
         .result = kHandlerMismatch,
         .after = {0x00, 0x00, 0x00, 0x00, 0x30, 0x30}},
        {.name = "a flag sets the command's mask bits",
         .item = 3,
         .before = 0x02,
         .typed = "101,102-1",
         .result = kHandlerAccepted,
         .after = {0x43, 0x43, 0x02, 0x02, 0x02, 0x02}},
        {.name = "a flag cleared",
         .item = 3,
         .before = 0xFF,
         .typed = "104,-0",
         .result = kHandlerAccepted,
         .after = {0xFF, 0xFF, 0xFF, 0xBE, 0xFF, 0xFF}},
        {.name = "a flag takes 0 or 1",
         .item = 3,
         .before = 0x00,
         .typed = "101,-2",
         .result = kHandlerRejected,
         .after = {0, 0, 0, 0, 0, 0}},
    };
    for (const PortRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t code : kCodes) At(1, 48u * (code - 1u) + kPortByte) = c.before;
        Serve(c.item, c.typed, kFlagMask);
        EXPECT_EQ(StorePortRange(*state, Terminal(), kPortRangeRows), c.result);
        for (std::size_t i = 0; i < kCodes.size(); ++i) {
            EXPECT_EQ(At(1, 48u * (kCodes[i] - 1u) + kPortByte), c.after[i])
                << "code " << int{kCodes[i]};
        }
    }
}

TEST_F(ShapeTest, PortRangeStoresIntoTheTablesOutsideTheBlocks) {
    Serve(4, "137,-12");
    EXPECT_EQ(StorePortRange(*state, Terminal(), kPortRangeRows), kHandlerAccepted);
    EXPECT_EQ(Image().unit_work_table[64][3], 12);
    Serve(4, "137,-00");
    EXPECT_EQ(StorePortRange(*state, Terminal(), kPortRangeRows), kHandlerRejected);
    Image().port_options[9][1] = 0xF8;
    Serve(5, "106,-5");
    EXPECT_EQ(StorePortRange(*state, Terminal(), kPortRangeRows), kHandlerAccepted);
    EXPECT_EQ(Image().port_options[9][1], 0xFD);
    Serve(6, "101,-1");
    EXPECT_EQ(StorePortRange(*state, Terminal(), kPortRangeRows), kHandlerRejected);
}

TEST_F(ShapeTest, PortRangeShows) {
    At(1, kPortByte) = 0x20;
    At(1, 48 + kPortByte) = 0x40;
    Image().unit_work_table[64][3] = 7;
    Image().port_options[0][1] = 0x0D;
    const struct {
        const char* name;
        std::uint8_t item;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {"the field of one port", 1, "101,-", kHandlerAccepted, "2"},
        {"a range has no show", 1, "101,102-", kHandlerRejected, ""},
        {"a position without a port", 1, "000,-", kHandlerRejected, ""},
        {"a position outside the class", 1, "137,-", kHandlerRejected, ""},
        {"a flag: any of the mask bits", 3, "102,-", kHandlerAccepted, "1"},
        {"a flag: none of them", 3, "101,-", kHandlerAccepted, "0"},
        {"two digits", 4, "137,-", kHandlerAccepted, "07"},
        {"the per-port option table", 5, "101,-", kHandlerAccepted, "5"},
        {"no byte there", 6, "101,-", kHandlerRejected, ""},
        {"no row for the item", 9, "101,-", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.item, c.typed, kFlagMask);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowPortRange(*state, Terminal(), kPortRangeRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// Slot 59, which no command reaches, through *000 of a table of the test's own.
TEST_F(ShapeTest, ValuesOverAPositionRangeInBlockFiftyTwo) {
    UseOwnTable({Describe({.data = {{3, 3}}, .slot = 59})});
    EXPECT_EQ(Store("000=101,-5"), kHandlerAccepted);
    EXPECT_EQ(At(52, 8), 5);
    EXPECT_EQ(Store("000=103,106-7"), kHandlerAccepted);
    // Positions 103-106 are codes 3, 4, 9 and 10.
    for (std::size_t code : {3, 4, 9, 10}) EXPECT_EQ(At(52, 12 * (code - 1) + 8), 7) << code;
    EXPECT_EQ(At(52, 12 * 4 + 8), 0);
    EXPECT_EQ(Show("000=105,-").text, "7");
    EXPECT_EQ(Show("000=101,-").text, "5");
    EXPECT_EQ(Show("000=101,102-").result, kHandlerRejected);
    EXPECT_EQ(Store("000=101,-8"), kHandlerRejected);
    EXPECT_EQ(Store("000=106,103-1"), kHandlerRejected);
    EXPECT_EQ(Store("000=000,-1"), kHandlerRejected);
}

// The port range slot 68 typed on a started image: its 33 flag commands, each its own bit.
using testing::B;
using testing::Case;
using testing::Change;
using testing::Place;
using testing::Refused;
using testing::Shown;
using testing::Stored;

Place UnitWork(std::size_t offset) {
    return testing::T(
        "UnitWorkTable",
        [](DataImage& i, std::size_t o) { return testing::TableByte(i.unit_work_table, o); },
        offset);
}

enum class Table { kPortRecord, kBlock52, kBlock127, kUnitWork };

struct FlagCommand {
    const char* number;
    Table table;
    std::size_t byte;
    std::uint8_t mask;
};

const std::vector<FlagCommand> kFlagCommands{
    {"633", Table::kPortRecord, 0, 0x02},  {"636", Table::kPortRecord, 0, 0x01},
    {"672", Table::kPortRecord, 0, 0x20},  {"800", Table::kPortRecord, 0, 0x40},
    {"840", Table::kPortRecord, 0, 0x04},  {"9207", Table::kPortRecord, 0, 0x10},
    {"114", Table::kPortRecord, 1, 0x80},  {"631", Table::kPortRecord, 1, 0x01},
    {"326", Table::kPortRecord, 2, 0x80},  {"704", Table::kPortRecord, 16, 0x10},
    {"500", Table::kPortRecord, 17, 0x08}, {"116", Table::kPortRecord, 3, 0x10},
    {"135", Table::kPortRecord, 3, 0x20},  {"523", Table::kPortRecord, 17, 0x40},
    {"632", Table::kPortRecord, 1, 0x02},  {"635", Table::kPortRecord, 1, 0x08},
    {"702", Table::kPortRecord, 1, 0x10},  {"501", Table::kBlock52, 0, 0x01},
    {"620", Table::kPortRecord, 16, 0x80}, {"506", Table::kPortRecord, 17, 0x20},
    {"414", Table::kBlock127, 1, 0x01},    {"111", Table::kPortRecord, 1, 0x20},
    {"634", Table::kPortRecord, 1, 0x04},  {"709", Table::kPortRecord, 2, 0x40},
    {"807", Table::kPortRecord, 46, 0x10}, {"802", Table::kPortRecord, 47, 0x10},
    {"819", Table::kPortRecord, 47, 0x08}, {"9143", Table::kPortRecord, 46, 0x20},
    {"139", Table::kUnitWork, 0, 0x01},    {"419", Table::kUnitWork, 0, 0x02},
    {"421", Table::kUnitWork, 0, 0x04},    {"127", Table::kUnitWork, 0, 0x80},
    {"128", Table::kUnitWork, 2, 0x04},
};

Place FlagPlace(const FlagCommand& c, std::uint8_t code) {
    const std::size_t r = code - 1u;
    switch (c.table) {
        case Table::kPortRecord:
            return B(1, 48 * r + c.byte);
        case Table::kBlock52:
            return B(52, 12 * r + c.byte);
        case Table::kBlock127:
            return B(127, 4 * r + c.byte);
        case Table::kUnitWork:
            return UnitWork(8 * r + c.byte);
    }
    return {};
}

std::vector<Change> FlagChanges(const FlagCommand& c, std::initializer_list<std::uint8_t> codes,
                                bool set) {
    std::vector<Change> changes;
    for (std::uint8_t code : codes) {
        changes.push_back({FlagPlace(c, code), c.mask, set ? c.mask : std::uint8_t{0}});
    }
    return changes;
}

TEST_F(ShapeTest, EveryPortFlagCommandOnOnePortAndARange) {
    ASSERT_EQ(kFlagCommands.size(), 33u);
    for (const FlagCommand& c : kFlagCommands) {
        const std::string n = c.number;
        Run(Case{"*" + n,
                 {},
                 {
                     Stored("*" + n + "101#0#", n + "=101,-0P", FlagChanges(c, {1}, false)),
                     Shown("*" + n + "101##", n + "=101,-0c"),
                     Stored("*" + n + "101#1#", n + "=101,-1P", FlagChanges(c, {1}, true)),
                     Shown("*" + n + "101##", n + "=101,-1c"),
                     Stored("*" + n + "1021061#", n + "=102,106-1P",
                            FlagChanges(c, {2, 3, 4, 9, 10}, true)),
                     Shown("*" + n + "106##", n + "=106,-1c"),
                     Stored("*" + n + "1011060#", n + "=101,106-0P",
                            FlagChanges(c, {1, 2, 3, 4, 9, 10}, false)),
                     Refused("*" + n + "1061011#"),  // last below first
                     Refused("*" + n + "000#1#"),
                     Refused("*" + n + "101#2#"),
                     Refused("*" + n + "101106#"),  // a range has no show
                     Refused("*" + n + "113##"),
                 }});
    }
}

TEST_F(ShapeTest, PortFlagClassesTakeTheirPositions) {
    const FlagCommand wide{"111", Table::kPortRecord, 1, 0x20};
    const FlagCommand special{"500", Table::kPortRecord, 17, 0x08};
    Run(Case{"wide and special classes reach the second bank",
             {},
             {
                 Stored("*111137#1#", "111=137,-1P", FlagChanges(wide, {65}, true)),
                 Shown("*111137##", "111=137,-1c"),
                 Stored("*500148#1#", "500=148,-1P", FlagChanges(special, {100}, true)),
                 Shown("*500148##", "500=148,-1c"),
                 Refused("*633137#1#"),
                 Refused("*633137##"),
             }});
    // Across the banks the walk goes from 112 straight to 137: the values between have no port.
    Run(Case{"a wide range across the banks",
             {},
             {
                 Stored("*1111121381#", "111=112,138-1P", FlagChanges(wide, {36, 65, 66}, true)),
                 Stored("*1111011480#", "111=101,148-0P",
                        FlagChanges(wide, {1,  2,  3,  4,  9,  10, 11, 12, 33, 34, 35, 36,
                                           65, 66, 67, 68, 73, 74, 75, 76, 97, 98, 99, 100},
                                    false)),
             }});
}

// --- Mask flags --------------------------------------------------------------------------------

// Item 1 names byte 7 of block 3; item 2 names key fields: key 1 byte 7, key 2 byte 8, the value
// two places after the key.
FlagTarget TestFlagKey(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 2);
    if (k == 255) return {};
    return {.byte = state.image.BlockByte(kBlock, kByte + k - 1u), .value_at = 2};
}

constexpr std::array kFlagRows{
    MaskFlagRow{.item = 1, .place = InBlock(kBlock, kByte)},
    MaskFlagRow{.item = 2, .key = &TestFlagKey},
};

struct FlagShapeCase {
    const char* name;
    std::uint8_t item;
    std::uint8_t mask;
    std::uint8_t before;  // bytes 7 and 8 before the store
    const char* typed;
    std::uint8_t result;
    std::uint8_t byte7;
    std::uint8_t byte8;
};

TEST_F(ShapeTest, MaskFlagStores) {
    const std::vector<FlagShapeCase> cases{
        {.name = "1 sets every bit of the mask, the rest stays",
         .item = 1,
         .mask = 0x14,
         .before = 0x41,
         .typed = "1",
         .result = kHandlerAccepted,
         .byte7 = 0x55,
         .byte8 = 0x41},
        {.name = "0 clears every bit of the mask",
         .item = 1,
         .mask = 0x14,
         .before = 0xFF,
         .typed = "0",
         .result = kHandlerAccepted,
         .byte7 = 0xEB,
         .byte8 = 0xFF},
        {.name = "a value other than 0 and 1: nothing written",
         .item = 1,
         .mask = 0x14,
         .before = 0x00,
         .typed = "2",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
        {.name = "a key names the byte, the value after it",
         .item = 2,
         .mask = 0x80,
         .before = 0x00,
         .typed = "2-1",
         .result = kHandlerAccepted,
         .byte7 = 0x00,
         .byte8 = 0x80},
        {.name = "the value is read after the key, not at the key",
         .item = 2,
         .mask = 0x80,
         .before = 0x00,
         .typed = "1-",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
        {.name = "a refused key",
         .item = 2,
         .mask = 0x80,
         .before = 0x00,
         .typed = "3-1",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
        {.name = "an item without a row",
         .item = 3,
         .mask = 0x80,
         .before = 0x00,
         .typed = "1",
         .result = kHandlerRejected,
         .byte7 = 0x00,
         .byte8 = 0x00},
    };
    for (const FlagShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = c.before;
        At(kBlock, kByte + 1) = c.before;
        Serve(c.item, c.typed, c.mask);
        EXPECT_EQ(StoreMaskFlag(*state, Terminal(), kFlagRows), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.byte7);
        EXPECT_EQ(At(kBlock, kByte + 1), c.byte8);
    }
}

TEST_F(ShapeTest, MaskFlagShows) {
    At(kBlock, kByte) = 0x10;
    At(kBlock, kByte + 1) = 0x01;
    const struct {
        std::uint8_t item;
        std::uint8_t mask;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {1, 0x14, "", kHandlerAccepted, "1"},  // one bit of the mask is enough
        {1, 0x04, "", kHandlerAccepted, "0"},  {2, 0x01, "2", kHandlerAccepted, "1"},
        {2, 0x01, "1", kHandlerAccepted, "0"}, {2, 0x01, "3", kHandlerRejected, ""},
        {3, 0x01, "", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.typed);
        Serve(c.item, c.typed, c.mask);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowMaskFlag(*state, Terminal(), kFlagRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

struct FlagCase {
    const char* command;
    PlainPlace target;
    std::uint8_t mask;
};

// Every command of the generic bit flag with the byte and bit it owns.
const std::vector<FlagCase> kFlagCases{
    {"810", Blk(3, 0), 0x40},
    {"812", Blk(3, 0), 0x10},
    {"813", Blk(3, 0), 0x20},
    {"9313", Blk(3, 0), 0x80},
    {"134", Blk(3, 2), 0x40},
    {"671", Blk(3, 2), 0x20},
    {"675", Blk(3, 2), 0x80},
    {"022", Blk(3, 4), 0x10},
    {"143", Blk(3, 4), 0x08},
    {"123", Blk(3, 9), 0x08},
    {"124", Blk(3, 9), 0x80},
    {"137", Blk(3, 9), 0x40},
    {"182", Blk(3, 9), 0x10},
    {"811", Blk(3, 9), 0x20},
    {"612", Blk(3, 14), 0x40},
    {"628", Blk(3, 14), 0x01},
    {"502", Blk(3, 16), 0x02},
    {"509", Blk(3, 16), 0x08},
    {"843", Blk(3, 17), 0x80},
    {"844", Blk(3, 17), 0x40},
    {"845", Blk(3, 18), 0x40},
    {"344", Blk(3, 19), 0x20},
    {"347", Blk(3, 19), 0x10},
    {"352", Blk(3, 19), 0x08},
    {"002", Blk(3, 21), 0x10},
    {"342", Blk(3, 21), 0x40},
    {"346", Blk(3, 21), 0x80},
    {"708", Blk(3, 21), 0x20},
    {"700", Blk(3, 23), 0x40},
    {"703", Blk(3, 24), 0x40},
    {"720", Blk(3, 24), 0x20},
    {"9217", Blk(3, 24), 0x04},
    {"031", Blk(3, 25), 0x02},
    {"032", Blk(3, 25), 0x01},
    {"841", Blk(3, 25), 0x10},
    {"613", Blk(3, 27), 0x02},
    {"814", Blk(3, 27), 0x08},
    {"9251", Blk(3, 27), 0x01},
    {"324", Blk(3, 32), 0x04},
    {"330", Blk(3, 32), 0x08},
    {"336", Blk(3, 33), 0x08},
    {"9281", Blk(3, 46), 0x08},
    {"9282", Blk(3, 46), 0x04},
    {"9283", Blk(3, 46), 0x02},
    {"9205", Blk(6, 0), 0x80},
    {"392", Blk(40, 1), 0x80},
    {"849", Blk(40, 1), 0x40},
    {"609", Blk(40, 5), 0x02},
    {"039", Blk(40, 11), 0x80},
    {"626", Blk(40, 11), 0x02},
    {"714", Blk(40, 11), 0x10},
    {"9242", Blk(40, 11), 0x20},
    {"713", Blk(40, 35), 0x80},
    {"9289", Blk(40, 36), 0x01},
    {"125", Blk(55, 0), 0x02},
    {"131", Blk(55, 0), 0x08},
    {"133", Blk(55, 0), 0x40},
    {"138", Blk(55, 0), 0x04},
    {"618", Blk(55, 0), 0x80},
    {"9285", Blk(55, 0), 0x01},
    {"380", Blk(55, 2), 0x10},
    {"842", Blk(55, 2), 0x40},
    {"9271", Blk(55, 2), 0x20},
    {"375", Blk(55, 3), 0x10},
    {"376", Blk(55, 3), 0x20},
    {"524", Blk(55, 4), 0x08},
    {"617", Blk(55, 5), 0x10},
    {"045", Blk(55, 22), 0x10},
    {"046", Blk(55, 22), 0x08},
    {"9532", Blk(78, 8), 0x04},
    {"097", Blk(80, 9), 0x10},
    {"377", Blk(80, 9), 0x01},
    {"622", Blk(80, 9), 0x20},
    {"623", Blk(80, 9), 0x04},
    {"637", Blk(80, 9), 0x08},
    {"817", Blk(80, 12), 0x80},
    {"9292", Blk(80, 12), 0x04},
    {"9245", Blk(80, 20), 0x10},
    {"417", Blk(80, 45), 0x04},
    {"418", Blk(80, 45), 0x08},
    {"677", Blk(80, 45), 0x10},
    {"9256", Blk(80, 47), 0x20},
    {"852", Blk(103, 0), 0x01},
    {"9288", Blk(132, 2), 0x01},
    {"730", Blk(132, 3), 0x04},
    {"808", Blk(132, 3), 0x01},
    {"416", Blk(139, 0), 0x01},
    {"411", Blk(139, 2), 0x01},
    {"733", Blk(139, 5), 0x40},
    {"510", Out(SettingByte::k9307), 0x10},
    {"405", Out(SettingByte::k405), 0x10},
    {"420", Out(SettingByte::k405), 0x40},
    {"425", Out(SettingByte::k189), 0x08},
    {"809", Out(SettingByte::k189), 0x80},
    {"9294", Out(SettingByte::k706), 0x08},
    {"427", Out(SettingByte::k427), 0x02},
    {"429", Out(SettingByte::k429), 0x01},
    {"9403", Out(SettingByte::k9403), 0x01},
    {"9411", Out(SettingByte::k9411), 0x01},
};

// The command list comes from the command table itself: every record of slot 0.
std::vector<std::string> SlotZeroCommands() {
    const CommandTable& table = BuiltInCommandTable();
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].IsEndRecord() || i == table.CatchAllIndex()) continue;
        if (table[i].HandlerSlot() == 0) commands.push_back(table.NumberAt(i));
    }
    return commands;
}

const FlagCase* FindFlagCase(const std::string& command) {
    for (const FlagCase& c : kFlagCases) {
        if (command == c.command) return &c;
    }
    return nullptr;
}

TEST_F(ShapeTest, EachBitFlagCommandSetsAndClearsExactlyItsBits) {
    const std::vector<std::string> commands = SlotZeroCommands();
    ASSERT_EQ(commands.size(), 99u);
    ASSERT_EQ(kFlagCases.size(), 99u);
    std::vector<std::size_t> changed;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const FlagCase* expected = FindFlagCase(command);
        ASSERT_NE(expected, nullptr) << "slot 0 command without a known target";
        const std::size_t offset = PlainOffset(expected->target);

        testing::FillImage(Image(), 0x00);
        EXPECT_EQ(StoreAndDiff(command + "=1", changed), kHandlerAccepted);
        EXPECT_EQ(changed, std::vector<std::size_t>{offset});
        EXPECT_EQ(PlainByte(expected->target), expected->mask);
        EXPECT_EQ(Show(command + "=").text, "1");

        testing::FillImage(Image(), 0xFF);
        EXPECT_EQ(StoreAndDiff(command + "=0", changed), kHandlerAccepted);
        EXPECT_EQ(changed, std::vector<std::size_t>{offset});
        EXPECT_EQ(PlainByte(expected->target), static_cast<std::uint8_t>(~expected->mask));
        EXPECT_EQ(Show(command + "=").text, "0");

        // Setting a bit that is already set, and a value outside 0-1, change nothing.
        EXPECT_EQ(StoreAndDiff(command + "=0", changed), kHandlerAccepted);
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(StoreAndDiff(command + "=2", changed), kHandlerRejected);
        EXPECT_TRUE(changed.empty());
    }
}

TEST_F(ShapeTest, BitFlagWithoutAPlaceIsRefused) {
    // Item 11 has no byte; item 6 with pointer entry 50 would reach entry 90, past the table.
    const CommandTable table = testing::TableOfGroupZero({
        Describe({.data = {{1, 1}}, .sub = 11, .mask = 0x01}),
        Describe({.data = {{1, 1}}, .sub = 6, .pointer = 50, .mask = 0x01}),
        Describe({.data = {{1, 1}}, .sub = 6, .pointer = 45, .mask = 0x01}),
    });
    UseTable(table);
    std::vector<std::size_t> changed;
    for (const char* command : {"000", "001"}) {
        EXPECT_EQ(StoreAndDiff(std::string(command) + "=1", changed), kHandlerRejected);
        EXPECT_TRUE(changed.empty());
        EXPECT_EQ(Show(std::string(command) + "=").result, kHandlerRejected);
    }
    // Entry 45 + 40 = 85 is the last entry of the pointer table: byte 13 of the second area.
    EXPECT_EQ(Store("002=1"), kHandlerAccepted);
    EXPECT_EQ(Image().second_pointer_area[13], 0x01);
}

// The mask flag slots' commands typed on a started image.
TEST_F(ShapeTest, MaskFlagCommandsTyped) {
    const std::vector<testing::Case> cases{
        {.name = "slot 11: *9223, the flags byte of a block 40 port entry",
         .steps =
             {
                 testing::Stored("*922301#", "9223=0-1P", {{testing::B(40, 10), 0x01, 0x01}}),
                 testing::Shown("*92230#", "9223=0-1c"),
                 testing::Stored("*922300#", "9223=0-0P", {{testing::B(40, 10), 0x01, 0x00}}),
                 testing::Stored("*922331#", "9223=3-1P", {{testing::B(40, 21), 0x01, 0x01}}),
                 testing::Shown("*92233#", "9223=3-1c"),
                 testing::Refused("*922351#"),
                 testing::Refused("*922302#"),
             }},
        {.name = "slot 24: *9232, a flag of a block 80 entry",
         .steps =
             {
                 testing::Stored("*923211#", "9232=1-1P", {{testing::B(80, 39 + 48), 0x04, 0x04}}),
                 testing::Shown("*92321#", "9232=1-1c"),
                 testing::Shown("*92323#", "9232=3-0c"),
                 testing::Stored("*923210#", "9232=1-0P", {{testing::B(80, 39 + 48), 0x04, 0x00}}),
                 testing::Refused("*923241#"),
                 testing::Refused("*923202#"),
             }},
        {.name = "slot 162: *400, *627, *390, *608, a group's bit",
         .steps =
             {
                 testing::Stored("*400031#", "400=03-1P", {{testing::B(41, 60), 0x02, 0x02}}),
                 testing::Shown("*40003#", "400=03-1c"),
                 testing::Stored("*400030#", "400=03-0P", {{testing::B(41, 60), 0x02, 0x00}}),
                 testing::Shown("*40003#", "400=03-0c"),
                 testing::Stored("*627071#", "627=07-1P", {{testing::B(82, 30), 0x04, 0x04}}),
                 testing::Shown("*62707#", "627=07-1c"),
                 testing::Stored("*390021#", "390=02-1P", {{testing::B(39, 65), 0x08, 0x08}}),
                 testing::Shown("*39002#", "390=02-1c"),
                 testing::Stored("*608011#", "608=01-1P",
                                 {{testing::GroupRecord(1, 14), 0x01, 0x01}}),
                 testing::Shown("*60801#", "608=01-1c"),
                 testing::Stored("*608991#", "608=99-1P",
                                 {{testing::S(SettingByte::kGroupOptionCommon), 0x01, 0x01}}),
                 testing::Shown("*60899#", "608=99-1c"),
                 testing::Refused("*400991#"),
                 testing::Refused("*40099#"),
                 testing::Refused("*400001#"),
                 testing::Refused("*400081#"),
                 testing::Refused("*400012#"),
                 testing::Refused("*608981#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// Slot 24's *019 reaches a terminal's attribute byte through the terminal entry table.
TEST_F(ShapeTest, TerminalFlagsThroughTheEntryTable) {
    Run({"an entry that names no terminal",
         {},
         {testing::Refused("*019011#"), testing::Refused("*01901#")}});
    state->image.terminal_entry_table[1][0] = 5;
    state->image.terminal_entry_table[2][0] = 129;  // no such terminal
    TerminalRecord& terminal = state->terminals[4];
    Run({"entry 2 names terminal 5",
         {},
         {
             testing::Stored("*019021#", "019=02-1P", {}),
             testing::Shown("*01902#", "019=02-1c"),
         }});
    EXPECT_EQ(terminal.attributes[5], 0x80);
    Run({"cleared, and the keys out of range",
         {},
         {
             testing::Stored("*019020#", "019=02-0P", {}),
             testing::Refused("*019031#"),
             testing::Refused("*01903#"),
             testing::Refused("*019051#"),
             testing::Refused("*01900#"),
             testing::Refused("*019022#"),
         }});
    EXPECT_EQ(terminal.attributes[5], 0x00);
}

// --- Unit pairs ------------------------------------------------------------------------------

// Line n's record of block 54 is 12 bytes from 12(n - 1).
testing::Place Line54(int line, std::size_t byte) {
    return testing::B(54, 12 * static_cast<std::size_t>(line - 1) + byte);
}

// Slot 120: bits 4-6 of bytes 4 and 5 of every line of the range, each 0 or 5.
TEST_F(ShapeTest, UnitPairLineValuesOf301AreZeroOrFive) {
    std::vector<testing::Change> all_lines;
    for (int line = 1; line <= 24; ++line) {
        all_lines.push_back({Line54(line, 4), 0x70, 0x50});
        all_lines.push_back({Line54(line, 5), 0x70, 0x00});
    }
    Run(testing::Case{"*301",
                      {},
                      {
                          testing::Stored("*30101#5#", "301=01,-5,P",
                                          {{Line54(1, 4), 0x70, 0x50}, {Line54(1, 5), 0x70, 0x50}}),
                          testing::Shown("*30101##", "301=01,-5,5c"),
                          testing::Stored("*3010124505#", "301=01,24-5,0P", all_lines),
                          testing::Shown("*30124##", "301=24,-5,0c"),
                          testing::Stored("*301101205#", "301=10,12-0,5P",
                                          {{Line54(10, 4), 0x70, 0},
                                           {Line54(10, 5), 0x70, 0x50},
                                           {Line54(11, 4), 0x70, 0},
                                           {Line54(11, 5), 0x70, 0x50},
                                           {Line54(12, 4), 0x70, 0},
                                           {Line54(12, 5), 0x70, 0x50}}),
                          testing::Refused("*30101#3#"),
                          testing::Refused("*30101#53#"),
                          testing::Refused("*30101#1#"),
                          testing::Refused("*30125#0#"),
                          testing::Refused("*301121005#"),
                          testing::Refused("*3011025#"),
                          testing::Refused("*301011#05#"),  // a last line of one digit
                          testing::Refused("*3010112##"),
                      }});
}

// The unit pair slots' commands over block 2's unit records, typed on a started image; *101
// stands for every command of the unit-range key.
TEST_F(ShapeTest, UnitPairCommandsTyped) {
    using testing::EachUnit;
    const std::vector<testing::Case> cases{
        {.name = "slot 13 (*101): one unit and a range",
         .steps =
             {
                 testing::Stored("*10103#2#", "101=03,-2,P",
                                 EachUnit(3, 3, {{4, 2}, {12, 2}}, 0x03)),
                 testing::Shown("*10103##", "101=03,-2,2c"),
                 testing::Stored("*101010831#", "101=01,08-3,1P",
                                 EachUnit(1, 8, {{4, 3}, {12, 1}}, 0x03)),
                 testing::Shown("*10108##", "101=08,-3,1c"),
                 // First and last the same unit.
                 testing::Stored("*101050502#", "101=05,05-0,2P",
                                 EachUnit(5, 5, {{4, 0}, {12, 2}}, 0x03)),
             }},
        {.name = "slot 13 (*101): refused keys",
         .steps =
             {
                 testing::Refused("*101031#2#"),   // last unit of one digit
                 testing::Refused("*101050302#"),  // last below first
                 testing::Refused("*10100#2#"),    // unit 0
                 testing::Refused("*10109#2#"),    // unit 9
                 testing::Refused("*101010902#"),  // last unit 9
                 testing::Refused("*1010108##"),   // a show takes one unit only
                 testing::Refused("*10101#4#"),    // value out of range
                 testing::Refused("*10101#14#"),   // second value out of range
             }},
        {.name = "slot 13 (*640): the second value repeats the first when left out",
         .steps =
             {
                 testing::Stored("*64003#2#", "640=03,-2,P",
                                 EachUnit(3, 3, {{6, 2}, {14, 2}}, 0x03)),
                 testing::Stored("*640030413#", "640=03,04-1,3P",
                                 EachUnit(3, 4, {{6, 1}, {14, 3}}, 0x03)),
                 testing::Shown("*64004##", "640=04,-1,3c"),
             }},
        {.name = "slot 89 (*300): 0-3 and 5, never 4",
         .steps =
             {
                 testing::Stored("*300010850#", "300=01,08-5,0P",
                                 EachUnit(1, 8, {{5, 5}, {13, 0}}, 0x07)),
                 testing::Shown("*30006##", "300=06,-5,0c"),
                 testing::Stored("*30002#3#", "300=02,-3,P",
                                 EachUnit(2, 2, {{5, 3}, {13, 3}}, 0x07)),
                 testing::Refused("*30002#4#"),
                 testing::Refused("*30002#04#"),
                 testing::Refused("*30002#6#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// The port-range slots whose value goes into a field, typed on a started image.
TEST_F(ShapeTest, PortRangeFieldCommandsTyped) {
    using testing::EachPort;
    using testing::Port1;
    using testing::PortOption;
    const std::vector<testing::Case> cases{
        {.name = "slot 74 (*325, *710, *718): two digits into a low nibble",
         .steps =
             {
                 testing::Stored("*32510111204#", "325=101,112-04P",
                                 EachPort(101, 112, &Port1, {{3, 4}}, 0x0F)),
                 testing::Shown("*325110##", "325=110,-04c"),
                 testing::Refused("*325101#05#"),
                 // The wide walk jumps from 112 to 137 and goes on to the last position.
                 testing::Stored("*71010114802#", "710=101,148-02P",
                                 EachPort(101, 148, &Port1, {{2, 2}}, 0x0F)),
                 testing::Shown("*710137##", "710=137,-02c"),
                 testing::Refused("*710101#00#"),
                 testing::Refused("*710101#04#"),
                 testing::Stored("*718148#03#", "718=148,-03P",
                                 {{testing::PortByte(127, 4, 100, 0), 0x0F, 3}}),
                 testing::Shown("*718148##", "718=148,-03c"),
                 testing::Refused("*718101#04#"),
             }},
        {.name = "slot 76: the per-port option table",
         .steps =
             {
                 testing::Stored("*91401011482#", "9140=101,148-2P",
                                 EachPort(101, 148, &PortOption, {{1, 0x20}}, 0x70)),
                 testing::Shown("*9140148##", "9140=148,-2c"),
                 testing::Refused("*9140101#0#"),
                 testing::Stored("*520137#2#", "520=137,-2P", {{PortOption(65, 0), 0x30, 0x20}}),
                 testing::Shown("*520137##", "520=137,-2c"),
                 testing::Refused("*520101#3#"),
                 testing::Stored("*7011011044#", "701=101,104-4P",
                                 EachPort(101, 104, &PortOption, {{1, 4}}, 0x07)),
                 testing::Shown("*701104##", "701=104,-4c"),
                 testing::Refused("*701137#1#"),  // plain positions only
                 testing::Stored("*719112#6#", "719=112,-6P", {{PortOption(36, 5), 0x07, 6}}),
                 testing::Refused("*719112#7#"),
                 testing::Stored("*9253112#2#", "9253=112,-2P", {{PortOption(36, 5), 0x30, 0x20}}),
                 testing::Shown("*719112##", "719=112,-6c"),
                 testing::Shown("*9253112##", "9253=112,-2c"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// --- Port bit arrays over a position range -----------------------------------------------------

// The port-bits slots' commands typed on a started image.
TEST_F(ShapeTest, PortBitsCommandsTyped) {
    using testing::EachPort;
    using testing::Port1;
    const auto port83 = [](std::uint8_t c, std::size_t b) {
        return testing::PortByte(83, 116, c, b);
    };
    const std::vector<testing::Case> cases{
        {.name = "slot 72 (*113): index n is bit n - 1 of byte 4, index 0 every bit",
         .steps =
             {
                 testing::Stored("*113101#31#", "113=101,,3-1P", {{Port1(1, 4), 0x04, 0x04}}),
                 testing::Shown("*113101#3#", "113=101,,3-1c"),
                 testing::Shown("*113101#2#", "113=101,,2-0c"),
                 testing::Stored("*113101112011#", "113=101,112,0-1P",
                                 EachPort(101, 112, &Port1, {{4, 0xFF}}, 0xFF)),
                 testing::Stored("*113105#40#", "113=105,,4-0P", {{Port1(9, 4), 0x08, 0x00}}),
                 testing::Refused("*113101#51#"),
                 testing::Refused("*113101#0#"),  // index 0 has no show here
                 testing::Refused("*113101#12#"),
             }},
        {.name = "slot 75 (*642): index n is bit n of bytes 5-6, index 0 bits 1-15",
         .steps =
             {
                 testing::Stored("*642101#051#", "642=101,,05-1P", {{Port1(1, 5), 0x20, 0x20}}),
                 testing::Shown("*642101#05#", "642=101,,05-1c"),
                 testing::Stored("*642101112001#", "642=101,112,00-1P",
                                 EachPort(101, 112, &Port1, {{5, 0xFE}, {6, 0xFF}}, 0xFF)),
                 testing::Shown("*642112#07#", "642=112,,07-1c"), testing::Refused("*642101#081#"),
                 testing::Refused("*642137#011#"),  // the plain class has no second bank
             }},
        {.name = "slot 79 (*180): index 0 shows one bit for a range when every port agrees",
         .steps =
             {
                 testing::Stored("*180101112001#", "180=101,112,00-1P",
                                 EachPort(101, 112, &Port1, {{7, 0xFF}}, 0xFF)),
                 testing::Shown("*180101112#00#", "180=101,112,00-1c"),
                 testing::Shown("*180105#00#", "180=105,,00-1c"),
                 testing::Stored("*180105#030#", "180=105,,03-0P", {{Port1(9, 7), 0x04, 0x00}}),
                 testing::Shown("*180105#03#", "180=105,,03-0c"),
                 testing::Refused("*180101112#00#"),  // one port has a bit clear
                 testing::Shown("*180101104#00#", "180=101,104,00-1c"),
                 testing::Refused("*180101112#03#"),  // one bit is shown for one position only
                 testing::Refused("*180101#091#"),
             }},
        {.name = "slot 77 (*366): index 0 over both banks, then one bit",
         .steps =
             {
                 testing::Stored(
                     "*366101148001#", "366=101,148,00-1P",
                     EachPort(101, 148, port83, {{1, 0xFF}, {2, 0xFF}, {3, 0xFF}}, 0xFF)),
                 testing::Shown("*366101148#00#", "366=101,148,00-1c"),
                 testing::Stored("*366140#240#", "366=140,,24-0P", {{port83(68, 3), 0x80, 0x00}}),
                 testing::Shown("*366140#24#", "366=140,,24-0c"),
                 testing::Refused("*366137148#00#"),
                 testing::Shown("*366101112#00#", "366=101,112,00-1c"),
                 testing::Refused("*366101#251#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// --- Unit range fields -------------------------------------------------------------------------

// Unit u (1-4) is byte 7 + u - 1 of block 3, bits 4-5; item 4's unit 3 has no byte.
UnitTarget TestUnit(ProgrammingState& state, std::uint8_t u) {
    return {state.image.BlockByte(kBlock, kByte + u - 1u), kBits45};
}
UnitTarget UnitWithoutThird(ProgrammingState& state, std::uint8_t u) {
    return u == 3 ? UnitTarget{} : TestUnit(state, u);
}

constexpr std::array kUnitRangeRows{
    UnitRangeRow{.item = 1, .highest = 4, .unit = &TestUnit, .min = 0, .max = 5},
    UnitRangeRow{
        .item = 2, .highest = 4, .unit = &TestUnit, .min = 0, .max = 5, .walk = WalkRule::kGoOn},
    UnitRangeRow{
        .item = 3, .highest = 4, .unit = &TestUnit, .min = 0, .max = 5, .read_back = false},
    UnitRangeRow{.item = 4, .highest = 4, .unit = &UnitWithoutThird, .min = 0, .max = 5},
    UnitRangeRow{.item = 5, .highest = 4, .unit = &TestUnit, .min = 2, .max = 3},
    UnitRangeRow{
        .item = 6, .highest = 4, .unit = &TestUnit, .digits = 2, .min = 1, .max = 4, .bias = 1},
    UnitRangeRow{.item = 7,
                 .highest = 4,
                 .unit = &TestUnit,
                 .value = PortRangeValue::kMaskFlag,
                 .min = 0,
                 .max = 1},
};

// The mask the test's command carries, for the mask-flag row.
constexpr std::uint8_t kUnitRangeMask = 0x24;

struct UnitRangeCase {
    const char* name;
    std::uint8_t item;
    const char* typed;  // first unit, ",", last unit or nothing, "-", value
    std::uint8_t result;
    std::array<std::uint8_t, 4> after;  // units 1-4; every one holds 0x30 before
};

TEST_F(ShapeTest, UnitRangeFieldStores) {
    constexpr std::array<std::uint8_t, 4> kUntouched{0x30, 0x30, 0x30, 0x30};
    const std::vector<UnitRangeCase> cases{
        {.name = "one unit",
         .item = 1,
         .typed = "02,-2",
         .result = kHandlerAccepted,
         .after = {0x30, 0x20, 0x30, 0x30}},
        {.name = "a range: its units only",
         .item = 1,
         .typed = "02,03-1",
         .result = kHandlerAccepted,
         .after = {0x30, 0x10, 0x10, 0x30}},
        {.name = "the highest unit",
         .item = 1,
         .typed = "04,-0",
         .result = kHandlerAccepted,
         .after = {0x30, 0x30, 0x30, 0x00}},
        {.name = "a unit above the highest",
         .item = 1,
         .typed = "05,-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "unit 00",
         .item = 1,
         .typed = "00,-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "the last unit below the first",
         .item = 1,
         .typed = "03,02-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "a one-digit last unit",
         .item = 1,
         .typed = "01,2-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "a value above the row's range",
         .item = 1,
         .typed = "01,04-6",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "a value below the row's range",
         .item = 5,
         .typed = "01,04-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "no value",
         .item = 1,
         .typed = "01,-",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "a value the setter does not list ends the walk at the first unit",
         .item = 1,
         .typed = "01,04-4",
         .result = kHandlerMismatch,
         .after = {0x00, 0x30, 0x30, 0x30}},
        {.name = "or is written into every unit, answering the mismatch",
         .item = 2,
         .typed = "01,04-4",
         .result = kHandlerMismatch,
         .after = {0x00, 0x00, 0x00, 0x00}},
        {.name = "a field not read back answers no mismatch",
         .item = 3,
         .typed = "01,04-4",
         .result = kHandlerAccepted,
         .after = {0x00, 0x00, 0x00, 0x00}},
        {.name = "a unit without a byte refuses where the walk reaches it",
         .item = 4,
         .typed = "01,04-1",
         .result = kHandlerRejected,
         .after = {0x10, 0x10, 0x30, 0x30}},
        {.name = "an item without a row",
         .item = 9,
         .typed = "01,-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "two digits, the field keeping the value less the bias",
         .item = 6,
         .typed = "01,02-02",
         .result = kHandlerAccepted,
         .after = {0x10, 0x10, 0x30, 0x30}},
        {.name = "a value below the biased row's range",
         .item = 6,
         .typed = "01,-00",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "one digit where the row takes two",
         .item = 6,
         .typed = "01,-2",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "a mask flag sets the command's mask bits",
         .item = 7,
         .typed = "02,03-1",
         .result = kHandlerAccepted,
         .after = {0x30, 0x34, 0x34, 0x30}},
        {.name = "and clears them",
         .item = 7,
         .typed = "04,-0",
         .result = kHandlerAccepted,
         .after = {0x30, 0x30, 0x30, 0x10}},
        {.name = "a mask flag takes 0 or 1 only",
         .item = 7,
         .typed = "01,-2",
         .result = kHandlerRejected,
         .after = kUntouched},
    };
    for (const UnitRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t u = 0; u < 4; ++u) At(kBlock, kByte + u) = 0x30;
        Serve(c.item, c.typed, kUnitRangeMask);
        EXPECT_EQ(StoreUnitRangeField(*state, Terminal(), kUnitRangeRows), c.result);
        for (std::size_t u = 0; u < 4; ++u) EXPECT_EQ(At(kBlock, kByte + u), c.after[u]) << u + 1;
    }
}

TEST_F(ShapeTest, UnitRangeFieldShows) {
    const std::array<std::uint8_t, 4> bytes{0x10, 0x20, 0x30, 0x00};
    for (std::size_t u = 0; u < 4; ++u) At(kBlock, kByte + u) = bytes[u];
    const struct {
        std::uint8_t item;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {1, "01,-", kHandlerAccepted, "1"},  {1, "03,-", kHandlerAccepted, "3"},
        {1, "04,-", kHandlerAccepted, "0"},  {1, "01,02-", kHandlerRejected, ""},
        {1, "05,-", kHandlerRejected, ""},   {1, "00,-", kHandlerRejected, ""},
        {4, "03,-", kHandlerRejected, ""},   {9, "01,-", kHandlerRejected, ""},
        {6, "02,-", kHandlerAccepted, "03"},  // 2 kept, shown plus the bias in two digits
        {7, "02,-", kHandlerAccepted, "1"},   // 0x20 has a bit of the mask 0x24
        {7, "04,-", kHandlerAccepted, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Serve(c.item, c.typed, kUnitRangeMask);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowUnitRangeField(*state, Terminal(), kUnitRangeRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// The unit range slots' commands typed on a started image.
TEST_F(ShapeTest, UnitRangeFieldCommandsTyped) {
    using testing::EachGroup;
    const auto line016 = [](std::size_t g) {
        return testing::T(
            "*016 lines",
            [](DataImage& i, std::size_t o) { return testing::TableByte(i.lines_016, o); }, g - 1);
    };
    std::vector<testing::Change> all_lines;
    for (std::size_t g = 1; g <= 12; ++g) all_lines.push_back({line016(g), 0x80, 0x80});
    std::vector<testing::Change> values;
    for (std::size_t k = 1; k <= 5; ++k) values.push_back({testing::B(82, 4 * k + 2), 0xF0, 0x30});
    const std::vector<testing::Case> cases{
        {.name = "slot 192: *681 values, *693 flags",
         .steps =
             {
                 testing::Stored("*68101053#", "681=01,05-3P", values),
                 testing::Shown("*68103##", "681=03,-3c"),
                 testing::Shown("*68106##", "681=06,-1c"),
                 testing::Stored("*68107#4#", "681=07,-4P", {{testing::B(82, 30), 0xF0, 0x40}}),
                 testing::Refused("*68105013#"),  // the last record below the first
                 testing::Refused("*681011#3#"),  // a one-digit last record
                 testing::Refused("*68101#5#"),
                 testing::Refused("*68101#0#"),
                 testing::Refused("*68108#1#"),
                 testing::Refused("*68100#1#"),
                 testing::Refused("*6810105##"),  // a show takes one record
                 testing::Stored(
                     "*69302031#", "693=02,03-1P",
                     {{testing::B(82, 8), 0x08, 0x08}, {testing::B(82, 12), 0x08, 0x08}}),
                 testing::Shown("*69302##", "693=02,-1c"),
                 testing::Shown("*69304##", "693=04,-0c"),
                 testing::Stored("*69303#0#", "693=03,-0P", {{testing::B(82, 12), 0x08, 0x00}}),
                 testing::Refused("*69303#2#"),
             }},
        {.name = "slot 194: *026 unit bits",
         .steps =
             {
                 testing::Stored("*02602051#", "026=02,05-1P", {{testing::B(117, 0), 0x1E, 0x1E}}),
                 testing::Shown("*02603##", "026=03,-1c"),
                 testing::Shown("*02601##", "026=01,-0c"),
                 testing::Stored("*02604#0#", "026=04,-0P", {{testing::B(117, 0), 0x08, 0x00}}),
                 testing::Stored("*02608#1#", "026=08,-1P", {{testing::B(117, 0), 0x80, 0x80}}),
                 testing::Refused("*02605021#"),
                 testing::Refused("*026021#1#"),
                 testing::Refused("*02609#1#"),
                 testing::Refused("*02600#1#"),
                 testing::Refused("*02601#2#"),
                 testing::Refused("*0260102##"),
             }},
        {.name = "slot 91 (*112): bits 0-2 hold the value - 1",
         .steps =
             {
                 testing::Stored("*11201033#", "112=01,03-3P", EachGroup(1, 3, {2}, 0x07, 2)),
                 testing::Shown("*11202##", "112=02,-3c"),
                 testing::Stored("*11208#4#", "112=08,-4P", EachGroup(8, 8, {2}, 0x07, 3)),
                 testing::Refused("*11201#5#"),
                 testing::Refused("*11201#0#"),
                 testing::Refused("*11203011#"),
             }},
        {.name = "slot 92 (*641 and *651): two digits into a nibble",
         .steps =
             {
                 testing::Stored("*641010407#", "641=01,04-07P", EachGroup(1, 4, {2}, 0xF0, 0x70)),
                 testing::Shown("*64104##", "641=04,-07c"),
                 testing::Refused("*64101#08#"),
                 testing::Refused("*64101#00#"),
                 testing::Stored("*651080803#", "651=08,08-03P",
                                 {{testing::B(53, 16 * 7 + 13), 0x0F, 3}}),
                 testing::Shown("*65108##", "651=08,-03c"),
                 testing::Refused("*65101#04#"),
             }},
        {.name = "slot 97 (*016): lines 1-12",
         .steps =
             {
                 testing::Stored("*01601121#", "016=01,12-1P", all_lines),
                 testing::Stored("*01612#0#", "016=12,-0P", {{line016(12), 0x80, 0x00}}),
                 testing::Shown("*01612##", "016=12,-0c"),
                 testing::Shown("*01611##", "016=11,-1c"),
                 testing::Refused("*01613#1#"),
                 testing::Refused("*01601#2#"),
             }},
        {.name = "slot 86 (*100): bits 0-1 of block 2 byte 0",
         .setup = {"*10001080#"},
         .steps =
             {
                 testing::Stored("*10002032#", "100=02,03-2P",
                                 testing::EachUnit(2, 3, {{0, 2}}, 0x03)),
                 testing::Shown("*10003##", "100=03,-2c"),
                 testing::Refused("*10003#3#"),
             }},
        {.name = "slot 168: *9290, entry flags over an entry range",
         .steps =
             {
                 testing::Stored("*929001081#", "9290=01,08-1P",
                                 {{testing::B(141, 0), 0xFF, 0xFF}}),
                 testing::Shown("*929008##", "9290=08,-1c"),
                 testing::Stored("*929003#0#", "9290=03,-0P", {{testing::B(141, 0), 0x04, 0x00}}),
                 testing::Shown("*929003##", "9290=03,-0c"),
                 testing::Stored("*929002040#", "9290=02,04-0P",
                                 {{testing::B(141, 0), 0x0E, 0x00}}),
                 testing::Refused("*929005031#"),
                 testing::Refused("*929001091#"),
                 testing::Refused("*929009#1#"),
                 testing::Refused("*92900108#"),
                 testing::Refused("*92900182#"),
                 // A last entry typed with one digit leaves its "-" in the second digit place.
                 testing::Refused("*9290018#1#"),
             }},
        {.name = "slot 137: *321, *359, *9291, line flags over a line range",
         .steps =
             {
                 testing::Stored("*32101#1#", "321=01,-1P",
                                 testing::EachUnit(1, 1, {{7, 0x80}}, 0x80, &Line54)),
                 testing::Shown("*32101##", "321=01,-1c"),
                 testing::Stored(
                     "*35901241#", "359=01,24-1P",
                     testing::EachUnit(1, 24, {{7, 0x01}}, 0x01, &Line54)),
                 testing::Stored("*929110121#", "9291=10,12-1P",
                                 testing::EachUnit(10, 12, {{7, 0x02}}, 0x02, &Line54)),
                 testing::Shown("*929111##", "9291=11,-1c"),
                 testing::Shown("*929113##", "9291=13,-0c"),
                 testing::Stored(
                     "*35902240#", "359=02,24-0P",
                     testing::EachUnit(2, 24, {{7, 0x00}}, 0x01, &Line54)),
                 testing::Shown("*35901##", "359=01,-1c"),
                 testing::Shown("*35902##", "359=02,-0c"),
                 testing::Refused("*32125#1#"),
                 testing::Refused("*32100#1#"),
                 testing::Refused("*32105041#"),
                 testing::Refused("*32101#2#"),
                 testing::Refused("*3210124#"),
             }},
        {.name = "slot 143: *643 *365, entry values over an entry range",
         .steps =
             {
                 testing::Stored("*643030502#", "643=03,05-02P",
                                 {{testing::B(54, 24), 0x0F, 2},
                                  {testing::B(54, 36), 0x0F, 2},
                                  {testing::B(54, 48), 0x0F, 2}}),
                 testing::Shown("*64304##", "643=04,-02c"),
                 testing::Shown("*64306##", "643=06,-00c"),
                 testing::Stored("*64324#07#", "643=24,-07P", {{testing::B(54, 276), 0x0F, 7}}),
                 testing::Refused("*643050302#"),  // the last entry below the first
                 testing::Refused("*643031#02#"),  // a one-digit last entry
                 testing::Refused("*64303#08#"),
                 testing::Refused("*64303#00#"),
                 testing::Refused("*64325#01#"),
                 testing::Refused("*64300#01#"),
                 testing::Refused("*6430305#"),  // a show takes one entry
                 testing::Stored("*365010303#", "365=01,03-03P",
                                 {{testing::B(84, 0), 0x0F, 3},
                                  {testing::B(84, 4), 0x0F, 3},
                                  {testing::B(84, 8), 0x0F, 3}}),
                 testing::Stored("*36502#00#", "365=02,-00P", {{testing::B(84, 4), 0x0F, 0}}),
                 testing::Shown("*36503##", "365=03,-03c"),
                 testing::Refused("*36501#04#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// Slot 83's flag family: the command's mask bits in one byte per unit.
struct UnitFlagCommand {
    const char* number;
    int block;  // -1: the *191 table
    std::size_t record_bytes;
    std::size_t byte;
    std::uint8_t mask;
};

TEST_F(ShapeTest, UnitRangeFlagFamilyOfSlot83) {
    const std::vector<UnitFlagCommand> commands{
        {.number = "013", .block = 121, .record_bytes = 12, .byte = 0, .mask = 0x80},
        {.number = "145", .block = 2, .record_bytes = 20, .byte = 0, .mask = 0x10},
        {.number = "9302", .block = 2, .record_bytes = 20, .byte = 0, .mask = 0x08},
        {.number = "102", .block = 53, .record_bytes = 16, .byte = 0, .mask = 0x01},
        {.number = "410", .block = 138, .record_bytes = 4, .byte = 0, .mask = 0x01},
        {.number = "327", .block = 81, .record_bytes = 4, .byte = 3, .mask = 0x10},
        {.number = "9142", .block = 82, .record_bytes = 4, .byte = 2, .mask = 0x08},
        {.number = "191", .block = -1, .record_bytes = 1, .byte = 0, .mask = 0x01},
        {.number = "9295", .block = 53, .record_bytes = 16, .byte = 0, .mask = 0x10},
    };
    for (const UnitFlagCommand& c : commands) {
        const std::string n = c.number;
        auto place = [&](int unit) {
            return c.block < 0
                       ? testing::T(
                             "*191 table",
                             [](DataImage& i, std::size_t o) {
                                 return testing::TableByte(i.flags_191, o);
                             },
                             static_cast<std::size_t>(unit - 1))
                       : testing::B(c.block,
                                    c.record_bytes * static_cast<std::size_t>(unit - 1) + c.byte);
        };
        auto changes = [&](int first, int last, std::uint8_t value) {
            std::vector<testing::Change> out;
            for (int u = first; u <= last; ++u) {
                out.push_back(
                    {place(u), c.mask, static_cast<std::uint8_t>(value != 0 ? c.mask : 0)});
            }
            return out;
        };
        Run(testing::Case{
            "*" + n,
            {"*" + n + "01080#"},
            {
                testing::Stored("*" + n + "02041#", n + "=02,04-1P", changes(2, 4, 1)),
                testing::Shown("*" + n + "03##", n + "=03,-1c"),
                testing::Shown("*" + n + "05##", n + "=05,-0c"),
                testing::Stored("*" + n + "03#0#", n + "=03,-0P", changes(3, 3, 0)),
                testing::Shown("*" + n + "03##", n + "=03,-0c"),
                testing::Stored("*" + n + "08#1#", n + "=08,-1P", changes(8, 8, 1)),
                testing::Refused("*" + n + "03#2#"),
                testing::Refused("*" + n + "0302#1#"),
                testing::Refused("*" + n + "0204##"),
            }});
    }
}

// --- Dial digits under a key -------------------------------------------------------------------

// Key 1 names bytes 8-9 of block 3, key 2 bytes 10-11: four digits each.
std::span<std::uint8_t> TestDigits(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 2);
    if (k == 255) return {};
    return {state.image.BlockByte(kBlock, 8 + 2 * (k - 1u)), 2};
}

constexpr std::array kDialDigitsRows{
    DialDigitsRow{.item = 1, .entry = &TestDigits, .digits_at = 2, .digits = 4, .clear = "00"},
    DialDigitsRow{.item = 2, .entry = &TestDigits, .digits_at = 2, .digits = 4},
};

struct DialDigitsCase {
    const char* name;
    std::uint8_t item;
    const char* typed;  // key, separator, digits
    std::uint8_t result;
    std::array<std::uint8_t, 4> after;  // bytes 8-11; 12 34 56 78 before
};

TEST_F(ShapeTest, DialDigitsStore) {
    constexpr std::array<std::uint8_t, 4> kUntouched{0x12, 0x34, 0x56, 0x78};
    const std::vector<DialDigitsCase> cases{
        {.name = "key 1, four digits, a 0 kept as A",
         .item = 1,
         .typed = "1-9806",
         .result = kHandlerAccepted,
         .after = {0x98, 0xA6, 0x56, 0x78}},
        {.name = "key 2, fewer digits: the nibbles after them empty",
         .item = 1,
         .typed = "2-123",
         .result = kHandlerAccepted,
         .after = {0x12, 0x34, 0x12, 0x30}},
        {.name = "the clear form zeroes the entry",
         .item = 1,
         .typed = "1-00",
         .result = kHandlerAccepted,
         .after = {0x00, 0x00, 0x56, 0x78}},
        {.name = "followed by more digits it is a number",
         .item = 1,
         .typed = "1-001",
         .result = kHandlerAccepted,
         .after = {0xAA, 0x10, 0x56, 0x78}},
        {.name = "a row without a clear form takes it as digits",
         .item = 2,
         .typed = "1-00",
         .result = kHandlerAccepted,
         .after = {0xAA, 0x00, 0x56, 0x78}},
        {.name = "a refused key",
         .item = 1,
         .typed = "3-12",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "an item without a row",
         .item = 9,
         .typed = "1-12",
         .result = kHandlerRejected,
         .after = kUntouched},
    };
    for (const DialDigitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < 4; ++i) At(kBlock, 8 + i) = kUntouched[i];
        Serve(c.item, c.typed);
        EXPECT_EQ(StoreDialDigits(*state, Terminal(), kDialDigitsRows), c.result);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(At(kBlock, 8 + i), c.after[i]) << 8 + i;
    }
}

TEST_F(ShapeTest, DialDigitsShow) {
    const std::array<std::uint8_t, 4> bytes{0x9A, 0x60, 0x00, 0x00};
    for (std::size_t i = 0; i < 4; ++i) At(kBlock, 8 + i) = bytes[i];
    const struct {
        std::uint8_t item;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {1, "1", kHandlerAccepted, "906"},
        {1, "2", kHandlerAccepted, ""},
        {1, "3", kHandlerRejected, ""},
        {9, "1", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Serve(c.item, c.typed);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowDialDigits(*state, Terminal(), kDialDigitsRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

testing::Place Table9210(std::size_t o) {
    return testing::T(
        "*9210 table",
        [](DataImage& i, std::size_t b) { return testing::TableByte(i.table_9210, b); }, o);
}

std::vector<testing::Change> At9210(std::size_t offset,
                                    std::initializer_list<std::uint8_t> values) {
    std::vector<testing::Change> changes;
    for (std::uint8_t v : values) changes.push_back({Table9210(offset++), 0xFF, v});
    return changes;
}

// The dial digits slots' commands typed on a started image.
TEST_F(ShapeTest, DialDigitsCommandsTyped) {
    const std::vector<testing::Case> cases{
        {.name = "slot 204: *9141 four digits per port",
         .steps =
             {
                 testing::Stored(
                     "*91411011234#", "9141=101-1234P",
                     {{testing::B(140, 2), 0xFF, 0x12}, {testing::B(140, 3), 0xFF, 0x34}}),
                 testing::Shown("*9141101#", "9141=101-1234c"),
                 // 148 is port code 100, record 99.
                 testing::Stored("*91411489870#", "9141=148-9870P",
                                 {{testing::B(140, 99 * 4 + 2), 0xFF, 0x98},
                                  {testing::B(140, 99 * 4 + 3), 0xFF, 0x7A}}),
                 testing::Shown("*9141137#", "9141=137-c"),
                 testing::Refused("*91410001234#"),
                 testing::Refused("*91411131234#"),
                 testing::Refused("*91418001234#"),
                 testing::Refused("*9141113#"),
             }},
        {.name = "slot 208: *9210 numbers, *9211 codes",
         .steps =
             {
                 testing::Stored("*9210120001#", "9210=1,2-0001P",
                                 At9210(8, {0xAA, 0xA1, 0, 0, 0, 0, 0, 0})),
                 testing::Shown("*921012#", "9210=1,2-0001c"),
                 testing::Stored("*9210511234567890123456#", "9210=5,1-1234567890123456P",
                                 At9210(4 * 18, {0x12, 0x34, 0x56, 0x78, 0x9A, 0x12, 0x34, 0x56})),
                 testing::Stored("*921012000#", "9210=1,2-000P", At9210(8, {0, 0})),
                 testing::Shown("*921012#", "9210=1,2-c"),
                 testing::Stored("*92113212#", "9211=3,2-12P", At9210(2 * 18 + 17, {0x12})),
                 testing::Shown("*921132#", "9211=3,2-12c"),
                 testing::Refused("*9210611#"),
                 testing::Refused("*9210131#"),
                 testing::Refused("*9211031#"),
                 testing::Refused("*921163#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// --- Keyed bytes -----------------------------------------------------------------------------

// Item 1: key 0-2 names byte 8k - 1 of block 3 (key 0 lies before the block and is refused),
// bits 4-5, 0-3. Item 2: key 1-4 names byte 6 + k, the low nibble in two digits, 1-10
// and 1-11 from key 3 on, 5-6 refused. Item 3: key 1-4 names byte k - 1 of the three-byte *9441
// table (key 4 lies past it), bits 0-2, and remakes the display characters.
std::span<std::uint8_t> TestTable(DataImage& image) {
    return image.table_9441;
}

constexpr std::array kKeyedByteRows{
    KeyedByteRow{.item = 1,
                 .key_min = 0,
                 .key_max = 2,
                 .place = InBlockByKey(kBlock, static_cast<int>(kByte) - 8, 8),
                 .field = kBits45,
                 .min = 0,
                 .max = 3},
    KeyedByteRow{.item = 2,
                 .key_min = 1,
                 .key_max = 4,
                 .place = InBlockByKey(kBlock, static_cast<int>(kByte) - 1, 1),
                 .field = kLowNibble,
                 .digits = 2,
                 .min = 1,
                 .max = 10,
                 .high_key_max = 11,
                 .gap_min = 5,
                 .gap_max = 6},
    KeyedByteRow{.item = 3,
                 .key_min = 1,
                 .key_max = 4,
                 .place = InTableByKey(&TestTable),
                 .field = kBits02,
                 .min = 0,
                 .max = 7,
                 .reloads_characters = true},
};

struct KeyedByteCase {
    const char* name;
    std::uint8_t item;
    const char* typed;  // key, separator, value
    std::uint8_t result;
    std::uint8_t byte7;       // block 3 byte 7 afterwards (0x00 before)
    std::uint8_t table0 = 0;  // the table's first byte afterwards (0x00 before)
    int reloads = 0;          // display character tables remade
};

TEST_F(ShapeTest, KeyedByteStores) {
    const std::vector<KeyedByteCase> cases{
        {.name = "key 1: the run's first byte",
         .item = 1,
         .typed = "1-3",
         .result = kHandlerAccepted,
         .byte7 = 0x30},
        {.name = "a key whose byte lies before the run",
         .item = 1,
         .typed = "0-3",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "above the range",
         .item = 1,
         .typed = "1-4",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "two digits", .item = 2, .typed = "1-10", .result = kHandlerAccepted, .byte7 = 10},
        {.name = "the range's highest below key 3",
         .item = 2,
         .typed = "1-11",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "inside the gap",
         .item = 2,
         .typed = "1-05",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "just above the gap",
         .item = 2,
         .typed = "1-07",
         .result = kHandlerAccepted,
         .byte7 = 7},
        {.name = "one digit where two are taken",
         .item = 2,
         .typed = "1-7",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "a table outside the blocks, and the characters remade",
         .item = 3,
         .typed = "1-5",
         .result = kHandlerAccepted,
         .byte7 = 0x00,
         .table0 = 5,
         .reloads = 224},
        {.name = "a key past the table's end: nothing written, nothing remade",
         .item = 3,
         .typed = "4-5",
         .result = kHandlerRejected,
         .byte7 = 0x00},
        {.name = "an item without a row",
         .item = 4,
         .typed = "1-1",
         .result = kHandlerRejected,
         .byte7 = 0x00},
    };
    int reloads = 0;
    state->display_characters.hook = [&](std::uint8_t, std::uint8_t) { ++reloads; };
    for (const KeyedByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = 0x00;
        state->image.table_9441[0] = 0x00;
        reloads = 0;
        Serve(c.item, c.typed);
        EXPECT_EQ(StoreKeyedByte(*state, Terminal(), kKeyedByteRows), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.byte7);
        EXPECT_EQ(state->image.table_9441[0], c.table0);
        EXPECT_EQ(reloads, c.reloads);
    }
}

TEST_F(ShapeTest, KeyedByteShows) {
    At(kBlock, kByte) = 0x2B;
    At(kBlock, kByte + 2) = 0x03;
    const struct {
        std::uint8_t item;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {1, "1", kHandlerAccepted, "2"},  {2, "1", kHandlerAccepted, "11"},
        {2, "3", kHandlerAccepted, "03"}, {1, "0", kHandlerRejected, ""},
        {3, "4", kHandlerRejected, ""},   {4, "1", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " " + c.typed);
        Serve(c.item, c.typed);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowKeyedByte(*state, Terminal(), kKeyedByteRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

testing::Place Table820(std::size_t k) {
    return testing::T(
        "*820 table",
        [](DataImage& i, std::size_t o) { return testing::TableByte(i.table_820, o); }, k - 1);
}
testing::Place Table9441(std::size_t k) {
    return testing::T(
        "*9441 table",
        [](DataImage& i, std::size_t o) { return testing::TableByte(i.table_9441, o); }, k - 1);
}
testing::Place Table9212(std::size_t k) {
    return testing::T(
        "*9212 table",
        [](DataImage& i, std::size_t o) { return testing::TableByte(i.table_9212, o); }, k - 1);
}

// Slot 110's keyed bytes: the value's maximum by key, the block 85 records, block 80 by k 0-3 and
// the tables outside the blocks.
TEST_F(ShapeTest, KeyedByteSlotOneTenValues) {
    Run(testing::Case{
        "*314: the value's maximum depends on the key",
        {},
        {
            testing::Stored("*314110#", "314=1-10P", {{testing::B(148, 0), 0x0F, 10}}),
            testing::Shown("*3141#", "314=1-10c"),
            testing::Refused("*314111#"),
            testing::Stored("*314311#", "314=3-11P", {{testing::B(148, 2), 0x0F, 11}}),
            testing::Refused("*314100#"),
            testing::Refused("*314501#"),
            testing::Refused("*3145#"),
        }});
    Run(testing::Case{
        "block 85 records",
        {},
        {
            testing::Stored("*69126#", "691=2-6P", {{testing::B(85, 13), 0x70, 0x60}}),
            testing::Shown("*6912#", "691=2-6c"),
            testing::Refused("*69117#"),
            testing::Stored("*68216#", "682=1-6P", {{testing::B(85, 1), 0x07, 6}}),
            testing::Refused("*68210#"),
            testing::Stored("*685190#", "685=1-90P", {{testing::B(85, 6), 0xFF, 90}}),
            testing::Stored("*685299#", "685=2-99P", {{testing::B(85, 18), 0xFF, 99}}),
            testing::Shown("*6852#", "685=2-99c"),
            testing::Refused("*685191#"),
            testing::Refused("*685198#"),
            testing::Refused("*685100#"),
            testing::Stored("*68323#", "683=2-3P", {{testing::B(85, 19), 0x03, 3}}),
            testing::Refused("*68314#"),
            testing::Stored("*692103#", "692=1-03P", {{testing::B(85, 8), 0x0F, 3}}),
            testing::Shown("*6921#", "692=1-03c"),
            testing::Refused("*692104#"),
            testing::Refused("*692100#"),
        }});
    Run(testing::Case{
        "block 80 by k 0-3 and the tables outside the blocks",
        {},
        {
            testing::Stored("*922736#", "9227=3-6P", {{testing::B(80, 169), 0x07, 6}}),
            testing::Stored("*922937#", "9229=3-7P", {{testing::B(80, 169), 0x70, 0x70}}),
            testing::Shown("*92273#", "9227=3-6c"),
            testing::Shown("*92293#", "9229=3-7c"),
            testing::Refused("*922747#"),
            testing::Stored("*82107#", "821=0-7P", {{testing::B(80, 85), 0x07, 7}}),
            testing::Refused("*82108#"),
            testing::Stored("*82096#", "820=9-6P", {{Table820(9), 0x07, 6}}),
            testing::Shown("*8209#", "820=9-6c"),
            testing::Refused("*82007#"),
            testing::Stored("*944134#", "9441=3-4P", {{Table9441(3), 0x07, 4}}),
            testing::Shown("*94413#", "9441=3-4c"),
            testing::Refused("*944110#"),
            testing::Refused("*944115#"),
        }});
}

TEST_F(ShapeTest, KeyedByteSlotsOneFourteenOneSixteenAndOneSeventeen) {
    Run(testing::Case{"slot 114: block 61 entries and the *9212 table",
                      {},
                      {
                          testing::Stored("*05055#", "050=5-5P", {{testing::B(61, 18), 0x07, 5}}),
                          testing::Shown("*0505#", "050=5-5c"),
                          testing::Refused("*05065#"),
                          testing::Refused("*05018#"),
                          testing::Stored("*05117#", "051=1-7P", {{testing::B(61, 3), 0x07, 7}}),
                          testing::Stored("*05217#", "052=1-7P", {{testing::B(61, 3), 0x70, 0x70}}),
                          testing::Shown("*0521#", "052=1-7c"),
                          testing::Stored("*921223#", "9212=2-3P", {{Table9212(2), 0x07, 3}}),
                          testing::Stored("*921324#", "9213=2-4P", {{Table9212(2), 0x70, 0x40}}),
                          testing::Shown("*92122#", "9212=2-3c"),
                          testing::Shown("*92132#", "9213=2-4c"),
                      }});
    Run(testing::Case{
        "slots 116 and 117",
        {},
        {
            testing::Stored("*920213#", "9202=1-3P", {{testing::B(61, 0), 0x03, 3}}),
            testing::Shown("*92021#", "9202=1-3c"),
            testing::Refused("*920214#"),
            testing::Refused("*920263#"),
            testing::Stored("*920331#", "9203=3-1P", {{testing::B(61, 9), 0xF0, 0x10}}),
            testing::Stored("*920439#", "9204=3-9P", {{testing::B(61, 9), 0x0F, 9}}),
            testing::Shown("*92033#", "9203=3-1c"),
            testing::Shown("*92043#", "9204=3-9c"),
            testing::Refused("*920330#"),
            testing::Refused("*920461#"),
            testing::Stored("*920831#", "9208=3-1P", {{testing::B(80, 16), 0x01, 0x01}}),
            testing::Stored("*920931#", "9209=3-1P", {{testing::B(80, 16), 0x02, 0x02}}),
            testing::Stored("*920830#", "9208=3-0P", {{testing::B(80, 16), 0x01, 0x00}}),
            testing::Shown("*92083#", "9208=3-0c"),
            testing::Shown("*92093#", "9209=3-1c"),
            testing::Refused("*920841#"),
            testing::Refused("*920912#"),
        }});
}

// *050-*052, *9212 and *9213 reload the display characters after a store.
TEST_F(ShapeTest, KeyedByteDisplaySettingsReloadTheCharacterTable) {
    int reloads = 0;
    state->display_characters.hook = [&](std::uint8_t, std::uint8_t) { ++reloads; };
    ASSERT_EQ(RunCommandForResult(*state, 1, "*05055#").result, CommandResult::kStored);
    EXPECT_EQ(reloads, 224);
    ASSERT_EQ(RunCommandForResult(*state, 1, "*921324#").result, CommandResult::kStored);
    EXPECT_EQ(reloads, 2 * 224);
    ASSERT_EQ(RunCommandForResult(*state, 1, "*05065#").result, CommandResult::kRejected);
    EXPECT_EQ(reloads, 2 * 224);
}

// Slots 111 and 112 have no command; a table of the test's own reaches them as *001-*003.
TEST_F(ShapeTest, KeyedByteSlotsOneElevenAndOneTwelve) {
    UseOwnTable({
        Describe({.data = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, .slot = 109}),  // *000
        Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 111}),  // *001
        Describe(
            {.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 112, .sub = 1}),  // *002
        Describe(
            {.keys = {{1, 1}}, .data = {{2, 2}}, .reentry = 1, .slot = 112, .sub = 2}),  // *003
    });
    EXPECT_EQ(Store("001=2-3"), kHandlerAccepted);
    EXPECT_EQ(At(63, 10) & 0x03, 3);
    EXPECT_EQ(Show("001=2-").text, "3");
    EXPECT_EQ(Store("001=3-1"), kHandlerRejected);
    EXPECT_EQ(Store("001=1-4"), kHandlerRejected);

    EXPECT_EQ(Store("002=2-2"), kHandlerAccepted);
    EXPECT_EQ(At(64, 8) & 0x03, 2);
    EXPECT_EQ(Store("002=2-3"), kHandlerRejected);
    EXPECT_EQ(Store("003=2-08"), kHandlerAccepted);
    EXPECT_EQ(At(98, 4), 8);
    EXPECT_EQ(Show("003=2-").text, "08");
    EXPECT_EQ(Store("003=1-09"), kHandlerRejected);
}

// --- Slots 10 and 17: option rows with a hand-written part ---------------------------------------

// Their commands' fields through their range (slot 16's share the runner in its own file).
TEST_F(ShapeTest, OptionFieldSlotsTenAndSeventeenStoreAndShowTheirRange) {
    const std::vector<testing::FieldCase> cases{
        // slot 10
        {"025", testing::S(SettingByte::k025), 0, 3, 0, 4},
        {"064", testing::B(55, 16), 0, 3, 0, 4},
        {"065", testing::B(55, 16), 4, 3, 0, 4},
        {"322", testing::B(55, 2), 0, 3, 0, 4},
        {"413", testing::B(132, 1), 0, 3, 0, 4},
        {"673", testing::S(SettingByte::k673), 0, 3, 0, 4},
        {"706", testing::S(SettingByte::k706), 0, 3, 0, 4},
        // slot 17
        {"156", testing::B(3, 6), 0, 4, 0, 9},
        {"341", testing::B(3, 20), 0, 4, 0, 9},
        {"343", testing::B(3, 21), 0, 4, 0, 9},
        {"354", testing::B(3, 22), 0, 4, 0, 9},
        {"027", testing::B(40, 35), 0, 4, 0, 9},
        {"345", testing::B(3, 20), 4, 4, 0, 9},
        {"372", testing::B(40, 8), 4, 4, 0, 9},
        {"318", testing::S(SettingByte::k318), 0, 4, 0, 9},
    };
    for (const testing::FieldCase& c : cases) Run(testing::FieldRangeCase(c));
}

// --- Group members ---------------------------------------------------------------------------

// Slot 41's *731 typed on a started image; slot 104's two tables of 30 entries.
// Block 38 row r entry e, and the row bit of value v in block 37 (kept by *362, slot 42).
Place RowEntry(std::size_t row, std::size_t entry) {
    return B(38, 96 * row + entry - 1);
}
Place RowMask(std::size_t value) {
    return B(37, 6 * (value - 1) + 4);
}
Place Members731(std::size_t row, std::size_t position) {
    return testing::T(
        "*731 table",
        [](DataImage& i, std::size_t o) { return testing::TableByte(i.members_731, o); },
        4 * row + position - 1);
}

TEST_F(ShapeTest, GroupMembersOf731) {
    Run(Case{"a value moves within its group; position 00 clears the group",
             {},
             {
                 Stored("*731010205#", "731=01,02-05P", {{Members731(1, 2), 0xFF, 5}}),
                 Shown("*7310102#", "731=01,02-05c"),
                 Stored("*731010405#", "731=01,04-05P",
                        {{Members731(1, 2), 0xFF, 0}, {Members731(1, 4), 0xFF, 5}}),
                 Stored("*731030130#", "731=03,01-30P", {{Members731(3, 1), 0xFF, 30}}),
                 Refused("*731010005#"),
                 Stored("*731010000#", "731=01,00-00P", {{Members731(1, 4), 0xFF, 0}}),
                 Shown("*7310104#", "731=01,04-00c"),
                 Shown("*7310301#", "731=03,01-30c"),
             }});
    Run(Case{"refused fields",
             {},
             {
                 Refused("*731040105#"),
                 Refused("*731000505#"),
                 Refused("*731010531#"),
                 Refused("*7310100#"),
             }});
    // A member entered into a group leaves the group's row of block 38 and its entries of blocks
    // 67 and 72.
    Run(Case{
        "the value leaves the group's other tables",
        {"*362020503#"},
        {
            Stored("*731020105#", "731=02,01-05P",
                   {{Members731(2, 1), 0xFF, 5}, {RowEntry(2, 5), 0xFF, 0}, {RowMask(3), 0x04, 0}}),
        }});
}

// Slot 104, which no command reaches, through *001 and *002 of a table of the test's own.
TEST_F(ShapeTest, GroupEntriesOf104) {
    UseOwnTable({
        Describe({.data = {{1, 3}}, .slot = 48}),  // *000 slot 48
        // *001 slot 104
        Describe({.keys = {{2, 2}, {2, 2}}, .data = {{2, 2}}, .reentry = 2, .slot = 104, .sub = 1}),
        // *002 slot 104
        Describe({.keys = {{2, 2}, {2, 2}}, .data = {{2, 2}}, .reentry = 2, .slot = 104, .sub = 2}),
        // *003 slot 49
        Describe({.keys = {{2, 2}, {2, 2}}, .data = {{3, 3}}, .reentry = 2, .slot = 49}),
    });
    // Row 1 of block 67 (values 0-24) and of block 72 (values 0-3) at 30 bytes from 30.
    EXPECT_EQ(Store("001=01,07-24"), kHandlerAccepted);
    EXPECT_EQ(At(67, 36), 24);
    EXPECT_EQ(Show("001=01,07-").text, "24");
    EXPECT_EQ(Store("001=01,07-25"), kHandlerRejected);
    EXPECT_EQ(Store("002=01,30-03"), kHandlerAccepted);
    EXPECT_EQ(At(72, 59), 3);
    EXPECT_EQ(Store("002=01,30-04"), kHandlerRejected);
    // A value entered leaves its entry of both rows first.
    At(72, 30 + 23) = 2;
    EXPECT_EQ(Store("001=01,02-24"), kHandlerAccepted);
    EXPECT_EQ(At(72, 53), 0);
    EXPECT_EQ(At(67, 31), 24);
    EXPECT_EQ(Store("001=01,00-00"), kHandlerAccepted);
    for (std::size_t e = 0; e < 30; ++e) EXPECT_EQ(At(67, 30 + e), 0) << e;
    EXPECT_EQ(Store("001=01,00-05"), kHandlerRejected);
    EXPECT_EQ(Show("001=04,01-").result, kHandlerRejected);
}

// A sub-type without a row is refused before anything is written.
TEST_F(ShapeTest, GroupMemberItemsWithoutARowAreRefused) {
    static constexpr std::array kRows{
        MemberRow{.item = 1, .table = MemberTable::kBlock68, .positions = 4, .highest = 30}};
    At(68, 16) = 0x11;  // group 1, position 1
    Serve(2, "01,01-05");
    EXPECT_EQ(StoreGroupMember(*state, Terminal(), kRows), kHandlerRejected);
    EXPECT_EQ(At(68, 16), 0x11);
    Serve(2, "01,01");
    EXPECT_EQ(ShowGroupMember(*state, Terminal(), kRows), kHandlerRejected);
    Serve(1, "01,01-05");
    EXPECT_EQ(StoreGroupMember(*state, Terminal(), kRows), kHandlerAccepted);
    EXPECT_EQ(At(68, 16), 5);
}

// --- Two-digit values cleared by a lone 0 -------------------------------------------------------

// Key 1 names byte 7 of block 3, key 2 byte 8: the high nibble; item 2 keeps a flag in bit 3.
std::uint8_t* TestValueByte(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 2);
    if (k == 255) return nullptr;
    return state.image.BlockByte(kBlock, kByte + k - 1u);
}

constexpr std::array kLoneZeroRows{
    LoneZeroValueRow{
        .item = 1, .byte = &TestValueByte, .value_at = 2, .field = kHighNibble, .max = 12},
    LoneZeroValueRow{.item = 2,
                     .byte = &TestValueByte,
                     .value_at = 2,
                     .field = kHighNibble,
                     .max = 12,
                     .set_mask = 0x08},
};

struct LoneZeroCase {
    const char* name;
    std::uint8_t item;
    const char* typed;  // key, separator, value
    std::uint8_t result;
    std::uint8_t byte7;  // 0x35 before
};

TEST_F(ShapeTest, LoneZeroValueStores) {
    const std::vector<LoneZeroCase> cases{
        {.name = "two digits",
         .item = 1,
         .typed = "1-12",
         .result = kHandlerAccepted,
         .byte7 = 0xC5},
        {.name = "the lone 0 clears the field",
         .item = 1,
         .typed = "1-0",
         .result = kHandlerAccepted,
         .byte7 = 0x05},
        {.name = "00", .item = 1, .typed = "1-00", .result = kHandlerRejected, .byte7 = 0x35},
        {.name = "one digit other than 0",
         .item = 1,
         .typed = "1-7",
         .result = kHandlerRejected,
         .byte7 = 0x35},
        {.name = "above the row's highest",
         .item = 1,
         .typed = "1-13",
         .result = kHandlerRejected,
         .byte7 = 0x35},
        {.name = "a refused key",
         .item = 1,
         .typed = "3-05",
         .result = kHandlerRejected,
         .byte7 = 0x35},
        {.name = "a value sets the flag as well",
         .item = 2,
         .typed = "1-02",
         .result = kHandlerAccepted,
         .byte7 = 0x2D},
        {.name = "the lone 0 clears the flag with the field",
         .item = 2,
         .typed = "1-0",
         .result = kHandlerAccepted,
         .byte7 = 0x05},
        {.name = "an item without a row",
         .item = 9,
         .typed = "1-05",
         .result = kHandlerRejected,
         .byte7 = 0x35},
    };
    for (const LoneZeroCase& c : cases) {
        SCOPED_TRACE(c.name);
        At(kBlock, kByte) = 0x35;
        At(kBlock, kByte + 1) = 0x00;
        Serve(c.item, c.typed);
        EXPECT_EQ(StoreLoneZeroValue(*state, Terminal(), kLoneZeroRows), c.result);
        EXPECT_EQ(At(kBlock, kByte), c.byte7);
        EXPECT_EQ(At(kBlock, kByte + 1), 0x00);
    }
}

TEST_F(ShapeTest, LoneZeroValueShows) {
    const struct {
        std::uint8_t item;
        std::uint8_t byte;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {1, 0x90, "1", kHandlerAccepted, "09"},
        {1, 0x0F, "1", kHandlerAccepted, "0"},
        // With a flag the flag says whether a value is set, whatever the field holds.
        {2, 0x08, "1", kHandlerAccepted, "00"},
        {2, 0x90, "1", kHandlerAccepted, "0"},
        {2, 0x98, "1", kHandlerAccepted, "09"},
        {1, 0x90, "3", kHandlerRejected, ""},
        {9, 0x90, "1", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        At(kBlock, kByte) = c.byte;
        Serve(c.item, c.typed);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowLoneZeroValue(*state, Terminal(), kLoneZeroRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// The two-digit value slots' commands typed on a started image.
TEST_F(ShapeTest, LoneZeroValueCommandsTyped) {
    const std::vector<testing::Case> cases{
        {.name = "slot 187: *349",
         .steps =
             {
                 testing::Refused("*3495#"),
                 testing::Refused("*34900#"),
                 testing::Refused("*34908#"),
                 testing::Stored("*34905#", "349=05P", {{testing::B(80, 8), 0x1F, 0x15}}),
                 testing::Shown("*349#", "349=05c"),
                 testing::Stored("*3490#", "349=0P", {{testing::B(80, 8), 0x1F, 0x00}}),
                 testing::Shown("*349#", "349=0c"),
             }},
        {.name = "slot 205: *9226",
         .steps =
             {
                 testing::Stored("*9226205#", "9226=2-05P", {{testing::B(80, 128), 0xF0, 0x50}}),
                 testing::Shown("*92262#", "9226=2-05c"),
                 testing::Stored("*922620#", "9226=2-0P", {{testing::B(80, 128), 0xF0, 0x00}}),
                 testing::Shown("*92262#", "9226=2-0c"),
                 testing::Refused("*922625#"),
                 testing::Refused("*9226200#"),
                 testing::Refused("*9226208#"),
                 testing::Stored("*9226307#", "9226=3-07P", {{testing::B(80, 167), 0xF0, 0x70}}),
                 testing::Stored("*9226001#", "9226=0-01P", {{testing::B(80, 50), 0xF0, 0x10}}),
                 testing::Refused("*9226401#"),
                 testing::Refused("*92264#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// The port-field slots 148 and 149 typed on a started image.

// Port codes of the 24 positions 101-112 and 137-148, in position order.
const std::vector<std::size_t> kPortsOf24Positions{1,  2,  3,  4,  9,  10, 11, 12, 33, 34, 35, 36,
                                                   65, 66, 67, 68, 73, 74, 75, 76, 97, 98, 99, 100};

// The field under the mask of byte `byte` of every listed port's record.
std::vector<Change> PortField(int block, std::size_t record_bytes, std::size_t byte,
                              const std::vector<std::size_t>& codes, std::uint8_t mask,
                              std::uint8_t value) {
    std::vector<Change> changes;
    for (std::size_t code : codes) {
        changes.push_back({B(block, record_bytes * (code - 1) + byte), mask, value});
    }
    return changes;
}

Place Work(std::size_t code, std::size_t byte) {
    return UnitWork(8 * (code - 1) + byte);
}

TEST_F(ShapeTest, PortFieldCommandsTyped) {
    const std::vector<std::size_t> first_bank{1, 2, 3, 4, 9, 10, 11, 12, 33, 34, 35, 36};
    std::vector<Change> work;
    for (std::size_t code : {65, 66, 67}) work.push_back({Work(code, 2), 0x30, 0x10});
    const std::vector<Case> cases{
        {.name = "slot 148: *9301",
         .steps =
             {
                 // 113-136 have no port and are passed over.
                 Stored("*930110114803#", "9301=101,148-03P",
                        PortField(52, 12, 7, kPortsOf24Positions, 0xFF, 3)),
                 Shown("*9301137##", "9301=137,-03c"),
                 Stored("*9301112#01#", "9301=112,-01P", PortField(52, 12, 7, {36}, 0xFF, 1)),
                 Shown("*9301112##", "9301=112,-01c"),
                 Refused("*9301101#04#"),
                 Refused("*9301000#01#"),
                 Refused("*9301113#01#"),
                 Refused("*930114810101#"),
                 Refused("*9301101148##"),
                 Refused("*9301800#01#"),
             }},
        {.name = "slot 149: *829 *9287 *303 *315 *387 *183 *818 *722",
         .steps =
             {
                 // Wide class: 101-148 walks both banks.
                 Stored("*3871011481#", "387=101,148-1P",
                        PortField(1, 48, 46, kPortsOf24Positions, 0x0C, 0x04)),
                 Shown("*387148##", "387=148,-1c"),
                 Stored("*3871011122#", "387=101,112-2P",
                        PortField(1, 48, 46, first_bank, 0x0C, 0x08)),
                 Refused("*387101#3#"),
                 // Plain class: 101-112 only.
                 Stored("*303101#2#", "303=101,-2P", PortField(1, 48, 3, {1}, 0xC0, 0x80)),
                 Shown("*303101##", "303=101,-2c"),
                 Refused("*303137#1#"),
                 Refused("*303101#3#"),
                 Refused("*303137##"),
                 Stored("*3151011121#", "315=101,112-1P",
                        PortField(52, 12, 11, first_bank, 0x01, 0x01)),
                 Refused("*315101#2#"),
                 Stored("*829101#1#", "829=101,-1P", {{Work(1, 2), 0xC0, 0x40}}),
                 Shown("*829101##", "829=101,-1c"),
                 Refused("*829101#2#"),
                 Stored("*7221371391#", "722=137,139-1P", work),
                 Shown("*722138##", "722=138,-1c"),
                 Stored("*9287102#3#", "9287=102,-3P", PortField(52, 12, 0, {2}, 0x0C, 0x0C)),
                 Shown("*9287102##", "9287=102,-3c"),
                 Stored("*183103#2#", "183=103,-2P", PortField(83, 116, 0, {3}, 0x06, 0x04)),
                 Shown("*183103##", "183=103,-2c"),
                 Stored("*818104#7#", "818=104,-7P", PortField(1, 48, 47, {4}, 0x07, 0x07)),
                 Shown("*818104##", "818=104,-7c"),
                 Refused("*818104#8#"),
                 Refused("*818000#1#"),
                 Refused("*8181041011#"),
             }},
    };
    for (const Case& c : cases) Run(c);
}

// --- Display texts -----------------------------------------------------------------------------

// Slots 20 and 113 have no command; a table of the test's own reaches each as *000 and *004, on an
// image of zeroes.
TEST_F(ShapeTest, TextSlotTwentyTenCharactersPerEntryOfBlockTen) {
    testing::FillImage(Image(), 0x00);
    UseOwnTable({Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .slot = 20})});
    EXPECT_EQ(Store("000=3-ABCDEFGHIJKL"), kHandlerAccepted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&At(10, 36)), 10), "ABCDEFGHIJ");
    EXPECT_EQ(At(10, 46), 0);
    EXPECT_EQ(Show("000=3-").text, "ABCDEFGHIJ");
    EXPECT_EQ(Show("000=0-").text, "          ");
    EXPECT_EQ(Store("000=A-ABCDEFGHIJ"), kHandlerRejected);
}

TEST_F(ShapeTest, TextSlotOneThirteen) {
    testing::FillImage(Image(), 0x00);
    UseOwnTable({
        Describe({.data = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, .slot = 109}),  // *000
        Describe({.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 111}),  // *001
        Describe(
            {.keys = {{1, 1}}, .data = {{1, 1}}, .reentry = 1, .slot = 112, .sub = 1}),  // *002
        Describe(
            {.keys = {{1, 1}}, .data = {{2, 2}}, .reentry = 1, .slot = 112, .sub = 2}),  // *003
        Describe({.data = {{12, 12}}, .slot = 113}),                                     // *004
    });
    EXPECT_EQ(Store("004=ABC 12"), kHandlerAccepted);
    const std::string stored(reinterpret_cast<const char*>(&At(62, 10)), 12);
    EXPECT_EQ(stored, "ABC 12      ");
    EXPECT_EQ(Show("004=").text, "ABC 12      ");
}

// --- Digit groups over a position range ---------------------------------------------------------

// Three digits from byte 5 of the block 1 records of 48 bytes; plain positions 101 and 102 are
// port codes 1 and 2.
constexpr std::array kDigitGroupRows{
    DigitGroupRow{.item = 1,
                  .positions = kPlainPositions,
                  .block = 1,
                  .record_bytes = 48,
                  .first_byte = 5,
                  .digits = 3},
};

struct DigitGroupCase {
    const char* name;
    std::uint8_t item;
    const char* typed;  // positions, index, "-", digit
    std::uint8_t result;
    std::array<std::uint8_t, 4> after;  // bytes 5 and 6 of codes 1 and 2; all 0 before
};

TEST_F(ShapeTest, DigitGroupStores) {
    constexpr std::array<std::uint8_t, 4> kUntouched{0, 0, 0, 0};
    const std::vector<DigitGroupCase> cases{
        {.name = "digit 2 is the high nibble of the first byte",
         .item = 1,
         .typed = "101,,02-7",
         .result = kHandlerAccepted,
         .after = {0x70, 0, 0, 0}},
        {.name = "index 00 writes every digit of the group and no other nibble",
         .item = 1,
         .typed = "101,,00-3",
         .result = kHandlerAccepted,
         .after = {0x33, 0x03, 0, 0}},
        {.name = "a range of ports",
         .item = 1,
         .typed = "101,102,01-4",
         .result = kHandlerAccepted,
         .after = {0x04, 0, 0x04, 0}},
        {.name = "an index past the group",
         .item = 1,
         .typed = "101,,04-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "no digit",
         .item = 1,
         .typed = "101,,01-",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "the last position below the first",
         .item = 1,
         .typed = "102,101,01-1",
         .result = kHandlerRejected,
         .after = kUntouched},
        {.name = "an item without a row",
         .item = 9,
         .typed = "101,,01-1",
         .result = kHandlerRejected,
         .after = kUntouched},
    };
    for (const DigitGroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t b : {5, 6, 48 + 5, 48 + 6}) At(1, b) = 0;
        Serve(c.item, c.typed);
        EXPECT_EQ(StoreDigitGroup(*state, Terminal(), kDigitGroupRows), c.result);
        EXPECT_EQ(At(1, 5), c.after[0]);
        EXPECT_EQ(At(1, 6), c.after[1]);
        EXPECT_EQ(At(1, 48 + 5), c.after[2]);
        EXPECT_EQ(At(1, 48 + 6), c.after[3]);
    }
}

TEST_F(ShapeTest, DigitGroupShows) {
    const struct {
        std::uint8_t byte5;
        std::uint8_t byte6;
        const char* typed;
        std::uint8_t result;
        const char* shown;
    } cases[] = {
        {0x12, 0x03, "101,,01-", kHandlerAccepted, "2"},
        {0x12, 0x03, "101,,02-", kHandlerAccepted, "1"},
        {0x12, 0x03, "101,,03-", kHandlerAccepted, "3"},
        // Index 00: the digit every digit of the group shares, none when they differ.
        {0x12, 0x03, "101,,00-", kHandlerRejected, ""},
        {0x55, 0xA5, "101,,00-", kHandlerAccepted, "5"},
        {0x12, 0x03, "101,102,01-", kHandlerRejected, ""},
        {0x12, 0x03, "101,,04-", kHandlerRejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        At(1, 5) = c.byte5;
        At(1, 6) = c.byte6;
        Serve(1, c.typed);
        const std::size_t from = Terminal().line.Cursor();
        EXPECT_EQ(ShowDigitGroup(*state, Terminal(), kDigitGroupRows), c.result);
        EXPECT_EQ(Appended(from), c.shown);
    }
}

// Byte `byte` of port code `code`'s record in block 149.
std::size_t Port149(std::size_t code, std::size_t byte) {
    return 32 * (code - 1) + byte;
}

std::vector<testing::Change> Bytes149(std::size_t offset,
                                      std::initializer_list<std::uint8_t> values) {
    std::vector<testing::Change> changes;
    for (std::uint8_t v : values) changes.push_back({testing::B(149, offset++), 0xFF, v});
    return changes;
}

// The digit group slots' commands typed on a started image.
TEST_F(ShapeTest, DigitGroupCommandsTyped) {
    std::vector<testing::Change> gap;
    for (std::size_t code : {36, 65}) gap.push_back({testing::B(149, Port149(code, 0)), 0x0F, 4});
    const std::vector<testing::Case> cases{
        {.name = "slots 183 and 184: *310-*313",
         .steps =
             {
                 testing::Stored("*310137#005#", "310=137,,00-5P",
                                 Bytes149(Port149(65, 0), {0x55, 0x55, 0x55, 0x55})),
                 testing::Shown("*310137##00#", "310=137,,00-5c"),
                 testing::Shown("*310137##03#", "310=137,,03-5c"),
                 // Digit 3 is the low nibble of byte 1; the group then has no common digit.
                 testing::Stored("*310137#037#", "310=137,,03-7P",
                                 Bytes149(Port149(65, 1), {0x57})),
                 testing::Refused("*310137##00#"),
                 testing::Shown("*310137##04#", "310=137,,04-5c"),
                 testing::Stored("*311101#082#", "311=101,,08-2P", Bytes149(Port149(1, 7), {0x20})),
                 testing::Stored("*312101#249#", "312=101,,24-9P",
                                 Bytes149(Port149(1, 19), {0x90})),
                 testing::Shown("*312101##24#", "312=101,,24-9c"),
                 testing::Stored("*313148#011#", "313=148,,01-1P",
                                 Bytes149(Port149(100, 20), {0x01})),
                 testing::Refused("*313148##00#"),
                 testing::Shown("*313148##01#", "313=148,,01-1c"),
                 testing::Refused("*310101#095#"),
                 testing::Refused("*312101#255#"),
                 testing::Refused("*310000#015#"),
                 testing::Refused("*310113#015#"),
                 testing::Refused("*310101##09#"),
             }},
        {.name = "*310 over 112-137: the wide walk jumps over the gap",
         .steps =
             {
                 testing::Stored("*310112137014#", "310=112,137,01-4P", gap),
                 testing::Shown("*310112##01#", "310=112,,01-4c"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

// --- Port codes under a key ----------------------------------------------------------------------

// Slot 3: *001, *316 and *9228, a position 1YY under a one-digit key.
struct PortCodeCase {
    const char* line;
    std::uint8_t result;
    PlainPlace target{};
    std::uint8_t code = 0;
    const char* shown = "";  // the key's show after the store
};

TEST_F(ShapeTest, PortCodeSlotThreeCodesOfPositions) {
    const std::vector<PortCodeCase> cases{
        {"001=1-101", kHandlerAccepted, Blk(3, 42), 1, "101"},
        {"001=2-112", kHandlerAccepted, Blk(3, 43), 36, "112"},
        {"001=2-105", kHandlerAccepted, Blk(3, 43), 9, "105"},
        {"001=1-000", kHandlerAccepted, Blk(3, 42), 0, "000"},
        {"316=1-106", kHandlerAccepted, Blk(139, 6), 10, "106"},
        {"316=2-109", kHandlerAccepted, Blk(139, 7), 33, "109"},
        {"9228=0-102", kHandlerAccepted, Blk(80, 51), 2, "102"},
        {"9228=3-111", kHandlerAccepted, Blk(80, 168), 35, "111"},
        {"001=0-101", kHandlerRejected},  // keys 1-2 for *001 and *316
        {"001=3-101", kHandlerRejected},
        {"316=0-101", kHandlerRejected},
        {"9228=4-101", kHandlerRejected},
        {"001=1-107", kHandlerRejected},  // 107 and 108 are no positions of this reader
        {"001=1-113", kHandlerRejected},
        {"001=1-201", kHandlerRejected},
    };
    std::vector<std::size_t> changed;
    for (const PortCodeCase& c : cases) {
        SCOPED_TRACE(c.line);
        testing::FillImage(Image(), 0x77);
        EXPECT_EQ(StoreAndDiff(c.line, changed), c.result);
        if (c.result != kHandlerAccepted) {
            EXPECT_TRUE(changed.empty());
            continue;
        }
        EXPECT_EQ(changed, std::vector<std::size_t>{PlainOffset(c.target)});
        EXPECT_EQ(PlainByte(c.target), c.code);
        const std::string line = c.line;
        EXPECT_EQ(Show(line.substr(0, line.find('-') + 1)).text, c.shown);
    }
    EXPECT_EQ(Show("001=3-").result, kHandlerRejected);
    EXPECT_EQ(Show("9228=4-").result, kHandlerRejected);
}

// Slot 14: *9222, the slot code of a block 40 port entry.
TEST_F(ShapeTest, PortCodeSlotFourteenEntrySlotCodes) {
    const std::uint8_t code101 = MapSlotCode(1);
    const std::uint8_t code112 = MapSlotCode(12);
    Run(testing::Case{
        "*9222",
        {},
        {
            testing::Stored("*92220101#", "9222=0-101P", {{testing::B(40, 9), 0xFF, code101}}),
            testing::Shown("*92220#", "9222=0-101c"),
            testing::Stored("*92221112#", "9222=1-112P", {{testing::B(40, 12), 0xFF, code112}}),
            testing::Shown("*92221#", "9222=1-112c"),
            testing::Stored("*92224000#", "9222=4-000P", {{testing::B(40, 24), 0xFF, 0}}),
            testing::Shown("*92224#", "9222=4-000c"),
            testing::Refused("*92225101#"),
            testing::Refused("*92220137#"),
        }});
}

// Slot 161: *711, "ppp-qqq" of the wide class, the second's code in byte 13 of the first's record.
TEST_F(ShapeTest, PortCodeSlotOneSixtyOneLinkedPorts) {
    Run(testing::Case{
        "*711: a linked port of the wide class",
        {},
        {
            testing::Stored("*711101137#", "711=101-137P", {{testing::B(1, 13), 0xFF, 65}}),
            testing::Shown("*711101#", "711=101-137c"),
            testing::Stored("*711148000#", "711=148-000P", {}),
            testing::Refused("*711101101#"),  // the same position twice
            testing::Refused("*711000101#"),
            testing::Refused("*711101113#"),
        }});
}

// --- IP addresses and port numbers -------------------------------------------------------------

// The address and port number slots' commands (195 but *9419, 196, 198, 199) typed on a started
// image.
namespace ip_rows {
using namespace testing;

// A byte of the IP network settings, by its offset in the settings.
Place Ip(std::size_t offset) {
    return T(
        "ip_settings", [](DataImage& i, std::size_t o) { return TableByte(i.ip_settings, o); },
        offset);
}

// The bytes from the offset hold the values after the command.
std::vector<Change> IpBytes(std::size_t offset, std::initializer_list<std::uint8_t> values) {
    std::vector<Change> changes;
    for (std::uint8_t v : values) changes.push_back({Ip(offset++), 0xFF, v});
    return changes;
}

// A port number, little-endian.
std::vector<Change> IpPort(std::size_t offset, unsigned number) {
    return IpBytes(
        offset, {static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)});
}

constexpr std::size_t kSettings = offsetof(IpNetworkSettings, address_settings);
constexpr std::size_t kPortTable = offsetof(IpNetworkSettings, port_address_table);
constexpr std::size_t kSlotTable = offsetof(IpNetworkSettings, slot_address_table);
constexpr std::size_t kPairTable = offsetof(IpNetworkSettings, pair_address_table);
constexpr std::size_t kTable9412 = offsetof(IpNetworkSettings, table_9412);

// --- Addresses ---------------------------------------------------------------------------------

TEST_F(ShapeTest, AddressSettingsTakeTheirOctetRanges) {
    Run(Case{
        "*9400",
        {},
        {
            Shown("*94000#", "9400=0-192168001100c"),
            Shown("*94001#", "9400=1-255255255000c"),
            Stored("*94001255255254000#", "9400=1-255255254000P", IpBytes(kSettings + 6, {254})),
            Refused("*94001127255255000#"),  // a mask's first octet is 128 or more
            Refused("*94001255255255255#"),
            Stored("*94000010000000001#", "9400=0-010000000001P",
                   IpBytes(kSettings, {10, 0, 0, 1})),
            Shown("*94000#", "9400=0-010000000001c"),
            Refused("*94000192168001000#"),  // last octet 0
            Refused("*94000192168001255#"),  // last octet 255
            Refused("*94000224000000001#"),  // first octet above 223
            Refused("*94000192256001001#"),
            Refused("*94003192168001001#"),  // selector 3
            Refused("*94003#"),
        }});
}

TEST_F(ShapeTest, AddressSettingsAreComparedWithEveryOtherHolder) {
    Run(Case{"*9400 duplicates",
             {},
             {
                 // Selector 0 and 2 never share an address; the mask is compared with nothing.
                 Refused("*94000192168001002#"),
                 Refused("*94002192168001100#"),
                 Stored("*94001192168001100#", "9400=1-192168001100P",
                        IpBytes(kSettings + 4, {192, 168, 1, 100})),
                 // The slot, pair and *9430 addresses of a fresh image.
                 Refused("*94000192168001113#"),
                 Stored("*94221010005005005#", "9422=1-010005005005P",
                        IpBytes(kPairTable, {10, 5, 5, 5})),
                 Refused("*94002010005005005#"),
                 Refused("*94000192168001003#"),
                 // A port address and the *9406 address once set.
                 Stored("*9401109010001001001#", "9401=109-010001001001P",
                        IpBytes(kPortTable + 8 * 32, {10, 1, 1, 1})),
                 Refused("*94000010001001001#"),
                 Stored("*9406010002002002#", "9406=010002002002P",
                        IpBytes(offsetof(IpNetworkSettings, address_9406), {10, 2, 2, 2})),
                 Refused("*94002010002002002#"),
                 // Its own value again is a duplicate of nothing but setting 0 itself.
                 Stored("*94000192168001100#", "9400=0-192168001100P", {}),
             }});
}

TEST_F(ShapeTest, PortAddressesAreUniqueAmongTheFirstSixtyFourPorts) {
    Run(Case{"*9401",
             {},
             {
                 Stored("*9401109010001001001#", "9401=109-010001001001P",
                        IpBytes(kPortTable + 8 * 32, {10, 1, 1, 1})),
                 Shown("*9401109#", "9401=109-010001001001c"),
                 // A port may keep its address; another of the first 64 may not take it.
                 Stored("*9401109010001001001#", "9401=109-010001001001P", {}),
                 Refused("*9401110010001001001#"),
                 // Ports 137-148 (slot codes 65-100) are not compared with the port table...
                 Stored("*9401137010001001001#", "9401=137-010001001001P",
                        IpBytes(kPortTable + 8 * 64, {10, 1, 1, 1})),
                 Stored("*9401148010001001001#", "9401=148-010001001001P",
                        IpBytes(kPortTable + 8 * 99, {10, 1, 1, 1})),
                 // ...but with everything else.
                 Refused("*9401140192168001100#"),
                 Refused("*9401140192168001002#"),
                 Refused("*9401140192168001113#"),
                 Refused("*9401140192168001255#"),
                 Refused("*9401140192168001003#"),
                 // Only 109-112 and 137-148 have an entry.
                 Refused("*9401101010009009009#"),
                 Refused("*9401108010009009009#"),
                 Refused("*9401000010009009009#"),
                 Refused("*9401113010009009009#"),
                 Refused("*9401149010009009009#"),
                 Refused("*9401805010009009009#"),
                 Refused("*9401108#"),
                 Shown("*9401112#", "9401=112-000000000000c"),
             }});
}

TEST_F(ShapeTest, SingleAddressesAndTables) {
    Run(Case{
        "*9405 *9406 *9412 *9414 *9420 *9422 *9430 *9433 *9435 *9437",
        {},
        {
            // Unchecked addresses may repeat any other.
            Stored("*9405192168001100#", "9405=192168001100P",
                   IpBytes(offsetof(IpNetworkSettings, address_9405), {192, 168, 1, 100})),
            Shown("*9405#", "9405=192168001100c"),
            Stored("*9414192168001002#", "9414=192168001002P",
                   IpBytes(offsetof(IpNetworkSettings, address_9414), {192, 168, 1, 2})),
            Stored("*94121192168001113#", "9412=1-192168001113P",
                   IpBytes(kTable9412, {192, 168, 1, 113})),
            Refused("*94122010000000001#"),  // only entry 1 exists
            Refused("*94122#"),
            Refused("*9405224000000001#"),
            Refused("*9406192168001100#"),
            Refused("*9406192168001113#"),
            Stored("*9437192168001002#", "9437=192168001002P", {}),
            Refused("*9437224000000001#"),
            // *9420: key 13 only; the slot entry may keep its own address.
            Stored("*942013192168001113#", "9420=13-192168001113P", {}),
            Stored("*942013010000000013#", "9420=13-010000000013P",
                   IpBytes(kSlotTable, {10, 0, 0, 13})),
            Shown("*942013#", "9420=13-010000000013c"),
            Refused("*942012010000000014#"),
            Refused("*942014#"),
            Refused("*942013192168001003#"),
            // *9422: first octet up to 239, last up to 255; the other pair entry is not
            // compared, every other holder is.
            Stored("*94221239000000255#", "9422=1-239000000255P",
                   IpBytes(kPairTable, {239, 0, 0, 255})),
            Stored("*94221192168001255#", "9422=1-192168001255P",
                   IpBytes(kPairTable, {192, 168, 1, 255})),
            Refused("*94221240000000001#"),
            Refused("*94223010000000001#"),
            Refused("*94222192168001100#"),
            Refused("*94222192168001003#"),
            Shown("*94222#", "9422=2-192168001255c"),
            // *9430 is compared with the pair table as well.
            Refused("*9430192168001255#"),
            Refused("*9430010000000013#"),
            Stored("*9430192168001004#", "9430=192168001004P",
                   IpBytes(offsetof(IpNetworkSettings, address_9430), {192, 168, 1, 4})),
            // *9433: the address, then a value 0-253.
            Stored(
                "*9433192168001009253#", "9433=192168001009,253P",
                [] {
                    auto c = IpBytes(offsetof(IpNetworkSettings, address_9433), {192, 168, 1, 9});
                    c.push_back({Ip(offsetof(IpNetworkSettings, value_9433)), 0xFF, 253});
                    return c;
                }()),
            Shown("*9433#", "9433=192168001009,253c"),
            Refused("*9433192168001010254#"),
            // *9435: keys 1-20, last octet up to 255.
            Stored("*943520010000000255#", "9435=20-010000000255P",
                   IpBytes(offsetof(IpNetworkSettings, table_9435) + 4 * 19, {10, 0, 0, 255})),
            Shown("*943520#", "9435=20-010000000255c"),
            Shown("*943501#", "9435=01-000000000000c"),
            Refused("*943521010000000001#"),
            Refused("*943500010000000001#"),
            Refused("*943521#"),
        }});
}

// --- Ports -------------------------------------------------------------------------------------

TEST_F(ShapeTest, PortNumbersTakeZeroOrTheFreeRange) {
    const std::size_t p9402 = offsetof(IpNetworkSettings, port_9402);
    const std::size_t p9409 = offsetof(IpNetworkSettings, port_9409);
    Run(Case{"*9402 *9404 *9409 *9413 *9415 *9423",
             {},
             {
                 Shown("*9402#", "9402=50000c"),
                 Refused("*940209000#"),  // the main unit's own port
                 Refused("*940208080#"),  // the port start-up reserves
                 Refused("*940201023#"),
                 Refused("*940200001#"),
                 Refused("*940265536#"),
                 Stored("*940200000#", "9402=00000P", IpPort(p9402, 0)),
                 Stored("*940201024#", "9402=01024P", IpPort(p9402, 1024)),
                 Stored("*940265535#", "9402=65535P", IpPort(p9402, 65535)),
                 Shown("*9402#", "9402=65535c"),
                 Shown("*9409#", "9409=08070c"),
                 Refused("*940900000#"),  // *9409 needs a port
                 Refused("*940901023#"),
                 Stored("*940901024#", "9409=01024P", IpPort(p9409, 1024)),
                 Stored("*940409000#", "9404=09000P",
                        IpPort(offsetof(IpNetworkSettings, port_9404), 9000)),
                 Stored("*941508080#", "9415=08080P",
                        IpPort(offsetof(IpNetworkSettings, port_9415), 8080)),
                 Refused("*941501000#"),
                 Stored("*9413101024#", "9413=1-01024P", IpPort(kTable9412 + 4, 1024)),
                 Refused("*9413201024#"),
                 Refused("*94132#"),
                 Stored("*9423250000#", "9423=2-50000P", IpPort(kPairTable + 6 + 4, 50000)),
                 Shown("*94231#", "9423=1-60000c"),
                 Refused("*9423350000#"),
             }});
}

TEST_F(ShapeTest, PortNumbersKeptUniqueWithinTheirTable) {
    const std::size_t p9431 = offsetof(IpNetworkSettings, ports_9431);
    const std::size_t p9432 = offsetof(IpNetworkSettings, ports_9432);
    Run(Case{
        "*9421 *9431 *9432",
        {},
        {
            Shown("*9421110#", "9421=110-50110c"),
            Refused("*942110950110#"),  // held by 110
            Stored("*942110950109#", "9421=109-50109P", {}),
            Stored("*942110960000#", "9421=109-60000P", IpPort(kPortTable + 8 * 32 + 6, 60000)),
            Stored("*942111000000#", "9421=110-00000P", IpPort(kPortTable + 8 * 33 + 6, 0)),
            Stored("*942111100000#", "9421=111-00000P", IpPort(kPortTable + 8 * 34 + 6, 0)),
            // Position 000 has no entry (slot code 0); 101-108 and 137 are refused too.
            Refused("*942100001024#"),
            Refused("*9421000#"),
            Refused("*942110101024#"),
            Refused("*942113701024#"),
            // *9431: the two entries may not share a nonzero number, but may both be 0.
            Refused("*9431165500#"),
            Stored("*9431100000#", "9431=1-00000P", IpPort(p9431, 0)),
            Stored("*9431200000#", "9431=2-00000P", IpPort(p9431 + 2, 0)),
            Stored("*9431105060#", "9431=1-05060P", IpPort(p9431, 5060)),
            Refused("*9431305060#"),
            // *9432: unique among its four; the number of *9431 is no clash.
            Refused("*9432155020#"),
            Stored("*9432105060#", "9432=1-05060P", IpPort(p9432, 5060)),
            Stored("*9432455040#", "9432=4-55040P", {}),
            Shown("*94323#", "9432=3-55030c"),
            Refused("*9432555050#"),
            Refused("*94325#"),
        }});
}

}  // namespace ip_rows

// --- Codes and values under a key -------------------------------------------------------------

// The codes-and-values slots' commands typed on a started image.
TEST_F(ShapeTest, KeyedCodeCommandsTyped) {
    using testing::B;
    using testing::GroupBytes;
    using testing::GroupRecord;
    using testing::Refused;
    using testing::Shown;
    using testing::Stored;
    const std::vector<testing::Case> cases{
        {.name = "slot 40: *9234 digit",
         .steps =
             {
                 Stored("*923425#", "9234=2-5P", {{B(80, 49 + 78), 0x0F, 5}}),
                 Shown("*92342#", "9234=2-5c"),
                 Refused("*923445#"),
             }},
        {.name = "slot 40: *9235 code",
         .steps =
             {
                 Stored("*9235009#", "9235=0-09P", {{B(80, 81), 0xFF, 0x09}}),
                 Stored("*9235314#", "9235=3-14P", {{B(80, 81 + 117), 0xFF, 0x14}}),
                 Stored("*9235120#", "9235=1-20P", {{B(80, 81 + 39), 0xFF, 0x20}}),
                 Stored("*9235124#", "9235=1-24P", {{B(80, 81 + 39), 0xFF, 0x24}}),
                 Shown("*92351#", "9235=1-24c"),
                 Shown("*92353#", "9235=3-14c"),
                 Refused("*9235115#"),
                 Refused("*9235119#"),
                 Refused("*9235108#"),
                 Refused("*9235125#"),
                 Refused("*92354#"),
             }},
        {.name = "slot 45: *724 code",
         .steps =
             {
                 Stored("*72411#", "724=11P", {{B(55, 13), 0xFF, 0x11}}),
                 Stored("*72421#", "724=21P", {{B(55, 13), 0xFF, 0x21}}),
                 Stored("*72407#", "724=07P", {{B(55, 13), 0xFF, 0x07}}),
                 Shown("*724#", "724=07c"),
                 Stored("*72400#", "724=00P", {{B(55, 13), 0xFF, 0x00}}),
                 Refused("*72410#"),
                 Refused("*72420#"),
                 Refused("*72415#"),
                 Refused("*72425#"),
             }},
        {.name = "slot 45: *503",
         .steps =
             {
                 Stored("*5034#", "503=4P", {{B(80, 36), 0x07, 4}}),
                 Shown("*503#", "503=4c"),
                 Refused("*5030#"),
                 Refused("*5035#"),
             }},
        {.name = "slot 165: *340, *504, *393, *401, *389",
         .steps =
             {
                 Refused("*3400110#"),
                 Refused("*3400120#"),
                 Refused("*3400125#"),
                 Stored("*3400109#", "340=01-09P", {{B(41, 33), 0xFF, 0x09}}),
                 Shown("*34001#", "340=01-09c"),
                 Stored("*3400711#", "340=07-11P", {{B(41, 153), 0xFF, 0x11}}),
                 Shown("*34007#", "340=07-11c"),
                 Stored("*5040224#", "504=02-24P", {{B(41, 52), 0xFF, 0x24}}),
                 Shown("*50402#", "504=02-24c"),
                 Refused("*5040207#"),
                 Stored("*393046#", "393=04-6P", {{B(39, 113), 0x07, 0x06}}),
                 Shown("*39304#", "393=04-6c"),
                 Refused("*393047#"),
                 Stored("*401052#", "401=05-2P", {{GroupRecord(5, 10), 0x07, 0x02}}),
                 Shown("*40105#", "401=05-2c"),
                 Refused("*401050#"),
                 Refused("*401053#"),
                 Stored("*389066#", "389=06-6P", {{GroupRecord(6, 20), 0x07, 0x06}}),
                 Shown("*38906#", "389=06-6c"),
                 Refused("*389067#"),
             }},
        {.name = "slot 166: *383, *605, *402, *381, *603, *9243 refuse what their command refuses",
         .steps =
             {
                 Refused("*3830110#"),
                 Refused("*3830120#"),
                 Stored("*3830107#", "383=01-07P", {{GroupRecord(1, 1), 0xFF, 0x07}}),
                 Shown("*38301#", "383=01-07c"),
                 Refused("*6050210#"),
                 Stored("*6050222#", "605=02-22P", {{GroupRecord(2, 13), 0xFF, 0x22}}),
                 Shown("*60502#", "605=02-22c"),
                 Refused("*4020309#"),
                 Stored("*4020310#", "402=03-10P", {{GroupRecord(3, 11), 0xFF, 0x10}}),
                 Shown("*40203#", "402=03-10c"),
                 Refused("*3810407#"),
                 Refused("*3810408#"),
                 Stored("*3810409#", "381=04-09P", {{GroupRecord(4, 0), 0xFF, 0x09}}),
                 Shown("*38104#", "381=04-09c"),
                 Refused("*6030507#"),
                 Refused("*6030508#"),
                 Refused("*6030509#"),
                 Stored("*6030510#", "603=05-10P", {{GroupBytes(5), 0xFF, 0x10}}),
                 Shown("*60305#", "603=05-10c"),
                 Refused("*9243007#"),
                 Refused("*9243008#"),
                 Refused("*9243009#"),
                 Refused("*9243400#"),
                 Stored("*9243324#", "9243=3-24P", {{B(80, 86 + 39 * 3), 0xFF, 0x24}}),
                 Shown("*92433#", "9243=3-24c"),
                 Stored("*9243000#", "9243=0-00P", {{B(80, 86), 0xFF, 0x00}}),
                 Shown("*92430#", "9243=0-00c"),
             }},
        {.name = "slot 166: *9318 entry values",
         .steps =
             {
                 Stored("*93186499#", "9318=64-99P", {{B(57, 20 * 63 + 14), 0xFF, 99}}),
                 Shown("*931864#", "9318=64-99c"),
                 Stored("*93180100#", "9318=01-00P", {{B(57, 14), 0xFF, 0}}),
                 Shown("*931801#", "9318=01-00c"),
                 Refused("*93186599#"),
                 Refused("*93180099#"),
             }},
    };
    for (const testing::Case& c : cases) Run(c);
}

}  // namespace
}  // namespace qzs
