// The settings pages as the build generates them: each filled from a fresh image is valid HTML
// and no larger than a phone-book page, every control's name is one the forms read and reaches
// a command whose show answers, and posting a page's own values changes nothing on it but where
// a form rule rewrites what is posted. Every command the data sheets list is on a page or left
// off with its reason, and every command the pages did not offer before is set through each
// page that now holds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programming/command_table.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"
#include "settings/sheet_lines.h"
#include "settings/text_codecs.h"

namespace qzs {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> AllPages() {
    std::vector<std::string> pages = SettingsPageNames();
    pages.insert(pages.begin(), std::string(kSettingsStartPage));
    return pages;
}

std::string Fill(ProgrammingState& state, const std::string& text) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    FillFormTemplate(state, text, out);
    std::fclose(out);
    std::string page(buffer, size);
    std::free(buffer);
    return page;
}

std::string Unescaped(std::string text) {
    for (const auto& [entity, c] :
         {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t p = text.find(entity); p != std::string::npos;
             p = text.find(entity, p + 1)) {
            text.replace(p, std::string_view(entity).size(), c);
        }
    }
    return text;
}

// The attributes of one tag: name to value ("" for an attribute without one). The pages write
// every value in double quotes.
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view tag) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t p = 0;
    while (p < tag.size()) {
        if (!std::isalpha(static_cast<unsigned char>(tag[p]))) {
            ++p;
            continue;
        }
        std::size_t q = p;
        while (q < tag.size() && std::isalpha(static_cast<unsigned char>(tag[q]))) ++q;
        std::string name(tag.substr(p, q - p));
        std::string value;
        if (q + 1 < tag.size() && tag[q] == '=' && tag[q + 1] == '"') {
            const std::size_t close = tag.find('"', q + 2);
            value = Unescaped(std::string(tag.substr(q + 2, close - q - 2)));
            q = close == std::string_view::npos ? tag.size() : close + 1;
        }
        out.emplace_back(std::move(name), std::move(value));
        p = q;
    }
    return out;
}

std::string Attribute(const std::vector<std::pair<std::string, std::string>>& a,
                      const std::string& name, bool* present = nullptr) {
    for (const auto& [n, v] : a) {
        if (n == name) {
            if (present != nullptr) *present = true;
            return v;
        }
    }
    if (present != nullptr) *present = false;
    return {};
}

struct Control {
    std::string name;
    std::string value;  // what the browser sends
    bool sent = false;
};

// The controls of a filled page as a browser sees them.
std::vector<Control> Controls(const std::string& page) {
    std::vector<Control> controls;
    bool in_select = false;
    bool chosen = false;
    for (std::size_t p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
        const std::size_t end = page.find('>', p);
        if (end == std::string::npos) break;
        const std::string_view tag = std::string_view(page).substr(p + 1, end - p - 1);
        const std::size_t word_end = std::min(tag.find(' '), tag.size());
        const std::string_view kind = tag.substr(0, word_end);
        const auto a = Attributes(tag.substr(word_end));
        if (kind == "input") {
            const std::string type = Attribute(a, "type");
            const std::string name = Attribute(a, "name");
            if (name.empty()) continue;
            bool checked = false;
            Attribute(a, "checked", &checked);
            controls.push_back({name, Attribute(a, "value"), type == "text" || checked});
        } else if (kind == "select") {
            controls.push_back({Attribute(a, "name"), "", false});
            in_select = true;
            chosen = false;
        } else if (kind == "option" && in_select) {
            bool selected = false;
            Attribute(a, "selected", &selected);
            // The first option counts until one is selected.
            if ((selected && !chosen) || !controls.back().sent) {
                controls.back().value = Attribute(a, "value");
                controls.back().sent = true;
                chosen = chosen || selected;
            }
        } else if (kind == "/select") {
            in_select = false;
        }
    }
    return controls;
}

