#include "platform/gdi/handles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gdi/handle_table.h"

namespace plat {

namespace {

// A handle is generation (10 bits) | slot (21 bits), with the top bit clear, so that a handle read
// as a signed 32-bit value is never negative and never mistaken for a result code. 21 bits of
// slot hold 2,097,151 handles: one application's 1,048,575 lists and, beside them, everything
// else. The kind is the entry's: a handle of another kind, or a stale one of a reused slot, never
// finds the new entry. A slot's generation comes round again after 1,024 reuses; the order below
// makes each reuse wait for every other free slot.
constexpr uint32_t kSlotBits = 21;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = kSlotMask;  // slot values 1..kMaxSlots; 0 stays unused
constexpr uint32_t kGenerationBits = 10;
constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
static_assert(kSlotBits + kGenerationBits == 31, "the top bit of a handle stays clear");
// Fresh slots are taken before freed ones until the table has this many, so that even a host
// that frees and makes one block in a loop has its stale handle wait for 65,535 others first;
// beyond it a freed slot is reused, least recently freed first.
constexpr uint32_t kRotation = 65536;
// The blocks one owner (an application) may hold, and those of all owners together: the rest of
// the table stays for device contexts, drawing objects, windows and unowned blocks, so that one
// application's lists never take another's pages.
constexpr size_t kOwnerRoom = 1048575;
constexpr size_t kAllOwnersRoom = kMaxSlots - 65536;

struct Entry {
    std::shared_ptr<void> object;
    HandleKind kind = HandleKind::kNone;
    bool permanent = false;
    uint16_t generation = 0;
};

struct MemoryBlock {
    std::vector<uint8_t> bytes;
    std::atomic<uint32_t> locks = 0;  // blocks are locked from any thread
    const void* owner = nullptr;      // set before the handle is handed out, then never changed
};

// The blocks each owner still holds. A free takes this lock around the table's, so that an owner's
// end and a host's free of the same block never both free it (nor a block that took its slot).
struct OwnedBlocks {
    std::mutex mutex;
    std::unordered_map<const void*, std::unordered_set<Handle>> byOwner;
    size_t count = 0;  // of all owners
};

OwnedBlocks& TheOwnedBlocks() {
    static OwnedBlocks* owned = new OwnedBlocks;  // as the table: handles outlive statics
    return *owned;
}

struct Table {
    std::mutex mutex;
    std::vector<Entry> entries{1};   // slot 0 is never handed out
    std::deque<uint32_t> freeSlots;  // least recently freed first
    std::vector<detail::ObjectDeletionListener*> listeners;
};

Table& TheTable() {
    static Table* table = new Table;  // lives until the process ends: handles outlive statics
    return *table;
}

Handle MakeHandle(uint32_t generation, uint32_t slot) {
    return generation << kSlotBits | slot;
}

// The entry of a live handle of that kind, or nullptr; the table's mutex must be held.
Entry* Find(Table& t, Handle handle, HandleKind kind) {
    uint32_t slot = handle & kSlotMask;
    if (slot == 0 || slot >= t.entries.size()) return nullptr;
    Entry& e = t.entries[slot];
    if (e.kind == HandleKind::kNone || e.kind != kind) return nullptr;
    if (MakeHandle(e.generation, slot) != handle) return nullptr;
    return &e;
}

std::shared_ptr<MemoryBlock> Block(HGLOBAL memory) {
    return detail::Lookup<MemoryBlock>(memory, HandleKind::kMemory);
}

}  // namespace

namespace detail {

Handle AllocHandle(HandleKind kind, std::shared_ptr<void> object, bool permanent) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    uint32_t slot = 0;
    const bool room = t.entries.size() <= kMaxSlots;
    if (room && (t.freeSlots.empty() || t.entries.size() < kRotation)) {
        slot = static_cast<uint32_t>(t.entries.size());
        t.entries.emplace_back();
    } else if (!t.freeSlots.empty()) {
        slot = t.freeSlots.front();
        t.freeSlots.pop_front();
        Entry& reused = t.entries[slot];
        reused.generation = static_cast<uint16_t>((reused.generation + 1) & kGenerationMask);
    } else {
        return 0;
    }
    Entry& e = t.entries[slot];
    e.kind = kind;
    e.permanent = permanent;
    e.object = std::move(object);
    return MakeHandle(e.generation, slot);
}

std::shared_ptr<void> LookupHandle(Handle handle, HandleKind kind) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = Find(t, handle, kind);
    return e ? e->object : nullptr;
}

bool FreeHandle(Handle handle, HandleKind kind) {
    std::shared_ptr<void> object;  // released outside the lock
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    Entry* e = Find(t, handle, kind);
    if (!e || e->permanent) return false;
    object = std::move(e->object);
    e->kind = HandleKind::kNone;
    t.freeSlots.push_back(handle & kSlotMask);
    return true;
}

