// The key-state table checked cell by cell against a second, independent copy of it: which
// operation each (state, key class) cell holds, the row of every state code, the class of every
// key, and what each listed cell does to a terminal brought into its state. Then the states of the
// special entry kinds walked through as key sequences. Handlers are stand-ins; kinds that no
// built-in command uses run over a command table of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keypad_test_support.h"
#include "programming/keypad.h"
#include "programming/keypad_cells.h"

namespace qzs {
namespace {

using testing::Fake;
using testing::kAny;
using testing::KeypadDriver;
using testing::KeySequence;
using testing::RunKeySequences;

// --- The table as names -------------------------------------------------------------------------

// One row: the cells of the digit, '#', 'A'-'F', next, previous, restart and backspace columns.
// nullptr is the refusal; the '*' column restarts the entry in every row and the "anything else"
// column refuses in every row.
struct NamedRow {
    // State code this row belongs to; StateCodesAndRows requires the row at index i to carry
    // kKeyStateCodes[i], so the rows must stay in ascending code order.
    std::uint8_t state;
    // Seven cells, in the order given by kNamedColumns. A name is either a key in CellsByName or
    // an ordinary-path cell that EveryCellHoldsTheNamedOperation matches only by consistency.
    std::array<const char*, 7> cells;
};

// Short alias so the refusal lines up in the rows below; NamedCell returns it unchanged and the
// table check turns it into "RejectKey".
constexpr const char* R = nullptr;

// 27 rows, one per state code, indexed the same way as the real table. Rows 0x50-0x54 use the same
// cells for the digit and hex-letter columns, because addresses and values are hexadecimal. Row
// 0x00 refuses every listed column, so only '*' does anything after an entry has ended.
const NamedRow kNamedTable[] = {
    {0x00, {R, R, R, R, R, R, R}},
    {0x10, {"EnterCommandDigit", R, R, R, R, R, "EraseCommandDigit"}},
    {0x11, {"EnterLongCommandDigit", R, R, R, R, R, "EraseLongCommandDigit"}},
    {0x20, {"EnterKeyFieldDigit", "EndKeyField", R, R, R, R, "EraseKeyFieldDigit"}},
    {0x30, {"EnterDataDigit", "EndDataEntry", "EnterDataHexDigit", R, R, R, "EraseDataDigit"}},
    {0x31, {R, "EndFixedDataEntry", R, R, R, R, "EraseFixedDataDigit"}},
    {0x40, {"EnterCharacterRow", "EndCharacterEntry", R, R, R, R, R}},
    {0x41, {"EnterCharacterColumn", R, R, R, R, R, R}},
    {0x42, {R, "EndFullCharacterEntry", R, R, R, R, R}},
    {0x50, {"StartMemoryAddress", R, "StartMemoryAddress", R, R, "RestartMemoryAddress", R}},
    {0x51,
     {"EnterMemoryAddressDigit", R, "EnterMemoryAddressDigit", R, R, "RestartMemoryAddress", R}},
    {0x52,
     {"StartMemoryValue", R, "StartMemoryValue", "NextMemoryAddress", "PreviousMemoryAddress",
      "RestartMemoryAddress", R}},
    {0x53,
     {"EnterMemoryValueDigit", R, "EnterMemoryValueDigit", "NextMemoryAddress",
      "PreviousMemoryAddress", "RestartMemoryAddress", R}},
    {0x54,
     {R, "WriteMemoryValue", R, "NextMemoryAddress", "PreviousMemoryAddress",
      "RestartMemoryAddress", R}},
    {0x60, {"EnterRepeatDigit", "EndRepeatEntry", R, R, R, R, "EraseDataDigit"}},
    {0x61, {R, "ShowNextRepeat", R, R, R, R, R}},
    {0x62, {R, "EndFixedRepeatEntry", R, R, R, R, "EraseFixedRepeatDigit"}},
    {0x70, {"EnterChoiceDigit", R, R, R, R, R, "EraseDataDigit"}},
    {0x71, {R, "ConfirmChoicePrompt", R, R, R, R, "EraseChoiceDigit"}},
    {0x72, {"EnterConfirmAnswer", R, R, R, R, R, R}},
    {0x73, {R, "StoreConfirmedChoice", R, R, R, R, "EraseConfirmAnswer"}},
    {0x80, {R, "ShowAfterFollowUp", R, R, R, R, R}},
    {0x90, {R, "ShowFieldlessCommand", R, R, R, R, "EraseFieldlessStep"}},
    {0xA0, {"EnterSettingDigit", "ShowSettingBeforeEntry", R, R, R, R, R}},
    {0xA1, {R, "PromptSettingConfirm", R, R, R, R, R}},
    {0xA2, {"EnterSettingAnswer", R, R, R, R, R, R}},
    {0xA3, {R, "StoreConfirmedSetting", R, R, R, R, R}},
};

// Columns of NamedRow::cells in key-class order.
constexpr std::array<KeyClass, 7> kNamedColumns{kKeyDigit,    kKeyHash,    kKeyHexLetter, kKeyNext,
                                                kKeyPrevious, kKeyRestart, kKeyErase};

// The cell a row names for a key class, or nullptr for the refusal.
const char* NamedCell(const NamedRow& row, KeyClass key_class) {
    // Linear search over the seven listed columns. kKeyStar and kKeyOther are not among them, so
    // neither matches here and both fall through to the fixed answers below.
    for (std::size_t i = 0; i < kNamedColumns.size(); ++i) {
        // Returns the cell as stored, including nullptr for a listed refusal.
        if (kNamedColumns[i] == key_class) return row.cells[i];
    }
    // For row 0x10, kKeyStar yields "StartCommandEntry" and kKeyOther yields nullptr. This makes
    // those two columns the same in every row without spelling them out 27 times.
    return key_class == kKeyStar ? "StartCommandEntry" : nullptr;
}

// The map is a function-local static, built once on the first call and then returned by reference.
// Its names cover the refusal and the special-kind operations that keypad exposes; any name in
// kNamedTable that is absent here is an ordinary-path cell.
const std::map<std::string, KeyCell>& CellsByName() {
    static const std::map<std::string, KeyCell> cells = {
        {"RejectKey", &keypad::RejectKey},
        {"StartCommandEntry", &keypad::StartCommandEntry},
        {"EraseDataDigit", &keypad::EraseDataDigit},
        {"EnterCharacterRow", &keypad::EnterCharacterRow},
        {"EnterCharacterColumn", &keypad::EnterCharacterColumn},
        {"EndCharacterEntry", &keypad::EndCharacterEntry},
        {"EndFullCharacterEntry", &keypad::EndFullCharacterEntry},
        {"StartMemoryAddress", &keypad::StartMemoryAddress},
        {"EnterMemoryAddressDigit", &keypad::EnterMemoryAddressDigit},
        {"StartMemoryValue", &keypad::StartMemoryValue},
        {"EnterMemoryValueDigit", &keypad::EnterMemoryValueDigit},
        {"WriteMemoryValue", &keypad::WriteMemoryValue},
        {"NextMemoryAddress", &keypad::NextMemoryAddress},
        {"PreviousMemoryAddress", &keypad::PreviousMemoryAddress},
        {"RestartMemoryAddress", &keypad::RestartMemoryAddress},
        {"EnterRepeatDigit", &keypad::EnterRepeatDigit},
        {"EndRepeatEntry", &keypad::EndRepeatEntry},
        {"ShowNextRepeat", &keypad::ShowNextRepeat},
        {"EndFixedRepeatEntry", &keypad::EndFixedRepeatEntry},
        {"EraseFixedRepeatDigit", &keypad::EraseFixedRepeatDigit},
        {"EnterChoiceDigit", &keypad::EnterChoiceDigit},
        {"ConfirmChoicePrompt", &keypad::ConfirmChoicePrompt},
        {"EraseChoiceDigit", &keypad::EraseChoiceDigit},
        {"EnterConfirmAnswer", &keypad::EnterConfirmAnswer},
        {"StoreConfirmedChoice", &keypad::StoreConfirmedChoice},
        {"EraseConfirmAnswer", &keypad::EraseConfirmAnswer},
        {"EnterSettingDigit", &keypad::EnterSettingDigit},
        {"ShowSettingBeforeEntry", &keypad::ShowSettingBeforeEntry},
        {"PromptSettingConfirm", &keypad::PromptSettingConfirm},
        {"EnterSettingAnswer", &keypad::EnterSettingAnswer},
        {"StoreConfirmedSetting", &keypad::StoreConfirmedSetting},
    };
    // The caller gets the shared map, not a copy. Both loops in EveryCellHoldsTheNamedOperation
    // look names up in this same instance.
    return cells;
}

// Three lists must agree row by row: this test's own code-to-row pairs, the library's
// kKeyStateCodes, and the state column of kNamedTable.
TEST(KeyStateTableCheck, StateCodesAndRows) {
    // Rows are numbered 0 to 26 in ascending code order. For example, 0x52 is row 11 and 0xA3 is
    // row 26.
    const std::pair<std::uint8_t, std::uint8_t> rows[] = {
        {0x00, 0},  {0x10, 1},  {0x11, 2},  {0x20, 3},  {0x30, 4},  {0x31, 5},  {0x40, 6},
        {0x41, 7},  {0x42, 8},  {0x50, 9},  {0x51, 10}, {0x52, 11}, {0x53, 12}, {0x54, 13},
        {0x60, 14}, {0x61, 15}, {0x62, 16}, {0x70, 17}, {0x71, 18}, {0x72, 19}, {0x73, 20},
        {0x80, 21}, {0x90, 22}, {0xA0, 23}, {0xA1, 24}, {0xA2, 25}, {0xA3, 26},
    };
    // Checks that the local list covers exactly kKeyStateRows entries. Without this, the loop
    // could index kKeyStateCodes past its end or leave rows unchecked.
    ASSERT_EQ(std::size(rows), kKeyStateRows);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto [state, row] = rows[i];
        // Tags each failure with the state in hex. int{} widens the byte so the stream prints a
        // number and not a character.
        SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << int{state});
        // StateToRow must send each listed code to its row, for example 0x80 to 21.
        EXPECT_EQ(StateToRow(state), row);
        // The library's code list must be in the same order as the local one.
        EXPECT_EQ(kKeyStateCodes[i], state);
        // The named table must be in that same order too. Without this, NamedCell would read the
        // wrong row's cells further down.
        EXPECT_EQ(kNamedTable[i].state, state);
    }
    // No code of the state byte, listed or not, leads outside the table.
    for (int code = 0; code < 256; ++code) {
        // All 256 byte values are tried, including codes with no row such as 0x12. The result must
        // stay below kKeyStateRows, so a table lookup with any state byte lands inside the rows.
        EXPECT_LT(StateToRow(static_cast<std::uint8_t>(code)), kKeyStateRows) << code;
    }
}

