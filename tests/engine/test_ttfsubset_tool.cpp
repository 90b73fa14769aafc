// qzs-ttfsubset as a shell runs it: the subset it writes is the subsetter's own for the text's
// code units, whether the text comes from a file or a pipe, and a text it cannot take is told
// and writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "container_fixtures.h"
#include "engine/output/ttf_subset.h"
#include "tests/fixtures/fonts/font_test_support.h"

namespace {

using kp::testing::TempDir;

const char* const kTool = QZS_TTFSUBSET_TOOL;

// Runs a shell command; what it printed on either stream comes back, its exit status in status.
std::string RunShell(const std::string& command, int* status) {
    std::string said;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot start " << command;
        return said;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) said.append(buf, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return said;
}

TEST(TtfSubsetTool, TextsFromFilesPipesAndWhatItRefuses) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string font = fonttest::Fixture("qzs-fixture-composite.ttf");
    const std::vector<uint8_t> fontBytes = fonttest::ReadBytes(font);
    fonttest::WriteBytes(dir.File("text.txt"), {'E', 'A', '\r', '\n', 'A', 0xE4, 0xB8, 0x80});
    fonttest::WriteBytes(dir.File("latin1.txt"), {'A', 0xE9});
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    // Odd names for the inputs: a FIFO nobody writes to, a link that leads round in a loop.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(dir.File("loop").c_str(), dir.File("loop").c_str()), 0);

    struct Case {
        std::string command;  // the tool's arguments after the font, or a whole pipeline
        int status;
        std::string said;
        std::u16string codes = {};  // what the subset is made of when the run succeeds
        const char* why;
    };
    const std::string out = dir.File("out.ttf");
    const std::string tool = std::string(kTool) + " " + font + " ";
    const Case cases[] = {
        {.command = tool + dir.File("text.txt") + " " + out,
         .status = 0,
         .said = "3 code units, 1 not in the font: 4E00, ",
         .codes = u"AE\u4E00",
         .why = "line ends left out, each code unit once, the one the font lacks told"},
        {.command = "printf 'TS' | " + tool + "/dev/stdin " + out,
         .status = 0,
         .said = "2 code units, 0 not in the font, ",
         .codes = u"ST",
         .why = "a text from a pipe"},
        {.command = tool + dir.File("folder") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: cannot read " + dir.File("folder") + ": Is a directory\n",
         .why = "a folder for the text (the reader once aborted on it)"},
        {.command = tool + dir.File("fifo") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: " + dir.File("fifo") + " holds no text\n",
         .why = "a FIFO without a writer for the text: read at once, not waited on"},
        {.command = tool + dir.File("loop") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: cannot read " + dir.File("loop") +
                 ": Too many levels of symbolic links\n",
         .why = "a link loop for the text"},
        {.command =
             std::string(kTool) + " " + dir.File("fifo") + " " + dir.File("text.txt") + " " + out,
         .status = 1,
         .said =
             "qzs-ttfsubset: cannot open the font " + dir.File("fifo") + ": not a regular file\n",
         .why = "a FIFO for the font"},
        {.command =
             std::string(kTool) + " " + dir.File("loop") + " " + dir.File("text.txt") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: cannot open the font " + dir.File("loop") +
                 ": Too many levels of symbolic links\n",
         .why = "a link loop for the font"},
        {.command = tool + dir.File("latin1.txt") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: " + dir.File("latin1.txt") + " is not UTF-8\n",
         .why = "a text that is not UTF-8"},
        {.command = tool + dir.File("missing.txt") + " " + out,
         .status = 1,
         .said = "qzs-ttfsubset: cannot read " + dir.File("missing.txt") +
                 ": No such file or directory\n",
         .why = "no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(out.c_str());
        int status = -1;
        const std::string said = RunShell(c.command, &status);
        EXPECT_EQ(status, c.status) << said;
        if (c.status != 0) {
            EXPECT_EQ(said, c.said);
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        std::vector<uint8_t> expected;
        ASSERT_EQ(kp::SubsetSfnt(fontBytes, 0, kp::SubsetKind::kOrdinary, u"EmbedFont0000", true,
                                 c.codes, expected),
                  kp::rc::kOk);
        EXPECT_EQ(said, c.said + std::to_string(expected.size()) + " bytes written\n");
        EXPECT_TRUE(fonttest::ReadBytes(out) == expected) << "the subsetter's bytes";
    }
}

}  // namespace
