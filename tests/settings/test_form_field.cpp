// A settings field by its name, one table per thing a field knows: the command and keys a name
// stands for, what a typed value is prepared into or refused for, and what a stored value shows.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "programming/state.h"
#include "settings/command_strings.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_field.h"
#include "settings/forms/form_post.h"

namespace qzs {
namespace {

using Kind = FormFieldKind;
using Note = FormNoteKind;

// Each case is one field name with the answer every name function should give for it, so a single
// loop can show that the parsers agree on that name. A std::nullopt member means the function is
// expected to return no value.
struct NameCase {
    const char* name;
    Kind kind;
    // No number for "h1234", whose four digits do not start with "9", or for "h12x", whose part
    // after the letter is not a number.
    std::optional<std::string_view> digits;  // the command's number
    // No prefix when a key part is not digits, as in "h002_x1", or when the keys are too long for
    // the command buffer, as in the 70-character case.
    std::optional<std::string> prefix;       // "*", command and keys
    // Every case expects some text here, even names that are no field: the empty name gives "*"
    // and "fh002" gives "*h002#".
    const char* show;                        // the show command
    // Only the presence of OfferedCommandPrefix is compared. "h023_1" still has digits and a
    // prefix but is expected to be not offered.
    bool offered;                            // a page offers the command
    // False for button labels (n3 on a one-touch name, n2 on a paged one), for "i15_101", for the
    // "f" twin and for the empty name.
    bool read;                               // a post reads the field
};

TEST(FormFieldName, CommandAndKeys) {
    // clang-format off
    const NameCase cases[] = {
        {.name = "h002", .kind = Kind::kCommand, .digits = "002", .prefix = "*002", .show = "*002#", .offered = true, .read = true},
        {.name = "h310_01", .kind = Kind::kCommand, .digits = "310", .prefix = "*31001", .show = "*31001#", .offered = true, .read = true},
        // A key before "s" is a range of one: posted twice, shown with the range's end empty.
        {.name = "h013_01s", .kind = Kind::kCommand, .digits = "013", .prefix = "*0130101", .show = "*01301##", .offered = true, .read = true},
        {.name = "h9320_01_1n2", .kind = Kind::kCommandRow, .digits = "9320", .prefix = "*9320011", .show = "*9320011##", .offered = true, .read = true},
        // A command no page offers keeps its keys but is never run from a post.
        {.name = "h023_1", .kind = Kind::kCommand, .digits = "023", .prefix = "*0231", .show = "*0231#", .offered = false, .read = true},
        // Four digits are a command only after a "9"; a part that is no number names nothing.
        {.name = "h1234", .kind = Kind::kCommand, .digits = std::nullopt, .prefix = "*1234", .show = "*1234#", .offered = false, .read = true},
        {.name = "h002_x1", .kind = Kind::kCommand, .digits = "002", .prefix = std::nullopt, .show = "*002x1#", .offered = false, .read = true},
        {.name = "h12x", .kind = Kind::kCommand, .digits = std::nullopt, .prefix = std::nullopt, .show = "*12x#", .offered = false, .read = true},
        // No command string fits the buffer with 70 characters of keys.
        {.name = "h002_0000000000000000000000000000000000000000000000000000000000000000000000", .kind = Kind::kCommand, .digits = "002", .prefix = std::nullopt, .show = "*0020000000000000000000000000000000000000000000000000000000000000000000000#", .offered = false, .read = true},
        {.name = "i92_101_01n1", .kind = Kind::kOneTouch, .digits = std::nullopt, .prefix = std::nullopt, .show = "*9210101##", .offered = false, .read = true},
        {.name = "i14_101_101n1", .kind = Kind::kPaged, .digits = std::nullopt, .prefix = std::nullopt, .show = "*14101101##", .offered = false, .read = true},
        // A button's label is shown read-only: no post reads it.
        {.name = "i92_101_01n3", .kind = Kind::kOneTouch, .digits = std::nullopt, .prefix = std::nullopt, .show = "*9210101##", .offered = false, .read = false},
        {.name = "i14_101_101n2", .kind = Kind::kPaged, .digits = std::nullopt, .prefix = std::nullopt, .show = "*14101101##", .offered = false, .read = false},
        {.name = "i15_101", .kind = Kind::kNone, .digits = std::nullopt, .prefix = std::nullopt, .show = "*15101#", .offered = false, .read = false},
        {.name = "s450n2", .kind = Kind::kSystemRow, .digits = std::nullopt, .prefix = std::nullopt, .show = "*450##", .offered = false, .read = true},
        {.name = "t101_980n3", .kind = Kind::kTelephoneRow, .digits = std::nullopt, .prefix = std::nullopt, .show = "*101980##", .offered = false, .read = true},
        // The twin of a control and anything else are no field.
        {.name = "fh002", .kind = Kind::kNone, .digits = std::nullopt, .prefix = std::nullopt, .show = "*h002#", .offered = false, .read = false},
        {.name = "", .kind = Kind::kNone, .digits = std::nullopt, .prefix = std::nullopt, .show = "*", .offered = false, .read = false},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        // EXPECT rather than ASSERT keeps the loop going past a failing case, so the trace is what
        // names the case in each failure message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FieldKindOf(c.name), c.kind);
        EXPECT_EQ(CommandDigits(c.name), c.digits);
        EXPECT_EQ(CommandPrefix(c.name), c.prefix);
        EXPECT_EQ(BuildShowCommand(c.name), c.show);
        EXPECT_EQ(OfferedCommandPrefix(c.name).has_value(), c.offered);
        EXPECT_EQ(PostReadsField(c.name), c.read);
    }
}

// No case expects both a system row and a telephone row, so a name resolves to at most one book.
struct RowCase {
    const char* name;
    std::optional<int> system;                     // the system book's row
    // For example, "t101_980n1" gives {101, 980}. Nothing is expected without the underscore
    // ("t101980n1") or with a two-digit row ("t101_98n1").
    std::optional<std::pair<int, int>> telephone;  // a telephone's book: position, row
    // The name up to the "n" before the field number, for example "s450n4" gives "s450". "s45n1"
    // still has the prefix "s45" even though SystemRowOf gives no row for it.
    const char* prefix;                            // what the row's fields share
};

TEST(FormFieldName, PhoneBookRowsAndRowPrefixes) {
    // clang-format off
    const RowCase cases[] = {
        {.name = "s000n1", .system = 0, .telephone = std::nullopt, .prefix = "s000"},
        {.name = "s450n4", .system = 450, .telephone = std::nullopt, .prefix = "s450"},
        {.name = "s45n1", .system = std::nullopt, .telephone = std::nullopt, .prefix = "s45"},
        {.name = "t101_980n1", .system = std::nullopt, .telephone = std::pair{101, 980}, .prefix = "t101_980"},
        {.name = "t101980n1", .system = std::nullopt, .telephone = std::nullopt, .prefix = "t101980"},
        {.name = "t101_98n1", .system = std::nullopt, .telephone = std::nullopt, .prefix = "t101_98"},
        {.name = "h9320_01_1n2", .system = std::nullopt, .telephone = std::nullopt, .prefix = "h9320_01_1"},
        // An "n" beyond the first 15 characters ends no row prefix.
        {.name = "h002_01_02_03_04n1", .system = std::nullopt, .telephone = std::nullopt, .prefix = "h002_01_02_03_04n1"},
    };
    // clang-format on
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 is a valid system row: "s000n1" yields 0, not std::nullopt.
        EXPECT_EQ(SystemRowOf(c.name), c.system);
        EXPECT_EQ(TelephoneRowOf(c.name), c.telephone);
        EXPECT_EQ(RowPrefix(c.name), c.prefix);
    }
}

// The cases show how low and high act on a short value. With low 0, a short non-empty value is
// zero-padded up to high: "5" with 0..2 becomes "05", and "2000" with 0..5 becomes "02000". With
// low 1 and high 4, "12" is kept as typed. With low equal to high (12..12, 6..6), a short value is
// refused as kTooShort.
struct DigitsCase {
    const char* why;
    const char* typed;
    int low;
    int high;
    std::optional<std::string> prepared;  // none: refused
    // In the order PrepareDigits appends them. Each refused case expects exactly one note, while
    // an accepted value can collect several, such as kFullWidthDigits followed by kZeroPadded.
    std::vector<Note> notes;
};

TEST(FormFieldChecks, TypedDigitsArePrepared) {
    // clang-format off
    const DigitsCase cases[] = {
        {.why = "as wide as the field", .typed = "05", .low = 0, .high = 2, .prepared = "05", .notes = {}},
        {.why = "short, in a short field", .typed = "5", .low = 0, .high = 2, .prepared = "05", .notes = {Note::kZeroPadded}},
        {.why = "a port", .typed = "2000", .low = 0, .high = 5, .prepared = "02000", .notes = {Note::kZeroPadded}},
        {.why = "full-width", .typed = "\x82\x51", .low = 0, .high = 2, .prepared = "02", .notes = {Note::kFullWidthDigits, Note::kZeroPadded}},
        {.why = "pasted with blanks", .typed = " 12 ", .low = 0, .high = 2, .prepared = "12", .notes = {Note::kBlanksTrimmed}},
        {.why = "a dotted address", .typed = "192.168.1.50", .low = 12, .high = 12, .prepared = "192168001050", .notes = {Note::kDottedAddress}},
        {.why = "variable width", .typed = "12", .low = 1, .high = 4, .prepared = "12", .notes = {}},
        {.why = "emptied", .typed = "", .low = 0, .high = 2, .prepared = "", .notes = {}},
        {.why = "hex digits", .typed = "AF", .low = 0, .high = 2, .prepared = "AF", .notes = {}},
        {.why = "a command's start", .typed = "*0", .low = 0, .high = 2, .prepared = std::nullopt, .notes = {Note::kRejected}},
        {.why = "a field's end", .typed = "1#", .low = 0, .high = 2, .prepared = std::nullopt, .notes = {Note::kRejected}},
        {.why = "too long", .typed = "123", .low = 0, .high = 2, .prepared = std::nullopt, .notes = {Note::kTooLong}},
        {.why = "short address", .typed = "1921681", .low = 12, .high = 12, .prepared = std::nullopt, .notes = {Note::kTooShort}},
        {.why = "short code", .typed = "123", .low = 6, .high = 6, .prepared = std::nullopt, .notes = {Note::kTooShort}},
        {.why = "a blank inside", .typed = "1 2", .low = 0, .high = 3, .prepared = std::nullopt, .notes = {Note::kBlankInside}},
        {.why = "no key of the keypad", .typed = "\xB1", .low = 0, .high = 2, .prepared = std::nullopt, .notes = {Note::kRejected}},
        {.why = "full-width, too long", .typed = "\x82\x51\x82\x51\x82\x51", .low = 0, .high = 2, .prepared = std::nullopt, .notes = {Note::kTooLong}},
    };
    // clang-format on
    for (const DigitsCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<FormNote> notes;
        // "h155" is passed only so that each note can carry a field name. The returned value is
        // the prepared text, or std::nullopt when the value is refused.
        EXPECT_EQ(PrepareDigits(c.typed, c.low, c.high, "h155", notes), c.prepared);
        std::vector<Note> kinds;
        for (const FormNote& n : notes) {
            kinds.push_back(n.kind);
            EXPECT_EQ(n.field, "h155");
            // Every note records the raw typed text, not the prepared form, so " 12 " is reported
            // with its blanks.
            EXPECT_EQ(n.value, c.typed);
        }
        // The whole vector is compared, so an extra note, a missing one or two notes swapped all
        // fail the case.
        EXPECT_EQ(kinds, c.notes);
    }
}

// Shared by the NameFault and NumberFault tables. A fault pairs a note kind with a detail: the
// length limit for kTooLong ("20", "24"), otherwise the offending character.
struct FaultCase {
    const char* why;
    std::string typed;
    // NumberFault takes no such flag, so every number case leaves this false.
    bool kana;  // names only
    // std::nullopt means the value is accepted as typed.
    std::optional<FieldFault> fault;
};

// Lengths are counted in bytes: 20 single-byte letters pass and 21 fail with the limit "20". The
// detail names the rejected character itself, whole when it is two bytes.
TEST(FormFieldChecks, NamesAreRefusedRatherThanCleaned) {
    // clang-format off
    const FaultCase cases[] = {
        {.why = "plain", .typed = "Tanaka", .kana = false, .fault = std::nullopt},
        {.why = "kanji", .typed = "\x93\xFA\x96\x7B", .kana = false, .fault = std::nullopt},
        {.why = "half-width kana", .typed = "\xB1\xB2", .kana = true, .fault = std::nullopt},
        {.why = "20 bytes", .typed = std::string(20, 'a'), .kana = false, .fault = std::nullopt},
        {.why = "21 bytes", .typed = std::string(21, 'a'), .kana = false, .fault = FieldFault{Note::kTooLong, "20"}},
        {.why = "the record blanks it", .typed = "a<b", .kana = false, .fault = FieldFault{Note::kNameCharacter, "<"}},
        {.why = "the yen sign", .typed = "a\\", .kana = false, .fault = FieldFault{Note::kNameCharacter, "\\"}},
        {.why = "full-width in kana", .typed = "\x83\x41", .kana = true, .fault = FieldFault{Note::kWideInKana, "\x83\x41"}},
        {.why = "no Shift-JIS", .typed = "&#134071;", .kana = false, .fault = FieldFault{Note::kCharacterReference, "&#134071;"}},
        {.why = "a lead byte alone", .typed = "a\x83", .kana = false, .fault = FieldFault{Note::kNotShiftJis, "\x83"}},
        {.why = "a control byte", .typed = "a\tb", .kana = false, .fault = FieldFault{Note::kNotShiftJis, "\t"}},
    };
    // clang-format on
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(NameFault(c.typed, c.kana), c.fault);
    }
}

