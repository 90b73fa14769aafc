// Slots 160, 163, 164, 166 and 167: the key-assignment request, the group options and the code
// lists, typed on a started image through the command bridge; and the code filters they test
// against. Slot 162's flags, slot 165's and most of 166's codes and values and slot 168's entry
// flags are rows of the shape tests; slot 167's cases stay here for its own show.
#include <string>
#include <vector>

#include "handlers/handler_support.h"
#include "programming/key_layout.h"
#include "programming/port_codecs.h"
#include "tests/programming/keypad_test_support.h"
#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// --- Code filters ----------------------------------------------------------------------------

std::vector<int> Allowed(std::span<const std::uint8_t> filter, int last) {
    std::vector<int> values;
    for (int v = 0; v <= last; ++v) {
        if (PassesCodeFilter(filter, static_cast<std::uint8_t>(v))) values.push_back(v);
    }
    return values;
}

TEST(CodeFilters, AllowTheirCodes) {
    EXPECT_EQ(Allowed(CodeFilterA, 26), (std::vector<int>{0, 9, 11, 12, 13, 14, 21, 22, 23, 24}));
    EXPECT_EQ(Allowed(CodeFilterB, 26),
              (std::vector<int>{0, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}));
    EXPECT_EQ(Allowed(CodeFilterC, 26),
              (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26}));
    // Past 26 the tables keep the main unit's pattern; past their ends nothing passes.
    EXPECT_EQ(Allowed(CodeFilterA, 255).size(), 10u + 16u);
    EXPECT_EQ(Allowed(CodeFilterB, 255).size(), 14u + 20u);
    EXPECT_EQ(Allowed(CodeFilterC, 255).size(), 14u + 27u);
    EXPECT_EQ(CodeFilterC[50], 40);
    EXPECT_FALSE(PassesCodeFilter(CodeFilterC, 50));
    EXPECT_FALSE(PassesCodeFilter(CodeFilterA, 64 + 1));
    EXPECT_TRUE(PassesCodeFilter(CodeFilterC, 66));
    EXPECT_FALSE(PassesCodeFilter(CodeFilterC, 255));
}

// --- Slot 160: *030 ------------------------------------------------------------------------------

TEST_F(HandlerCheck, KeyAssignmentRequestsWriteNoByte) {
    Run(Case{"*030",
             {},
             {
                 Stored("*0301010500#", "030=101,05-00P", {}),
                 Stored("*03010105973#", "030=101,05-973P", {}),
                 Stored("*03010130801#", "030=101,30-801P", {}),
                 Stored("*0301013100#", "030=101,31-00P", {}),
                 Stored("*0301013200#", "030=101,32-00P", {}),
                 Stored("*03010199980#", "030=101,99-980P", {}),
                 Refused("*0301010509#"),
                 Refused("*0301010570#"),
                 Refused("*03010105800#"),
                 Refused("*03010105933#"),
                 Refused("*0301013101#"),
                 Refused("*0301013300#"),
                 Refused("*0301019800#"),
                 Refused("*0301010000#"),
                 Refused("*0300000100#"),
                 Refused("*0301370100#"),
                 // Key 1 of a fresh telephone carries code 01, key 31 code 980.
                 Shown("*03010101#", "030=101,01-01c"),
                 Shown("*03010199#", "030=101,99-980c"),
                 Shown("*03010132#", "030=101,32-00c"),
                 Refused("*03010133#"),
                 Refused("*03000001#"),
             }});
}

TEST_F(HandlerCheck, KeyAssignmentRequestCarriesPortKeyAndCode) {
    struct Request {
        const char* keys;
        unsigned key;
        unsigned code;
    };
    const std::uint8_t port = MapSlotCode(1);
    for (const Request& r : {Request{"*03010105973#", 5, 973}, Request{"*0301010500#", 5, 0},
                             Request{"*03010199935#", 31, 935}}) {
        SCOPED_TRACE(r.keys);
        state->key_input.notice_terminal = 0;
        const CommandRun run = RunCommandForResult(*state, 1, r.keys);
        EXPECT_EQ(run.result, CommandResult::kStored);
        EXPECT_EQ(state->key_input.outcome, kOutcomeKeyNotice);
        EXPECT_EQ(state->key_input.notice_terminal, port);
        EXPECT_EQ(state->key_input.notice_key, r.key);
        EXPECT_EQ(state->key_input.notice_code, r.code);
    }
    // Key 31 with 00 is taken without a request.
    state->key_input.notice_terminal = 0;
    RunCommandForResult(*state, 1, "*0301013100#");
    EXPECT_NE(state->key_input.outcome, kOutcomeKeyNotice);
    EXPECT_EQ(state->key_input.notice_terminal, 0);
}

