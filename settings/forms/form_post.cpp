#include "settings/forms/form_post.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/cp932.h"
#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/command_bridge.h"
#include "settings/command_strings.h"
#include "settings/form_command.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/settings_pages.h"
#include "settings/speed_dial.h"
#include "settings/text_codecs.h"

namespace qzs {
namespace {

constexpr std::size_t kValueLimit = 31;  // one decoded value

std::string Decoded(std::string_view body, std::size_t value) {
    return UrlDecodeValue(body.substr(value), kValueLimit);
}

// What a post learns while it walks a body: the notes for the answer, when the caller wants
// them.
class Notes {
  public:
    explicit Notes(std::vector<FormNote>* out) : out_(out) {}
    void Add(FormNoteKind kind, std::string_view field, std::string_view value,
             std::string detail = {}) {
        if (out_ == nullptr) return;
        out_->push_back({.kind = kind,
                         .field = std::string(field),
                         .value = std::string(value),
                         .detail = std::move(detail),
                         .group = false,
                         .boxes = {}});
    }
    void Add(const std::vector<FormNote>& more) {
        if (out_ != nullptr) out_->insert(out_->end(), more.begin(), more.end());
    }
    void Add(FormNote note) {
        if (out_ != nullptr) out_->push_back(std::move(note));
    }

  private:
    std::vector<FormNote>* out_;
};

// A value of an installer's edit is decoded further than a command takes, so that what was
// typed can be named and checked whole instead of being cut where the command's buffer ends.
constexpr std::size_t kTypedLimit = 256;

std::string Typed(std::string_view body, std::size_t value) {
    return UrlDecodeValue(body.substr(value), kTypedLimit);
}

// The values a page was filled with, by control name: the hidden twins the server writes before
// each control. An installer's change is what differs from them, whatever the image holds now,
// so a page posted from a second tab or after a console command stores only what was changed on
// it. A post without them (a page of an earlier version, a body made by hand) is taken whole.
class Filled {
  public:
    explicit Filled(const FormFields& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string_view name = fields[i].name;
            if (name.size() < 2 || name[0] != kFilledPrefix || !fields[i].has_value) continue;
            values_.insert_or_assign(std::string(name.substr(1)),
                                     Typed(fields.body(), fields[i].value));
        }
    }
    // The value the control of that name was filled with; none without a twin.
    const std::string* Of(std::string_view name) const {
        const auto it = values_.find(std::string(name));
        return it == values_.end() ? nullptr : &it->second;
    }
    // True only when the page says the control still holds what it was filled with.
    bool Unchanged(std::string_view name, std::string_view typed) const {
        const std::string* was = Of(name);
        return was != nullptr && *was == typed;
    }

