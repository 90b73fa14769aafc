// The table of command descriptors: one 13-byte record per programming command, 19 groups of
// consecutive command numbers each closed by an end record, then the catch-all record that every
// number outside the groups reaches. The keypad state machine, the handlers and the command
// bridge read it; LookupCommandIndex turns the number on a display line into a record index.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programming/terminal.h"

namespace qzs {

struct ProgrammingState;

inline constexpr std::size_t kDescriptorBytes = 13;
inline constexpr std::size_t kCommandGroupCount = 19;
inline constexpr std::size_t kCommandRecordCount = 876;  // the built-in table
inline constexpr std::uint16_t kCatchAllIndex = 875;     // the built-in table's catch-all record
inline constexpr std::uint8_t kEndRecordKind = 0xFF;
inline constexpr std::uint8_t kNoHandlerSlot = 0xFF;  // memory view and edit, end records
inline constexpr std::size_t kMaxFields = 6;

// Entry paths of the state machine, descriptor byte 0.
enum CommandKind : std::uint8_t {
    kKindOrdinary = 0,
    kKindConfirmedChoice = 1,    // *007
    kKindCharacterCodes = 2,     // *679, *721
    kKindMemoryView = 3,         // *023
    kKindMemoryEdit = 4,         // *024
    kKindRepeated = 5,           // no command of the built-in table
    kKindFollowUpShow = 6,       // no command of the built-in table
    kKindHexData = 7,            // no command of the built-in table
    kKindFixedData = 8,          // no command of the built-in table
    kKindConfirmedSetting = 15,  // *9361
};

struct CommandDescriptor {
    std::array<std::uint8_t, kDescriptorBytes> bytes{};

    std::uint8_t Kind() const { return bytes[0]; }
    bool IsEndRecord() const { return bytes[0] == kEndRecordKind; }
    std::uint8_t KeyFieldCount() const { return bytes[1] >> 4; }
    std::uint8_t DataFieldCount() const { return bytes[1] & 0x0F; }
    // Shape of field f (1-based, key fields first). A field number outside 1-6 reads as a field
    // of 0 to 16 digits, so a state that has run past the fields still finds a bounded field.
    std::uint8_t FieldShape(unsigned field) const {
        return field >= 1 && field <= kMaxFields ? bytes[1 + field] : 0;
    }
    std::uint8_t FieldMinDigits(unsigned field) const { return FieldShape(field) >> 4; }
    // A maximum of 0 in the record means 16 digits.
    std::uint8_t FieldMaxDigits(unsigned field) const {
        const std::uint8_t max = FieldShape(field) & 0x0F;
        return max == 0 ? 16 : max;
    }
    // The field kept for the next entry; for the repeated kind, the number of entries.
    std::uint8_t ReentryField() const { return bytes[8]; }
    std::uint8_t HandlerSlot() const { return bytes[9]; }
    std::uint8_t SubType() const { return bytes[10]; }
    std::uint8_t PointerEntry() const { return bytes[11]; }
    std::uint8_t Mask() const { return bytes[12]; }
};

// A field's digits as a row of the data gives them: 16 is written as 16, not as the 0 that
// stands for it in the record.
struct FieldDigits {
    std::uint8_t min = 0;
    std::uint8_t max = 0;  // 0: no such field
};

// One record with its columns named: the rows of the built-in table (command_table_data.inc) and
// the tables tests make of their own.
struct CommandRow {
    std::string_view number{};  // empty for end and catch-all records
    std::uint8_t kind = kKindOrdinary;
    // Plain arrays: a row's ".keys = {{3, 3}, {0, 3}}" then reads as two fields. Each is as wide
    // as a record allows, so a test's table can give a shape no built-in command has.
    FieldDigits keys[kMaxFields]{};  // NOLINT(*-avoid-c-arrays)
    FieldDigits data[kMaxFields]{};  // NOLINT(*-avoid-c-arrays)
    std::uint8_t reentry = 0;
    std::uint8_t slot = 0;
    std::uint8_t sub = 0;
    std::uint8_t pointer = 0;
    std::uint8_t mask = 0;
    bool end = false;
};

// The fields a row gives: those before its first absent one.
constexpr std::uint8_t RowFieldCount(std::span<const FieldDigits> fields) {
    std::uint8_t count = 0;
    while (count < fields.size() && fields[count].max != 0) ++count;
    return count;
}

constexpr std::uint8_t FieldShapeByte(FieldDigits field) {
    return static_cast<std::uint8_t>(field.min << 4 | (field.max == 16 ? 0 : field.max));
}

// The row's 13 record bytes. A record holds six fields: a row of more keeps its first six, key
// fields first.
constexpr CommandDescriptor Describe(const CommandRow& row) {
    if (row.end) return {{kEndRecordKind, 0, 0, 0, 0, 0, 0, 0, 0, kNoHandlerSlot, 0, 0, 0}};
    const auto keys = std::min<std::uint8_t>(RowFieldCount(row.keys), kMaxFields);
    const auto data = std::min<std::uint8_t>(RowFieldCount(row.data), kMaxFields - keys);
    CommandDescriptor d{};
    d.bytes[0] = row.kind;
    d.bytes[1] = static_cast<std::uint8_t>(keys << 4 | data);
    std::size_t at = 2;
    for (std::uint8_t f = 0; f < keys; ++f) d.bytes[at++] = FieldShapeByte(row.keys[f]);
    for (std::uint8_t f = 0; f < data; ++f) d.bytes[at++] = FieldShapeByte(row.data[f]);
    d.bytes[8] = row.reentry;
    d.bytes[9] = row.slot;
    d.bytes[10] = row.sub;
    d.bytes[11] = row.pointer;
    d.bytes[12] = row.mask;
    return d;
}

// A command table: records in group order. The built-in one is made once from the transcribed
// data; tests build their own (kinds that no real command uses need a table of their own).
class CommandTable {
  public:
    // Requires exactly 19 end records and exactly one record, the catch-all, after the last of
    // them; throws std::invalid_argument otherwise.
    explicit CommandTable(std::vector<CommandDescriptor> records);

