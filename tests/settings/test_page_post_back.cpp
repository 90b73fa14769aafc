// Every settings page, filled from an image and posted back as a browser submits it, leaves the
// image as it was, byte for byte (status bytes and all): as the server fills it (each control
// with its filled value beside it, so that nothing left as it was is run), and as the console
// fills it, without those values (a post taken whole). The pages are the ones the build stages,
// walked through the page table, so a page added to the table is covered without a change here.
// Twenty images are made by typing random command strings of the command sheets and by storing
// phone-book rows (kana, kanji, "&",
// "<", quotes) and buttons of every kind; each page is then filled, read as a browser reads the
// form (text inputs, read-only ones too, the checked radio button, the selected option or the
// first one), encoded as the browser encodes a Shift-JIS page, and posted.
//
// The commands in kRewrites, whose posted text the form rules rewrite before it is run, would
// change the image where a page was left as filled: their fields are stored only when the value
// posted is not what the entry shows. Each has its own row: the smallest image that shows the
// rewrite, and what its show answers before and after the post (the same). Should a page's post
// change the image all the same, the test tells the fields that do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/command_bridge.h"
#include "settings/command_strings.h"
#include "settings/data_file.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"
#include "settings/sheet_lines.h"
#include "settings/speed_dial.h"

namespace qzs {
namespace {

namespace fs = std::filesystem;

// --- The commands whose posted text a form rule rewrites ------------------------------------

// A byte of the image set directly, as a file or a transfer can leave it.
struct ImageByte {
    int block;  // or kTable616
    std::size_t offset;
    std::uint8_t value;
};
// The *616 table, which lies outside the blocks: its records one after the other.
constexpr int kTable616 = -1;

void Set(DataImage& image, const ImageByte& b) {
    if (b.block == kTable616) {
        image.table_616[b.offset / 262][b.offset % 262] = b.value;
    } else {
        *image.BlockByte(b.block, b.offset) = b.value;
    }
}

struct Rewrite {
    std::string_view command;              // the command digits of its "h" fields
    std::string_view page;                 // a page that offers it
    std::vector<std::string_view> typed;   // typed on the factory image, each one taken
    std::vector<ImageByte> bytes;          // then set
    std::vector<std::string_view> shows;   // show commands of the entries the rewrite changes
    std::vector<std::string_view> before;  // what they answer before the page is posted
    std::vector<std::string_view> after;   // and after
    std::string_view rule;
};

const Rewrite kRewrites[] = {
    // Typed, a first half "0" clears the entry; a file or the main unit can hold it.
    {.command = "619",
     .page = "06gaisen_03m.html",
     .typed = {},
     .bytes = {{.block = 150, .offset = 84 + 2, .value = 0xA0},
               {.block = 150, .offset = 84 + 2 + 6, .value = 0x34},
               {.block = 150, .offset = 84 + 2 + 7, .value = 0x50}},
     .shows = {"*6190111#", "*6190112#"},
     .before = {"0c", "345c"},
     .after = {"0c", "345c"},
     .rule = "a first half posted as \"0\" clears the entry, and the second half of the same "
             "keys is then sent without its digits"},
    // The code plus one is stored first; the factory units share one pair, so the posted code
    // itself is then refused as a clash.
    {.command = "9500",
     .page = "13kakin_05m.html",
     .typed = {},
     .bytes = {},
     .shows = {"*9500101##"},
     .before = {"00c"},
     .after = {"00c"},
     .rule = "an extra command stores the posted code plus one before the posted code"},
    // The keypad stores kind 1 only; a file or the main unit can hold another.
    {.command = "165",
     .page = "03gaisen_09m.html",
     .typed = {},
     .bytes = {{.block = 89, .offset = 0, .value = 0x02}},
     .shows = {"*16501#"},
     .before = {"2,0036c"},
     .after = {"2,0036c"},
     .rule = "the kind is posted as 1 whatever the page showed"},
    {.command = "166",
     .page = "03gaisen_09m.html",
     .typed = {},
     .bytes = {{.block = 90, .offset = 0, .value = 0x02}},
     .shows = {"*16601#"},
     .before = {"2,0033c"},
     .after = {"2,0033c"},
     .rule = "the kind is posted as 1 whatever the page showed"},
    // The keypad stores the digits 1-6 only; a file or the main unit can hold a 0, which the
    // show gives as it is. Posted, the rule cuts the text at that 0 and the store refuses what
    // is left: the entry keeps its digits (the rest of the page is stored).
    {.command = "601",
     .page = "05gaisen_03m.html",
     .typed = {},
     .bytes = {{.block = 150, .offset = 84, .value = 0x02},
               {.block = 150, .offset = 84 + 1, .value = 0x00},
               {.block = 150, .offset = 84 + 76, .value = 0x00}},
     .shows = {"*60101#"},
     .before = {"02,0,0c"},
     .after = {"02,0,0c"},
     .rule = "the first \"0\" among the last three characters becomes \"#\""},
    {.command = "616",
     .page = "06gaisen_01m.html",
     .typed = {},
     .bytes = {{.block = kTable616, .offset = 0, .value = 0x02},
               {.block = kTable616, .offset = 1, .value = 0x00}},
     .shows = {"*6160101#"},
     .before = {"02,0,0c"},
     .after = {"02,0,0c"},
     .rule = "the first \"0\" among the last three characters becomes \"#\""},
};

// A field whose posted text a rule rewrites into another stored value. A rule whose rewritten
// text is refused (*601, *616) changes nothing and its fields are held to the image.
bool IsRewritten(std::string_view name) {
    if (name.empty() || name[0] != 'h') return false;
    for (const Rewrite& r : kRewrites) {
        if (r.before == r.after) continue;
        const std::string_view rest = name.substr(1);
        if (rest.starts_with(r.command) && rest.size() > r.command.size() &&
            (rest[r.command.size()] == '_' || rest[r.command.size()] == 'n')) {
            return true;
        }
    }
    return false;
}

// --- Pages as a browser sees them -----------------------------------------------------------

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string& Template(const std::string& page) {
    static std::map<std::string, std::string> templates;
    auto [it, added] = templates.try_emplace(page);
    if (added) it->second = ReadFile(fs::path(QZS_HTML_DIR) / page);
    return it->second;
}

std::string Fill(ProgrammingState& state, const std::string& page) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    EXPECT_EQ(FillFormTemplate(state, Template(page), out), 0);
    std::fclose(out);
    std::string filled(buffer, size);
    std::free(buffer);
    return filled;
}

// The character references the pages use, as the browser reads them back.
std::string Unescape(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.substr(i).starts_with(entity)) {
                out += c;
                i += entity.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i];
    }
    return out;
}

