#include "settings/forms/form_field.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "base/cp932.h"
#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/command_strings.h"
#include "settings/forms/settings_pages.h"
#include "settings/speed_dial.h"
#include "settings/text_codecs.h"

namespace qzs {
namespace {

constexpr std::size_t kRowPrefixReach = 15;  // a row prefix ends at an "n" this close to the start

// The byte length of the Shift-JIS character at i (1 or 2).
std::size_t CharacterWidth(std::string_view text, std::size_t i) {
    return IsSjisLeadByte(static_cast<std::uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// "192.168.1.50" as the twelve digits an address field holds ("192168001050"); none for
// anything else.
std::optional<std::string> DottedAddress(std::string_view text) {
    std::string out;
    int parts = 0;
    std::size_t p = 0;
    while (p <= text.size()) {
        const std::size_t dot = std::min(text.find('.', p), text.size());
        const std::string_view part = text.substr(p, dot - p);
        if (part.empty() || part.size() > 3 || !AllDigits(part)) return std::nullopt;
        out += std::string(3 - part.size(), '0');
        out += part;
        ++parts;
        p = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return out;
}

// The keys a value is typed with. The blank of the form's padding is none: the keypad passes
// over it, so a blank typed between digits would join them and one in a row would move the
// digits after it into the next field. Nor are '*' and '#': in every entry the keypad takes '*'
// as the start of a new command and '#' as the end of the field, so that "*0020" in a field
// would store *002 and leave the field's own entry as it was.
constexpr std::string_view kKeypadCharacters = "0123456789ABCDEF";

bool IsFormDelimiter(char c) {
    return c == '_' || c == 's' || c == 'n';
}

// The characters a stored telephone number is made of.
constexpr std::string_view kNumberCharacters = "1234567890*#P-M";

// The first character of text (one or two bytes) at or after i.
std::string CharacterAt(std::string_view text, std::size_t i) {
    return std::string(text.substr(i, CharacterWidth(text, i)));
}

// Whether "&#" at i begins a character reference ("&#134071;", "&#x20BB7;"); its length.
std::size_t CharacterReference(std::string_view text, std::size_t i) {
    if (text.substr(i, 2) != "&#") return 0;
    std::size_t p = i + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex) ++p;
    const std::size_t digits = p;
    while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])) != 0 &&
           (hex || std::isdigit(static_cast<unsigned char>(text[p])) != 0)) {
        ++p;
    }
    if (p == digits || p >= text.size() || text[p] != ';') return 0;
    return p + 1 - i;
}

std::string Cut(std::string_view text) {
    return std::string(text.substr(0, kFormSlotBytes));
}

// A record's field up to its first NUL, cut as a slot is, written into the slot's own buffer.
void AssignField(std::string& slot, const char* field, std::size_t size) {
    const auto length = static_cast<std::size_t>(std::find(field, field + size, '\0') - field);
    slot.assign(field, std::min(length, kFormSlotBytes));
}

void FillFromRecord(const SpeedDialRecord& record,
                    std::array<std::string, kFormFetchSlots>& slots) {
    AssignField(slots[0], record.number.data(), record.number.size());
    AssignField(slots[1], record.kanji.data(), record.kanji.size());
    AssignField(slots[2], record.kana.data(), record.kana.size());
}

int ShowValues(ProgrammingState& state, std::string_view name,
               std::array<std::string, kFormFetchSlots>& slots) {
    const std::string command = BuildShowCommand(name);
    if (command.size() > kCommandLimit) return -1;
    std::string text;
    const int count = RunCommandForValues(state, 1, command, text);
    if (count < 0) return -1;
    if (text.starts_with('c') || text.empty() || text == ",,c") {
        slots[0].clear();
        return count;
    }
    std::size_t p = 0;
    for (std::size_t k = 0; k < kFormFetchSlots; ++k) {
        const std::size_t q = text.find_first_of(",c", p);
        const std::string_view piece = std::string_view(text).substr(p, q - p);
        if (piece.empty()) break;
        slots[k] = Cut(piece);
        if (q == std::string::npos || text[q] == 'c') break;
        p = q + 1;
    }
    return count;
}