// Up to 24 characters pass and 25 fail with "24". A two-byte character is reported as both of its
// bytes, not as its first byte alone.
TEST(FormFieldChecks, NumbersHoldOnlyTheKeypadsCharacters) {
    // clang-format off
    const FaultCase cases[] = {
        {.why = "digits and marks", .typed = "03-1234*#PM", .kana = false, .fault = std::nullopt},
        {.why = "24 digits", .typed = std::string(24, '1'), .kana = false, .fault = std::nullopt},
        {.why = "25 digits", .typed = std::string(25, '1'), .kana = false, .fault = FieldFault{Note::kTooLong, "24"}},
        {.why = "a letter", .typed = "03x", .kana = false, .fault = FieldFault{Note::kNumberCharacter, "x"}},
        {.why = "a blank", .typed = "03 1", .kana = false, .fault = FieldFault{Note::kNumberCharacter, " "}},
        {.why = "a two-byte character whole", .typed = "0\x82\x60", .kana = false, .fault = FieldFault{Note::kNumberCharacter, "\x82\x60"}},
    };
    // clang-format on
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(NumberFault(c.typed), c.fault);
    }
}

// SetUp fills a fresh data image before each test. StoredValuesAreShown refills it again for every
// case.
class FormFieldValues : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    void SetUp() override { InitDataImage(*state); }
};

