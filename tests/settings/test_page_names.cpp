// What a screen reader says for each control of the generated pages: the texts of the cells its
// aria-labelledby names, joined with blanks as browsers join them, read from the staged pages
// apart from the generator. Every control of every page gets a name that starts with its command
// or row; a read-only box takes no Tab stop; the start page's links say what each page holds;
// the browser's icon beside the pages is the program's.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/forms/settings_pages.h"

namespace qzs {
namespace {

namespace fs = std::filesystem;

// The page as UTF-8 (the pages are Shift_JIS).
std::string ReadPage(const std::string& name) {
    std::ifstream in(fs::path(QZS_HTML_DIR) / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(text.size() * 2 + 16, '\0');
    char* in_ptr = text.data();
    std::size_t in_left = text.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1))
        << name;
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

std::string Attribute(std::string_view tag, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + key.size();
    return std::string(tag.substr(from, tag.find('"', from) - from));
}

bool HasWord(std::string_view tag, std::string_view word) {
    return tag.find(" " + std::string(word) + " ") != std::string_view::npos ||
           tag.find(" " + std::string(word) + ">") != std::string_view::npos;
}

// The text of markup as the name computation takes it: tags dropped, hidden elements inside left
// out, blanks folded.
std::string VisibleText(std::string_view html) {
    std::string out;
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            out += html[i++];
            continue;
        }
        const std::size_t end = html.find('>', i);
        const std::string_view tag = html.substr(i, end - i + 1);
        i = end + 1;
        if (tag.starts_with("<span") && HasWord(tag, "hidden")) i = html.find("</span>", i) + 7;
    }
    std::string folded;
    for (const char c : out) {
        if (c == ' ' && (folded.empty() || folded.back() == ' ')) continue;
        folded += c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

struct Control {
    std::string tag;  // the start tag
    std::string name;
    std::string value;
};

struct Page {
    std::string text;
    std::map<std::string, std::string> ids;  // id -> the text a reference to it gives
    std::vector<std::string> repeated_ids;
    std::vector<Control> controls;

    explicit Page(const std::string& file) : text(ReadPage(file)) {
        for (std::size_t at = text.find('<'); at != std::string::npos;
             at = text.find('<', at + 1)) {
            const std::size_t end = text.find('>', at);
            const std::string tag = text.substr(at, end - at + 1);
            const std::string id = Attribute(tag, "id");
            if (!id.empty()) {
                const std::string element = tag.substr(1, tag.find_first_of(" >") - 1);
                const std::size_t close = text.find("</" + element + ">", end);
                // A reference to an element takes its text even when it is hidden itself.
                const std::string inner = text.substr(end + 1, close - end - 1);
                if (!ids.emplace(id, VisibleText(inner)).second) repeated_ids.push_back(id);
            }
            const bool input = tag.starts_with("<input ");
            if ((input && Attribute(tag, "type") != "submit" &&
                 Attribute(tag, "type") != "hidden") ||
                tag.starts_with("<select ")) {
                controls.push_back({tag, Attribute(tag, "name"), Attribute(tag, "value")});
            }
        }
    }

    // The control's name from its aria-labelledby; "?" for an id the page does not hold.
    std::string NameOf(const Control& control) const {
        std::string name;
        std::istringstream refs(Attribute(control.tag, "aria-labelledby"));
        for (std::string id; refs >> id;) {
            const auto found = ids.find(id);
            if (!name.empty()) name += ' ';
            name += found == ids.end() ? "?" : found->second;
        }
        return name;
    }

    const Control* Find(std::string_view name, std::string_view value = {}) const {
        for (const Control& c : controls) {
            if (c.name == name && (value.empty() || c.value == value)) return &c;
        }
        return nullptr;
    }
};

std::string PageHolding(std::string_view control) {
    for (const std::string& name : SettingsPageNames()) {
        if (ReadPage(name).find("name=\"" + std::string(control) + "\"") != std::string::npos) {
            return name;
        }
    }
    return {};
}

TEST(PageNames, ControlsAreNamedByTheirRowAndColumnHeads) {
    struct Row {
        const char* control;
        const char* value = "";  // a radio button's own value
        const char* name;
        bool tab_stop = true;
    };
    const Row rows[] = {
        {.control = "h094", .name = "*094 設定値"},
        {.control = "h098_1", .name = "*098 キー1 設定値"},
        {.control = "h002", .value = "0", .name = "*002 設定値 0 (切)"},
        {.control = "h002", .value = "1", .name = "*002 設定値 1 (入)"},
        {.control = "h013_08s", .value = "1", .name = "*013 キー08 設定値 1 (入)"},
        {.control = "h310_101s_01", .name = "*310 キー101 01 設定値"},
        {.control = "h616_02_01n1", .name = "*616 キー02 01 設定値 データ1"},
        {.control = "h616_02_01n3", .name = "*616 キー02 01 設定値 データ3"},
        {.control = "s000n1", .name = "短縮000 電話番号"},
        {.control = "s599n4", .name = "短縮599 グループ"},
        {.control = "t102_999n3", .name = "短縮102-999 名前(カナ)"},
        {.control = "i92_104_04n1", .name = "ボタン 104-04 種別"},
        {.control = "i92_104_04n2", .name = "ボタン 104-04 データ"},
        {.control = "i92_104_04n3", .name = "ボタン 104-04 現在の設定", .tab_stop = false},
        {.control = "i14_101_816n1", .name = "ボタン 101-8-16 コード"},
        {.control = "i14_101_816n2", .name = "ボタン 101-8-16 現在の設定", .tab_stop = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        const std::string file = PageHolding(row.control);
        ASSERT_FALSE(file.empty());
        const Page page(file);
        const Control* control = page.Find(row.control, row.value);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(page.NameOf(*control), row.name);
        EXPECT_EQ(Attribute(control->tag, "tabindex"), row.tab_stop ? "" : "-1");
        EXPECT_EQ(HasWord(control->tag, "readonly"), !row.tab_stop);
    }
}

// The start of the name each kind of control must carry: its command, or its row.
std::string Subject(const std::string& control) {
    const auto digits_until = [&](std::size_t from, char stop) {
        std::string out;
        for (std::size_t i = from; i < control.size() && control[i] != stop; ++i) {
            if (control[i] != '_') out += control[i];
        }
        return out;
    };
    switch (control[0]) {
        case 'h': {
            std::size_t end = 1;
            while (end < control.size() && control[end] >= '0' && control[end] <= '9') ++end;
            return "*" + control.substr(1, end - 1);
        }
        case 's':
            return "短縮" + control.substr(1, 3) + " ";
        case 't':
            return "短縮" + control.substr(1, 3) + "-" + control.substr(5, 3) + " ";
        case 'i':
            if (control.starts_with("i92_")) {
                return "ボタン " + control.substr(4, 3) + "-" + control.substr(8, 2) + " ";
            }
            // i14_TTT_PBB: the page is every digit but the button's last two.
            return "ボタン " + control.substr(4, 3) + "-" +
                   digits_until(8, 'n').substr(0, digits_until(8, 'n').size() - 2) + "-" +
                   control.substr(control.find('n') - 2, 2) + " ";
        default:
            return "?";
    }
}

TEST(PageNames, EveryControlOfEveryPageHasANameHoldingItsCommandOrRow) {
    int controls = 0;
    for (const std::string& file : SettingsPageNames()) {
        SCOPED_TRACE(file);
        const Page page(file);
        EXPECT_TRUE(page.repeated_ids.empty()) << page.repeated_ids.front();
        for (const Control& control : page.controls) {
            ++controls;
            const std::string name = page.NameOf(control);
            EXPECT_TRUE(name.starts_with(Subject(control.name)))
                << control.name << " is named \"" << name << "\"";
            EXPECT_EQ(name.find('?'), std::string::npos) << control.name << ": " << name;
            // Only a box that shows what is stored is left out of the Tab order.
            EXPECT_EQ(Attribute(control.tag, "tabindex") == "-1", HasWord(control.tag, "readonly"))
                << control.name;
        }
    }
    EXPECT_GT(controls, 14000);
}

TEST(PageNames, TheStartPageLinksSayWhatEachPageHolds) {
    const Page start{std::string(kSettingsStartPage)};
    std::map<std::string, std::string> links;  // href -> text
    for (std::size_t at = start.text.find("<a href=\""); at != std::string::npos;
         at = start.text.find("<a href=\"", at + 1)) {
        const std::size_t end = start.text.find('>', at);
        const std::string href = Attribute(start.text.substr(at, end - at + 1), "href");
        links[href] =
            VisibleText(start.text.substr(end + 1, start.text.find("</a>", end) - end - 1));
    }
    EXPECT_EQ(links.size(), SettingsPageNames().size());
    struct Row {
        const char* page;
        const char* text;
    };
    const Row rows[] = {
        {"01hosyu_01m.html", "01 *000～*029"},
        {"02system_01m.html", "01 *094～*111"},
        {"02system_04m.html", "04 *130"},
        {"16tansyuku_03m.html", "03 短縮番号100～149"},
        {"17tel_06m.html", "06 収容位置111,112"},
        {"18nandemo_02m.html", "02 収容位置101 ページ3,4"},
        {"19one_04m.html", "04 収容位置104"},
    };
    for (const Row& row : rows) EXPECT_EQ(links[row.page], row.text) << row.page;
    // Which page holds a command of a long table is read from the links alone.
    int holding = 0;
    for (const auto& [href, text] : links) {
        if (text.find("*310") != std::string::npos) ++holding;
    }
    EXPECT_GE(holding, 1);
}

// An icon file of one 128 x 128 image of 32 bits, the program's PNG image whole after the header
// and its one entry.
TEST(PageNames, TheFaviconIsTheProgramsIcon) {
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    const std::string png = read(fs::path(QZS_SOURCE_DIR) / "resources" / "korva-qzs.png");
    const std::string icon = read(fs::path(QZS_HTML_DIR) / "favicon.ico");
    ASSERT_GT(png.size(), 100u);
    ASSERT_EQ(icon.size(), png.size() + 22);
    const std::size_t size = png.size();
    const std::string header =
        std::string("\0\0\1\0\1\0\x80\x80\0\0\1\0\x20\0", 14) + static_cast<char>(size & 0xFF) +
        static_cast<char>(size >> 8 & 0xFF) + static_cast<char>(size >> 16 & 0xFF) +
        std::string(1, '\0') + std::string("\x16\0\0\0", 4);
    EXPECT_EQ(icon.substr(0, 22), header);
    EXPECT_EQ(icon.substr(22), png);
}

}  // namespace
}  // namespace qzs