    std::size_t size() const { return records_.size(); }
    const CommandDescriptor& operator[](std::size_t index) const { return records_[index]; }
    // The record at the index, or the catch-all record for an index outside the table.
    const CommandDescriptor& At(std::size_t index) const {
        return index < records_.size() ? records_[index] : records_[catch_all_];
    }
    std::span<const CommandDescriptor> Records() const { return records_; }

    std::uint16_t CatchAllIndex() const { return catch_all_; }
    std::uint16_t GroupFirst(std::size_t group) const { return group_first_[group]; }
    std::uint16_t GroupCount(std::size_t group) const { return group_count_[group]; }

    // Index of the record of a command number as it stands on a display line: three digits, or
    // four beginning with '9' (only the first four characters are read). Anything that is not
    // such a number, and every number outside the groups, answers the catch-all index.
    std::uint16_t Lookup(std::string_view number) const {
        auto digit_at = [&](std::size_t i) {
            // Anything that is not a digit reads as 10 or more (compared unsigned).
            return i < number.size() ? static_cast<unsigned char>(number[i]) - unsigned{'0'}
                                     : unsigned{10};
        };
        const unsigned d0 = digit_at(0);
        const unsigned d1 = digit_at(1);
        const unsigned d2 = digit_at(2);
        if (d0 == 9) {
            const unsigned d3 = digit_at(3);
            if (d1 > 9 || d2 > 9 || d3 > 9) return catch_all_;
            return four_digit_index_[100 * d1 + 10 * d2 + d3];
        }
        if (d0 > 9 || d1 > 9 || d2 > 9) return catch_all_;
        return three_digit_index_[100 * d0 + 10 * d1 + d2];
    }

    // The command number of a record ("002", "9361"); empty for end records and the catch-all.
    std::string NumberAt(std::size_t index) const;

  private:
    // The index by the groups, as Lookup answers it.
    std::uint16_t PlacedIndex(std::string_view number) const;

    std::vector<CommandDescriptor> records_;
    // The index of every number, made once from the groups: the interpreter looks a command up
    // several times per key, and a look-up is then a read of one entry. Three-digit numbers
    // 000-999 (those beginning with 9 never reach it), then four-digit numbers 9000-9999.
    std::array<std::uint16_t, 1000> three_digit_index_{};
    std::array<std::uint16_t, 1000> four_digit_index_{};
    std::array<std::uint16_t, kCommandGroupCount> group_first_{};
    std::array<std::uint16_t, kCommandGroupCount> group_count_{};
    std::uint16_t catch_all_ = 0;
};

// The last command number looked up in the built-in table and what it found. The interpreter asks
// for the command on the line at nearly every key, and the line's number changes only when an
// entry starts or is erased back into it: a look-up whose number is the one kept answers the kept
// record at once. The number is compared afresh each time rather than the answer being dropped
// wherever the line changes, so that no writer of the line (a cell, a handler, a test) can leave
// a stale answer behind. A table a test has set is looked up every time, as it may be replaced
// by another at the same address.
class CommandLookupCache {
  public:
    struct Found {
        std::uint16_t index;
        const CommandDescriptor* descriptor;
    };

    // The command of the number at the start of the line (its first four characters, as
    // CommandTable::Lookup reads them), in the table set or, for null, the built-in one.
    Found Find(const CommandTable* set, const char* line) const {
        if (set != nullptr) {
            const std::uint16_t index = set->Lookup({line, 4});
            return {index, &set->At(index)};
        }
        std::uint32_t number = 0;
        std::memcpy(&number, line, sizeof number);
        if (descriptor_ != nullptr && number == number_) return {index_, descriptor_};
        return Refill(number, line);
    }

  private:
    Found Refill(std::uint32_t number, const char* line) const;

    // Mutable: the look-up reads the state, and the answer it keeps changes nothing the state
    // shows. Callers hold the state's lock, as for every other use of the state.
    mutable const CommandDescriptor* descriptor_ = nullptr;  // null: nothing kept yet
    mutable std::uint32_t number_ = 0;
    mutable std::uint16_t index_ = 0;
};

// The records of programming/command_table_data.inc.
std::vector<CommandDescriptor> BuiltInDescriptors();
// The built-in table, made on first use. Inline, as every key of the keypad reaches it: a test
// of its guard and a return.
inline const CommandTable& BuiltInCommandTable() {
    static const CommandTable table(BuiltInDescriptors());
    return table;
}
// The command numbers as the data file writes them, one per record (empty for end records and
// the catch-all), so that a row out of place shows against CommandTable::NumberAt.
std::vector<std::string_view> BuiltInCommandNumbers();
// The table the state's interpreter works with: the one a test has set, else the built-in one.
const CommandTable& ActiveCommandTable(const ProgrammingState& state);
// The same from the state's table pointer (KeypadContext::command_table), for the interpreter's
// own look-ups on every key.
inline const CommandTable& ActiveCommandTable(const CommandTable* set) {
    return set != nullptr ? *set : BuiltInCommandTable();
}

// 1 when line position 0 holds '9' (the fields then begin one position later), else 0.
inline std::uint8_t IsFourDigitCommand(const TerminalRecord& record) {
    return record.line.At(0) == '9' ? 1 : 0;
}
// The record index of the command number on the terminal's display line, in the active table.
std::uint16_t LookupCommandIndex(const ProgrammingState& state, const TerminalRecord& record);

}  // namespace qzs
