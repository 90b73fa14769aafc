/*
 * Recognises the two phone-book page families from a posted path and turns the duplicate report
 * into the warning shown after a post. PhoneBookPages holds the book page posted most recently;
 * TakeCommit hands it over once, as CommitSpeedDialPage arguments, and clears it.
 */
#include "settings/forms/phone_book_pages.h"

#include <cstdio>
#include <utility>

#include "settings/forms/form_field.h"

namespace qzs {
namespace {

constexpr int kSystemBookPages = 12;
constexpr int kTelephoneBookPages = 6;

}  // namespace

std::optional<PhoneBook> PhoneBookOfPage(std::string_view path) {
    // The marker may appear anywhere in the path, and the system book is checked first.
    if (path.find("16tansyuku_") != std::string_view::npos) return PhoneBook::kSystem;
    if (path.find("17tel_") != std::string_view::npos) return PhoneBook::kTelephone;
    return std::nullopt;
}

int PageNumber(std::string_view path) {
    const std::size_t underscore = path.find('_');
    // Two characters must follow the underscore: "17tel_03m.html" gives 3, while "x_5" gives 0.
    if (underscore == std::string_view::npos || underscore + 2 >= path.size()) return 0;
    const char a = path[underscore + 1];
    const char b = path[underscore + 2];
    if (!IsDecimalDigit(a) || !IsDecimalDigit(b)) return 0;
    return (a - '0') * 10 + (b - '0');
}

std::string DuplicateWarning(std::optional<PhoneBook> book, const DuplicateReport& report) {
    if (report.count < 1) return {};
    char text[256];
    // A post to a page of no book also takes the per-telephone wording.
    if (book == PhoneBook::kSystem) {
        std::snprintf(text, sizeof text, "短縮番号%03d番と%03d番が重複して登録されています。",
                      report.first, report.second);
    } else {
        std::snprintf(text, sizeof text,
                      "収容位置%03dの短縮番号%03d番と%03d番が重複して登録されています。",
                      report.telephone, report.first, report.second);
    }
    return text;
}

std::optional<PhoneBook> PhoneBookPages::Posted(std::string_view path) {
    const std::optional<PhoneBook> book = PhoneBookOfPage(path);
    // A post to a page of no book leaves the earlier posted page in place.
    if (book) posted_ = Page{*book, PageNumber(path)};
    return book;
}

std::optional<PhoneBookCommit> PhoneBookPages::TakeCommit() {
    // Clearing the post here makes each post commit at most once.
    const std::optional<Page> posted = std::exchange(posted_, std::nullopt);
    // With nothing posted, the default (commit 0, page 0, kind 2) is the discard.
    if (!posted) return PhoneBookCommit{};
    const bool system = posted->book == PhoneBook::kSystem;
    const int pages = system ? kSystemBookPages : kTelephoneBookPages;
    // A page number outside the book, such as 0 from an unparsable path or 13 for the system book,
    // yields no commit at all.
    if (posted->number < 1 || posted->number > pages) return std::nullopt;
    return PhoneBookCommit{.commit = 1, .page = posted->number, .kind = system ? 1 : 0};
}

}  // namespace qzs
