// The keypad console's line forms and its refusals, run as the program itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ConsoleRun {
    int status = -1;
    std::string out;
    std::string err;
};

ConsoleRun Console(const std::string& input, const std::string& arguments = "",
                   const fs::path& directory = {}) {
    // Tests run side by side, here and in other builds: each run has a folder of its own.
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("qzs_keypad_console_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "in.txt", std::ios::binary) << input;
    // Every run is bounded: one that hangs ends with timeout's status 124.
    const std::string command =
        (directory.empty() ? std::string() : "cd '" + directory.string() + "' && ") +
        "timeout 60 '" + QZS_KEYPAD + "' " + arguments + " <'" + (folder / "in.txt").string() +
        "' >'" + (folder / "out.txt").string() + "' 2>'" + (folder / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    ConsoleRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(folder / "out.txt");
    run.err = ReadFile(folder / "err.txt");
    fs::remove_all(folder);
    return run;
}

TEST(KeypadConsole, PostAndFillLines) {
    const fs::path page = fs::path(::testing::TempDir()) /
                          ("qzs_console_page_" + std::to_string(::getpid()) + ".html");
    fs::remove(page);
    const ConsoleRun run = Console(
        "POST h002=0&h155=05\n*002#\nPOST\nPOST i14_101_905n1=E_5\nFILL 02system_01m.html " +
        page.string() + "\n");
    // The refused button is named and the console goes on to the page.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qzs-keypad: line 4: 収容位置101 ページ9 ボタン05: E_5 は設定できません\n");
    const std::string page_text = ReadFile(page);
    EXPECT_EQ(run.out,
              "POST=2\n002=0c\nPOST=0\nPOST=-1\nFILL=" + std::to_string(page_text.size()) + "\n");
    EXPECT_NE(page_text.find("</html>"), std::string::npos);
    EXPECT_FALSE(fs::exists(page.string() + ".tmp"));
    fs::remove(page);
}

// A page is named with or without ".html"; a FILL that is refused says why on its line and the
// console goes on: the lines after it answer and --save still saves, the exit status says 2.
TEST(KeypadConsole, FillTakesAPageWithoutItsSuffixAndARefusedOneGoesOn) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qzs_console_fill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const ConsoleRun run =
        Console("FILL 02system_01m " + (dir / "a.html").string() + "\nFILL 99none_01m " +
                    (dir / "b.html").string() + "\nPOST h002=0\n*002#\n",
                "--save '" + (dir / "saved.qzdat").string() + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.starts_with("FILL=")) << run.out;
    EXPECT_TRUE(run.out.ends_with("\nPOST=1\n002=0c\n")) << run.out;
    EXPECT_EQ(run.err, "qzs-keypad: line 2: FILL: no settings page 99none_01m\n");
    EXPECT_NE(ReadFile(dir / "a.html").find("</html>"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "b.html"));
    EXPECT_TRUE(fs::exists(dir / "saved.qzdat"));
    fs::remove_all(dir);
}

// A posted value the image did not take is named on stderr as the page names it, one line per
// value, with the posted text as typed (no page markup); the lines after the post still run,
// --save still saves, and the console ends with status 2. A value stored in another form is no
// refusal.
TEST(KeypadConsole, AValueAPostDidNotStoreIsNamedAndTheConsoleGoesOn) {
    const std::string eleven_kanji = [] {
        std::string out;
        for (int i = 0; i < 11; ++i) out += "%88%9F";
        return out;
    }();
    struct Post {
        const char* why;
        std::string input;
        const char* out;
        const char* err;
        int status;
    };
    const Post cases[] = {
        {.why = "out of range, with what the field takes",
         .input = "POST h094=9\n*094#\n",
         .out = "POST=1\n094=1c\n",
         .err = "qzs-keypad: line 1: *094: 9 は設定できません（0～3）\n",
         .status = 2},
        {.why = "a name of 22 bytes, in the console's UTF-8",
         .input = "*002#\nPOST s001n1=&s001n2=" + eleven_kanji + "&s001n3=&s001n4=01\n",
         .out = "002=1c\nPOST=1\n",
         .err = "qzs-keypad: line 2: 短縮001 名前(漢字): 亜亜亜亜亜亜亜亜亜亜亜 "
                "は長すぎるため設定できません（20バイトまで：全角10文字／半角20文字）\n",
         .status = 2},
        {.why = "a character a name cannot hold, as typed",
         .input = "POST s001n1=&s001n2=a%3Cb&s001n3=&s001n4=01\n",
         .out = "POST=1\n",
         .err = "qzs-keypad: line 1: 短縮001 名前(漢字): a<b は設定できません"
                "（「<」は名前に使えません）\n",
         .status = 2},
        {.why = "two refusals of one post, and the lines after it",
         .input = "POST h094=9&h002=0&i14_101_905n1=E_5\nPOST h155=05\n*002#\n*155#\n",
         .out = "POST=-1\nPOST=1\n002=0c\n155=05c\n",
         .err = "qzs-keypad: line 1: *094: 9 は設定できません（0～3）\n"
                "qzs-keypad: line 1: 収容位置101 ページ9 ボタン05: E_5 は設定できません\n",
         .status = 2},
        {.why = "a phone-book row without its group field stores nothing",
         .input = "POST s000n1=0312345678&s000n2=ABCDEF&s000n3=%B1%B2\n",
         .out = "POST=3\n",
         .err = "qzs-keypad: line 1: 短縮000: "
                "この行は設定されていません（グループの欄がありません）\n",
         .status = 2},
        {.why = "with its group field it is stored",
         .input = "POST s000n1=0312345678&s000n2=ABCDEF&s000n3=%B1%B2&s000n4=02\n",
         .out = "POST=1\n",
         .err = "",
         .status = 0},
        {.why = "a short number stored with its zeros",
         .input = "POST h087=5\n*087#\n",
         .out = "POST=1\n087=05c\n",
         .err = "",
         .status = 0},
    };
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qzs_console_post_" + std::to_string(::getpid()));
    for (const Post& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const ConsoleRun run = Console(c.input, "--save '" + (dir / "saved.qzdat").string() + "'");
        EXPECT_EQ(run.status, c.status) << c.why;
        EXPECT_EQ(run.out, c.out) << c.why;
        EXPECT_EQ(run.err, c.err) << c.why;
        EXPECT_TRUE(fs::exists(dir / "saved.qzdat")) << c.why;
    }
    fs::remove_all(dir);
}

struct Refusal {
    const char* why;
    const char* input;
    const char* arguments;
    const char* out;  // what was written before the refusal
    const char* err;  // the start of the message
};

TEST(KeypadConsole, MalformedLinesAndOptionsAreRefused) {
    const Refusal cases[] = {
        {"an address that is no address", "*002#\n@3.x\n*002#\n", "", "002=1c\n",
         "qzs-keypad: line 2: expected @B.O or @B.O&MM: @3.x"},
        {"a mask of three digits", "\n@3.21&100\n", "", "",
         "qzs-keypad: line 2: expected @B.O or @B.O&MM: @3.21&100"},
        {"a FILL without its file", "FILL 02system_01m.html\n", "", "",
         "qzs-keypad: line 1: FILL needs a page and a file"},
        {"a FILL alone", "FILL\n", "", "", "qzs-keypad: line 1: FILL needs a page and a file"},
        {"an unknown page", "FILL 99none_01m.html x.html\n", "", "",
         "qzs-keypad: line 1: FILL: no settings page 99none_01m.html"},
        {"a page name that climbs out", "FILL ../keypad.cpp x.html\n", "", "",
         "qzs-keypad: line 1: FILL: no settings page ../keypad.cpp"},
        {"a file that cannot be written", "FILL 01hosyu.html /nonexistent/dir/x.html\n", "", "",
         "qzs-keypad: line 1: FILL: cannot write /nonexistent/dir/x.html"},
        {"an unknown option", "*002#\n", "--frobnicate", "",
         "qzs-keypad: unknown option --frobnicate"},
    };
    for (const Refusal& c : cases) {
        const ConsoleRun run = Console(c.input, c.arguments);
        EXPECT_EQ(run.status, 2) << c.why;
        EXPECT_EQ(run.out, c.out) << c.why;
        EXPECT_TRUE(run.err.starts_with(c.err)) << c.why << ": " << run.err;
    }
}

// An address that does not exist is no malformed line: it answers its error and goes on.
TEST(KeypadConsole, AMissingAddressIsAnAnswer) {
    const ConsoleRun run = Console("@180.0\n@3.21&10\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "error: no block 180\n3.21&10=10\n");
}

// A save onto what is not a regular file exits 1 with the reason and leaves it as it was: a
// reader waiting on a FIFO receives nothing.
TEST(KeypadConsole, SavesOverOddTargetsAreRefused) {
    enum class Make { kFifo, kCharDevice, kLinkToFifo };
    struct Case {
        const char* what;
        const char* option;
        Make make;
    };
    const Case cases[] = {
        {.what = "data-setting file on a FIFO", .option = "--save", .make = Make::kFifo},
        {.what = "key-sheet file on a device node",
         .option = "--save-keys",
         .make = Make::kCharDevice},
        {.what = "data-setting file through a link to a FIFO",
         .option = "--save",
         .make = Make::kLinkToFifo},
    };
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qzs_console_odd_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path node = dir / "node";
        const fs::path target = c.make == Make::kLinkToFifo ? dir / "f.qzdat" : node;
        int reader = -1;
        if (c.make == Make::kCharDevice) {
            ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
        } else {
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
            reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
        }
        if (c.make == Make::kLinkToFifo) fs::create_symlink("node", target);
        const ConsoleRun run =
            Console("*0001234#\n", std::string(c.option) + " '" + target.string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with("qzs-keypad: cannot save " + target.string())) << run.err;
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        struct stat info {};
        ASSERT_EQ(::lstat(node.c_str(), &info), 0);
        EXPECT_EQ(c.make == Make::kCharDevice ? S_ISCHR(info.st_mode) : S_ISFIFO(info.st_mode),
                  true);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
                  c.make == Make::kLinkToFifo ? 2 : 1);
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the reader received nothing";
            ::close(reader);
        }
    }
    fs::remove_all(dir);
}