bool Digits(std::string_view text, std::size_t n) {
    return text.size() == n &&
           std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The form name grammar: h + command (3 digits, or 4 beginning with 9) + "_"-separated keys +
// an optional "nK"; i92_TTT_KKnF; i14_TTT_PKKnF; sRRRnF; tTTT_RRRnF.
bool InGrammar(std::string_view name) {
    const auto field = [&](char low, char high) {
        return name.size() >= 2 && name[name.size() - 2] == 'n' && name.back() >= low &&
               name.back() <= high;
    };
    if (name.starts_with("i92_")) {
        return name.size() == 12 && Digits(name.substr(4, 3), 3) && name[7] == '_' &&
               Digits(name.substr(8, 2), 2) && field('1', '3');
    }
    if (name.starts_with("i14_")) {
        return name.size() == 13 && Digits(name.substr(4, 3), 3) && name[7] == '_' &&
               name[8] >= '1' && name[8] <= '8' && Digits(name.substr(9, 2), 2) && field('1', '2');
    }
    if (name.starts_with('s'))
        return name.size() == 6 && Digits(name.substr(1, 3), 3) && field('1', '4');
    if (name.starts_with('t')) {
        return name.size() == 10 && Digits(name.substr(1, 3), 3) && name[4] == '_' &&
               Digits(name.substr(5, 3), 3) && field('1', '3');
    }
    if (!name.starts_with('h')) return false;
    std::string_view rest = name.substr(1);
    if (field('1', '5')) rest.remove_suffix(2);
    const std::size_t first = std::min(rest.find('_'), rest.size());
    const std::string_view command = rest.substr(0, first);
    if (!Digits(command, 3) && !(Digits(command, 4) && command[0] == '9')) return false;
    for (std::size_t p = first; p < rest.size();) {
        const std::size_t q = std::min(rest.find('_', p + 1), rest.size());
        std::string_view part = rest.substr(p + 1, q - p - 1);
        // A key followed by "s": a range of that one key.
        if (part.ends_with('s')) part.remove_suffix(1);
        if (!Digits(part, part.size()) || part.empty()) return false;
        p = q;
    }
    return true;
}

class SettingsPagesTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    fs::path html = QZS_HTML_DIR;

    void SetUp() override { InitDataImage(*state); }
};