// Classification is exact. '0'-'9', '*', '#' and the upper-case letters 'A'-'F' have their own
// classes, and so do 0xB03C, 0xB03A, 0xB056 and 0x08. Nearby values must fall into kKeyOther.
TEST(KeyStateTableCheck, KeyClasses) {
    // The kKeyOther entries probe the edges. '/' and ':' sit next to the digits, 'G' and '@' next
    // to 'A'-'F', and lower-case 'a'/'f' are rejected. 0x3C, 0x3A and 0x56 lack the 0xB0 high
    // byte, while 0xB008, 0xB030 and 0x0130 carry high bytes that the listed keys do not. 0xB03B
    // lies between two listed codes.
    const std::pair<std::uint16_t, KeyClass> keys[] = {
        {'0', kKeyDigit},    {'5', kKeyDigit},       {'9', kKeyDigit},      {'*', kKeyStar},
        {'#', kKeyHash},     {'A', kKeyHexLetter},   {'C', kKeyHexLetter},  {'F', kKeyHexLetter},
        {0xB03C, kKeyNext},  {0xB03A, kKeyPrevious}, {0xB056, kKeyRestart}, {0x08, kKeyErase},
        {'G', kKeyOther},    {'a', kKeyOther},       {'f', kKeyOther},      {'@', kKeyOther},
        {'/', kKeyOther},    {':', kKeyOther},       {0x00, kKeyOther},     {0x3C, kKeyOther},
        {0x3A, kKeyOther},   {0x56, kKeyOther},      {0xB008, kKeyOther},   {0xB030, kKeyOther},
        {0x0130, kKeyOther}, {0xB03B, kKeyOther},    {0xFFFF, kKeyOther},
    };
    // Structured binding over the pairs. The key is printed in hex so that wide key codes are
    // readable on failure.
    for (const auto& [key, key_class] : keys) {
        EXPECT_EQ(ClassifyKey(key), key_class) << "key 0x" << std::hex << key;
    }
}

// Compares every one of the kKeyStateRows × kKeyClasses cells of the real table with kNamedTable.
// The '*' and "anything else" columns are included through NamedCell.
TEST(KeyStateTableCheck, EveryCellHoldsTheNamedOperation) {
    // Reference to the real table that the keypad dispatches through; table[row][column] is the
    // function for a state row and a key class.
    const KeyStateTableType& table = KeyStateTable();
    // The operations that can be compared by address.
    const auto& known = CellsByName();
    // Cells of the ordinary path have no name outside the state machine: each name must stand for
    // one operation of its own, the same wherever the name occurs, and none of the named ones.
    std::map<std::string, KeyCell> unnamed;
    // Both loops run over every row and every class column, not just the seven listed columns.
    for (std::size_t row = 0; row < kKeyStateRows; ++row) {
        for (std::size_t column = 0; column < kKeyClasses; ++column) {
            // The column number is cast to KeyClass, so kNamedColumns must list classes by their
            // enum values for the lookup to match.
            const char* name = NamedCell(kNamedTable[row], static_cast<KeyClass>(column));
            // A refusal is checked as the address of keypad::RejectKey, so every refused cell must
            // hold that same function.
            if (name == nullptr) name = "RejectKey";
            SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << int{kKeyStateCodes[row]}
                                              << std::dec << " class " << column << ": " << name);
            // Function pointer stored in the real table at this row and class.
            const KeyCell cell = table[row][column];
            // An empty cell would mean the keypad has nothing to call for that key. ASSERT stops
            // the test here instead of comparing a null pointer below.
            ASSERT_NE(cell, nullptr);
            // Named operations are compared directly by address, and nothing more needs to be
            // checked for them.
            if (auto it = known.find(name); it != known.end()) {
                EXPECT_EQ(cell, it->second);
                continue;
            }
            // emplace keeps the first address seen for a name. A later cell with the same name,
            // for example "EnterCommandDigit", must hold that same address.
            auto [it, first] = unnamed.emplace(name, cell);
            if (!first) {
                EXPECT_EQ(cell, it->second);
            }
            // An unnamed cell must not be any named operation. Otherwise an ordinary-path name
            // could hide, for example, RejectKey.
            for (const auto& [other, named_cell] : known) {
                EXPECT_NE(cell, named_cell) << "holds " << other;
            }
        }
    }
    // Collecting the addresses in a set removes duplicates, so any two unnamed names that share a
    // function show up as a shrunken set.
    std::set<KeyCell> distinct;
    for (const auto& [name, cell] : unnamed) distinct.insert(cell);
    // Equal sizes mean each unnamed name has its own function.
    EXPECT_EQ(distinct.size(), unnamed.size());
    // kNamedTable has 15 ordinary-path names: command, long-command, key-field, data and
    // fixed-data digits and erasures, plus ShowAfterFollowUp, ShowFieldlessCommand and
    // EraseFieldlessStep. Adding or removing one changes this count.
    EXPECT_EQ(unnamed.size(), 15u);
}

