// The whole-file reader: a regular file up to the cap, and at once a refusal for anything else,
// a FIFO with no writer included (it would otherwise be waited on for ever).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/atomic_file.h"
#include "base/whole_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder of its own under /tmp, which TearDown removes with everything in
// it.
class WholeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Mkdtemp rewrites the six X characters in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/qzs-whole-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes the bytes in binary mode, replacing any earlier file of that name. The unnamed stream
    // is closed, and so flushed, at the end of its statement, before the path is returned.
    std::string File(const std::string& name, const std::string& bytes) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir_;
};

TEST_F(WholeFile, RegularFilesUpToTheCap) {
    struct Row {
        const char* why;
        std::string bytes;
        std::size_t limit;
        // The code ReadWholeFile must answer: 0 on success, or an errno value.
        int error;
        // On EFBIG this is limit + 1. For example, 200,000 bytes under a cap of 10 hand back
        // exactly 11.
        std::size_t read;  // bytes handed back
    };
    const Row rows[] = {
        {.why = "under the cap", .bytes = "abc\r\n", .limit = 10, .error = 0, .read = 5},
        {.why = "exactly the cap", .bytes = "0123456789", .limit = 10, .error = 0, .read = 10},
        {.why = "one byte over: read one past the cap, no further",
         .bytes = "0123456789X",
         .limit = 10,
         .error = EFBIG,
         .read = 11},
        {.why = "far over",
         .bytes = std::string(200000, 'x'),
         .limit = 10,
         .error = EFBIG,
         .read = 11},
        {.why = "larger than a read step, no cap",
         .bytes = std::string(200000, 'y'),
         .limit = static_cast<std::size_t>(-1),
         .error = 0,
         .read = 200000},
        {.why = "empty", .bytes = "", .limit = 10, .error = 0, .read = 0},
    };
    for (const Row& row : rows) {
        const std::string path = File("f", row.bytes);
        // Out starts non-empty, so each row shows that the reader replaces its contents rather
        // than appending to them.
        std::string out = "stale";
        EXPECT_EQ(qzs::base::ReadWholeFile(path, row.limit, &out), row.error) << row.why;
        EXPECT_EQ(out.size(), row.read) << row.why;
        // The bytes handed back must be the file's own leading bytes, not merely the right count
        // of them.
        EXPECT_EQ(out, row.bytes.substr(0, row.read)) << row.why;
    }
}

// A file of the kernel's own tells a size of 0 and is read in steps until it ends.
TEST_F(WholeFile, AFileThatTellsNoSizeIsReadToItsEnd) {
    const std::string path = "/proc/version";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // The reference text is read to its end by the standard stream, independently of the reader
    // under test.
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(expected.empty());
    std::string out;
    EXPECT_EQ(qzs::base::ReadWholeFile(path, static_cast<std::size_t>(-1), &out), 0);
    EXPECT_EQ(out, expected);
    // Ten bytes of cap still reads 11 bytes and answers EFBIG, although the file reported no size
    // to check beforehand.
    EXPECT_EQ(qzs::base::ReadWholeFile(path, 10, &out), EFBIG) << "past the cap, told no size";
    EXPECT_EQ(out, expected.substr(0, 11));
}

TEST_F(WholeFile, AnythingElseIsRefusedAtOnce) {
    const std::string fifo = (dir_ / "fifo").string();
    // Mode 0600 with no process opening the write end. An open that waited for a writer would hang
    // the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir_ / "folder").string();
    fs::create_directory(folder);
    const std::string target = File("target", "through the link");
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(target, link);
    std::string out;
    EXPECT_EQ(qzs::base::ReadWholeFile(fifo, 100, &out), qzs::base::kNotRegularFile)
        << "a FIFO without a writer";
    EXPECT_EQ(qzs::base::ReadWholeFile(folder, 100, &out), qzs::base::kNotRegularFile);
    // A missing path answers the open's own error rather than the not-regular refusal.
    EXPECT_EQ(qzs::base::ReadWholeFile((dir_ / "missing").string(), 100, &out), ENOENT);
    // After the three refusals out is still empty, so a refused read hands back no bytes.
    EXPECT_TRUE(out.empty());
    // The link is followed, and the file it points at is judged and read.
    EXPECT_EQ(qzs::base::ReadWholeFile(link, 100, &out), 0) << "a link to a regular file";
    EXPECT_EQ(out, "through the link");
}

}  // namespace
