// qzs-gen-pages FOLDER [ICON]: writes the settings pages into the folder: the start page
// "01hosyu.html" with the navigation, and every page of the page table from its description
// (settings/settings_pages.inc and the rules of the phone-book and button pages). A command
// looks the same on every page: its controls follow from its layout in the command table. With
// ICON (the program's icon, a PNG file), also "favicon.ico", the icon the browser asks the
// server for beside the pages.
//
// The pages are Shift-JIS; the texts here are UTF-8 and converted on the way out.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/cp932.h"
#include "base/strings.h"
#include "programming/command_table.h"
#include "programming/state.h"
#include "settings/command_strings.h"
#include "settings/data_image_startup.h"
#include "settings/forms/page_offers.h"
#include "settings/forms/settings_pages.h"

namespace {

using qzs::PageItem;

std::string Utf8ToCp932(std::string_view text) {
    if (!qzs::base::Cp932Available()) throw std::runtime_error("no UTF-8 to CP932");
    std::string out;
    if (!qzs::base::Utf8ToCp932(text, &out)) throw std::runtime_error("text without CP932 form");
    return out;
}

std::string Escape(std::string_view text) {
    return qzs::base::HtmlEscape(text);
}

std::string Padded(int value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

constexpr std::string_view kCell = " style=\"border:1px solid #9ab;padding:2px 6px\"";
// The heads of every table, said once in the page's head rather than on each of them (a page of
// many commands has a head row per command).
constexpr std::string_view kHeadCellStyle =
    "th{border:1px solid #9ab;padding:2px 6px;background:#dde6f0;text-align:left}";

std::string Head(std::string_view title) {
    std::string out =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html lang=\"ja\">\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
        "<title>" +
        Escape(title) + "</title>\n<style type=\"text/css\">" + std::string(kHeadCellStyle) +
        "</style>\n</head>\n"
        "<body style=\"font-family:sans-serif;font-size:10pt;margin:10px;color:#123\">\n";
    return out;
}

// A screen reader says a control by the cells that head its row and its column (their ids in
// labelledby), as a sighted installer reads the table.
std::string Text(std::string_view name, int width, std::string_view labelledby,
                 bool readonly = false, std::string_view hint = {}, std::string_view more = {}) {
    // An address field holds a dotted address too, which is longer than its digits.
    const int longest = more.find("(\\.") != std::string_view::npos ? 15 : width;
    std::string out = "<input type=\"text\" name=\"" + std::string(name) + "\" size=\"" +
                      std::to_string(longest + 1) + "\" maxlength=\"" + std::to_string(longest) +
                      "\"" + std::string(more);
    out += " aria-labelledby=\"" + std::string(labelledby) + "\"";
    if (!hint.empty()) out += " title=\"" + std::string(hint) + "\"";
    // What a box only shows is no stop on the way through the form.
    if (readonly)
        out += " readonly tabindex=\"-1\" style=\"background:#eee;border:1px solid #ccc\"";
    return out + ">";
}

std::string Select(std::string_view name, std::string_view labelledby) {
    return "<select name=\"" + std::string(name) + "\" aria-labelledby=\"" +
           std::string(labelledby) + "\">";
}

// The values taken as the installer reads them: "01～32", runs joined by "、"; empty when they
// are too scattered to say in a few words, or none is taken.
std::string Ranges(const std::vector<int>& taken, int width) {
    std::vector<std::pair<int, int>> runs;
    for (const int v : taken) {
        if (!runs.empty() && runs.back().second + 1 == v) {
            runs.back().second = v;
        } else {
            runs.emplace_back(v, v);
        }
    }
    if (runs.empty() || runs.size() > 3) return {};
    std::string out;
    for (const auto& [a, b] : runs) {
        if (!out.empty()) out += "、";
        out += Padded(a, width);
        if (b > a) out += "～" + Padded(b, width);
    }
    return out;
}

// What a data field takes, as the installer reads it on the field: "2桁の数字（01～32）".
std::string DigitsHint(const qzs::CommandDescriptor& d, int field, std::string_view range = {}) {
    const int low = d.FieldMinDigits(static_cast<unsigned>(field));
    const int high = d.FieldMaxDigits(static_cast<unsigned>(field));
    std::string hint;
    if (low == high) {
        hint = std::to_string(high) + "桁の数字";
    } else if (low == 0) {
        hint = std::to_string(high) + "桁までの数字";
    } else {
        hint = std::to_string(low) + "～" + std::to_string(high) + "桁の数字";
    }
    if (high == 12 && low == 12) hint += "（IPアドレスは 192.168.1.50 の形でも可）";
    if (!range.empty()) hint += "（" + std::string(range) + "）";
    return hint;
}

// The attributes of a keypad field beyond its width: digits on a phone's keypad, and in a
// twelve-digit address field room for a dotted address and the forms it takes. Other fields
// take their keys without a pattern: their width bounds them, the post checks the keys, and a
// pattern on each of a page's hundreds of fields would make the page outgrow a phone-book page.
std::string DigitsAttributes(const qzs::CommandDescriptor& d, int field) {
    const int low = d.FieldMinDigits(static_cast<unsigned>(field));
    const int high = d.FieldMaxDigits(static_cast<unsigned>(field));
    if (high == 12 && low == 12) {
        return " inputmode=\"numeric\" pattern=\"[0-9０-９]{1,12}|[0-9]{1,3}(\\.[0-9]{1,3}){3}\"";
    }
    return " inputmode=\"numeric\"";
}

// A table row; a cell with an id in ids (same position, empty for none) names the controls that
// refer to it.
std::string Row(const std::vector<std::string>& cells, bool head = false,
                const std::vector<std::string>& ids = {}) {
    std::string out = "<tr>";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string id =
            i < ids.size() && !ids[i].empty() ? " id=\"" + ids[i] + "\"" : std::string();
        out += head ? "<th" + id + ">" : "<td" + id + std::string(kCell) + ">";
        out += cells[i];
        out += head ? "</th>" : "</td>";
    }
    return out + "</tr>\n";
}

class PageWriter {
  public:
    explicit PageWriter(const qzs::CommandTable& table) : table_(table) {}

