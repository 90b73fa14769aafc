// The phone-book pages: the system book's 12 pages of 50 rows ("16tansyuku_NN") and the
// telephones' books, two telephones a page ("17tel_NN"). While the program checks numbers for
// duplicates, a post to one of them stages its rows in a working copy; the page is committed
// when the answer to that post is readied, and any other page readied discards what is staged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/forms/server_forms.h"

namespace qzs {

enum class PhoneBook { kSystem, kTelephone };

// The book a page shows, by its name.
std::optional<PhoneBook> PhoneBookOfPage(std::string_view path);

// The two digits after the first "_" of the path; 0 when they are not two digits.
int PageNumber(std::string_view path);

// The warning after a post that left a number on two rows: of the system book when the post was
// to its page, otherwise of a telephone's book. Empty when no pair was found.
std::string DuplicateWarning(std::optional<PhoneBook> book, const DuplicateReport& report);

// The arguments of CommitSpeedDialPage: commit 1 stores the staged rows of page `page` of the
// book `kind` (1 the system book, 0 the telephones'); commit 0 discards what is staged.
struct PhoneBookCommit {
    int commit = 0;
    int page = 0;
    int kind = 2;

    bool operator==(const PhoneBookCommit&) const = default;
};

// The page posted last, until a page is readied for an answer.
class PhoneBookPages {
  public:
    // A post to the page at path; answers its book, none for a page of no book.
    std::optional<PhoneBook> Posted(std::string_view path);
    // What readying a page commits, and the post forgotten: the page posted since the last page
    // was readied (none for a number outside its book), else a discard.
    std::optional<PhoneBookCommit> TakeCommit();

  private:
    struct Page {
        PhoneBook book;
        int number;
    };
    std::optional<Page> posted_;
};

}  // namespace qzs