// --transfer-in on a folder where a FIFO (with a writer holding it open) or a device node is named
// like a transfer file ends at once with the reason, exit 1, and changes no local file.
TEST(KeypadConsole, TransferInRefusesWhatIsNoFile) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qzs_console_odd_in_" + std::to_string(::getpid()));
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "device");
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "cwd");
        const fs::path node = dir / "in" / "dset-000.txt";
        int writer_side = -1;
        if (fifo) {
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
            writer_side = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(writer_side, 0);
        } else {
            ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
        }
        // A run that waited on the node would be ended by timeout with 124.
        const ConsoleRun run =
            Console("", "--transfer-in '" + (dir / "in").string() + "'", dir / "cwd");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "qzs-keypad: --transfer-in " + (dir / "in").string() +
                               ": dset-000.txt: not a regular file\n");
        EXPECT_TRUE(fs::is_empty(dir / "cwd"));
        if (writer_side >= 0) ::close(writer_side);
    }
    fs::remove_all(dir);
}

}  // namespace

// A reviewer's check of the transfer files: many values stored and every group listed with
// --transfer-out, then a fresh run with --transfer-in lists the same apart from what the files
// leave out by design; the files carry the main unit's line ends.
TEST(KeypadConsole, TransferOutAndInListTheSame) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("qzs_console_transfer_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::string lists;
    for (char g = '0'; g <= '9'; ++g) lists += std::string("LIST ") + g + "\n";
    const std::string stores =
        "*0001234#\n*00121#\n*71010114802#\n*08042#\n*93090512251#\n*314311#\n"
        "*94000010000000001#\n*9419110#2#\n*8241001231#\n*14105123#\n*6331011041#\n"
        "POST s003n1=0312345678&s003n2=AB&s003n3=&s003n4=2\nPOST i14_101_105n1=B_25\n";
    for (const char* firmware : {"5.00", "5.01", "1.00"}) {
        SCOPED_TRACE(firmware);
        const std::string flags = std::string(" --firmware ") + firmware;
        const ConsoleRun a = Console(
            stores + lists, "--transfer-out '" + (dir / "out").string() + "'" + flags, dir / "a");
        ASSERT_EQ(a.status, 0) << a.err;
        const ConsoleRun b =
            Console(lists, "--transfer-in '" + (dir / "out").string() + "'" + flags, dir / "b");
        ASSERT_EQ(b.status, 0) << b.err;
        // The outputs after the store lines, line by line.
        std::istringstream in_a(a.out);
        std::string line_a;
        for (const char c : stores) {
            if (c == '\n') std::getline(in_a, line_a);
        }
        std::istringstream in_b(b.out);
        std::string line_b;
        int differ = 0;
        while (std::getline(in_a, line_a) && std::getline(in_b, line_b)) {
            if (line_a == line_b) continue;
            // 082 takes the fixed element before 081; 081 key 00 and 9525 hold factory values
            // their stores refuse; the *000 received runs the setup commands first, whose
            // values of 9203 and 9204 keys 4 and 5 the fresh image's refused zeros leave.
            const std::string keys = line_a.substr(0, line_a.find(' '));
            const std::set<std::string> kept = {"*08100#", "*952501#", "*952502#", "*92034#",
                                                "*92035#", "*92044#",  "*92045#"};
            if (keys.starts_with("*082") || kept.contains(keys)) continue;
            ADD_FAILURE() << line_a << "\n" << line_b;
            if (++differ > 5) break;
        }
        EXPECT_FALSE(std::getline(in_a, line_a) || std::getline(in_b, line_b));
        for (const auto& entry : fs::directory_iterator(dir / "out")) {
            const std::string text = ReadFile(entry.path());
            const bool dset = entry.path().filename().string().starts_with("dset-");
            EXPECT_TRUE(text.starts_with(dset ? "<root>\r\n" : "<root>\n\n")) << entry.path();
            EXPECT_EQ(text.find('\r') == std::string::npos, !dset) << entry.path();
        }
        EXPECT_TRUE(fs::exists(dir / "a" / "sys-tan.txt"));
        EXPECT_TRUE(fs::exists(dir / "b" / "nandemo.txt"));
        // A folder that cannot be written is a failure with its message.
        const ConsoleRun bad = Console("", "--transfer-out /proc/none", dir / "a");
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find("--transfer-out"), std::string::npos);
    }
    // A received file without an element of its kind is one that cannot be read, and the good
    // files before it are not applied either: no local file is written.
    fs::create_directories(dir / "hollow");
    fs::copy(dir / "out", dir / "hollow");
    std::ofstream(dir / "hollow" / "dset-100.txt") << "<root><h000>1</h000></root>\n";
    const ConsoleRun hollow = Console("", "--transfer-in '" + (dir / "hollow").string() + "'", dir);
    EXPECT_EQ(hollow.status, 1);
    EXPECT_TRUE(hollow.err.ends_with("dset-100.txt holds no element of its kind\n")) << hollow.err;
    EXPECT_FALSE(fs::exists(dir / "dset-000.txt"));
    EXPECT_FALSE(fs::exists(dir / "dset-100.txt"));
    fs::remove_all(dir);
}