int ButtonValues(ProgrammingState& state, std::string_view name,
                 std::array<std::string, kFormFetchSlots>& slots) {
    std::string label;
    std::string code;
    if (!GetKeyAssignmentText(state, name, label, code)) return -1;
    if (!label.empty()) label.pop_back();  // the closing "c"
    if (name.starts_with("i92")) {
        if (code.starts_with('0')) code[0] = '1';
        if (code.starts_with('B')) code.clear();
        slots[0] = code.substr(0, 1);
        slots[1] = code.size() > 2 ? code.substr(2, 3) : std::string();
        slots[2] = Cut(label);
        return 3;
    }
    if (name.starts_with("i14")) {
        if (code.size() > 1) code[1] = '_';
        slots[0] = code.substr(0, 5);
        slots[1] = Cut(label);
        return 2;
    }
    return -1;
}

int SpeedDialValues(ProgrammingState& state, std::string_view name,
                    std::array<std::string, kFormFetchSlots>& slots) {
    SpeedDialRecord record;
    const bool staged = state.duplicate_check_flag == 1;
    if (const std::optional<int> row = SystemRowOf(name)) {
        const int read = staged ? GetStagedSystemSpeedDial(state, *row, record)
                                : GetSystemSpeedDial(state, *row, record);
        if (read == 0) return -1;
        FillFromRecord(record, slots);
        slots[3].assign({'0', record.group});
        return 4;
    }
    const std::optional<std::pair<int, int>> row = TelephoneRowOf(name);
    if (!row) return -1;
    const int read = staged ? GetStagedTelephoneSpeedDial(state, row->first, row->second, record)
                            : GetTelephoneSpeedDial(state, row->first, row->second, record);
    if (read == 0) return -1;
    FillFromRecord(record, slots);
    return 3;
}

}  // namespace

bool AllDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, IsDecimalDigit);
}