struct Tag {
    std::string name;                                             // lower case
    std::vector<std::pair<std::string, std::string>> attributes;  // names lower case
    std::optional<std::string> Get(std::string_view key) const {
        for (const auto& [k, v] : attributes) {
            if (k == key) return v;
        }
        return std::nullopt;
    }
    bool Has(std::string_view key) const { return Get(key).has_value(); }
};

// The tags of a page, in order, with their attributes as HTML reads them (quoted, unquoted or
// bare). A Shift-JIS trail byte is never "<", ">", "=", a quote or a blank.
std::vector<Tag> Tags(std::string_view html) {
    std::vector<Tag> tags;
    std::size_t p = 0;
    const auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while ((p = html.find('<', p)) != std::string_view::npos) {
        if (html.substr(p).starts_with("<!--")) {
            const std::size_t end = html.find("-->", p);
            if (end == std::string_view::npos) break;
            p = end + 3;
            continue;
        }
        ++p;
        Tag tag;
        std::size_t q = p;
        while (q < html.size() && !space(html[q]) && html[q] != '>') ++q;
        tag.name = lower(std::string(html.substr(p, q - p)));
        p = q;
        while (p < html.size() && html[p] != '>') {
            if (space(html[p]) || html[p] == '/') {
                ++p;
                continue;
            }
            q = p;
            while (q < html.size() && !space(html[q]) && html[q] != '>' && html[q] != '=') ++q;
            std::string key = lower(std::string(html.substr(p, q - p)));
            std::string value;
            p = q;
            while (p < html.size() && space(html[p])) ++p;
            if (p < html.size() && html[p] == '=') {
                ++p;
                while (p < html.size() && space(html[p])) ++p;
                if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                    const char quote = html[p];
                    const std::size_t end = html.find(quote, p + 1);
                    value = Unescape(html.substr(p + 1, end - p - 1));
                    p = end == std::string_view::npos ? html.size() : end + 1;
                } else {
                    q = p;
                    while (q < html.size() && !space(html[q]) && html[q] != '>') ++q;
                    value = Unescape(html.substr(p, q - p));
                    p = q;
                }
            }
            // The first of two attributes of one name counts.
            if (!tag.Has(key)) tag.attributes.emplace_back(std::move(key), std::move(value));
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

// The form's data set in tree order: a text input (read-only ones too) its value, a checked
// radio button or check box its value, a select its last selected option or else its first.
// Submit buttons without a name send nothing.
std::vector<std::pair<std::string, std::string>> FormData(std::string_view html) {
    std::vector<std::pair<std::string, std::string>> data;
    const std::vector<Tag> tags = Tags(html);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const Tag& tag = tags[i];
        if (tag.name == "input") {
            const std::string name = tag.Get("name").value_or("");
            if (name.empty() || tag.Has("disabled")) continue;
            const std::string type = tag.Get("type").value_or("text");
            if (type == "radio" || type == "checkbox") {
                if (tag.Has("checked")) data.emplace_back(name, tag.Get("value").value_or("on"));
            } else if (type == "text" || type == "hidden") {
                data.emplace_back(name, tag.Get("value").value_or(""));
            }
        } else if (tag.name == "select") {
            const std::string name = tag.Get("name").value_or("");
            std::optional<std::string> first;
            std::optional<std::string> selected;
            for (++i; i < tags.size() && tags[i].name != "/select"; ++i) {
                if (tags[i].name != "option") continue;
                const std::string value = tags[i].Get("value").value_or("");
                if (!first) first = value;
                if (tags[i].Has("selected")) selected = value;
            }
            if (!name.empty() && first) data.emplace_back(name, selected.value_or(*first));
        }
    }
    return data;
}

// application/x-www-form-urlencoded as a browser writes it for a page in Shift-JIS: the bytes
// as they stand, letters, digits and "*-._" kept, a blank as "+", everything else %XX.
std::string Encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::string Body(const std::vector<std::pair<std::string, std::string>>& data,
                 bool without_rewritten = false) {
    std::string body;
    for (const auto& [name, value] : data) {
        if (without_rewritten && IsRewritten(name)) continue;
        if (!body.empty()) body += '&';
        body += Encode(name) + "=" + Encode(value);
    }
    return body;
}

// --- Images ---------------------------------------------------------------------------------

std::unique_ptr<ProgrammingState> FactoryImage() {
    auto state = std::make_unique<ProgrammingState>();
    InitDataImage(*state);
    return state;
}

// Where two images differ: the first block and offset, or the byte outside the blocks.
std::string Difference(const DataImage& after, const DataImage& before) {
    for (int b = 0; b < 180; ++b) {
        const auto x = after.Block(b);
        const auto y = before.Block(b);
        const auto [at, _] = std::ranges::mismatch(x, y);
        if (at != x.end()) {
            const auto offset = at - x.begin();
            char text[96];
            std::snprintf(text, sizeof text, "block %d byte %ld: %02X, was %02X", b,
                          static_cast<long>(offset), *at, y[static_cast<std::size_t>(offset)]);
            return text;
        }
    }
    const auto* x = reinterpret_cast<const unsigned char*>(&after);
    const auto* y = reinterpret_cast<const unsigned char*>(&before);
    for (std::size_t i = 0; i < sizeof(DataImage); ++i) {
        if (x[i] != y[i]) return "byte " + std::to_string(i) + " of the image outside the blocks";
    }
    return {};
}

bool Same(const DataImage& a, const DataImage& b) {
    return a == b;
}

// Names as an installer types them on the pages and in files: half-width kana, kanji (ダ has
// the trail byte "_", 市 "s"), "&", "<", both quotes, lower-case letters.
constexpr std::string_view kNames[] = {
    "\xB6\xC5&\x83\x5F",       // ｶﾅ&ダ
    "\x83\x5F\x8E\x73<\xB1",   // ダ市<ｱ
    "A\"B'c",                  // A"B'c
    "\x93\xFA\x96\x7B a&lt;",  // 日本 a&lt;
    "\xB3\xB4\xB5xyz",         // ｳｴｵxyz
    "",
};

// One-touch buttons of every kind the page offers and the paged buttons' kinds, as the pages
// and the transfer files write them.
constexpr std::string_view kOneTouch[] = {"A,",   "1,123", "C,13",  "D,973", "E,5",   "F,103",
                                          "G,3F", "H,012", "H,103", "B,00",  "0,045", "1,999"};
constexpr std::string_view kPaged[] = {"E_5",  "F_103", "G_3F",  "D_973",
                                       "C_13", "H_012", "1_123", "A_"};
constexpr int kTelephones[] = {101, 102, 103, 104, 105, 106, 109, 110, 111, 112};

std::string TwoDigits(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Random command strings of the command sheets, with values that the command shows on a fresh
// image, zeros or random digits; then rows and buttons.
void MakeRandomImage(ProgrammingState& state, std::mt19937& random, int commands) {
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::vector<SheetCatalogueEntry> entries;
    for (int g = 0; g <= 9; ++g) {
        for (const SheetCatalogueEntry& e : CommandSheetCatalogue(g)) {
            if (std::string_view(e.printed).find(' ') != std::string_view::npos) {
                entries.push_back(e);
            }
        }
    }
    ApplicationLock::Guard guard(state.lock);
    for (int i = 0; i < commands; ++i) {
        std::string command = entries[pick(entries.size())].printed;
        const std::size_t blanks = static_cast<std::size_t>(std::ranges::count(command, ' '));
        // Every blank filled (the largest values) or the first few.
        const std::size_t digits = pick(3) == 0 ? blanks : 1 + pick(blanks);
        const bool zeros = pick(4) == 0;
        std::size_t v = 0;
        for (char& c : command) {
            if (c == ' ' && v++ < digits) c = zeros ? '0' : static_cast<char>('0' + pick(10));
        }
        RunCommand(state, 1, command);
    }
    for (int i = 0; i < 30; ++i) {
        SpeedDialRecord r;
        const std::string number = std::to_string(100000 + pick(900000));
        std::ranges::copy(number, r.number.begin());
        const std::string_view kana = kNames[pick(std::size(kNames))];
        const std::string_view kanji = kNames[pick(std::size(kNames))];
        std::ranges::copy(kana.substr(0, 20), r.kana.begin());
        std::ranges::copy(kanji.substr(0, 20), r.kanji.begin());
        r.group = static_cast<char>('0' + pick(8));
        EXPECT_EQ(PutSystemSpeedDial(state, static_cast<int>(pick(600)), r), 1);
        r.group = '1';
        EXPECT_EQ(PutTelephoneSpeedDial(state, kTelephones[pick(std::size(kTelephones))],
                                        980 + static_cast<int>(pick(20)), r),
                  1);
    }
    for (const int telephone : kTelephones) {
        for (int b = 1; b <= 32; b += 1 + static_cast<int>(pick(3))) {
            const std::string text = "i92_" + std::to_string(telephone) + "_" + TwoDigits(b) + "-" +
                                     std::string(kOneTouch[pick(std::size(kOneTouch))]);
            ApplyKeyAssignment(state, text, false);
        }
        for (int k = 0; k < 6; ++k) {
            const std::string text = "i14_" + std::to_string(telephone) + "_" +
                                     std::to_string(1 + pick(8)) +
                                     TwoDigits(1 + static_cast<int>(pick(16))) + "-" +
                                     std::string(kPaged[pick(std::size(kPaged))]);
            ApplyKeyAssignment(state, text, false);
        }
    }
}

// The fields of a page's data whose post, after the fields before it, changes the image, each
// with what it changed; the image is put back.
std::string ChangingFields(ProgrammingState& state, const DataImage& before,
                           const std::vector<std::pair<std::string, std::string>>& data) {
    std::string out;
    auto reached = std::make_unique<DataImage>(before);
    for (std::size_t n = 1; n <= data.size(); ++n) {
        state.image = before;
        const std::vector<std::pair<std::string, std::string>> head(data.begin(), data.begin() + n);
        (void)ApplyFormPost(state, Body(head));
        if (!Same(state.image, *reached)) {
            out += "\n  " + data[n - 1].first + "=" + data[n - 1].second + " (" +
                   Difference(state.image, *reached) + ")";
            *reached = state.image;
        }
    }
    state.image = before;
    return out.empty() ? "none alone" : out;
}

// Posts every page of the table filled from the image, each onto the image as it stood. A page
// whose post changed the image must owe it to the rewritten commands' fields alone.
// The page as the server sends it: each control with the value it was filled with beside it.
std::string FillWithTwins(ProgrammingState& state, const std::string& page) {
    std::string filled;
    FormMarks marks;
    marks.twins = true;
    EXPECT_EQ(FillFormTemplate(state, FormTemplate(Template(page)), filled, marks), 0);
    return filled;
}

void ExpectEveryPageGivesBackTheImage(ProgrammingState& state) {
    const auto before = std::make_unique<DataImage>(state.image);
    for (const std::string& page : SettingsPageNames()) {
        SCOPED_TRACE(page);
        // As the server sends it, posted back as filled: nothing is run, the rewritten
        // commands' fields among them, so nothing changes at all.
        const auto twinned = FormData(FillWithTwins(state, page));
        EXPECT_LT(twinned.size(), kMaxFormFields) << "a post of the page would be refused whole";
        (void)ApplyFormPost(state, Body(twinned));
        if (!Same(state.image, *before)) {
            ADD_FAILURE() << "posted as filled with its filled values, the page changed the "
                             "image: "
                          << Difference(state.image, *before);
            state.image = *before;
        }
        const std::string filled = Fill(state, page);
        const auto data = FormData(filled);
        // A page may send nothing (radio pairs of which the image checks neither), but its
        // template must be there.
        EXPECT_FALSE(Template(page).empty()) << "the page is not staged";
        const std::string body = Body(data);
        (void)ApplyFormPost(state, body);
        if (Same(state.image, *before)) continue;
        const std::string refilled = Fill(state, page);
        state.image = *before;
        const std::string others = Body(data, true);
        if (others == body) {
            ADD_FAILURE() << "posted as filled, the page changed the image; the fields that do:"
                          << ChangingFields(state, *before, data);
            continue;
        }
        // The rewritten commands' fields left out: nothing may change.
        (void)ApplyFormPost(state, others);
        if (!Same(state.image, *before)) {
            std::vector<std::pair<std::string, std::string>> kept;
            for (const auto& field : data) {
                if (!IsRewritten(field.first)) kept.push_back(field);
            }
            ADD_FAILURE() << "posted as filled without the rewritten commands' fields, the page "
                             "changed the image; the fields that do:"
                          << ChangingFields(state, *before, kept);
        }
        state.image = *before;
        // With them: only the rewritten commands' own fields may fill differently.
        const auto again = FormData(refilled);
        EXPECT_EQ(again.size(), data.size());
        for (std::size_t i = 0; i < std::min(data.size(), again.size()); ++i) {
            if (IsRewritten(data[i].first)) continue;
            EXPECT_EQ(again[i], data[i]) << "changed through a rewritten command's field";
        }
    }
}

// --- The tests ------------------------------------------------------------------------------

class PagePostBack : public ::testing::TestWithParam<int> {};

TEST_P(PagePostBack, EveryPagePostedAsFilledLeavesTheImage) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(GetParam()));
    auto state = FactoryImage();
    MakeRandomImage(*state, random, 3000);
    ExpectEveryPageGivesBackTheImage(*state);
}

