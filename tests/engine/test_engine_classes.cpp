// What the engine tells a host about itself, held against one transcription of its listing,
// data/engine_classes.txt: the class information of every class (type attributes, related
// classes, every method and accessor description in the order a host walks them, every name
// GetNames knows, the records' bytes where a host reads them), the public member table hosts
// compile against, the events a sink receives, and the application's own dispatch. A new member
// is one line there. The class list of WGetClassInfo, the references the class information
// takes, the result codes and the dispatch rules are checked as code below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/class_info.h"
#include "engine/core/engine_class.h"
#include "engine/include/kpengn_members.h"
#include "engine_fakes.h"

extern "C" int MemberRowsSeenFromC(void);
extern "C" int EventsSeenFromC(void);

namespace {

using namespace kp;
using namespace plat;

// ---------------------------------------------------------------------------------------------
// The transcription

struct ClassLine {
    // The key that the other lines of the transcription use to name this class, and that the
    // related lists and the events' class-information ids refer to.
    std::string key;
    // The type code, read as hexadecimal. GetInterfaceByType and GetRefTypeInfo take this value,
    // and KeyOf maps it back to the key.
    uint32_t code = 0;
    std::optional<uint32_t> iidSecond;  // first word 0x00010000; none for the type library
    // The count of F lines under this class. ReadsWholeAndHoldsTogether checks it against those
    // lines, and TypeAttributesAndLookups checks it against the engine's funcCount.
    uint16_t funcs = 0;
    // The count of V lines under this class. It is checked the same way as funcs, against the
    // lines and against varCount, and it also bounds the GetVarDesc walk in DescriptionRecords.
    uint16_t vars = 0;
    // The keys from the comma-separated related field. A code of one of these classes must make
    // GetRefTypeInfo answer 0, and a code of any other class must make it answer -6.
    std::vector<std::string> related;
    bool relatesToNothing = false;       // "-": GetRefTypeInfo answers -2 for every code
    std::vector<std::string> described;  // its F, V and N lines without the key, in order
};

// Only F lines set method, so only F lines get their parameter names taken from the text in
// parentheses.
struct NamedMember {  // an F, V or N line: the id, the name and its parameter names
    std::string key;
    int32_t id = 0;
    std::string name;
    // Parameter names only. For each piece "Name TYPE" inside the parentheses, the word before the
    // first space is kept.
    std::vector<std::string> params;
    bool method = false;
};

// The M line's own type is overwritten after reading when a P line has the same key and id.
struct MemberLine {  // an M line, with a P line's pin applied
    std::string key;
    int32_t id = 0;
    std::string name;  // "-": the listing gives none
    std::string access;
    std::string type;
};

struct EventLine {
    int32_t id = 0;
    std::string ciId;  // "-": no class-information name
    std::string name;
    std::vector<std::string> args;
};

// Lines the reader cannot take go into faults and reading continues, so a single run reports every
// bad line and ReadsWholeAndHoldsTogether expects the list to be empty.
struct Transcript {
    std::vector<ClassLine> classes;
    std::vector<NamedMember> named;
    std::vector<MemberLine> members;
    std::vector<EventLine> events;
    std::vector<std::string> faults;  // lines the reader could not take

    // Throws for a key with no class line. ReadsWholeAndHoldsTogether relies on this with
    // EXPECT_NO_THROW to prove that every related key names a listed class.
    const ClassLine& Class(const std::string& key) const {
        for (const ClassLine& c : classes) {
            if (c.key == key) return c;
        }
        throw std::runtime_error("no class " + key);
    }
    // Gives "class" followed by the decimal code when no class has that code, for example code 5
    // gives "class5". A description line that points at an unlisted class then still prints and
    // fails the comparison readably.
    std::string KeyOf(uint32_t code) const {
        for (const ClassLine& c : classes) {
            if (c.code == code) return c.key;
        }
        return "class" + std::to_string(code);
    }
};

// Cuts at each separator, trims spaces at both ends and drops pieces that end up empty. For
// example "a, ,b " gives {"a","b"}: the middle piece becomes empty once the space is erased.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) {
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Reads one line at a time and dispatches on the first word. P pins are collected in a map keyed
// by class and id, and applied only after the last line, so a pin may come before or after its M
// line. A later pin for the same member replaces an earlier one.
Transcript Read(std::istream& in) {
    Transcript t;
    std::map<std::pair<std::string, int32_t>, std::string> pins;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Blank lines and comments are skipped before the '?' check, so a comment containing a
        // question mark is not a fault (the last reader case expects 0).
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": " + line;
        // Every value the listing leaves open carries the engine's answer.
        if (line.find('?') != std::string::npos) {
            t.faults.push_back(where);
            continue;
        }
        // Each kind reads its own fields from this stream, and a short or unreadable field leaves
        // the stream failed, which the branches below test.
        std::istringstream words(line);
        std::string kind, key;
        words >> kind;
        if (kind == "class") {
            ClassLine c;
            std::string code, iid, related;
            // A class line has six fields after the kind, in order: key, code, interface word,
            // function count, variable count and the related list.
            words >> c.key >> code >> iid >> c.funcs >> c.vars >> related;
            // Base 16 accepts a leading "0x", so codes can be written as in the reader cases, for
            // example 0x1000050.
            c.code = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
            if (iid != "-") c.iidSecond = static_cast<uint32_t>(std::stoul(iid, nullptr, 16));
            // "-" gives no related keys and marks a class whose every GetRefTypeInfo answers -2.
            // This is different from an empty list, which would make every code answer -6.
            c.relatesToNothing = related == "-";
            if (!c.relatesToNothing) c.related = Split(related, ',');
            // A missing field is recorded, but the class is still kept so that its member lines
            // can attach to it.
            if (!words) t.faults.push_back(where);
            t.classes.push_back(c);
        } else if (kind == "F" || kind == "V" || kind == "N") {
            NamedMember m;
            words >> m.key >> m.id;
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            m.method = kind == "F";
            // The name ends at the first space or '(', so "Draw() -> VOID" gives "Draw" and a V or
            // N line gives its first word.
            m.name = rest.substr(0, rest.find_first_of(" ("));
            if (m.method) {
                // The parameters are the text between the first '(' and the first ')'. "Draw()"
                // gives an empty span, and Split turns that into no parameters.
                const size_t open = rest.find('('), close = rest.find(')');
                for (const std::string& p : Split(rest.substr(open + 1, close - open - 1), ',')) {
                    m.params.push_back(p.substr(0, p.find(' ')));
                }
            }
            // Searching only the classes read so far means an F, V or N line must follow its class
            // line. The reader case with no class line expects one fault.
            auto c = std::find_if(t.classes.begin(), t.classes.end(),
                                  [&](const ClassLine& cl) { return cl.key == m.key; });
            if (!words.eof() || c == t.classes.end()) {
                t.faults.push_back(where);
                continue;
            }
            // The line is kept as kind, id and the remaining text exactly as written, because
            // Describe rebuilds each line in the same spelling and the two are compared as
            // strings, spaces included.
            c->described.push_back(kind + " " + std::to_string(m.id) + " " + rest);
            t.named.push_back(m);
        } else if (kind == "M") {
            MemberLine m;
            // An M line has five words after the kind. A missing type, as in the "M report 5001
            // FileName GET" case, fails the stream and counts as one fault.
            words >> m.key >> m.id >> m.name >> m.access >> m.type;
            if (!words) t.faults.push_back(where);
            t.members.push_back(m);
        } else if (kind == "E") {
            EventLine e;
            // After the id, the class-information id ("-" for none) and the name, the rest of the
            // line must hold the arguments in parentheses.
            words >> e.id >> e.ciId >> e.name;
            std::string rest;
            std::getline(words, rest);
            const size_t open = rest.find('('), close = rest.find(')');
            // A row without parentheses, such as "E 20006 14 ReportClose DISPATCH", is refused
            // rather than read as an event with no arguments.
            if (open == std::string::npos || close == std::string::npos) {
                t.faults.push_back(where);
                continue;
            }
            e.args = Split(rest.substr(open + 1, close - open - 1), ',');
            t.events.push_back(e);
        } else if (kind == "P") {
            int32_t id = 0;
            std::string type;
            words >> key >> id >> type;
            if (!words) t.faults.push_back(where);
            // The pin is stored even when a field is missing, and it is checked against the
            // members after reading.
            pins[{key, id}] = type;
        } else {
            // Any other first word, such as "Q", is a fault.
            t.faults.push_back(where);
        }
    }
    // The pins are applied after the whole file is read. A pin whose class and id match no M line
    // is reported, so that a mistyped pin does not silently do nothing.
    for (const auto& [at, type] : pins) {
        const auto& pinned = at;  // the clang of the sanitizer tree captures no structured binding
        auto m = std::find_if(t.members.begin(), t.members.end(), [&](const MemberLine& row) {
            return row.key == pinned.first && row.id == pinned.second;
        });
        if (m == t.members.end()) {
            t.faults.push_back("pin of no member: " + at.first + " " + std::to_string(at.second));
        } else {
            m->type = type;
        }
    }
    return t;
}