TEST_F(SettingsPagesTest, EveryPageIsMadeAndParsesAsHtml) {
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("qzs_filled_pages_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string files;
    // No page grows past the largest that the pages had before every command was on one, the
    // system phone-book page of 50 rows: the tables are spread over their topic's pages.
    std::size_t largest = 0;
    for (const std::string& name : SettingsPageNames()) {
        if (name.starts_with("16tansyuku_")) {
            largest = std::max(largest, Fill(*state, ReadFile(html / name)).size());
        }
    }
    for (const std::string& name : AllPages()) {
        ASSERT_TRUE(fs::exists(html / name)) << name;
        const std::string text = ReadFile(html / name);
        EXPECT_NE(text.find("charset=Shift_JIS"), std::string::npos) << name;
        const std::string filled = Fill(*state, text);
        EXPECT_LE(filled.size(), largest) << name;
        std::ofstream(folder / name, std::ios::binary) << filled;
        files += " '" + (folder / name).string() + "'";
    }
    const std::string errors = (folder / "errors.txt").string();
    const int status =
        std::system(("xmllint --html --noout" + files + " 2>'" + errors + "'").c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(errors).substr(0, 2000), "");
    fs::remove_all(folder);
}

TEST_F(SettingsPagesTest, EveryControlNameReachesValues) {
    for (const char* good :
         {"h002", "h310_01", "h9320_01_1n2", "h310_101s_00", "h013_08s", "h160_01s_1n2",
          "i92_101_05n1", "i14_101_816n1", "s599n4", "t112_999n3"}) {
        EXPECT_TRUE(InGrammar(good)) << good;
    }
    for (const char* bad :
         {"h02", "h1234", "h310_", "h310__1", "h310_0a", "h002s1", "h013_s", "h013_01ss",
          "i92_101_5n1", "i14_101_905n1", "s59n1", "s000n5", "t101980n1", "x002"}) {
        EXPECT_FALSE(InGrammar(bad)) << bad;
    }
    int count = 0;
    for (const std::string& name : SettingsPageNames()) {
        const std::string page = Fill(*state, ReadFile(html / name));
        const std::vector<Control> controls = Controls(page);
        EXPECT_FALSE(controls.empty()) << name;
        for (const Control& c : controls) {
            ++count;
            EXPECT_TRUE(InGrammar(c.name)) << name << ": " << c.name;
            std::array<std::string, kFormFetchSlots> slots;
            const std::string digits =
                c.name.substr(1, c.name[1] == '9' && std::isdigit(c.name[4]) ? 4 : 3);
            // The type and number tables hold no entry on a fresh image: their shows refuse
            // until one is stored (the table test below stores and reads them).
            const bool empty_table =
                c.name.starts_with('h') && (digits == "601" || digits == "616");
            EXPECT_EQ(GetFormFieldValues(*state, c.name, slots) >= 0, !empty_table)
                << name << ": " << c.name;
            if (c.name.starts_with('h')) {
                EXPECT_TRUE(IsOfferedFormCommand(digits)) << c.name;
                for (const char* never : {"007", "023", "024"}) EXPECT_NE(digits, never);
            }
        }
    }
    EXPECT_GT(count, 3000);
}

// The commands whose posted text a form rule rewrites before it is run, so that a field posted
// as filled may store another value; each has its row in the post-back test's rewrites.
constexpr std::string_view kRewrittenOnPost[] = {"165", "166", "9500"};

bool IsRewrittenOnPost(std::string_view name) {
    return std::ranges::any_of(kRewrittenOnPost, [&](std::string_view command) {
        return name.size() > command.size() + 1 && name.substr(1).starts_with(command) &&
               (name[command.size() + 1] == '_' || name[command.size() + 1] == 'n');
    });
}

// The server reads each page's template once and fills it for every request: a kept template
// must give, after the image has changed, exactly what the page's text filled afresh gives, on
// every page (the phone-book pages of both books, buttons, texts and radio buttons changed).
TEST_F(SettingsPagesTest, AKeptTemplateFillsTheImageAsItNowStands) {
    std::vector<std::pair<std::string, FormTemplate>> kept;
    for (const std::string& name : AllPages()) {
        kept.emplace_back(name, FormTemplate(ReadFile(html / name)));
    }
    const auto fill_kept = [&](const FormTemplate& form) {
        std::string page;
        EXPECT_EQ(FillFormTemplate(*state, form, page), 0);
        return page;
    };
    std::map<std::string, std::string> factory;
    for (const auto& [name, form] : kept) {
        factory[name] = fill_kept(form);
        EXPECT_EQ(factory[name], Fill(*state, ReadFile(html / name))) << name;
    }
    for (const char* command : {"*0971#", "*142011234#", "*923405#", "*15505#"}) {
        RunCommand(*state, 1, command);
    }
    ASSERT_GE(ApplyFormPost(*state,
                            "s450n1=0312345678&s450n2=a%26b%3Cc%3E%27d&s450n3=%B1%B2%B3&"
                            "s450n4=03&t101_980n1=0455&t101_980n2=%3E%3C%26&t101_980n3=kana&"
                            "i92_101_01n1=E&i92_101_01n2=5&i92_101_01n3=%83A%26&"
                            "i14_101_101n1=E_5&i14_101_101n2=%3Cb%3E&h155=05"),
              0);
    std::set<std::string> changed;
    for (const auto& [name, form] : kept) {
        const std::string again = fill_kept(form);
        EXPECT_EQ(again, Fill(*state, ReadFile(html / name))) << name;
        if (again != factory[name]) changed.insert(name);
    }
    // The change reached the pages that show it, through the templates kept from before.
    for (const char* page : {"16tansyuku_10m.html", "17tel_01m.html"}) {
        EXPECT_TRUE(changed.contains(page)) << page;
    }
    EXPECT_GE(changed.size(), 4u);
}

TEST_F(SettingsPagesTest, PostingAPagesOwnValuesChangesNothing) {
    for (const std::string& name : SettingsPageNames()) {
        const std::string text = ReadFile(html / name);
        const std::string first = Fill(*state, text);
        std::string body;
        for (const Control& c : Controls(first)) {
            if (!c.sent || IsRewrittenOnPost(c.name)) continue;
            if (!body.empty()) body += '&';
            body += c.name + "=" + UrlEncode(c.value);
        }
        EXPECT_GE(ApplyFormPost(*state, body), 0) << name;
        const std::string second = Fill(*state, text);
        if (second == first) continue;
        // Name the controls whose values moved, not the whole page.
        const std::vector<Control> before = Controls(first);
        const std::vector<Control> after = Controls(second);
        ASSERT_EQ(before.size(), after.size()) << name;
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i].value, after[i].value) << name << ": " << before[i].name;
        }
        ADD_FAILURE() << name << " changed when its own values were posted";
    }
}

// --- Every command of the data sheets on a page -----------------------------------------------