INSTANTIATE_TEST_SUITE_P(Images, PagePostBack, ::testing::Range(1, 21));

TEST(PagePostBackFactory, TheFactoryImageComesBackFromEveryPage) {
    auto state = FactoryImage();
    ExpectEveryPageGivesBackTheImage(*state);
}

// The console's road, as the program runs it: on an image loaded from a data file, every page
// filled by a FILL line and posted back by a POST line as a browser would send it changes no
// byte of the files the console writes for the main unit (--transfer-out) or of the data file
// it saves, and nothing is refused.
TEST(PagePostBackConsole, EveryPageFilledAndPostedByTheConsoleChangesNoFile) {
    const fs::path dir = fs::path(::testing::TempDir()) /
                         ("qzs_page_post_back_console_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pages");
    std::mt19937 random(7);
    auto state = FactoryImage();
    MakeRandomImage(*state, random, 3000);
    {
        ApplicationLock::Guard guard(state->lock);
        state->data_file.folder = dir.string() + "/";
        state->data_file.name = "image.qzdat";
        ASSERT_EQ(SaveDataFile(*state, 0), 0);
    }
    const auto console = [&](const std::string& lines, const std::string& name) {
        std::ofstream(dir / (name + ".in"), std::ios::binary) << lines;
        const std::string command = "timeout 600 '" + std::string(QZS_KEYPAD) + "' --load '" +
                                    (dir / "image.qzdat").string() + "' --save '" +
                                    (dir / (name + ".qzdat")).string() + "' --transfer-out '" +
                                    (dir / name).string() + "' <'" +
                                    (dir / (name + ".in")).string() + "' >/dev/null 2>'" +
                                    (dir / (name + ".err")).string() + "'";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    std::string fills;
    for (const std::string& page : SettingsPageNames()) {
        fills += "FILL " + page + " " + (dir / "pages" / page).string() + "\n";
    }
    ASSERT_EQ(console(fills, "filled"), 0) << ReadFile(dir / "filled.err");
    std::string posts;
    for (const std::string& page : SettingsPageNames()) {
        const std::string body = Body(FormData(ReadFile(dir / "pages" / page)));
        if (!body.empty()) posts += "POST " + body + "\n";
    }
    EXPECT_EQ(console(posts, "posted"), 0) << ReadFile(dir / "posted.err");
    int files = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(dir / "filled")) {
        SCOPED_TRACE(file.path().filename().string());
        ++files;
        EXPECT_TRUE(ReadFile(file.path()) == ReadFile(dir / "posted" / file.path().filename()));
    }
    EXPECT_EQ(files, std::distance(fs::directory_iterator(dir / "posted"), {}));
    EXPECT_GT(files, 0);
    // The data files' first line holds the minute each was saved in; the rest is the image.
    const auto after_header = [](const std::string& file) {
        const std::size_t end = file.find("\r\n");
        return end == std::string::npos ? file : file.substr(end + 2);
    };
    const std::string filled = ReadFile(dir / "filled.qzdat");
    EXPECT_GT(filled.size(), 192u);
    EXPECT_TRUE(after_header(filled) == after_header(ReadFile(dir / "posted.qzdat")));
    fs::remove_all(dir);
}

