/*
 * Answers whether an IP address about to be stored in one place of the data image is already held
 * by another place, so that the store can be refused. The single-address checks compare the four
 * octets with a setting or a stored address. The table checks scan the port, slot or pair table,
 * and they never match 0.0.0.0. IpAddressHeldElsewhere picks which checks to run from a fixed row
 * per IpAddressPlace and ORs their answers. A thread-local flag marks the checks as set aside;
 * these functions only set and report it, and IpAddressHeldElsewhere does not read it.
 */
#include "programming/ip_checks.h"

#include <algorithm>
#include <span>

#include "programming/data_image.h"

namespace qzs {
namespace {

const IpNetworkSettings& Settings(const DataImage& image) {
    return image.ip_settings;
}

// Compares only bytes 0-3 of an entry, so the port numbers kept after the address in 6- and 8-byte
// entries are ignored; the entry must be at least four bytes long.
bool Holds(std::span<const std::uint8_t> stored, const IpAddress& address) {
    return std::equal(address.begin(), address.end(), stored.begin());
}

bool NotSet(const IpAddress& address) {
    return address == IpAddress{};
}

// Entries of a table other than the own index that hold the address; 0.0.0.0 is never found.
template <typename Table>
bool HeldByOtherEntry(const Table& table, std::size_t own_index, const IpAddress& address) {
    if (NotSet(address)) return false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // An own_index of kNoOwnEntry, or any value at or past the size, never equals i, so the
        // whole table is compared; for example, own slot 30 in the 27-entry slot table.
        if (i != own_index && Holds(table[i], address)) return true;
    }
    return false;
}

// The largest size_t, an index that no table reaches.
constexpr std::size_t kNoOwnEntry = static_cast<std::size_t>(-1);

// A 1-based own number as a table index; 0 (and anything past the table) owns no entry.
std::size_t OwnIndexOneBased(unsigned own) {
    // Own port 5 gives index 4, so entry 4 is skipped. Zero is tested first, so own - 1u cannot
    // wrap.
    return own == 0 ? kNoOwnEntry : own - 1u;
}

bool EqualsSingle(const IpAddress& stored, const IpAddress& address) {
    return !NotSet(address) && stored == address;
}

}  // namespace

bool IpEqualsSetting0(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                      std::uint8_t o4) {
    return Settings(image).address_settings[0] == IpAddress{o1, o2, o3, o4};
}

bool IpEqualsSetting1(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                      std::uint8_t o4) {
    return Settings(image).address_settings[1] == IpAddress{o1, o2, o3, o4};
}

bool IpEqualsSetting2(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                      std::uint8_t o4) {
    return Settings(image).address_settings[2] == IpAddress{o1, o2, o3, o4};
}

bool IpUsedInPortTable(const DataImage& image, unsigned own_port, std::uint8_t o1, std::uint8_t o2,
                       std::uint8_t o3, std::uint8_t o4) {
    // Ports 65-128 answer false without any scan, while port 0 passes and all 128 entries are
    // compared.
    if (own_port > kPortTableCheckLimit) return false;
    return HeldByOtherEntry(Settings(image).port_address_table, OwnIndexOneBased(own_port),
                            {o1, o2, o3, o4});
}

bool IpInPortTable(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                   std::uint8_t o4) {
    return HeldByOtherEntry(Settings(image).port_address_table, kNoOwnEntry, {o1, o2, o3, o4});
}

bool IpEqualsStoredAddressA(const DataImage& image, std::uint8_t o1, std::uint8_t o2,
                            std::uint8_t o3, std::uint8_t o4) {
    return EqualsSingle(Settings(image).address_9406, {o1, o2, o3, o4});
}

bool IpUsedInSlotTable(const DataImage& image, unsigned own_slot, std::uint8_t o1, std::uint8_t o2,
                       std::uint8_t o3, std::uint8_t o4) {
    // The slot number is used as a 0-based index directly, unlike the port and pair checks, which
    // go through OwnIndexOneBased.
    return HeldByOtherEntry(Settings(image).slot_address_table, own_slot, {o1, o2, o3, o4});
}

bool IpInSlotTable(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                   std::uint8_t o4) {
    return HeldByOtherEntry(Settings(image).slot_address_table, kNoOwnEntry, {o1, o2, o3, o4});
}