  private:
    std::unordered_map<std::string, std::string> values_;
};

// What the keypad made of a form's command string.
enum class KeypadAnswer {
    kStored,    // its handler stored the entry
    kRejected,  // "--P"
    kNotStored  // only shown, or left waiting for more of the entry
};

// Runs the string after the form's corrections. Only the keypad's own answer says that the
// entry was stored: a string whose fields leave the entry waiting (a field too short for the
// keypad to move on, an empty one) answers with the digits typed so far and no mark, which is
// no refusal but stores nothing. Such an entry is dropped, so that the terminal starts the next
// command, or whatever is typed on it next, from a clean line.
//
// Two form rules store beside the keypad, and their stores count only with the keypad's:
// - *030's store writes nothing; the rule assigns the key. It runs once the keypad took the
//   entry, so that a code the keypad refuses assigns nothing, and a code the rule cannot assign
//   (973, which the keypad takes) is answered as refused, not as stored.
// - *9500's rule stores the unit's next code before the posted one: when the keypad then
//   refuses the posted code, the image goes back to what it held, not to a code nobody typed.
KeypadAnswer RunFormCommand(ProgrammingState& state, std::string& text) {
    if (text.size() > kCommandLimit) return KeypadAnswer::kRejected;
    ApplicationLock::Guard guard(state.lock);
    const bool key_assignment = CommandText(text).Is("030");
    struct Before {
        DataImage image;
        ModifiedFlags modified;
    };
    std::unique_ptr<Before> before;
    if (key_assignment) {
        text.resize(std::min(text.size(), text.find('\0')));
    } else {
        if (CommandText(text).Is("9500")) {
            // Made in place: the image is too large for a server thread's stack.
            before = std::make_unique<Before>();
            before->image = state.image;
            before->modified = state.modified;
        }
        PrepareFormCommand(state, text);
    }
    const auto refused = [&](KeypadAnswer answer) {
        if (before) {
            state.image = before->image;
            state.modified = before->modified;
        }
        return answer;
    };
    const CommandRun run = RunCommandForResult(state, 1, text);
    if (run.result == CommandResult::kRejected) return refused(KeypadAnswer::kRejected);
    // A value read back different ("--c") after a store is the store's own word.
    if (state.keypad.last_entry.kind == EntryEventKind::kStore) {
        if (key_assignment && !ApplyKeyAssignmentCommand(state, text, ' ')) {
            return KeypadAnswer::kRejected;
        }
        return KeypadAnswer::kStored;
    }
    (void)RunCommandForResult(state, 1, "*");
    return refused(KeypadAnswer::kNotStored);
}

// The refusal a command string's answer gives, when it stored nothing; none for a store.
std::optional<FormNoteKind> Refusal(KeypadAnswer answer, bool empty) {
    switch (answer) {
        case KeypadAnswer::kStored:
            return std::nullopt;
        case KeypadAnswer::kRejected:
            return FormNoteKind::kRejected;
        case KeypadAnswer::kNotStored:
            break;
    }
    return empty ? FormNoteKind::kEmpty : FormNoteKind::kIncomplete;
}

bool ShowsPostedValue(ProgrammingState& state, std::string_view name, std::string_view value) {
    if (!StoredOnlyWhenChanged(name)) return false;
    std::array<std::string, kFormFetchSlots> shown;
    if (GetFormFieldValues(state, name, shown) != 1) return false;
    return Decoded(value, 0) == shown[0];
}

// Whether the entry of an "h" name shows these values now, one per data field: a value posted
// as it was filled is no edit of the installer's. An entry whose show is refused shows nothing,
// and the page shows it empty: empty values are no edit of it.
bool ShowsValues(ProgrammingState& state, std::string_view name,
                 const std::vector<std::string>& values) {
    std::array<std::string, kFormFetchSlots> shown;
    if (GetFormFieldValues(state, name, shown) < 0) shown = {};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const std::string_view slot = k < shown.size() ? shown[k] : std::string_view();
        if (values[k] != slot) return false;
    }
    return true;
}

// A value the command walk decodes again: every byte but letters and digits as "%XX".
std::string Encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 && b < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

// The name of the field whose value starts at value.
std::string_view FieldNameAt(std::string_view body, std::size_t value) {
    const std::size_t eq = value > 0 ? value - 1 : 0;
    const std::size_t amp = body.rfind('&', eq);
    const std::size_t start = amp == std::string_view::npos ? 0 : amp + 1;
    return body.substr(start, eq - start);
}

// A field "h...=v" without "n". Several fields of the same name in a row (a hidden default and
// the control that overrides it) make one command: the last value counts. Answers the index of
// the field after them, or none when the command was refused or rejected.
std::optional<std::size_t> RunCommandFromFields(ProgrammingState& state, const FormFields& fields,
                                                std::size_t i, const Filled& filled, Notes& notes) {
    const FormField& field = fields[i];
    std::size_t last = i;
    std::size_t next = i + 1;
    while (next < fields.size() && fields[next].name == field.name) last = next++;
    // A name without "=" posts no value: nothing to store.
    if (!fields[last].has_value) return next;
    std::optional<std::string> text = OfferedCommandPrefix(field.name);
    if (!text) return std::nullopt;
    const std::string_view raw = fields.body().substr(fields[last].value);
    const std::string typed = Typed(fields.body(), fields[last].value);
    std::optional<bool> edited;
    // What the entry held when the page was filled, when it holds something else now.
    std::optional<std::string> changed_since;
    if (const std::string* was = filled.Of(field.name)) {
        // Left as the page showed it: the entry keeps what it holds now, which another tab or
        // the console may have changed since.
        if (*was == typed) return next;
        edited = true;
        std::array<std::string, kFormFetchSlots> now;
        if (GetFormFieldValues(state, field.name, now) >= 0 && now[0] != *was) {
            changed_since = now[0];
        }
    } else if (ShowsPostedValue(state, field.name, raw)) {
        return next;
    }
    const CommandDescriptor& d = CommandLayoutOf(state, field.name);
    std::vector<FormNote> changes;
    std::optional<std::string> prepared = typed;
    if (d.DataFieldCount() == 1) {
        const auto [low, high] = DataFieldDigits(d, 0);
        prepared = PrepareDigits(typed, low, high, field.name, changes);
    }
    // What was set since the page was filled is what this post stores (the same page posted
    // twice, by a double click or a resend): nothing to store again, and no change by another
    // hand to speak of.
    if (changed_since && *changed_since == prepared.value_or(typed)) return next;
    const auto is_edit = [&] {
        if (!edited) edited = !ShowsValues(state, field.name, {typed});
        return *edited;
    };
    if ((!prepared || *prepared != typed) && is_edit()) {
        if (!prepared) {
            notes.Add(changes);
            return next;
        }
        AppendFieldValue(d, *text, Encoded(*prepared));
    } else {
        changes.clear();
        AppendFieldValue(d, *text, raw);
    }
    *text += '#';
    const KeypadAnswer answer = RunFormCommand(state, *text);
    if (const std::optional<FormNoteKind> refusal =
            Refusal(answer, prepared.value_or(typed).empty())) {
        if (is_edit()) notes.Add(*refusal, field.name, typed);
        return next;
    }
    notes.Add(changes);
    // The last post counts, and the answer says what it replaced.
    if (changed_since) {
        notes.Add(FormNoteKind::kChangedSince, field.name, prepared.value_or(typed),
                  *changed_since);
    }
    return next;
}

