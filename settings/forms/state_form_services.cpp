/*
 * Turns the notes a form post leaves into a Shift-JIS block of messages and places that block on
 * the page that answers the post. It also passes the form services on to the functions that work
 * over ProgrammingState. ApplyFormPost collects the notes. FillFormTemplate fills the page and
 * marks each refused field with what was typed, then builds the block from the filled page.
 * PageHeads reads the page's row and column heads, so each line names a field as a screen reader
 * does; without heads, Label names it from its own name. NoteLine words one note, and
 * FormNotesBlock sorts the lines into refused, corrected and changed-elsewhere lists; the
 * duplicate queries read the shared state under its lock.
 */
#include "settings/forms/state_form_services.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "base/cp932.h"
#include "base/strings.h"
#include "programming/state.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/speed_dial.h"

namespace qzs {
namespace {

// The answer's texts are written here in UTF-8 and sent in the page's code page.
std::string Sjis(std::string_view utf8) {
    std::string out;
    // On a failed conversion the UTF-8 text is returned as it is, so the words still appear though
    // unconverted.
    if (!base::Utf8ToCp932(utf8, &out)) return std::string(utf8);
    return out;
}

// A posted value as the page shows it: "&", "<", ">" and '"' as entities, except that a
// character reference the browser made stays one, so that the page shows the character it
// names.
std::string Escaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A reference is kept only when at least one letter or digit follows "&#" and a ';' ends
        // the run: "&#12354;" passes whole, while "&#;" or "&#12" fall through and their '&'
        // becomes an entity.
        if (c == '&' && value.substr(i, 2) == "&#") {
            std::size_t p = i + 2;
            while (p < value.size() && std::isalnum(static_cast<unsigned char>(value[p])) != 0) {
                ++p;
            }
            if (p < value.size() && value[p] == ';' && p > i + 2) {
                out += value.substr(i, p + 1 - i);
                i = p;
                continue;
            }
        }
        // An empty entity means the character needs none and is copied as it is.
        const std::string_view entity = base::HtmlEntity(c);
        if (entity.empty()) {
            out += c;
        } else {
            out += entity;
        }
    }
    return out;
}

// The digits of a name between its delimiters, e.g. "310", "01" of "h310_01n2".
std::vector<std::string_view> NameParts(std::string_view name) {
    std::vector<std::string_view> parts;
    // Starts at 1 to skip the name's kind letter; '_' and 's' separate parts, and the first 'n'
    // ends them, since what follows it is the column. For "h310_01n2", "310" ends at '_', "01"
    // ends at 'n' and the loop stops. Two adjacent delimiters give no empty part.
    std::size_t p = 1;
    while (p < name.size()) {
        const std::size_t q = std::min(name.find_first_of("_sn", p), name.size());
        if (q > p) parts.push_back(name.substr(p, q - p));
        if (q < name.size() && name[q] == 'n') break;
        p = q + 1;
    }
    return parts;
}

// The column of a row's field: the digit after its last "n", or 0.
int Column(std::string_view name) {
    const std::size_t n = name.rfind('n');
    // A name without an 'n', or ending in one, has no column and gives 0; "h310_01n2" gives 2.
    if (n == std::string_view::npos || n + 1 >= name.size()) return 0;
    return name[n + 1] - '0';
}

// Columns 2 and 3 of speed-dial ('s') and telephone ('t') rows are the two name columns of
// kColumns; NoteLine uses this to word length notes in bytes and trimmed-blank notes as trailing
// blanks only.
bool IsNameField(std::string_view name) {
    return (name.starts_with('s') || name.starts_with('t')) &&
           (Column(name) == 2 || Column(name) == 3);
}

// Indexed by Column: 1 to 4 name a phone-book row's columns, and 0 (no column) names none.
constexpr std::string_view kColumns[] = {"", "電話番号", "名前(漢字)", "名前(カナ)", "グループ"};

