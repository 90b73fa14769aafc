// The viewer's password check and print offsets, and the recorded page list with its files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "engine/preview/page_list.h"
#include "engine/preview/viewer_logic.h"

namespace kp::preview {
namespace {

// Answers dialog 119 from a script: each entry an OK with its text, or a cancel (nullopt).
class ScriptedPort : public ViewerDialogPort {
  public:
    // Each AskPassword call takes the front answer. A nullopt answers as a cancel, and an empty
    // queue also answers 2, so a case that asks more often than scripted ends as a cancel instead
    // of crashing.
    std::deque<std::optional<std::u16string>> answers;
    // When set, every call returns -1 before any answer is taken, the way a dialog that cannot be
    // shown would answer.
    bool fail = false;
    // Counts every call, including cancelled and failed ones, so each case can check how many
    // dialogs CheckPassword opened.
    int asked = 0;
    // Warning texts in the order they came; the cases expect all retry warnings first and at most
    // one final warning last.
    std::vector<std::string> warnings;

    // Answers 1 for OK, 2 for cancel and -1 for failure, and writes *typed only on OK.
    int AskPassword(std::u16string* typed) override {
        ++asked;
        if (fail) return -1;
        if (answers.empty()) return 2;
        auto a = answers.front();
        answers.pop_front();
        if (!a) return 2;
        *typed = *a;
        return 1;
    }
    void Warn(const std::string& text, const std::string& caption) override {
        // A warning under any other caption fails the case that raised it.
        EXPECT_EQ(caption, "パスワード入力");
        warnings.push_back(text);
    }
};

TEST(ViewerPassword, Runs) {
    const std::u16string long200(200, u'x');
    std::u16string long200Other = long200;
    // Both strings share their first 150 characters, so the case built from them expects kLocked
    // only if CheckPassword compares past that point.
    long200Other[150] = u'y';  // differs only past the 127th character
    struct Case {
        const char* why;
        std::u16string stored;
        std::vector<std::optional<std::u16string>> answers;
        PasswordOutcome outcome;
        int asked;
        int retries;  // retry warnings before the outcome
        // In "six wrong", the sixth wrong answer brings kPasswordFinal instead of a sixth retry
        // warning and locks; the seventh answer, the right one, is never read, which asked == 6
        // confirms.
        bool final;
    } const cases[] = {
        {"empty stored password: no dialog", u"", {}, PasswordOutcome::kUnlocked, 0, 0, false},
        {"right at once", u"abc", {u"abc"}, PasswordOutcome::kUnlocked, 1, 0, false},
        {"cancel", u"abc", {std::nullopt}, PasswordOutcome::kLocked, 1, 0, false},
        {"wrong then cancel", u"abc", {u"x", std::nullopt}, PasswordOutcome::kLocked, 2, 1, false},
        {"five wrong then right",
         u"abc",
         {u"1", u"2", u"3", u"4", u"5", u"abc"},
         PasswordOutcome::kUnlocked,
         6,
         5,
         false},
        {"six wrong: final warning",
         u"abc",
         {u"1", u"2", u"3", u"4", u"5", u"6", u"abc"},
         PasswordOutcome::kLocked,
         6,
         5,
         true},
        {"200 characters match whole", long200, {long200}, PasswordOutcome::kUnlocked, 1, 0, false},
        {"200 characters differing late",
         long200,
         {long200Other, std::nullopt},
         PasswordOutcome::kLocked,
         2,
         1,
         false},
        {"outside CP932 is not '?'",
         u"p\u00e9",
         {u"p?", u"p\u00e8", u"p\u00e9"},
         PasswordOutcome::kUnlocked,
         3,
         2,
         false},
    };
    // A fresh port per case, so the asked count and the warnings never carry over from the case
    // before.
    for (const Case& c : cases) {
        ScriptedPort port;
        port.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(CheckPassword(c.stored, port), c.outcome) << c.why;
        EXPECT_EQ(port.asked, c.asked) << c.why;
        // For "six wrong: final warning" this is 5 + 1 = 6 warnings.
        const size_t total = size_t(c.retries) + (c.final ? 1 : 0);
        ASSERT_EQ(port.warnings.size(), total) << c.why;
        // Retry warnings are checked at the first retries positions; the final warning, if any, is
        // the one after them.
        for (int i = 0; i < c.retries; ++i) EXPECT_EQ(port.warnings[size_t(i)], kPasswordRetry);
        if (c.final) {
            EXPECT_EQ(port.warnings.back(), kPasswordFinal) << c.why;
        }
    }
    ScriptedPort broken;
    broken.fail = true;
    // The failing dialog ends the check at once with its own outcome; there is no retry or warning
    // for it.
    EXPECT_EQ(CheckPassword(u"abc", broken), PasswordOutcome::kDialogFailed);
}

// The table shows how ParseOffset reads text. Leading blanks are skipped (" 3" gives 3) and
// trailing text is ignored ("7x" gives 7). Text that is not a number, empty text, "inf" and "nan"
// all give 0, while 1e300 is kept as it is.
TEST(ViewerOffsets, ParsedFormattedAndConverted) {
    struct Case {
        const char* text;
        double mm;
        const char* shown;
    } const cases[] = {
        {"10.00", 10.0, "10.00"},  {"abc", 0, "0.00"}, {"-2.5", -2.5, "-2.50"},
        {"1e300", 1e300, nullptr}, {"inf", 0, "0.00"}, {"nan", 0, "0.00"},
        {" 3", 3, "3.00"},         {"7x", 7, "7.00"},  {"", 0, "0.00"},
    };
    for (const Case& c : cases) {
        // Exact double equality holds here because every expected value is either exactly
        // representable or the same literal that is parsed.
        EXPECT_EQ(ParseOffset(c.text), c.mm) << c.text;
        // A null shown text skips the format check; this applies only to 1e300.
        if (c.shown) {
            EXPECT_EQ(FormatOffset(ParseOffset(c.text)), c.shown) << c.text;
        }
    }
    // 10 mm is 1000 × 0.01 mm and 394 × 0.001 inch; not 1000 in every unit.
    EXPECT_EQ(OffsetInReportUnits(10, kUnitHundredthMm, kAxisHorizontal, 0, 0), 1000);
    // 10 mm is 10 / 25.4 = 0.3937 inch, or 393.7 thousandths, and the expected 394 shows the
    // result is rounded to nearest, not truncated.
    EXPECT_EQ(OffsetInReportUnits(10, kUnitThousandthInch, kAxisHorizontal, 0, 0), 394);
    // Within the 32-bit range the move is the report's own conversion of the length, per axis.
    for (double mm : {0.5, 10.0, -3.25, 100.0}) {
        for (int32_t axis : {kAxisVertical, kAxisHorizontal}) {
            for (LengthUnitKind u : {kUnitHundredthMm, kUnitThousandthInch, kUnitCharacterCell}) {
                int32_t expected = 0;
                // The reference is the length times 10000 (10 mm gives 100000), passed through
                // ConvertUnitsOut with the same 6 and 10; up to 1 of rounding difference is
                // allowed.
                ConvertUnitsOut(u, axis, 6, 10, int32_t(mm * 10000), &expected);
                EXPECT_NEAR(OffsetInReportUnits(mm, u, axis, 6, 10), expected, 1) << mm << " " << u;
            }
        }
    }
    // With 0 in the argument where the loop passes 6, the character-cell move is 0 even for 25.4
    // mm.
    EXPECT_EQ(OffsetInReportUnits(25.4, kUnitCharacterCell, kAxisVertical, 0, 10), 0);
    // Huge offsets saturate at the allowed move in every unit.
    for (LengthUnitKind u : {kUnitHundredthMm, kUnitThousandthInch}) {
        // 1e300 mm lies far outside the 32-bit range, so the result clamps to kMaxOffsetMove, and
        // the negative case clamps symmetrically.
        EXPECT_EQ(OffsetInReportUnits(1e300, u, kAxisHorizontal, 0, 0), kMaxOffsetMove);
        EXPECT_EQ(OffsetInReportUnits(-1e300, u, kAxisHorizontal, 0, 0), -kMaxOffsetMove);
    }
    // "inf" parses to 0, so no infinity ever reaches the conversion.
    EXPECT_EQ(OffsetInReportUnits(ParseOffset("inf"), kUnitHundredthMm, kAxisHorizontal, 0, 0), 0);
}

int FilesIn(const std::string& dir) {
    int n = 0;
    // Counts every directory entry; the tests use it to see page files created and deleted.
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

class PageListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/kppagesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // remove_all also takes any page files a failed test left behind.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// The text is captured by value, so the writer stays valid after the caller's string is gone.
PreviewPageList::PageWriter Writes(const std::string& text) {
    return [text](const std::string& path) {
        std::ofstream(path) << text;
        return int32_t(0);
    };
}

TEST_F(PageListTest, RecordsGetAndClear) {
    PreviewPageList list;
    PreviewPageRecord paper;
    int count = 0;
    // Before Open there is no folder to put a page file in, so Record refuses.
    EXPECT_EQ(list.Record(Writes("a"), paper, -1, nullptr, &count), rc::kNotReady);
    ASSERT_EQ(list.Open(dir_), 0);
    paper.paperWidth = 2100;
    ASSERT_EQ(list.Record(Writes("p1"), paper, -1, nullptr, &count), 0);
    EXPECT_EQ(count, 1);
    const std::u16string heading = u"見出し";
    ASSERT_EQ(list.Record(Writes("p2"), paper, 1, &heading, &count), 0);
    EXPECT_EQ(count, 2);
    PreviewPageRecord r;
    // Pages are numbered from 1: index 0 and count + 1 (here 3) are both out of range.
    EXPECT_EQ(list.Get(0, &r), rc::kPageOutOfRange);
    EXPECT_EQ(list.Get(3, &r), rc::kPageOutOfRange);
    ASSERT_EQ(list.Get(1, &r), 0);
    EXPECT_EQ(r.outlineParent, -1);
    // A page recorded without a heading gets "<page number>ページ".
    EXPECT_EQ(r.heading, u"1ページ");
    EXPECT_EQ(r.paperWidth, 2100);
    EXPECT_EQ(std::filesystem::path(r.file).parent_path(), dir_);
    EXPECT_EQ(std::filesystem::path(r.file).filename().string().substr(0, 2), "KP");
    ASSERT_EQ(list.Get(2, &r), 0);
    EXPECT_EQ(r.heading, u"見出し");
    EXPECT_EQ(r.outlineParent, 1);
    // Each recorded page keeps one file in the folder.
    EXPECT_EQ(FilesIn(dir_), 2);
    // Clear deletes the page files along with the records.
    EXPECT_EQ(list.Clear(), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(FilesIn(dir_), 0);
}

TEST_F(PageListTest, AFailedSaveLeavesNoFileAndDroppingTheListDeletesThem) {
    {
        PreviewPageList list;
        ASSERT_EQ(list.Open(dir_), 0);
        int count = 0;
        const auto fails = [](const std::string& path) {
            std::ofstream(path) << "partial";
            // The writer leaves partial content before failing; Record passes the writer's code
            // on, deletes the file and does not count the page.
            return int32_t(-114);
        };
        EXPECT_EQ(list.Record(fails, {}, -1, nullptr, &count), -114);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(FilesIn(dir_), 0);
        // 3000 pages each need a distinct file name; all of them succeed, and the last one gets
        // the default heading numbered 3000.
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(list.Record(Writes("x"), {}, -1, nullptr, &count), 0);
        EXPECT_EQ(count, 3000);
        PreviewPageRecord r;
        ASSERT_EQ(list.Get(3000, &r), 0);
        EXPECT_EQ(r.heading, u"3000ページ");
    }
    // Destroying the list at the end of the scope deletes every page file it kept.
    EXPECT_EQ(FilesIn(dir_), 0);
}

// A writer that takes the new file open gets it empty, for reading and writing, under the name
// the record keeps; a failed one leaves no file either.
TEST_F(PageListTest, TheNewFileIsHandedOverOpen) {
    PreviewPageList list;
    ASSERT_EQ(list.Open(dir_), 0);
    int count = 0;
    std::string named;
    // This kind of writer gets the path together with an open descriptor; it checks that the file
    // is empty and open read-write, writes to it, and closes the descriptor itself.
    const PreviewPageList::PageFileWriter writes = [&](const std::string& path, int fd) {
        named = path;
        struct stat st {};
        const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
        const bool readWrite = (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
        const bool written = write(fd, "page", 4) == 4;
        close(fd);
        return empty && readWrite && written ? int32_t(0) : int32_t(-1);
    };
    ASSERT_EQ(list.Record(writes, {}, -1, nullptr, &count), 0);
    PreviewPageRecord r;
    ASSERT_EQ(list.Get(1, &r), 0);
    // The record keeps the same path that was handed to the writer.
    EXPECT_EQ(r.file, named);
    std::ifstream in(r.file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "page");
    const PreviewPageList::PageFileWriter fails = [](const std::string&, int fd) {
        close(fd);
        return int32_t(-114);
    };
    EXPECT_EQ(list.Record(fails, {}, -1, nullptr, &count), -114);
    EXPECT_EQ(list.Count(), 1);
    // After the failed writer only the first page's file is left in the folder.
    EXPECT_EQ(FilesIn(dir_), 1);
}

TEST_F(PageListTest, NoFolderGivenUsesTmpdir) {
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // The environment is shared by the whole process, so TMPDIR is restored right after Open.
    setenv("TMPDIR", dir_.c_str(), 1);
    PreviewPageList list;
    ASSERT_EQ(list.Open(""), 0);
    EXPECT_EQ(list.Directory(), dir_);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // A folder that does not exist: no name.
    PreviewPageList bad;
    // Open accepts a folder that does not exist; the failure shows only when Record cannot make a
    // file name there.
    ASSERT_EQ(bad.Open(dir_ + "/missing"), 0);
    int count = 0;
    EXPECT_EQ(bad.Record(Writes("x"), {}, -1, nullptr, &count), rc::kPageNoTempName);
}

}  // namespace
}  // namespace kp::preview
