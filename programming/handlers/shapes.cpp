#include "programming/handlers/shapes.h"

#include <algorithm>

#include "programming/character_table.h"
#include "programming/digit_fields.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

const OptionRow* FindOption(std::span<const OptionRow> rows, std::uint8_t item) {
    for (const OptionRow& row : rows) {
        if (row.item == item) return &row;
    }
    return nullptr;
}

}  // namespace

std::uint8_t StoreOptionField(ProgrammingState& state, TerminalRecord& record,
                              std::span<const OptionRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const OptionRow* row = FindOption(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t value =
        ParseByteField(record, FirstFieldPosition(state), row->digits, row->min, row->max);
    if (value == kFieldRefused) return kHandlerRejected;
    std::uint8_t* byte = ResolvePlace(state.image, row->place, descriptor.PointerEntry());
    if (byte == nullptr) return kHandlerRejected;
    const auto stored = static_cast<std::uint8_t>(value - row->bias);
    row->field.set(stored, *byte);
    const bool same = !row->read_back || row->field.get(*byte) == stored;
    if (row->reloads_characters) ReloadCharacterTable(state.display_characters);
    if (!same) return kHandlerMismatch;
    if (row->marks_system) MarkSystemModified(state.modified);
    return kHandlerAccepted;
}

std::uint8_t ShowOptionField(ProgrammingState& state, TerminalRecord& record,
                             std::span<const OptionRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const OptionRow* row = FindOption(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t* byte = ResolvePlace(state.image, row->place, descriptor.PointerEntry());
    if (byte == nullptr) return kHandlerRejected;
    const auto value = static_cast<std::uint8_t>(row->field.get(*byte) + row->bias);
    if (row->digits > 1) {
        AppendNumber(record, value, row->digits, 10);
        return kHandlerAccepted;
    }
    if (value > 0x0F) return kHandlerMismatch;
    AppendDigit(record, value);
    return kHandlerAccepted;
}

std::uint8_t StoreKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row) {
    const KeyedTarget target = row.key(state, record);
    const std::uint8_t value =
        ParseByteField(record, static_cast<std::uint8_t>(FirstFieldPosition(state) + row.value_at),
                       1, row.min, std::min(row.max, target.max));
    if (target.byte == nullptr || value == kFieldRefused) return kHandlerRejected;
    target.field.set(value, *target.byte);
    return target.field.get(*target.byte) == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row) {
    const KeyedTarget target = row.key(state, record);
    if (target.byte == nullptr) return kHandlerRejected;
    AppendDigit(record, target.field.get(*target.byte));
    return kHandlerAccepted;
}

}  // namespace qzs