// How the page labels the field of a name (UTF-8).
std::string Label(std::string_view name) {
    const std::vector<std::string_view> parts = NameParts(name);
    const auto part = [&](std::size_t i) {
        return i < parts.size() ? std::string(parts[i]) : std::string();
    };
    const int column = Column(name);
    const std::string_view column_name =
        column >= 1 && column <= 4 ? kColumns[column] : std::string_view();
    // The first letter picks the wording: 'h' a command with its keys, 's' a system speed-dial
    // row, 't' a telephone's speed-dial row, 'i' a button; any other name, or a button name whose
    // parts do not fit, is shown as it stands.
    switch (name.empty() ? ' ' : name[0]) {
        case 'h': {
            std::string label = "*" + part(0);
            for (std::size_t i = 1; i < parts.size(); ++i) label += " " + part(i);
            // Column 1 is the command's first field and gets no mark; only a later field is named
            // by its place.
            if (column > 1) label += "（" + std::to_string(column) + "番目の欄）";
            return label;
        }
        case 's':
            return "短縮番号" + part(0) + " " + std::string(column_name);
        case 't':
            return "収容位置" + part(0) + " 短縮番号" + part(1) + " " + std::string(column_name);
        case 'i':
            // For "i92" and "i14" names the first part is the "92" or "14" itself, so the
            // telephone is part 1 and the button part 2; a paged button's three digits split as
            // one page digit and two button digits, "305" as page 3, button 05.
            if (name.starts_with("i92")) return "収容位置" + part(1) + " ボタン" + part(2);
            if (name.starts_with("i14") && part(2).size() == 3) {
                return "収容位置" + part(1) + " ページ" + part(2).substr(0, 1) + " ボタン" +
                       part(2).substr(1);
            }
            return std::string(name);
        default:
            return std::string(name);
    }
}

}  // namespace

PageHeads::PageHeads(std::string_view page) : page_(page) {
    // Each id attribute maps its id to the text between the end of that tag and the next '<', the
    // element's leading text. A repeated id keeps its first text, since emplace does not
    // overwrite. The scan stops at an id with no closing quote or no tag end.
    for (std::size_t at = page.find(" id=\""); at != std::string_view::npos;
         at = page.find(" id=\"", at + 1)) {
        const std::size_t begin = at + 5;
        const std::size_t quote = page.find('"', begin);
        const std::size_t open = quote == std::string_view::npos ? quote : page.find('>', quote);
        if (open == std::string_view::npos) break;
        // A text running to the page's end is cut there.
        const std::size_t close = std::min(page.find('<', open), page.size());
        texts_.emplace(page.substr(begin, quote - begin), page.substr(open + 1, close - open - 1));
    }
}

std::string PageHeads::Of(std::string_view field, bool row_only) const {
    // Only the first control carrying this name is read, so controls that share a name, such as a
    // radio pair, get the heads of the first one.
    const std::string key = "name=\"" + std::string(field) + "\"";
    const std::size_t at = page_.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t end = std::min(page_.find('>', at), page_.size());
    const std::string_view tag = page_.substr(at, end - at);
    static constexpr std::string_view kBy = "aria-labelledby=\"";
    const std::size_t by = tag.find(kBy);
    if (by == std::string_view::npos) return {};
    const std::size_t from = by + kBy.size();
    const std::string_view ids = tag.substr(from, tag.find('"', from) - from);
    // The value column of a command's rows only says "設定値"; a radio button's own label (its
    // last head) is no name of the setting.
    static const std::string kValueHead = Sjis("設定値");
    // A radio button is recognised only when "type=\"radio\"" appears in its tag between the '<'
    // and the name attribute.
    const bool radio =
        page_.substr(page_.rfind('<', at), at - page_.rfind('<', at)).find("type=\"radio\"") !=
        std::string_view::npos;
    std::string out;
    std::size_t p = 0;
    for (int count = 0; p < ids.size(); ++count) {
        const std::size_t q = std::min(ids.find(' ', p), ids.size());
        const std::string_view id = ids.substr(p, q - p);
        p = q + 1;
        // For a group or a radio button only the first id, the row's head, is used. Other controls
        // join every listed head in order, skipping unknown ids, empty texts and the value
        // column's head.
        if ((row_only || radio) && count > 0) break;
        const auto it = texts_.find(id);
        if (it == texts_.end() || it->second.empty() || it->second == kValueHead) continue;
        if (!out.empty()) out += ' ';
        out += it->second;
    }
    return out;
}

