// The shapes that many handler slots share, each one Store and one Show routine over a row of
// parameters. A slot of a shape is a table of rows (designated initializers naming every
// parameter) in its slot file and a pair of one-line handlers; the routines here are the only
// code of the shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/ip_checks.h"

namespace qzs {

// --- Option fields ---------------------------------------------------------------------------
// One value typed at the first field position (no key) into a field of one byte, the byte and
// field chosen by the descriptor's sub-type (the item).
struct OptionRow {
    std::uint8_t item = 0;  // descriptor sub-type
    BytePlace place{};
    BitField field{};
    std::uint8_t digits = 1;  // typed and shown with this many digits
    std::uint8_t min = 0;
    std::uint8_t max = 9;
    // The field keeps the typed value less this (a count from 1 kept from 0) and shows it back.
    std::uint8_t bias = 0;
    // A whole byte written from a checked value reads back as written, and a field whose setter
    // keeps a value it does not list is not read again.
    bool read_back = true;
    // A good store marks the system data changed (a byte reached through the pointer table that
    // the changed-data walk would not see otherwise).
    bool marks_system = false;
    // The display characters depend on the byte: they are made again after every write, whether
    // or not the field read back.
    bool reloads_characters = false;
};

// The row of the item; a value outside [min, max] or an item without a row refuses, a field that
// does not read back answers the mismatch.
std::uint8_t StoreOptionField(ProgrammingState& state, TerminalRecord& record,
                              std::span<const OptionRow> rows);
// One digit (hexadecimal above 9; a field value above 15 has none and answers the mismatch), or
// the row's digits in decimal.
std::uint8_t ShowOptionField(ProgrammingState& state, TerminalRecord& record,
                             std::span<const OptionRow> rows);

// --- Keyed fields ----------------------------------------------------------------------------
// A key typed first names the byte and its field; one value follows at a fixed distance.
struct KeyedTarget {
    std::uint8_t* byte = nullptr;  // nullptr: the key is refused
    BitField field{};
    // A field that takes fewer values than the row's range (the item chose it) narrows it.
    std::uint8_t max = 0xFF;
};

struct KeyedRow {
    // Reads the key fields from the first field position.
    KeyedTarget (*key)(ProgrammingState& state, const TerminalRecord& record) = nullptr;
    std::uint8_t value_at = 0;  // distance of the value from the first field position
    std::uint8_t min = 0;
    std::uint8_t max = 9;
};

// Refuses a refused key or a value outside [min, max] and the target's max (one digit) before
// writing anything; answers the mismatch when the field does not read back.
std::uint8_t StoreKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row);
// The field's value as one digit (hexadecimal above 9).
std::uint8_t ShowKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row);

// --- Port fields over a position range -------------------------------------------------------
// A first position, an optional last one (handler_support.h's position ranges, no index) and one
// value: the value goes into a byte of the record of every port of the range. A show takes one
// position and appends what its port's byte holds.

// Where a port's byte lies: a byte of its record in a block, or of its entry in one of the
// per-port tables kept outside the blocks.
struct PortBytePlace {
    enum class Table : std::uint8_t { kBlock, kUnitWork, kPortOptions };
    Table table = Table::kBlock;
    std::uint8_t block = 0;
    std::uint8_t record_bytes = 0;
    std::uint8_t offset = 0;  // the byte in the record
};

constexpr PortBytePlace InPortRecord(std::uint8_t block, std::uint8_t record_bytes,
                                     std::uint8_t offset) {
    return {PortBytePlace::Table::kBlock, block, record_bytes, offset};
}
constexpr PortBytePlace InUnitWorkTable(std::uint8_t offset) {
    return {PortBytePlace::Table::kUnitWork, 0, 8, offset};
}
constexpr PortBytePlace InPortOptions(std::uint8_t offset) {
    return {PortBytePlace::Table::kPortOptions, 0, 8, offset};
}

// The byte of port code `code` (1-based); nullptr for code 0 and for a byte that does not lie
// inside the port's record.
std::uint8_t* ResolvePortPlace(DataImage& image, const PortBytePlace& place, std::uint8_t code);

