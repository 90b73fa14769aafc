// The order in which the handle table hands freed slots out again, and how long a stale handle
// stays bad: a host that frees a list twice must get its handle back as bad, not free the list
// that took the slot after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/handles.h"

namespace {

constexpr uint32_t kSlotOf = (1u << 21) - 1;  // a handle's slot, as the host section tells it

class HandleTable : public ::testing::Test {
  protected:
    // Holds blocks until the table has passed its rotation of 65,536 fresh slots and every
    // slot freed before the test is taken again, so that the test's own frees are the only
    // ones waiting.
    void SetUp() override {
        for (int i = 0; i < 70000; ++i) {
            const plat::HGLOBAL block = plat::GlobalAlloc(plat::kGmemMoveable, 1);
            ASSERT_NE(block, 0u);
            held_.push_back(block);
        }
    }
    void TearDown() override {
        for (const plat::HGLOBAL block : held_) plat::GlobalFree(block);
    }
    std::vector<plat::HGLOBAL> held_;
};

TEST_F(HandleTable, FreedSlotsComeBackLeastRecentlyFreedFirst) {
    const plat::HGLOBAL freed[] = {held_[100], held_[7], held_[60000]};
    for (const plat::HGLOBAL block : freed) ASSERT_EQ(plat::GlobalFree(block), 0u);
    const plat::HGLOBAL again[] = {plat::GlobalAlloc(0, 1), plat::GlobalAlloc(0, 1),
                                   plat::GlobalAlloc(0, 1)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i] & kSlotOf, freed[i] & kSlotOf) << "in the order they were freed";
        EXPECT_NE(again[i], freed[i]) << "under a new value";
        EXPECT_LT(again[i], 0x80000000u) << "never negative as a 32-bit int";
    }
    held_[100] = again[0];
    held_[7] = again[1];
    held_[60000] = again[2];
}

// With one free slot, every new block takes it: the worst case a host can make. The stale
// handle stays bad through 1,023 reuses; the 1,024th hands its value out again, the limit the
// host section names.
TEST_F(HandleTable, AStaleHandleStaysBadUntilItsSlotComesRoundAgain) {
    const plat::HGLOBAL stale = plat::GlobalAlloc(0, 1);
    ASSERT_EQ(plat::GlobalFree(stale), 0u);
    for (int reuse = 1; reuse <= 1023; ++reuse) {
        const plat::HGLOBAL block = plat::GlobalAlloc(0, 4);
        ASSERT_EQ(block & kSlotOf, stale & kSlotOf) << "reuse " << reuse;
        auto* bytes = static_cast<uint8_t*>(plat::GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        bytes[0] = 0x5A;
        // The double free answers the stale handle and leaves the live block alone.
        ASSERT_EQ(plat::GlobalFree(stale), stale) << "reuse " << reuse;
        ASSERT_EQ(plat::GlobalLock(stale), nullptr) << "reuse " << reuse;
        ASSERT_EQ(bytes[0], 0x5A);
        plat::GlobalUnlock(block);
        ASSERT_EQ(plat::GlobalFree(block), 0u) << "reuse " << reuse;
    }
    const plat::HGLOBAL wrapped = plat::GlobalAlloc(0, 1);
    EXPECT_EQ(wrapped, stale);
    held_.push_back(wrapped);
}

}  // namespace