TEST_F(HandlerCheck, KeyAssignmentShowReadsTheEntryKind) {
    struct Shown030 {
        std::uint8_t first;
        std::uint8_t second;
        const char* shown;
    };
    std::uint8_t* entry = KeyEntry(state->image, MapSlotCode(1), 5);
    ASSERT_NE(entry, nullptr);
    for (const Shown030& c :
         {Shown030{0x1C, 0x00, "973"}, Shown030{0x0C, 0x07, "07"}, Shown030{0x8C, 0x05, "805"},
          Shown030{0x9C, 0x99, "999"}, Shown030{0x2C, 0x11, "00"}, Shown030{0x00, 0x12, "00"}}) {
        entry[0] = c.first;
        entry[1] = c.second;
        EXPECT_EQ(TrimLine(RunCommandForResult(*state, 1, "*03010105#").line),
                  std::string("030=101,05-") + c.shown + "c");
    }
}

// The request outcome stays after the key that stored, and the entry waits for the next key as
// after any store.
TEST(KeyAssignmentKeys, RequestOutcomeKeyByKey) {
    // clang-format off
    const KeySequence cases[] = {
        {"two-digit code", nullptr, "*0301010500#", "030=101,05-00P", 14, kStateKeyFields, 1, kOutcomeKeyNotice, kAny, kAny, kAny, kAny, 0, 0, nullptr, DisplayLine::kWidth, true},
        {"three-digit code", nullptr, "*03010199973#", "030=101,99-973P", 15, kStateKeyFields, 1, kOutcomeKeyNotice, kAny, kAny, kAny, kAny, 0, 0, nullptr, DisplayLine::kWidth, true},
        {"key 31 with 00", nullptr, "*0301013100#", "030=101,31-00P", 14, kStateKeyFields, 1, kOutcomeStored, kAny, kAny, kAny, kAny, 0, 0, nullptr, DisplayLine::kWidth, true},
        {"code refused", nullptr, "*0301010509#", "--P", 0, kStateIdle, 1, kOutcomeTaken, kAny, kAny, kAny, kAny, 0, 0, nullptr, DisplayLine::kWidth, true},
    };
    // clang-format on
    RunKeySequences(cases);
}

// Bytes that came in from a file or the main unit may hold more than their show has room for:
// the shows keep to their width.
TEST_F(HandlerCheck, WideStoredValuesShowWithinTheirWidth) {
    *state->image.BlockByte(57, 14) = 150;
    *state->image.BlockByte(91, 0) = 255;
    std::uint8_t* entry = KeyEntry(state->image, MapSlotCode(1), 6);
    entry[0] = 0x0C;
    entry[1] = 0xAB;
    Run(Case{"wide values",
             {},
             {
                 Shown("*931801#", "9318=01-50c"),
                 Shown("*930311#", "9303=1,1-55c"),
                 Shown("*03010106#", "030=101,06-ABc"),
             }});
}

// --- Slot 163: the *404 flag triple (its group fields are rows of the shape tests) -----------

TEST_F(HandlerCheck, GroupFlagTripleIsOneField) {
    Run(Case{"*404",
             {},
             {
                 Stored("*40403101#", "404=03-1,0,1P", {{GroupRecord(3, 19), 0x07, 0x05}}),
                 Shown("*40403#", "404=03-1,0,1c"),
                 Stored("*40403010#", "404=03-0,1,0P", {{GroupRecord(3, 19), 0x07, 0x02}}),
                 Shown("*40403#", "404=03-0,1,0c"),
                 Refused("*40403102#"),
                 Refused("*40408101#"),
             }});
}

// --- Slot 164: group code lists ------------------------------------------------------------------