namespace {

std::string_view TitleOf(const std::vector<std::pair<std::string, std::string>>& titles,
                         std::string_view name) {
    // Linear search by field name; a field without a title gives an empty view, which NoteLine
    // reads as no title at all.
    for (const auto& [n, t] : titles) {
        if (n == name) return t;
    }
    return {};
}

// One line of the block, in Shift-JIS: with the posted texts escaped for the page (html), or as
// they stand.
std::string NoteLine(const FormNote& note, std::string_view title, std::string_view heads,
                     bool html) {
    // The field as the page heads its row and column; a group by its row alone. Without the
    // page, from its name.
    const std::string_view field =
        note.group ? std::string_view(note.field).substr(0, note.field.rfind('n'))
                   : std::string_view(note.field);
    // Heads from the page are already Shift-JIS, while Label's text is UTF-8 and must be
    // converted; only the posted value and detail are escaped for html.
    const std::string label = (heads.empty() ? Sjis(Label(field)) : std::string(heads)) + ": ";
    const std::string value = html ? Escaped(note.value) : note.value;
    const std::string detail = html ? Escaped(note.detail) : note.detail;
    // What the field takes: the values its title names in brackets ("2桁の数字（01～18）"
    // gives "（01～18）"), else the whole title.
    std::string takes;
    if (!title.empty()) {
        const std::string open = Sjis("（");
        const std::string close = Sjis("）");
        // "（" and "）" are two bytes each in Shift-JIS, so to + 2 keeps the closing bracket. The
        // last opening bracket is used, so a title with several bracketed parts gives its final
        // one. A title without a closed bracket is wrapped whole in brackets.
        const std::size_t from = title.rfind(open);
        const std::size_t to = from == std::string_view::npos ? from : title.find(close, from);
        takes = to != std::string_view::npos ? std::string(title.substr(from, to + 2 - from))
                                             : open + std::string(title) + close;
    }
    const bool name = IsNameField(note.field);
    switch (note.kind) {
        case FormNoteKind::kRejected:
            // A button's refusal says what its kind takes.
            if (!note.detail.empty())
                return label + value + Sjis(" は設定できません（") + detail + Sjis("）");
            return label + value + Sjis(" は設定できません") + takes;
        case FormNoteKind::kTooLong:
            // detail here is the limit, put in unescaped before conversion; a name column counts
            // Shift-JIS bytes, every other field counts characters.
            if (name) {
                return label + value +
                       Sjis(" は長すぎるため設定できません（" + note.detail +
                            "バイトまで：全角10文字／半角20文字）");
            }
            return label + value +
                   Sjis(" は長すぎるため設定できません（" + note.detail + "文字まで）");
        case FormNoteKind::kTooShort:
            // detail is the number of digits the field needs.
            return label + value +
                   Sjis(" は設定できません（" + note.detail + "桁すべてを入力してください）");
        case FormNoteKind::kCharacterReference:
            return label + Sjis("「") + detail +
                   Sjis("」はShift_JISにない文字のため設定できません");
        case FormNoteKind::kNotShiftJis:
            return label + Sjis("Shift_JISの文字でない値は設定できません");
        case FormNoteKind::kNameCharacter:
            return label + value + Sjis(" は設定できません（「") + detail +
                   Sjis("」は名前に使えません）");
        case FormNoteKind::kWideInKana:
            return label + value + Sjis(" は設定できません（「") + detail +
                   Sjis("」は全角です。カナ名は半角カナで入力してください）");
        case FormNoteKind::kNumberCharacter:
            return label + value + Sjis(" は設定できません（「") + detail +
                   Sjis("」は電話番号に使えません。使えるのは 0～9 * # P - M です）");
        case FormNoteKind::kFullWidthDigits:
            // value is the full-width digits as posted and detail the half-width digits that were
            // stored.
            return label + Sjis("全角数字 ") + value + Sjis(" を半角数字 ") + detail +
                   Sjis(" として設定しました");
        case FormNoteKind::kZeroPadded:
            return label + value + Sjis(" を ") + detail +
                   Sjis(" として設定しました（先頭に0を補いました）");
        case FormNoteKind::kDottedAddress:
        case FormNoteKind::kStoredAs:
            return label + value + Sjis(" を ") + detail + Sjis(" として設定しました");
        case FormNoteKind::kEmpty:
            return label + Sjis("空欄は設定できません") + takes;
        case FormNoteKind::kBlankInside:
            return label + Sjis("「") + value +
                   Sjis("」は設定できません（数字の間に空白は入れられません）") + takes;
        case FormNoteKind::kIncomplete:
            return label + value + Sjis(" は設定できません（入力が完了していません）") + takes;
        case FormNoteKind::kRowNotStored: {
            // detail lists the missing columns as digits: "23" gives 名前(漢字)、名前(カナ). Digits outside
            // 1-4 are skipped.
            std::string columns;
            for (std::size_t p = 0; p < note.detail.size(); ++p) {
                const int c = note.detail[p] - '0';
                if (c < 1 || c > 4) continue;
                if (!columns.empty()) columns += "、";
                columns += kColumns[c];
            }
            return label + Sjis("この行は設定されていません（" + columns + "の欄がありません）");
        }
        case FormNoteKind::kBlanksTrimmed:
            return label + Sjis("「") + value + Sjis("」を ") + detail +
                   Sjis(name ? " として設定しました（後ろの空白を除きました）"
                             : " として設定しました（前後の空白を除きました）");
        case FormNoteKind::kChangedSince:
            // As the line says, detail is what the setting had been changed to after the page was
            // opened, and value is the posted value that was set; either one, when empty, shows as
            // 空欄.
            return label + Sjis("ページを開いた後に ") +
                   (note.detail.empty() ? Sjis("空欄") : detail) + Sjis(" に変更されていました。") +
                   (note.value.empty() ? Sjis("空欄") : value) + Sjis(" を設定しました。");
    }
    // Reached only for a kind the switch does not list, which shows as the label and value alone.
    return label + value;
}

}  // namespace