// The file path is fixed at compile time by joining the source-directory macro with the relative
// path.
constexpr const char* kData = QZS_SOURCE_DIR "/tests/engine/data/engine_classes.txt";

// Reads the file once, on first use, through a function-local static. If the file is missing, the
// exception reaches the test that called first, and the language retries the initialisation on the
// next call.
const Transcript& Listing() {
    static const Transcript t = [] {
        std::ifstream in(kData);
        if (!in) throw std::runtime_error(std::string("cannot read ") + kData);
        return Read(in);
    }();
    return t;
}

// VARIANT type numbers by the names the transcription and the public header use.
std::optional<int> TypeNumber(std::string name) {
    static const std::map<std::string, int> types = {
        {"EMPTY", 0},    {"NULL", 1},  {"I2", 2},       {"I4", 3},       {"DATE", 7},  {"BSTR", 8},
        {"DISPATCH", 9}, {"BOOL", 11}, {"VARIANT", 12}, {"DECIMAL", 14}, {"UI1", 17},  {"UI2", 18},
        {"UI4", 19},     {"VOID", 24}, {"PTR", 26},     {"OBJ", 29},     {"CLSID", 72}};
    int byRef = 0;
    for (const char* prefix : {"BYREF|", "BYREF_"}) {
        if (name.rfind(prefix, 0) == 0) {
            byRef = KPM_VT_BYREF;
            name.erase(0, 6);
        }
    }
    const auto it = types.find(name);
    if (it == types.end()) return std::nullopt;
    return it->second | byRef;
}

// The reverse of TypeNumber, for the types the description records use, with VT_USERDEFINED
// spelled "OBJ" as in the listing. Any other number prints as "type" followed by the number, so an
// unexpected type still shows in the compared line.
std::string TypeName(uint16_t type) {
    static const std::map<uint16_t, std::string> names = {
        {VT_I2, "I2"},           {VT_I4, "I4"},
        {VT_BSTR, "BSTR"},       {VT_DISPATCH, "DISPATCH"},
        {VT_BOOL, "BOOL"},       {VT_VARIANT, "VARIANT"},
        {VT_DECIMAL, "DECIMAL"}, {VT_UI2, "UI2"},
        {VT_UI4, "UI4"},         {VT_VOID, "VOID"},
        {VT_PTR, "PTR"},         {VT_CLSID, "CLSID"},
        {VT_USERDEFINED, "OBJ"}};
    const auto it = names.find(type);
    return it != names.end() ? it->second : "type" + std::to_string(type);
}

// Checks that the transcription is consistent in itself before the engine is compared against it:
// no faults, eleven classes, counts that match the lines, related keys that exist, and member and
// event types that TypeNumber knows.
TEST(EngineClassesListing, ReadsWholeAndHoldsTogether) {
    const Transcript& t = Listing();
    EXPECT_EQ(t.faults, std::vector<std::string>{});
    ASSERT_EQ(t.classes.size(), 11u) << "one class a type code";
    for (const ClassLine& c : t.classes) {
        SCOPED_TRACE(c.key);
        // The first character of each stored line is its kind, so this counts the F or the V lines
        // of the class.
        const auto count = [&](char kind) {
            return std::count_if(c.described.begin(), c.described.end(),
                                 [&](const std::string& l) { return l[0] == kind; });
        };
        EXPECT_EQ(count('F'), c.funcs);
        EXPECT_EQ(count('V'), c.vars);
        for (const std::string& r : c.related) EXPECT_NO_THROW(t.Class(r)) << r;
    }
    for (const MemberLine& m : t.members) {
        SCOPED_TRACE(m.key + " " + std::to_string(m.id));
        EXPECT_TRUE(m.access == "GET" || m.access == "PUT" || m.access == "GETPUT" ||
                    m.access == "METHOD");
        EXPECT_TRUE(TypeNumber(m.type).has_value()) << m.type;
    }
    // An event with a class-information id is the application events' method of that id.
    for (const EventLine& e : t.events) {
        SCOPED_TRACE(e.id);
        for (const std::string& a : e.args) EXPECT_TRUE(TypeNumber(a).has_value()) << a;
        if (e.ciId == "-") continue;
        const auto f = std::find_if(t.named.begin(), t.named.end(), [&](const NamedMember& m) {
            // The class-information id is kept as text, so it is compared as text; "-" rows were
            // already skipped above.
            return m.key == "events" && std::to_string(m.id) == e.ciId;
        });
        ASSERT_NE(f, t.named.end());
        EXPECT_EQ(f->name, e.name);
    }
}

// A wrong row makes the reader or the checks below fail, not vanish.
TEST(EngineClassesListing, ReaderRefusesWhatItCannotTake) {
    // Each case is a piece of transcription text and the number of faults Read must report for it.
    struct {
        const char* text;
        size_t faults;
    } const cases[] = {
        {.text = "class report 0x1000050 0x40000100 6 52 report\nF report 501 Draw() -> VOID\n",
         .faults = 0},
        {.text = "F report 501 Draw() -> ?\n", .faults = 1},
        {.text = "F report 501 Draw() -> VOID\n", .faults = 1},  // no class line before it
        {.text = "Q report 1\n", .faults = 1},
        {.text = "M report 5001 FileName GET\n", .faults = 1},
        {.text = "P report 5001 BSTR\n", .faults = 1},  // a pin of no member
        {.text = "E 20006 14 ReportClose DISPATCH\n", .faults = 1},
        {.text = "# a comment ? with a question\n\n", .faults = 0},
    };
    // Each case is read by a fresh reader, so faults never carry from one case to the next.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(Read(in).faults.size(), c.faults) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------
// The class list handed out by WGetClassInfo

TEST(EngineClassesClassList, ListEntryAndDescription) {
    // EngineGetClassInfo must give the same object on every call and answer -4 when given no place
    // to write it.
    void* out = nullptr;
    ASSERT_EQ(EngineGetClassInfo(&out), 0);
    ASSERT_NE(out, nullptr);
    void* again = nullptr;
    ASSERT_EQ(EngineGetClassInfo(&again), 0);
    EXPECT_EQ(again, out) << "one static object";
    EXPECT_EQ(EngineGetClassInfo(nullptr), -4);

    // The out value is a void pointer to the base interface, so it is cast to that first and then
    // to the class list.
    auto* list = static_cast<EngineClassInfo*>(static_cast<plat::Unknown*>(out));
    EXPECT_EQ(list, GetEngineClassInfo());
    // The reference counts are fixed: AddRef answers 1 and Release answers 0 however often they
    // are called, so the static list can be handed out any number of times.
    EXPECT_EQ(list->AddRef(), 1);
    EXPECT_EQ(list->Release(), 0);
    EXPECT_EQ(list->Release(), 0) << "never destroyed";
    // The list holds a single class, so index 0 is the only valid one. Index 1 and index -1 both
    // answer -7.
    EXPECT_EQ(list->GetClassCount(), 1);
    EXPECT_EQ(list->GetClassAttribute(0), 24);
    EXPECT_EQ(list->GetClassAttribute(1), -7);
    EXPECT_EQ(list->GetClassAttribute(-1), -7);

    EngineClassEntry* entry = nullptr;
    // Out-of-range indexes answer -7 and a null out answers -4. Only after these checks is the one
    // valid entry fetched.
    EXPECT_EQ(list->GetClassEntry(1, &entry), -7);
    EXPECT_EQ(list->GetClassEntry(-1, &entry), -7);
    EXPECT_EQ(list->GetClassEntry(0, nullptr), -4);
    ASSERT_EQ(list->GetClassEntry(0, &entry), 0);
    ASSERT_NE(entry, nullptr);

    // Interface lookup of the list: itself for the base and class-list ids, the entry for the
    // class-entry id, nothing else.
    struct {
        InterfaceId id;
        int32_t code;
        plat::Unknown* answer;
    } const lookups[] = {
        {{0x80010000, 1}, 0, list},     {{0x80030000, 1}, 0, list},
        {{0x80040000, 1}, 0, entry},    {{0x80020000, 1}, -2, nullptr},
        {{0x80060000, 1}, -2, nullptr}, {{0x00010000, 0x00000100}, -2, nullptr},
        {{0x80040000, 0}, -2, nullptr},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(testing::Message() << std::hex << l.id.first << "/" << l.id.second);
        // The out value starts as 1, not null, so a failing lookup is seen to write null rather
        // than leave the value alone.
        void* got = reinterpret_cast<void*>(1);
        EXPECT_EQ(list->QueryInterface(&l.id, &got), l.code);
        EXPECT_EQ(got, static_cast<void*>(l.answer));
        got = reinterpret_cast<void*>(1);
        // The entry gives the same answers and objects as the list for every id, including the
        // list itself for the base and class-list ids.
        EXPECT_EQ(entry->QueryInterface(&l.id, &got), l.code) << "the entry forwards";
        EXPECT_EQ(got, static_cast<void*>(l.answer));
    }
    // A known id with no place to write the answer gives -4 rather than 0.
    const InterfaceId base{0x80010000, 1};
    EXPECT_EQ(list->QueryInterface(&base, nullptr), -4);
    EXPECT_EQ(entry->AddRef(), 1);
    EXPECT_EQ(entry->Release(), 0);
    // Reserved is not implemented on the entry and answers -2.
    EXPECT_EQ(entry->Reserved(), -2);

    InterfaceId classId{};
    ASSERT_EQ(entry->GetClassId(&classId), 0);
    EXPECT_EQ(classId.first, 0x00010000u);
    EXPECT_EQ(classId.second, 0x00000100u);
    EXPECT_TRUE(IsEqualInterfaceId(classId, kEngineClassId));
    EXPECT_EQ(entry->GetClassId(nullptr), -4);

    // The 140-byte description, byte for byte.
    std::vector<uint8_t> expected(140, 0);
    // Stores a word in little-endian order at the given byte offset, the way a host reads the
    // record.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The record begins with its own length, 140. The other words are compared exactly as written.
    put32(0, 140);
    put32(4, 0);
    put32(8, 1);
    put32(12, 3);
    put32(16, 3);
    put32(20, 0x000207D0);
    put32(24, 0x00030008);
    put32(28, 0x00030000);
    // The same text appears twice: from byte 44 as 16-bit characters whose high bytes stay zero,
    // and from byte 108 as single bytes. All other bytes are zero.
    const std::string text = "Kelvaprint v3.0";
    for (size_t i = 0; i < text.size(); ++i) {
        expected[44 + 2 * i] = static_cast<uint8_t>(text[i]);
        expected[108 + i] = static_cast<uint8_t>(text[i]);
    }
    // Eight extra bytes filled with 0xEE show whether GetDescription writes past the 140 bytes of
    // the record.
    std::vector<uint8_t> got(140 + 8, 0xEE);
    ASSERT_EQ(entry->GetDescription(got.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 140), expected);
    EXPECT_EQ(got[140], 0xEE) << "nothing beyond the record";
    EXPECT_EQ(entry->GetDescription(nullptr), -4);
    // EngineClassDescription must hold the same bytes that GetDescription copies out.
    const auto& record = EngineClassDescription();
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), expected);
}