// --- A terminal in each state -------------------------------------------------------------------

// Commands of the test, from *000 on:
//   *000 kind 0, key field 1 digit, data field 1-2 digits, next entry keeps field 1
//   *001 kind 0, data field of exactly 2 digits
//   *002 kind 0, key field 1 digit, no data field, next entry keeps field 1
//   *003 kind 6 (show with follow-up), data field 1-2 digits
//   *004 kind 5 (repeated), data field 1-2 digits, three entries
//   *005 kind 7 (hex data), data field 1-2 digits
//   *006 kind 0, key fields of 1 and of 0-2 digits, data field 1 digit, next entry keeps field 2
//   *007 kind 0, data fields of 1 and 1-2 digits
//   *008 kind 2 (character codes), no key field, 2-3 characters
//   *009 kind 5, key field 1 digit, data field 2-3 digits, two entries
//   *010 kind 8 (fixed data), data field 1 digit
//   *011 kind 6, key field 1 digit, data field 1-2 digits, next entry keeps field 1
const CommandTable& TestTable() {
    // Each Describe gives key and data fields as {minimum, maximum} digit counts, plus the kind,
    // the re-entry field and the command slot. For example, {.keys = {{1, 1}, {0, 2}}} is *006,
    // whose second key field may be empty. The table is a function-local static, so T below can
    // keep its address for the whole run.
    static const CommandTable table = testing::MakeTable(
        {{0,
          {
              Describe({.keys = {{1, 1}}, .data = {{1, 2}}, .reentry = 1}),
              Describe({.data = {{2, 2}}, .slot = 1}),
              Describe({.keys = {{1, 1}}, .reentry = 1, .slot = 2}),
              Describe({.kind = kKindFollowUpShow, .data = {{1, 2}}, .slot = 3}),
              Describe({.kind = kKindRepeated, .data = {{1, 2}}, .reentry = 3, .slot = 4}),
              Describe({.kind = kKindHexData, .data = {{1, 2}}, .slot = 5}),
              Describe({.keys = {{1, 1}, {0, 2}}, .data = {{1, 1}}, .reentry = 2, .slot = 6}),
              Describe({.data = {{1, 1}, {1, 2}}, .slot = 7}),
              Describe({.kind = kKindCharacterCodes, .data = {{2, 3}}, .slot = 8}),
              Describe({.kind = kKindRepeated,
                        .keys = {{1, 1}},
                        .data = {{2, 3}},
                        .reentry = 2,
                        .slot = 9}),
              Describe({.kind = kKindFixedData, .data = {{1, 1}}, .slot = 10}),
              Describe({.kind = kKindFollowUpShow,
                        .keys = {{1, 1}},
                        .data = {{1, 2}},
                        .reentry = 1,
                        .slot = 11}),
          }}});
    // The same table object is returned on every call.
    return table;
}

// Terminal 1 may view memory; the work area holds a few bytes to show.
void MemoryAllowed(ProgrammingState& state) {
    *state.image.BlockByte(3, 42) = 1;
    // The work area of maintenance memory, which the memory cases read at address 00100000 onward.
    auto& work = state.keypad.maintenance_memory.work_area;
    // Read at address 00100000; the "previous" cases expect "3C" here.
    work[0] = 0x3C;
    // Read at address 00100001, which is where most memory cases view.
    work[1] = 0x5A;
    // The last byte of the work area. The cases read it at 001002DF and refuse 001002E0.
    work[kWorkAreaSize - 1] = 0x77;
}

// With one follow-up show, "*003##" ends in state 0x20.
void FollowUpOnce(ProgrammingState&) {
    // The number of further shows the fake show handler reports. FollowUpTwice's value of 2 keeps
    // the terminal in 0x80 after one '#'.
    Fake().show_flag_shows = 1;
}
// Two further shows, so a single '#' in state 0x80 leaves the terminal there.
void FollowUpTwice(ProgrammingState&) {
    Fake().show_flag_shows = 2;
}
// The fake show returns "1c". The setting case "*9361#" then stays in 0xA0, with "9361=1c" and the
// cursor back at 5.
void ShowsWithMark(ProgrammingState&) {
    Fake().show_text = "1c";
}
// Exactly 20 characters, used to check where the closing mark goes when the shown text is long.
void ShowsTwenty(ProgrammingState&) {
    Fake().show_text = "12345678901234567890";
}

// Puts a row character in the last column of the display. For example, "679=1-" is padded with
// spaces to kWidth - 1 characters and then gets '2' appended.
std::string WithRow(std::string text, char row) {
    // resize truncates a longer text as well as padding a shorter one, so the row character always
    // lands in the last column.
    text.resize(DisplayLine::kWidth - 1, ' ');
    // The text is taken by value, so the caller's string is left untouched.
    return text + row;
}

// The expected line after choice 00 of *007 with the built-in commands. The three bytes after '='
// are display codes, followed by " Y:1/N:0"; the line is 15 characters long.
const std::string kClearPrompt = "007=\xB8\xD8\xB1 Y:1/N:0";
// The expected line after choice 99. It has one more display byte than kClearPrompt, so cursor
// positions in the cases are one higher.
const std::string kResetPrompt = "007=\xD8\xBE\xAF\xC4 Y:1/N:0";

// Taking the address here builds TestTable during static initialization. A nullptr in the entries
// below means the keys run over the built-in commands instead.
const CommandTable* const T = &TestTable();

// Keys that bring a fresh terminal into each of the 27 states.
struct StateSetup {
    // The state the keys must reach. The refusal test stops with ASSERT if it is not reached.
    std::uint8_t state;
    // Test command table, or nullptr for the built-in commands.
    const CommandTable* table;
    // Key presses typed on a fresh terminal, starting with '*' to open an entry.
    const char* keys;
    // Optional hook run on the fresh state before any key. The memory rows need it because the
    // address check happens while the keys are typed.
    void (*setup)(ProgrammingState&);
};

// One entry per row, in the same order as kNamedTable. For example, "*0061" reaches 0x20 because
// *006's second key field is still open, and "*004#" reaches 0x61 through a repeated show.
const StateSetup kStateSetups[] = {
    {0x00, T, "*00112#", nullptr},
    {0x10, T, "*0", nullptr},
    {0x11, T, "*91", nullptr},
    {0x20, T, "*0061", nullptr},
    {0x30, T, "*00015", nullptr},
    {0x31, T, "*00112", nullptr},
    {0x40, nullptr, "*6791", nullptr},
    {0x41, nullptr, "*67912", nullptr},
    {0x42, nullptr, "*72112021222324252627", nullptr},
    {0x50, nullptr, "*023", &MemoryAllowed},
    {0x51, nullptr, "*0230", &MemoryAllowed},
    {0x52, nullptr, "*02400100000", &MemoryAllowed},
    {0x53, nullptr, "*024001000001", &MemoryAllowed},
    {0x54, nullptr, "*0240010000012", &MemoryAllowed},
    {0x60, T, "*0041", nullptr},
    {0x61, T, "*004#", nullptr},
    {0x62, T, "*00412", nullptr},
    {0x70, nullptr, "*0070", nullptr},
    {0x71, nullptr, "*00700", nullptr},
    {0x72, nullptr, "*00700#", nullptr},
    {0x73, nullptr, "*00700#1", nullptr},
    {0x80, T, "*003#", &FollowUpTwice},
    {0x90, T, "*0021", nullptr},
    {0xA0, nullptr, "*9361", nullptr},
    {0xA1, nullptr, "*93611", nullptr},
    {0xA2, nullptr, "*93611#", nullptr},
    {0xA3, nullptr, "*93611#1", nullptr},
};

// One key of each class.
constexpr std::array<std::uint16_t, kKeyClasses> kClassKeys{
    '7',           '*', '#', 'C', kKeyNextAddress, kKeyPreviousAddress, kKeyRestartAddress,
    kKeyBackspace, 'a'};