std::string Joined(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out += ',';
        out += values[k];
    }
    return out;
}

// One row of a field "h...n1": one command with the row's values as its data fields. The row is
// one entry: it is judged whole and named by one note. Answers the index after the row, or none
// when the row has no values or no offered command.
std::optional<std::size_t> RunMultiRowCommand(ProgrammingState& state, const FormFields& fields,
                                              std::size_t i, const Filled& filled, Notes& notes) {
    const FormField& field = fields[i];
    std::optional<std::string> text = OfferedCommandPrefix(field.name);
    if (!text) return std::nullopt;
    const CommandDescriptor& d = CommandLayoutOf(state, field.name);
    const std::size_t n = d.DataFieldCount();
    FormRow row;
    std::size_t next = 0;
    if (n == 0 || !fields.CollectRow(i, n, row, next)) return std::nullopt;
    const std::string_view body = fields.body();
    std::vector<std::string> typed;
    std::vector<FormBox> boxes;
    for (std::size_t k = 0; k < n; ++k) {
        typed.push_back(Typed(body, row.values[k]));
        boxes.push_back({std::string(FieldNameAt(body, row.values[k])), typed.back()});
    }
    // The row is one command: it runs when one of its fields was changed on the page, and the
    // fields left as they were take what the entry holds now.
    bool kept = false;
    bool changed_since = false;
    std::size_t unchanged = 0;
    std::array<std::string, kFormFetchSlots> now;
    const bool have_now = GetFormFieldValues(state, field.name, now) >= 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string* was = filled.Of(boxes[k].field);
        if (was == nullptr || *was != typed[k]) {
            // A field typed over what was set since the page was filled.
            if (was != nullptr && have_now && k < now.size() && *was != now[k]) {
                changed_since = true;
            }
            continue;
        }
        ++unchanged;
        if (have_now && k < now.size() && typed[k] != now[k]) {
            typed[k] = now[k];
            kept = true;
        }
    }
    if (unchanged == n) return next;
    std::optional<bool> edited;
    if (unchanged > 0 || filled.Of(field.name) != nullptr) edited = true;
    if (!edited && StoredOnlyWhenChanged(field.name) && ShowsValues(state, field.name, typed)) {
        return next;
    }
    std::vector<std::string> prepared;
    std::vector<FormNote> changes;
    std::optional<FormNote> refused;
    for (std::size_t k = 0; k < n; ++k) {
        const auto [low, high] = DataFieldDigits(d, k);
        std::vector<FormNote> own;
        const std::optional<std::string> digits =
            PrepareDigits(typed[k], low, high, boxes[k].field, own);
        if (!digits && !refused) refused = own.front();
        prepared.push_back(digits.value_or(typed[k]));
        if (digits) changes.insert(changes.end(), own.begin(), own.end());
    }
    // The row holds already what this post stores (the page posted twice): as above.
    if (changed_since && have_now && n <= now.size() &&
        std::equal(prepared.begin(), prepared.end(), now.begin())) {
        return next;
    }
    const auto is_edit = [&] {
        if (!edited) edited = !ShowsValues(state, field.name, typed);
        return *edited;
    };
    // One note for the row, said by the head of its row, with what was typed in each box.
    const auto refuse = [&](FormNoteKind kind, std::string detail) {
        notes.Add({.kind = kind,
                   .field = boxes[0].field,
                   .value = Joined(typed),
                   .detail = std::move(detail),
                   .group = true,
                   .boxes = boxes});
    };
    // A field left empty beside fields that hold digits: the keypad passes over the blanks of
    // its padding, so the digits after it would fill the field instead. A field that may stay
    // empty (its least digits 0) is none, and a row emptied whole is the entry's to clear.
    const bool all_empty = std::ranges::all_of(prepared, &std::string::empty);
    bool empty_field = false;
    for (std::size_t k = 0; k < n; ++k) {
        if (prepared[k].empty() && DataFieldDigits(d, k).first > 0) empty_field = true;
    }
    std::vector<std::optional<std::string_view>> values;
    std::vector<std::string> encoded;
    if ((refused || kept || prepared != typed || (empty_field && !all_empty)) && is_edit()) {
        if (refused) {
            refuse(refused->kind, refused->detail);
            return next;
        }
        if (empty_field && !all_empty) {
            refuse(FormNoteKind::kEmpty, {});
            return next;
        }
        for (const std::string& v : prepared) encoded.push_back(Encoded(v));
        for (const std::string& v : encoded) values.emplace_back(v);
    } else {
        changes.clear();
        for (const std::size_t v : row.values) values.emplace_back(body.substr(v));
    }
    AppendDataFields(d, *text, values);
    *text += '#';
    const KeypadAnswer answer = RunFormCommand(state, *text);
    if (const std::optional<FormNoteKind> refusal = Refusal(answer, all_empty)) {
        if (is_edit()) refuse(*refusal, {});
        return next;
    }
    notes.Add(changes);
    if (changed_since && have_now) {
        const std::vector<std::string> before(
            now.begin(), now.begin() + static_cast<long>(std::min(n, now.size())));
        notes.Add({.kind = FormNoteKind::kChangedSince,
                   .field = boxes[0].field,
                   .value = Joined(prepared),
                   .detail = Joined(before),
                   .group = true,
                   .boxes = {}});
    }
    return next;
}
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