TEST(EngineClassesClassList, InterfaceIds) {
    // The class ids by the transcription's keys.
    const std::map<std::string, InterfaceId> classIds = {
        {"application", iid::kApplication},
        {"events", iid::kApplicationEvents},
        {"printer-job", iid::kPrinterJob},
        {"preview", iid::kPreview},
        {"file-object", iid::kFileObject},
        {"report", iid::kReport},
        {"layer-collection", iid::kLayerCollection},
        {"layer", iid::kLayer},
        {"object-collection", iid::kObjectCollection},
        {"drawing-object", iid::kDrawingObject},
    };
    // Only classes with an interface word are compared, which leaves out the type library. Each
    // such key must be in the table above, with first word 0x00010000 and second word taken from
    // the listing.
    for (const ClassLine& c : Listing().classes) {
        if (!c.iidSecond) continue;
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(classIds.contains(c.key));
        EXPECT_EQ(classIds.at(c.key).first, 0x00010000u);
        EXPECT_EQ(classIds.at(c.key).second, *c.iidSecond);
    }
    // The engine's own interfaces.
    struct {
        InterfaceId have;
        uint32_t first;
        uint32_t second;
    } const ids[] = {
        {iid::kBase, 0x80010000, 0x00000001},        {iid::kScriptable, 0x80020000, 0x00000001},
        {iid::kClassList, 0x80030000, 0x00000001},   {iid::kClassEntry, 0x80040000, 0x00000001},
        {iid::kSiteHolder, 0x80050000, 0x00000001},  {iid::kTypeLibrary, 0x80060000, 0x00000001},
        {iid::kEventSource, 0x800B0000, 0x00000001}, {kEngineClassId, 0x00010000, 0x00000100},
    };
    // The hexadecimal first word is printed with each failure, so the message shows which fixed id
    // differs.
    for (const auto& i : ids) {
        EXPECT_EQ(i.have.first, i.first) << std::hex << i.first;
        EXPECT_EQ(i.have.second, i.second) << std::hex << i.first;
    }
}

// ---------------------------------------------------------------------------------------------
// The class information

// The application the class information forwards its references to, counting them.
class CountingOwner final : public plat::Unknown {
  public:
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = nullptr;
        return -2;
    }
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    // Starts at 1, as for an object that already has its creator's reference.
    int refs = 1;
};

// Little-endian words of a record as a host reads them, at their byte offsets.
uint32_t Word32(const void* record, size_t at) {
    const auto* bytes = static_cast<const uint8_t*>(record) + at;
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}
uint16_t Word16(const void* record, size_t at) {
    const auto* bytes = static_cast<const uint8_t*>(record) + at;
    return static_cast<uint16_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8);
}

// owner_ is declared before set_, so the application exists before the set that holds it is built
// and outlives the set when the fixture is torn down.
class EngineClassesInformation : public ::testing::Test {
  protected:
    // Looks a class up by type code. On failure it records a test failure and returns null, and
    // the callers ASSERT on that where they go on to use the result.
    ClassInfo* Info(uint32_t code) {
        ClassInfo* info = nullptr;
        EXPECT_EQ(set_.GetInterfaceByType(code, &info), 0) << std::hex << code;
        return info;
    }

    // The names GetNames answers for an id with room for maximum, or the code when it fails.
    // The slots start as a mark no name is: those without a name must come back empty, and
    // the one past the room untouched.
    static int32_t Names(ClassInfo* info, int32_t id, uint32_t maximum,
                         std::vector<std::string>* out) {
        Bstr const mark = reinterpret_cast<Bstr>(1);
        std::vector<Bstr> names(maximum + 1, mark);
        uint32_t count = 99;
        const int32_t code = info->GetNames(id, names.data(), maximum, &count);
        out->clear();
        // Returns before the slot checks, because a -2 answer is allowed to leave the slots and
        // count as they were.
        if (code == -2) return code;  // the type library names nothing
        if (code == 0) {
            EXPECT_LE(count, maximum);
        } else {
            EXPECT_EQ(count, 0u) << "id " << id;
        }
        // Only the slots that count says were filled are turned into ASCII, by narrowing each
        // UTF-16 unit, and freed. A failing call must have set count to 0.
        const uint32_t filled = std::min(count, maximum);
        for (uint32_t i = 0; i < filled; ++i) {
            std::string ascii;
            for (char16_t c : BstrView(names[i])) ascii += static_cast<char>(c);
            out->push_back(ascii);
        }
        for (uint32_t i = filled; i < maximum; ++i) {
            EXPECT_EQ(names[i], nullptr) << "id " << id << " slot " << i;
        }
        EXPECT_EQ(names[maximum], mark) << "id " << id << ": nothing beyond the maximum";
        for (uint32_t i = 0; i < filled; ++i) BstrFree(names[i]);
        return code;
    }

