// The program's start folder and its one copy per folder: the options the launcher passes, the
// folder made with the layouts placed whole (a layout cut short by a full disk is not left to be
// taken as placed), an existing folder left as it is, the failures named by path and reason, and
// the lock that a second copy in the same folder meets while copies in other folders do not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/single_instance.h"
#include "app/start_folder.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/private_tmpdir.h"

namespace qzs::app {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs in a child so that the test's own current directory stays.
template <typename F>
int InChild(F body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartOptions, TheLauncherOptionsAreReadAndMalformedOnesRefused) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string folder;
        std::string layouts;
    };
    const Case cases[] = {
        {.arguments = {}, .ok = true, .folder = "", .layouts = ""},
        {.arguments = {"--start-folder", "/h/u/korva-qzs", "--layouts", "/usr/share/l"},
         .ok = true,
         .folder = "/h/u/korva-qzs",
         .layouts = "/usr/share/l"},
        {.arguments = {"--start-folder=/a b", "--layouts=/c"},
         .ok = true,
         .folder = "/a b",
         .layouts = "/c"},
        // Arguments of others (Qt's, the user's) stay where they are.
        {.arguments = {"-style", "fusion", "--start-folder", "/s"},
         .ok = true,
         .folder = "/s",
         .layouts = ""},
        {.arguments = {"--start-folder"}, .ok = false, .folder = "", .layouts = ""},
        {.arguments = {"--start-folder="}, .ok = false, .folder = "", .layouts = ""},
        {.arguments = {"--start-folder", ""}, .ok = false, .folder = "", .layouts = ""},
        {.arguments = {"--layouts", "/l"}, .ok = false, .folder = "", .layouts = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string error;
        const std::optional<StartOptions> options = ParseStartOptions(c.arguments, &error);
        ASSERT_EQ(options.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options->start_folder, c.folder);
        EXPECT_EQ(options->layouts, c.layouts);
    }
}

class StartFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.valid());
        root_ = tmp_.dir();
        layouts_ = root_ / "share" / "QzSReport";
        fs::create_directories(layouts_);
        Write(layouts_ / "sheet1.k30", std::string(3000, 'a'));
        Write(layouts_ / "sheet2.k30", std::string(5000, 'b'));
    }
    StartOptions Options(const fs::path& folder) const {
        return {.start_folder = folder.string(), .layouts = layouts_.string()};
    }

    qzs_test::PrivateTmpDir tmp_{"qzs-start."};
    fs::path root_;
    fs::path layouts_;
};

TEST_F(StartFolder, AFreshFolderIsMadeWithItsLayoutsAndEntered) {
    const fs::path folder = root_ / "home" / ".local" / "share" / "korva-qzs";
    const std::string entered = (root_ / "entered").string();
    ASSERT_EQ(InChild([&] {
                  if (EnterStartFolder(Options(folder))) return 1;
                  std::ofstream(entered) << fs::current_path().string();
                  return 0;
              }),
              0);
    EXPECT_EQ(Read(entered), fs::canonical(folder).string());
    EXPECT_EQ(Read(folder / "QzSReport" / "sheet1.k30"), std::string(3000, 'a'));
    EXPECT_EQ(Read(folder / "QzSReport" / "sheet2.k30"), std::string(5000, 'b'));
}

TEST_F(StartFolder, LayoutsAlreadyThereStayAndANewOneIsAdded) {
    const fs::path folder = root_ / "start";
    fs::create_directories(folder / "QzSReport");
    Write(folder / "QzSReport" / "sheet1.k30", "the user's own");
    ASSERT_EQ(InChild([&] { return EnterStartFolder(Options(folder)) ? 1 : 0; }), 0);
    EXPECT_EQ(Read(folder / "QzSReport" / "sheet1.k30"), "the user's own");
    EXPECT_EQ(Read(folder / "QzSReport" / "sheet2.k30"), std::string(5000, 'b'));
}