template <std::size_t N>
void SetField(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

// A phone-book row from its posted fields. A field the installer changed into something the
// record cannot hold is noted and keeps what current holds (the row as it is stored now); the
// other fields are stored as posted.
SpeedDialRecord RecordFromRow(std::string_view body, const FormRow& row,
                              const SpeedDialRecord& current, const Filled& filled, Notes& notes) {
    SpeedDialRecord record;
    // A field typed over a value set since the page was filled is stored, and said.
    const auto changed_since = [&](std::string_view field, const std::string& now,
                                   const std::string& stored) {
        const std::string* was = filled.Of(field);
        if (was != nullptr && *was != now && stored != now) {
            notes.Add(FormNoteKind::kChangedSince, field, stored, now);
        }
    };
    const std::string typed_number = Typed(body, row.values[0]);
    std::string number = FoldWideDigits(typed_number);
    const std::string_view number_field = FieldNameAt(body, row.values[0]);
    // A field left as the page showed it keeps what the row holds now.
    if (filled.Unchanged(number_field, typed_number)) {
        record.number = current.number;
    } else if (typed_number == FieldText(current.number)) {
        SetField(record.number, UrlDecodeValue(body.substr(row.values[0]), kNumberLimit));
    } else if (const auto fault = NumberFault(std::string(TrimBlanks(number)))) {
        notes.Add(fault->first, number_field, typed_number, fault->second);
        record.number = current.number;
    } else {
        if (number != typed_number) {
            notes.Add(FormNoteKind::kFullWidthDigits, number_field, typed_number, number);
        }
        // Blanks at the ends of a pasted number are no part of it.
        if (const std::string_view trimmed = TrimBlanks(number); trimmed.size() != number.size()) {
            number = std::string(trimmed);
            if (!number.empty()) {
                notes.Add(FormNoteKind::kBlanksTrimmed, number_field, typed_number, number);
            }
        }
        SetField(record.number, number);
        changed_since(number_field, FieldText(current.number), number);
    }
    const auto name = [&](std::size_t k, bool kana, std::array<char, 21>& out,
                          const std::array<char, 21>& now) {
        const std::string_view field = FieldNameAt(body, row.values[k]);
        const std::string typed = Typed(body, row.values[k]);
        // Blanks after a name are none of it (a paste brings them); blanks inside it stay.
        const std::string trimmed = WithoutTrailingBlanks(typed);
        if (filled.Unchanged(field, typed)) {
            out = now;
        } else if (typed == FieldText(now)) {
            SetField(out, CutFormName(typed));
        } else if (const auto fault = NameFault(trimmed, kana)) {
            notes.Add(fault->first, field, typed, fault->second);
            out = now;
        } else {
            if (trimmed != typed && !trimmed.empty()) {
                notes.Add(FormNoteKind::kBlanksTrimmed, field, typed, trimmed);
            }
            SetField(out, trimmed);
            changed_since(field, FieldText(now), trimmed);
        }
    };
    name(1, false, record.kanji, current.kanji);
    name(2, true, record.kana, current.kana);
    return record;
}

// A row posted with what it holds (or whose every changed field was refused) is not stored
// again: storing a row relinks its name chains and number index, and rewrites what a field
// refused here still holds.
bool SameRow(const SpeedDialRecord& a, const SpeedDialRecord& b) {
    return FieldText(a.number) == FieldText(b.number) && FieldText(a.kanji) == FieldText(b.kanji) &&
           FieldText(a.kana) == FieldText(b.kana) && a.group == b.group;
}
// A phone-book row whose first field came without the others stores nothing: the note names the
// row and the columns (their numbers) that were missing. A field of a row without its first is
// skipped, as a field of no row.
void NoteMissingColumns(const FormFields& fields, std::size_t i, std::size_t n, Notes& notes) {
    const FormField& first = fields[i];
    if (!first.name.ends_with("n1") || !first.has_value) return;
    const std::string_view prefix = first.name.substr(0, first.name.size() - 1);
    std::string missing;
    for (std::size_t k = 2; k <= n; ++k) {
        const std::string name = std::string(prefix) + std::to_string(k);
        bool found = false;
        for (std::size_t j = i + 1; j < fields.size() && !fields[j].name.ends_with("n1"); ++j) {
            found = found || (fields[j].name == name && fields[j].has_value);
        }
        if (!found) missing += (missing.empty() ? "" : ",") + std::to_string(k);
    }
    notes.Add({.kind = FormNoteKind::kRowNotStored,
               .field = std::string(first.name),
               .value = Typed(fields.body(), first.value),
               .detail = missing,
               .group = true,
               .boxes = {}});
}

std::optional<std::size_t> ApplySystemRow(ProgrammingState& state, const FormFields& fields,
                                          std::size_t i, const Filled& filled, Notes& notes) {
    const std::string_view body = fields.body();
    const FormField& field = fields[i];
    FormRow row;
    std::size_t next = 0;
    if (!fields.CollectRow(i, 4, row, next)) {
        NoteMissingColumns(fields, i, 4, notes);
        return std::nullopt;
    }
    const std::optional<int> number = SystemRowOf(field.name);
    if (number) {
        // The stored row is the live one also while rows are staged: the working copy was
        // made from it when the page was filled, and the page's first row clears the staged
        // rows of its page before the others are read.
        SpeedDialRecord current;
        (void)GetSystemSpeedDial(state, *number, current);
        SpeedDialRecord record = RecordFromRow(body, row, current, filled, notes);
        // The form sends the group as "0" and its digit; the digit is taken as posted.
        const char group = row.values[3] + 1 < body.size() ? body[row.values[3] + 1] : '0';
        record.group = group >= '0' && group <= '7' ? group : '0';
        const std::string_view group_field = FieldNameAt(body, row.values[3]);
        if (filled.Unchanged(group_field, Typed(body, row.values[3]))) {
            record.group = current.group;
        } else if (const std::string* was = filled.Of(group_field);
                   was != nullptr && *was != std::string{'0', current.group} &&
                   record.group != current.group) {
            notes.Add(FormNoteKind::kChangedSince, group_field, std::string{'0', record.group},
                      std::string{'0', current.group});
        }
        if (state.duplicate_check_flag == 1) {
            // Staged, every posted row is staged, as it stands too: the page's first row
            // clears the page's staged rows, and a row left out after it would be committed
            // empty.
            StageSystemSpeedDial(state, *number, record, 0);
        } else if (!SameRow(record, current)) {
            // A row no page shows (600-999) answers 0 and is ignored, as a field of no entry.
            (void)PutSystemSpeedDial(state, *number, record);
        }
    }
    return next;
}

std::optional<std::size_t> ApplyTelephoneRow(ProgrammingState& state, const FormFields& fields,
                                             std::size_t i, const Filled& filled, Notes& notes) {
    const std::string_view body = fields.body();
    const FormField& field = fields[i];
    FormRow row;
    std::size_t next = 0;
    if (!fields.CollectRow(i, 3, row, next)) {
        NoteMissingColumns(fields, i, 3, notes);
        return std::nullopt;
    }
    if (const std::optional<std::pair<int, int>> at = TelephoneRowOf(field.name)) {
        const auto [telephone, number] = *at;
        SpeedDialRecord current;
        (void)GetTelephoneSpeedDial(state, telephone, number, current);
        const SpeedDialRecord record = RecordFromRow(body, row, current, filled, notes);
        if (state.duplicate_check_flag == 1) {
            // Every row, as above: the telephone's first row clears its staged rows.
            StageTelephoneSpeedDial(state, telephone, number, record, 0);
        } else if (!SameRow(record, current)) {
            // A telephone or row no page shows answers 0 and is ignored, as above.
            (void)PutTelephoneSpeedDial(state, telephone, number, record);
        }
    }
    return next;
}

// What the data of a one-touch button's kind takes, as the installer types it (Shift-JIS);
// empty for a kind without data.
std::string KindRange(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> kRanges[] = {
        {"1", "短縮番号 000～599、980～999"},
        {"B", "2桁の16進数 00～FF"},
        {"C", "800～8FF（下2桁は16進数）"},
        {"D", "900～9FF（下2桁は16進数）"},
        {"E", "キー1文字 0～9、*、#"},
        {"F", "収容位置 101～112、137～148"},
        {"G", "2桁の16進数 00～FF"},
        {"H", "ボックス 0NN、8NN、収容位置 101～112、137～148"},
    };
    for (const auto& [k, range] : kRanges) {
        if (k == kind) {
            std::string out;
            return base::Utf8ToCp932(range, &out) ? out : std::string();
        }
    }
    return {};
}

// Answers the index after the row, or none when the row has no values; a refused assignment
// is noted and sets refused.
std::optional<std::size_t> ApplyButtonRow(ProgrammingState& state, const FormFields& fields,
                                          std::size_t i, bool& refused, const Filled& filled,
                                          Notes& notes) {
    const std::string_view body = fields.body();
    const FormField& field = fields[i];
    const bool one_touch = FieldKindOf(field.name) == FormFieldKind::kOneTouch;
    FormRow row;
    std::size_t next = 0;
    if (!fields.CollectRow(i, one_touch ? 2 : 1, row, next)) return std::nullopt;
    const std::string button(RowPrefix(field.name));
    std::array<std::string, kFormFetchSlots> before;
    const int count = GetFormFieldValues(state, button, before);
    std::string text = button;
    std::string typed;
    // A field typed over an assignment made since the page was filled.
    bool changed_since = false;
    const auto typed_over = [&](std::string_view name, std::size_t slot) {
        const std::string* was = filled.Of(name);
        if (was != nullptr && count >= 2 && *was != before[slot]) changed_since = true;
    };
    if (one_touch) {
        std::string kind = Typed(body, row.values[0]);
        std::string data = Typed(body, row.values[1]);
        // The button is one assignment: a field left as the page showed it takes what the
        // button holds now.
        const bool kind_kept = filled.Unchanged(FieldNameAt(body, row.values[0]), kind);
        const bool data_kept = filled.Unchanged(FieldNameAt(body, row.values[1]), data);
        if (kind_kept && data_kept) return next;
        if (kind_kept && count >= 2) kind = before[0];
        if (data_kept && count >= 2) data = before[1];
        if (!kind_kept) typed_over(FieldNameAt(body, row.values[0]), 0);
        if (!data_kept) typed_over(FieldNameAt(body, row.values[1]), 1);
        typed = kind + "," + data;
        const std::size_t length = text.size();
        text += '-';
        text += kind.substr(0, kValueLimit);
        text += ',';
        // An empty kind assigns nothing.
        if (text.size() > length + 1 && text[length + 1] == ',') return next;
        if (data.size() > 3 && kind != "B") {
            notes.Add(FormNoteKind::kTooLong, FieldNameAt(body, row.values[1]), data, "3");
            return next;
        }
        text += data.substr(0, 3);
        if (text.size() > 11 && text[11] == 'B') {
            // A hexadecimal button is always sent as "B,00": the form has no field for it.
            if (text.size() < 15) text.resize(15, '0');
            text[13] = '0';
            text[14] = '0';
        }
        if (text.size() <= 11 || text[11] == ',') return next;
    } else {
        typed = Typed(body, row.values[0]);
        if (typed.empty() || filled.Unchanged(field.name, typed)) return next;
        typed_over(field.name, 0);
        if (typed.size() > 5) {
            notes.Add(FormNoteKind::kTooLong, field.name, typed, "5");
            return next;
        }
        text += typed;
        if (text.size() < 12) {
            notes.Add(FormNoteKind::kRejected, field.name, typed);
            return next;
        }
    }
    // A button text longer than the command buffer names no button the pages know.
    if (text.size() > kCommandLimit) return next;
    // The assignment answers 1 also when it stored nothing (a value out of range, an unknown
    // kind): a button that shows what it showed before, although something else was typed, was
    // refused.
    // A button of no function ("A") shows no kind and no data.
    const bool no_function = one_touch && typed.starts_with("A,");
    const auto shown_typed = [&](const std::array<std::string, kFormFetchSlots>& shown) {
        if (no_function) return shown[0].empty();
        return one_touch ? shown[0] + "," + shown[1] == typed : shown[0] == typed;
    };
    // A one-touch button's refusal is said at its data box, with what the kind takes.
    const auto refuse = [&] {
        if (!one_touch) {
            notes.Add(FormNoteKind::kRejected, field.name, typed);
            return;
        }
        const std::string_view data_box = FieldNameAt(body, row.values[1]);
        notes.Add({.kind = FormNoteKind::kRejected,
                   .field = std::string(data_box),
                   .value = typed,
                   .detail = KindRange(typed.substr(0, typed.find(','))),
                   .group = false,
                   .boxes = {{std::string(data_box), typed.substr(typed.find(',') + 1)}}});
    };
    if (ApplyKeyAssignment(state, text, true) == 0) {
        refused = true;
        refuse();
    } else if (count >= 2) {
        std::array<std::string, kFormFetchSlots> after;
        if (GetFormFieldValues(state, button, after) != count) return next;
        if (!shown_typed(before) && after[0] == before[0] && after[1] == before[1]) {
            refuse();
        } else if (!shown_typed(after)) {
            // Some kinds are stored in their own encoding of the typed value: "C,001" is
            // function 801 and comes back as "C,801", "H,005" as box data 222, shown "H,893",
            // and a key ("E") keeps its first character only. The value is stored, so it is no
            // refusal; but the page now shows something the installer did not type, so the
            // answer says what it was stored as. Where the page shows the typed text back
            // ("H,012", "C,801"), nothing is said.
            const std::string shown = one_touch ? after[0] + "," + after[1] : after[0];
            notes.Add({.kind = FormNoteKind::kStoredAs,
                       .field = std::string(field.name),
                       .value = typed,
                       .detail = shown,
                       .group = one_touch,
                       .boxes = {}});
        }
        if (changed_since && !(after[0] == before[0] && after[1] == before[1])) {
            notes.Add({.kind = FormNoteKind::kChangedSince,
                       .field = std::string(field.name),
                       .value = one_touch ? after[0] + "," + after[1] : after[0],
                       .detail = one_touch ? before[0] + "," + before[1] : before[0],
                       .group = one_touch,
                       .boxes = {}});
        }
    }
    return next;
}

}  // namespace