std::optional<int> ThreeDigits(std::string_view text) {
    if (text.size() < 3 || !AllDigits(text.substr(0, 3))) return std::nullopt;
    return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

std::string ZeroPadded(int value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

FormFieldKind FieldKindOf(std::string_view name) {
    if (name.empty()) return FormFieldKind::kNone;
    switch (name[0]) {
        case 'h':
            return name.find('n') != std::string_view::npos ? FormFieldKind::kCommandRow
                                                            : FormFieldKind::kCommand;
        case 'i':
            if (name.starts_with("i92")) return FormFieldKind::kOneTouch;
            if (name.starts_with("i14")) return FormFieldKind::kPaged;
            return FormFieldKind::kNone;
        case 's':
            return FormFieldKind::kSystemRow;
        case 't':
            return FormFieldKind::kTelephoneRow;
        default:
            return FormFieldKind::kNone;
    }
}

std::optional<std::string_view> CommandDigits(std::string_view name) {
    if (!name.starts_with('h')) return std::nullopt;
    std::size_t end = 1;
    while (end < name.size() && !IsFormDelimiter(name[end])) ++end;
    const std::string_view digits = name.substr(1, end - 1);
    if (!AllDigits(digits)) return std::nullopt;
    if (digits.size() == 3 || (digits.size() == 4 && digits[0] == '9')) return digits;
    return std::nullopt;
}

std::optional<std::string> CommandPrefix(std::string_view name) {
    if (!name.starts_with('h')) return std::nullopt;
    std::string text = "*";
    std::size_t p = 1;
    while (p <= name.size()) {
        std::size_t q = p;
        while (q < name.size() && !IsFormDelimiter(name[q])) ++q;
        const std::string_view part = name.substr(p, q - p);
        if (!part.empty() && !AllDigits(part)) return std::nullopt;
        text += part;
        if (q < name.size() && name[q] == 's') text += part;
        if (q >= name.size() || name[q] == 'n') break;
        p = q + 1;
    }
    if (text.size() > kCommandLimit) return std::nullopt;
    return text;
}

std::optional<std::string> OfferedCommandPrefix(std::string_view name) {
    const std::optional<std::string_view> digits = CommandDigits(name);
    if (!digits || !IsOfferedFormCommand(*digits)) return std::nullopt;
    return CommandPrefix(name);
}

std::string BuildShowCommand(std::string_view name) {
    std::string out = "*";
    std::size_t p = 1;
    while (p <= name.size()) {
        const std::size_t q = std::min(name.find_first_of("_sn\" ", p), name.size());
        out += name.substr(p, q - p);
        if (q >= name.size() || name[q] == '"' || name[q] == ' ') {
            out += '#';
            break;
        }
        if (name[q] == 's') out += '#';
        if (name[q] == 'n') {
            out += "##";
            break;
        }
        p = q + 1;
    }
    return out;
}

std::string_view RowPrefix(std::string_view name) {
    const std::size_t n = name.find('n');
    return n != std::string_view::npos && n < kRowPrefixReach ? name.substr(0, n) : name;
}

bool PostReadsField(std::string_view name) {
    switch (FieldKindOf(name)) {
        case FormFieldKind::kNone:
            return false;
        case FormFieldKind::kOneTouch:
            return !name.ends_with("n3");
        case FormFieldKind::kPaged:
            return !name.ends_with("n2");
        default:
            return true;
    }
}

std::optional<int> SystemRowOf(std::string_view name) {
    if (!name.starts_with('s')) return std::nullopt;
    return ThreeDigits(name.substr(1));
}

std::optional<std::pair<int, int>> TelephoneRowOf(std::string_view name) {
    if (!name.starts_with('t') || name.size() <= 5 || name[4] != '_') return std::nullopt;
    const std::optional<int> telephone = ThreeDigits(name.substr(1));
    const std::optional<int> row = ThreeDigits(name.substr(5));
    if (!telephone || !row) return std::nullopt;
    return std::pair{*telephone, *row};
}

// Commands whose store does more than write the value it shows, so that storing the value an
// entry already shows changes other settings:
//   *030   shows "00" for every key that holds a function other than its own 973, and its form
//          rule writes the posted code into the key directly: a one-touch button of any other
//          kind would become "no function";
//   *082   takes the number out of every other table before it stores it, fills the number
//          record outside the blocks and marks the record modified;
//   *9300  sets the change-notice bits on every store;
//   *9419  sets its change flag, the byte after its table, on every store;
//   *9392  lies in block 85 over bytes that *682-*685, *691 and *692 own (bytes 6, 7, 8 and 13)
//          and first takes its code out of every row: the shared bytes are rewritten with what
//          the code maps to;
//   *165, *166, *619, *9500
//          are rewritten by the form rules before they run (the kind posted as 1, a second half
//          sent without digits after a first half of "0", an extra command that stores the code
//          plus one first), so that what runs is not what the page showed.
// A page posted as it was filled must change nothing, so a field of these commands whose posted
// value is what its entry shows now is not stored; a changed value is stored as typed, and typed
// commands are not touched.
constexpr std::string_view kStoredOnlyWhenChanged[] = {"030",  "082",  "165",  "166", "619",
                                                       "9300", "9392", "9419", "9500"};

bool StoredOnlyWhenChanged(std::string_view name) {
    const std::optional<std::string_view> digits = CommandDigits(name);
    return digits &&
           std::ranges::find(kStoredOnlyWhenChanged, *digits) != std::end(kStoredOnlyWhenChanged);
}

const CommandDescriptor& CommandLayoutOf(ProgrammingState& state, std::string_view name) {
    ApplicationLock::Guard guard(state.lock);
    return ActiveCommandTable(state).At(FindCommandLayout(state, name.substr(1)));
}

std::pair<int, int> DataFieldDigits(const CommandDescriptor& layout, std::size_t k) {
    const auto f = static_cast<unsigned>(layout.KeyFieldCount() + 1 + k);
    return {layout.FieldMinDigits(f), layout.FieldMaxDigits(f)};
}

void AppendDataFields(const CommandDescriptor& layout, std::string& text,
                      std::span<const std::optional<std::string_view>> values) {
    FormatDataFields(text, layout, values);
}

void AppendFieldValue(const CommandDescriptor& layout, std::string& text,
                      std::optional<std::string_view> value) {
    if (layout.DataFieldCount() != 1) return;
    const std::optional<std::string_view> values[] = {value};
    FormatDataFields(text, layout, values);
}

int GetFormFieldValues(ProgrammingState& state, std::string_view name,
                       std::array<std::string, kFormFetchSlots>& slots) {
    ApplicationLock::Guard guard(state.lock);
    if (name.empty()) return -1;
    switch (name[0]) {
        case 'h':
            return ShowValues(state, name, slots);
        case 'i':
            return ButtonValues(state, name, slots);
        case 's':
        case 't':
            return SpeedDialValues(state, name, slots);
        default:
            return -1;
    }
}

// Full-width digits are "\x82\x4F" to "\x82\x58", what a Japanese keyboard types by default.
std::string FoldWideDigits(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t width = CharacterWidth(text, i);
        const auto trail = width == 2 ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        if (width == 2 && static_cast<std::uint8_t>(text[i]) == 0x82 && trail >= 0x4F &&
            trail <= 0x58) {
            out += static_cast<char>('0' + (trail - 0x4F));
        } else {
            out += text.substr(i, width);
        }
        i += width;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// The digits a keypad field of low to high digits is given for an installer's edit, with what
// was done to them noted; none when the value is refused (noted too). The form formats a value
// to the field's width, padding a short one with blanks, which the keypad refuses: a digit
// field never holds a blank, so a short number is the number the installer meant and gets its
// leading zeros, said in the answer, where that cannot change what it names:
//   - numbers, codes, times and ports up to five digits (a right-justified field: one whose
//     least is 0 or its width) get their zeros ("5" in a two-digit field is "05", port "2000"
//     in a five-digit field "02000");
//   - a twelve-digit address field takes a dotted address ("192.168.1.50" is "192168001050");
//     any other short value there is refused: which of its four parts the digits belong to
//     cannot be told;
//   - any other field of one fixed width (six digits and more) refuses a short value: it is a
//     number whose length matters (a code, a telephone number), not a count;
//   - a field of variable width (its least digits neither 0 nor its width) is left-justified
//     and takes a short value as it stands, for the keypad to judge.
// A value longer than the field is refused, never cut.
std::optional<std::string> PrepareDigits(std::string_view typed, int low, int high,
                                         std::string_view field, std::vector<FormNote>& notes) {
    std::string text = FoldWideDigits(typed);
    const auto note = [&](FormNoteKind kind, std::string detail) {
        notes.push_back({.kind = kind,
                         .field = std::string(field),
                         .value = std::string(typed),
                         .detail = std::move(detail),
                         .group = false,
                         .boxes = {}});
    };
    if (text != typed) note(FormNoteKind::kFullWidthDigits, text);
    // Blanks a paste brings at the ends belong to no digit; a blank between digits may join two
    // numbers or mark a slip, which cannot be told apart.
    if (const std::string_view trimmed = TrimBlanks(text); trimmed.size() != text.size()) {
        text = std::string(trimmed);
        if (!text.empty()) note(FormNoteKind::kBlanksTrimmed, text);
    }
    if (text.find(' ') != std::string::npos) {
        notes.clear();
        note(FormNoteKind::kBlankInside, {});
        return std::nullopt;
    }
    const auto width = static_cast<std::size_t>(high);
    if (high == 12 && low == 12) {
        if (const std::optional<std::string> address = DottedAddress(text)) {
            text = *address;
            note(FormNoteKind::kDottedAddress, text);
        }
    }
    if (text.size() > width) {
        notes.clear();
        note(FormNoteKind::kTooLong, std::to_string(high));
        return std::nullopt;
    }
    // The keypad passes over a byte that is none of its keys, so that "*155" and two kana would
    // run as the show command "*155#" and look taken.
    if (text.find_first_not_of(kKeypadCharacters) != std::string::npos) {
        notes.clear();
        note(FormNoteKind::kRejected, {});
        return std::nullopt;
    }
    const bool right_justified = low == 0 || low == high;
    if (!text.empty() && text.size() < width && right_justified && AllDigits(text)) {
        if (width <= 5) {
            text.insert(0, width - text.size(), '0');
            note(FormNoteKind::kZeroPadded, text);
        } else if (low == high) {
            notes.clear();
            note(FormNoteKind::kTooShort, std::to_string(high));
            return std::nullopt;
        }
    }
    return text;
}

// A name without the blanks after it: ASCII blanks and the full-width blank, walked by
// characters so that a trail byte is never taken for the start of a blank.
std::string WithoutTrailingBlanks(std::string_view name) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t width = CharacterWidth(name, i);
        const std::string_view c = name.substr(i, width);
        i += width;
        if (c != " " && c != "\x81\x40") end = i;
    }
    return std::string(name.substr(0, end));
}

// Why a name cannot be stored as typed, or none. A name is stored as its bytes: the record
// cleans "\" (the yen sign), ",", '"', "<" and ">" into blanks, and two-byte characters of the
// lead bytes 0x81-0xA0 out of a kana name, which would store another name than the one typed;
// a browser sends a character that Shift-JIS has no code for as a character reference, which
// is no name at all. Counted in bytes: a two-byte character takes two, a half-width kana and
// its voiced mark one each.
std::optional<FieldFault> NameFault(std::string_view name, bool kana) {
    for (std::size_t i = 0; i < name.size();) {
        if (const std::size_t ref = CharacterReference(name, i); ref > 0) {
            return std::pair{FormNoteKind::kCharacterReference, std::string(name.substr(i, ref))};
        }
        const auto b = static_cast<std::uint8_t>(name[i]);
        if (IsSjisLeadByte(b)) {
            const auto trail = i + 1 < name.size() ? static_cast<std::uint8_t>(name[i + 1]) : 0;
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC) {
                return std::pair{FormNoteKind::kNotShiftJis, std::string(name.substr(i, 2))};
            }
            if (kana && b <= 0xA0) {
                return std::pair{FormNoteKind::kWideInKana, std::string(name.substr(i, 2))};
            }
            i += 2;
            continue;
        }
        if (b == 0x80 || b == 0xA0 || b >= 0xFD || b < 0x20) {
            return std::pair{FormNoteKind::kNotShiftJis, std::string(1, name[i])};
        }
        if (b == '\\' || b == ',' || b == '"' || b == '<' || b == '>') {
            return std::pair{FormNoteKind::kNameCharacter, std::string(1, name[i])};
        }
        ++i;
    }
    if (name.size() > kNameBytes)
        return std::pair{FormNoteKind::kTooLong, std::to_string(kNameBytes)};
    return std::nullopt;
}

std::optional<FieldFault> NumberFault(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); i += CharacterWidth(number, i)) {
        if (kNumberCharacters.find(number[i]) == std::string_view::npos) {
            return std::pair{FormNoteKind::kNumberCharacter, CharacterAt(number, i)};
        }
    }
    if (number.size() > kNumberLimit) {
        return std::pair{FormNoteKind::kTooLong, std::to_string(kNumberLimit)};
    }
    return std::nullopt;
}

std::string CutFormName(std::string_view name) {
    if (name.size() <= kNameBytes) return std::string(name);
    std::size_t i = 0;
    while (i < kNameBytes) {
        const std::size_t width = IsSjisLeadByte(static_cast<std::uint8_t>(name[i])) ? 2 : 1;
        if (i + width > kNameBytes) break;
        i += width;
    }
    return std::string(name.substr(0, i));
}

}  // namespace qzs
