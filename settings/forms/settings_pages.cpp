/*
 * Builds the settings pages: their groups and names, each page's title and its description, a
 * small line-based language parsed here into PageItems. The phone-book and button pages are
 * generated from their group prefix and number by RulePage; every other page comes from the
 * kPageTexts table in the included file, and its title gains the first and last command its lines
 * hold. Description lines are "# " headings, "h" command lines carrying key ranges, "+" typed
 * keys, "s" left-out keys and a final "/s" or "/r" style, and "s", "t", "i92" and "i14" row lines.
 * OfferedCommands and PagesPerCommand scan every page text, and their results are cached in
 * function statics on first use.
 */
#include "settings/forms/settings_pages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "programming/command_table.h"
#include "settings/forms/form_field.h"

namespace qzs {
namespace {

// Titles are UTF-8 here: only the page generator shows them, and it writes them as Shift-JIS.
constexpr std::array<SettingsPageGroup, 19> kGroups = {{
    {"01hosyu", 9, "保守"},
    {"02system", 5, "システム"},
    {"03gaisen", 13, "外線 1"},
    {"04gaisen", 18, "外線 2"},
    {"05gaisen", 3, "外線 3"},
    {"06gaisen", 14, "外線 4"},
    {"07naisen", 4, "内線"},
    {"08tel", 5, "電話機"},
    {"09naisen", 1, "内線 2"},
    {"10gaibu", 6, "外部機器"},
    {"11other", 2, "その他"},
    {"12isdn", 2, "ISDN"},
    {"13kakin", 9, "課金"},
    {"14ip", 2, "IP"},
    {"15digital", 3, "デジタル"},
    {"16tansyuku", 12, "共通電話帳"},
    {"17tel", 6, "マイ電話帳"},
    {"18nandemo", 40, "なんでもボタン"},
    {"19one", 10, "ワンタッチボタン"},
}};

// The telephones whose buttons the pages set, in page order.
constexpr std::array<int, 10> kButtonTelephones = {101, 102, 103, 104, 105,
                                                   106, 109, 110, 111, 112};

struct PageText {
    std::string_view name;   // without "m.html"
    std::string_view title;  // the topic and number; the commands' range follows from the lines
    std::string_view description;
};

// Each row says why the command has no control on any page.
constexpr LeftOffCommand kLeftOff[] = {
    {"003", "show-only: displays a six-character text, sets nothing"},
    {"007", "keypad-only: a choice confirmed on the keypad by a second entry"},
    {"009", "clears a port's call counters, which only received items write"},
    {"011", "show-only: displays what a unit slot holds"},
    {"012", "show-only: displays a position's terminal state"},
    {"021", "show-only: displays a run-time status digit"},
    {"023", "keypad-only: views data-image bytes"},
    {"024", "keypad-only: edits data-image bytes directly"},
    {"099", "show-only: displays a flag and its value"},
    {"9410", "show-only: displays a run-time value"},
    {"9504", "show-only: displays the unit's number"},
};

#include "settings/forms/settings_pages.inc"

// The phone-book and button pages follow from their number.
std::optional<SettingsPage> RulePage(std::string_view prefix, int n) {
    SettingsPage page;
    // For example, prefix "16tansyuku" with n 3 gives "16tansyuku_03m.html", the same form
    // SettingsPageNames lists.
    page.name = std::string(prefix) + "_" + ZeroPadded(n, 2) + "m.html";
    if (prefix == "16tansyuku") {
        // Page n holds the 50 rows starting at 50(n-1): n 2 covers 050 to 099 and its description
        // is "s 50 50".
        const int first = 50 * (n - 1);
        page.title = "共通電話帳[PAGE" + std::to_string(n) + "(短縮番号" + ZeroPadded(first, 3) +
                     "～" + ZeroPadded(first + 49, 3) + ")]";
        page.description = "s " + std::to_string(first) + " 50\n";
        return page;
    }
    if (prefix == "17tel") {
        // Two telephones per page, starting at 101: n 1 covers 101 and 102, and n 6 covers 111 and
        // 112.
        const int a = 99 + 2 * n;
        page.title = "マイ電話帳[PAGE" + std::to_string(n) + "(収容位置" + std::to_string(a) + "," +
                     std::to_string(a + 1) + ")]";
        page.description = "# 収容位置" + std::to_string(a) + "\nt " + std::to_string(a) +
                           " 20\n# 収容位置" + std::to_string(a + 1) + "\nt " +
                           std::to_string(a + 1) + " 20\n";
        return page;
    }
    if (prefix == "18nandemo") {
        // Four pages per telephone, two button pages on each.
        const int telephone = kButtonTelephones[static_cast<std::size_t>((n - 1) / 4)];
        const int button_page = 2 * ((n - 1) % 4) + 1;
        page.title = "なんでもボタン 収容位置" + std::to_string(telephone) + " ページ" +
                     std::to_string(button_page) + "," + std::to_string(button_page + 1);
        for (int p = button_page; p <= button_page + 1; ++p) {
            page.description += "# ページ" + std::to_string(p) + "\ni14 " +
                                std::to_string(telephone) + " " + std::to_string(p) + "\n";
        }
        return page;
    }
    if (prefix == "19one") {
        // The group's 10 pages match the ten telephones one to one.
        const int telephone = kButtonTelephones[static_cast<std::size_t>(n - 1)];
        page.title = "ワンタッチボタン 収容位置" + std::to_string(telephone);
        page.description = "i92 " + std::to_string(telephone) + "\n";
        return page;
    }
    // Prefixes without a rule fall back to the page-text table.
    return std::nullopt;
}

std::optional<int> Number(std::string_view text) {
    int value = 0;
    // The whole text must parse. An empty string, trailing characters or an int overflow all fail,
    // and the check below rejects a leading minus, which from_chars accepts.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Splits on spaces alone, skipping runs of them; tabs stay inside words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && line[p] == ' ') ++p;
        const std::size_t q = std::min(line.find(' ', p), line.size());
        if (q > p) words.push_back(line.substr(p, q - p));
        p = q;
    }
    return words;
}

std::optional<std::pair<int, int>> Range(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        const std::optional<int> n = Number(text);
        if (!n) return std::nullopt;
        return std::pair{*n, *n};
    }
    const std::optional<int> a = Number(text.substr(0, dash));
    const std::optional<int> b = Number(text.substr(dash + 1));
    // "5" gives (5, 5) and "2-4" gives (2, 4); "4-2", "-3" and "2-" are rejected.
    if (!a || !b || *a > *b) return std::nullopt;
    return std::pair{*a, *b};
}

