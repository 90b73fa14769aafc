// The phone-book pages' rules as the server reaches them: which page belongs to which book, what
// readying a page commits of the rows a post staged, and the duplicate warning's words.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/forms/phone_book_pages.h"
#include "settings/forms/server_forms.h"

namespace qzs {
namespace {

// Each path maps to a book by its prefix alone, even with nothing after the underscore. The page
// number is read only from two digits before "m.html": "_07m" gives 7, while "_7m" and a name with
// no page give 0. A page of no book still has its number.
TEST(PhoneBookPages, PagesAreKnownByTheirNames) {
    const struct Row {
        const char* path;
        std::optional<PhoneBook> book;
        int number;
    } rows[] = {
        {.path = "/16tansyuku_07m.html", .book = PhoneBook::kSystem, .number = 7},
        {.path = "/16tansyuku_12m.html", .book = PhoneBook::kSystem, .number = 12},
        {.path = "/16tansyuku_7m.html", .book = PhoneBook::kSystem, .number = 0},
        {.path = "/17tel_02m.html", .book = PhoneBook::kTelephone, .number = 2},
        {.path = "/01hosyu_01m.html", .book = std::nullopt, .number = 1},
        {.path = "/01hosyu.html", .book = std::nullopt, .number = 0},
        {.path = "/16tansyuku_", .book = PhoneBook::kSystem, .number = 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PhoneBookOfPage(row.path), row.book) << row.path;
        EXPECT_EQ(PageNumber(row.path), row.number) << row.path;
    }
}

// The image's services as the pages call them: each commit recorded, the rest answered as set.
class RecordingServices : public FormServices {
  public:
    // Returned as DuplicateCheckFlag. Steps of kind kStaging set it to 0 for nothing staged or 1
    // for staged rows; the pages pass it on as the commit's first number.
    int check_flag = 1;
    DuplicateReport duplicates;
    // One entry per CommitSpeedDialPage call, written as "flag,page,scope", in call order.
    std::vector<std::string> commits;
    // Counted so the test can check that readying a page without an output string never fills the
    // template.
    int fills = 0;