TEST_F(StartFolder, FailuresNameThePathAndTheReason) {
    struct Case {
        const char* what;
        std::string blocker;  // a file where a folder is to be made, relative to the root
        fs::path folder;
        std::string failed_path;
        bool layouts;
    };
    const Case cases[] = {
        {.what = "a parent that is a file",
         .blocker = "home",
         .folder = root_ / "home" / "a",
         .failed_path = (root_ / "home").string(),
         .layouts = false},
        {.what = "the start folder is a file",
         .blocker = "plain",
         .folder = root_ / "plain",
         .failed_path = (root_ / "plain").string(),
         .layouts = false},
        {.what = "its layout folder is a file",
         .blocker = "s/QzSReport",
         .folder = root_ / "s",
         .failed_path = (root_ / "s" / "QzSReport").string(),
         .layouts = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories((root_ / c.blocker).parent_path());
        Write(root_ / c.blocker, "x");
        const std::optional<StartFailure> failure = EnterStartFolder(Options(c.folder));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->path, c.failed_path);
        EXPECT_EQ(failure->layouts, c.layouts);
        EXPECT_EQ(failure->reason, ErrorReason(ENOTDIR));
        const std::string text = StartFailureText(*failure);
        EXPECT_NE(text.find(c.failed_path), std::string::npos) << text;
        EXPECT_NE(text.find("フォルダを作れません"), std::string::npos) << text;
    }
    // Layouts that cannot be read are named as the source.
    const std::optional<StartFailure> missing = EnterStartFolder(
        {.start_folder = (root_ / "t").string(), .layouts = (root_ / "nowhere").string()});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->path, (root_ / "nowhere").string());
    EXPECT_EQ(missing->reason, "フォルダが見つかりません。");
}

TEST_F(StartFolder, ALayoutCutShortByTheFileSizeLimitIsNotLeftBehind) {
    const fs::path folder = root_ / "small";
    const std::string report = (root_ / "report").string();
    // Room for the first layout, not for the second.
    const int answer = qzs_test::RunWithFileSizeLimit(4000, [&] {
        const std::optional<StartFailure> failure = EnterStartFolder(Options(folder));
        if (!failure) return 1;
        std::ofstream(report) << failure->path << "\n" << failure->reason;
        return 0;
    });
    ASSERT_EQ(answer, 0);
    EXPECT_EQ(Read(report), (folder / "QzSReport" / "sheet2.k30").string() + "\n" +
                                "ファイルの大きさの上限を超えました。");
    EXPECT_TRUE(fs::exists(folder / "QzSReport" / "sheet1.k30"));
    // Nothing of the cut layout stays, under its name or a temporary one.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder / "QzSReport"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"sheet1.k30"});
    // The next start, with room, places it.
    ASSERT_EQ(InChild([&] { return EnterStartFolder(Options(folder)) ? 1 : 0; }), 0);
    EXPECT_EQ(Read(folder / "QzSReport" / "sheet2.k30"), std::string(5000, 'b'));
}

TEST_F(StartFolder, TheLockIsOnePerFolderAndHeldOutsideIt) {
    const fs::path runtime = root_ / "run";
    const fs::path a = root_ / "a", b = root_ / "b";
    fs::create_directories(runtime);
    fs::create_directories(a);
    fs::create_directories(b);
    // Two spellings of one folder are one lock.
    EXPECT_EQ(InstanceLock::LockName(a.string()), InstanceLock::LockName(a.string() + "/./"));
    EXPECT_NE(InstanceLock::LockName(a.string()), InstanceLock::LockName(b.string()));

    InstanceLock::Outcome first = InstanceLock::Outcome::kUnavailable;
    std::unique_ptr<InstanceLock> held = InstanceLock::Take(a.string(), runtime.string(), &first);
    ASSERT_EQ(first, InstanceLock::Outcome::kHeld);
    EXPECT_EQ(fs::path(held->path()).parent_path(), runtime);
    EXPECT_TRUE(fs::is_empty(a));
    // Another process (a second copy) meets the lock in the same folder only.
    struct Case {
        fs::path folder;
        InstanceLock::Outcome expected;
    };
    for (const Case& c : {Case{.folder = a, .expected = InstanceLock::Outcome::kHeldByOther},
                          Case{.folder = b, .expected = InstanceLock::Outcome::kHeld}}) {
        SCOPED_TRACE(c.folder.string());
        const int seen = InChild([&] {
            InstanceLock::Outcome outcome = InstanceLock::Outcome::kUnavailable;
            auto lock = InstanceLock::Take(c.folder.string(), runtime.string(), &outcome);
            return static_cast<int>(outcome);
        });
        EXPECT_EQ(seen, static_cast<int>(c.expected));
    }
    // Once the first copy ends, the folder is free again.
    held.reset();
    const int after = InChild([&] {
        InstanceLock::Outcome outcome = InstanceLock::Outcome::kUnavailable;
        auto lock = InstanceLock::Take(a.string(), runtime.string(), &outcome);
        return static_cast<int>(outcome);
    });
    EXPECT_EQ(after, static_cast<int>(InstanceLock::Outcome::kHeld));
}

}  // namespace
}  // namespace qzs::app