std::optional<PageItem> ParseLine(std::string_view line) {
    PageItem item;
    // A heading keeps everything after "# ", spaces included, as its text.
    if (line.starts_with("# ")) {
        item.text = line.substr(2);
        return item;
    }
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return std::nullopt;
    auto number = [&](std::size_t i) { return i < w.size() ? Number(w[i]) : std::nullopt; };
    if (w[0] == "h" && w.size() >= 2) {
        item.kind = PageItem::Kind::kCommand;
        item.text = w[1];
        const bool digits =
            std::ranges::all_of(item.text, [](char c) { return c >= '0' && c <= '9'; });
        // A command is three digits, or four digits beginning with 9, such as "9410".
        if (!digits || !(item.text.size() == 3 || (item.text.size() == 4 && item.text[0] == '9'))) {
            return std::nullopt;
        }
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (w[i].starts_with('/')) {
                // A style word must be the last word of the line and carry a style letter.
                if (i + 1 != w.size() || w[i].size() < 2) return std::nullopt;
                item.style = w[i][1];
                if (item.style == 's') {
                    std::string_view list = w[i].substr(2);
                    while (true) {
                        const std::size_t comma = std::min(list.find(','), list.size());
                        // "!" marks values an entry can show (a file or the main unit leaves
                        // them) but no command stores: shown, never offered.
                        const bool shown = list.starts_with('!');
                        const std::size_t from = shown ? 1 : 0;
                        const std::optional<std::pair<int, int>> r =
                            Range(list.substr(from, comma - from));
                        // Each new range must start above every value listed so far, in either
                        // list, so values stay strictly increasing and unique: "/s0-2,!5,7" offers
                        // 0, 1, 2 and 7 and shows 5, while "/s3,1" is rejected.
                        const int last = std::max(item.choices.empty() ? -1 : item.choices.back(),
                                                  item.shown.empty() ? -1 : item.shown.back());
                        if (!r || r->first <= last) return std::nullopt;
                        for (int v = r->first; v <= r->second; ++v) {
                            (shown ? item.shown : item.choices).push_back(v);
                        }
                        if (comma == list.size()) break;
                        list.remove_prefix(comma + 1);
                    }
                } else if (item.style == 'r' && w[i].size() == 2) {
                    // "/r" offers exactly 0 and 1; any suffix after it makes the line invalid.
                    item.choices = {0, 1};
                } else {
                    return std::nullopt;
                }
                break;
            }
            if (w[i].starts_with('+')) {
                // Keys typed on the factory image before the offers are tried.
                if (w[i].size() < 2) return std::nullopt;
                // Typed keys may sit among the key ranges and are kept in the order written.
                item.before.emplace_back(w[i].substr(1));
                continue;
            }
            if (w[i] == "s") {
                // A range end left out follows the key that it repeats.
                if (item.keys.empty() || item.keys.back() == kSameKey) return std::nullopt;
                item.keys.push_back(kSameKey);
                continue;
            }
            // Any other word must be a key range.
            const std::optional<std::pair<int, int>> r = Range(w[i]);
            if (!r) return std::nullopt;
            item.keys.push_back(*r);
        }
        return item;
    }
    // Row lines need exactly their word count, so extra words make the line invalid.
    if (w[0] == "s" && w.size() == 3 && number(1) && number(2)) {
        item.kind = PageItem::Kind::kSystemRows;
        item.first = *number(1);
        item.count = *number(2);
        return item;
    }
    if (w[0] == "t" && w.size() == 3 && number(1) && number(2)) {
        item.kind = PageItem::Kind::kTelephoneRows;
        item.first = *number(1);
        item.count = *number(2);
        return item;
    }
    if (w[0] == "i92" && w.size() == 2 && number(1)) {
        item.kind = PageItem::Kind::kOneTouch;
        item.first = *number(1);
        return item;
    }
    if (w[0] == "i14" && w.size() == 3 && number(1) && number(2)) {
        item.kind = PageItem::Kind::kPaged;
        item.first = *number(1);
        item.count = *number(2);
        return item;
    }
    return std::nullopt;
}