// The commands that the pages did not offer before they were completed, as the data sheets list
// them: each is now offered with every key the sheets list.
constexpr std::string_view kNewlyOffered =
    "013 016 026 040 041 042 043 100 101 102 110 111 112 113 114 127 128 135 139 140 145 160 "
    "165 166 183 191 300 301 303 305 310 311 312 313 315 320 321 323 325 326 327 331 332 333 "
    "334 364 365 387 410 414 419 421 500 501 506 520 523 600 601 616 620 631 632 633 634 635 "
    "636 640 641 642 643 651 672 678 681 693 701 702 704 707 709 710 718 719 722 800 802 807 "
    "818 819 840 9140 9142 9143 9207 9253 9284 9287 9290 9291 9295 9301 9302 9419 9442 9500 "
    "9501 9524 9525 9528 9529 9530";

std::vector<std::string> NewlyOffered() {
    std::vector<std::string> out;
    std::istringstream in{std::string(kNewlyOffered)};
    for (std::string c; in >> c;) out.push_back(c);
    return out;
}

std::string CommandOfKey(std::string_view key) {
    return std::string(key.substr(1, key[1] == '9' ? 4 : 3));
}

// The "h" row name of a data-sheet entry's keys ("*310101#00#" -> "h310_101s_00"): each key as
// typed, a range end typed as "#" alone as "s".
std::string RowNameOfKey(std::string_view key) {
    const std::string command = CommandOfKey(key);
    const CommandTable& table = BuiltInCommandTable();
    const CommandDescriptor& d = table.At(table.Lookup(command));
    std::string name = "h" + command;
    std::size_t p = 1 + command.size();
    for (unsigned f = 1; f <= d.KeyFieldCount(); ++f) {
        if (p < key.size() && key[p] == '#') {
            name += 's';
            ++p;
            continue;
        }
        const std::size_t width = d.FieldMaxDigits(f);
        name += "_" + std::string(key.substr(p, width));
        p += width;
    }
    return name;
}

// Every data-sheet entry's keys by its row name.
const std::map<std::string, std::string>& SheetKeysByRow() {
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> out;
        for (int group = 0; group <= 9; ++group) {
            for (const SheetCatalogueEntry& e : CommandSheetCatalogue(group)) {
                out.emplace(RowNameOfKey(e.key), e.key);
            }
        }
        return out;
    }();
    return keys;
}

// The row of a control name: the name without its field ("h160_01s_1n2" -> "h160_01s_1").
std::string RowOf(const std::string& name) {
    const std::size_t n = name.find('n');
    return n == std::string::npos ? name : name.substr(0, n);
}

// The "h" rows of the staged templates, page by page, in page order.
std::vector<std::pair<std::string, std::vector<std::string>>> TemplateRows(const fs::path& html) {
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const std::string& page : SettingsPageNames()) {
        const std::string text = ReadFile(html / page);
        std::vector<std::string> rows;
        for (std::size_t p = text.find("name=\"h"); p != std::string::npos;
             p = text.find("name=\"h", p + 1)) {
            const std::size_t start = p + 6;
            const std::string row = RowOf(text.substr(start, text.find('"', start) - start));
            if (rows.empty() || rows.back() != row) rows.push_back(row);
        }
        pages.emplace_back(page, std::move(rows));
    }
    return pages;
}

// The show of a row as the keypad types it: "*", the command, the keys, "#" for a range end
// left out, and the closing "#" ("h310_101s_00" -> "*310101#00#").
std::string ShowKeysOfRow(const std::string& row) {
    std::string keys = "*";
    for (const char c : row.substr(1)) {
        if (c == 's') {
            keys += '#';
        } else if (c != '_') {
            keys += c;
        }
    }
    return keys + "#";
}

