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
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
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

// Where the lock lands for each state of the runtime folder and of the private folder under the
// temporary base: the runtime folder only when it is the user's alone, the private folder when
// it is not, and no lock (the program starts and says so) when neither is.
TEST_F(StartFolder, TheLockLiesInAFolderOfTheUsersOwnOrIsReportedUnavailable) {
    const fs::path folder = root_ / "work";
    fs::create_directories(folder);
    // A folder owned by somebody else needs root to make; a user's own folder open to others
    // stands for it where the test runs as a user.
    const bool root = ::geteuid() == 0;
    auto make = [&](const fs::path& path, bool own, fs::perms mode) {
        fs::create_directories(path);
        fs::permissions(path, mode, fs::perm_options::replace);
        if (!own) {
            if (root) {
                EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            } else {
                fs::permissions(path, fs::perms::all, fs::perm_options::replace);
            }
        }
    };
    enum class Place { kRuntime, kPrivate, kNone };
    struct Case {
        const char* name;
        bool runtime_made;   // a folder at $XDG_RUNTIME_DIR at all
        bool runtime_own;    // ... of this user's
        bool runtime_file;   // a file in its place
        bool private_taken;  // the private folder's name taken by somebody else's folder
        Place place;
    };
    const Case cases[] = {
        {.name = "the user's",
         .runtime_made = true,
         .runtime_own = true,
         .runtime_file = false,
         .private_taken = false,
         .place = Place::kRuntime},
        {.name = "another user's",
         .runtime_made = true,
         .runtime_own = false,
         .runtime_file = false,
         .private_taken = false,
         .place = Place::kPrivate},
        {.name = "missing",
         .runtime_made = false,
         .runtime_own = false,
         .runtime_file = false,
         .private_taken = false,
         .place = Place::kPrivate},
        {.name = "not a folder",
         .runtime_made = false,
         .runtime_own = false,
         .runtime_file = true,
         .private_taken = false,
         .place = Place::kPrivate},
        {.name = "another user's, and the private folder too",
         .runtime_made = true,
         .runtime_own = false,
         .runtime_file = false,
         .private_taken = true,
         .place = Place::kNone},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = root_ / ("tmp" + std::to_string(row));
        const fs::path runtime = root_ / ("run" + std::to_string(row++));
        fs::create_directories(base);
        const fs::path private_folder = base / ("korva-qzs-" + std::to_string(::geteuid()));
        if (c.runtime_made) make(runtime, c.runtime_own, fs::perms::owner_all);
        if (c.runtime_file) Write(runtime, "");
        if (c.private_taken) make(private_folder, false, fs::perms::owner_all);

        InstanceLock::Outcome first = InstanceLock::Outcome::kHeld;
        auto held = InstanceLock::Take(folder.string(), runtime.string(), &first, base.string());
        const int second = InChild([&] {
            InstanceLock::Outcome outcome = InstanceLock::Outcome::kHeld;
            auto lock =
                InstanceLock::Take(folder.string(), runtime.string(), &outcome, base.string());
            return static_cast<int>(outcome);
        });
        if (c.place == Place::kNone) {
            EXPECT_EQ(first, InstanceLock::Outcome::kUnavailable);
            EXPECT_EQ(held, nullptr);
            EXPECT_EQ(second, static_cast<int>(InstanceLock::Outcome::kUnavailable));
            continue;
        }
        ASSERT_EQ(first, InstanceLock::Outcome::kHeld);
        // One copy per folder: the second meets the first's lock.
        EXPECT_EQ(second, static_cast<int>(InstanceLock::Outcome::kHeldByOther));
        EXPECT_EQ(fs::path(held->path()).parent_path(),
                  c.place == Place::kRuntime ? runtime : private_folder);
        if (c.place == Place::kPrivate) {
            struct stat st {};
            ASSERT_EQ(::stat(private_folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}

}  // namespace
}  // namespace qzs::app