std::string FormNoteTitle(const FormNote& note,
                          const std::function<std::string_view(std::string_view)>& title_of) {
    // A single field, or a note with no boxes, takes its own title; a row of several fields joins
    // its boxes' titles with "、", leaving out boxes without one.
    if (note.boxes.size() < 2) return std::string(title_of(note.field));
    // A row's fields each say what they take, in the row's order.
    std::string out;
    for (const FormBox& box : note.boxes) {
        const std::string_view title = title_of(box.field);
        if (title.empty()) continue;
        if (!out.empty()) out += Sjis("、");
        out += title;
    }
    return out;
}

std::string FormNoteText(const FormNote& note, std::string_view title, std::string_view heads) {
    return NoteLine(note, title, heads, false);
}

std::string FormNotesBlock(const std::vector<FormNote>& notes,
                           const std::vector<std::pair<std::string, std::string>>& titles,
                           const PageHeads& heads) {
    if (notes.empty()) return {};
    std::string refused;
    std::string changed;
    std::string replaced;
    for (const FormNote& note : notes) {
        // Each note goes to one list, checked in this order, so a refused note never lands among
        // the changed ones. The lists become the block's three sections, each left out when empty.
        std::string& list = note.Refused()                             ? refused
                            : note.kind == FormNoteKind::kChangedSince ? replaced
                                                                       : changed;
        list +=
            "<li>" +
            NoteLine(note,
                     FormNoteTitle(note, [&](std::string_view f) { return TitleOf(titles, f); }),
                     heads.Of(note.field, note.group), true) +
            "</li>\n";
    }
    // The block is an alert that takes focus, so a screen reader announces it when the page loads.
    std::string out =
        "<div id=\"notes\" role=\"alert\" tabindex=\"-1\" autofocus style=\"border:2px solid "
        "#c00;background:#fff4f4;"
        "padding:4px 10px;margin:0 0 8px 0\">\n";
    if (!refused.empty()) {
        out += "<p style=\"margin:2px 0;font-weight:bold;color:#a00\">" +
               Sjis("次の値は設定されていません。赤枠の欄は今の設定値を表示しています。") +
               "</p>\n<ul style=\"margin:2px 0\">\n" + refused + "</ul>\n";
    }
    if (!changed.empty()) {
        out += "<p style=\"margin:2px 0;font-weight:bold\">" +
               Sjis("次の値は直して設定しました。") + "</p>\n<ul style=\"margin:2px 0\">\n" +
               changed + "</ul>\n";
    }
    if (!replaced.empty()) {
        out += "<p style=\"margin:2px 0;font-weight:bold\">" +
               Sjis("次の値はページを開いた後にほかで変更されていました。") +
               "</p>\n<ul style=\"margin:2px 0\">\n" + replaced + "</ul>\n";
    }
    return out + "</div>\n";
}