// For every state, presses one key of each refused class, plus '*', on a terminal that the
// matching kStateSetups entry has brought into that state.
TEST(KeyStateTableCheck, RefusedCellsChangeNothingAndStarRestartsEverywhere) {
    // The setups are indexed by row, so their count must match the table.
    ASSERT_EQ(std::size(kStateSetups), kKeyStateRows);
    // row indexes kStateSetups and kNamedTable together, so the two lists must stay in the same
    // order.
    for (std::size_t row = 0; row < kKeyStateRows; ++row) {
        const StateSetup& s = kStateSetups[row];
        for (std::size_t column = 0; column < kKeyClasses; ++column) {
            const auto key_class = static_cast<KeyClass>(column);
            // Looked up in the names table, not the real table, so a cell that is wrongly filled
            // in the real table still gets the refusal check.
            const char* name = NamedCell(kNamedTable[row], key_class);
            // Named cells have their own cases in OrdinaryCells and SpecialCells. '*' is tested
            // here because its effect is the same in all 27 rows.
            if (name != nullptr && key_class != kKeyStar) continue;  // checked case by case below
            SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << int{s.state} << std::dec
                                              << " class " << column);
            // A new driver for each cell, so one press never sees the effects of the previous one.
            KeypadDriver keypad(s.table);
            // Runs before typing. MemoryAllowed has to be in place when the eighth address digit
            // asks whether the terminal may view.
            if (s.setup != nullptr) s.setup(keypad.state());
            // Brings the terminal into the state under test.
            keypad.Type(s.keys);
            // ASSERT stops this cell if the setup keys did not reach the state, which would make
            // the comparison below meaningless.
            ASSERT_EQ(keypad.record().state, s.state);
            // A copy of the record, taken before the press, to compare against afterwards.
            const TerminalRecord before = keypad.record();
            // kClassKeys holds one key per class column, for example 'a' for kKeyOther.
            keypad.Key(kClassKeys[column]);
            // A reference, so it reflects the record as the press left it.
            const TerminalRecord& after = keypad.record();
            // '*' must restart from any state, including 0x00 and the middle of a memory edit.
            if (key_class == kKeyStar) {
                // An empty command number with '=' at column 3 and the cursor at 0. This matches
                // the line that "*<" leaves in OrdinaryCells.
                EXPECT_EQ(keypad.Line(), "   =");
                EXPECT_EQ(after.line.Cursor(), 0);
                EXPECT_EQ(after.state, kStateCommandNumber);
                EXPECT_EQ(after.field_number, 0);
                EXPECT_EQ(after.field_digits, 0);
                // The re-entry marker and data start must be cleared too, or a kept field from the
                // old entry would carry over into the new one.
                EXPECT_EQ(after.reentry_marker, 0);
                EXPECT_EQ(after.data_start, 0);
                // The press counts as taken, unlike the refusals below.
                EXPECT_EQ(keypad.state().key_input.key_taken, 1);
                EXPECT_EQ(keypad.state().key_input.outcome, kOutcomeTaken);
                continue;
            }
            // A refused key must leave every part of the record as it was: text, cursor, state,
            // field counters, data start and re-entry marker.
            EXPECT_EQ(after.line.Text(), before.line.Text());
            EXPECT_EQ(after.line.Cursor(), before.line.Cursor());
            EXPECT_EQ(after.state, before.state);
            EXPECT_EQ(after.field_number, before.field_number);
            EXPECT_EQ(after.field_digits, before.field_digits);
            EXPECT_EQ(after.data_start, before.data_start);
            EXPECT_EQ(after.reentry_marker, before.reentry_marker);
            // key_taken 0 and outcome kOutcomeRefused tell a refusal apart from a cell that is
            // taken but changes nothing.
            EXPECT_EQ(keypad.state().key_input.key_taken, 0);
            EXPECT_EQ(keypad.state().key_input.outcome, kOutcomeRefused);
        }
    }
}