TEST_F(SettingsPagesTest, EveryCommandOfTheSheetsIsOnAPageOrLeftOffWithItsReason) {
    std::map<std::string, std::set<std::string>> offered;  // command -> its rows on the pages
    for (const auto& [page, rows] : TemplateRows(html)) {
        for (const std::string& row : rows) {
            const std::string digits = row.substr(1, row[1] == '9' && std::isdigit(row[4]) ? 4 : 3);
            offered[digits].insert(row);
        }
    }
    std::map<std::string, std::string_view> left_off;
    for (const LeftOffCommand& c : LeftOffFormCommands()) {
        EXPECT_FALSE(c.reason.empty()) << c.digits;
        EXPECT_TRUE(left_off.emplace(std::string(c.digits), c.reason).second) << c.digits;
    }
    std::set<std::string> listed;
    for (int group = 0; group <= 9; ++group) {
        for (const SheetCatalogueEntry& e : CommandSheetCatalogue(group)) {
            listed.insert(CommandOfKey(e.key));
        }
    }
    ASSERT_EQ(listed.size(), 464u);
    for (const std::string& command : listed) {
        EXPECT_TRUE(offered.contains(command) != left_off.contains(command))
            << "*" << command
            << (offered.contains(command) ? " is offered and left off"
                                          : " is neither offered nor left off");
    }
    for (const char* keypad_only : {"007", "023", "024"}) {
        EXPECT_TRUE(left_off.contains(keypad_only)) << keypad_only;
    }
    for (const auto& [command, reason] : left_off) {
        EXPECT_FALSE(offered.contains(command)) << command;
        EXPECT_FALSE(IsOfferedFormCommand(command)) << command;
    }
    // What the templates carry is what a post takes.
    for (const auto& [command, rows] : offered)
        EXPECT_TRUE(IsOfferedFormCommand(command)) << command;
    // Every key the sheets list of a newly offered command has its row, but where the sheets'
    // keys are not the table's own. The sheets list *616 under records 01-02 and entries 01-70,
    // of which the table holds entries 1-20 only: the pages offer the table's 7 x 20 entries.
    // The sheets list the digit groups *310-*313 under the indexes 00-07 (00-23), where 00 sets
    // or shows the whole group: the pages offer each digit, 01-08 (01-24), so that a page posted
    // as filled sets every digit to what it showed.
    const std::map<std::string, std::pair<std::size_t, std::string>> kOwnKeys = {
        {"616", {140, "h616_07_20"}},   {"310", {192, "h310_148s_08"}},
        {"311", {192, "h311_148s_08"}}, {"312", {576, "h312_148s_24"}},
        {"313", {576, "h313_148s_24"}},
    };
    for (const auto& [command, own] : kOwnKeys) {
        EXPECT_EQ(offered[command].size(), own.first) << command;
        EXPECT_TRUE(offered[command].contains(own.second)) << own.second;
    }
    for (const std::string& command : NewlyOffered()) {
        if (kOwnKeys.contains(command)) continue;
        int entries = 0;
        for (const auto& [row, key] : SheetKeysByRow()) {
            if (CommandOfKey(key) != command) continue;
            ++entries;
            EXPECT_TRUE(offered[command].contains(row)) << row << " (" << key << ")";
            EXPECT_EQ(ShowKeysOfRow(row), key);
        }
        EXPECT_GT(entries, 0) << command;
    }
}

// One control of a filled page, as the browser would offer it.
struct FieldControl {
    std::string name;
    std::string kind;                  // "text", "radio", "select"
    std::vector<std::string> choices;  // radio values, option values
    std::size_t width = 0;             // a text input's maxlength
    std::string value;                 // what the browser sends; "" for none
};

// The controls of one row in field order (n1, n2, ... or the name alone).
std::vector<FieldControl> RowControls(const std::string& page, const std::string& row) {
    std::vector<FieldControl> controls;
    const auto find = [&](const std::string& name) -> FieldControl* {
        for (FieldControl& c : controls) {
            if (c.name == name) return &c;
        }
        return nullptr;
    };
    const auto of_row = [&](const std::string& name) {
        return name == row || (name.starts_with(row + "n") && name.size() == row.size() + 2);
    };
    FieldControl* select = nullptr;
    bool selected = false;
    for (std::size_t p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
        const std::size_t end = page.find('>', p);
        if (end == std::string::npos) break;
        const std::string_view tag = std::string_view(page).substr(p + 1, end - p - 1);
        const std::size_t word_end = std::min(tag.find(' '), tag.size());
        const std::string_view kind = tag.substr(0, word_end);
        const auto a = Attributes(tag.substr(word_end));
        const std::string name = Attribute(a, "name");
        if (kind == "input" && of_row(name)) {
            const std::string type = Attribute(a, "type");
            FieldControl* c = find(name);
            if (c == nullptr) {
                controls.push_back({name, type, {}, 0, ""});
                c = &controls.back();
            }
            if (type == "text") {
                c->width = static_cast<std::size_t>(std::stoi(Attribute(a, "maxlength")));
                c->value = Attribute(a, "value");
            } else {
                c->choices.push_back(Attribute(a, "value"));
                bool checked = false;
                Attribute(a, "checked", &checked);
                if (checked) c->value = c->choices.back();
            }
        } else if (kind == "select") {
            select = nullptr;
            if (of_row(name)) {
                controls.push_back({name, "select", {}, 0, ""});
                select = &controls.back();
                selected = false;
            }
        } else if (kind == "option" && select != nullptr) {
            select->choices.push_back(Attribute(a, "value"));
            bool is_selected = false;
            Attribute(a, "selected", &is_selected);
            if (select->choices.size() == 1 || (is_selected && !selected)) {
                select->value = select->choices.back();
                selected = selected || is_selected;
            }
        } else if (kind == "/select") {
            select = nullptr;
        }
    }
    std::ranges::sort(controls, {}, &FieldControl::name);
    return controls;
}