std::optional<FormFields> FormFields::Split(std::string_view body, std::size_t max_fields) {
    body = body.substr(0, body.find('\0'));
    FormFields out;
    out.body_ = body;
    std::size_t p = 0;
    while (p < body.size()) {
        if (out.fields_.size() >= max_fields) return std::nullopt;
        FormField f;
        f.start = p;
        f.end = std::min(body.find('&', p), body.size());
        const std::string_view text = body.substr(p, f.end - p);
        const std::size_t eq = text.find('=');
        f.has_value = eq != std::string_view::npos;
        f.name = text.substr(0, f.has_value ? eq : text.size());
        f.value = f.has_value ? p + eq + 1 : f.end;
        out.fields_.push_back(f);
        p = f.end + 1;
    }
    const std::size_t count = out.fields_.size();

    out.next_row_start_.assign(count + 1, static_cast<std::uint32_t>(count));
    for (std::size_t i = count; i-- > 0;) {
        out.next_row_start_[i] = out.fields_[i].name.ends_with("n1") ? static_cast<std::uint32_t>(i)
                                                                     : out.next_row_start_[i + 1];
    }

    // The row prefixes go into a trie; each field with a value then walks its name down the
    // trie once and is noted under every prefix it passes, so finding a row's fields never
    // searches the body again.
    struct Node {
        std::int32_t prefix = -1;
    };
    std::vector<Node> nodes(1);
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    const auto key = [](std::uint32_t node, char c) {
        return (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(c);
    };
    out.prefix_of_.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const FormField& f = out.fields_[i];
        if (!f.has_value || !f.name.ends_with('1')) continue;
        std::uint32_t node = 0;
        for (const char c : RowPrefix(f.name)) {
            const auto [it, added] = edges.try_emplace(key(node, c), 0);
            if (added) {
                it->second = static_cast<std::uint32_t>(nodes.size());
                nodes.emplace_back();
            }
            node = it->second;
        }
        if (nodes[node].prefix < 0) {
            nodes[node].prefix = static_cast<std::int32_t>(out.matches_.size());
            out.matches_.emplace_back();
        }
        out.prefix_of_[i] = nodes[node].prefix;
    }
    if (!out.matches_.empty()) {
        for (std::size_t j = 0; j < count; ++j) {
            const FormField& f = out.fields_[j];
            if (!f.has_value) continue;
            std::uint32_t node = 0;
            for (std::size_t c = 0;; ++c) {
                if (nodes[node].prefix >= 0) {
                    out.matches_[static_cast<std::size_t>(nodes[node].prefix)].push_back(
                        static_cast<std::uint32_t>(j));
                }
                if (c == f.name.size()) break;
                const auto it = edges.find(key(node, f.name[c]));
                if (it == edges.end()) break;
                node = it->second;
            }
        }
    }
    return out;
}

