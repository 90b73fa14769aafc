/*
 * Tests PrepareWebCommand and RunWebCommand, which take a command text received from the web form,
 * complete short texts with fill-ins, write some items straight into the image and pass the rest
 * on to be run. In these tests PrepareWebCommand returns 0 when an item was written directly and
 * is not run, and 1 when the possibly rewritten text is still to be run. The fixture starts a
 * second state as an untouched reference, so ImageUnchanged can show that a refused item wrote
 * nothing. Later tests replace two store handlers to record what reaches them, cover the *030 key
 * assignment, and feed every prefix of each directly written item.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programming/data_image.h"
#include "programming/handler_table.h"
#include "programming/key_layout.h"
#include "programming/slot_queries.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"
#include "settings/form_command.h"

namespace qzs {
namespace {

using Entry = std::array<std::uint8_t, 2>;

class WebCommandTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    // The reference state is started the same way and never changed. It serves ImageUnchanged and
    // the setup-command comparison.
    std::unique_ptr<ProgrammingState> fresh = std::make_unique<ProgrammingState>();
    DataImage& image = state->image;

    void SetUp() override {
        // Both states are re-initialized in place, and tests call SetUp again for each case.
        // Because state keeps its allocation, the image reference stays bound.
        InitDataImage(*state);
        InitDataImage(*fresh);
    }
    int Prepare(std::string& text) { return PrepareWebCommand(*state, text); }
    bool ImageUnchanged() {
        // Terminals are compared byte for byte along with the image, since some items write
        // terminal attributes rather than image bytes.
        return image == fresh->image &&
               std::memcmp(&state->terminals, &fresh->terminals, sizeof(TerminalRecords)) == 0;
    }
    Entry Key(unsigned telephone, unsigned key) {
        // KeyEntry points at the two-byte entry of a telephone's key, and the copy lets cases
        // compare it with an Entry.
        const std::uint8_t* e = KeyEntry(image, telephone, key);
        return {e[0], e[1]};
    }
};

TEST_F(WebCommandTest, FillInsCompleteWhatTheMainUnitLeavesEmpty) {
    struct Case {
        std::string_view received;
        std::string_view prepared;
    };
    // Each pair holds the received text and what Prepare leaves of it, and every case returns 1.
    // The rules depend on where '#' stands: "*361123#" has it at index 7 and gains five zeros
    // before it, while "*36112#" has it at 6 and is left as it is.
    const Case cases[] = {
        {"*361123#", "*36112300000#"},
        {"*36112#", "*36112#"},  // "#" at 6, not 7
        {"*6151234#", "*61512340#"},
        {"*6190121#", "*61901210#"},  // *619 only with "1" at 7
        {"*6190122#", "*6190122#"},
        {"*6902#", "*69020#"},
        {"*0851#", "*085100#"},
        {"*0852#0800", "*085200#"},  // the text from the "#" on is replaced
        {"*0851080017001#", "*0851080017001#"},
        {"*0833#", "*083300#"},
        {"*14201#", "*1420100000#"},
        {"*16801#", "*1680100000#"},
        {"*168011#", "*168011#"},
        {"*165011#", "*1650110#"},  // *165 and *166: "#" at 7, replaced from 6
        {"*166021#", "*1660210#"},
        {"*16501#", "*16501#"},
        {"*923312#", "*923312000#"},
        {"*92841234#", "*9284123400000#"},
        {"*164#", "*16400000#"},
        {"*163#", "*1630#"},
        {"*08901#", "*089010#"},
        {"*10301#", "*103010#"},
        {"*14101#", "*141010#"},
        {"*16201#", "*162010#"},
        {"*93061#", "*9306100000#"},
        {"*930812#", "*930812000000#"},
        {"*9521123#", "*95211230#"},
        {"*42301#", "*423010#"},
        {"*921012#", "*921012000#"},
        {"*083#", "*083#"},    // "#" at 4, not 5
        {"*0021#", "*0021#"},  // no fill-in for other commands
        {"*085", "*085"},      // nothing past the end is read
    };
    for (const Case& c : cases) {
        // Each case works on a copy because Prepare rewrites the text in place.
        std::string text(c.received);
        EXPECT_EQ(Prepare(text), 1) << c.received;
        EXPECT_EQ(text, c.prepared) << c.received;
    }
}

// --- Items written directly and not run ---

TEST_F(WebCommandTest, ItemsWrittenDirectlyAreNotRun) {
    // *009 at position 101 with the counters 001 to 004 stores the bytes 1, 2, 3 and 4 in
    // counters_009[0] and returns 0, so the item is not run.
    std::string counters = "*009101#001002003004#";
    EXPECT_EQ(Prepare(counters), 0);
    EXPECT_EQ(image.counters_009[0], (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    std::string counters105 = "*009105#255000000009#";  // position 105 is port code 9
    EXPECT_EQ(Prepare(counters105), 0);
    // Port code 9 lands in index 8.
    EXPECT_EQ(image.counters_009[8], (std::array<std::uint8_t, 4>{255, 0, 0, 9}));

    std::string slot = "*01111031#";
    // RunWebCommand also answers 0 here. Value 031 for unit 11 goes both to alt_kind[7] and to the
    // same byte of block 178.
    EXPECT_EQ(RunWebCommand(*state, slot), 0);
    EXPECT_EQ(image.slot_config.alt_kind[7], 31);
    EXPECT_EQ(*image.BlockByte(178, 7), 31);
    std::string slot300 = "*01114300#";  // the value is taken modulo 256
    EXPECT_EQ(Prepare(slot300), 0);
    // 300 mod 256 = 44. Unit 14 lands at index 12, and its copy is in block 179 rather than block
    // 178.
    EXPECT_EQ(image.slot_config.alt_kind[12], 44);
    EXPECT_EQ(*image.BlockByte(179, 12), 44);

    // A last digit of 1 for telephone 01 marks it absent with attribute byte 0, and 0 brings back
    // 0xA3, the start-up value.
    std::string absent = "*0121011#";
    EXPECT_EQ(Prepare(absent), 0);
    EXPECT_EQ(state->terminals[0].attributes[0], 0);
    std::string present = "*0121010#";
    EXPECT_EQ(Prepare(present), 0);
    EXPECT_EQ(state->terminals[0].attributes[0], 0xA3);

    std::string row = "*0990311#";
    EXPECT_EQ(Prepare(row), 0);
    // Row 03 with digits 1 and 1 stores 1 x 64 + 1 = 65 at byte 16 + 24 x 3 = 88 of block 39.
    EXPECT_EQ(*image.BlockByte(39, 16 + 24 * 3), 65);

    // None of them reached the keypad: terminal 1 never saw a key.
    EXPECT_EQ(state->terminals[0].line.Cursor(), 0);
    EXPECT_EQ(state->terminals[0].line.At(0), '\0');
}

TEST_F(WebCommandTest, BadItemsThatAreNotRunLeaveTheImageAlone) {
    const std::string_view cases[] = {
        "*009000#001002003004#",  // telephone 000: no port
        "*009201#001002003004#",  // 201 maps to no port code
        "*009803#001002003004#",  // (8 - 1) x 36 + 3 = 255
        "*009429#001002003004#",  // port code 137: beyond the 128 ports
        "*009101#256000000000#",  // a counter is one byte
        "*009101#0010020030a4#",
        "*009101#00100200300#",  // the last counter cut short
        "*009101",
        "*01110031#",  // unit 10 has no slot
        "*01115031#",  // unit 15 neither (the table answers 27)
        "*01199031#",
        "*0111a031#",
        "*0111103#",
        "*0120001#",  // telephone code 0
        "*0122011#",
        "*0128031#",  // code 255
        "*0124291#",  // code 137
        "*0129#",
        "*0990391#",  // 9 x 64 + 1 does not fit a byte
        "*099031",
        "*099",
    };
    // Every refused item still answers 0, keeps its text unrewritten and leaves both image and
    // terminals as start-up made them.
    for (std::string_view c : cases) {
        std::string text(c);
        EXPECT_EQ(Prepare(text), 0) << c;
        EXPECT_EQ(text, c);
        EXPECT_TRUE(ImageUnchanged()) << c;
    }
}

// --- Items written directly and then run ---

TEST_F(WebCommandTest, NumberOf9504IsStoredMostSignificantFirst) {
    std::string text = "*9504000123456#";
    EXPECT_EQ(Prepare(text), 1);
    // 123456 is 0x0001E240, stored high byte first, and the command is still run. A non-digit
    // leaves the previous value, while 999999999 = 0x3B9AC9FF still fits in four bytes.
    EXPECT_EQ(image.number_9504, (std::array<std::uint8_t, 4>{0x00, 0x01, 0xE2, 0x40}));
    std::string bad = "*9504000a23456#";
    EXPECT_EQ(Prepare(bad), 1);
    EXPECT_EQ(image.number_9504, (std::array<std::uint8_t, 4>{0x00, 0x01, 0xE2, 0x40}));
    std::string largest = "*9504999999999#";
    EXPECT_EQ(Prepare(largest), 1);
    EXPECT_EQ(image.number_9504, (std::array<std::uint8_t, 4>{0x3B, 0x9A, 0xC9, 0xFF}));
}

TEST_F(WebCommandTest, CardInformationOf003) {
    // The long field is the six bytes starting at kSlotLongFieldByte of a slot record.
    const auto long_field = [&](std::size_t record) {
        const SlotRecord& r = image.slot_config.records[record];
        return std::string(r.begin() + kSlotLongFieldByte, r.begin() + kSlotLongFieldByte + 6);
    };
    // Slot 3's kind is set to 9 in both copies, so the reset to 255 done by key 00 shows.
    image.slot_config.alt_kind[3] = 9;
    *image.BlockByte(178, 3) = 9;
    std::string key00 = "*00300ABCD#";
    EXPECT_EQ(Prepare(key00), 1);
    EXPECT_EQ(image.slot_config.alt_kind[3], 255);
    EXPECT_EQ(*image.BlockByte(178, 3), 255);
    EXPECT_EQ(std::string(image.text_003.begin(), image.text_003.end()), "AB-CD-");

    std::string key11 = "*00311ABCDE#";  // unit 11 is slot 7, whose card text is record 8
    EXPECT_EQ(Prepare(key11), 1);
    // Five characters store length 5, and the field is padded with '-' to six. Unit kind 20 is
    // written with it.
    EXPECT_EQ(image.slot_config.records[8][kSlotLongLengthByte], 5);
    EXPECT_EQ(long_field(8), "ABCDE-");
    EXPECT_EQ(image.slot_config.unit_kind[7], 20);

    std::string key13 = "*00313WXYZ#";  // unit 13 is slot 8
    EXPECT_EQ(Prepare(key13), 1);
    EXPECT_EQ(long_field(9), "WXYZ--");
    EXPECT_EQ(image.slot_config.unit_kind[8], 20);

    std::string key15 = "*003151.00#";  // unit 15: record 28 and the card-information flag
    EXPECT_EQ(Prepare(key15), 1);
    EXPECT_EQ(long_field(28), "1.00--");
    EXPECT_EQ(image.Setting(SettingByte::kCardInformation), 1);
    std::string key15_full = "*003151.00AB#";
    EXPECT_EQ(Prepare(key15_full), 1);
    EXPECT_EQ(long_field(28), "1.00AB");

    // Empty or short texts write nothing.
    const auto before = std::make_unique<DataImage>(image);
    for (std::string text : {"*00311#", "*00311ABC#", "*00313AB#", "*00315#", "*00315AB#",
                             "*00314ABCDE#", "*003", "*003x1ABCDE#"}) {
        EXPECT_EQ(Prepare(text), 1) << text;
        EXPECT_TRUE(*before == image) << text;
    }
}

TEST_F(WebCommandTest, Records860AreNumberedOneToFour) {
    std::string text = "*8602#051461#";
    // Record number 2 is written to index 1. Numbers 1 to 4 map to indexes 0 to 3, and 8 + 32 + 1
    // gives the first byte, 41.
    EXPECT_EQ(Prepare(text), 1);
    // Position 05 is slot code 9; flag 1 x 8, code 46 -> 32, digit 1.
    EXPECT_EQ(image.ip_settings.table_860[1], (std::array<std::uint8_t, 3>{41, 0, 9}));
    const std::string_view codes[] = {"*8601#010890#", "*8603#010000#", "*8604#120127#"};
    const std::array<std::uint8_t, 3> expected[] = {{48, 0, 1}, {16, 0, 1}, {7, 0, 36}};
    for (std::size_t i = 0; i < 3; ++i) {
        std::string t(codes[i]);
        // The answer is not checked here; only the records written matter.
        Prepare(t);
    }
    EXPECT_EQ(image.ip_settings.table_860[0], expected[0]);
    EXPECT_EQ(image.ip_settings.table_860[2], expected[1]);
    EXPECT_EQ(image.ip_settings.table_860[3], expected[2]);

    const auto before = std::make_unique<DataImage>(image);
    // Record numbers 0, 5 and 9, a non-digit number, a cut text and a non-digit value all answer 1
    // yet write nothing.
    for (std::string bad : {"*8600#051461#", "*8605#051461#", "*8609#051461#", "*860x#051461#",
                            "*8601#05146", "*8601#0514a1#"}) {
        EXPECT_EQ(Prepare(bad), 1) << bad;
        EXPECT_TRUE(*before == image) << bad;
    }
}

TEST_F(WebCommandTest, SmallDirectWrites) {
    // *081 with 00 clears byte 0 of both block 15 and block 17. With 01, the factory code 0xA0
    // stays in block 15.
    std::string clear081 = "*08100#";
    ASSERT_EQ(*image.BlockByte(15, 0), 0xA0);  // a factory code
    EXPECT_EQ(Prepare(clear081), 1);
    EXPECT_EQ(*image.BlockByte(15, 0), 0);
    EXPECT_EQ(*image.BlockByte(17, 0), 0);
    *image.BlockByte(15, 0) = 0xA0;
    std::string store081 = "*08101#";
    EXPECT_EQ(Prepare(store081), 1);
    EXPECT_EQ(*image.BlockByte(15, 0), 0xA0);

    // *9410 stores the character '5', not the number 5, and an empty value keeps the previous one.
    std::string v9410 = "*94105#";
    EXPECT_EQ(Prepare(v9410), 1);
    EXPECT_EQ(image.Setting(SettingByte::k9410), '5');
    std::string empty9410 = "*9410#";
    EXPECT_EQ(Prepare(empty9410), 1);
    EXPECT_EQ(image.Setting(SettingByte::k9410), '5');

    // On sets both the flag and status 16, while off sets the status back to 0.
    std::string on021 = "*0211#";
    EXPECT_EQ(Prepare(on021), 1);
    EXPECT_EQ(image.Setting(SettingByte::k021Flag), 1);
    EXPECT_EQ(image.Setting(SettingByte::k021Status), 16);
    std::string off021 = "*0210#";
    EXPECT_EQ(Prepare(off021), 1);
    EXPECT_EQ(image.Setting(SettingByte::k021Status), 0);

    // With 00 after *9311 the text is cut to "*931100#", dropping the digits after it. With 01 the
    // text is kept whole.
    std::string cut9311 = "*931100123#";
    EXPECT_EQ(Prepare(cut9311), 1);
    EXPECT_EQ(cut9311, "*931100#");
    std::string kept9311 = "*931101123#";
    EXPECT_EQ(Prepare(kept9311), 1);
    EXPECT_EQ(kept9311, "*931101123#");
}

TEST_F(WebCommandTest, AReceived000RunsTheSetupCommandsFirst) {
    std::string text = "*000#";
    // *000 makes Prepare run the setup command list, so the image must equal that of the reference
    // state after it runs the list itself.
    EXPECT_EQ(Prepare(text), 1);
    RunSetupCommandList(*fresh);
    EXPECT_TRUE(fresh->image == image);
    // *9200 entry 4,01 is one of the setup commands.
    EXPECT_NE(std::string_view(RunCommand(*state, 1, "*9200401#")).find("101c"),
              std::string_view::npos);
}

// The stores of *085 (slot 103) and *351 (slot 71) record what reached them, so the completed
// text and the order of two commands show.
std::vector<std::string> g_stored_lines;
std::uint8_t RecordStore(ProgrammingState&, TerminalRecord& record) {
    // Saves the line up to the cursor, which is the text the store acts on, and accepts it without
    // writing to the image.
    g_stored_lines.emplace_back(record.line.Text().substr(0, record.line.Cursor()));
    return kHandlerAccepted;
}

class RecordedStoreTest : public WebCommandTest {
  protected:
    // A copy of the built-in table, so replacing two stores changes no other test's handlers.
    CommandHandlerTable handlers = BuiltInHandlerTable();
    void SetUp() override {
        WebCommandTest::SetUp();
        handlers.store[71] = &RecordStore;
        handlers.store[103] = &RecordStore;
        // The keypad looks up its handlers through this pointer, and the record list starts empty
        // for each test.
        state->keypad.handler_table = &handlers;
        g_stored_lines.clear();
    }
};

TEST_F(RecordedStoreTest, AReceived085IsRunWithItsFillIn) {
    std::string text = "*0851#";
    EXPECT_EQ(RunWebCommand(*state, text), 0);
    ASSERT_EQ(g_stored_lines.size(), 1u);
    // "*0851#" gains its fill-in "00", as in the fill-in cases, and reaches the store as
    // "085=1-00".
    EXPECT_EQ(g_stored_lines[0], "085=1-00");
}

TEST_F(RecordedStoreTest, AReceived351IsClearedBeforeItIsStored) {
    std::string text = "*35103101112345678#";
    EXPECT_EQ(RunWebCommand(*state, text), 0);
    // *351 reaches the store twice: first with 000 to clear the entry, then with the received 101.
    ASSERT_EQ(g_stored_lines.size(), 2u);
    EXPECT_EQ(g_stored_lines[0].substr(0, 11), "351=03-000,");
    EXPECT_EQ(g_stored_lines[1].substr(0, 11), "351=03-101,");
}

// --- The key assignment of *030 ---

TEST_F(WebCommandTest, AReceived030AssignsTheKeyAndIsRun) {
    struct Case {
        std::string_view text;
        unsigned telephone, key;
        Entry entry;
        unsigned cleared_key;  // the key that held the same code before; 0 for none
    };
    // Each case runs on a fresh start-up. The code moves to the named key, and the key that held
    // the same code before gets the empty entry 0x0C 00. Code 980 is written 0x9C 0x80 and code 07
    // is written 0x0C 0x07.
    const Case cases[] = {
        {"*03010105980#", 1, 5, {0x9C, 0x80}, 31},
        {"*0301010507#", 1, 5, {0x0C, 0x07}, 7},     // a two-digit code ends with "#"
        {"*03010199975#", 1, 31, {0x9C, 0x75}, 0},   // key 99 is key 31
        {"*03010505980#", 9, 5, {0x9C, 0x80}, 31},   // position 105 is telephone 9
        {"*03011212002#", 36, 12, {0x0C, 0x02}, 2},  // 112 is telephone 36,
    };
    for (const Case& c : cases) {
        // Both states are reset so that one case's key move cannot clear a key for the next.
        SetUp();
        std::string text(c.text);
        EXPECT_EQ(Prepare(text), 1) << c.text;
        EXPECT_EQ(Key(c.telephone, c.key), c.entry) << c.text;
        if (c.cleared_key != 0) {
            EXPECT_EQ(Key(c.telephone, c.cleared_key), (Entry{0x0C, 0})) << c.text;
        }
    }
}

TEST_F(WebCommandTest, A030ThatNamesNoTelephoneKeyOrCodeChangesNoKey) {
    const std::string_view cases[] = {
        "*03020105980#",  // 201: the whole position counts, so this is no telephone 1
        "*03000005980#",
        "*03010133980#",  // key 33
        "*03010100980#",
        "*03010105809#",  // no function has code 809
        "*03010105933#",
        "*030101059#",  // cut short
        "*0301010",      "*030a0105980#",
    };
    for (std::string_view c : cases) {
        std::string text(c);
        // Every case still answers 1, but no key, image byte or terminal changes.
        EXPECT_EQ(Prepare(text), 1) << c;
        EXPECT_TRUE(ImageUnchanged()) << c;
    }
}

TEST_F(WebCommandTest, TheFormRuleEndsATwoDigitCodeWithABlank) {
    // ApplyKeyAssignmentCommand takes the character that ends a two-digit code as an argument, and
    // here it is a blank.
    KeyEntry(image, 1, 9)[0] = 0x9C;
    KeyEntry(image, 1, 9)[1] = 0x75;
    // Code 975 moves from key 9 to key 5, and key 9 is left as 0x0C 00.
    EXPECT_TRUE(ApplyKeyAssignmentCommand(*state, "*03010105975", ' '));
    EXPECT_EQ(Key(1, 5), (Entry{0x9C, 0x75}));
    EXPECT_EQ(Key(1, 9), (Entry{0x0C, 0x00}));
    EXPECT_TRUE(ApplyKeyAssignmentCommand(*state, "*0301010604 ", ' '));
    EXPECT_EQ(Key(1, 6), (Entry{0x0C, 0x04}));
    EXPECT_EQ(Key(1, 4), (Entry{0x0C, 0x00}));
    // A "#" after two digits is no blank: the three characters are read and refused.
    EXPECT_FALSE(ApplyKeyAssignmentCommand(*state, "*0301010604#", ' '));
    // A *031 text is refused even with a valid key and code.
    EXPECT_FALSE(ApplyKeyAssignmentCommand(*state, "*0311010604 ", ' '));
}

TEST(AssignableKeyCodes, TheListedRanges) {
    // The codes probe both sides of the range edges: for example, 801 and 806 are accepted while
    // 800 and 807 are not.
    for (unsigned code : {0u,   8u,   801u, 806u, 851u, 864u, 877u, 888u, 899u, 907u, 927u, 932u,
                          934u, 935u, 938u, 958u, 964u, 972u, 975u, 990u, 992u, 996u, 998u, 999u}) {
        EXPECT_TRUE(IsAssignableKeyCode(code)) << code;
    }
    for (unsigned code : {9u,   800u, 807u, 850u, 855u, 860u, 865u, 876u, 889u, 898u, 908u,
                          926u, 933u, 936u, 937u, 959u, 963u, 973u, 974u, 991u, 997u, 1000u}) {
        EXPECT_FALSE(IsAssignableKeyCode(code)) << code;
    }
}

// Every prefix of the items that are written directly: nothing is read past the end of a text
// (the sanitizer build watches), and an item that is not run writes nothing until it holds every
// position its rule reads.
TEST_F(WebCommandTest, CutItemsAreSafe) {
    struct Item {
        std::string_view text;
        // A directly written item may write only once its text reaches this length.
        std::size_t complete;  // length from which a not-run item writes; 0 for items run
    };
    const Item items[] = {
        {"*009101#001002003004#", 20},
        {"*01111031#", 9},
        {"*0121011#", 8},
        {"*0990311#", 8},
        {"*9504000123456#", 0},
        {"*00311ABCDE#", 0},
        {"*003151.00AB#", 0},
        {"*8602#051461#", 0},
        {"*03010105980#", 0},
        {"*931100123#", 0},
        {"*0851#", 0},
        {"*165011#", 0},
        {"*94105#", 0},
        {"*0211#", 0},
        {"*08100#", 0},
    };
    for (const Item& item : items) {
        // n stops below the full length, so only strict prefixes are fed, each on states freshly
        // reset by SetUp.
        for (std::size_t n = 0; n < item.text.size(); ++n) {
            SetUp();
            std::string text(item.text.substr(0, n));
            const int answer = PrepareWebCommand(*state, text);
            // Only answers of 0 from prefixes shorter than the complete length must leave the
            // image alone. Prefixes that are run, or that hold every position the rule reads, may
            // write.
            if (answer == 0 && n < item.complete) {
                EXPECT_TRUE(ImageUnchanged()) << text;
            }
        }
    }
}

}  // namespace
}  // namespace qzs