// Values a field could be changed to: another choice, or digits as wide as a text input takes
// (positions, codes and counts of every width the commands use).
std::vector<std::string> Candidates(const FieldControl& c) {
    std::vector<std::string> out;
    if (c.kind != "text") {
        for (const std::string& v : c.choices) {
            if (v != c.value) out.push_back(v);
        }
        return out;
    }
    static const std::map<std::size_t, std::vector<std::string>> kByWidth = {
        {1, {"1", "2", "0", "3", "5", "7", "9"}},
        {2, {"02", "01", "10", "05", "00", "12", "31"}},
        {3, {"102", "101", "137", "148", "001", "000", "010"}},
    };
    if (const auto it = kByWidth.find(c.width); it != kByWidth.end()) {
        for (const std::string& v : it->second) {
            if (v != c.value) out.push_back(v);
        }
        return out;
    }
    for (const std::string& v : {std::string("1234567890123456").substr(0, c.width),
                                 std::string("0123"), std::string("12"), std::string("1")}) {
        if (v != c.value) out.push_back(v);
    }
    return out;
}

// The data fields the show of a data-sheet entry answers: the value text after the "-" (or the
// "="), up to its closing "c", split at ",".
std::optional<std::vector<std::string>> ShownFields(ProgrammingState& state,
                                                    const std::string& key) {
    const char* line = RunCommand(state, 1, key);
    if (line == nullptr) return std::nullopt;
    const std::string_view text(line);
    const std::size_t mark = text.find_first_of("-cP");
    std::size_t start = 0;
    if (mark != std::string_view::npos && text[mark] == '-') {
        start = mark + 1;
    } else {
        start = text.find('=') + 1;
    }
    const std::string_view value = text.substr(start, text.find('c', start) - start);
    std::vector<std::string> fields;
    std::size_t p = 0;
    while (true) {
        const std::size_t q = value.find(',', p);
        fields.emplace_back(value.substr(p, q - p));
        if (q == std::string_view::npos) break;
        p = q + 1;
    }
    return fields;
}

// The rows a page is tried on for a command: one; for a command of several keys the first, a
// middle one and the last of the page.
std::vector<std::string> SampleRows(const std::vector<std::string>& rows) {
    if (rows.size() <= 2) return rows;
    return {rows.front(), rows[rows.size() / 2], rows.back()};
}