bool IpUsedInPairTable(const DataImage& image, unsigned own_entry, std::uint8_t o1, std::uint8_t o2,
                       std::uint8_t o3, std::uint8_t o4) {
    return HeldByOtherEntry(Settings(image).pair_address_table, OwnIndexOneBased(own_entry),
                            {o1, o2, o3, o4});
}

bool IpInPairTable(const DataImage& image, std::uint8_t o1, std::uint8_t o2, std::uint8_t o3,
                   std::uint8_t o4) {
    return HeldByOtherEntry(Settings(image).pair_address_table, kNoOwnEntry, {o1, o2, o3, o4});
}

bool IpEqualsStoredAddressB(const DataImage& image, std::uint8_t o1, std::uint8_t o2,
                            std::uint8_t o3, std::uint8_t o4) {
    return EqualsSingle(Settings(image).address_9430, {o1, o2, o3, o4});
}

namespace {

// Which checks a store into each place makes: one row per place, in IpAddressPlace order.
struct CheckSet {
    // There is no column for setting 1, so no place is compared with the mask.
    bool setting0, setting2, port_table, address_a, slot_table, pair_table, address_b;
};

// Rows are indexed by the IpAddressPlace value, so they must stay in enumerator order. Each single
// place leaves out its own check: the *9406 row has address_a false, so storing the address *9406
// already holds is not refused. The selector 1 row compares nothing.
constexpr std::array<CheckSet, 8> kChecksOfPlace{{
    // setting 0, setting 2, port table, *9406, slot table, pair table, *9430
    {false, true, true, true, true, true, true},        // *9400 selector 0
    {false, false, false, false, false, false, false},  // *9400 selector 1
    {true, false, true, true, true, true, true},        // *9400 selector 2
    {true, true, true, true, true, true, true},         // *9401 (ports other than its own)
    {true, true, true, false, true, true, true},        // *9406
    {true, true, true, true, true, true, true},         // *9420 (slots other than its own)
    {true, true, true, true, true, false, true},        // *9422
    {true, true, true, true, true, true, false},        // *9430
}};

}  // namespace

bool IpAddressHeldElsewhere(const DataImage& image, IpAddressPlace place, unsigned own,
                            const IpAddress& address) {
    const auto [a, b, c, d] = address;
    const std::size_t row = static_cast<std::size_t>(place);
    // A place value past the table answers false, as if no other place held the address.
    if (row >= kChecksOfPlace.size()) return false;
    const CheckSet& checks = kChecksOfPlace[row];
    // The port and slot entries are compared with the rest of their own table only; every other
    // place is compared with the whole of each table.
    bool port_held = false;
    if (checks.port_table) {
        // Only the port entry passes own, a 1-based slot code, so its own entry is skipped.
        port_held = place == IpAddressPlace::kPortEntry ? IpUsedInPortTable(image, own, a, b, c, d)
                                                        : IpInPortTable(image, a, b, c, d);
    }
    bool slot_held = false;
    if (checks.slot_table) {
        slot_held = place == IpAddressPlace::kSlotEntry ? IpUsedInSlotTable(image, own, a, b, c, d)
                                                        : IpInSlotTable(image, a, b, c, d);
    }
    // Both table results are computed before this expression. Every check only reads the image, so
    // the order of the terms changes only the cost.
    return (checks.setting0 && IpEqualsSetting0(image, a, b, c, d)) ||
           (checks.setting2 && IpEqualsSetting2(image, a, b, c, d)) || port_held ||
           (checks.address_a && IpEqualsStoredAddressA(image, a, b, c, d)) || slot_held ||
           (checks.pair_table && IpInPairTable(image, a, b, c, d)) ||
           (checks.address_b && IpEqualsStoredAddressB(image, a, b, c, d));
}

namespace {
// Each thread has its own flag, and it starts false.
thread_local bool ip_checks_aside = false;
}  // namespace

bool SetIpChecksAside(bool aside) {
    // The old value is returned so that a caller can restore it after typing back a saved image,
    // which keeps nested uses correct.
    const bool was = ip_checks_aside;
    ip_checks_aside = aside;
    return was;
}

bool IpChecksAside() {
    return ip_checks_aside;
}

}  // namespace qzs