std::set<std::string, std::less<>> OfferedCommands() {
    std::set<std::string, std::less<>> commands;
    for (const PageText& page : kPageTexts) {
        const auto items = ParsePageDescription(page.description);
        // A description that does not parse adds no commands and raises no error here.
        if (!items) continue;
        for (const PageItem& item : *items) {
            if (item.kind == PageItem::Kind::kCommand) commands.insert(item.text);
        }
    }
    return commands;
}

// A key combination as the rows show it: each key as wide as its field, a left-out range end
// not at all.
std::string KeyLabel(std::string_view command, const std::vector<std::pair<int, int>>& keys,
                     bool last) {
    const CommandTable& table = BuiltInCommandTable();
    // Key i is labelled with the width of field i+1: with widths 3 and 2 and ranges 101-102 and
    // 1-5, the first label is "*180 101 01" and the last is "*180 102 05".
    const CommandDescriptor& d = table.At(table.Lookup(command));
    std::string label = "*" + std::string(command);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == kSameKey) continue;
        char text[16];
        std::snprintf(text, sizeof text, " %0*d",
                      static_cast<int>(d.FieldMaxDigits(static_cast<unsigned>(i + 1))),
                      last ? keys[i].second : keys[i].first);
        label += text;
    }
    return label;
}

// How many pages carry each command.
const std::map<std::string, int, std::less<>>& PagesPerCommand() {
    static const std::map<std::string, int, std::less<>> pages = [] {
        std::map<std::string, int, std::less<>> count;
        for (const PageText& page : kPageTexts) {
            // Collected per page first, so a command repeated on one page counts that page once.
            std::set<std::string, std::less<>> on_page;
            if (const auto items = ParsePageDescription(page.description)) {
                for (const PageItem& item : *items) {
                    if (item.kind == PageItem::Kind::kCommand) on_page.insert(item.text);
                }
            }
            for (const std::string& command : on_page) ++count[command];
        }
        return count;
    }();
    return pages;
}