    // What a host reads of one class, in the transcription's lines: every method description,
    // every accessor, then the names of ids without a description (the numbering stays below
    // 600).
    std::vector<std::string> Describe(ClassInfo* info) {
        std::vector<std::string> lines;
        TypeAttr* attr = nullptr;
        EXPECT_EQ(info->GetTypeAttr(&attr), 0);
        // The counts are copied before ReleaseTypeAttr, because the attribute record is not used
        // after it is released.
        const uint16_t funcs = attr->funcCount;
        const uint16_t vars = attr->varCount;
        info->ReleaseTypeAttr(attr);

        std::set<int32_t> described;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < funcs; ++i) {
            FuncDesc* d = nullptr;
            EXPECT_EQ(info->GetFuncDesc(i, &d), 0);
            // names[0] is the method's name and names[p + 1] is parameter p. A missing name prints
            // as "-", which also covers a failed lookup, since Names clears the vector.
            Names(info, d->memberId, 10, &names);
            std::string line =
                "F " + std::to_string(d->memberId) + " " + (names.empty() ? "-" : names[0]) + "(";
            for (uint16_t p = 0; p < d->paramCount; ++p) {
                if (p > 0) line += ", ";
                line += (p + 1u < names.size() ? names[p + 1] : "-") + " " +
                        TypeName(d->params[p].type);
            }
            line += ") -> " + TypeName(d->resultType);
            // Only a result of an engine object names its class, through refTypeCode, so the
            // listing's F lines for such methods end in a class key.
            if (d->resultType == VT_USERDEFINED) line += " " + Listing().KeyOf(d->refTypeCode);
            lines.push_back(line);
            described.insert(d->memberId);
            info->ReleaseFuncDesc(d);
        }
        for (uint32_t i = 0; i < vars; ++i) {
            VarDesc* d = nullptr;
            EXPECT_EQ(info->GetVarDesc(i, &d), 0);
            Names(info, d->memberId, 10, &names);
            lines.push_back("V " + std::to_string(d->memberId) + " " +
                            (names.empty() ? "-" : names[0]) +
                            (d->access == kAccessPut ? " put " : " get ") + TypeName(d->varType));
            described.insert(d->memberId);
            info->ReleaseVarDesc(d);
        }
        // An id already covered by a description is skipped. Any other id that GetNames answers
        // becomes an N line, using only the first name.
        for (int32_t id = 0; id < 600; ++id) {
            if (described.contains(id) || Names(info, id, 10, &names) != 0) continue;
            lines.push_back("N " + std::to_string(id) + " " + names[0]);
        }
        return lines;
    }

    CountingOwner owner_;
    Held<ClassInfoSet> set_{&owner_};
};

TEST_F(EngineClassesInformation, TypeAttributesAndLookups) {
    const Transcript& t = Listing();
    for (const ClassLine& row : t.classes) {
        SCOPED_TRACE(row.key);
        const int refsBefore = owner_.refs;
        ClassInfo* info = Info(row.code);
        ASSERT_NE(info, nullptr);
        // Looking a class up by type code must leave the application's count unchanged. Only the
        // lookups by class id and by relation below take a reference.
        EXPECT_EQ(owner_.refs, refsBefore) << "no reference by type code";
        EXPECT_EQ(info->TypeCode(), row.code);
        // The type library differs from the classes in its kind, in having no interface id and in
        // having two implemented types.
        const bool library = row.code == typecode::kTypeLibrary;
        TypeAttr* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), 0);
        EXPECT_EQ(attr->size, 24);
        const InterfaceId id = TypeAttrInterfaceId(*attr);
        // A class without an interface word, which is the type library, must report an all-zero
        // interface id.
        EXPECT_EQ(id.first, row.iidSecond ? 0x00010000u : 0u);
        EXPECT_EQ(id.second, row.iidSecond.value_or(0));
        // The 24-byte record as a host reads it: its size, then the interface id's two words.
        EXPECT_EQ(Word16(attr, 0), 24);
        // The interface id begins at byte 2, right after the 16-bit size with no padding, so its
        // words are read at offsets 2 and 6.
        EXPECT_EQ(Word32(attr, 2), row.iidSecond ? 0x00010000u : 0u);
        EXPECT_EQ(Word32(attr, 6), row.iidSecond.value_or(0));
        EXPECT_EQ(attr->reserved0, 0);
        EXPECT_EQ(attr->kind, library ? 0u : 3u);
        EXPECT_EQ(attr->funcCount, row.funcs);
        EXPECT_EQ(attr->varCount, row.vars);
        EXPECT_EQ(attr->implTypeCount, library ? 2 : 0);
        EXPECT_EQ(attr->reserved1, 0);
        info->ReleaseTypeAttr(attr);
        EXPECT_EQ(info->GetTypeAttr(nullptr), -4);

        // Looking the class up by its class id: the nine class ids only, not the events'.
        if (row.iidSecond && row.code != typecode::kApplicationEvents) {
            const InterfaceId classId{0x00010000, *row.iidSecond};
            ClassInfo* found = nullptr;
            const int before = owner_.refs;
            // ClassInfoQueryInterface must answer with the same object that GetInterfaceByType
            // gave, and take one reference on the application, which the Release below gives back.
            ASSERT_EQ(set_.ClassInfoQueryInterface(&classId, &found), 0);
            EXPECT_EQ(found, info);
            EXPECT_EQ(owner_.refs, before + 1) << "one reference, on the application";
            found->Release();
            found = nullptr;
            // Asking the type library for the same class id must give the same object and take a
            // reference in the same way.
            ASSERT_EQ(Info(typecode::kTypeLibrary)->FindClassInfo(&classId, &found), 0);
            EXPECT_EQ(found, info);
            EXPECT_EQ(owner_.refs, before + 1);
            found->Release();
            EXPECT_EQ(set_.ClassInfoQueryInterface(&classId, nullptr), -4);
        }

        for (const ClassLine& other : t.classes) {
            SCOPED_TRACE("related " + other.key);
            const bool isRelated =
                std::find(row.related.begin(), row.related.end(), other.key) != row.related.end();
            // For example, a class whose related list is "report" must answer 0 for the report's
            // code, -6 for every other listed class, and -2 for every class if its list is "-".
            const int32_t want = row.relatesToNothing ? -2 : isRelated ? 0 : -6;
            const int before = owner_.refs;
            // The out value starts as 1 so that the failing answers are seen to write null.
            auto* related = reinterpret_cast<ClassInfo*>(1);
            EXPECT_EQ(info->GetRefTypeInfo(other.code, &related), want);
            if (want == 0) {
                ASSERT_NE(related, nullptr);
                EXPECT_EQ(related->TypeCode(), other.code);
                EXPECT_EQ(owner_.refs, before + 1) << "one reference, on the application";
                related->Release();
            } else {
                EXPECT_EQ(related, nullptr);
                EXPECT_EQ(owner_.refs, before);
            }
        }
        ClassInfo* none = nullptr;
        // 0x1000100 is not a class code (GetInterfaceByType refuses it below), so it follows the
        // same -6 or -2 rule.
        EXPECT_EQ(info->GetRefTypeInfo(0x1000100, &none), row.relatesToNothing ? -2 : -6);

        if (!library) {
            int32_t flags = 0;
            uint32_t refType = 0;
            // Only the type library has implemented types. Every other class answers -2 to both
            // questions.
            EXPECT_EQ(info->GetImplTypeFlags(0, &flags), -2);
            EXPECT_EQ(info->GetRefTypeOfImplType(0, &refType), -2);
        }
    }

    ClassInfo* found = nullptr;
    // Ids that are not class ids (the events', the engine's own interfaces, and an unknown class
    // word) must answer -6 with null written.
    for (InterfaceId other : {InterfaceId{0x00010000, 0x00000101}, InterfaceId{0x80060000, 1},
                              InterfaceId{0x80010000, 1}, InterfaceId{0x00010000, 0x40500100}}) {
        found = reinterpret_cast<ClassInfo*>(1);
        EXPECT_EQ(set_.ClassInfoQueryInterface(&other, &found), -6) << std::hex << other.second;
        EXPECT_EQ(found, nullptr) << std::hex << other.second;
    }
    EXPECT_EQ(set_.ClassInfoQueryInterface(&iid::kReport, nullptr), -4);
    // Unknown type codes, including 0, answer -6, and a null out answers -4.
    for (uint32_t code : {0u, 0x1000001u, 0x10000A0u, 0x1000012u, 0x1000100u}) {
        EXPECT_EQ(set_.GetInterfaceByType(code, &found), -6) << std::hex << code;
    }
    EXPECT_EQ(set_.GetInterfaceByType(typecode::kApplication, nullptr), -4);
}

