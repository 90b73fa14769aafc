/*
 * Fills the command sheet for one command group by pressing each catalogue entry's keys and
 * reading the display. It replays a sheet by pressing the printed keys with the sheet's values put
 * into their blanks. Both walk the group's run of the catalogue and line i of state.sheet_lines
 * together under the state's lock, so a replay reads values from lines laid out in the listing's
 * order. The remaining functions copy sheet lines out and convert between 4-bit codes and the
 * characters of the sheet, speed-dial and hex tables, between line codes and line numbers, and
 * from short decimal text.
 */
#include "settings/sheet_lines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "programming/key_assignment.h"
#include "programming/state.h"
#include "programming/terminal.h"
#include "settings/command_bridge.h"

namespace qzs {
namespace {

constexpr SheetCatalogueEntry kCatalogue[] = {
#include "sheet_catalogue_data.inc"
};
// kGroupFirst[g] is the first catalogue entry of group g and kGroupFirst[g + 1] ends its run, so
// the eleventh entry closes group 9.
constexpr std::array<std::size_t, 11> kGroupFirst{QZS_SHEET_GROUP_FIRST};

// The bounds ApplyDeferredKeyAssignment checks: telephones 1-64, keys 1-32, codes below 1000.
constexpr std::size_t kNoticeTelephones = 64;
constexpr std::size_t kNoticeKeys = 32;
constexpr unsigned kNoticeCodeLimit = 1000;

// Code, hex letter, display character of the hex table, of the speed-dial table.
struct DigitRow {
    char hex;
    char sheet;
    char speed_dial;
};
// Rows are indexed by the 4-bit code. Code 0 shows as a blank, code 10 ('A') shows as '0', and
// code 14 ('E') is 'H' on the sheet but '-' in speed dial.
constexpr std::array<DigitRow, 16> kDigitRows{{{'0', ' ', ' '},
                                               {'1', '1', '1'},
                                               {'2', '2', '2'},
                                               {'3', '3', '3'},
                                               {'4', '4', '4'},
                                               {'5', '5', '5'},
                                               {'6', '6', '6'},
                                               {'7', '7', '7'},
                                               {'8', '8', '8'},
                                               {'9', '9', '9'},
                                               {'A', '0', '0'},
                                               {'B', '*', '*'},
                                               {'C', '#', '#'},
                                               {'D', 'P', 'P'},
                                               {'E', 'H', '-'},
                                               {'F', 'M', 'M'}}};

std::span<const SheetCatalogueEntry> Run(char group) {
    // Any character outside '0'-'9' gives an empty run, so nothing is listed or replayed.
    if (group < '0' || group > '9') return {};
    const auto g = static_cast<std::size_t>(group - '0');
    return std::span<const SheetCatalogueEntry>(kCatalogue + kGroupFirst[g],
                                                kCatalogue + kGroupFirst[g + 1]);
}

void CopyText(SheetLine& line, std::size_t column, std::size_t width, std::string_view text) {
    // Copies at most width characters and pads nothing, so the rest of the field keeps what the
    // line held; ListCommandGroup blanks the lines first.
    const std::size_t n = std::min(width, text.size());
    std::copy_n(text.begin(), n, line.begin() + static_cast<std::ptrdiff_t>(column));
}

// The display text between the last '-' or '=' before the first 'c' and that 'c'. A 'c' with no
// mark before it on the display leaves the value blank: what precedes it is the command number
// and its fields, not a value.
std::string_view ValueOfDisplay(std::string_view display) {
    // Example: in "12-34c" the 'c' is at 5, the walk back stops after the '-' at 2, and the value
    // is "34".
    const std::size_t c = display.find('c');
    if (c == std::string_view::npos) return {};
    // Walked back by hand: a search for either of two characters asks the library once per
    // character, and a saved file lists every command.
    std::size_t value = c;
    while (value > 0 && display[value - 1] != '-' && display[value - 1] != '=') --value;
    if (value == 0) return {};
    return display.substr(value, c - value);
}

std::vector<SheetLine> CopyUntilBlank(ProgrammingState& state, bool key_sheet) {
    ApplicationLock::Guard guard(state.lock);
    std::vector<SheetLine> lines;
    const std::size_t count = key_sheet ? kKeySheetLineCount : kSheetLineCount;
    for (std::size_t i = 0; i < count; ++i) {
        const SheetLine& line = key_sheet ? state.key_sheet_lines[i] : state.sheet_lines[i];
        // Stops at the first line whose first column is blank, so later lines are not copied even
        // when filled.
        if (line[0] == ' ') break;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::span<const SheetCatalogueEntry> CommandSheetCatalogue(int group) {
    return Run(static_cast<char>('0' + group));
}

int ListCommandGroup(ProgrammingState& state, char group) {
    // A group outside '0'-'9' answers 3 before the lock is taken, with the sheet left as it was.
    if (group < '0' || group > '9') return 3;
    ApplicationLock::Guard guard(state.lock);
    // Line i of the sheet holds catalogue entry i of the group, the order ReplayCommandGroup
    // relies on when it reads the values back.
    state.sheet_lines.Blank();
    std::size_t i = 0;
    for (const SheetCatalogueEntry& entry : Run(group)) {
        SheetLine& line = state.sheet_lines[i];
        const std::string_view key(entry.key);
        CopyText(line, kSheetKeyColumn, kSheetKeyWidth, key);
        // The keys go in under the lock this listing holds, the display read after the last.
        const auto display = PressKeysLocked(state, key);
        // The whole display goes in at the display column; the value column is then cut from that
        // same display.
        std::copy(display.begin(), display.end(), line.begin() + kSheetDisplayColumn);
        CopyText(line, kSheetValueColumn, kSheetValueWidth,
                 ValueOfDisplay(std::string_view(display.data(), display.size())));
        CopyText(line, kSheetPrintedColumn, kSheetPrintedWidth, entry.printed);
        ++i;
    }
    state.sheet_lines.BlankFrom(i);
    return 0;
}

void ApplyDeferredKeyAssignment(ProgrammingState& state) {
    const KeyInputBlock& input = state.key_input;
    // Only a key-notice outcome with terminal 1-64, key 1-32 and code below 1000 assigns the key;
    // other input is left alone. It takes no lock itself; ReplayCommandGroup calls it under its
    // guard.
    if (input.outcome != kOutcomeKeyNotice) return;
    if (input.notice_terminal < 1 || input.notice_terminal > kNoticeTelephones) return;
    if (input.notice_key < 1 || input.notice_key > kNoticeKeys) return;
    if (input.notice_code >= kNoticeCodeLimit) return;
    AssignKeyClearingDuplicates(state, input.notice_terminal, input.notice_key, input.notice_code);
}

int ReplayCommandGroup(ProgrammingState& state, char group) {
    ApplicationLock::Guard guard(state.lock);
    // Reset before the group check, so a bad group (answer 2) also leaves 0.
    state.replay_rejected_line = 0;
    if (group < '0' || group > '9') return 2;
    std::size_t n = 0;
    for (const SheetCatalogueEntry& entry : Run(group)) {
        SheetLine& line = state.sheet_lines[n];
        std::size_t m = 0;
        // Each blank of the printed text takes the next character of the line's value column.
        // Printed "12  #" with value "5," presses 1, 2, 5 and #, the comma using up the second
        // blank without a key. Blanks past the value width press nothing.
        for (const char c : std::string_view(entry.printed)) {
            if (c != ' ') {
                PressKey(state, static_cast<unsigned char>(c));
                continue;
            }
            if (m >= kSheetValueWidth) continue;
            const char value = line[kSheetValueColumn + m++];
            if (value != ' ' && value != ',') PressKey(state, static_cast<unsigned char>(value));
        }
        const auto display = KeyDisplayBuffer(state);
        std::copy(display.begin(), display.end(), line.begin() + kSheetReplayColumn);
        // Applied after each line, so a key notice from one line's keys is assigned before the
        // next line is pressed.
        ApplyDeferredKeyAssignment(state);
        ++n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view replay(state.sheet_lines[i].data() + kSheetReplayColumn,
                                      kSheetReplayWidth);
        if (replay.find("--P") != std::string_view::npos) {
            state.replay_rejected_line = static_cast<std::int32_t>(i);
            return 1;
        }
    }
    return 0;
}

std::vector<SheetLine> CopySheetLines(ProgrammingState& state) {
    return CopyUntilBlank(state, false);
}

std::vector<SheetLine> CopyKeySheetLines(ProgrammingState& state) {
    return CopyUntilBlank(state, true);
}

char CodeToSheetChar(unsigned code) {
    // The low nibble picks the row, and the High variants use bits 4-7: code 0x3A gives '0' from
    // the low nibble and '3' from the high one.
    return kDigitRows[code & 0x0F].sheet;
}
char HighCodeToSheetChar(unsigned code) {
    return kDigitRows[(code >> 4) & 0x0F].sheet;
}
char CodeToSpeedDialChar(unsigned code) {
    return kDigitRows[code & 0x0F].speed_dial;
}
char HighCodeToSpeedDialChar(unsigned code) {
    return kDigitRows[(code >> 4) & 0x0F].speed_dial;
}
char CodeToHexLetter(unsigned code) {
    return kDigitRows[code & 0x0F].hex;
}
char HighCodeToHexLetter(unsigned code) {
    return kDigitRows[(code >> 4) & 0x0F].hex;
}

unsigned SpeedDialCharToCode(char c) {
    // The first row whose character matches wins; an unknown character gives code 0, the same as a
    // blank.
    for (unsigned code = 0; code < kDigitRows.size(); ++code) {
        if (kDigitRows[code].speed_dial == c) return code;
    }
    return 0;
}
unsigned SpeedDialCharToHighCode(char c) {
    return SpeedDialCharToCode(c) * 16;
}
// Only the uppercase hex column matches: '0'-'9' and 'A'-'F' give 0-15, and anything else gives 0.
unsigned HexLetterToCode(char c) {
    for (unsigned code = 0; code < kDigitRows.size(); ++code) {
        if (kDigitRows[code].hex == c) return code;
    }
    return 0;
}
unsigned HexLetterToHighCode(char c) {
    return HexLetterToCode(c) * 16;
}
unsigned HexLettersToDecimal(char a, char b, char c) {
    // Letters A-F count as digit 0, so '1', 'A', '5' give 105.
    const auto digit = [](char x) {
        const unsigned code = HexLetterToCode(x);
        return code > 9 ? 0u : code;
    };
    return digit(a) * 100 + digit(b) * 10 + digit(c);
}

unsigned LineCodeToNumber(unsigned code) {
    // Codes 1-8 and 37-48 are their own numbers, codes 21-28 become 9-16, and any other code gives
    // 0.
    if ((code >= 1 && code <= 8) || (code >= 37 && code <= 48)) return code;
    if (code >= 21 && code <= 28) return code - 12;
    return 0;
}
unsigned LineNumberToCode(unsigned number) {
    if ((number >= 1 && number <= 8) || (number >= 37 && number <= 48)) return number;
    // Numbers 9-12 become codes 21-24; a number outside 1-12 and 37-48 gives 0.
    if (number >= 9 && number <= 12) return number + 12;
    return 0;
}

unsigned ParseDecimal(std::string_view text) {
    unsigned value = 0;
    // Reads at most four leading digits and stops at the first non-digit: "12a4" gives 12,
    // "123456" gives 1234, and empty text gives 0.
    for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

}  // namespace qzs