void AddDeletionListener(ObjectDeletionListener* listener) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.listeners.push_back(listener);
}

void RemoveDeletionListener(ObjectDeletionListener* listener) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    std::erase(t.listeners, listener);
}

void NotifyDeleted(HGDIOBJ object) {
    std::vector<ObjectDeletionListener*> listeners;
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        listeners = t.listeners;
    }
    for (auto* l : listeners) l->OnObjectDeleted(object);
}

}  // namespace detail

HandleKind KindOfHandle(Handle handle) {
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    const uint32_t slot = handle & kSlotMask;
    if (slot == 0 || slot >= t.entries.size()) return HandleKind::kNone;
    const HandleKind kind = t.entries[slot].kind;
    return Find(t, handle, kind) ? kind : HandleKind::kNone;
}

DeviceContext* DcFromHandle(HDC dc) {
    // DC entries hold a non-owning pointer: the context owns its handle, not the other way.
    auto p = detail::LookupHandle(dc, HandleKind::kDc);
    return p ? *static_cast<DeviceContext**>(p.get()) : nullptr;
}

HWND RegisterWindow(void* window) {
    if (!window) return 0;
    return detail::AllocHandle(HandleKind::kWindow, std::make_shared<void*>(window));
}

void* WindowFromHandle(HWND window) {
    auto p = detail::LookupHandle(window, HandleKind::kWindow);
    return p ? *static_cast<void**>(p.get()) : nullptr;
}

bool UnregisterWindow(HWND window) {
    return detail::FreeHandle(window, HandleKind::kWindow);
}

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    return GlobalAllocOwned(flags, bytes, nullptr);
}

HGLOBAL GlobalAllocOwned(uint32_t flags, size_t bytes, const void* owner) {
    auto block = std::make_shared<MemoryBlock>();
    block->owner = owner;
    try {
        block->bytes.resize(bytes);  // zeroed whether asked or not
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    (void)flags;
    if (owner == nullptr) return detail::AllocHandle(HandleKind::kMemory, std::move(block));
    // The owner's room is checked and taken under one lock, so that two threads of one
    // application never both take its last place.
    OwnedBlocks& owned = TheOwnedBlocks();
    std::lock_guard lock(owned.mutex);
    if (owned.count >= kAllOwnersRoom) return 0;
    try {
        std::unordered_set<Handle>& held = owned.byOwner[owner];
        if (held.size() >= kOwnerRoom) return 0;
        const HGLOBAL handle = detail::AllocHandle(HandleKind::kMemory, std::move(block));
        if (handle == 0) return 0;
        try {
            held.insert(handle);
        } catch (const std::bad_alloc&) {
            detail::FreeHandle(handle, HandleKind::kMemory);
            return 0;
        }
        ++owned.count;
        return handle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void* GlobalLock(HGLOBAL memory) {
    auto block = Block(memory);
    if (!block) return nullptr;
    ++block->locks;
    // A zero-sized block still locks; its address is never read through.
    return block->bytes.empty() ? static_cast<void*>(block.get()) : block->bytes.data();
}

bool GlobalUnlock(HGLOBAL memory) {
    auto block = Block(memory);
    if (!block) return false;
    uint32_t locks = block->locks.load();
    do {
        if (locks == 0) return false;
    } while (!block->locks.compare_exchange_weak(locks, locks - 1));
    return locks - 1 > 0;
}

size_t GlobalSize(HGLOBAL memory) {
    auto block = Block(memory);
    return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, size_t bytes, uint32_t flags) {
    (void)flags;
    auto block = Block(memory);
    // Moving a locked block would pull the memory from under whoever holds its address.
    if (!block || block->locks > 0) return 0;
    try {
        block->bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    return memory;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    const auto block = Block(memory);
    if (!block) return memory;
    if (block->owner == nullptr)
        return detail::FreeHandle(memory, HandleKind::kMemory) ? 0 : memory;
    OwnedBlocks& owned = TheOwnedBlocks();
    std::lock_guard lock(owned.mutex);
    if (!detail::FreeHandle(memory, HandleKind::kMemory)) return memory;
    const auto held = owned.byOwner.find(block->owner);
    if (held != owned.byOwner.end() && held->second.erase(memory) != 0) {
        --owned.count;
        if (held->second.empty()) owned.byOwner.erase(held);
    }
    return 0;
}

void GlobalFreeOwned(const void* owner) {
    if (owner == nullptr) return;
    OwnedBlocks& owned = TheOwnedBlocks();
    std::lock_guard lock(owned.mutex);
    const auto held = owned.byOwner.find(owner);
    if (held == owned.byOwner.end()) return;
    for (const Handle handle : held->second) detail::FreeHandle(handle, HandleKind::kMemory);
    owned.count -= held->second.size();
    owned.byOwner.erase(held);
}

}  // namespace plat