    std::string Page(const qzs::SettingsPage& page) {
        std::string error;
        const auto items = qzs::ParsePageDescription(page.description, &error);
        if (!items) throw std::runtime_error(page.name + ": cannot read \"" + error + "\"");
        next_id_ = 0;
        radios_ = false;
        std::string out = Head(page.title);
        out += "<p style=\"margin:0 0 6px 0\"><a href=\"01hosyu.html\">メニューへ戻る</a></p>\n";
        out += "<h1 style=\"font-size:13pt;margin:0 0 8px 0;border-bottom:2px solid #468\">" +
               Escape(page.title) + "</h1>\n";
        out += "<form method=\"post\" action=\"" + page.name + "\" accept-charset=\"Shift_JIS\">\n";
        out += "<table style=\"border-collapse:collapse\">\n";
        for (const PageItem& item : *items) out += Item(page, item);
        out += "</table>\n";
        if (radios_) {
            out += "<span id=\"r0\" hidden>" + std::string(kRadioLabels[0]) +
                   "</span><span id=\"r1\" hidden>" + std::string(kRadioLabels[1]) + "</span>\n";
        }
        out += "<p><input type=\"submit\" value=\"設定\"></p>\n</form>\n</body>\n</html>\n";
        return out;
    }

  private:
    std::string Item(const qzs::SettingsPage& page, const PageItem& item) {
        switch (item.kind) {
            case PageItem::Kind::kHeading:
                return "<tr><th colspan=\"5\" style=\"text-align:left;padding:8px 0 2px "
                       "0;border:0;background:none\">" +
                       Escape(item.text) + "</th></tr>\n";
            case PageItem::Kind::kCommand:
                return Command(page, item);
            case PageItem::Kind::kSystemRows:
                return SpeedDialRows(item, true);
            case PageItem::Kind::kTelephoneRows:
                return SpeedDialRows(item, false);
            case PageItem::Kind::kOneTouch:
                return OneTouch(item);
            case PageItem::Kind::kPaged:
                return Paged(item);
        }
        return {};
    }