// What the typed value does to the port's byte.
enum class PortRangeValue : std::uint8_t {
    kField,     // written into the row's field; shown as the field's value
    kMaskFlag,  // 1 sets, 0 clears the command's mask bits; shown '1' when any of them is set
};

struct PortRangeRow {
    std::uint8_t item = 0;  // descriptor sub-type
    PositionClass positions = kPlainPositions;
    PortBytePlace place{};
    PortRangeValue value = PortRangeValue::kField;
    BitField field{};         // for kField
    std::uint8_t digits = 1;  // typed and shown with this many digits (one: hexadecimal above 9)
    std::uint8_t min = 0;
    std::uint8_t max = 9;
    WalkRule walk = WalkRule::kStopAtFailure;
};

// The row of the item; refuses an item without a row, a refused range or a value outside
// [min, max] before writing anything. The walk answers as WalkPositionRange does: a byte that
// does not read back is the mismatch, a port whose record has no such byte the refusal.
std::uint8_t StorePortRange(ProgrammingState& state, TerminalRecord& record,
                            std::span<const PortRangeRow> rows);
// The single form's port; a range, a refused position or a position without a port refuses.
std::uint8_t ShowPortRange(ProgrammingState& state, TerminalRecord& record,
                           std::span<const PortRangeRow> rows);

// --- Mask flags ------------------------------------------------------------------------------
// A 0 or 1 into the bits that the descriptor's mask (byte 12) names in one byte: 1 sets them all,
// 0 clears them; the show gives "1" when any of them is set. The item names the byte, or names
// key fields that do.
struct FlagTarget {
    std::uint8_t* byte = nullptr;  // nullptr: the key is refused
    std::uint8_t value_at = 0;     // distance of the value from the first field position
};

struct MaskFlagRow {
    std::uint8_t item = 0;  // descriptor sub-type
    BytePlace place{};      // the byte, when no key names it
    // Reads key fields from the first field position that name the byte in place of `place`.
    FlagTarget (*key)(ProgrammingState& state, const TerminalRecord& record) = nullptr;
};

// Refuses an item without a row, a refused key or a value other than 0 and 1 before writing;
// answers the mismatch when the bits do not read back.
std::uint8_t StoreMaskFlag(ProgrammingState& state, TerminalRecord& record,
                           std::span<const MaskFlagRow> rows);
std::uint8_t ShowMaskFlag(ProgrammingState& state, TerminalRecord& record,
                          std::span<const MaskFlagRow> rows);

// --- Port bit arrays over a position range ---------------------------------------------------
// After the positions an index chooses one bit of each port's bit array, or all of them by
// index 0; one value 0-1 follows.
struct PortBitsRow {
    PositionClass positions = kPlainPositions;
    PortBytePlace place{};  // the bit array begins at the place's byte
    std::uint8_t index_digits = 1;
    std::uint8_t index_max = 0;
    std::uint8_t index_bit = 0;  // bit of index 1; index n is bit index_bit + n - 1
    std::uint8_t all_first = 0;  // the bits index 0 sets
    std::uint8_t all_count = 0;
    // Index 0 shows one bit for a whole range when every byte of every port's array agrees;
    // without it index 0 has no show.
    bool shows_summary = false;
};

// Refuses refused key fields, index or value before writing anything; then the first port whose
// array is short or whose bit does not read back ends the walk with its answer.
std::uint8_t StorePortBits(ProgrammingState& state, TerminalRecord& record, const PortBitsRow& row);
// Index n of one position: its bit; index 0: the summary of the range when the row has one.
std::uint8_t ShowPortBits(ProgrammingState& state, TerminalRecord& record, const PortBitsRow& row);

// --- Unit range fields ------------------------------------------------------------------------
// A range of units (ParseUnitRange's key: units, records, groups, lines) and one value written
// into the same field of every unit of it, ascending; a show takes one unit and shows its field.
struct UnitTarget {
    std::uint8_t* byte = nullptr;  // nullptr: the unit has no byte, and the entry is refused
    BitField field{};
};