    std::vector<FormNote> ApplyFormPost(const FormFields& /*fields*/) override { return {}; }
    DuplicateReport Duplicates() override { return duplicates; }
    int DuplicateCheckFlag() override { return check_flag; }
    void CommitSpeedDialPage(int flag, int page, int scope) override {
        commits.push_back(std::to_string(flag) + "," + std::to_string(page) + "," +
                          std::to_string(scope));
    }
    void FillFormTemplate(const FormTemplate& /*form*/, const std::vector<FormNote>& /*notes*/,
                          std::string& out) override {
        ++fills;
        out += "filled";
    }
};

// One request's part: a post to a page, a page filled or only readied (the answer to a post
// stored whole is a redirect), or staging turned on or off.
struct Step {
    // kPost posts to path, kFill fills it into a string and kReady fills with a null output.
    // kStaging only sets check_flag from flag.
    enum Kind { kPost, kFill, kReady, kStaging } kind;
    const char* path = "";
    int flag = 1;
};

// In the rows, a book page commits as "1,page,scope", with scope 1 for the system book and 0 for
// the telephone book. A fill with no page posted since the last commit gives "0,0,2". Pages past
// their book's range, such as telephone page 7, commit nothing.
TEST(PhoneBookPages, ReadyingAPageCommitsThePagePostedSinceTheLastOne) {
    const struct Row {
        const char* why;
        std::vector<Step> steps;
        std::vector<std::string> commits;
    } rows[] = {
        {.why = "a system page posted, then answered with its page",
         .steps = {{Step::kPost, "/16tansyuku_01m.html"}, {Step::kFill, "/16tansyuku_01m.html"}},
         .commits = {"1,1,1"}},
        {.why = "a telephone page posted and stored whole: readied without a fill",
         .steps = {{Step::kPost, "/17tel_02m.html"}, {Step::kReady, "/17tel_02m.html"}},
         .commits = {"1,2,0"}},
        {.why = "a page filled with nothing posted discards what is staged",
         .steps = {{Step::kFill, "/16tansyuku_01m.html"}},
         .commits = {"0,0,2"}},
        {.why = "the post is forgotten once its page is readied",
         .steps = {{Step::kPost, "/16tansyuku_03m.html"},
                   {Step::kReady, "/16tansyuku_03m.html"},
                   {Step::kFill, "/16tansyuku_03m.html"}},
         .commits = {"1,3,1", "0,0,2"}},
        {.why = "a post to a page of no book",
         .steps = {{Step::kPost, "/01hosyu_01m.html"}, {Step::kFill, "/01hosyu_01m.html"}},
         .commits = {"0,0,2"}},
        {.why = "a page number past its book commits nothing",
         .steps = {{Step::kPost, "/17tel_07m.html"}, {Step::kFill, "/17tel_07m.html"}},
         .commits = {}},
        {.why = "the page posted is committed, not the next page filled (its page went unanswered)",
         .steps = {{Step::kPost, "/16tansyuku_01m.html"}, {Step::kFill, "/01hosyu_02m.html"}},
         .commits = {"1,1,1"}},
        {.why = "nothing is committed while nothing is staged",
         .steps = {{Step::kStaging, "", 0},
                   {Step::kPost, "/16tansyuku_01m.html"},
                   {Step::kFill, "/16tansyuku_01m.html"}},
         .commits = {}},
        {.why = "a post made while nothing was staged is not committed once staging is on",
         .steps = {{Step::kStaging, "", 0},
                   {Step::kPost, "/16tansyuku_01m.html"},
                   {Step::kFill, "/16tansyuku_01m.html"},
                   {Step::kStaging, "", 1},
                   {Step::kFill, "/16tansyuku_01m.html"}},
         .commits = {"0,0,2"}},
    };
    const FormTemplate form("<form></form>");
    for (const Row& row : rows) {
        RecordingServices services;
        // A fresh forms object per row, so the page remembered from one row's post can't reach the
        // next row.
        const std::unique_ptr<ServerForms> forms = MakeServerForms(services);
        std::string out;
        int fills = 0;
        for (const Step& step : row.steps) {
            switch (step.kind) {
                case Step::kPost: {
                    // The posted fields don't matter here; only the path posted and the later fill
                    // decide the commit.
                    const std::optional<FormFields> fields = FormFields::Split("h002=0");
                    ASSERT_TRUE(fields);
                    // Every post stored whole is answered with a redirect, so the page is readied
                    // next rather than filled.
                    EXPECT_TRUE(forms->AnswerPost(step.path, *fields).redirect) << row.why;
                    break;
                }
                case Step::kFill:
                    forms->FillPage(step.path, form, {}, &out);
                    ++fills;
                    break;
                case Step::kReady:
                    // A null output readies the page: it commits what the post staged, yet
                    // FillFormTemplate must not run, as the fills check below requires.
                    forms->FillPage(step.path, form, {}, nullptr);
                    break;
                case Step::kStaging:
                    // Staging takes effect at the next fill. A post made while the flag was 0 is
                    // not remembered, so turning it on later only discards.
                    services.check_flag = step.flag;
                    break;
            }
        }
        EXPECT_EQ(services.commits, row.commits) << row.why;
        // Matches the kFill steps one for one, so kReady steps add no fill.
        EXPECT_EQ(services.fills, fills) << row.why;
    }
}

// The warning gives each number padded to three digits (7 becomes "007"). It takes the telephone
// wording whenever the report names a telephone, whatever page was posted. An empty report gives
// an empty warning.
TEST(PhoneBookPages, ThePostNamesTheDuplicateOfItsBook) {
    const struct Row {
        const char* path;
        DuplicateReport duplicates;
        const char* warning;
    } rows[] = {
        {.path = "/16tansyuku_01m.html",
         .duplicates = {.count = 1, .first = 7, .second = 102},
         .warning = "短縮番号007番と102番が重複して登録されています。"},
        {.path = "/17tel_02m.html",
         .duplicates = {.count = 2, .first = 981, .second = 985, .telephone = 103},
         .warning = "収容位置103の短縮番号981番と985番が重複して登録されています。"},
        // A post to another page that leaves a pair of a telephone's book is told as one.
        {.path = "/01hosyu_01m.html",
         .duplicates = {.count = 1, .first = 980, .second = 981, .telephone = 101},
         .warning = "収容位置101の短縮番号980番と981番が重複して登録されています。"},
        {.path = "/16tansyuku_01m.html", .duplicates = {}, .warning = ""},
    };
    for (const Row& row : rows) {
        RecordingServices services;
        services.duplicates = row.duplicates;
        const std::unique_ptr<ServerForms> forms = MakeServerForms(services);
        // Any field will do. The warning comes from the services' Duplicates report, not from what
        // is posted.
        const std::optional<FormFields> fields = FormFields::Split("s000n1=1");
        ASSERT_TRUE(fields);
        EXPECT_EQ(forms->AnswerPost(row.path, *fields).duplicate_warning, row.warning) << row.path;
    }
}

}  // namespace
}  // namespace qzs