    std::string Command(const qzs::SettingsPage& page, const PageItem& item) {
        const qzs::CommandDescriptor& d = table_.At(table_.Lookup(item.text));
        const int keys = d.KeyFieldCount();
        const int data = d.DataFieldCount();
        if (d.IsEndRecord() || table_.Lookup(item.text) == table_.CatchAllIndex() ||
            static_cast<int>(item.keys.size()) != keys || data == 0) {
            throw std::runtime_error(page.name + ": *" + item.text +
                                     " needs its key fields and has data fields");
        }
        if (item.style == 'r' && (data != 1 || d.FieldMaxDigits(keys + 1) != 1)) {
            throw std::runtime_error(page.name + ": *" + item.text + " is no on-off setting");
        }
        for (std::size_t i = 0; i < item.keys.size(); ++i) {
            // Only a field that may stay empty (a range's end) can be left out.
            if (item.keys[i] == qzs::kSameKey &&
                d.FieldMinDigits(static_cast<unsigned>(i + 1)) != 0) {
                throw std::runtime_error(page.name + ": *" + item.text + " key " +
                                         std::to_string(i + 1) + " cannot be left out");
            }
        }
        const std::string value_head = NewId();
        // The fields of one value are told apart by their place, which only the eye sees: each
        // is named with its number as well, from a word the command's rows share.
        std::string places;
        std::vector<std::string> place_ids;
        for (int f = 1; data > 1 && f <= data; ++f) {
            place_ids.push_back(NewId());
            places += "<span id=\"" + place_ids.back() + "\" hidden>データ" + std::to_string(f) +
                      "</span>";
        }
        std::string out = Row({"*" + item.text, "設定値" + places}, true, {"", value_head});
        // A choice the command refuses whatever the key is offers a value that cannot be
        // stored: the installer would pick it and see it dropped.
        const std::vector<std::string> refused = qzs::OffersRefusedForEveryKey(d, item, prober_);
        if (!refused.empty()) {
            throw std::runtime_error(page.name + ": *" + item.text + " offers " + refused.front() +
                                     ", which the command refuses for every key");
        }
        range_.clear();
        bool first = true;
        for (const std::string& name : qzs::CommandItemNames(d, item)) {
            // The row says its keys as the name holds them ("h180_101_101_00": "*180 キー101 101
            // 00"), a key left out ("h112_01s") not at all.
            std::string label = "*" + item.text;
            std::size_t p = 1 + item.text.size();
            while (p < name.size()) {
                const std::size_t q = std::min(name.find('_', p + 1), name.size());
                std::string_view part = std::string_view(name).substr(p + 1, q - p - 1);
                if (part.ends_with('s')) part.remove_suffix(1);
                label += (label.size() == item.text.size() + 1 ? " キー" : " ") + std::string(part);
                p = q;
            }
            if (first && item.style == 't' && data == 1) range_ = TextRange(d, keys + 1, name);
            first = false;
            const std::string row_head = NewId();
            out += Row({label, Controls(d, keys, data, name, item, row_head + " " + value_head,
                                        place_ids)},
                       false, {row_head});
        }
        return out;
    }

    // The values of a short digit field that the entry takes, when few runs say them.
    std::string TextRange(const qzs::CommandDescriptor& d, int field, const std::string& name) {
        const int low = d.FieldMinDigits(static_cast<unsigned>(field));
        const int high = d.FieldMaxDigits(static_cast<unsigned>(field));
        if (high > 3 || (low != high && low != 0)) return {};
        int count = 1;
        for (int i = 0; i < high; ++i) count *= 10;
        std::vector<int> taken;
        for (int v = 0; v < count; ++v) {
            if (prober_.Takes(name, Padded(v, high))) taken.push_back(v);
        }
        return Ranges(taken, high);
    }

    std::string Controls(const qzs::CommandDescriptor& d, int keys, int data,
                         const std::string& name, const PageItem& item,
                         const std::string& labelledby, const std::vector<std::string>& places) {
        const auto width = [&](int field) {
            return d.FieldMaxDigits(static_cast<unsigned>(keys + field));
        };
        if (data > 1) {
            std::string out;
            for (int f = 1; f <= data; ++f) {
                if (f > 1) out += " , ";
                out += Text(name + "n" + std::to_string(f), width(f),
                            labelledby + " " + places[static_cast<std::size_t>(f - 1)], false,
                            DigitsHint(d, keys + f), DigitsAttributes(d, keys + f));
            }
            return out;
        }
        if (item.style == 'r') {
            // Each radio button's name ends with its label's text ("0 (切)"), which the page says
            // once for all of them.
            radios_ = true;
            std::string out;
            for (const char* value : {"0", "1"}) {
                if (*value == '1') out += " ";
                out += "<label><input type=\"radio\" aria-labelledby=\"" + labelledby + " r" +
                       value + "\" name=\"" + name + "\" value=\"" + value + "\">" +
                       std::string(kRadioLabels[*value - '0']) + "</label>";
            }
            return out;
        }
        if (item.style == 's') {
            const bool fixed = d.FieldMinDigits(static_cast<unsigned>(keys + 1)) == width(1);
            std::string out = Select(name, labelledby);
            std::vector<int> values = item.choices;
            values.insert(values.end(), item.shown.begin(), item.shown.end());
            std::ranges::sort(values);
            for (const int v : values) {
                const std::string value = fixed ? Padded(v, width(1)) : std::to_string(v);
                // A value only shown is sent by no post: a select showing it sends nothing.
                if (std::ranges::find(item.shown, v) != item.shown.end()) {
                    out += "<option value=\"" + value + "\" disabled>" + value +
                           "（設定不可）</option>";
                } else {
                    out += "<option value=\"" + value + "\">" + value + "</option>";
                }
            }
            return out + "</select>";
        }
        return Text(name, width(1), labelledby, false, DigitsHint(d, keys + 1, range_),
                    DigitsAttributes(d, keys + 1));
    }

