/*
 * Checks the name and number chains kept in a data image against plain models: speed-dial rows
 * linked by name into an all-names chain and seven group chains, and codes linked by a ten-byte
 * name and by number. ModelClass, NameKey and NumberKey restate the sort orders as vectors of
 * integers that sort the same way. SpeedDialModel and CodeModel write rows or codes into the
 * image, call the relink functions, and stamp each relink with a rising clock, so equal names are
 * expected in link order. Each check walks a chain from its first node along the next links and
 * demands that every previous link points back. It then compares the walk, the counts and the
 * class heads to a sort of the model's keys; damage tests overwrite chain bytes and expect the
 * next relink to leave sound chains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "programming/data_image.h"
#include "programming/name_chains.h"
#include "programming/number_index.h"

namespace qzs {
namespace {

// --- A plain model of the orders ---

// The initial-character classes as ranges of bytes.
int ModelClass(std::uint8_t b) {
    // No two ranges overlap, so a byte's class is that of the one range that holds it; 0xAF and
    // 0xDC are ranges of a single byte.
    const struct {
        int first, last, cls;
    } ranges[] = {
        {0xA7, 0xAB, 0}, {0xB1, 0xB5, 0}, {0xB6, 0xBA, 1}, {0xBB, 0xBF, 2}, {0xAF, 0xAF, 3},
        {0xC0, 0xC4, 3}, {0xC5, 0xC9, 4}, {0xCA, 0xCE, 5}, {0xCF, 0xD3, 6}, {0xAC, 0xAE, 7},
        {0xD4, 0xD6, 7}, {0xD7, 0xDB, 8}, {0xDC, 0xDC, 9}, {'A', 'C', 10},  {'a', 'c', 10},
        {'D', 'F', 11},  {'d', 'f', 11},  {'G', 'I', 12},  {'g', 'i', 12},  {'J', 'L', 13},
        {'j', 'l', 13},  {'M', 'O', 14},  {'m', 'o', 14},  {'P', 'S', 15},  {'p', 's', 15},
        {'T', 'V', 16},  {'t', 'v', 16},  {'W', 'Z', 17},  {'w', 'z', 17},
    };
    for (const auto& r : ranges) {
        if (b >= r.first && b <= r.last) return r.cls;
    }
    // Every byte outside the ranges falls in the last class, 18, including digits, signs, 0xDD and
    // 0x00; that is why a digit sorts after every letter and kana.
    return 18;
}

// A name as a sequence of sort keys, one per character up to its end: the class first; within a
// class a letter sorts by the letter and then upper before lower case, anything else by its byte.
std::vector<int> NameKey(std::span<const std::uint8_t> field) {
    std::vector<int> key;
    for (std::uint8_t b : field) {
        // A zero byte ends the name, so bytes after it take no part in the key; the model compares
        // them apart, through the raw field it keeps beside the key.
        if (b == 0) break;
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        // Example: 'A' (0x41) gives 2*0x61 = 194, 'a' gives 195 and 'B' gives 196, so case decides
        // only between two forms of the same letter; any other byte gives twice its value and so
        // stays in byte order within its class.
        const int within = letter ? 2 * (b | 0x20) + (b >= 'a' ? 1 : 0) : 2 * b;
        // The within-class part never exceeds 510, so multiplying the class by 1000 keeps every
        // class apart from the next.
        key.push_back(1000 * ModelClass(b) + within);
    }
    return key;
}

// Digit ranks of four nibbles (high first) up to the first 0.
std::vector<int> NumberKey(std::array<std::uint8_t, 2> number) {
    // The two bytes hold four nibbles, and the high nibble of the first byte comes first.
    const int nibbles[] = {number[0] >> 4, number[0] & 15, number[1] >> 4, number[1] & 15};
    std::vector<int> key;
    for (int n : nibbles) {
        // A nibble of 0 ends the number and the nibbles after it are ignored, so 0x12,0x03 gives
        // the key {2, 3}.
        if (n == 0) break;
        // Nibble 11 ranks 0, nibble 10 ranks 1, 1 to 9 rank 2 to 10, and 12 to 15 all rank 18, so
        // those four tie. Example: 0x12,0x00 gives {2, 3} and 0x20,0x00 gives {3}, so 12 sorts
        // before 2.
        key.push_back(n == 11 ? 0 : n == 10 ? 1 : n <= 9 ? n + 1 : 18);
    }
    return key;
}

// --- Reading a chain back out of the image ---

struct ChainView {
    std::vector<unsigned> order;  // nodes from the first, following the next links
    // Cleared when a next link is 0, lies past the last node, or is not answered by the previous
    // link of the node it names; the walk stops at that point.
    bool links_inverse = true;
};

// Blocks hold 16-bit words with the low byte first, so word w is made of bytes 2w and 2w+1.
unsigned Word(const DataImage& image, int block, std::size_t word) {
    const auto bytes = image.Block(block);
    return bytes[2 * word] | (bytes[2 * word + 1] << 8);
}

void SetWord(DataImage& image, int block, std::size_t word, unsigned value) {
    auto bytes = image.Block(block);
    bytes[2 * word] = static_cast<std::uint8_t>(value);
    bytes[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Speed-dial links: table 0 all names, table 1 the groups.
unsigned SdPrev(const DataImage& image, int table, unsigned n) {
    // Each table gives every node a previous word and a next word, and the two tables lie 2002
    // words apart. Node n's previous link is word table*2002 + 2n and its next link is the word
    // after it.
    return Word(image, kSpeedDialLinkBlock, table * 2002 + 2 * n);
}
unsigned SdNext(const DataImage& image, int table, unsigned n) {
    return Word(image, kSpeedDialLinkBlock, table * 2002 + 2 * n + 1);
}

// A first node of 0 means an empty chain, and the view comes back with no nodes and links_inverse
// still true.
ChainView WalkSpeedDial(const DataImage& image, int table, unsigned first) {
    ChainView view;
    if (first == 0) return view;
    unsigned n = first;
    do {
        view.order.push_back(n);
        const unsigned next = SdNext(image, table, n);
        // Any next link that cannot be followed ends the walk and marks the view, so a broken
        // chain fails the test instead of sending the walk into a loop.
        if (next == 0 || next > kMaxSpeedDialNode || SdPrev(image, table, next) != n) {
            view.links_inverse = false;
            break;
        }
        n = next;
    } while (n != first && view.order.size() <= kMaxSpeedDialNode);
    return view;
}

// --- The speed-dial rows and what the chains must hold ---

class SpeedDialModel {
  public:
    explicit SpeedDialModel(DataImage& image) : image_(image) {
        image_.Block(kSpeedDialModeBlock)[0] = 1;  // the 600-row layout
    }

    // Writes the row's kana field and group byte, then relinks the row.
    void Store(std::size_t row, const std::vector<std::uint8_t>& kana, std::uint8_t group) {
        Write(row, kana, group);
        RelinkSpeedDialChains(image_, row);
        // The clock records the order of relinks, and Expected breaks ties between equal names by
        // it, so relinking a row moves it behind the other rows with its name.
        linked_at_[row] = ++clock_;
    }

    void Write(std::size_t row, const std::vector<std::uint8_t>& kana, std::uint8_t group) {
        auto bytes = SpeedDialRow(image_, row);
        // Twenty-one bytes are cleared, the 20-byte field and the byte after it, before the new
        // name is copied in, so nothing of an older, longer name stays past the new end.
        std::fill_n(bytes.begin() + kSpeedDialKanaByte, 21, 0);
        std::copy(kana.begin(), kana.end(), bytes.begin() + kSpeedDialKanaByte);
        bytes[kSpeedDialGroupByte] = group;
    }

    // After a rebuild every row counts as linked in row order.
    void RelinkedInRowOrder() {
        // A stamp of row minus 100000 is negative and rises with the row, so these rows sort in
        // row order among themselves and before any row stored later, whose clock stamp is at
        // least 1.
        for (auto& [row, at] : linked_at_) at = row - 100000;
    }

    std::span<const std::uint8_t> Kana(unsigned node) const {
        // Node n is row n-1, and only the 20-byte kana field is read, not the byte after it.
        return SpeedDialRow(image_, node - 1).subspan(kSpeedDialKanaByte, 20);
    }

    // Rows with a name (and the group, when one is given), in name order, equal names in the
    // order they were linked.
    std::vector<unsigned> Expected(int group) const {
        // The tuples sort by name key, then by the raw 20 bytes, which hold the bytes after the
        // end that decide a tie, then by link stamp and last by node.
        std::vector<std::tuple<std::vector<int>, std::vector<std::uint8_t>, long, unsigned>> rows;
        for (const auto& [row, at] : linked_at_) {
            const unsigned node = static_cast<unsigned>(row + 1);
            const auto kana = Kana(node);
            // Only the low four bits of the group byte choose the group, and a group argument of 0
            // asks for every named row.
            const int g = SpeedDialRow(image_, row)[kSpeedDialGroupByte] & 15;
            // A row whose kana starts with 0 has no name and belongs in no chain; only rows that
            // went through Store or RelinkedInRowOrder are considered.
            if (kana[0] == 0 || (group != 0 && g != group)) continue;
            rows.emplace_back(NameKey(kana), std::vector<std::uint8_t>(kana.begin(), kana.end()),
                              at, node);
        }
        std::sort(rows.begin(), rows.end());
        std::vector<unsigned> nodes;
        for (const auto& r : rows) nodes.push_back(std::get<3>(r));
        return nodes;
    }

    // The name and whole field of each node: what the order compares before the link order.
    std::vector<std::pair<std::vector<int>, std::vector<std::uint8_t>>> Keys(
        const std::vector<unsigned>& nodes) const {
        // Pairs of name key and raw field let a check without link order compare keys position by
        // position while ignoring which of several equal rows stands where.
        std::vector<std::pair<std::vector<int>, std::vector<std::uint8_t>>> keys;
        for (unsigned n : nodes) {
            const auto kana = Kana(n);
            keys.emplace_back(NameKey(kana), std::vector<std::uint8_t>(kana.begin(), kana.end()));
        }
        return keys;
    }

    // With ties_in_link_order false, rows with equal names may stand in any order among
    // themselves (after damage nothing tells in which order they were linked).
    void ExpectChain(int table, int heads_block, std::size_t heads_word, std::size_t first_word,
                     const std::vector<unsigned>& expected, bool ties_in_link_order) const {
        // The all-names chain keeps its first node in word 0 of the first-node block, and group g
        // keeps its first node in word g.
        const unsigned first = Word(image_, kSpeedDialFirstNodeBlock, first_word);
        const ChainView view = WalkSpeedDial(image_, table, first);
        EXPECT_TRUE(view.links_inverse);
        if (ties_in_link_order) {
            ASSERT_EQ(view.order, expected);
        } else {
            // Without link order the walk must still match the expected keys position by position
            // and hold the same set of nodes, so only nodes with equal keys may change places.
            ASSERT_EQ(Keys(view.order), Keys(expected));
            auto sorted_view = view.order;
            auto sorted_expected = expected;
            std::sort(sorted_view.begin(), sorted_view.end());
            std::sort(sorted_expected.begin(), sorted_expected.end());
            ASSERT_EQ(sorted_view, sorted_expected);
        }
        // The chain's count word sits kCountWord words past its class heads.
        EXPECT_EQ(Word(image_, heads_block, heads_word + kCountWord), expected.size());
        // Each of the 19 classes has a head word: the first node of that class along the walk, or
        // 0 when the chain holds none. Example: with ABE, IDA and KATO linked, class 10 heads at
        // ABE's node, class 12 at IDA's and class 13 at KATO's, and the rest are 0.
        for (int k = 0; k < 19; ++k) {
            unsigned head = 0;
            for (unsigned n : view.order) {
                if (ModelClass(Kana(n)[0]) == k) {
                    head = n;
                    break;
                }
            }
            EXPECT_EQ(Word(image_, heads_block, heads_word + k), head) << "class " << k;
        }
    }

    void ExpectAllChains(bool ties_in_link_order = true) const {
        ASSERT_NO_FATAL_FAILURE(
            ExpectChain(0, kSpeedDialClassHeadBlock, 0, 0, Expected(0), ties_in_link_order))
            << "all names";
        std::vector<bool> in_group(kMaxSpeedDialNode + 1, false);
        // Group chains use link table 1 and keep 20 head words per group at word 20*g of the
        // group-head block; groups outside 1 to 7 have no chain to check.
        for (int g = 1; g <= 7; ++g) {
            const auto expected = Expected(g);
            for (unsigned n : expected) in_group[n] = true;
            ASSERT_NO_FATAL_FAILURE(
                ExpectChain(1, kSpeedDialGroupHeadBlock, 20 * g, g, expected, ties_in_link_order))
                << "group " << g;
        }
        // Rows in no chain have no links.
        const auto all = Expected(0);
        // Both links of a node must be 0 in each table whose chains do not hold that node.
        for (unsigned n = 1; n <= kMaxSpeedDialNode; ++n) {
            if (std::find(all.begin(), all.end(), n) == all.end()) {
                ASSERT_EQ(SdPrev(image_, 0, n) | SdNext(image_, 0, n), 0u) << "node " << n;
            }
            if (!in_group[n]) {
                ASSERT_EQ(SdPrev(image_, 1, n) | SdNext(image_, 1, n), 0u) << "node " << n;
            }
        }
    }

  private:
    DataImage& image_;
    // Maps each row to the stamp of its last relink.
    std::map<std::size_t, long> linked_at_;
    long clock_ = 0;
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// --- The orders ---

TEST(NameChains, ClassesFollowTheKanaRowsAndLetterGroups) {
    // NameClass must agree with the model for all 256 byte values, so the model's ranges can stand
    // for it in every later expectation.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(NameClass(static_cast<std::uint8_t>(b)), ModelClass(static_cast<std::uint8_t>(b)))
            << "byte " << b;
    }
}

TEST(NameChains, NameOrder) {
    const struct {
        std::vector<std::uint8_t> s, t;
        int order;
        const char* why;
    } cases[] = {
        {Bytes("A"), Bytes("a"), -1, "upper before lower of the same letter"},
        {Bytes("a"), Bytes("A"), 1, "upper before lower of the same letter"},
        {Bytes("a"), Bytes("B"), -1, "the earlier letter across cases"},
        {Bytes("B"), Bytes("a"), 1, "the earlier letter across cases"},
        {Bytes("AB"), Bytes("Ab"), -1, "case decides at the second letter"},
        {Bytes("Z"), Bytes("a"), 1, "the lower class first"},
        {{0xB1}, {0xB6}, -1, "a-row before ka-row"},
        {{0xB6}, Bytes("A"), -1, "kana before Latin letters"},
        {{0xA7}, {0xB5}, -1, "small a before full kana of the same class by byte"},
        {{0xAF}, {0xC0}, -1, "small tsu with the ta row"},
        {Bytes("z"), Bytes("1"), -1, "digits sort last"},
        {Bytes("1"), Bytes("-"), 1, "digit and sign in one class by byte"},
        {{0xDD}, Bytes("1"), 1, "0xDD with the signs, by byte"},
        {Bytes("AB"), Bytes("ABC"), -1, "a name that ends first"},
        {Bytes("ABC"), Bytes("AB"), 1, "a name that ends first"},
        {Bytes("AB"), Bytes("AB"), 0, "equal"},
        {{'A', 'B', 0, 1}, {'A', 'B', 0, 2}, -1, "bytes after the end decide a tie"},
    };
    // Each name is copied into a zeroed 20-byte field, so a shorter name ends at its first 0,
    // while bytes placed after a 0, as in the last case, stay in the field.
    for (const auto& c : cases) {
        std::array<std::uint8_t, 20> s{}, t{};
        std::copy(c.s.begin(), c.s.end(), s.begin());
        std::copy(c.t.begin(), c.t.end(), t.begin());
        // CompareChainNames answers -1, 0 or 1 for before, equal and after.
        EXPECT_EQ(CompareChainNames(s, t), c.order) << c.why;
    }
    // Twenty equal characters with nothing after them are equal.
    std::array<std::uint8_t, 20> full;
    full.fill('K');
    // A field filled through all 20 bytes has no zero to end it, and it still compares equal to
    // itself.
    EXPECT_EQ(CompareChainNames(full, full), 0);
}

TEST(NameChains, NumberOrder) {
    const struct {
        std::array<std::uint8_t, 2> s, t;
        bool before;
        const char* why;
    } cases[] = {
        {{0x12, 0x00}, {0x20, 0x00}, true, "12 before 2"},
        {{0x20, 0x00}, {0x12, 0x00}, false, "12 before 2"},
        {{0xA0, 0x00}, {0x10, 0x00}, true, "0 before 1"},
        {{0xB0, 0x00}, {0xA0, 0x00}, true, "# before 0"},
        {{0x90, 0x00}, {0xC0, 0x00}, true, "9 before the signs"},
        {{0xC0, 0x00}, {0xF0, 0x00}, false, "the signs rank alike"},
        {{0x00, 0x00}, {0x10, 0x00}, true, "no number first"},
        {{0x10, 0x00}, {0x00, 0x00}, false, "no number first"},
        {{0x00, 0x00}, {0x00, 0x00}, false, "equal is not before"},
        {{0x12, 0x34}, {0x12, 0x34}, false, "equal is not before"},
        {{0x12, 0x00}, {0x12, 0x30}, true, "a number that ends first"},
        {{0x12, 0x03}, {0x12, 0x00}, false, "a nibble 0 ends the number"},
    };
    // CodeNumberBefore is strict: equal numbers are never before each other, and an empty number,
    // whose first nibble is 0, comes before any other.
    for (const auto& c : cases) EXPECT_EQ(CodeNumberBefore(c.s, c.t), c.before) << c.why;
}

// --- Speed-dial chains ---

TEST(SpeedDialChains, EqualNamesKeepTheOrderTheyWereLinkedIn) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    // Rows 10, 3 and 7 are nodes 11, 4 and 8.
    model.Store(10, Bytes("KATO"), 2);
    model.Store(3, Bytes("KATO"), 2);
    model.Store(7, Bytes("ABE"), 2);
    // ABE comes first; the two KATO rows follow in link order, row 10's node 11 ahead of row 3's
    // node 4.
    EXPECT_EQ(model.Expected(0), (std::vector<unsigned>{8, 11, 4}));
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
    model.Store(10, Bytes("KATO"), 2);  // relinking the first moves it behind the second
    EXPECT_EQ(model.Expected(0), (std::vector<unsigned>{8, 4, 11}));
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
}

TEST(SpeedDialChains, EmptyNamesAndGroupZeroStayOutOfTheirChains) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    // SATO with group 0 joins only the all-names chain, row 2 has no name and joins no chain, and
    // ITO with group 9 joins only the all-names chain.
    model.Store(1, Bytes("SATO"), 0);
    model.Store(2, {}, 3);
    model.Store(3, Bytes("ITO"), 9);  // a group with no chain
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
    // Node 4 (ITO, class 12) comes before node 2 (SATO, class 15), so it is the first node of the
    // all-names chain.
    EXPECT_EQ(Word(*image, kSpeedDialFirstNodeBlock, 0), 4u);
    for (int g = 1; g <= 7; ++g) EXPECT_EQ(Word(*image, kSpeedDialFirstNodeBlock, g), 0u);

    // With both names emptied every chain is empty, which shows as a first node of 0 and a count
    // of 0.
    model.Store(1, {}, 0);
    model.Store(3, {}, 9);
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
    EXPECT_EQ(Word(*image, kSpeedDialFirstNodeBlock, 0), 0u);
    EXPECT_EQ(Word(*image, kSpeedDialClassHeadBlock, kCountWord), 0u);
}

TEST(SpeedDialChains, ChangingGroupLowersTheCountOfTheGroupLeft) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    model.Store(1, Bytes("UENO"), 3);
    model.Store(2, Bytes("ONO"), 3);
    model.Store(1, Bytes("UENO"), 5);
    // Moving UENO from group 3 to group 5 leaves ONO alone in group 3 and makes UENO the only
    // member of group 5.
    EXPECT_EQ(Word(*image, kSpeedDialGroupHeadBlock, 20 * 3 + kCountWord), 1u);
    EXPECT_EQ(Word(*image, kSpeedDialGroupHeadBlock, 20 * 5 + kCountWord), 1u);
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
}

TEST(SpeedDialChains, RowsPastTheRelinkRangeChangeNothing) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    // Written without the model, so no chain check expects row 601.
    model.Write(601, Bytes("MORI"), 1);
    // Relinking row 601 must leave all four chain blocks as zero as a fresh image holds them.
    RelinkSpeedDialChains(*image, 601);
    for (int b : {kSpeedDialLinkBlock, kSpeedDialClassHeadBlock, kSpeedDialGroupHeadBlock,
                  kSpeedDialFirstNodeBlock}) {
        const auto block = image->Block(b);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto v) { return v == 0; }));
    }
    model.Store(600, Bytes("MORI"), 1);  // row 600 is the last that is linked
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
}

std::vector<std::uint8_t> RandomKana(std::mt19937& random) {
    // Few characters from several classes, both cases of a few letters, digits and signs, so that
    // equal names, prefixes and every rule of the order come up.
    static const std::uint8_t pool[] = {0xB1, 0xA7, 0xB6, 0xBB, 0xAF, 0xC0, 0xDC, 0xDD,
                                        'A',  'a',  'B',  'b',  'z',  'Z',  '1',  '-'};
    // Lengths run from 0 to 3, and length 0 gives an empty name that belongs in no chain.
    const std::size_t length = random() % 4;
    std::vector<std::uint8_t> name;
    for (std::size_t i = 0; i < length; ++i) name.push_back(pool[random() % std::size(pool)]);
    // Now and then bytes after the end, which decide between names that are otherwise equal.
    if (!name.empty() && random() % 8 == 0) {
        name.push_back(0);
        // The byte after the zero is 1 or 2.
        name.push_back(static_cast<std::uint8_t>(1 + random() % 2));
    }
    return name;
}

TEST(SpeedDialChains, RandomRelinksKeepEveryChainSorted) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    std::mt19937 random(1881);
    for (int step = 0; step < 3000; ++step) {
        // Half the steps pick one of the first 12 rows, so the same rows are relinked often and
        // their names move within the chains and between them.
        const std::size_t row = (random() % 2 == 0) ? random() % 600 : random() % 12;
        const auto group = static_cast<std::uint8_t>(random() % 10);  // 8 and 9: no group chain
        model.Store(row, RandomKana(random), group);
        // Every 25 steps the chains are compared to the model, and both well-formed checks must
        // pass.
        if (step % 25 == 0) {
            ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains()) << "step " << step;
            ASSERT_TRUE(SpeedDialNameChainWellFormed(*image));
            ASSERT_TRUE(SpeedDialGroupChainsWellFormed(*image));
        }
    }
    ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());
}

// --- Broken chains ---

struct Damage {
    const char* why;
    // Overwrites chain bytes of an image built as the test below builds it.
    void (*apply)(DataImage& image);
};

// Rows 1-6 (nodes 2-7) are linked when the damage is done; the all-names chain runs
// 7 ("ABE"), 3 ("IDA"), 2 ("KATO"), 5 ("KATO"), 4 ("SATO"), 6 ("SATO"); group 1 holds 2, 4, 6
// and group 2 holds 3, 5.
const Damage kDamage[] = {
    {"a next link past every node",
     [](DataImage& im) { SetWord(im, kSpeedDialLinkBlock, 2 * 5 + 1, 5000); }},
    {"a next link of 0", [](DataImage& im) { SetWord(im, kSpeedDialLinkBlock, 2 * 3 + 1, 0); }},
    {"a previous link that disagrees",
     [](DataImage& im) { SetWord(im, kSpeedDialLinkBlock, 2 * 4, 7); }},
    {"a loop that never comes back to the first node",
     [](DataImage& im) {
         SetWord(im, kSpeedDialLinkBlock, 2 * 5 + 1, 2);  // 5 -> 2 and 2 <- 5: 2, 5 loop alone
         SetWord(im, kSpeedDialLinkBlock, 2 * 2, 5);
     }},
    {"a node linked outside the chain",
     [](DataImage& im) {
         // Node 40 holds no name in that image, yet both of its links are set to point at itself.
         SetWord(im, kSpeedDialLinkBlock, 2 * 40, 40);
         SetWord(im, kSpeedDialLinkBlock, 2 * 40 + 1, 40);
     }},
    {"a class head past every node",
     [](DataImage& im) { SetWord(im, kSpeedDialClassHeadBlock, 12, 4000); }},
    {"a class head on an unlinked node",
     [](DataImage& im) { SetWord(im, kSpeedDialClassHeadBlock, 17, 50); }},
    {"a class head on a node of another class",
     [](DataImage& im) { SetWord(im, kSpeedDialClassHeadBlock, 13, 4); }},
    {"a wrong count", [](DataImage& im) { SetWord(im, kSpeedDialClassHeadBlock, kCountWord, 2); }},
    {"a first node that is no head",
     [](DataImage& im) { SetWord(im, kSpeedDialFirstNodeBlock, 0, 5); }},
    {"a group link past every node",
     [](DataImage& im) { SetWord(im, kSpeedDialLinkBlock, 2002 + 2 * 2 + 1, 0xFFFF); }},
    {"a group count below the truth",
     [](DataImage& im) { SetWord(im, kSpeedDialGroupHeadBlock, 20 * 1 + kCountWord, 0); }},
    {"a group head naming a node of another group",
     [](DataImage& im) { SetWord(im, kSpeedDialGroupHeadBlock, 20 * 2 + 10, 2); }},
    {"the whole link table overwritten",
     [](DataImage& im) {
         auto links = im.Block(kSpeedDialLinkBlock);
         // Each byte becomes its index times seven, cut to eight bits, so hardly any link keeps
         // the value the relinks wrote.
         for (std::size_t i = 0; i < links.size(); ++i) links[i] = static_cast<std::uint8_t>(i * 7);
     }},
};

TEST(SpeedDialChains, BrokenChainsAreRebuiltFromTheirRows) {
    // Every damage starts from a fresh image holding the six rows described above the table.
    for (const Damage& damage : kDamage) {
        auto image = std::make_unique<DataImage>();
        SpeedDialModel model(*image);
        model.Store(1, Bytes("KATO"), 1);
        model.Store(2, Bytes("IDA"), 2);
        model.Store(3, Bytes("SATO"), 1);
        model.Store(4, Bytes("KATO"), 2);
        model.Store(5, Bytes("SATO"), 1);
        model.Store(6, Bytes("ABE"), 0);
        ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains());

        damage.apply(*image);
        // At least one of the two checks must reject the damaged chains.
        EXPECT_FALSE(SpeedDialNameChainWellFormed(*image) && SpeedDialGroupChainsWellFormed(*image))
            << damage.why;
        // The rows are relinked in row order by the rebuild; the row stored now goes behind the
        // rows with its name.
        model.RelinkedInRowOrder();
        // Row 1 (node 2) is now the last KATO linked, so node 5 precedes it: 7 ABE, 3 IDA, 5 and 2
        // KATO, then 4 and 6 SATO.
        model.Store(1, Bytes("KATO"), 1);
        ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains()) << damage.why;
        EXPECT_EQ(model.Expected(0), (std::vector<unsigned>{7, 3, 5, 2, 4, 6})) << damage.why;
    }
}

TEST(SpeedDialChains, RandomDamageEndsInSoundChains) {
    std::mt19937 random(4004);
    const int blocks[] = {kSpeedDialLinkBlock, kSpeedDialClassHeadBlock, kSpeedDialGroupHeadBlock,
                          kSpeedDialFirstNodeBlock};
    for (int round = 0; round < 150; ++round) {
        auto image = std::make_unique<DataImage>();
        SpeedDialModel model(*image);
        for (int i = 0; i < 40; ++i) {
            // Rows 0 to 59 and groups 0 to 8, where group 8 has no chain.
            model.Store(random() % 60, RandomKana(random), static_cast<std::uint8_t>(random() % 9));
        }
        // A few bytes overwritten where the chains keep their links, heads, counts and first
        // nodes; mostly among the first nodes, where the links of the rows stored lie.
        for (int hits = 1 + random() % 4; hits > 0; --hits) {
            const int b = blocks[random() % std::size(blocks)];
            auto block = image->Block(b);
            std::size_t at = random() % block.size();
            // Each node has two words of two bytes, so 256 bytes hold the links of nodes 0 to 63;
            // byte 4004 (word 2002) is where table 1 begins.
            if (b == kSpeedDialLinkBlock && random() % 2 == 0)
                at = random() % 2 == 0 ? at % 256 : 4004 + at % 256;
            block[at] = static_cast<std::uint8_t>(random());
        }
        // This store is the first relink after the damage, and it must leave every chain sound.
        model.Store(random() % 60, RandomKana(random), static_cast<std::uint8_t>(random() % 9));
        ASSERT_TRUE(SpeedDialNameChainWellFormed(*image)) << "round " << round;
        ASSERT_TRUE(SpeedDialGroupChainsWellFormed(*image)) << "round " << round;
        // Rows relinked by a rebuild have no known link order, so rows with equal names are
        // allowed to stand in either order.
        ASSERT_NO_FATAL_FAILURE(model.ExpectAllChains(false)) << "round " << round;
    }
}

// A relink takes the chains as checked while they are what its last sound relink left; anything
// else that wrote them or a row's name since, or chains that pass the check but would not stay
// sound through relinks (classes out of order along a chain, a class head that names the row
// and would pass to the wrong node), must end in the bytes of a relink that checked them. The
// copy forgets every check, so its relink checks the chains.
void ExpectRelinkAsChecked(DataImage& image, std::size_t row, const std::string& where) {
    auto checked = std::make_unique<DataImage>(image);
    // With this flag cleared, the relink of the copy cannot take the chains as already checked.
    checked->speed_dial_chain_check.sound = false;
    RelinkSpeedDialChains(image, row);
    RelinkSpeedDialChains(*checked, row);
    // The two relinks must leave each of the four chain blocks equal byte for byte.
    for (int b : {kSpeedDialLinkBlock, kSpeedDialClassHeadBlock, kSpeedDialGroupHeadBlock,
                  kSpeedDialFirstNodeBlock}) {
        ASSERT_TRUE(std::ranges::equal(image.Block(b), checked->Block(b)))
            << where << " block " << b;
    }
}

// Writes a row the way SpeedDialModel::Write does, but with no relink and no model to record it.
void WriteKana(DataImage& image, std::size_t row, const std::vector<std::uint8_t>& kana,
               std::uint8_t group) {
    auto bytes = SpeedDialRow(image, row);
    std::fill_n(bytes.begin() + kSpeedDialKanaByte, 21, 0);
    std::copy(kana.begin(), kana.end(), bytes.begin() + kSpeedDialKanaByte);
    bytes[kSpeedDialGroupByte] = group;
}

TEST(SpeedDialChains, RelinksEndAsARelinkThatCheckedTheChains) {
    std::mt19937 random(6006);
    for (int round = 0; round < 40; ++round) {
        auto image = std::make_unique<DataImage>();
        // The mode byte that SpeedDialModel's constructor sets for the 600-row layout.
        image->Block(kSpeedDialModeBlock)[0] = 1;
        for (int step = 0; step < 120; ++step) {
            // Only rows 0 to 39 are used, so the same rows and links come back often.
            const std::size_t row = random() % 40;
            const int what = static_cast<int>(random() % 10);
            if (what == 0) {
                // A row renamed without its relink, often into another class.
                WriteKana(*image, random() % 40, RandomKana(random),
                          static_cast<std::uint8_t>(random() % 9));
            } else if (what == 1) {
                // A byte of the chains overwritten, among the links of the rows used.
                const int blocks[] = {kSpeedDialLinkBlock, kSpeedDialClassHeadBlock,
                                      kSpeedDialGroupHeadBlock, kSpeedDialFirstNodeBlock};
                auto block = image->Block(blocks[random() % std::size(blocks)]);
                // Only the first 200 bytes of the chosen block are hit, or the whole block if it
                // is smaller.
                block[random() % std::min<std::size_t>(block.size(), 200)] =
                    static_cast<std::uint8_t>(random());
            } else {
                WriteKana(*image, row, RandomKana(random), static_cast<std::uint8_t>(random() % 9));
            }
            // Every step relinks the chosen row both in the image and in a copy that rechecks, and
            // the two must end alike.
            ASSERT_NO_FATAL_FAILURE(ExpectRelinkAsChecked(
                *image, row, "round " + std::to_string(round) + " step " + std::to_string(step)));
        }
    }
}

TEST(SpeedDialChains, AHeadNamingTheRelinkedRowAwayFromItsClassIsCheckedAgain) {
    auto image = std::make_unique<DataImage>();
    image->Block(kSpeedDialModeBlock)[0] = 1;
    WriteKana(*image, 1, {0xB1}, 0);        // node 2, a-row
    WriteKana(*image, 2, {0xB1, 0xB2}, 0);  // node 3, a-row
    WriteKana(*image, 3, {0xB6}, 0);        // node 4, ka-row
    // Linked one at a time, the all-names chain runs 2, 3, 4; node 2 heads class 0 and node 4
    // heads class 1.
    for (std::size_t row : {1, 2, 3}) RelinkSpeedDialChains(*image, row);
    // The ka-row's head names node 2 as well: the check lets a head name the row it relinks,
    // but taken out, node 2 passes that head to an a-row node and leaves the ka-row headless.
    SetWord(*image, kSpeedDialClassHeadBlock, 1, 2);
    // Node 2 is renamed without a relink, so the head words that name it no longer match its
    // class.
    WriteKana(*image, 1, {0xBB}, 0);  // node 2 into the sa-row
    ASSERT_NO_FATAL_FAILURE(ExpectRelinkAsChecked(*image, 1, "node 2 relinked"));
    WriteKana(*image, 4, {0xC0}, 0);  // a new row after it
    ASSERT_NO_FATAL_FAILURE(ExpectRelinkAsChecked(*image, 4, "the next relink"));
    // After both relinks the all-names chain passes its check.
    EXPECT_TRUE(SpeedDialNameChainWellFormed(*image));
}

TEST(SpeedDialChains, ClearingEmptiesEveryChain) {
    auto image = std::make_unique<DataImage>();
    SpeedDialModel model(*image);
    model.Store(4, Bytes("KATO"), 1);
    image->Block(kSpeedDialGroupHeadBlock)[0] = 9;  // group 0's words go too
    // Clearing zeros the four chain blocks whole, and the check accepts the all-zero blocks as
    // empty chains.
    ClearSpeedDialChains(*image);
    for (int b : {kSpeedDialLinkBlock, kSpeedDialClassHeadBlock, kSpeedDialGroupHeadBlock,
                  kSpeedDialFirstNodeBlock}) {
        const auto block = image->Block(b);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto v) { return v == 0; }));
    }
    EXPECT_TRUE(SpeedDialNameChainWellFormed(*image));
}

// --- Code chains ---

class CodeModel {
  public:
    explicit CodeModel(DataImage& image) : image_(image) {}

    void SetName(unsigned code, const std::vector<std::uint8_t>& name) {
        // Code c's name is the 20-byte field at 20*(c-1) of the name block; codes start at 1.
        auto field = image_.Block(kCodeNameBlock).subspan(20 * (code - 1), 20);
        std::fill(field.begin(), field.end(), 0);
        std::copy(name.begin(), name.end(), field.begin());
    }
    void SetNumber(unsigned code, std::uint8_t first, std::uint8_t second) {
        // Each code has an 8-byte entry in the number block, and its number is the first two
        // bytes, read as four nibbles.
        auto entry = image_.Block(kCodeNumberBlock).subspan(8 * (code - 1), 2);
        entry[0] = first;
        entry[1] = second;
    }
    void Relink(unsigned code) {
        // Both chains are relinked for the code, and the stamp breaks ties between codes whose
        // keys are equal.
        RelinkNameChain(image_, code);
        RelinkSecondChain(image_, code);
        linked_at_[code] = ++clock_;
    }
    void RelinkedInCodeOrder(bool all_codes) {
        if (all_codes) {
            // With all_codes set, every code from 1 to kCodeCount joins the model, as a rebuilt
            // number chain holds every code, named or not.
            for (unsigned c = 1; c <= kCodeCount; ++c) linked_at_.try_emplace(c, 0);
        }
        // Negative stamps that rise with the code put rebuilt codes in code order and before any
        // later relink.
        for (auto& [code, at] : linked_at_) at = static_cast<long>(code) - 100000;
    }

    std::span<const std::uint8_t> Name(unsigned c) const {
        // Only the first 10 bytes of the name take part in the order, so names that differ only
        // after byte ten tie and fall back on the number.
        return image_.Block(kCodeNameBlock).subspan(20 * (c - 1), 10);
    }
    std::array<std::uint8_t, 2> Number(unsigned c) const {
        const auto entry = image_.Block(kCodeNumberBlock).subspan(8 * (c - 1), 2);
        return {entry[0], entry[1]};
    }

    std::vector<unsigned> ExpectedByName() const {
        // The tuples sort by name key, then the raw ten bytes, the number key, the link stamp and
        // last the code.
        std::vector<std::tuple<std::vector<int>, std::vector<std::uint8_t>, std::vector<int>, long,
                               unsigned>>
            codes;
        for (const auto& [c, at] : linked_at_) {
            const auto name = Name(c);
            // A code without a name stays out of the name chain but, as ExpectedByNumber shows,
            // not out of the number chain.
            if (name[0] == 0) continue;
            codes.emplace_back(NameKey(name), std::vector<std::uint8_t>(name.begin(), name.end()),
                               NumberKey(Number(c)), at, c);
        }
        std::sort(codes.begin(), codes.end());
        std::vector<unsigned> out;
        for (const auto& t : codes) out.push_back(std::get<4>(t));
        return out;
    }

    std::vector<unsigned> ExpectedByNumber() const {
        std::vector<std::tuple<std::vector<int>, long, unsigned>> codes;
        // Every code the model has relinked belongs in the number chain, whether or not it has a
        // name.
        for (const auto& [c, at] : linked_at_) codes.emplace_back(NumberKey(Number(c)), at, c);
        std::sort(codes.begin(), codes.end());
        std::vector<unsigned> out;
        for (const auto& t : codes) out.push_back(std::get<2>(t));
        return out;
    }

    // Links here are one byte each: byte 2c is code c's previous link and byte 2c+1 its next; a
    // head of 0 means an empty chain.
    static std::vector<unsigned> Walk(std::span<const std::uint8_t> links, unsigned head,
                                      bool& inverse) {
        std::vector<unsigned> order;
        inverse = true;
        if (head == 0) return order;
        unsigned c = head;
        do {
            order.push_back(c);
            const unsigned next = links[2 * c + 1];
            // The same test as WalkSpeedDial uses: a next link of 0, one past kCodeCount, or one
            // whose previous link does not point back breaks the walk.
            if (next == 0 || next > kCodeCount || links[2 * next] != c) {
                inverse = false;
                break;
            }
            c = next;
        } while (c != head && order.size() <= kCodeCount);
        return order;
    }

    void ExpectChains() const {
        bool inverse = false;
        const auto by_name =
            Walk(image_.Block(kCodeNameLinkBlock), image_.Block(kCodeNameHeadBlock)[0], inverse);
        EXPECT_TRUE(inverse);
        ASSERT_EQ(by_name, ExpectedByName());
        const auto by_number =
            Walk(image_.code_number_chain, image_.code_number_chain[kCodeNumberHeadByte], inverse);
        EXPECT_TRUE(inverse);
        ASSERT_EQ(by_number, ExpectedByNumber());
    }

  private:
    DataImage& image_;
    std::map<unsigned, long> linked_at_;
    long clock_ = 0;
};

TEST(CodeChains, EqualNamesAreOrderedByNumber) {
    auto image = std::make_unique<DataImage>();
    CodeModel model(*image);
    model.SetName(5, Bytes("FRONT DESK"));
    model.SetNumber(5, 0x20, 0x00);           // 2
    model.SetName(9, Bytes("FRONT DESK 2"));  // equal in the ten bytes compared
    model.SetNumber(9, 0x12, 0x00);           // 12
    model.SetName(1, Bytes("FRONT DESK"));
    model.SetNumber(1, 0xA0, 0x00);  // 0
    model.SetName(2, Bytes("BAR"));
    model.SetNumber(2, 0x10, 0x00);
    for (unsigned c : {5u, 9u, 1u, 2u}) model.Relink(c);
    // BAR comes first. The three FRONT DESK names tie in their ten bytes and go by number: 0 keys
    // {1}, 12 keys {2, 3} and 2 keys {3}, which gives codes 1, 9, 5.
    EXPECT_EQ(model.ExpectedByName(), (std::vector<unsigned>{2, 1, 9, 5}));
    ASSERT_NO_FATAL_FAILURE(model.ExpectChains());
}

TEST(CodeChains, ZeroEmptiesAndCodesPastTheTableChangeNothing) {
    auto image = std::make_unique<DataImage>();
    CodeModel model(*image);
    model.SetName(3, Bytes("LOBBY"));
    model.Relink(3);
    // A byte deep in the name-head block, set so that clearing can be seen to reach the whole
    // block.
    image->Block(kCodeNameHeadBlock)[19] = 0x55;
    image->Block(kCodeNameLinkBlock)[300] = 0x66;  // the other half of the block stays

    auto before = std::vector<std::uint8_t>(image->Block(kCodeNameLinkBlock).begin(),
                                            image->Block(kCodeNameLinkBlock).end());
    // Codes 129 and 200 lie past the table, and relinking them must change no link and no head.
    RelinkNameChain(*image, 129);
    RelinkSecondChain(*image, 200);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image->Block(kCodeNameLinkBlock).begin()));
    EXPECT_EQ(image->code_number_chain[kCodeNumberHeadByte], 3);

    // Relinking code 0 clears the name chain: the first 260 link bytes, two for each code from 0
    // to 129, and the whole head block, while byte 300 keeps its value.
    RelinkNameChain(*image, 0);
    const auto links = image->Block(kCodeNameLinkBlock);
    EXPECT_TRUE(std::all_of(links.begin(), links.begin() + 260, [](auto v) { return v == 0; }));
    EXPECT_EQ(links[300], 0x66);
    const auto heads = image->Block(kCodeNameHeadBlock);
    EXPECT_TRUE(std::all_of(heads.begin(), heads.end(), [](auto v) { return v == 0; }));

    // A byte past the first 260, set so that clearing can be seen to reach all of
    // code_number_chain.
    image->code_number_chain[261] = 0x77;
    RelinkSecondChain(*image, 0);
    EXPECT_TRUE(std::all_of(image->code_number_chain.begin(), image->code_number_chain.end(),
                            [](auto v) { return v == 0; }));
}

TEST(CodeChains, RandomRelinksKeepBothChainsSorted) {
    auto image = std::make_unique<DataImage>();
    CodeModel model(*image);
    std::mt19937 random(82);
    // The nibble pool holds the ending 0, nibbles 1 and 2, nibbles 10 and 11 and nibble 12, so
    // numbers of every length, ties and each rank come up.
    const std::uint8_t digits[] = {0x0, 0x1, 0x2, 0xA, 0xB, 0xC};
    for (int step = 0; step < 2000; ++step) {
        const unsigned code = 1 + random() % kCodeCount;
        auto name = RandomKana(random);
        // Nine Qs and the first character of the name fill the ten compared bytes, often making
        // names equal there so that the number decides.
        if (random() % 4 == 0) name.insert(name.begin(), 9, 'Q');  // equal in the bytes compared
        model.SetName(code, name);
        auto digit = [&] { return digits[random() % std::size(digits)]; };
        model.SetNumber(code, static_cast<std::uint8_t>(digit() << 4 | digit()),
                        static_cast<std::uint8_t>(digit() << 4 | digit()));
        model.Relink(code);
        if (step % 20 == 0) {
            ASSERT_NO_FATAL_FAILURE(model.ExpectChains()) << "step " << step;
            ASSERT_TRUE(CodeNameChainWellFormed(*image));
            ASSERT_TRUE(CodeNumberChainWellFormed(*image));
        }
    }
    ASSERT_NO_FATAL_FAILURE(model.ExpectChains());
}

TEST(CodeChains, BrokenChainsAreRebuiltFromTheirCodes) {
    const struct {
        const char* why;
        bool number_chain;
        std::size_t byte;
        std::uint8_t value;
    } damage[] = {
        {"name head past the codes", false, 0, 200},
        {"name link past the codes", false, 2 * 4 + 1, 129},
        {"name links that disagree", false, 2 * 7, 12},
        {"number head on an unlinked code", true, kCodeNumberHeadByte, 90},
        {"number loop that never closes", true, 2 * 7 + 1, 7},
        {"number link of 0", true, 2 * 4 + 1, 0},
    };
    // Every damage hits a fresh image where codes 4, 7, 10 and 12 are named DOOR, GATE, DOOR and
    // ANNEX.
    for (const auto& d : damage) {
        auto image = std::make_unique<DataImage>();
        CodeModel model(*image);
        const char* names[] = {"DOOR", "GATE", "DOOR", "ANNEX"};
        const unsigned codes[] = {4, 7, 10, 12};
        for (int i = 0; i < 4; ++i) {
            model.SetName(codes[i], Bytes(names[i]));
            // 0x10*(4-i) puts a single digit in the high nibble, giving the numbers 4, 3, 2 and 1.
            model.SetNumber(codes[i], static_cast<std::uint8_t>(0x10 * (4 - i)), 0);
            model.Relink(codes[i]);
        }
        ASSERT_NO_FATAL_FAILURE(model.ExpectChains());
        if (d.number_chain) {
            // Number-chain damage writes code_number_chain; name damage at byte 0 hits the name
            // head, and any other byte hits a name link.
            image->code_number_chain[d.byte] = d.value;
        } else if (d.byte == 0) {
            image->Block(kCodeNameHeadBlock)[0] = d.value;
        } else {
            image->Block(kCodeNameLinkBlock)[d.byte] = d.value;
        }
        EXPECT_FALSE(CodeNameChainWellFormed(*image) && CodeNumberChainWellFormed(*image)) << d.why;
        // The broken chain is rebuilt with its codes in code order; the number chain, which
        // holds every code, then holds all 128.
        model.RelinkedInCodeOrder(d.number_chain);
        // Relinking code 10 must rebuild the broken chain and then place code 10 as the latest
        // relink.
        model.Relink(10);
        ASSERT_NO_FATAL_FAILURE(model.ExpectChains()) << d.why;
    }
}

}  // namespace
}  // namespace qzs