// The typed command runs first, then the post. An empty string for either skips that step.
struct ShownCase {
    const char* why;
    const char* typed;  // a command typed first, or empty
    const char* post;   // a form post applied first, or empty
    const char* name;
    int count;                       // -1: the name shows nothing
    std::vector<std::string> shown;  // the first slots
};

// Values are read back through GetFormFieldValues, after optionally typing a command or applying a
// post. This covers both the flag and digit commands and the grouped rows and buttons.
TEST_F(FormFieldValues, StoredValuesAreShown) {
    // clang-format off
    const ShownCase cases[] = {
        {.why = "a flag, factory", .typed = "", .post = "", .name = "h002", .count = 1, .shown = {"1"}},
        {.why = "a flag, typed", .typed = "*0020#", .post = "", .name = "h002", .count = 1, .shown = {"0"}},
        {.why = "two digits, typed", .typed = "*15505#", .post = "", .name = "h155", .count = 1, .shown = {"05"}},
        {.why = "two digits, posted short", .typed = "", .post = "h155=7", .name = "h155", .count = 1, .shown = {"07"}},
        {.why = "no such command", .typed = "", .post = "", .name = "h9999", .count = -1, .shown = {}},
        {.why = "a system row", .typed = "", .post = "s450n1=0312345678&s450n2=abc&s450n3=%B1%B2&s450n4=03", .name = "s450n1", .count = 4, .shown = {"0312345678", "abc", "\xB1\xB2", "03"}},
        {.why = "a telephone's row", .typed = "", .post = "t101_980n1=0455&t101_980n2=x&t101_980n3=y", .name = "t101_980n2", .count = 3, .shown = {"0455", "x", "y"}},
        {.why = "a telephone no page shows", .typed = "", .post = "", .name = "t999_980n1", .count = -1, .shown = {}},
        {.why = "a one-touch button", .typed = "", .post = "i92_101_01n1=E&i92_101_01n2=5", .name = "i92_101_01n1", .count = 3, .shown = {"E", "5"}},
        {.why = "a paged button", .typed = "", .post = "i14_101_101n1=E_5", .name = "i14_101_101n1", .count = 2, .shown = {"E_5"}},
        {.why = "an unknown letter", .typed = "", .post = "", .name = "x450n1", .count = -1, .shown = {}},
    };
    // clang-format on
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Resetting here keeps a command or post from one case out of the cases after it. SetUp
        // runs only once for the whole table.
        InitDataImage(*state);
        // Dereferencing the pointer tests for an empty C string without building a std::string.
        if (*c.typed != '\0') {
            std::string text = c.typed;
            // The command is copied into a std::string before the call, and the result must not be
            // negative. A failing ASSERT returns from the whole test, so the remaining cases are
            // not run.
            ASSERT_GE(RunCommandAndParse(*state, 1, text, nullptr), 0);
        }
        if (*c.post != '\0') {
            // Posts go through the same ApplyFormPost as a page. For example, "h155=7" is expected
            // to read back padded as "07".
            ASSERT_GE(ApplyFormPost(*state, c.post), 0);
        }
        // Only the first shown.size() slots are compared, so the one-touch case expects a count of
        // 3 but checks just two slots.
        std::array<std::string, kFormFetchSlots> slots;
        // The cases expect -1 for names that show nothing: a command that does not exist
        // ("h9999"), a telephone no page shows ("t999_980n1") and an unknown letter ("x450n1").
        EXPECT_EQ(GetFormFieldValues(*state, c.name, slots), c.count);
        // Streaming k makes a failure name the slot that differed.
        for (std::size_t k = 0; k < c.shown.size(); ++k) EXPECT_EQ(slots[k], c.shown[k]) << k;
    }
}

}  // namespace
}  // namespace qzs