    std::string SpeedDialRows(const PageItem& item, bool system) {
        std::vector<std::string> head = {"短縮番号", "電話番号", "名前(漢字)", "名前(カナ)"};
        if (system) head.push_back("グループ");
        std::vector<std::string> head_ids(head.size());
        for (std::size_t c = 1; c < head.size(); ++c) head_ids[c] = NewId();
        std::string out = Row(head, true, head_ids);
        const int first = system ? item.first : 0;
        for (int r = 0; r < item.count; ++r) {
            const std::string row = Padded(system ? first + r : 980 + r, 3);
            const std::string prefix = system ? "s" + row : "t" + Padded(item.first, 3) + "_" + row;
            // A telephone's rows are told from the other telephone's on the same page.
            const std::string label =
                system ? "短縮" + row : "短縮" + Padded(item.first, 3) + "-" + row;
            const std::string row_head = NewId();
            const auto by = [&](std::size_t column) { return row_head + " " + head_ids[column]; };
            std::vector<std::string> cells = {
                label,
                Text(prefix + "n1", 24, by(1), false, "電話番号（24桁まで：0～9 * # P - M）",
                     " inputmode=\"tel\" pattern=\"[0-9０-９*#PM\\-]*\""),
                Text(prefix + "n2", 20, by(2), false, "全角10文字／半角20文字まで"),
                Text(prefix + "n3", 20, by(3), false, "半角カナ20文字まで（濁点・半濁点も1文字）")};
            if (system) {
                std::string group = Select(prefix + "n4", by(4));
                for (int g = 0; g <= 7; ++g) {
                    group += "<option value=\"0" + std::to_string(g) + "\">" + std::to_string(g) +
                             "</option>";
                }
                cells.push_back(group + "</select>");
            }
            out += Row(cells, false, {row_head});
        }
        return out;
    }

    std::string OneTouch(const PageItem& item) {
        static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
            {"", "変更しない"}, {"A", "A 機能なし"}, {"1", "1 短縮"},
            {"C", "C 機能800"}, {"D", "D 機能900"},  {"E", "E キー"},
            {"F", "F DSS"},     {"G", "G 機能G"},    {"H", "H ボックス"},
        };
        const std::vector<std::string> head_ids = {"", NewId(), NewId(), NewId()};
        std::string out = Row({"ボタン", "種別", "データ", "現在の設定"}, true, head_ids);
        for (int b = 1; b <= 32; ++b) {
            const std::string name = "i92_" + Padded(item.first, 3) + "_" + Padded(b, 2);
            const std::string row_head = NewId();
            const auto by = [&](std::size_t column) { return row_head + " " + head_ids[column]; };
            std::string kind = Select(name + "n1", by(1));
            for (const auto& [value, label] : kKinds) {
                kind += "<option value=\"" + std::string(value) + "\">" + std::string(label) +
                        "</option>";
            }
            kind += "</select>";
            out += Row({"ボタン " + Padded(item.first, 3) + "-" + Padded(b, 2), kind,
                        Text(name + "n2", 3, by(2), false, "3桁までのデータ"),
                        Text(name + "n3", 16, by(3), true)},
                       false, {row_head});
        }
        return out;
    }

    std::string Paged(const PageItem& item) {
        const std::vector<std::string> head_ids = {"", NewId(), NewId()};
        std::string out = Row({"ボタン", "コード", "現在の設定"}, true, head_ids);
        for (int b = 1; b <= 16; ++b) {
            const std::string name =
                "i14_" + Padded(item.first, 3) + "_" + std::to_string(item.count) + Padded(b, 2);
            const std::string row_head = NewId();
            const auto by = [&](std::size_t column) { return row_head + " " + head_ids[column]; };
            out += Row({"ボタン " + Padded(item.first, 3) + "-" + std::to_string(item.count) + "-" +
                            Padded(b, 2),
                        Text(name + "n1", 5, by(1), false,
                             "K_DDD の形（種別の英字、_、3桁までの番号。例 E_5、F_102）"),
                        Text(name + "n2", 16, by(2), true)},
                       false, {row_head});
        }
        return out;
    }