struct UnitRangeRow {
    std::uint8_t item = 0;     // descriptor sub-type
    std::uint8_t highest = 1;  // units 1 to highest
    UnitTarget (*unit)(ProgrammingState& state, std::uint8_t unit) = nullptr;
    // kMaskFlag: 1 sets, 0 clears the command's mask bits of the unit's byte (its field unused),
    // and the show gives '1' when any of them is set.
    PortRangeValue value = PortRangeValue::kField;
    std::uint8_t digits = 1;  // typed and shown with this many digits (one: hexadecimal above 9)
    std::uint8_t min = 0;
    std::uint8_t max = 1;
    // The field keeps the typed value less this (a count from 1 kept from 0) and shows it back.
    std::uint8_t bias = 0;
    // A field that is written and never read again answers no mismatch.
    bool read_back = true;
    // What a unit whose field does not read back does to the walk; the answer is the mismatch
    // either way.
    WalkRule walk = WalkRule::kStopAtFailure;
};

// The unit function of a byte of each unit's record in a block, unit u's record lying at u - 1
// times the record size; a field row writes kField of it.
inline constexpr BitField kNoField{};
template <std::uint8_t kBlock, std::uint8_t kRecordBytes, std::uint8_t kOffset,
          const BitField& kField = kNoField>
UnitTarget UnitRecordByte(ProgrammingState& state, std::uint8_t unit) {
    return {state.image.BlockByte(kBlock, std::size_t{kRecordBytes} * (unit - 1u) + kOffset),
            kField};
}

// The row of the item; a refused range, a value outside [min, max] or an item without a row
// refuses before anything is written, a unit without a byte when the walk reaches it.
std::uint8_t StoreUnitRangeField(ProgrammingState& state, TerminalRecord& record,
                                 std::span<const UnitRangeRow> rows);
// The one-unit form only; the field in the row's digits, or the mask flag.
std::uint8_t ShowUnitRangeField(ProgrammingState& state, TerminalRecord& record,
                                std::span<const UnitRangeRow> rows);

// A row's unit for a byte of a block holding one bit per unit: unit u is bit u - 1.
template <int kBlock, std::size_t kOffset>
UnitTarget UnitBitOfBlockByte(ProgrammingState& state, std::uint8_t unit) {
    auto bits = BlockBytes(state.image, kBlock, kOffset, 1);
    if (bits.empty()) return {};
    return {&bits[0], kSingleBits[unit - 1u]};
}

// --- Dial digits under a key -------------------------------------------------------------------
// Key fields name an entry's bytes; a dial number of up to `digits` digits follows at a fixed
// distance, two to a byte, the first in the high nibble.
struct DialDigitsRow {
    std::uint8_t item = 0;  // descriptor sub-type
    // The bytes that the key fields at the first field position name; empty: the key is refused.
    std::span<std::uint8_t> (*entry)(ProgrammingState& state,
                                     const TerminalRecord& record) = nullptr;
    std::uint8_t digits_at = 0;  // distance of the number from the first field position
    std::uint8_t digits = 0;     // the most digits the bytes take
    // A field that, typed alone, zeroes the bytes instead of being taken as digits; empty: none.
    std::string_view clear{};
};

// Packs the digits and answers their read-back; the clear form answers the zeroes' read-back.
std::uint8_t StoreDialDigits(ProgrammingState& state, TerminalRecord& record,
                             std::span<const DialDigitsRow> rows);
// The stored digits up to the first empty nibble.
std::uint8_t ShowDialDigits(ProgrammingState& state, TerminalRecord& record,
                            std::span<const DialDigitsRow> rows);

// --- Keyed bytes -----------------------------------------------------------------------------
// A one-digit key k at the first field position names byte base + stride * k of a block or of a
// table kept outside the blocks; the value two places on, of one digit (shown as one character,
// hexadecimal above 9) or two (shown as two decimals), goes into a field of that byte. The item
// chooses the row.
struct KeyedBytePlace {
    int block = 0;
    // A table outside the blocks in place of the block (nullptr: the block).
    std::span<std::uint8_t> (*table)(DataImage& image) = nullptr;
    int base = 0;
    int stride = 1;
};

constexpr KeyedBytePlace InBlockByKey(int block, int base, int stride) {
    return {block, nullptr, base, stride};
}
// Byte k - 1 of the table.
constexpr KeyedBytePlace InTableByKey(std::span<std::uint8_t> (*table)(DataImage& image)) {
    return {0, table, -1, 1};
}