// Each rewrite on the smallest image that shows it: the page posted as filled changes nothing.
TEST(PagePostBackRewrites, EachRewrittenCommandPostedAsFilledChangesNothing) {
    for (const Rewrite& r : kRewrites) {
        SCOPED_TRACE(std::string(r.page) + ": " + std::string(r.rule));
        auto state = FactoryImage();
        {
            ApplicationLock::Guard guard(state->lock);
            for (const std::string_view command : r.typed) {
                ASSERT_EQ(RunCommandForResult(*state, 1, command).result, CommandResult::kStored)
                    << command;
            }
        }
        for (const ImageByte& b : r.bytes) Set(state->image, b);
        const auto shown = [&] {
            std::vector<std::string> out;
            for (const std::string_view show : r.shows) {
                std::string value;
                EXPECT_GE(RunCommandForValues(*state, 1, std::string(show), value), 0) << show;
                out.push_back(value);
            }
            return out;
        };
        EXPECT_EQ(shown(), std::vector<std::string>(r.before.begin(), r.before.end()));
        const std::string page(r.page);
        const auto data = FormData(Fill(*state, page));
        const auto image = std::make_unique<DataImage>(state->image);
        (void)ApplyFormPost(*state, Body(data));
        EXPECT_EQ(shown(), std::vector<std::string>(r.after.begin(), r.after.end()));
        if (r.before == r.after) {
            EXPECT_EQ(Difference(state->image, *image), "");
        }
        const auto again = FormData(Fill(*state, page));
        ASSERT_EQ(again.size(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (!IsRewritten(data[i].first)) {
                EXPECT_EQ(again[i], data[i]);
            }
        }
    }
}

// The rows of *9392 share bytes of block 85 with *682-*685, *691 and *692: the page posted as
// filled leaves the block byte for byte, whatever those commands put there; a changed field is
// stored as the command stores it, and a typed *9392 still does what the command does.
TEST(PagePostBackShared, The9392PageLeavesTheSharedBytes) {
    struct Case {
        const char* what;
        std::vector<std::string_view> typed;
    };
    const Case cases[] = {
        {.what = "factory image", .typed = {}},
        {.what = "*685 key 1 at 20", .typed = {"*685120#"}},
        {.what = "*685 keys 1 and 2 at 1 and 99", .typed = {"*685101#", "*685299#"}},
        {.what = "*684 keys 1-4 set", .typed = {"*68411#", "*68421#", "*68431#", "*68441#"}},
        {.what = "*684 keys set and cleared",
         .typed = {"*68411#", "*68421#", "*68431#", "*68441#", "*68420#", "*68430#"}},
        {.what = "*682, *683, *691, *692 and codes in the rows",
         .typed = {"*68216#", "*68323#", "*69126#", "*692203#", "*9392013137#", "*9392024148#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = FactoryImage();
        {
            ApplicationLock::Guard guard(state->lock);
            // *9392 answers its stores with "P" (its read-back of the mapped code differs).
            for (const std::string_view command : c.typed) RunCommand(*state, 1, command);
        }
        const auto block = state->image.Block(85);
        const std::vector<std::uint8_t> before(block.begin(), block.end());
        (void)ApplyFormPost(*state, Body(FormData(Fill(*state, "13kakin_04m.html"))));
        EXPECT_TRUE(std::ranges::equal(state->image.Block(85), before));
    }
    // A field changed on the page is stored as typed: the code goes into its entry.
    auto state = FactoryImage();
    auto data = FormData(Fill(*state, "13kakin_04m.html"));
    for (auto& [name, value] : data) {
        if (name == "h9392_01_2") value = "137";
    }
    (void)ApplyFormPost(*state, Body(data));
    std::string shown;
    ASSERT_GE(RunCommandForValues(*state, 1, "*9392012#", shown), 0);
    EXPECT_EQ(shown, "137c");
    // Typed, the command rewrites the bytes it shares, as it always did: entry 2 of row 1 is
    // byte 7, where *684 key 2 keeps its bit.
    auto typed = FactoryImage();
    {
        ApplicationLock::Guard guard(typed->lock);
        ASSERT_EQ(RunCommandForResult(*typed, 1, "*68421#").result, CommandResult::kStored);
        RunCommand(*typed, 1, "*9392012000#");
    }
    ASSERT_GE(RunCommandForValues(*typed, 1, "*6842#", shown), 0);
    EXPECT_EQ(shown, "0c");
}

// The page rows of a port-range command: ports 101 to each last port, key 00.
std::vector<std::string> RangeRows(std::string_view command, int from_last, int to_last) {
    std::vector<std::string> rows;
    for (int last = from_last; last <= to_last; ++last) {
        rows.push_back("h" + std::string(command) + "_101_" + std::to_string(last) + "_00");
    }
    return rows;
}

// One field changed on a page as the server sends it, the page then posted whole: the changed
// field is stored and fills again as chosen, and the fields posted back as filled do not undo it.
// A range row of *180 or *366 with key 00 sets every bit of its ports, which the page's wider
// range rows, posted back with the "0" they were filled with, would clear again if they were run.
TEST(PagePostBackOneChange, AChangedFieldKeepsItsValueWhateverThePageSendsBackBesideIt) {
    struct Case {
        const char* why;
        std::string page;
        std::string name;  // the field changed to "1"
        // What fills differently afterwards (every other field fills as before): rows whose
        // ports are now all set, and rows whose ports now differ, which show no choice.
        std::vector<std::string> now_set;
        std::vector<std::string> now_mixed;
        std::vector<std::pair<std::string, std::string>> shown;  // show command, value text
    };
    const Case cases[] = {
        {.why = "*180: the first port's row, before eleven wider rows holding 0",
         .page = "03gaisen_10m.html",
         .name = "h180_101_101_00",
         .now_set = RangeRows("180", 101, 101),
         .now_mixed = RangeRows("180", 102, 112),
         .shown = {{"*180101#00#", "1c"},
                   {"*180101#01#", "1c"},
                   {"*180101#08#", "1c"},
                   {"*180102#01#", "0c"},
                   {"*180112#08#", "0c"}}},
        {.why = "*180: a range of five ports, the rows inside it now all set",
         .page = "03gaisen_10m.html",
         .name = "h180_101_105_00",
         .now_set = RangeRows("180", 101, 105),
         .now_mixed = RangeRows("180", 106, 112),
         .shown = {{"*180103#04#", "1c"}, {"*180105#08#", "1c"}, {"*180106#01#", "0c"}}},
        {.why = "*366: the first port's row, among the page's other commands",
         .page = "04gaisen_16m.html",
         .name = "h366_101_101_00",
         .now_set = RangeRows("366", 101, 101),
         .now_mixed = RangeRows("366", 102, 112),
         .shown = {{"*366101#00#", "1c"},
                   {"*366101#01#", "1c"},
                   {"*366101#24#", "1c"},
                   {"*366102#01#", "0c"}}},
    };
    using Field = std::pair<std::string, std::string>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto state = FactoryImage();
        const auto filled = FormData(FillWithTwins(*state, c.page));
        auto posted = filled;
        const auto field = std::ranges::find(posted, c.name, &Field::first);
        ASSERT_NE(field, posted.end()) << c.name << " is not on the page";
        ASSERT_EQ(field->second, "0");
        field->second = "1";
        std::vector<FormNote> notes;
        EXPECT_GE(ApplyFormPost(*state, Body(posted), &notes), 0);
        EXPECT_TRUE(notes.empty());
        for (const auto& [command, value] : c.shown) {
            std::string text;
            EXPECT_GE(RunCommandForValues(*state, 1, command, text), 0) << command;
            EXPECT_EQ(text, value) << command;
        }
        // The filled values beside the fields change with them; a row showing no choice sends
        // none, its filled value beside it empty.
        std::vector<Field> expected;
        for (const auto& [name, value] : filled) {
            const std::string_view row =
                name.starts_with(kFilledPrefix) ? std::string_view(name).substr(1) : name;
            if (std::ranges::count(c.now_set, row) != 0) {
                expected.emplace_back(name, "1");
            } else if (std::ranges::count(c.now_mixed, row) == 0) {
                expected.emplace_back(name, value);
            } else if (row.size() != name.size()) {
                expected.emplace_back(name, "");
            }
        }
        EXPECT_EQ(FormData(FillWithTwins(*state, c.page)), expected);
    }
}

}  // namespace
}  // namespace qzs