    // Ids of the cells that name controls, unique on a page.
    std::string NewId() { return "k" + std::to_string(++next_id_); }

    static constexpr std::string_view kRadioLabels[] = {"0 (切)", "1 (入)"};

    const qzs::CommandTable& table_;
    int next_id_ = 0;
    bool radios_ = false;
    qzs::OfferProber prober_;
    std::string range_;  // what the text field of the command at hand takes
};

// What a page holds, as its title says it after the topic: the commands' range in the last
// parentheses ("*094～*111", "短縮番号000～049"), or, for a title without them, the words after
// the topic ("収容位置101 ページ1,2").
std::string PageRange(std::string_view title) {
    const std::size_t close = title.rfind(')');
    const std::size_t open = close == std::string_view::npos ? close : title.rfind('(', close);
    if (open != std::string_view::npos)
        return std::string(title.substr(open + 1, close - open - 1));
    const std::size_t blank = title.find(' ');
    return std::string(blank == std::string_view::npos ? title : title.substr(blank + 1));
}

std::string StartPage() {
    std::string out = Head("データ設定メニュー");
    out +=
        "<h1 style=\"font-size:13pt;margin:0 0 8px 0;border-bottom:2px solid #468\">"
        "データ設定メニュー</h1>\n<table style=\"border-collapse:collapse\">\n";
    for (const qzs::SettingsPageGroup& g : qzs::SettingsPageGroups()) {
        std::string links;
        for (int n = 1; n <= g.count; ++n) {
            const std::string page = std::string(g.prefix) + "_" + Padded(n, 2) + "m.html";
            const std::optional<qzs::SettingsPage> described = qzs::FindSettingsPage(page);
            const std::string title = described ? described->title : page;
            links += "<a href=\"" + page + "\" title=\"" + Escape(title) + "\">" + Padded(n, 2) +
                     " " + Escape(PageRange(title)) + "</a><br>";
        }
        out += Row({Escape(g.title), links});
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& utf8) {
    const std::string text = Utf8ToCp932(utf8);
    if (qzs::base::WriteFileAtomically(path.string(), text) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// An icon file holding the PNG image as it is (an icon may hold a PNG image whole): a header
// saying one image, and its entry with the image's size, depth and place.
std::string IconFromPng(const std::string& png) {
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    // The signature, then the header chunk: length, "IHDR", width and height (big-endian).
    if (png.size() < 24 || !png.starts_with(kSignature) || png.substr(12, 4) != "IHDR") {
        throw std::runtime_error("the icon is no PNG image");
    }
    const auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<std::uint8_t>(png[at + i]);
        return value;
    };
    const std::uint32_t width = big_endian(16);
    const std::uint32_t height = big_endian(20);
    if (width == 0 || height == 0 || width > 256 || height > 256) {
        throw std::runtime_error("the icon is larger than 256 pixels");
    }
    std::string out;
    const auto little_endian = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    little_endian(0, 2);  // reserved
    little_endian(1, 2);  // an icon
    little_endian(1, 2);  // one image
    little_endian(width == 256 ? 0 : width, 1);
    little_endian(height == 256 ? 0 : height, 1);
    little_endian(0, 1);   // no palette
    little_endian(0, 1);   // reserved
    little_endian(1, 2);   // planes
    little_endian(32, 2);  // bits per pixel
    little_endian(static_cast<std::uint32_t>(png.size()), 4);
    little_endian(6 + 16, 4);  // the image follows the header and the one entry
    return out + png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: qzs-gen-pages FOLDER [ICON]\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        PageWriter writer(qzs::BuiltInCommandTable());
        WriteFile(folder / qzs::kSettingsStartPage, StartPage());
        for (const std::string& name : qzs::SettingsPageNames()) {
            const std::optional<qzs::SettingsPage> page = qzs::FindSettingsPage(name);
            if (!page) throw std::runtime_error(name + ": no description");
            WriteFile(folder / name, writer.Page(*page));
        }
        if (argc == 3) {
            std::ifstream in(argv[2], std::ios::binary);
            const std::string png{std::istreambuf_iterator<char>(in), {}};
            if (!in.good() && !in.eof())
                throw std::runtime_error(std::string("cannot read ") + argv[2]);
            const std::filesystem::path icon = folder / "favicon.ico";
            if (qzs::base::WriteFileAtomically(icon.string(), IconFromPng(png)) != 0) {
                throw std::runtime_error("cannot write " + icon.string());
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "qzs-gen-pages: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