TEST_F(SettingsPagesTest, EveryNewlyOfferedCommandIsSetThroughItsPage) {
    const std::vector<std::string> commands = NewlyOffered();
    int tried = 0;
    for (const auto& [page, rows] : TemplateRows(html)) {
        const std::string text = ReadFile(html / page);
        std::map<std::string, std::vector<std::string>> by_command;
        for (const std::string& row : rows) {
            const std::string command = CommandOfKey(ShowKeysOfRow(row));
            if (std::ranges::find(commands, command) != commands.end()) {
                by_command[command].push_back(row);
            }
        }
        for (const auto& [command, command_rows] : by_command) {
            for (const std::string& row : SampleRows(command_rows)) {
                ++tried;
                const std::string key = ShowKeysOfRow(row);
                auto image = std::make_unique<ProgrammingState>();
                InitDataImage(*image);
                // The factory units share one number, so that any unit but the first clashes
                // with the others: the units are numbered apart first, as *9502's page does.
                if (command == "9500" || command == "9501") {
                    for (const int unit : {101, 102, 103, 104, 105, 106, 109, 110, 111, 112}) {
                        const std::string number = std::to_string(unit - 100 + 100).substr(1);
                        ASSERT_NE(
                            RunCommand(*image, 1, "*9502" + std::to_string(unit) + number + "#"),
                            nullptr);
                    }
                }
                // Filled, then each field changed in turn and then all at once, until the page
                // stores a value and the command's show answers it.
                const std::vector<FieldControl> filled = RowControls(Fill(*image, text), row);
                ASSERT_FALSE(filled.empty()) << page << ": " << row;
                std::vector<std::vector<std::string>> attempts;
                for (std::size_t f = 0; f < filled.size(); ++f) {
                    for (const std::string& v : Candidates(filled[f])) {
                        std::vector<std::string> values;
                        for (const FieldControl& c : filled) values.push_back(c.value);
                        values[f] = v;
                        attempts.push_back(values);
                    }
                }
                for (std::size_t j = 0; j < 7; ++j) {
                    std::vector<std::string> values;
                    for (const FieldControl& c : filled) {
                        const std::vector<std::string> v = Candidates(c);
                        values.push_back(v.empty() ? c.value : v[j % v.size()]);
                    }
                    attempts.push_back(values);
                }
                std::optional<std::vector<std::string>> stored;
                for (const std::vector<std::string>& values : attempts) {
                    std::string body;
                    for (std::size_t f = 0; f < filled.size(); ++f) {
                        if (!body.empty()) body += '&';
                        body += filled[f].name + "=" + UrlEncode(values[f]);
                    }
                    ASSERT_GE(ApplyFormPost(*image, body), 0) << body;
                    if (ShownFields(*image, key) == values) {
                        stored = values;
                        break;
                    }
                }
                ASSERT_TRUE(stored)
                    << page << ": no changed value of " << row << " is stored (" << key << ")";
                // The page filled again shows what was stored.
                const std::vector<FieldControl> again = RowControls(Fill(*image, text), row);
                ASSERT_EQ(again.size(), stored->size());
                for (std::size_t f = 0; f < again.size(); ++f) {
                    EXPECT_EQ(again[f].value, (*stored)[f]) << page << ": " << again[f].name;
                }
            }
        }
    }
    EXPECT_GT(tried, 250);
}

// Commands whose every offer the factory image refuses, with what makes them take one: the
// factory units share one address pair, so a unit's *9501 value that keeps its pair equal to
// another unit's is refused until the units are numbered apart.
struct Precondition {
    std::string_view command;
    std::vector<std::string> typed;
};

const std::vector<Precondition>& Preconditions() {
    static const std::vector<Precondition> rows = {
        {.command = "9501",
         .typed = {"*950210101#", "*950210202#", "*950210303#", "*950210404#", "*950210505#",
                   "*950210606#", "*950210909#", "*950211010#", "*950211111#", "*950211212#"}},
    };
    return rows;
}

// The kinds a one-touch button's select offers, each posted with data of its own, and what the
// button shows afterwards (kind and data fields). A one-touch button of no function is stored
// as function code 00, and the page leaves the select of such a button at "変更しない" with no
// data, so "A" shows back as an empty kind. An empty kind assigns nothing: the button keeps what
// it showed.
struct OneTouchKind {
    std::string_view kind;
    std::string_view data;
    std::string_view shown_kind;
    std::string_view shown_data;
    bool keeps = false;
};

const std::vector<OneTouchKind>& OneTouchKinds() {
    static const std::vector<OneTouchKind> rows = {
        {.kind = "", .data = "012", .shown_kind = "", .shown_data = "", .keeps = true},
        {.kind = "A", .data = "", .shown_kind = "", .shown_data = ""},
        {.kind = "1", .data = "012", .shown_kind = "1", .shown_data = "012"},
        {.kind = "C", .data = "801", .shown_kind = "C", .shown_data = "801"},
        {.kind = "D", .data = "950", .shown_kind = "D", .shown_data = "950"},
        {.kind = "E", .data = "#", .shown_kind = "E", .shown_data = "#"},
        {.kind = "F", .data = "102", .shown_kind = "F", .shown_data = "102"},
        {.kind = "G", .data = "1A", .shown_kind = "G", .shown_data = "1A"},
        {.kind = "H", .data = "012", .shown_kind = "H", .shown_data = "012"},
    };
    return rows;
}