TEST_F(EngineClassesInformation, TypeLibraryImplementedTypes) {
    ClassInfo* library = Info(typecode::kTypeLibrary);
    // One row per implemented-type index, with the expected answer code and value of each call.
    // Indexes past the two entries, including 0xFFFFFFFF, answer -6.
    struct {
        uint32_t index;
        int32_t flagsCode;
        int32_t flags;
        int32_t refCode;
        uint32_t ref;
    } const rows[] = {
        {0, 0, 1, 0, typecode::kApplication},
        {1, 0, 3, 0, typecode::kApplicationEvents},
        {2, -6, 0, -6, 0},
        {0xFFFFFFFF, -6, 0, -6, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        int32_t flags = 0;
        uint32_t ref = 0;
        EXPECT_EQ(library->GetImplTypeFlags(r.index, &flags), r.flagsCode);
        if (r.flagsCode == 0) {
            EXPECT_EQ(flags, r.flags);
        }
        EXPECT_EQ(library->GetRefTypeOfImplType(r.index, &ref), r.refCode);
        if (r.refCode == 0) {
            EXPECT_EQ(ref, r.ref);
        }
    }
    Bstr names[2] = {nullptr, nullptr};
    uint32_t count = 0;
    // The type library has no names and answers -2. It has no function or variable descriptions,
    // so index 0 is already out of range and answers -7.
    EXPECT_EQ(library->GetNames(1, names, 2, &count), -2);
    FuncDesc* func = nullptr;
    VarDesc* var = nullptr;
    EXPECT_EQ(library->GetFuncDesc(0, &func), -7);
    EXPECT_EQ(library->GetVarDesc(0, &var), -7);
    EXPECT_EQ(library->Reserved(), -2);
}

// Every description and name, line for line in the order a host reads them.
TEST_F(EngineClassesInformation, EveryDescriptionAndNameOfEveryClass) {
    for (const ClassLine& c : Listing().classes) {
        SCOPED_TRACE(c.key);
        const std::vector<std::string> got = Describe(Info(c.code));
        EXPECT_EQ(got.size(), c.described.size());
        // The shorter side is padded with "(none)" so that every missing or extra line is reported
        // on its own, and not just as a size difference.
        for (size_t i = 0; i < std::max(got.size(), c.described.size()); ++i) {
            EXPECT_EQ(i < got.size() ? got[i] : "(none)",
                      i < c.described.size() ? c.described[i] : "(none)")
                << "line " << i;
        }
    }
}

// The fields of the records that the lines do not show, the accessor records' bytes where a
// host reads them, and the indexes past the end.
TEST_F(EngineClassesInformation, DescriptionRecords) {
    for (const ClassLine& c : Listing().classes) {
        SCOPED_TRACE(c.key);
        ClassInfo* info = Info(c.code);
        // The V lines come in listing order, which EveryDescriptionAndNameOfEveryClass ties to
        // GetVarDesc index order, so accessors[index] describes record index.
        std::vector<std::string> accessors;  // the class's V lines, in GetVarDesc order
        for (const std::string& line : c.described) {
            if (line[0] == 'V') accessors.push_back(line);
        }
        ASSERT_EQ(accessors.size(), c.vars);
        for (uint32_t index = 0; index < c.funcs; ++index) {
            SCOPED_TRACE(index);
            FuncDesc* d = nullptr;
            ASSERT_EQ(info->GetFuncDesc(index, &d), 0);
            EXPECT_EQ(d->one, 1);
            EXPECT_EQ(d->reserved0, 0u);
            EXPECT_EQ(d->reserved1, 0u);
            EXPECT_EQ(d->reserved2, 0);
            // refTypeCode must be zero unless the result is an engine object.
            if (d->resultType != VT_USERDEFINED) {
                EXPECT_EQ(d->refTypeCode, 0u);
            }
            // A method returning an engine object has its parameter array, one slot at least,
            // even without parameters; another has one only for its parameters. Every slot but
            // the type is zero.
            const uint16_t slots = d->resultType == VT_USERDEFINED
                                       ? std::max<uint16_t>(d->paramCount, 1)
                                       : d->paramCount;
            if (slots == 0) {
                EXPECT_EQ(d->params, nullptr);
            } else {
                ASSERT_NE(d->params, nullptr);
            }
            for (uint16_t p = 0; p < slots; ++p) {
                // A padding slot, past paramCount, has type 0. The types of real parameters are
                // checked through the description lines instead.
                if (p >= d->paramCount) {
                    EXPECT_EQ(d->params[p].type, 0);
                }
                EXPECT_EQ(d->params[p].reserved0, 0);
                EXPECT_EQ(d->params[p].reserved1, 0u);
            }
            info->ReleaseFuncDesc(d);
        }
        // Index c.funcs is one past the last description. It must answer -7 and write null, and
        // 0xFFFFFFFF must not wrap around to a valid index.
        auto* func = reinterpret_cast<FuncDesc*>(1);
        EXPECT_EQ(info->GetFuncDesc(c.funcs, &func), -7);
        EXPECT_EQ(func, nullptr);
        EXPECT_EQ(info->GetFuncDesc(0xFFFFFFFF, &func), -7);
        EXPECT_EQ(info->GetFuncDesc(0, nullptr), -4);

        for (uint32_t index = 0; index < c.vars; ++index) {
            SCOPED_TRACE(index);
            VarDesc* d = nullptr;
            ASSERT_EQ(info->GetVarDesc(index, &d), 0);
            EXPECT_EQ(d->reserved0, 0u);
            EXPECT_EQ(d->one, 1u);
            EXPECT_TRUE(d->access == kAccessGet || d->access == kAccessPut) << d->access;
            EXPECT_EQ(d->reserved1, 0);
            for (uint32_t r : d->reserved2) EXPECT_EQ(r, 0u);
            // "V <id> <name> <get|put> <TYPE>": the id at byte 4, the access at 8 (1 get,
            // 2 put), the type at 16.
            std::istringstream line(accessors[index]);
            std::string kind, name, access, type;
            int32_t id = 0;
            // The stored V line is read back into its parts: kind, id, name, access and type.
            line >> kind >> id >> name >> access >> type;
            EXPECT_EQ(static_cast<int32_t>(Word32(d, 4)), id);
            EXPECT_EQ(Word32(d, 8), access == "put" ? 2u : 1u);
            // An unknown type name gives -1, which no 16-bit value equals, so a listing type that
            // TypeNumber does not know fails here.
            EXPECT_EQ(Word16(d, 16), TypeNumber(type).value_or(-1));
            info->ReleaseVarDesc(d);
        }
        VarDesc* var = nullptr;
        EXPECT_EQ(info->GetVarDesc(c.vars, &var), -7);
        EXPECT_EQ(info->GetVarDesc(0xFFFFFFFF, &var), -7);
    }
}

// GetNames with room for every name, with less room than the names need, and for ids a class
// does not know.
TEST_F(EngineClassesInformation, NamesAtEveryMaximum) {
    const Transcript& t = Listing();
    std::vector<std::string> got;
    for (const NamedMember& m : t.named) {
        SCOPED_TRACE(m.key + " " + std::to_string(m.id));
        ClassInfo* info = Info(t.Class(m.key).code);
        // all holds the member's name followed by its parameter names, which is exactly the list
        // GetNames must give for a large enough array.
        std::vector<std::string> all = {m.name};
        all.insert(all.end(), m.params.begin(), m.params.end());
        ASSERT_EQ(Names(info, m.id, 10, &got), 0);
        EXPECT_EQ(got, all) << "the name and its parameters' names, no more";
        ASSERT_EQ(Names(info, m.id, static_cast<uint32_t>(all.size()), &got), 0);
        EXPECT_EQ(got, all) << "room for exactly every name";
        // A maximum smaller than the name count still succeeds and gives the leading names. With
        // maximum 1, only the member's own name comes back.
        ASSERT_EQ(Names(info, m.id, 1, &got), 0);
        EXPECT_EQ(got, std::vector<std::string>{m.name}) << "a short array takes what fits";
    }
    for (const ClassLine& c : t.classes) {
        if (c.code == typecode::kTypeLibrary) continue;
        SCOPED_TRACE(c.key);
        ClassInfo* info = Info(c.code);
        // A fixed set of probe ids, including negative and high ones. An id the listing names for
        // this class is skipped, and every other id must answer -6 with count 0 and all three
        // slots null.
        for (int32_t id : {0, 2, 10, 14, 21, 36, 499, 500, 501, 513, 999, -1}) {
            const bool named = std::any_of(t.named.begin(), t.named.end(),
                                           [&](auto& m) { return m.key == c.key && m.id == id; });
            if (named) continue;
            Bstr names[3] = {nullptr, nullptr, nullptr};
            uint32_t count = 7;
            EXPECT_EQ(info->GetNames(id, names, 3, &count), -6) << id;
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(names[0], nullptr);
            EXPECT_EQ(names[1], nullptr);
            EXPECT_EQ(names[2], nullptr);
        }
    }
    // A method with two parameters, with room for all, for two, for none.
    ClassInfo* job = Info(typecode::kPrinterJob);
    ASSERT_EQ(Names(job, 507, 3, &got), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"SetJobStatus", "JobNumber", "Status"}));
    ASSERT_EQ(Names(job, 507, 2, &got), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"SetJobStatus", "JobNumber"}));
    Bstr none[1] = {nullptr};
    uint32_t count = 5;
    EXPECT_EQ(job->GetNames(507, none, 0, &count), 0);
    EXPECT_EQ(count, 0u);
    // A null names array answers -4.
    EXPECT_EQ(Info(typecode::kApplication)->GetNames(1, nullptr, 1, &count), -4);
}

