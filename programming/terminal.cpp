/*
 * Implements the display line's longer writers and the small field checks that entry handlers run
 * on a terminal record, and pins the record's 80-byte layout at compile time. The layout checks
 * let other code reach record bytes by offset and clear all records as one run of bytes. Every
 * write passes through DisplayLine, so callers may hand over text of any length.
 */
#include "programming/terminal.h"

#include <algorithm>
#include <cstddef>

namespace qzs {

// A failing check means a member was added, removed or padded, which would move every later
// offset.
static_assert(sizeof(DisplayLine) == 29);
static_assert(sizeof(TerminalRecord) == 80);
static_assert(alignof(TerminalRecord) == 1);
static_assert(offsetof(TerminalRecord, state) == 28);
static_assert(offsetof(TerminalRecord, window_start) == 30);
static_assert(offsetof(TerminalRecord, line) == 31);  // cursor 31, characters 32-58, end 59
static_assert(offsetof(TerminalRecord, data_start) == 60);
static_assert(offsetof(TerminalRecord, continuation_flag) == 64);
static_assert(sizeof(TerminalRecords) == 80 * kTerminalCount);

void DisplayLine::Write(std::size_t position, std::string_view text) {
    if (position >= kWidth) return;
    // Clip to the room left on the line: at position 25, a 5-character text copies only 2.
    const std::size_t n = std::min(text.size(), kWidth - position);
    std::copy_n(text.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(position));
}

std::size_t DisplayLine::Append(std::string_view text) {
    // With the cursor at 27, n is 0, so nothing is written and the cursor stays.
    const std::size_t n = std::min(text.size(), kWidth - cursor_);
    Write(cursor_, text.substr(0, n));
    cursor_ = static_cast<std::uint8_t>(cursor_ + n);
    return n;
}

bool DisplayLine::StepBack() {
    if (cursor_ == 0) return false;
    // Predecrement: a cursor of 5 blanks index 4 and leaves the cursor at 4.
    text_[--cursor_] = ' ';
    return true;
}

void ShowEntryError(TerminalRecord& record, std::uint8_t result) {
    record.line.Blank();
    if (result == 1) {
        record.line.Write(0, "--P");
    } else if (result != 0) {
        record.line.Write(0, "--c");
    }
    record.line.SetCursor(0);
    record.state = kStateIdle;
}

std::uint8_t CountTrailingDigits(const TerminalRecord& record) {
    // The command digits at positions 0 and 1 never belong to a field.
    std::uint8_t count = 0;
    // For "12-0045" with the cursor at 7, this counts '5', '4', '0' and '0', then stops at '-',
    // giving 4.
    for (std::size_t p = record.line.Cursor(); p > 2; --p) {
        const char c = record.line.At(p - 1);
        if (c < '0' || c > '9') break;
        ++count;
    }
    return count;
}

bool HasNonZeroDigit(const TerminalRecord& record, std::size_t position, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // At() reads positions past the line as '\0', which is not '0', so a span running past
        // position 26 answers true.
        if (record.line.At(position + i) != '0') return true;
    }
    return false;
}

bool HasNonBlank(const TerminalRecord& record, std::size_t position, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // As above, a span past the line answers true, because its terminator is not a blank.
        if (record.line.At(position + i) != ' ') return true;
    }
    return false;
}

}  // namespace qzs