// Every choice a page offers (each radio button's value, each option of a select that is not
// only shown), posted alone on the factory image (or the one its command's preconditions make)
// the way the browser posts it, is stored and shown again by the control.
TEST_F(SettingsPagesTest, EveryOfferedChoiceIsStoredAndShownAgain) {
    auto factory = std::make_unique<ProgrammingState>();
    InitDataImage(*factory);
    const auto start = std::make_unique<DataImage>(factory->image);
    std::map<std::string, std::unique_ptr<DataImage>> prepared;
    for (const Precondition& p : Preconditions()) {
        factory->image = *start;
        for (const std::string& keys : p.typed) {
            ASSERT_NE(RunCommand(*factory, 1, keys), nullptr) << keys;
        }
        prepared[std::string(p.command)] = std::make_unique<DataImage>(factory->image);
    }
    int tried = 0;
    int refused = 0;
    for (const std::string& page : SettingsPageNames()) {
        const std::string text = ReadFile(html / page);
        // The choices of the page: (control name, value), options shown only are left out.
        std::vector<std::pair<std::string, std::string>> choices;
        std::string select;
        for (std::size_t at = text.find('<'); at != std::string::npos;
             at = text.find('<', at + 1)) {
            const std::size_t end = text.find('>', at);
            const std::string_view tag = std::string_view(text).substr(at, end - at + 1);
            const auto attributes = Attributes(tag);
            const auto get = [&](std::string_view key) -> std::optional<std::string> {
                for (const auto& [k, v] : attributes) {
                    if (k == key) return v;
                }
                return std::nullopt;
            };
            if (tag.starts_with("<select")) {
                select = get("name").value_or("");
            } else if (tag.starts_with("</select")) {
                select.clear();
            } else if (tag.starts_with("<option") && !get("disabled") && !select.empty()) {
                // A phone-book page's group choices are the same for every row: its first row.
                if (select.starts_with('s') && !select.ends_with("0n4") &&
                    !select.ends_with("50n4")) {
                    continue;
                }
                // One button's kinds stand for every one-touch button's.
                if (select.starts_with('h') || select.starts_with('s') ||
                    select.starts_with("i92_101_01n")) {
                    choices.emplace_back(select, get("value").value_or(""));
                }
            } else if (tag.starts_with("<input") && get("type") == "radio") {
                choices.emplace_back(get("name").value_or(""), get("value").value_or(""));
            }
        }
        for (const auto& [name, value] : choices) {
            ++tried;
            if (name[0] == 'i') {
                const auto kind = std::ranges::find(OneTouchKinds(), value, &OneTouchKind::kind);
                if (kind == OneTouchKinds().end()) {
                    ++refused;
                    ADD_FAILURE() << page << ": " << name << " offers kind " << value
                                  << ", which the table does not know";
                    continue;
                }
                factory->image = *start;
                const std::string button = name.substr(0, name.size() - 2);
                std::array<std::string, kFormFetchSlots> before;
                ASSERT_EQ(GetFormFieldValues(*factory, button, before), 3) << button;
                const std::string body =
                    name + "=" + value + "&" + button + "n2=" + UrlEncode(kind->data);
                std::vector<FormNote> notes;
                ASSERT_GE(ApplyFormPost(*factory, body, &notes), 0) << body;
                std::array<std::string, kFormFetchSlots> shown;
                ASSERT_EQ(GetFormFieldValues(*factory, button, shown), 3) << button;
                const std::string want_kind =
                    kind->keeps ? before[0] : std::string(kind->shown_kind);
                const std::string want_data =
                    kind->keeps ? before[1] : std::string(kind->shown_data);
                if (shown[0] != want_kind || shown[1] != want_data || !notes.empty()) {
                    ++refused;
                    ADD_FAILURE() << page << ": " << name << " offers " << value << ", shown "
                                  << shown[0] << "," << shown[1] << " after " << body;
                }
                continue;
            }
            std::string command = name.substr(1, name.find_first_of("_sn", 1) - 1);
            if (name[0] == 's') command.clear();
            const auto p = prepared.find(command);
            factory->image = p == prepared.end() ? *start : *p->second;
            std::string body = name + "=" + value;
            if (name[0] == 's') {
                const std::string row = name.substr(0, name.size() - 1);
                body = row + "1=&" + row + "2=&" + row + "3=&" + body;
            }
            std::vector<FormNote> notes;
            ASSERT_GE(ApplyFormPost(*factory, body, &notes), 0) << body;
            std::array<std::string, kFormFetchSlots> shown;
            const int count = GetFormFieldValues(*factory, name, shown);
            const std::size_t field = name[0] == 's' ? 3 : 0;
            if (count < 0 || shown[field] != value || !notes.empty()) {
                ++refused;
                ADD_FAILURE() << page << ": " << name << " offers " << value << ", shown "
                              << shown[field] << " after the post";
            }
        }
    }
    EXPECT_GT(tried, 1000);
    EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace qzs