struct KeyedByteRow {
    std::uint8_t item = 0;  // descriptor sub-type
    std::uint8_t key_min = 0;
    std::uint8_t key_max = 9;
    KeyedBytePlace place{};
    BitField field{};
    std::uint8_t digits = 1;
    std::uint8_t min = 0;
    std::uint8_t max = 9;
    std::uint8_t high_key_max = 0;  // the value's highest from key 3 on, when it differs (0: same)
    std::uint8_t gap_min = 0;       // values gap_min-gap_max are refused (0: none)
    std::uint8_t gap_max = 0;
    // The display characters depend on the byte: they are made again after every write, whether
    // or not the field read back.
    bool reloads_characters = false;
};

// Refuses a missing row, a refused key, a byte outside its block or table and a value outside
// the range or inside the gap before writing; answers the mismatch when the field does not read
// back.
std::uint8_t StoreKeyedByte(ProgrammingState& state, TerminalRecord& record,
                            const KeyedByteRow* row);
std::uint8_t ShowKeyedByte(ProgrammingState& state, TerminalRecord& record,
                           const KeyedByteRow* row);
// The same with the row of the item.
std::uint8_t StoreKeyedByte(ProgrammingState& state, TerminalRecord& record,
                            std::span<const KeyedByteRow> rows);
std::uint8_t ShowKeyedByte(ProgrammingState& state, TerminalRecord& record,
                           std::span<const KeyedByteRow> rows);

// --- Group members ---------------------------------------------------------------------------
// Groups 1-3 keep their members at four positions of a row of block 68 (16-byte rows) and of the
// *731 table, and at 30 entries of a row of blocks 67 and 72 (30-byte rows). Group g at the first
// field position, position p three further and value v six further, two digits each: v goes to
// position p of the row's table after leaving the group wherever it stands; position 0 with value
// 0 clears the row.
inline constexpr std::uint8_t kMemberGroups = 3;
inline constexpr std::uint8_t kMemberPositions = 4;
inline constexpr std::uint8_t kMemberRowEntries = 30;

enum class MemberTable : std::uint8_t { kBlock68, k731, kBlock67, kBlock72 };

struct MemberRow {
    std::uint8_t item = 0;  // descriptor sub-type
    MemberTable table = MemberTable::kBlock68;
    std::uint8_t positions = kMemberPositions;  // of a row
    std::uint8_t highest = 30;                  // the highest value
};

// Refuses an item without a row or a field out of range before writing anything; answers the
// mismatch when the written byte (or, for a clear, a byte of the row) does not read back.
std::uint8_t StoreGroupMember(ProgrammingState& state, TerminalRecord& record,
                              std::span<const MemberRow> rows);
// The value at position p of group g's row, two digits.
std::uint8_t ShowGroupMember(ProgrammingState& state, TerminalRecord& record,
                             std::span<const MemberRow> rows);
// Takes the value out of group g's row of the four-position tables and clears entry `entry` (1-30)
// of its row of the 30-entry tables, so that it stands in none of them.
void TakeOutOfGroupRows(DataImage& image, std::uint8_t group, std::uint8_t value,
                        std::uint8_t entry);

// --- Two-digit values cleared by a lone 0 -----------------------------------------------------
// A value typed as two digits (01 to max) into a field of a byte, or a lone "0" that clears the
// field; "00" and a single other digit are refused. A byte may keep a flag "a value is set" beside
// the field, which the lone 0 clears with it and a value sets. The show gives "0" for a byte
// without a value, else the value's two digits.
struct LoneZeroValueRow {
    std::uint8_t item = 0;  // descriptor sub-type
    // The byte, or the byte that key fields at the first field position name; nullptr: refused.
    std::uint8_t* (*byte)(ProgrammingState& state, const TerminalRecord& record) = nullptr;
    std::uint8_t value_at = 0;  // distance of the value from the first field position
    BitField field{};
    std::uint8_t max = 99;
    // The bits that say a value is set; 0: a field other than 0 says it.
    std::uint8_t set_mask = 0;
};

// Answers the mismatch when the field (and the flag) do not read back as written.
std::uint8_t StoreLoneZeroValue(ProgrammingState& state, TerminalRecord& record,
                                std::span<const LoneZeroValueRow> rows);
