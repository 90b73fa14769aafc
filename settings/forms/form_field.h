// One field of a settings page, by the name its control posts: the command string and keys it
// stands for, the layout and width of its data fields, how its current value is read from the
// image, and the checks a value typed into it must pass. The page filler and the form post read
// a field only through here.
//
// Field names:
//   h<command>[_<key>...]            one command's value; a key before "s" posts twice
//   h<command>[_<key>...]n<k>        the k-th data field of one command's row
//   i92_<telephone>_<button>n<k>     a one-touch button: 1 its kind, 2 its data, 3 its label
//   i14_<telephone>_<page><button>n<k>   a paged button: 1 its code text, 2 its label
//   s<row>n<k>                       a row of the system phone book: number, kanji, kana, group
//   t<telephone>_<row>n<k>           a row of a telephone's phone book: number, kanji, kana
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qzs {

struct CommandDescriptor;
struct ProgrammingState;

// The digit predicates of field names and typed values, ASCII only whatever the locale.
constexpr bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
// True for a text of one or more ASCII digits.
bool AllDigits(std::string_view text);
// The number of the text's first three characters when they are digits ("450" of "450n1").
std::optional<int> ThreeDigits(std::string_view text);
// A number as names and titles write it: with leading zeros to width digits ("07", "050").
std::string ZeroPadded(int value, int width);

// What the first letter and shape of a name make of the field.
enum class FormFieldKind {
    kNone,          // no field of the settings (a twin, a button's caption, anything else)
    kCommand,       // "h" without "n": one value
    kCommandRow,    // "h" with "n": a field of one command's row
    kOneTouch,      // "i92"
    kPaged,         // "i14"
    kSystemRow,     // "s"
    kTelephoneRow,  // "t"
};
FormFieldKind FieldKindOf(std::string_view name);

// ---- Command and keys ----

// The command buffer holds 64 bytes with its 0.
inline constexpr std::size_t kCommandLimit = 63;

// The command digits of an "h" name: three, or four beginning with "9"; none for any other name.
std::optional<std::string_view> CommandDigits(std::string_view name);
// "*", the command and the key parts of an "h" name (a part before "s" twice); none for any other
// name, when a part holds anything but digits, or when the text would not fit the command buffer.
std::optional<std::string> CommandPrefix(std::string_view name);
// CommandPrefix, only for a command that some settings page offers: a page elsewhere on the web
// can make the browser post here, and it must not reach the commands the pages keep away from.
std::optional<std::string> OfferedCommandPrefix(std::string_view name);
// The show command string of a form name: "*", its parts with "_" left out, "#" for an "s",
// "##" for an "n" (which ends the name) and "#" at its end or at a double quote or blank.
// "h310_01" gives "*31001#".
std::string BuildShowCommand(std::string_view name);
// The part of a name its row's fields share: up to its first "n" when that lies within 15
// characters, else the whole name.
std::string_view RowPrefix(std::string_view name);
// The row of a system phone-book field ("s450n2" is row 450); none for another name.
std::optional<int> SystemRowOf(std::string_view name);
// The telephone and row of a telephone's phone-book field ("t101_980n1"); none for another name.
std::optional<std::pair<int, int>> TelephoneRowOf(std::string_view name);

// Whether a post reads the field at all: a button's label (a one-touch button's third field, a
// paged button's second) is shown from the image, read-only, and never posted into it; a name of
// no field is skipped whole.
bool PostReadsField(std::string_view name);

// Whether storing the value an entry already shows changes other settings (see the source): a
// field of such a command whose posted value is what its entry shows now is not stored.
bool StoredOnlyWhenChanged(std::string_view name);

// ---- Layout and format ----

// The layout of the command of an "h" name, as the interpreter looks it up. Takes the
// ApplicationLock.
const CommandDescriptor& CommandLayoutOf(ProgrammingState& state, std::string_view name);
// The least and most digits of the command's k-th data field (k from 0).
std::pair<int, int> DataFieldDigits(const CommandDescriptor& layout, std::size_t k);
// The values of a row's data fields appended to its command string, each decoded and made as
// wide as its field (FormatDataFields; a value left out appends nothing for its field).
void AppendDataFields(const CommandDescriptor& layout, std::string& text,
                      std::span<const std::optional<std::string_view>> values);
// The one value of a field named without "n" appended the same way; only a command of exactly
// one data field takes it, any other appends nothing.
void AppendFieldValue(const CommandDescriptor& layout, std::string& text,
                      std::optional<std::string_view> value);

// ---- Current value ----

inline constexpr std::size_t kFormFetchSlots = 5;  // the values of one name at most
inline constexpr std::size_t kFormSlotBytes = 31;  // one value, at most

// The current values of one form name into slots (each cut at 31 bytes); answers their count,
// or -1 when the name has none (an unknown first letter, a rejected show, a button or row that
// does not exist). Rows staged while duplicates are checked are read from the working copy.
// Takes the ApplicationLock.
int GetFormFieldValues(ProgrammingState& state, std::string_view name,
                       std::array<std::string, kFormFetchSlots>& slots);

// ---- Checks ----

// What a post did not store as typed, for the answer to name: the field to mark, the value as
// it was posted (decoded, Shift-JIS) and why. The kinds before kFullWidthDigits are refusals
// (nothing was stored for the field, or for its group); the others were stored as detail says.
enum class FormNoteKind {
    kRejected,            // the command, or the button, took no such value
    kTooLong,             // detail: the most the field holds (digits, or bytes for a name)
    kTooShort,            // detail: the digits the field needs
    kCharacterReference,  // detail: the "&#N;" a browser sends for a character Shift-JIS lacks
    kNotShiftJis,         // detail: the bytes that are no Shift-JIS character
    kNameCharacter,       // detail: a character a name cannot hold ("\", ",", '"', "<", ">")
    kWideInKana,          // detail: a two-byte character in a kana name
    kNumberCharacter,     // detail: a character a telephone number cannot hold
    kEmpty,               // an emptied field of an entry that a lone "#" does not clear
    kBlankInside,         // a blank between the digits of a digit field
    kIncomplete,          // the keypad was left waiting for more of the entry (and cleared)
    kRowNotStored,        // a phone-book row the post could not store: a field of it missing
    kFullWidthDigits,     // stored with full-width digits taken as digits; detail: what
    kZeroPadded,          // stored with leading zeros; detail: what
    kDottedAddress,       // an address with dots stored as twelve digits; detail: what
    kStoredAs,            // a button stored in its own encoding of the value; detail: as shown
    kBlanksTrimmed,       // stored without the blanks at its ends; detail: what was stored
    kChangedSince,        // stored over a value set since the page was filled; detail: that value
};

// One control of a refused group and the text the installer left in it, which the answer puts
// back into the box (the box's stored value is shown beside it).
struct FormBox {
    std::string field;
    std::string typed;
};

struct FormNote {
    FormNoteKind kind = FormNoteKind::kRejected;
    std::string field;     // the posted name of the control to mark (a group's first control)
    std::string value;     // as posted; the values of a row joined by ","
    std::string detail{};  // see the kinds
    // The note speaks of the whole group field belongs to (a row of one command, a phone-book
    // row, a button), named by the head of its row.
    bool group = false;
    // For a refusal: the controls it concerns, with what was typed in each.
    std::vector<FormBox> boxes{};
    bool Refused() const { return kind < FormNoteKind::kFullWidthDigits; }
};

inline constexpr std::size_t kNameBytes = 20;    // a kanji or kana name
inline constexpr std::size_t kNumberLimit = 24;  // a speed-dial number

// The digits a keypad field of low to high digits is given for an installer's edit, with what
// was done to them added to notes (field names the control); none when the value is refused
// (notes then hold the refusal alone). A value longer than the field is refused, never cut; see
// the source for the short values that get their leading zeros.
std::optional<std::string> PrepareDigits(std::string_view typed, int low, int high,
                                         std::string_view field, std::vector<FormNote>& notes);

// A fault of a typed value: the kind of its note and the note's detail.
using FieldFault = std::pair<FormNoteKind, std::string>;
// Why a name cannot be stored as typed, or none (see the source); counted in bytes.
std::optional<FieldFault> NameFault(std::string_view name, bool kana);
// Why a telephone number cannot be stored as typed (full-width digits folded first), or none.
std::optional<FieldFault> NumberFault(std::string_view number);

// Full-width digits as ASCII digits; other characters as they stand.
std::string FoldWideDigits(std::string_view text);
// The text without the blanks at its ends.
std::string_view TrimBlanks(std::string_view text);
// A name without the ASCII and full-width blanks after it.
std::string WithoutTrailingBlanks(std::string_view name);
// The system's rule for kanji and kana names: at most 20 bytes, and a two-byte Shift-JIS
// character that would be split at byte 20 is left out whole.
std::string CutFormName(std::string_view name);

}  // namespace qzs