TEST_F(HandlerCheck, GroupCodeListsTakeFilteredCodes) {
    Run(Case{"*396, *395, *687",
             {},
             {
                 Stored("*39601412#", "396=01,4-12P",
                        {{GroupRecord(1, 6), 0xFF, 0x12},
                         {GroupRecord(1, 7), 0xFF, 0x12},
                         {GroupRecord(1, 8), 0xFF, 0x12},
                         {GroupRecord(1, 9), 0xFF, 0x12}}),
                 Shown("*396013#", "396=01,3-12c"),
                 Stored("*39601224#", "396=01,2-24P", {{GroupRecord(1, 8), 0xFF, 0x24}}),
                 Shown("*396012#", "396=01,2-24c"),
                 Refused("*396014#"),
                 Refused("*39601415#"),
                 Refused("*39601408#"),
                 Refused("*39601425#"),
                 Refused("*39601512#"),
                 Refused("*39508412#"),
                 Refused("*39502412#"),
                 Stored("*39502309#", "395=02,3-09P", {{GroupRecord(2, 5), 0xFF, 0x09}}),
                 Shown("*395023#", "395=02,3-09c"),
                 Stored("*39507010#", "395=07,0-10P", {{GroupRecord(7, 2), 0xFF, 0x10}}),
                 Refused("*39502319#"),
                 Stored("*68703026#", "687=03,0-26P", {{GroupRecord(3, 15), 0xFF, 0x26}}),
                 Shown("*687030#", "687=03,0-26c"),
                 Stored("*68703315#", "687=03,3-15P", {{GroupRecord(3, 18), 0xFF, 0x15}}),
                 Refused("*68703009#"),
                 Refused("*68703017#"),
                 Refused("*68703027#"),
                 Refused("*68703412#"),
             }});
}

// --- Slot 166: two items under two keys (its codes and values are rows of the shape tests) ----

TEST_F(HandlerCheck, SubEntryValuesAndDialDigits) {
    Run(Case{"*9303, *9237",
             {},
             {
                 Stored("*93031335#", "9303=1,3-35P", {{B(91, 2), 0xFF, 35}}),
                 Shown("*930313#", "9303=1,3-35c"),
                 Refused("*93032335#"),
                 Refused("*93030335#"),
                 Refused("*93031435#"),
                 Refused("*930323#"),
                 Stored("*9237035#", "9237=0,3-5P", {{B(80, 84), 0xFF, 0x50}}),
                 Shown("*923703#", "9237=0,3-5c"),
                 Stored("*92373190#", "9237=3,1-90P", {{B(80, 81 + 117 + 1), 0xFF, 0x9A}}),
                 Shown("*923731#", "9237=3,1-90c"),
                 Refused("*9237405#"),
                 Refused("*9237045#"),
             }});
}

// --- Slot 167: *364, a port range store and a show of its own --------------------------------

Place PortValue(std::uint8_t position) {
    return B(140, 4u * (MapSlotCodeWide(position) - 1u));
}

TEST_F(HandlerCheck, PortRangeValueSkipsTheGapAfterThirteen) {
    // Positions 101-112 are the values 1-12 and 137-148 the values 37-48; the walk goes on from
    // 13 at 37.
    std::vector<Change> range;
    for (std::uint8_t p = 1; p <= 12; ++p) range.push_back({PortValue(p), 0xFF, 24});
    range.push_back({PortValue(37), 0xFF, 24});
    range.push_back({PortValue(38), 0xFF, 24});
    Run(Case{"*364",
             {},
             {
                 Stored("*364101#05#", "364=101,-05P", {{PortValue(1), 0xFF, 5}}),
                 Shown("*364101##", "364=101,-05c"),
                 Stored("*36410113824#", "364=101,138-24P", range),
                 Shown("*364112##", "364=112,-24c"),
                 Shown("*364137##", "364=137,-24c"),
                 Shown("*364138##", "364=138,-24c"),
                 Shown("*364139##", "364=139,-00c"),
                 Stored("*364148#07#", "364=148,-07P", {{PortValue(48), 0xFF, 7}}),
                 Shown("*364148##", "364=148,-07c"),
                 Refused("*364113##"),
                 Refused("*364101#25#"),
                 Refused("*364000#05#"),
                 Refused("*364112101#05#"),
                 Refused("*36410111#05#"),
                 Refused("*364101112##"),
             }});
}

}  // namespace
}  // namespace qzs::testing