std::uint8_t ShowLoneZeroValue(ProgrammingState& state, TerminalRecord& record,
                               std::span<const LoneZeroValueRow> rows);

// --- Display texts ---------------------------------------------------------------------------
// The line's characters from a fixed distance, blanks included, copied byte for byte into an
// entry's bytes (whole bytes copied from the line read back as written); the show gives the stored
// characters, a byte below 0x20 as a blank.
struct TextRow {
    // The bytes that key fields at the first field position name, or the text's bytes when there
    // are no key fields; empty: the key is refused.
    std::span<std::uint8_t> (*entry)(ProgrammingState& state,
                                     const TerminalRecord& record) = nullptr;
    std::uint8_t text_at = 0;  // distance of the text from the first field position
    std::uint8_t shown = 0;    // characters a show gives, from the first; 0: all of them
};

std::uint8_t StoreText(ProgrammingState& state, TerminalRecord& record, const TextRow& row);
std::uint8_t ShowText(ProgrammingState& state, TerminalRecord& record, const TextRow& row);

// --- Digit groups over a position range ------------------------------------------------------
// After the positions (handler_support.h's position ranges, an index of two digits) the index
// names one digit of a group of digits in every port's record, 00 every digit of the group; one
// digit 0-9 follows. Digit i (1-based) of a group is a nibble of its byte (i + 1) / 2 - 1, the
// low one for odd i.
struct DigitGroupRow {
    std::uint8_t item = 0;  // descriptor sub-type
    PositionClass positions = kWidePositions;
    std::uint8_t block = 0;  // the ports' records
    std::uint8_t record_bytes = 0;
    std::uint8_t first_byte = 0;  // the group's first byte in a record
    std::uint8_t digits = 0;
};

// Refuses before writing anything when a field is refused. A digit that does not read back
// makes the answer the mismatch: that port's other digits are still written and the walk ends
// after it; a port without a record ends it refused.
std::uint8_t StoreDigitGroup(ProgrammingState& state, TerminalRecord& record,
                             std::span<const DigitGroupRow> rows);
// One position; index 00 shows the digit the whole group shares and cannot be shown when the
// digits differ.
std::uint8_t ShowDigitGroup(ProgrammingState& state, TerminalRecord& record,
                            std::span<const DigitGroupRow> rows);

// --- Port codes under a key --------------------------------------------------------------------
// Key fields name one byte; a position typed at a fixed distance is read by the positions' class
// and its port code written into the byte. The show gives the byte as a position.
struct PortCodeRow {
    // The byte that the key fields at the first field position name; nullptr: refused.
    std::uint8_t* (*key)(ProgrammingState& state, const TerminalRecord& record) = nullptr;
    std::uint8_t position_at = 0;  // distance of the position from the first field position
    PositionClass positions = kPlainPositions;
};

// Refuses a refused key or position before writing; answers the mismatch when the code does not
// read back.
std::uint8_t StorePortCode(ProgrammingState& state, TerminalRecord& record, const PortCodeRow& row);
std::uint8_t ShowPortCode(ProgrammingState& state, TerminalRecord& record, const PortCodeRow& row);

// --- IP settings: addresses and port numbers ---------------------------------------------------
// An IP setting command has no key, a number key of one or two digits, or a position key: wide
// (109-112 and 137-148) or narrow (109-112), named by the position's slot code. The data follows
// the key and its separator.
enum class IpKeyKind : std::uint8_t { kNone, kNumber, kWidePosition, kNarrowPosition };

struct IpKey {
    IpKeyKind kind = IpKeyKind::kNone;
    std::uint8_t digits = 0;  // a position has 3
    std::uint8_t min = 0;     // a number key's range
    std::uint8_t max = 0;
};

// "000" -> 0, "109"-"112" -> 9-12, anything else 255; callers map it with MapSlotCode.
std::uint8_t ParseIpPosition(const TerminalRecord& record, std::uint8_t position);

// The octets an address takes, first octet first.
struct IpOctetRanges {
    std::array<std::uint16_t, 4> min;
    std::array<std::uint16_t, 4> max;
};