// ---------------------------------------------------------------------------------------------
// The public member table and events

struct HeaderRow {
    std::string cls;
    int32_t id;
    std::string name;
    std::string access;
    std::string type;
};

// Makes a HeaderRow from one row of a member list macro. It drops the first four characters of the
// access token, so the result compares with the listing's GET, PUT, GETPUT or METHOD. The type
// token is kept as written. The argument count and arguments are unused, and the trailing comma
// lets the expansions form one braced list.
#define QZS_ROW_(CLASS, NAME, ID, ACCESS, VT, ARGC, ARGS) \
    HeaderRow{#CLASS, ID, #NAME, std::string(#ACCESS).substr(4), #VT},

// Expands the member lists of the ten classes, which gives every row of the public table in header
// order.
std::vector<HeaderRow> PublicRows() {
    return {KPM_APPLICATION(QZS_ROW_) KPM_PRINTER_JOB(QZS_ROW_) KPM_PREVIEW(QZS_ROW_)
                KPM_FILE_OBJECT(QZS_ROW_) KPM_REPORT(QZS_ROW_) KPM_LAYER_COLLECTION(QZS_ROW_)
                    KPM_LAYER(QZS_ROW_) KPM_OBJECT_COLLECTION(QZS_ROW_) KPM_DRAWING_OBJECT(QZS_ROW_)
                        KPM_PDF_DOCUMENT(QZS_ROW_)};
}

// "printer-job" as the header names the class.
std::string HeaderClass(std::string key) {
    for (char& c : key) c = c == '-' ? '_' : static_cast<char>(std::toupper(c));
    return key;
}

// The header spells a listed name in capitals with its words apart: a word starts at a capital
// after a small letter or digit, and at the last capital of a run that a small letter follows
// ("ZOder" Z_ODER); a leading single small letter joins the word after it ("hWnd" HWND).
std::string HeaderName(const std::string& key, int32_t id, const std::string& name) {
    // Where the header's spelling does not follow from the listed name.
    static const std::map<std::pair<std::string, int32_t>, std::string> own = {
        {{"printer-job", 1024}, "ASYNC_MODE"},
        {{"printer-job", 11020}, "GET_PAPER_LENGTH"},
        {{"printer-job", 11021}, "GET_PAPER_WIDTH"},
    };
    // The three listed exceptions take precedence over the spelling rule.
    if (const auto it = own.find({key, id}); it != own.end()) return it->second;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (i > 0 && std::isupper(static_cast<unsigned char>(c))) {
            const char before = name[i - 1];
            const bool afterSmall = std::islower(static_cast<unsigned char>(before)) ||
                                    std::isdigit(static_cast<unsigned char>(before));
            const bool endsRun = std::isupper(static_cast<unsigned char>(before)) &&
                                 i + 1 < name.size() &&
                                 std::islower(static_cast<unsigned char>(name[i + 1]));
            // For example, in "SetJobStatus" the capitals at positions 3 and 6 follow small
            // letters, which gives SET_JOB_STATUS. The "i > 1" keeps "hWnd" whole, because its
            // capital follows a lone leading small letter. In "ZOder", the O ends a capital run
            // before 'd', which gives Z_ODER.
            if ((afterSmall && i > 1) || endsRun) out += '_';
        }
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The id blocks of each class: properties, methods, and the events it fires.
struct Blocks {
    // Both ends of each range are included. A range like 0 to -1 matches no id, so a class with it
    // has no properties or no methods.
    int firstProperty, lastProperty, firstMethod, lastMethod;
    // Inclusive ranges of the event ids the class fires. There may be several, as for
    // drawing-object, or none.
    std::vector<std::pair<int, int>> events;
};

const std::map<std::string, Blocks>& ClassBlocks() {
    static const std::map<std::string, Blocks> blocks = {
        {"application", {1, 7, 10001, 10011, {}}},
        {"printer-job", {1001, 1049, 11001, 11021, {{21001, 21002}}}},
        {"preview", {2001, 2036, 12001, 12009, {{22001, 22012}}}},
        {"file-object", {3002, 3061, 13001, 13016, {{23009, 23009}}}},
        {"report", {5001, 5032, 15001, 15006, {{20006, 20006}}}},
        {"layer-collection", {6001, 6001, 16001, 16001, {}}},
        {"layer", {7001, 7003, 0, -1, {}}},
        {"object-collection", {0, -1, 18001, 18017, {}}},
        {"drawing-object", {9001, 9009, 19001, 19005, {{20001, 20005}, {20007, 20017}}}},
        {"pdf-document", {500, 519, 600, 603, {}}},
    };
    return blocks;
}

// Finds the class whose event ranges hold the id. It gives "none" when no range does, and that
// never equals a header class.
std::string EventClass(int32_t id) {
    for (const auto& [key, b] : ClassBlocks()) {
        for (const auto& [first, last] : b.events) {
            if (id >= first && id <= last) return key;
        }
    }
    return "none";
}

// Both directions are checked: every listed member must be in the header with the same name,
// access and type, and every header row must be listed. A member listed without a name ("-") has
// its name check skipped.
TEST(EngineClassesMemberTable, HoldsEveryListedMemberAndNoOther) {
    std::map<std::pair<std::string, int32_t>, HeaderRow> table;
    // Keyed by header class and id, so a class may not repeat an id; emplace fails on a repeat and
    // the failure names it.
    for (const HeaderRow& row : PublicRows()) {
        EXPECT_TRUE(table.emplace(std::make_pair(row.cls, row.id), row).second)
            << row.cls << " " << row.id << " twice";
    }
    std::set<std::pair<std::string, int32_t>> listed;
    for (const MemberLine& want : Listing().members) {
        SCOPED_TRACE(want.key + " " + std::to_string(want.id));
        const auto at = std::make_pair(HeaderClass(want.key), want.id);
        EXPECT_TRUE(listed.insert(at).second) << "listed twice";
        const auto it = table.find(at);
        if (it == table.end()) {
            ADD_FAILURE() << "missing";
            continue;
        }
        const HeaderRow& got = it->second;
        if (want.name != "-") {
            EXPECT_EQ(got.name, HeaderName(want.key, want.id, want.name));
        }
        EXPECT_EQ(got.access, want.access);
        EXPECT_EQ(got.type, want.type);
    }
    for (const auto& [at, row] : table) {
        EXPECT_TRUE(listed.contains(at))
            << row.cls << " " << row.id << " " << row.name << " is not listed";
    }
}

TEST(EngineClassesMemberTable, IdsStayInTheirClassBlocksOnce) {
    std::map<std::string, std::string> keyOf;
    // Maps each header class spelling back to its key, so a header row finds its block.
    for (const auto& [key, b] : ClassBlocks()) keyOf[HeaderClass(key)] = key;
    std::set<std::pair<std::string, std::string>> names;
    // Methods must fall in the method range and all other accesses in the property range.
    const auto inBlock = [](const Blocks& b, int32_t id, bool method) {
        return method ? id >= b.firstMethod && id <= b.lastMethod
                      : id >= b.firstProperty && id <= b.lastProperty;
    };
    for (const HeaderRow& row : PublicRows()) {
        ASSERT_TRUE(keyOf.contains(row.cls)) << row.cls;
        EXPECT_TRUE(inBlock(ClassBlocks().at(keyOf[row.cls]), row.id, row.access == "METHOD"))
            << row.cls << " " << row.name;
        // Within a class, no two header rows may share a name.
        EXPECT_TRUE(names.insert({row.cls, row.name}).second) << row.cls << " " << row.name;
    }
    for (const MemberLine& m : Listing().members) {
        ASSERT_TRUE(ClassBlocks().contains(m.key)) << m.key;
        EXPECT_TRUE(inBlock(ClassBlocks().at(m.key), m.id, m.access == "METHOD"))
            << m.key << " " << m.id;
    }
}

struct HeaderEvent {
    std::string cls;
    int32_t id;
    std::vector<int> args;
};

// "(DISPATCH, UI2, ...)" as the header spells a row's arguments, as type numbers.
std::vector<int> ArgTypes(const std::string& list, int count) {
    std::vector<int> types;
    for (const std::string& name : Split(list.substr(1, list.size() - 2), ',')) {
        types.push_back(TypeNumber(name).value_or(-1));
    }
    EXPECT_EQ(static_cast<int>(types.size()), count) << list;
    return types;
}

// Makes a HeaderEvent from one event row, turning its arguments into type numbers.
#define QZS_EVENT_(CLASS, NAME, ID, ARGC, ARGS) HeaderEvent{#CLASS, ID, ArgTypes(#ARGS, ARGC)},

std::vector<HeaderEvent> PublicEvents() {
    return {KPM_PRINTER_JOB_EVENTS(QZS_EVENT_) KPM_PREVIEW_EVENTS(QZS_EVENT_)
                KPM_FILE_OBJECT_EVENTS(QZS_EVENT_) KPM_REPORT_EVENTS(QZS_EVENT_)
                    KPM_DRAWING_OBJECT_EVENTS(QZS_EVENT_)};
}

// The header's event table and the listing must match one to one by id. The class of each event
// comes from the block that holds its id, and its argument types must match in order.
TEST(EngineClassesMemberTable, HoldsEveryListedEventAsASinkReceivesIt) {
    std::map<int32_t, HeaderEvent> table;
    for (const HeaderEvent& row : PublicEvents()) {
        EXPECT_TRUE(table.emplace(row.id, row).second) << row.id << " twice";
    }
    const std::vector<EventLine>& listed = Listing().events;
    EXPECT_EQ(table.size(), listed.size());
    for (const EventLine& want : listed) {
        SCOPED_TRACE(want.id);
        const auto it = table.find(want.id);
        if (it == table.end()) {
            ADD_FAILURE() << "missing";
            continue;
        }
        EXPECT_EQ(it->second.cls, HeaderClass(EventClass(want.id)));
        std::vector<int> args;
        for (const std::string& a : want.args) args.push_back(TypeNumber(a).value_or(-1));
        EXPECT_EQ(it->second.args, args);
    }
    EXPECT_EQ(KPM_EVENT_PRINTER_JOB_PRINT_END, 21002);
    EXPECT_EQ(KPM_EVENT_PREVIEW_ON_CLOSE_QUERY, 22008);
    // The C translation unit must see as many event rows as the listing has events.
    EXPECT_EQ(EventsSeenFromC(), static_cast<int>(listed.size()));
}

// A C host includes the same header and sees the same rows.
TEST(EngineClassesMemberTable, IsPlainC) {
    // The C translation unit must see the same number of member rows as the C++ expansion.
    EXPECT_EQ(MemberRowsSeenFromC(), static_cast<int>(PublicRows().size()));
    EXPECT_EQ(KPM_PRINTER_JOB_SET_JOB_STATUS, 11009);
    EXPECT_EQ(KPM_REPORT_PAPER_SIZE_VT, KPM_VT_I2);
}

// ---------------------------------------------------------------------------------------------
// The engine's result codes and the application's dispatch

TEST(EngineClassesResultCodes, Values) {
    struct {
        int32_t have;
        int32_t want;
    } const codes[] = {
        {rc::kOk, 0},
        {rc::kFailed, -1},
        {rc::kNotImplemented, -2},
        {rc::kWrongClass, -3},
        {rc::kBadPointer, -4},
        {rc::kOutOfMemory, -5},
        {rc::kUnknownMember, -6},
        {rc::kBadArgument, -7},
        {rc::kOutOfRange, -8},
        {rc::kNotReady, -9},
        {rc::kBadSignature, -10},
        {rc::kNoSite, -11},
        {rc::kControlLibraryMissing, -10000},
        {rc::kControlLibraryIncomplete, -10001},
        {rc::kStringConversion, -10003},
        {rc::kNoSuchPrinter, -10101},
        {rc::kPrinterEnumFailed, -10102},
        {rc::kPrinterQueryFailed, -10103},
        {rc::kPaperNotInList, -10113},
        {rc::kPrinterSelectionCancelled, -10311},
        {rc::kChildTableFull, -10312},
    };
    // Each code is checked against its fixed value, and the row index names the code that differs.
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_EQ(codes[i].have, codes[i].want) << "row " << i;
    }
}

// Only its address is used, as the module handle given to InitModule. TearDown passes null
// instead.
int moduleToken;

class EngineClassesApplication : public ::testing::Test {
  protected:
    // The fakes are reset and the control library loader and a printer system with three printers
    // are installed before InitModule and the application's creation. A creation failure is fatal
    // and ends the test.
    void SetUp() override {
        fakes::Control() = {};
        SetControlLibraryLoader(&fakes::kFakeLoader);
        printers_ = std::make_shared<FakePrinterSystem>();
        printers_->SetPrinters(fakes::ThreePrinters());
        SetPrinterSystem(printers_);
        InitModule(&moduleToken);
        void* out = nullptr;
        ASSERT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, &out), 0);
        app_ = static_cast<ApplicationObject*>(static_cast<plat::Unknown*>(out));
    }
    // Undoes SetUp in reverse order, so the next test starts with no module, printer system or
    // loader.
    void TearDown() override {
        InitModule(nullptr);
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
    }

    // The arguments live in the vector for the whole call. out is reset to an empty variant first,
    // so an answer never carries a value left from an earlier call.
    int32_t Run(int32_t id, int32_t kind, std::vector<Variant> args, Variant* out) {
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        *out = Variant{};
        return app_->Invoke(id, kind, &block, out);
    }

    // The application's rows of the transcription.
    static std::vector<MemberLine> Rows(bool methods) {
        std::vector<MemberLine> rows;
        for (const MemberLine& m : Listing().members) {
            if (m.key == "application" && (m.access == "METHOD") == methods) rows.push_back(m);
        }
        return rows;
    }

    // A value of the given type that the members accept as well-formed.
    Variant Sample(VarType type) {
        switch (type) {
            case VT_BSTR:
                return VariantBstr(text_.get());
            case VT_UI4:
                return VariantUI4(0);
            case VT_BOOL:
                return VariantBool(true);
            case VT_DISPATCH:
                return VariantDispatch(nullptr);
            default:
                return VariantI4(0);
        }
    }
    // A value of another type than the given one.
    static Variant Mistyped(VarType type) {
        return type == VT_I4 ? VariantUI4(0) : type == VT_UI4 ? VariantI4(0) : VariantUI4(0);
    }

    std::shared_ptr<FakePrinterSystem> printers_;
    ApplicationObject* app_ = nullptr;
    UniqueBstr text_{BstrAllocView(u"0")};
};