std::vector<FormNote> StateFormServices::ApplyFormPost(const FormFields& fields) {
    // The return value only repeats that a button was refused, which the notes name.
    std::vector<FormNote> notes;
    (void)qzs::ApplyFormPost(state_, fields, &notes);
    return notes;
}

DuplicateReport StateFormServices::Duplicates() {
    // The count and the first pair are read together under the application lock.
    ApplicationLock::Guard guard(state_.lock);
    const DuplicateSpeedDialList& list = state_.duplicate_speed_dial_list;
    DuplicateReport report;
    report.count = list.count;
    // With no duplicates only count is set; first, second and telephone keep the report's
    // defaults. Otherwise entries[0] is the first pair.
    if (list.count > 0) {
        report.first = list.entries[0][0];
        report.second = list.entries[0][1];
        report.telephone = list.telephone;
    }
    return report;
}

int StateFormServices::DuplicateCheckFlag() {
    ApplicationLock::Guard guard(state_.lock);
    return state_.duplicate_check_flag;
}

void StateFormServices::CommitSpeedDialPage(int flag, int page, int scope) {
    qzs::CommitSpeedDialPage(state_, flag, page, scope);
}

void StateFormServices::FillFormTemplate(const FormTemplate& form,
                                         const std::vector<FormNote>& notes, std::string& out) {
    // The page is appended to out, which may already hold text; every search below starts at start
    // so it sees only this page.
    const std::size_t start = out.size();
    // Every page the browser gets carries the values it was filled with, for its post.
    FormMarks marks;
    marks.twins = true;
    bool refused = false;
    for (const FormNote& note : notes) {
        if (!note.Refused()) continue;
        refused = true;
        // Each box of a refused group, or the refused field, shows again what was typed in it.
        if (note.boxes.empty()) {
            marks.names.emplace_back(note.field);
            marks.typed.emplace_back(note.field, note.value);
        }
        for (const FormBox& box : note.boxes) {
            marks.names.emplace_back(box.field);
            marks.typed.emplace_back(box.field, box.typed);
        }
    }
    qzs::FillFormTemplate(state_, form, out, marks);
    // Without notes the page is left as filled, with no block and no changed title.
    if (notes.empty()) return;
    // The title is what a screen reader says first of the answer, and what a tab shows.
    if (refused) {
        const std::size_t title = out.find("<title>", start);
        if (title != std::string::npos) {
            // 7 is the length of "<title>", so the prefix goes at the start of the title's text.
            out.insert(title + 7, Sjis("設定できなかった値があります - "));
        }
    }
    // The block goes above the form, where the page is read first; a page without a form gets
    // it after its body's tag, or at its start.
    std::size_t at = out.find("<form", start);
    if (at == std::string::npos) {
        const std::size_t body = out.find("<body", start);
        const std::size_t close = body == std::string::npos ? body : out.find('>', body);
        at = close == std::string::npos ? start : close + 1;
    }
    // The block is finished before the insert below, because PageHeads holds views into out that
    // inserting could move; marks.titles is read only after the fill.
    const std::string block =
        FormNotesBlock(notes, marks.titles, PageHeads(std::string_view(out).substr(start)));
    out.insert(at, block);
}

}  // namespace qzs
