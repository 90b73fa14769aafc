// The temporary folder and the new temporary file: TMPDIR counts only when it names an absolute
// folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/temporary.h"

namespace {

// TMPDIR set (or unset) for one scope, put back after it.
class TmpdirAs {
  public:
    // The old value is copied into old_ before setenv, because the pointer getenv returns may not
    // outlive a later change to TMPDIR.
    explicit TmpdirAs(const char* value) {
        if (const char* old = getenv("TMPDIR")) old_ = old;
        if (value != nullptr) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // An empty old_ means TMPDIR was unset at construction, so it is unset again rather than set
    // to an empty value.
    ~TmpdirAs() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    // A copy would restore TMPDIR a second time on its own destruction, so copying is deleted.
    TmpdirAs(const TmpdirAs&) = delete;
    TmpdirAs& operator=(const TmpdirAs&) = delete;

  private:
    std::optional<std::string> old_;
};

TEST(TemporaryFolder, AbsoluteTmpdirOrTmp) {
    struct Row {
        const char* tmpdir;  // nullptr: unset
        const char* folder;
        const char* why;
    };
    // "./" counts as relative, so it falls back to /tmp. Trailing separators are dropped, but "/"
    // is kept rather than cut to an empty string.
    const Row rows[] = {
        {.tmpdir = nullptr, .folder = "/tmp", .why = "unset"},
        {.tmpdir = "", .folder = "/tmp", .why = "empty"},
        {.tmpdir = "rel/pages", .folder = "/tmp", .why = "relative: wherever the program runs"},
        {.tmpdir = "./", .folder = "/tmp", .why = "the current folder, relatively"},
        {.tmpdir = "/var/spool/qzs", .folder = "/var/spool/qzs", .why = "absolute"},
        {.tmpdir = "/var/spool/qzs//", .folder = "/var/spool/qzs", .why = "separators at the end"},
        {.tmpdir = "/", .folder = "/", .why = "the root stays the root"},
    };
    for (const Row& r : rows) {
        // Made inside the loop, so each row's TMPDIR is put back before the next row sets its own.
        TmpdirAs tmpdir(r.tmpdir);
        EXPECT_EQ(qzs::base::TemporaryFolder(), r.folder) << r.why;
    }
}

TEST(TemporaryFolder, NewFileIsOursAndEmptyInTheFolder) {
    // The test makes its own folder and points TMPDIR at it, so it can check where the new files
    // go and remove them afterwards.
    char pattern[] = "/tmp/qzs-temporary-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    {
        TmpdirAs tmpdir(dir.c_str());
        const std::string first = qzs::base::NewTemporaryFile("KP");
        const std::string second = qzs::base::NewTemporaryFile("KP");
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first, second);
        EXPECT_EQ(std::filesystem::path(first).parent_path(), dir);
        EXPECT_TRUE(std::filesystem::path(first).filename().string().starts_with("KP"));
        // The name is the two-byte prefix plus six more characters, 8 in all.
        EXPECT_EQ(std::filesystem::path(first).filename().string().size(), 2u + 6u);
        struct stat st {};
        ASSERT_EQ(::stat(first.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // The mask keeps only the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "no one else reads what goes into it";
    }
    {
        // A folder that does not exist is not created: the call gives an empty string instead.
        TmpdirAs tmpdir((dir / "missing").c_str());
        EXPECT_EQ(qzs::base::NewTemporaryFile("KP"), "") << "a folder that is not there";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