TEST_F(EngineClassesApplication, MemberIds) {
    struct {
        int32_t have;
        const char* name;
    } const ids[] = {
        {ApplicationObject::kCurrentPath, "CurrentPath"},
        {ApplicationObject::kTempPath, "TempPath"},
        {ApplicationObject::kPrinterDevices, "PrinterDevices"},
        {ApplicationObject::kDefaultUserId, "DefaultUserID"},
        {ApplicationObject::kDefaultUserPassword, "DefaultUserPassword"},
        {ApplicationObject::kKeepLayerOrder, "KeepLayerOrder"},
        {ApplicationObject::kControlLibraryName, "ControlLibraryName"},
        {ApplicationObject::kCreatePreview, "CreatePreview"},
        {ApplicationObject::kCreatePrinter, "CreatePrinter"},
        {ApplicationObject::kCreatePrinterForReport, "CreatePrinterForReport"},
        {ApplicationObject::kCreateFile, "CreateFile"},
        {ApplicationObject::kCreateReport, "CreateReport"},
        {ApplicationObject::kPrinterDeviceName, "PrinterDeviceName"},
        {ApplicationObject::kPrinterName, "PrinterName"},
        {ApplicationObject::kPrinterPortName, "PrinterPortName"},
        {ApplicationObject::kReservedCreate, "-"},
        {ApplicationObject::kOpenReport, "OpenReport"},
        {ApplicationObject::kCreatePdfDocument, "CreatePdfDocument"},
    };
    // Seven properties and eleven methods make the eighteen ids. The reserved create method is
    // matched by its "-" name.
    std::vector<MemberLine> rows = Rows(false);
    for (const MemberLine& m : Rows(true)) rows.push_back(m);
    EXPECT_EQ(rows.size(), std::size(ids));
    for (const auto& i : ids) {
        const auto it = std::find_if(rows.begin(), rows.end(),
                                     [&](const MemberLine& m) { return m.name == i.name; });
        ASSERT_NE(it, rows.end()) << i.name;
        EXPECT_EQ(i.have, it->id) << i.name;
    }
}

