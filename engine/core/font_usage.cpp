/*
 * Keeps, per font face and text kind, a bitset of the UTF-16 code units drawn with it, so that one
 * subset per font can later be listed. The table is reached only through the friend functions
 * below, and each of them returns quietly or with an error code on a null table or an index
 * outside 0..count-1. While items are saved, entries are added or found and marked with wide or
 * ANSI text; their codes are then listed in ascending order and the embedded fonts flagged used.
 */
#include "engine/core/font_usage.h"

#include <cstring>
#include <new>

#include "engine/core/font_ansi.h"

namespace kp {

int FontUsageTable::Find(std::u16string_view face, bool wide) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // The kind is part of the key, so one face can have both a wide and an ANSI entry; the
        // length test short-circuits the content compare.
        if (e.wide == wide && e.face.size() == face.size() && e.face == face) return int(i);
    }
    return -1;
}

int FontUsageTableCreate(std::unique_ptr<FontUsageTable>& table) {
    try {
        auto t = std::make_unique<FontUsageTable>();
        t->entries_.reserve(FontUsageTable::kGrowth);
        // capacity_ counts entries in steps of 50, apart from the vector's own capacity, which
        // reserve may make larger.
        t->capacity_ = FontUsageTable::kGrowth;
        table = std::move(t);
        return 0;
    } catch (const std::bad_alloc&) {
        table.reset();
        return rc::kFontTable;
    }
}

int FontUsageFindFont(const FontUsageTable* table, std::u16string_view face, bool wide, bool& found,
                      int& index) {
    if (table == nullptr) return rc::kFontTable;
    index = table->Find(face, wide);
    found = index >= 0;
    return 0;
}

int FontUsageAddFont(FontUsageTable* table, std::u16string_view face, bool wide, int& index) {
    if (table == nullptr) return rc::kFontTable;
    int existing = table->Find(face, wide);
    if (existing >= 0) {
        index = existing;
        return 0;
    }
    try {
        FontUsageTable::Entry entry;
        entry.face = std::u16string(face);
        entry.wide = wide;
        entry.codes = std::make_unique<std::bitset<0x10000>>();
        // At 50 entries the reserve asks for 100. It throws before capacity_ changes, so a failed
        // growth leaves count and capacity as they were and answers kFontTable.
        if (table->count() == table->capacity_) {
            // Grows by 50 entries; when that fails the table stays as it was.
            table->entries_.reserve(size_t(table->capacity_) + FontUsageTable::kGrowth);
            table->capacity_ += FontUsageTable::kGrowth;
        }
        table->entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return rc::kFontTable;
    }
    index = table->count() - 1;
    return 0;
}

int FontUsageGetFont(const FontUsageTable* table, int index, bool& wide, plat::Bstr& face) {
    if (table == nullptr) return rc::kFontTable;
    const FontUsageTable::Entry* e = table->At(index);
    if (e == nullptr) return rc::kFontIndex;
    plat::Bstr copy = plat::BstrAllocView(e->face);
    // An empty face may yield a null copy; only a null copy of a non-empty face is a failure.
    if (copy == nullptr && !e->face.empty()) return rc::kAnsiNoMemory;
    wide = e->wide;
    face = copy;
    return 0;
}

int FontUsageGetValue(const FontUsageTable* table, int index, int32_t& value) {
    if (table == nullptr) return rc::kFontTable;
    const FontUsageTable::Entry* e = table->At(index);
    if (e == nullptr) return rc::kFontIndex;
    value = e->value;
    return 0;
}

void FontUsageSetUsed(FontUsageTable* table, int index) {
    if (table == nullptr) return;
    if (FontUsageTable::Entry* e = table->At(index)) e->used = true;
}

bool FontUsageIsUsed(const FontUsageTable* table, int index) {
    if (table == nullptr) return false;
    const FontUsageTable::Entry* e = table->At(index);
    return e != nullptr && e->used;
}

void FontUsageMarkWide(FontUsageTable* table, int index, const char16_t* text, size_t count) {
    if (table == nullptr || text == nullptr) return;
    FontUsageTable::Entry* e = table->At(index);
    if (e == nullptr) return;
    if (count == 0) {
        while (text[count] != 0) ++count;
    }
    for (size_t i = 0; i < count; ++i) e->codes->set(text[i]);
}

int FontUsageMarkAnsi(FontUsageTable* table, int index, const char* text, size_t count) {
    if (table == nullptr || text == nullptr) return 0;
    FontUsageTable::Entry* e = table->At(index);
    if (e == nullptr) return 0;
    // Bytes after the first zero are ignored: "AB\0C" with count 4 marks only A and B.
    const void* zero = std::memchr(text, 0, count);
    if (zero != nullptr) count = size_t(static_cast<const char*>(zero) - text);
    try {
        // Converting first means ANSI and wide text set the same bits; a throw here leaves nothing
        // marked.
        std::u16string wide = AnsiToUtf16(std::string_view(text, count));
        for (char16_t c : wide) e->codes->set(c);
    } catch (const std::bad_alloc&) {
        return rc::kAnsiNoMemory;
    }
    return 0;
}

int FontUsageListCodes(const FontUsageTable* table, int index, char16_t* buffer, size_t size) {
    if (table == nullptr) return 0;
    const FontUsageTable::Entry* e = table->At(index);
    if (e == nullptr) return 0;
    size_t n = e->codes->count();
    // A null buffer only asks for the count, so a caller can size its buffer before a second call.
    if (buffer == nullptr) return int(n);
    if (size < n) return 0;
    size_t out = 0;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        if (e->codes->test(c)) buffer[out++] = char16_t(c);
    }
    return int(n);
}

}  // namespace kp