// Where an address goes for the key typed, with its octet ranges and whether (and as which
// place) it is compared with the addresses held elsewhere.
struct IpAddressTarget {
    std::uint8_t* bytes = nullptr;  // four bytes, first octet first
    const IpOctetRanges* octets = nullptr;
    bool checked = false;
    IpAddressPlace place = IpAddressPlace::kSetting1;
    unsigned own = 0;
};

// Twelve digits, four octets of three, each within its range; then the duplicate checks of the
// address's place; then the address is written and read back.
struct IpAddressRow {
    std::uint8_t item = 0;  // descriptor sub-type
    IpKey key{};
    IpAddressTarget (*target)(IpNetworkSettings& ip, std::uint8_t key) = nullptr;
    // The byte a value 0-253 typed after the address goes to; nullptr: the address stands alone.
    std::uint8_t* (*value)(IpNetworkSettings& ip) = nullptr;
};

std::uint8_t StoreIpAddress(ProgrammingState& state, TerminalRecord& record,
                            std::span<const IpAddressRow> rows);
// The four octets of three digits, then "," and the value of three when the row has one.
std::uint8_t ShowIpAddress(ProgrammingState& state, TerminalRecord& record,
                           std::span<const IpAddressRow> rows);

// Five digits, 0 or 1024-65535; then a rule of the command's own; then the number is written
// and read back.
struct IpPortRow {
    std::uint8_t item = 0;  // descriptor sub-type
    IpKey key{};
    bool zero_allowed = true;  // false: 1024-65535 only
    std::span<std::uint8_t, 2> (*place)(IpNetworkSettings& ip, std::uint8_t key) = nullptr;
    // True when the number may not stand here (besides the range); nullptr: no such rule.
    bool (*refuses)(const IpNetworkSettings& ip, std::uint8_t key, std::uint16_t number) = nullptr;
};

std::uint8_t StoreIpPort(ProgrammingState& state, TerminalRecord& record,
                         std::span<const IpPortRow> rows);
// The number as five digits.
std::uint8_t ShowIpPort(ProgrammingState& state, TerminalRecord& record,
                        std::span<const IpPortRow> rows);

// --- Codes and values under a key -------------------------------------------------------------
// A key typed first, or none, names one byte; after the key and its separator (at the first field
// position when there is no key) comes a two-character code, packed into the byte and read back,
// or a value into a field of the byte. The item chooses the row.

// Two-digit codes: [min, max], then the code filter, then the values a command refuses besides.
struct CodeRule {
    std::uint8_t min = 0;
    std::uint8_t max = 0;
    std::span<const std::uint8_t> filter{};
    std::uint32_t refused = 0;  // bit v refuses the value v (0-31)
};

constexpr std::uint32_t RefuseCodes(std::initializer_list<unsigned> values) {
    std::uint32_t bits = 0;
    for (unsigned v : values) bits |= 1u << v;
    return bits;
}

// True when the two digits at the position make a code the rule allows.
bool CodeAllowed(const TerminalRecord& record, std::uint8_t position, const CodeRule& rule);

enum class KeyedCodeKind : std::uint8_t { kCode, kValue };

struct KeyedCodeRow {
    std::uint8_t item = 0;        // descriptor sub-type
    std::uint8_t key_digits = 0;  // 0: no key
    std::uint8_t key_min = 0;
    std::uint8_t key_max = 0;
    // The byte of the key as typed (0 when there is no key); nullptr: the key is refused.
    std::uint8_t* (*byte)(DataImage& image, std::uint8_t key) = nullptr;
    KeyedCodeKind kind = KeyedCodeKind::kCode;
    CodeRule code{};  // for kCode
    // For kValue: the field, typed and shown with `digits` digits (one: hexadecimal above 9).
    BitField field{};
    std::uint8_t digits = 1;
    std::uint8_t min = 0;
    std::uint8_t max = 9;
};

// Refuses an item without a row, a refused key, a byte the key does not reach and a code or value
// the row does not allow before writing; answers the code's verification, or the mismatch when
// the field does not read back.
std::uint8_t StoreKeyedCode(ProgrammingState& state, TerminalRecord& record,
                            std::span<const KeyedCodeRow> rows);
// The code's two characters, or the field's value.
std::uint8_t ShowKeyedCode(ProgrammingState& state, TerminalRecord& record,
                           std::span<const KeyedCodeRow> rows);

