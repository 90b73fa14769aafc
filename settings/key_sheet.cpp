/*
 * Lays the button assignments of ten telephones out as the lines of a key sheet, and reads such
 * lines back into the programming image. A fixed catalogue gives each line its key text,
 * "i92=101#01-" for a one-touch key or "i14=101#11-" for a paged button, and a printed pattern
 * with five blanks for the value. BuildKeySheet fills state.key_sheet_lines from it with each
 * button's label and value code (a kind letter and code characters), or a lock text.
 * ApplyKeySheetLines splices each line's value into the pattern, and ApplyKeySheetEntry decodes it
 * into the entry's kind and value bytes or locks the button. Both work under the state's lock, and
 * line i belongs to catalogue entry i.
 */
#include "settings/key_sheet.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "programming/key_layout.h"
#include "programming/port_codecs.h"
#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/sheet_lines.h"

namespace qzs {
namespace {

// The sheet covers these telephones, in this order; the catalogue's order fixes which sheet line
// holds which button in both directions.
constexpr std::array<int, 10> kSheetTelephones{101, 102, 103, 104, 105, 106, 109, 110, 111, 112};
constexpr int kSheetOneTouchKeys = 30;
constexpr int kButtonAssignmentBlock = 168;  // 256 bytes a telephone, 32 a page
constexpr std::size_t kButtonRowBytes = 256;
constexpr std::size_t kButtonPageBytes = 32;
// The blanks after a key in the printed pattern are the slots ApplyKeySheetLines fills from the
// value column.
constexpr std::size_t kValueBlanks = 5;
constexpr std::size_t kFunctionTextBytes = 15;

// 変更不可
constexpr std::string_view kLockedText = "\x95\xcf\x8dX\x95s\x89\xc2";

// The characters of the key digit codes 0-19 ('E' buttons): the code of a character is its index.
constexpr std::string_view kKeyDigitCharacters = " 1234567890*#P-MGHIJ";

// One-touch lines for all telephones come first, then every page and button of each telephone. A
// two-digit button gives three digits after '#' (page 1, button 12 as "112"), which ButtonOf tells
// apart by where the '-' falls.
std::vector<KeySheetEntry> MakeCatalogue() {
    std::vector<KeySheetEntry> entries;
    const auto add = [&](const std::string& key) {
        KeySheetEntry e{};
        std::snprintf(e.key, sizeof e.key, "%s", key.c_str());
        std::snprintf(e.printed, sizeof e.printed, "%s%s", key.c_str(),
                      std::string(kValueBlanks, ' ').c_str());
        entries.push_back(e);
    };
    for (const int t : kSheetTelephones) {
        for (int k = 1; k <= kSheetOneTouchKeys; ++k) {
            add("i92=" + std::to_string(t) + "#" + (k < 10 ? "0" : "") + std::to_string(k) + "-");
        }
    }
    for (const int t : kSheetTelephones) {
        for (unsigned p = 1; p <= kButtonPages; ++p) {
            for (unsigned b = 1; b <= kButtonsPerPage; ++b) {
                add("i14=" + std::to_string(t) + "#" + std::to_string(p) + std::to_string(b) + "-");
            }
        }
    }
    return entries;
}

// The button a key text names: its telephone (1-64), and the one-touch key or page and button.
struct Button {
    unsigned telephone = 0;  // 1-64
    unsigned position = 0;   // the telephone's position code, 1-12 for 101-112
    bool one_touch = false;
    unsigned key = 0;   // one-touch 1-32, or paged button 1-16
    unsigned page = 0;  // 1-8 for paged buttons
    // Index of the '-' that ends the key text; the value starts right after it.
    std::size_t dash = 0;
};

unsigned Digit(char c) {
    // 100 stands for a non-digit so that any number built from it falls outside the ranges
    // ButtonOf checks: "1x" gives 110.
    return c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0') : 100;
}

std::optional<Button> ButtonOf(std::string_view text) {
    if (text.size() < 11 || text[0] != 'i' || text[3] != '=' || text[7] != '#') return std::nullopt;
    const unsigned x = Digit(text[4]);
    const unsigned yy = Digit(text[5]) * 10 + Digit(text[6]);
    if (x < 1 || x > 3 || yy < 1 || yy > 36) return std::nullopt;
    Button b;
    // text[4..6] is a position code X YY: "i92=212#05-" gives (2 - 1) × 36 + 12 = 48, which
    // MapSlotCode turns into the telephone.
    b.position = (x - 1) * 36 + yy;
    b.telephone = MapSlotCode(static_cast<std::uint8_t>(b.position));
    if (b.telephone < 1 || b.telephone > kLockFlagTelephones) return std::nullopt;
    // Only text[1] tells the kinds apart: '9' is a one-touch key, any other letter a paged button.
    if (text[1] == '9') {
        b.one_touch = true;
        b.key = Digit(text[8]) * 10 + Digit(text[9]);
        b.dash = 10;
        if (b.key < 1 || b.key > kOneTouchButtons) return std::nullopt;
    } else {
        b.page = Digit(text[8]);
        if (b.page < 1 || b.page > kButtonPages) return std::nullopt;
        // A one-digit button has its '-' at 10 ("i14=101#15-", page 1 button 5); two button digits
        // end at 11 and need a twelve-character text.
        if (text[10] == '-') {
            b.key = Digit(text[9]);
            b.dash = 10;
        } else {
            if (text.size() < 12) return std::nullopt;
            b.key = Digit(text[9]) * 10 + Digit(text[10]);
            b.dash = 11;
        }
        if (b.key < 1 || b.key > kButtonsPerPage) return std::nullopt;
    }
    if (text[b.dash] != '-') return std::nullopt;
    return b;
}

std::uint8_t* EntryOf(ProgrammingState& state, const Button& b) {
    if (b.one_touch) return KeyEntry(state.image, b.telephone, b.key);
    // A paged entry is two bytes in block 168: telephone 2, page 3, button 4 sits at 256 + 64 + 6
    // = 326.
    return state.image.BlockByte(
        kButtonAssignmentBlock,
        (b.telephone - 1) * kButtonRowBytes + (b.page - 1) * kButtonPageBytes + (b.key - 1) * 2);
}

std::uint32_t& LockFlag(ProgrammingState& state, const Button& b) {
    // Indexed from 0; callers pass only a Button from ButtonOf, whose checks keep the indexes in
    // range.
    return state.one_touch_lock_flags[b.telephone - 1][b.key - 1];
}
std::uint8_t& PagedLockFlag(ProgrammingState& state, const Button& b) {
    return state
        .paged_button_lock_flags[b.telephone - 1][(b.page - 1) * kButtonsPerPage + b.key - 1];
}
bool IsLocked(ProgrammingState& state, const Button& b) {
    return b.one_touch ? LockFlag(state, b) == 1 : PagedLockFlag(state, b) == 1;
}
void SetLocked(ProgrammingState& state, const Button& b, bool locked) {
    if (b.one_touch) {
        LockFlag(state, b) = locked ? 1 : 0;
    } else {
        PagedLockFlag(state, b) = locked ? 1 : 0;
    }
}

std::string TwoDigits(unsigned n) {
    char text[8];
    // Only the last two digits are kept: 7 gives "07", 105 gives "05".
    std::snprintf(text, sizeof text, "%02u", n % 100);
    return text;
}

// Box buttons (kind 13): the '8' form holds data 129-228; 229-255 are '0' and data - 217.
constexpr unsigned kLastBoxEightValue = 228;
constexpr unsigned kBoxZeroBase = 217;

std::string LineCode(unsigned value) {
    const unsigned line = LineCodeToNumber(value);
    return std::string(1, line >= 1 && line <= 48 ? '1' : '0') + TwoDigits(line);
}

bool IsSpeedDialKind(unsigned kind) {
    // True for 11, 27 and so on up to 171, the eleven kinds whose low four bits are 11; ValueCode
    // tests this before its switch.
    return (kind & 0x0F) == 11 && kind <= 171;
}

// The kind letter and code characters of one entry; the letter is a blank for a kind the sheet
// does not know.
std::string ValueCode(unsigned kind, unsigned value) {
    const auto hex2 = [](unsigned v) {
        return std::string{HighCodeToHexLetter(v), CodeToHexLetter(v)};
    };
    if (IsSpeedDialKind(kind)) {
        // The kind's high four bits, then the value's low and high four bits, in the sheet's
        // characters; ApplyKeySheetEntry reads them back in the same order.
        return std::string("1,") + HighCodeToSheetChar(kind) + CodeToSheetChar(value) +
               HighCodeToSheetChar(value);
    }
    switch (kind) {
        case 0:
            return "A," + hex2(value);
        case 10:
            return "F," + LineCode(value);
        case 12:
            return "B," + hex2(value);
        case 13:
            // Values above 128 are written as '8' and value - 129, and read back the same way;
            // 229-255, for which that takes three digits, as '0' and value - 217 (12-38), the
            // text that stores them on the pages and in the transfer files. A line code never
            // writes those: '0' goes only with lines 0 and 49-99.
            if (value > kLastBoxEightValue) return "H,0" + TwoDigits(value - kBoxZeroBase);
            return value > 128 ? "H,8" + TwoDigits(value - 129) : "H," + LineCode(value);
        case 15:
            return std::string("E,") +
                   (value < kKeyDigitCharacters.size() ? kKeyDigitCharacters[value] : ' ');
        case 28:
            // The stored byte as two hex letters: the position of the button's own telephone,
            // which a printed sheet might show instead, would not give the byte back on loading.
            return "G," + hex2(value);
        case 30:
            return "I," + TwoDigits(value);
        case 46:
            return "J," + TwoDigits(value);
        case 62:
            return "K," + TwoDigits(value);
        case 78:
            return "L," + TwoDigits(value);
        case 140:
            return "C,8" + hex2(value);
        case 156:
            return "D,9" + hex2(value);
        // An unknown kind writes no code, leaving the value column blank.
        default:
            return {};
    }
}

unsigned SheetCharToCode(char c) {
    // The inverse of CodeToSheetChar over 0-15; an unknown character reads as 0.
    for (unsigned code = 0; code < 16; ++code) {
        if (CodeToSheetChar(code) == c) return code;
    }
    return 0;
}

void Put(SheetLine& line, std::size_t column, std::size_t width, std::string_view text) {
    // Text longer than width is cut; a shorter one leaves the rest of the field as it was.
    std::copy_n(text.begin(), std::min(width, text.size()),
                line.begin() + static_cast<std::ptrdiff_t>(column));
}

void FormatLine(ProgrammingState& state, SheetLine& line, const KeySheetEntry& entry) {
    const std::string_view key(entry.key);
    Put(line, kSheetKeyColumn, kSheetKeyWidth, key);
    Put(line, kSheetDisplayColumn, kSheetDisplayWidth, key);
    Put(line, kSheetPrintedColumn, kSheetPrintedWidth, entry.printed);
    const std::optional<Button> b = ButtonOf(key);
    if (!b) return;
    // The button's text starts right after the '-' in the display column.
    const std::size_t text_column = kSheetDisplayColumn + b->dash + 1;
    if (IsLocked(state, *b)) {
        // A locked button gets no value code, so its line reads back with a blank letter and
        // ApplyKeySheetEntry locks the button again.
        Put(line, text_column, kSheetDisplayWidth, std::string(kLockedText) + "  c");
        return;
    }
    const std::uint8_t* e = EntryOf(state, *b);
    // The label of the button assignments: 15 characters with the value digits laid over the
    // label, and the 'c'.
    Put(line, text_column, kFunctionTextBytes + 1, KeyAssignmentLabel(e[0], e[1]));
    Put(line, kSheetValueColumn, kSheetValueWidth, ValueCode(e[0], e[1]));
}

}  // namespace

std::span<const KeySheetEntry> KeySheetCatalogue() {
    // Built once, on the first call, and shared by building and applying so both use the same line
    // order.
    static const std::vector<KeySheetEntry> entries = MakeCatalogue();
    return entries;
}

int BuildKeySheet(ProgrammingState& state, int kind) {
    // Any other sheet kind is refused with 3 and nothing is written.
    if (kind != kKeySheetKind) return 3;
    ApplicationLock::Guard guard(state.lock);
    // Blanking first leaves empty the lines past the catalogue and the parts of a line that
    // FormatLine does not write.
    state.key_sheet_lines.Blank();
    std::size_t i = 0;
    for (const KeySheetEntry& entry : KeySheetCatalogue()) {
        FormatLine(state, state.key_sheet_lines[i++], entry);
    }
    return 0;
}

void ApplyKeySheetEntry(ProgrammingState& state, std::string_view text) {
    ApplicationLock::Guard guard(state.lock);
    const std::optional<Button> b = ButtonOf(text);
    if (!b) return;
    // Every entry unlocks the button first. Only a value with an unknown letter, a blank included,
    // locks it again, and then the stored kind and value bytes stay unchanged.
    SetLocked(state, *b, false);
    std::string v(text.substr(b->dash + 1));
    // v holds the letter, the ',' and three code characters; a short text is padded with blanks
    // and a longer one cut to five.
    v.resize(5, ' ');
    const char letter = v[0];
    const auto hex = [](char c) { return HexLetterToCode(c); };
    const auto dec2 = [](char a, char c) {
        return (a >= '0' && a <= '9' && c >= '0' && c <= '9')
                   ? static_cast<unsigned>((a - '0') * 10 + (c - '0'))
                   : 0u;
    };
    unsigned kind = 0;
    unsigned value = 0;
    switch (letter) {
        case 'A':
            break;
        case '0':
        case '1':
            // '0' and '1' are read alike: "1,XYZ" sets kind X × 16 + 11 and value Y + Z × 16.
            kind = SheetCharToCode(v[2]) * 16 + 11;
            value = SheetCharToCode(v[3]) + SheetCharToCode(v[4]) * 16;
            break;
        case 'B':
            kind = 12;
            value = hex(v[2]) * 16 + hex(v[3]);
            break;
        case 'C':
        case 'D':
            kind = letter == 'C' ? 140 : 156;
            // C and D skip v[2], the '8' or '9' written after the ','.
            value = hex(v[3]) * 16 + hex(v[4]);
            break;
        case 'E': {
            kind = 15;
            const std::size_t code = kKeyDigitCharacters.find(v[2]);
            value = code == std::string_view::npos ? 0 : static_cast<unsigned>(code);
            break;
        }
        case 'F':
            kind = 10;
            // The line number's first digit, v[2], is not read.
            value = LineNumberToCode(dec2(v[3], v[4]));
            break;
        case 'G':
            kind = 28;
            value = hex(v[2]) * 16 + hex(v[3]);
            break;
        case 'H':
            kind = 13;
            // "H,805" gives 129 + 5 = 134 and "H,025" gives 217 + 25 = 242; a '0' form outside
            // 12-38, such as "H,000", is read as a line code.
            if (v[2] == '8') {
                value = 129 + dec2(v[3], v[4]);
            } else if (v[2] == '0' && dec2(v[3], v[4]) >= kLastBoxEightValue + 1 - kBoxZeroBase &&
                       dec2(v[3], v[4]) <= 255 - kBoxZeroBase) {
                value = kBoxZeroBase + dec2(v[3], v[4]);
            } else {
                value = LineNumberToCode(dec2(v[3], v[4]));
            }
            break;
        case 'I':
        case 'J':
        case 'K':
        case 'L':
            // I, J, K and L are kinds 30, 46, 62 and 78, sixteen apart.
            kind = 30 + 16 * static_cast<unsigned>(letter - 'I');
            value = dec2(v[2], v[3]);
            break;
        default:
            SetLocked(state, *b, true);
            return;
    }
    std::uint8_t* e = EntryOf(state, *b);
    e[0] = static_cast<std::uint8_t>(kind);
    e[1] = static_cast<std::uint8_t>(value);
}

int ApplyKeySheetLines(ProgrammingState& state, int kind) {
    if (kind != kKeySheetKind) return 3;
    ApplicationLock::Guard guard(state.lock);
    std::size_t n = 0;
    for (const KeySheetEntry& entry : KeySheetCatalogue()) {
        const SheetLine& line = state.key_sheet_lines[n++];
        // A line the sheet does not hold (a shorter file) leaves its button as it is; its blank
        // value would otherwise lock the button.
        if (line[0] == ' ') continue;
        std::string text;
        std::size_t m = 0;
        // printed is the key and five blanks, so each blank takes the next value-column character:
        // "i92=101#01-" with "F,105" in the value column becomes "i92=101#01-F,105".
        for (const char c : std::string_view(entry.printed)) {
            text.push_back(c == ' ' && m < kSheetValueWidth ? line[kSheetValueColumn + m++] : c);
        }
        ApplyKeySheetEntry(state, text);
    }
    return 0;
}

}  // namespace qzs