TEST_F(EngineClassesApplication, InterfacesItAnswers) {
    ClassInfo* library = nullptr;
    ASSERT_EQ(app_->Classes().GetInterfaceByType(typecode::kTypeLibrary, &library), 0);
    struct {
        InterfaceId id;
        int32_t code;
        const void* answer;
    } const rows[] = {
        {{0x00010000, 0x00000100}, 0, static_cast<plat::Unknown*>(app_)},
        {{0x80010000, 1}, 0, static_cast<plat::Unknown*>(app_)},
        {{0x80020000, 1}, 0, static_cast<plat::Unknown*>(app_)},
        {{0x800B0000, 1}, 0, static_cast<plat::Unknown*>(&app_->Events())},
        {{0x80060000, 1}, 0, static_cast<plat::Unknown*>(library)},
        {{0x80050000, 1}, 0, static_cast<plat::Unknown*>(&app_->Site())},
        {{0x00010000, 0x00000101}, -2, nullptr},
        {{0x80030000, 1}, -2, nullptr},
        {{0x00010000, 0x40000100}, -2, nullptr},
    };
    // Every successful lookup takes one reference on the application. The Release right after it
    // must bring the count back to 1.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.id.first << "/" << r.id.second);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(app_->QueryInterface(&r.id, &out), r.code);
        EXPECT_EQ(out, r.answer);
        if (r.code == 0) {
            EXPECT_EQ(app_->Release(), 1) << "one reference taken";
        }
    }
    // GetTypeInfo must give the application's class information, with a reference that the test
    // then releases.
    ClassInfo* info = nullptr;
    ASSERT_EQ(app_->GetTypeInfo(&info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->TypeCode(), typecode::kApplication);
    info->Release();
}

TEST_F(EngineClassesApplication, PropertiesAnswerTheirTypes) {
    // The site is set first, because before it every call answers -11 (see
    // NothingAnswersBeforeTheSite).
    app_->Site().SetSite(1);
    const std::vector<MemberLine> props = Rows(false);
    ASSERT_EQ(props.size(), 7u);
    for (const MemberLine& p : props) {
        SCOPED_TRACE(p.name);
        const auto type = static_cast<VarType>(*TypeNumber(p.type));
        const bool writable = p.access == "GETPUT";
        Variant v{};
        EXPECT_EQ(Run(p.id, kInvokeGet, {}, &v), 0);
        EXPECT_EQ(v.vt, type);
        VariantClear(&v);
        // A put takes exactly one argument of the property's type; read-only ids answer -6
        // whatever the argument.
        EXPECT_EQ(Run(p.id, kInvokePut, {}, &v), -7);
        EXPECT_EQ(Run(p.id, kInvokePut, {Sample(type), Sample(type)}, &v), -7);
        // A writable property refuses a wrongly typed value with -7. A read-only one answers -6
        // before the argument is looked at.
        EXPECT_EQ(Run(p.id, kInvokePut, {Mistyped(type)}, &v), writable ? -7 : -6);
        if (!writable) {
            EXPECT_EQ(Run(p.id, kInvokePut, {Sample(type)}, &v), -6);
        }
        // A property is no method.
        EXPECT_EQ(Run(p.id, kInvokeMethod, {}, &v), -6);
    }
    Variant v{};
    // Well-formed puts to the writable ids 4, 5 and 6 succeed.
    EXPECT_EQ(Run(4, kInvokePut, {Sample(VT_BSTR)}, &v), 0);
    EXPECT_EQ(Run(5, kInvokePut, {Sample(VT_BSTR)}, &v), 0);
    EXPECT_EQ(Run(6, kInvokePut, {Sample(VT_BOOL)}, &v), 0);
    // Unknown ids answer -6 to a get, and so does the method id 10001.
    for (int32_t id : {0, 8, 9, 1000, 10001}) {
        EXPECT_EQ(Run(id, kInvokeGet, {}, &v), -6) << id;
    }
}

TEST_F(EngineClassesApplication, MethodsTakeExactlyTheirArguments) {
    app_->Site().SetSite(1);
    // The argument types of the application's Invoke table (the transcription gives the result).
    const std::map<int32_t, std::vector<VarType>> arguments = {
        {10001, {}},        {10002, {VT_BSTR}}, {10003, {VT_DISPATCH, VT_UI4, VT_UI4}},
        {10004, {}},        {10005, {}},        {10006, {VT_UI4}},
        {10007, {VT_UI4}},  {10008, {VT_UI4}},  {10009, {VT_BSTR}},
        {10010, {VT_BSTR}}, {10011, {}},
    };
    const std::vector<MemberLine> methods = Rows(true);
    ASSERT_EQ(methods.size(), arguments.size());
    for (const MemberLine& m : methods) {
        SCOPED_TRACE(m.id);
        ASSERT_TRUE(arguments.contains(m.id));
        const std::vector<VarType>& args = arguments.at(m.id);
        std::vector<Variant> good;
        for (VarType t : args) good.push_back(Sample(t));
        Variant v{};
        // A well-formed call must reach the member, whatever it answers. Only
        // CreatePrinterForReport may still refuse it with -7.
        const int32_t code = Run(m.id, kInvokeMethod, good, &v);
        EXPECT_NE(code, -6);
        if (m.id != KPM_APPLICATION_CREATE_PRINTER_FOR_REPORT) {
            EXPECT_NE(code, -7) << "well-formed call";
        }
        // The result's type must be the listed one, even when the call fails.
        EXPECT_EQ(v.vt, *TypeNumber(m.type));
        VariantClear(&v);

        std::vector<Variant> longer = good;
        longer.push_back(VariantI4(0));
        EXPECT_EQ(Run(m.id, kInvokeMethod, longer, &v), -7) << "one argument too many";
        // Each argument is mistyped on its own while the others stay well-formed, so each
        // position's type check is tested separately.
        for (size_t i = 0; i < good.size(); ++i) {
            std::vector<Variant> wrong = good;
            wrong[i] = Mistyped(args[i]);
            EXPECT_EQ(Run(m.id, kInvokeMethod, wrong, &v), -7) << "argument " << i;
        }
        if (!good.empty()) {
            good.pop_back();
            EXPECT_EQ(Run(m.id, kInvokeMethod, good, &v), -7) << "one argument short";
        }
        // A method is no property.
        EXPECT_EQ(Run(m.id, kInvokeGet, {}, &v), -6);
        EXPECT_EQ(Run(m.id, kInvokePut, {VariantI4(0)}, &v), -6);
    }
    Variant v{};
    // Fixed answers: the reserved method, a printer index out of range, not a report.
    EXPECT_EQ(Run(10009, kInvokeMethod, {Sample(VT_BSTR)}, &v), -1);
    EXPECT_EQ(v.pdispVal, nullptr);
    // Printer index 3 is out of range for the printers installed in SetUp, and a null dispatch in
    // place of a report is refused. Both answer -7.
    EXPECT_EQ(Run(10007, kInvokeMethod, {VariantUI4(3)}, &v), -7);
    EXPECT_EQ(
        Run(10003, kInvokeMethod, {VariantDispatch(nullptr), VariantUI4(0), VariantUI4(0)}, &v),
        -7);
    // Unknown ids, another class's method id and a property id all answer -6 when called as
    // methods.
    for (int32_t id : {10000, 10012, 11001, 1}) {
        EXPECT_EQ(Run(id, kInvokeMethod, {}, &v), -6) << id;
    }
    // An invoke kind other than get, put or method answers -7.
    EXPECT_EQ(Run(1, 3, {}, &v), -7) << "no such kind";
    EXPECT_EQ(Run(1, -1, {}, &v), -7) << "no such kind";
}

TEST_F(EngineClassesApplication, NothingAnswersBeforeTheSite) {
    Variant v{};
    // Without SetSite, the site check comes before the member lookup, so gets, puts, methods and
    // even the unknown id 99 all answer -11.
    for (int32_t id : {1, 3, 7}) EXPECT_EQ(Run(id, kInvokeGet, {}, &v), -11) << id;
    EXPECT_EQ(Run(4, kInvokePut, {Sample(VT_BSTR)}, &v), -11);
    EXPECT_EQ(Run(10001, kInvokeMethod, {}, &v), -11);
    EXPECT_EQ(Run(99, kInvokeMethod, {}, &v), -11);
}

}  // namespace