bool FormFields::CollectRow(std::size_t i, std::size_t n, FormRow& row, std::size_t& next) const {
    row.values.clear();
    if (i >= fields_.size() || n == 0) return false;
    const FormField& first = fields_[i];
    if (first.name.empty() || first.name.back() != '1' || !first.has_value) return false;
    row.values.push_back(first.value);
    std::size_t last = i;
    if (n > 1) {
        const std::vector<std::uint32_t>& list = matches_[static_cast<std::size_t>(prefix_of_[i])];
        const std::size_t bound = next_row_start_[i + 1];
        auto it = std::upper_bound(list.begin(), list.end(), static_cast<std::uint32_t>(i));
        for (std::size_t k = 2; k <= n; ++k, ++it) {
            if (it == list.end() || *it >= bound) return false;
            row.values.push_back(fields_[*it].value);
            last = *it;
        }
    }
    next = last + 1;
    row.next = next < fields_.size() ? fields_[next].start : body_.size();
    return true;
}

bool CollectFieldValues(std::string_view body, std::size_t start, std::size_t n, FormRow& row) {
    const std::optional<FormFields> fields = FormFields::Split(body, SIZE_MAX);
    row.values.clear();
    if (!fields) return false;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        if ((*fields)[i].start != start) continue;
        std::size_t next = 0;
        return fields->CollectRow(i, n, row, next);
    }
    return false;
}