// Each listed cell of the ordinary path, pressed on a terminal in its state.
TEST(KeyStateTableCheck, OrdinaryCells) {
    // The cases cover the digit, '#' and backspace cells of states 0x10-0x31, 0x80 and 0x90, and
    // the state that each command kind enters after its number. The cases write backspace as '<'.
    // For example, "*9" shows "9   =" in state 0x11 because a leading 9 starts a four-digit
    // number, and "*200" goes to 0x90 because no command 200 exists in the table.
    const KeySequence cases[] = {
        // 0x10
        {"digit: first", T, "*00", "00 =", 2, 0x10, 1, 1},
        {"digit: a first 9 moves the =", T, "*9", "9   =", 1, 0x11, 1, 1},
        {"digit: the third selects the entry", T, "*000", "000=", 4, 0x20, 1, 1, 1},
        {"backspace", T, "*00<", "0  =", 1, 0x10, 1, 1},
        {"backspace at the start is taken", T, "*<", "   =", 0, 0x10, 1, 1},
        // 0x11
        {"long digit", T, "*910", "910 =", 3, 0x11, 1, 1},
        {"long digit: the fourth selects the entry", T, "*9100", "9100=", 5, 0x90, 1, 1, 1},
        {"long backspace", T, "*91<", "9   =", 1, 0x11, 1, 1},
        {"long backspace back to three digits", T, "*9<", "   =", 0, 0x10, 1, 1},
        // The state after the number, by kind.
        {"kind 0, key fields", T, "*000", "000=", 4, 0x20, 1, 1, 1},
        {"kind 0, data fields only", T, "*001", "001=", 4, 0x30, 1, 1, 1, kAny, 4, 0},
        {"kind 0, no fields", T, "*200", "200=", 4, 0x90, 1, 1, 1},
        {"kind 1", nullptr, "*007", "007=", 4, 0x70, 1, 1, 1},
        {"kind 2, no key field", T, "*008", "008=", 4, 0x40, 1, 1, 1, kAny, 4},
        {"kind 3", nullptr, "*023", "023=", 4, 0x50, 1, 1, kAny, kAny, 4},
        {"kind 4", nullptr, "*024", "024=", 4, 0x50, 1, 1, kAny, kAny, 4},
        {"kind 5, no key field", T, "*004", "004=", 4, 0x60, 1, 1, 1, kAny, 4},
        {"kind 5, key field", T, "*009", "009=", 4, 0x20, 1, 1, 1},
        {"kind 6, data fields only", T, "*003", "003=", 4, 0x30, 1, 1, 1, kAny, 4},
        {"kind 6, key field", T, "*011", "011=", 4, 0x20, 1, 1, 1},
        {"kind 7", T, "*005", "005=", 4, 0x30, 1, 1, 1, kAny, 4},
        {"kind 8", T, "*010", "010=", 4, 0x31, 1, 1, 1},
        {"kind 15", nullptr, "*9361", "9361=", 5, 0xA0, 1, 1, 1},
        // 0x20
        {"key digit fills a field: ','", T, "*0061", "006=1,", 6, 0x20, 1, 1, 2, kAny, kAny, 0},
        {"key digit in a field", T, "*00612", "006=1,2", 7, 0x20, 1, 1, 2, kAny, kAny, 1},
        {"key digit fills the last key field: '-'", T, "*006123", "006=1,23-", 9, 0x30, 1, 1, 3,
         kAny, 6, 0},
        {"key digit, no data fields", T, "*0021", "002=1-", 6, 0x90, 1, 1, 2, kAny, 4},
        {"key digit, kind 5: the data start follows", T, "*0091", "009=1-", 6, 0x60, 1, 1, 2, kAny,
         6, 0},
        {"key digit, kind 6", T, "*0111", "011=1-", 6, 0x30, 1, 1, 2, kAny, 4, 0},
        {"key digit, kind 2", nullptr, "*6791", "679=1-", 6, 0x40, 1, 1, 2, kAny, 4},
        {"# ends an empty field of minimum 0", T, "*0061#", "006=1,-", 7, 0x30, 1, 1, 3, kAny, 6,
         0},
        {"# with too few digits is refused", T, "*006#", "006=", 4, 0x20, 0, 0, 1},
        {"# in a field with digits", T, "*00612#", "006=1,2-", 8, 0x30, 1, 1, 3, kAny, 6},
        {"backspace in a field", T, "*00612<", "006=1,", 6, 0x20, 1, 1, 2, kAny, kAny, 0},
        {"backspace over a separator", T, "*0061<", "006=", 4, 0x20, 1, 1, 1, kAny, kAny, 0},
        {"backspace over an empty field's separator", T, "*0061#<", "006=1,", 6, 0x20, 1, 1, 2},
        {"backspace back into the number", T, "*006<", "00 =", 2, 0x10, 1, 1, 0},
        {"backspace into a four-digit number", nullptr, "*9210<", "921 =", 3, 0x11, 1, 1, 0},
        {"re-entry: a digit cuts back to the data start", T, "*00015#3", "000=3-", 6, 0x30, 1, 1, 2,
         0},
        {"re-entry: backspace does nothing", T, "*00015#<", "000=1-5P", 8, 0x20, 1, 1, 1, 255},
        // 0x30
        {"data digit", T, "*00015", "000=1-5", 7, 0x30, 1, 1, 2, kAny, 4, 1},
        {"data digit fills the last field", T, "*000156", "000=1-56", 8, 0x31, 1, 1, 3},
        {"data digit fills a field: ','", T, "*0071", "007=1,", 6, 0x30, 1, 1, 2, kAny, kAny, 0},
        {"data digit after a show cuts back", T, "*001#2", "001=2", 5, 0x30, 1, 1, 1, 0, 4, 1},
        {"# stores and keeps the entry", T, "*00015#", "000=1-5P", 8, 0x20, 1, 2, 1, 255, 4, 0},
        {"# stores and ends", T, "*00712#", "007=1,2P", 8, 0x00, 1, 2},
        {"# with some digits but too few", T, "*0011#", "001=1", 5, 0x30, 1, 1, 1, kAny, kAny, 1},
        {"# shows, then the next entry keeps field 1", T, "*0001#", "000=1-1c", 8, 0x20, 1, 1, 1,
         255},
        {"# shows, no field kept", T, "*001#", "001=1c", 6, 0x30, 1, 1, kAny, 255},
        {"# after a show does nothing", T, "*001##", "001=1c", 6, 0x30, 1, 1, kAny, 255},
        {"# at a later empty field does nothing", T, "*0071#", "007=1,", 6, 0x30, 1, 1, 2},
        {"# shows 20 characters: c without moving", T, "*001#", "001=12345678901234567890c", 24,
         0x30, 1, 1, kAny, 255, kAny, kAny, 0, 0, &ShowsTwenty},
        {"# store refused", T, "*00015#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 1},
        {"# store read back different", T, "*00015#", "--c", 0, 0x00, 1, kAny, kAny, kAny, kAny,
         kAny, 2},
        {"# show refused", T, "*001#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 0, 1},
        {"# show fails", T, "*001#", "--c", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 0, 2},
        {"hex digit, kind 7", T, "*005A", "005=A", 5, 0x30, 1, 1, 1, kAny, kAny, 1},
        {"hex digit, kind 7, fills the field", T, "*005AF", "005=AF", 6, 0x31, 1, 1},
        {"hex digit, kind 0, ignored", T, "*001A", "001=", 4, 0x30, 1, 1, 1, kAny, kAny, 0},
        {"data backspace", T, "*00015<", "000=1-", 6, 0x30, 1, 1, 2, kAny, kAny, 0},
        {"data backspace over '-' and the key digit", T, "*0001<", "000=", 4, 0x20, 1, 1, 1, kAny,
         kAny, 0},
        {"data backspace over ','", T, "*0071<", "007=", 4, 0x30, 1, 1, 1, kAny, kAny, 0},
        {"data backspace back into the number", T, "*001<", "00 =", 2, 0x10, 1, 1, 0},
        {"data backspace after a show does nothing", T, "*001#<", "001=1c", 6, 0x30, 1, 1, kAny,
         255},
        {"kind 6 # shows, the next entry keeps field 1", T, "*0111#", "011=1-1c", 8, 0x20, 1, 1, 1,
         255},
        {"kind 6 # shows, follow-up", T, "*0111#", "011=1-1c", 8, 0x80, 1, 1, kAny, kAny, kAny,
         kAny, 0, 0, &FollowUpOnce},
        // The follow-up show starts again at the data start, which is where the kept key field
        // begins.
        {"kind 6 follow-up ends", T, "*0111##", "011=1c1c", 6, 0x20, 1, 1, 1, 255, 4, kAny, 0, 0,
         &FollowUpOnce},
        // 0x31
        {"kind 8 # stores", T, "*010#", "010=P", 5, 0x00, 1, 2},
        {"fixed #: stored", T, "*00112#", "001=12P", 7, 0x00, 1, 2},
        {"fixed #: stored, field kept", T, "*000156#", "000=1-56P", 9, 0x20, 1, 2, 1, 255, 4, 0},
        {"fixed #: refused", T, "*00112#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 1},
        {"fixed #: read back different", T, "*00112#", "--c", 0, 0x00, 1, kAny, kAny, kAny, kAny,
         kAny, 2},
        {"fixed backspace", T, "*00112<", "001=1", 5, 0x30, 1, 1, 1, kAny, kAny, 1},
        // 0x80
        {"follow-up #: shows again and ends", T, "*003##", "003=1c", 6, 0x20, 1, 1, 0, 255, kAny,
         kAny, 0, 0, &FollowUpOnce},
        {"follow-up #: more to show", T, "*003##", "003=1c", 6, 0x80, 1, 1, kAny, kAny, kAny, kAny,
         0, 0, &FollowUpTwice},
        // 0x90
        {"fieldless #: shows and keeps field 1", T, "*0021#", "002=1-1c", 8, 0x20, 1, 1, 1, 255},
        {"fieldless #: outside the table", T, "*200#", "200=1c", 6, 0x00, 1, 1},
        {"fieldless #: refused", T, "*200#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 0, 1},
        {"fieldless backspace", T, "*0021<", "002=", 4, 0x20, 1, 1, 1, kAny, kAny, 0},
        {"fieldless backspace into the number", T, "*200<", "20 =", 2, 0x10, 1, 1, 0},
    };
    // A worked case is "*0061": *006's first key field of {1, 1} is full, so ',' follows, giving
    // "006=1," with the cursor at 6 in state 0x20. Adding "23" fills the {0, 2} field and '-'
    // closes the key part, giving "006=1,23-" with the cursor at 9 in state 0x30, since the data
    // field comes next.
    RunKeySequences(cases);
}

// Each listed cell of the special kinds, pressed on a terminal in its state.
TEST(KeyStateTableCheck, SpecialCells) {
    // The line *679 shows once its one-digit key field holds 1; the row-digit case pads it with
    // WithRow.
    const std::string kChar679 = "679=1-";
    // The cases cover character codes (0x40-0x42), memory view and edit (0x50-0x54), repeats
    // (0x60-0x62), confirmed choices (0x70-0x73) and settings (0xA0-0xA3). For example,
    // "*67912021#" enters codes 20 and 21, shows "AB" after "679=1-", pads to 18 characters and
    // stores with 'P' at 19. "*02300100001" views 0x5A, the byte MemoryAllowed put at work[1].
    const KeySequence cases[] = {
        // 0x40-0x42
        {"row digit", nullptr, "*67912", WithRow(kChar679, '2'), 6, 0x41, 1, 1},
        {"# with no character shows", nullptr, "*6791#", "679=1-1c", 8, 0x20, 1, 1, 1, 255, kAny,
         0},
        {"# with characters stores", nullptr, "*67912021#", "679=1-AB" + std::string(10, ' ') + "P",
         19, 0x20, 1, 2, 1, 255, kAny, 0, 0, 0, nullptr, 26},
        {"# with too few characters is ignored", T, "*00820#", "008=A", 5, 0x40, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, nullptr, 26},
        {"column digit", nullptr, "*679120", "679=1-A", 7, 0x40, 1, 1, kAny, kAny, kAny, 1, 0, 0,
         nullptr, 26},
        {"column digit fills the field", T, "*008202122", "008=ABC", 7, 0x42, 1, 1, 2, kAny, kAny,
         0, 0, 0, nullptr, 26},
        {"# when full stores", nullptr, "*72112021222324252627#", "721=1-ABCDEFGHP", 15, 0x20, 1, 2,
         1, 255, kAny, 0, 0, 0, nullptr, 26},
        // 0x50-0x54
        {"first address digit", nullptr, "*0230", "023=0", 5, 0x51, 1, 1, kAny, kAny, 4, 1, 0, 0,
         &MemoryAllowed},
        {"first address letter", nullptr, "*023F", "023=F", 5, 0x51, 1, 1, kAny, kAny, 4, 1, 0, 0,
         &MemoryAllowed},
        {"restart before the address", nullptr, "*023r", "023=", 4, 0x50, 1, 1, kAny, kAny, kAny,
         kAny, 0, 0, &MemoryAllowed},
        {"address digit", nullptr, "*02300", "023=00", 6, 0x51, 1, 1, kAny, kAny, kAny, 2, 0, 0,
         &MemoryAllowed},
        {"address letter", nullptr, "*0230A", "023=0A", 6, 0x51, 1, 1, kAny, kAny, kAny, 2, 0, 0,
         &MemoryAllowed},
        {"eighth digit views", nullptr, "*02300100001", "023=00100001 5A", 15, 0x52, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"eighth digit views for an edit", nullptr, "*02400100001", "024=00100001 5A-", 16, 0x52, 1,
         1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"restart during the address", nullptr, "*0230010r", "023=", 4, 0x50, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"value digit", nullptr, "*024001000011", "024=00100001 5A-1", 17, 0x53, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"value letter", nullptr, "*02400100001E", "024=00100001 5A-E", 17, 0x53, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"value digit on a view is ignored", nullptr, "*023001000011", "023=00100001 5A", 15, 0x52,
         1, 1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"next after a view", nullptr, "*02300100000n", "023=00100001 5A", 15, 0x52, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"previous after a view", nullptr, "*02300100001p", "023=00100000 3C", 15, 0x52, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"restart after a view", nullptr, "*02300100001r", "023=", 4, 0x50, 1, 1, kAny, kAny, kAny,
         kAny, 0, 0, &MemoryAllowed},
        {"second value digit", nullptr, "*0240010000112", "024=00100001 5A-12", 18, 0x54, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"next during a value", nullptr, "*024001000001n", "024=00100001 5A-", 16, 0x52, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"previous during a value", nullptr, "*024001000011p", "024=00100000 3C-", 16, 0x52, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"restart during a value", nullptr, "*024001000011r", "024=", 4, 0x50, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"# writes the value", nullptr, "*02400100001A5#", "024=00100001 A5-", 16, 0x52, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"next with a full value", nullptr, "*02400100000A5n", "024=00100001 5A-", 16, 0x52, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"previous with a full value", nullptr, "*02400100001A5p", "024=00100000 3C-", 16, 0x52, 1,
         1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"restart with a full value", nullptr, "*02400100001A5r", "024=", 4, 0x50, 1, 1, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        // 0x60-0x62
        {"repeat digit", T, "*0041", "004=1", 5, 0x60, 1, 1, kAny, kAny, 4, 1},
        {"repeat digit fills the field", T, "*00412", "004=12", 6, 0x62, 1, 1},
        {"repeat # with nothing: show", T, "*004#", "004=1c", 6, 0x61, 1, 1, kAny, 255},
        {"repeat # stores", T, "*0041#", "004=1P", 6, 0x60, 1, 2, kAny, 255, kAny, 0},
        {"repeat backspace", T, "*0041<", "004=", 4, 0x60, 1, 1, kAny, kAny, kAny, 0},
        {"repeat # shows the next", T, "*004##", "004=1c", 6, 0x61, 1, 1, kAny, 255},
        {"repeat # when full stores", T, "*00412#", "004=12P", 7, 0x60, 1, 2, kAny, 255, kAny, 0},
        {"repeat backspace when full", T, "*00412<", "004=1", 5, 0x60, 1, 1, kAny, kAny, kAny, 1},
        // 0x70-0x73
        {"choice digit", nullptr, "*0070", "007=0", 5, 0x70, 1, 1, 1, kAny, kAny, 1},
        {"choice digit fills", nullptr, "*00709", "007=09", 6, 0x71, 1, 1, 2, kAny, kAny, 0},
        {"choice backspace", nullptr, "*0070<", "007=", 4, 0x70, 1, 1, 1, kAny, kAny, 0},
        {"choice # 00: clear prompt", nullptr, "*00700#", kClearPrompt, 16, 0x72, 1, 1},
        {"choice # 99: reset prompt", nullptr, "*00799#", kResetPrompt, 17, 0x72, 1, 1},
        {"choice # other: refused", nullptr, "*00712#", "--P", 0, 0x00, 1, kAny},
        {"choice backspace when full", nullptr, "*00709<", "007=0", 5, 0x70, 1, 1, 1, kAny, kAny,
         1},
        {"answer 1", nullptr, "*00700#1", kClearPrompt + " 1", 17, 0x73, 1, 1, 3, kAny, kAny, 0},
        {"answer 0", nullptr, "*00799#0", kResetPrompt + " 0", 18, 0x73, 1, 1, 3, kAny, kAny, 0},
        {"answer 5 ignored", nullptr, "*00700#5", kClearPrompt, 16, 0x72, 1, 1, 2},
        {"answer #: stored", nullptr, "*00700#1#", kClearPrompt + " 1P", 18, 0x00, 1, 1},
        {"answer #: refused", nullptr, "*00700#1#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny,
         1},
        {"answer backspace", nullptr, "*00700#1<", kClearPrompt, 16, 0x72, 1, 1, 2, kAny, kAny, 0},
        // 0xA0-0xA3
        {"setting digit", nullptr, "*93611", "9361=1", 6, 0xA1, 1, 1, 2, kAny, kAny, 0},
        {"setting # shows first", nullptr, "*9361#", "9361=1c", 5, 0xA0, 1, 1, kAny, kAny, kAny, 0,
         0, 0, &ShowsWithMark},
        {"setting digit after the show", nullptr, "*9361#0", "9361=0", 6, 0xA1, 1, 1, 2, kAny, kAny,
         0, 0, 0, &ShowsWithMark},
        {"setting # show refused", nullptr, "*9361#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny,
         kAny, 0, 1},
        {"setting prompt", nullptr, "*93611#", "9361=1 Y:1/N:0", 14, 0xA2, 1, 1},
        {"setting prompt, digit not 0 or 1", nullptr, "*93612#", "--P", 0, 0x00, 1, kAny},
        {"setting answer", nullptr, "*93611#1", "9361=1 Y:1/N:0 1", 16, 0xA3, 1, 1, 3, kAny, kAny,
         0},
        {"setting answer 4 ignored", nullptr, "*93611#4", "9361=1 Y:1/N:0", 14, 0xA2, 1, 1, 2},
        {"setting # stores", nullptr, "*93611#1#", "9361=1P", 7, 0x00, 1, 2},
        {"setting # drops", nullptr, "*93610#0#", "   =", 0, 0x10, 1, 1},
        {"setting # refused", nullptr, "*93611#1#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny,
         1},
        {"setting # read back different", nullptr, "*93611#1#", "--c", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 2},
    };
    // The memory cases depend on MemoryAllowed. Without it, the eighth address digit ends in
    // "--P", as "a terminal not allowed" shows in Walks.
    RunKeySequences(cases);
}

// With these bytes, Walks expects viewing to be allowed.
void SecondViewerOnly(ProgrammingState& state) {
    // Sets the work-area bytes first; the two lines below then overwrite the permission byte that
    // MemoryAllowed set.
    MemoryAllowed(state);
    *state.image.BlockByte(3, 42) = 2;
    *state.image.BlockByte(3, 43) = 1;
}

// With these bytes, both view and edit end in "--P".
void OtherViewersOnly(ProgrammingState& state) {
    // Same work-area bytes, so any difference from SecondViewerOnly comes only from the two bytes
    // below.
    MemoryAllowed(state);
    *state.image.BlockByte(3, 42) = 2;
    *state.image.BlockByte(3, 43) = 3;
}

// With this byte set, *007 choice 00 shows "CLR" instead of kClearPrompt's bytes. Choice 99 is
// unchanged.
void LatinPrompts(ProgrammingState& state) {
    *state.image.BlockByte(55, 11) = 0x80;
}
// Every bit except 0x80 is set, and the prompt stays kClearPrompt. In these cases, only the top
// bit switches the word.
void OtherBitsOfThePromptByte(ProgrammingState& state) {
    *state.image.BlockByte(55, 11) = 0x7F;
}

// Longer walks through the states of the special kinds: counts, windows, refusals and the way
// back to the start of an entry.
TEST(SpecialEntryKindsCheck, Walks) {
    // Longer key runs through several states. Repeated *004 has a re-entry of 3, so "*0041#2#3#"
    // ends in 0x00 after the third store, while two stores leave it waiting in 0x60. In the memory
    // cases, the work area covers 00100000 to 001002DF; the device window covers FFF02000 to
    // FFF02FFF, reads 00 and does not keep written values. Addresses outside both are refused.
    const KeySequence cases[] = {
        // Repeated entries, three of them.
        {"three stores end the entry", T, "*0041#2#3#", "004=3P", 6, 0x00, 1, 2},
        {"two stores wait for the third", T, "*0041#2#", "004=2P", 6, 0x60, 1, 2, kAny, 255},
        {"three shows end the entry", T, "*004###", "004=1c", 6, 0x00, 1, 1},
        {"a digit after a show is refused", T, "*004#1", "004=1c", 6, 0x61, 0, 0},
        {"# with nothing after a store", T, "*0041##", "004=1P", 6, 0x60, 1, 1, kAny, 255},
        {"backspace after a store does nothing", T, "*0041#<", "004=1P", 6, 0x60, 1, 1, kAny, 255},
        {"backspace after the cut", T, "*0041#2<", "004=", 4, 0x60, 1, 1, kAny, 0, 4, 0},
        {"a new entry counts from 0", T, "*0041#2#*0041#2#", "004=2P", 6, 0x60, 1, 2},
        {"store refused", T, "*0041#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 1},
        {"show refused", T, "*004#", "--c", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny, 0, 2},
        {"too few digits", T, "*00915#", "009=1-5", 7, 0x60, 1, 1, kAny, kAny, 6, 1},
        {"after the key field, a store", T, "*009156#", "009=1-56P", 9, 0x60, 1, 2, kAny, 255, 6,
         0},
        {"the next entry keeps the key field", T, "*009156#7", "009=1-7", 7, 0x60, 1, 1, kAny, 0, 6,
         1},
        {"two entries end it", T, "*009156#78#", "009=1-78P", 9, 0x00, 1, 2},
        {"a full field ends with #", T, "*0091567#", "009=1-567P", 10, 0x60, 1, 2},
        {"a show after the key field", T, "*0091#", "009=1-1c", 8, 0x61, 1, 1, kAny, 255},
        {"a show and then the end", T, "*0091##", "009=1-1c", 8, 0x00, 1, 1},
        // Show with a follow-up.
        {"follow-up until the handler is done", T, "*003###", "003=1c", 6, 0x20, 1, 1, 0, 255, kAny,
         kAny, 0, 0, &FollowUpTwice},
        {"no follow-up asked", T, "*003#", "003=1c", 6, 0x20, 1, 1, 0, 255},
        // Characters by code.
        {"after a store the key field is typed again", nullptr, "*67912021#2", "679=2-", 6, 0x40, 1,
         1, 2, 0, 4, kAny, 0, 0, nullptr, 26},
        {"twelve characters fill *679", nullptr, "*6791202122232425262728293031#",
         "679=1-ABCDEFGHIJKLP", 19, 0x20, 1, 2, 1, 255, kAny, kAny, 0, 0, nullptr, 26},
        {"the stored text is refused", nullptr, "*67912021#", "--P", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 1},
        {"the full text is refused", nullptr, "*72112021222324252627#", "--c", 0, 0x00, 1, kAny,
         kAny, kAny, kAny, kAny, 2},
        {"the show is refused", nullptr, "*6791#", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny, kAny,
         0, 1},
        {"a show with 20 characters", nullptr, "*6791#", "679=1-12345678901234567890", 26, 0x20, 1,
         1, 1, 255, kAny, kAny, 0, 0, &ShowsTwenty},
        {"no field kept after a show", T, "*008#", "008=1c", 6, 0x00, 1, 1},
        {"no field kept after a store", T, "*0082021#", "008=AB P", 8, 0x00, 1, 2},
        {"no field kept after a full text", T, "*008202122#", "008=ABCP", 8, 0x00, 1, 2},
        // Memory view and edit: terminals and windows.
        {"a terminal not allowed", nullptr, "*02300100000", "--P", 0, 0x00, 1, kAny},
        {"the second allowed terminal", nullptr, "*02300100000", "023=00100000 3C", 15, 0x52, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &SecondViewerOnly},
        {"other terminals allowed", nullptr, "*02300100000", "--P", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 0, 0, &OtherViewersOnly},
        {"an edit checks the terminal too", nullptr, "*02400100000", "--P", 0, 0x00, 1, kAny, kAny,
         kAny, kAny, kAny, 0, 0, &OtherViewersOnly},
        {"below the work area", nullptr, "*023000FFFFF", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny,
         kAny, 0, 0, &MemoryAllowed},
        {"last byte of the work area", nullptr, "*023001002DF", "023=001002DF 77", 15, 0x52, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"past the work area", nullptr, "*023001002E0", "--P", 0, 0x00, 1, kAny, kAny, kAny, kAny,
         kAny, 0, 0, &MemoryAllowed},
        {"below the device window", nullptr, "*023FFF01FFF", "--P", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"first byte of the device window", nullptr, "*023FFF02000", "023=FFF02000 00", 15, 0x52, 1,
         1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"last byte of the device window", nullptr, "*023FFF02FFF", "023=FFF02FFF 00", 15, 0x52, 1,
         1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"past the device window", nullptr, "*023FFF03000", "--P", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"next past the work area", nullptr, "*023001002DFn", "--P", 0, 0x00, 1, kAny, kAny, kAny,
         kAny, kAny, 0, 0, &MemoryAllowed},
        {"previous before the work area", nullptr, "*02400100000p", "--P", 0, 0x00, 1, kAny, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"next past the device window", nullptr, "*024FFF02FFFn", "--P", 0, 0x00, 1, kAny, kAny,
         kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"next within the device window", nullptr, "*024FFF02AFFn", "024=FFF02B00 00-", 16, 0x52, 1,
         1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"the device window keeps nothing", nullptr, "*024FFF02000A5#", "024=FFF02000 00-", 16,
         0x52, 1, 1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"a written byte is viewed", nullptr, "*02400100002A5#*02300100002", "023=00100002 A5", 15,
         0x52, 1, 1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"a second value after a write", nullptr, "*02400100001A5#B6#", "024=00100001 B6-", 16,
         0x52, 1, 1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        {"a new address after a restart", nullptr, "*02300100000r001002DF", "023=001002DF 77", 15,
         0x52, 1, 1, kAny, kAny, kAny, kAny, 0, 0, &MemoryAllowed},
        // The confirmed choice and the confirmed setting.
        {"choice 99 answered 0 is stored", nullptr, "*00799#0#", kResetPrompt + " 0P", 19, 0x00, 1,
         1},
        {"the answer taken back and given again", nullptr, "*00700#1<0#", kClearPrompt + " 0P", 18,
         0x00, 1, 1},
        {"back from the prompt word is refused", nullptr, "*00700#<", kClearPrompt, 16, 0x72, 0, 0},
        {"the clear word in Latin letters", nullptr, "*00700#", "007=CLR Y:1/N:0", 16, 0x72, 1, 1,
         kAny, kAny, kAny, kAny, 0, 0, &LatinPrompts},
        {"the other bits leave katakana", nullptr, "*00700#", kClearPrompt, 16, 0x72, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &OtherBitsOfThePromptByte},
        {"the reset word has no Latin form", nullptr, "*00799#", kResetPrompt, 17, 0x72, 1, 1, kAny,
         kAny, kAny, kAny, 0, 0, &LatinPrompts},
        {"the setting 0", nullptr, "*93610#1#", "9361=0P", 7, 0x00, 1, 2},
        {"the setting 0 prompts", nullptr, "*93610#", "9361=0 Y:1/N:0", 14, 0xA2, 1, 1},
        {"the setting 9 is refused", nullptr, "*93619#", "--P", 0, 0x00, 1, kAny},
        {"the setting after its show", nullptr, "*9361#1#1#", "9361=1P", 7, 0x00, 1, 2, kAny, kAny,
         kAny, kAny, 0, 0, &ShowsWithMark},
        {"the setting dropped, then a new command", nullptr, "*93611#0#002", "002=", 4, 0x30, 1, 1},
        {"# at once after the setting digit's prompt", nullptr, "*93611##", "9361=1 Y:1/N:0", 14,
         0xA2, 0, 0},
    };
    // The entries are independent, so adding one does not change any other.
    RunKeySequences(cases);
}

// Checks what the fake store handler receives, not just the display.
TEST(SpecialEntryKindsCheck, WhatTheHandlersAreGiven) {
    {
        // No table argument, so *007 and *9361 come from the built-in commands.
        KeypadDriver keypad;
        keypad.Type("*00700#1#");
        // Exactly one store for a confirmed choice.
        ASSERT_EQ(Fake().store_lines.size(), 1u);
        // Each prompt is 15 characters, so the first 17 characters are the prompt plus " 1". This
        // shows the store gets the whole prompt line with the answer.
        EXPECT_EQ(Fake().store_lines[0].substr(0, 17), kClearPrompt + " 1");
    }
    {
        KeypadDriver keypad;
        keypad.Type("*93610#1#");
        ASSERT_EQ(Fake().store_lines.size(), 1u);
        // "9361=" is five characters, so the first six must end with the setting digit 0. A
        // confirmed 0 is stored.
        EXPECT_EQ(Fake().store_lines[0].substr(0, 6), "9361=0");
    }
    {
        KeypadDriver keypad;
        keypad.Type("*93611#0#");
        // Answering 0 to the setting prompt drops the entry, so the store handler is never called.
        EXPECT_TRUE(Fake().store_lines.empty());
    }
    {
        KeypadDriver keypad;
        // The address check uses the state before typing, so the permission must be set before
        // Type.
        MemoryAllowed(keypad.state());
        // Writes 0x9C to 001002DF, the last byte of the work area.
        keypad.Type("*024001002DF9C#");
        // The work-area array and ReadMaintenanceByte at kWorkAreaLast must both see the new byte.
        EXPECT_EQ(keypad.state().keypad.maintenance_memory.work_area[kWorkAreaSize - 1], 0x9C);
        EXPECT_EQ(ReadMaintenanceByte(keypad.state(), kWorkAreaLast), 0x9C);
        // A memory write goes into maintenance memory directly and never through the store
        // handler.
        EXPECT_TRUE(Fake().store_lines.empty());
    }
}

// Only the eighth address digit asks whether the terminal may view; writing and stepping to the
// next or previous address check the windows alone.
TEST(SpecialEntryKindsCheck, OnlyTheViewChecksTheTerminal) {
    // The three operations that act on a byte already viewed: write, next address and previous
    // address.
    const char* const steps[] = {"A5#", "n", "p"};
    for (const char* step : steps) {
        // Each step runs on its own driver, so a failure names the step that caused it.
        SCOPED_TRACE(step);
        KeypadDriver keypad;
        MemoryAllowed(keypad.state());
        // The permission check passes here because MemoryAllowed ran first. The terminal views
        // 00100001 for an edit.
        keypad.Type("*02400100001");
        // ASSERT so that the permission change below happens only once the byte is shown.
        ASSERT_EQ(keypad.record().state, kStateMemoryShown);
        *keypad.state().image.BlockByte(3, 42) = 9;
        // The permission byte has just been changed, but the step must still act inside the work
        // area.
        keypad.Type(step);
        EXPECT_EQ(keypad.record().state, kStateMemoryShown);
        EXPECT_EQ(keypad.Line().substr(0, 4), "024=");
        // 16 is the length of "024=00100001 xx-", the line shown after a view for edit.
        EXPECT_EQ(keypad.record().line.Cursor(), 16);
    }
}

// The 100 display characters of the two-digit codes.
TEST(SpecialEntryKindsCheck, CharacterCodes) {
    // Zero-filled, so any code the loops below skip would expect byte 0.
    std::array<unsigned char, 100> expected{};
    // Codes 0-9 show '0'-'9'.
    for (int c = 0; c <= 9; ++c) expected[c] = static_cast<unsigned char>('0' + c);
    const char punctuation[] = " -#,*/:=";
    // Codes 10-17 map one by one onto the eight punctuation characters of this string; the loop
    // does not read its terminating null.
    for (int c = 10; c <= 17; ++c) expected[c] = static_cast<unsigned char>(punctuation[c - 10]);
    expected[18] = 0xA7;
    expected[19] = 0xA8;
    // Codes 20-45 show 'A'-'Z'. This matches "2021" showing "AB" in the other tests.
    for (int c = 20; c <= 45; ++c) expected[c] = static_cast<unsigned char>('A' + c - 20);
    // Codes 46-49 take consecutive byte values from 0xAC to 0xAF.
    for (int c = 46; c <= 49; ++c) expected[c] = static_cast<unsigned char>(0xAC + c - 46);
    // Codes 50-96 take 47 consecutive byte values from 0xB1 to 0xDF.
    for (int c = 50; c <= 96; ++c) expected[c] = static_cast<unsigned char>(0xB1 + c - 50);
    expected[97] = 0xA9;
    expected[98] = 0xAA;
    expected[99] = 0xAB;
    for (int code = 0; code < 100; ++code) {
        KeypadDriver keypad;
        // The key field 1 is followed by the code as two digits. For example, code 7 types
        // "*721107" and code 45 types "*721145".
        const std::string keys = "*7211" + std::to_string(code / 10) + std::to_string(code % 10);
        keypad.Type(keys);
        const TerminalRecord& r = keypad.record();
        // "721=1-" fills columns 0-5, so the first character lands in column 6.
        EXPECT_EQ(static_cast<unsigned char>(r.line.At(6)), expected[code]) << code;
        EXPECT_EQ(r.line.Cursor(), 7) << code;
        // After one character the terminal is back waiting for a row digit, so the cursor is at 7.
        EXPECT_EQ(r.state, kStateCharacterRow) << code;
    }
}

}  // namespace
}  // namespace qzs