// The topic and number, then the first and last command the lines hold; a command that other
// pages share is named with its first or last key here, so that the title says what this page
// holds of it.
std::string Title(const PageText& page) {
    std::string title(page.title);
    const auto items = ParsePageDescription(page.description);
    if (!items) return title;
    const PageItem* first = nullptr;
    const PageItem* last = nullptr;
    // The first and last command lines in description order set the title's range; headings and
    // row lines are skipped.
    for (const PageItem& item : *items) {
        if (item.kind != PageItem::Kind::kCommand) continue;
        if (first == nullptr) first = &item;
        last = &item;
    }
    if (first == nullptr) return title;
    const auto label = [](const PageItem& item, bool end) {
        const auto shared = PagesPerCommand().find(item.text);
        // Only a command found on more than one page is labelled with its keys; one found on a
        // single page shows as "*" and its number.
        if (shared != PagesPerCommand().end() && shared->second > 1) {
            return KeyLabel(item.text, item.keys, end);
        }
        return "*" + item.text;
    };
    const std::string from = label(*first, false);
    const std::string to = label(*last, true);
    // When both ends label alike, such as a page holding a single unshared command, the title
    // shows it once with no "～".
    return title + " (" + from + (to == from ? "" : "～" + to) + ")";
}

}  // namespace

std::span<const SettingsPageGroup> SettingsPageGroups() {
    return kGroups;
}

const std::vector<std::string>& SettingsPageNames() {
    // Lists every group's pages in group order, numbered 01 up to the group's count.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SettingsPageGroup& g : kGroups) {
            for (int n = 1; n <= g.count; ++n) {
                all.push_back(std::string(g.prefix) + "_" + ZeroPadded(n, 2) + "m.html");
            }
        }
        return all;
    }();
    return names;
}

std::optional<SettingsPage> FindSettingsPage(std::string_view name) {
    // Checking the list first ensures the name ends in "m.html" and holds an underscore followed
    // by a two-digit number, which the slicing and the unchecked dereference below rely on.
    if (std::ranges::find(SettingsPageNames(), name) == SettingsPageNames().end()) {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, name.size() - std::string_view("m.html").size());
    const std::size_t underscore = stem.find('_');
    const std::string_view prefix = stem.substr(0, underscore);
    const int n = *Number(stem.substr(underscore + 1));
    // Rule pages take precedence; any other listed page is found by its stem, and yields nothing
    // when the table has no text for it.
    if (std::optional<SettingsPage> page = RulePage(prefix, n)) return page;
    for (const PageText& text : kPageTexts) {
        if (text.name == stem) {
            return SettingsPage{std::string(name), Title(text), std::string(text.description)};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<PageItem>> ParsePageDescription(std::string_view description,
                                                          std::string* error) {
    std::vector<PageItem> items;
    std::size_t p = 0;
    while (p < description.size()) {
        const std::size_t q = std::min(description.find('\n', p), description.size());
        const std::string_view line = description.substr(p, q - p);
        // After the last line p passes the end, which ends the loop; an empty description gives an
        // empty list, not a failure.
        p = q + 1;
        // Lines of spaces, or with no characters at all, are skipped.
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        std::optional<PageItem> item = ParseLine(line);
        if (!item) {
            // Parsing stops at the first bad line, which is copied into error when the caller
            // asked for it.
            if (error != nullptr) *error = std::string(line);
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

std::span<const LeftOffCommand> LeftOffFormCommands() {
    return kLeftOff;
}

bool IsOfferedFormCommand(std::string_view digits) {
    // The set is built on the first call and reused afterwards.
    static const std::set<std::string, std::less<>> commands = OfferedCommands();
    return commands.contains(digits);
}

}  // namespace qzs