int ApplyFormPost(ProgrammingState& state, std::string_view body, std::vector<FormNote>* notes) {
    const std::optional<FormFields> fields = FormFields::Split(body);
    if (!fields) return -1;
    return ApplyFormPost(state, *fields, notes);
}

int ApplyFormPost(ProgrammingState& state, const FormFields& fields,
                  std::vector<FormNote>* notes_out) {
    ApplicationLock::Guard guard(state.lock);
    state.duplicate_speed_dial_list = DuplicateSpeedDialList{};
    Notes notes(notes_out);
    const Filled filled(fields);
    int steps = 0;
    bool button_refused = false;
    std::size_t i = 0;
    while (i < fields.size()) {
        ++steps;
        const FormField& field = fields[i];
        std::optional<std::size_t> next;
        switch (FieldKindOf(field.name)) {
            case FormFieldKind::kCommand:
                next = RunCommandFromFields(state, fields, i, filled, notes);
                break;
            case FormFieldKind::kCommandRow:
                next = RunMultiRowCommand(state, fields, i, filled, notes);
                break;
            case FormFieldKind::kOneTouch:
            case FormFieldKind::kPaged: {
                // A refused button no longer ends the walk: the fields after it were typed as
                // much as the ones before, and the answer names the button.
                bool refused = false;
                next = ApplyButtonRow(state, fields, i, refused, filled, notes);
                button_refused = button_refused || refused;
                break;
            }
            case FormFieldKind::kSystemRow:
                next = ApplySystemRow(state, fields, i, filled, notes);
                break;
            case FormFieldKind::kTelephoneRow:
                next = ApplyTelephoneRow(state, fields, i, filled, notes);
                break;
            case FormFieldKind::kNone:
                break;
        }
        // A field that was skipped, refused or rejected: the fields after it are their own.
        i = next.value_or(i + 1);
    }
    return button_refused ? -1 : steps;
}

}  // namespace qzs