// A row's byte at a fixed place of a block, whatever the key.
template <int kBlock, std::size_t kOffset>
std::uint8_t* BlockByteAt(DataImage& image, std::uint8_t /*key*/) {
    return image.BlockByte(kBlock, kOffset);
}

// --- A slot's pair from its rows -------------------------------------------------------------
// The handler table's entry for a slot that is nothing but rows of a shape: the shape's Store and
// Show routines bound to the slot's rows (a table, or one row).
template <const auto& kRows, auto kStore, auto kShow>
constexpr ShapeSlot RowsSlot(std::uint8_t slot) {
    return {slot,
            [](ProgrammingState& state, TerminalRecord& record) {
                return kStore(state, record, kRows);
            },
            [](ProgrammingState& state, TerminalRecord& record) {
                return kShow(state, record, kRows);
            }};
}
template <const auto& kRows>
constexpr ShapeSlot OptionSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreOptionField, &ShowOptionField>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot PortRangeSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StorePortRange, &ShowPortRange>(slot);
}
template <const PortBitsRow& kRow>
constexpr ShapeSlot PortBitsSlot(std::uint8_t slot) {
    return RowsSlot<kRow, &StorePortBits, &ShowPortBits>(slot);
}
template <const KeyedRow& kRow>
constexpr ShapeSlot KeyedSlot(std::uint8_t slot) {
    return RowsSlot<kRow, &StoreKeyedField, &ShowKeyedField>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot MaskFlagSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreMaskFlag, &ShowMaskFlag>(slot);
}

// Two values per unit over a unit range (handler_support.h's unit pairs), the item's row by the
// sub-type; units run from 1 to kUnits.
template <const auto& kRows, std::uint8_t kUnits>
constexpr ShapeSlot UnitPairSlot(std::uint8_t slot) {
    return {
        slot,
        [](ProgrammingState& state, TerminalRecord& record) {
            const UnitPairItem* row = FindItem(kRows, CurrentDescriptor(state).SubType());
            return row != nullptr ? StoreUnitPair(state, record, *row, kUnits) : kHandlerRejected;
        },
        [](ProgrammingState& state, TerminalRecord& record) {
            const UnitPairItem* row = FindItem(kRows, CurrentDescriptor(state).SubType());
            return row != nullptr ? ShowUnitPair(state, record, *row, kUnits) : kHandlerRejected;
        }};
}
template <const auto& kRows>
constexpr ShapeSlot UnitRangeSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreUnitRangeField, &ShowUnitRangeField>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot DialDigitsSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreDialDigits, &ShowDialDigits>(slot);
}

template <const auto& kRows>
constexpr ShapeSlot KeyedByteSlot(std::uint8_t slot) {
    using Rows = std::span<const KeyedByteRow>;
    return RowsSlot<
        kRows,
        static_cast<std::uint8_t (*)(ProgrammingState&, TerminalRecord&, Rows)>(&StoreKeyedByte),
        static_cast<std::uint8_t (*)(ProgrammingState&, TerminalRecord&, Rows)>(&ShowKeyedByte)>(
        slot);
}

template <const auto& kRows>
constexpr ShapeSlot MemberSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreGroupMember, &ShowGroupMember>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot LoneZeroValueSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreLoneZeroValue, &ShowLoneZeroValue>(slot);
}

template <const TextRow& kRow>
constexpr ShapeSlot TextSlot(std::uint8_t slot) {
    return RowsSlot<kRow, &StoreText, &ShowText>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot DigitGroupSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreDigitGroup, &ShowDigitGroup>(slot);
}

template <const PortCodeRow& kRow>
constexpr ShapeSlot PortCodeSlot(std::uint8_t slot) {
    return RowsSlot<kRow, &StorePortCode, &ShowPortCode>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot IpAddressSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreIpAddress, &ShowIpAddress>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot IpPortSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreIpPort, &ShowIpPort>(slot);
}
template <const auto& kRows>
constexpr ShapeSlot KeyedCodeSlot(std::uint8_t slot) {
    return RowsSlot<kRows, &StoreKeyedCode, &ShowKeyedCode>(slot);
}

}  // namespace qzs
