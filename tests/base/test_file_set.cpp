// A set of files replaced as one: a commit puts every file in place and leaves nothing beside
// them; a process killed between two of its renames (stopped there by the test builds' pause)
// leaves a record that the next recovery finishes, forward when every new file is there, back
// to every old file when one is not. Nothing ever ends half old, half new.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_set.h"

namespace {

namespace fs = std::filesystem;
using qzs::base::FileSet;
using qzs::base::FileSetRecovery;
using qzs::base::RecoverFileSet;

const std::vector<std::string> kNames = {"a.txt", "b.txt", "c.txt", "new.txt"};

class FileSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/qzs-filesetXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // new.txt has no old file: a roll back must take the new one away again.
        for (const std::string& name : kNames) {
            if (name != "new.txt") std::ofstream(Path(name), std::ios::binary) << "old " << name;
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::string Record() const { return Path(".record"); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Writes the new set; false when a member could not be made.
    bool Write(FileSet& set) {
        for (const std::string& name : kNames) {
            qzs::base::AtomicFile* file = set.Add(Path(name));
            if (file == nullptr || !file->Write("new " + name)) return false;
        }
        return true;
    }

    // "old", "new" or "mixed" for the whole set.
    std::string State() const {
        int old = 0, fresh = 0;
        for (const std::string& name : kNames) {
            const bool exists = fs::exists(Path(name));
            const std::string text = exists ? Read(Path(name)) : std::string();
            if (name == "new.txt" ? !exists : text == "old " + name) ++old;
            if (text == "new " + name) ++fresh;
        }
        if (old == static_cast<int>(kNames.size())) return "old";
        if (fresh == static_cast<int>(kNames.size())) return "new";
        return "mixed";
    }

    // Only the set's files are left in the folder: no temporary, backup or record.
    std::vector<std::string> Others() const {
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) {
                others.push_back(name);
            }
        }
        return others;
    }

    // A process that commits the set and is killed between its first two renames.
    void CommitKilledBetweenRenames() {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("QZS_PAUSE_BETWEEN_RENAMES", "1", 1);
            FileSet set(Record());
            ::_exit(Write(set) && set.Commit() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the commit did not stop between its renames";
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(fs::exists(Record()));
        ASSERT_EQ(State(), "mixed") << "the first file is renamed, the others are not";
    }

    std::string dir_;
};

TEST_F(FileSetTest, ACommitReplacesEveryFileAndLeavesNothingBeside) {
    FileSet set(Record());
    ASSERT_TRUE(Write(set));
    ASSERT_TRUE(set.Commit()) << set.error();
    EXPECT_EQ(State(), "new");
    EXPECT_EQ(Others(), std::vector<std::string>{});
    int error = 0;
    EXPECT_EQ(RecoverFileSet(Record(), &error), FileSetRecovery::kNone);
}

TEST_F(FileSetTest, AnUncommittedSetChangesNothing) {
    {
        FileSet set(Record());
        ASSERT_TRUE(Write(set));
    }
    EXPECT_EQ(State(), "old");
    EXPECT_EQ(Others(), std::vector<std::string>{});
}

// Killed between two renames, then each way the files can be found at the next start.
TEST_F(FileSetTest, ARecordLeftBehindIsFinishedForwardOrBack) {
    struct Row {
        const char* what;
        const char* damage;  // what happens to the files before the recovery
        FileSetRecovery recovery;
        const char* state;
    };
    const Row rows[] = {
        {.what = "every new file there",
         .damage = "",
         .recovery = FileSetRecovery::kRolledForward,
         .state = "new"},
        {.what = "a staged file gone",
         .damage = "remove c",
         .recovery = FileSetRecovery::kRolledBack,
         .state = "old"},
        {.what = "a staged file changed",
         .damage = "change b",
         .recovery = FileSetRecovery::kRolledBack,
         .state = "old"},
        // Another hand wrote the renamed file: it gets its old bytes back with the others.
        {.what = "the renamed file changed",
         .damage = "change a",
         .recovery = FileSetRecovery::kRolledBack,
         .state = "old"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        CommitKilledBetweenRenames();
        const std::string damage = row.damage;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            const bool staged = name.find(".qzs~") != std::string::npos;
            if (damage == "remove c" && staged && name.starts_with(".c.txt")) fs::remove(entry);
            if (damage == "change b" && staged && name.starts_with(".b.txt")) {
                std::ofstream(entry.path(), std::ios::binary) << "torn";
            }
        }
        if (damage == "change a") std::ofstream(Path("a.txt"), std::ios::binary) << "edited";
        int error = 0;
        const FileSetRecovery recovery = RecoverFileSet(Record(), &error);
        EXPECT_EQ(recovery, row.recovery) << error;
        EXPECT_EQ(State(), row.state);
        EXPECT_EQ(Others(), std::vector<std::string>{});
        EXPECT_EQ(RecoverFileSet(Record(), &error), FileSetRecovery::kNone);
    }
}

TEST_F(FileSetTest, ARecordThatCannotBeReadStays) {
    std::ofstream(Record(), std::ios::binary) << "not a record";
    int error = 0;
    EXPECT_EQ(RecoverFileSet(Record(), &error), FileSetRecovery::kFailed);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(fs::exists(Record())) << "kept for the next try";
    EXPECT_EQ(State(), "old");
}

// A record is read from folders others may write (a start folder, a folder of main-unit files a
// user was given): one naming any file but the set's own targets, their writers' temporaries and
// backups beside them is refused, and nothing else is renamed or removed.
TEST_F(FileSetTest, ARecordNamingOtherFilesIsRefusedAndTouchesNothing) {
    const std::string elsewhere = dir_ + "-elsewhere";
    fs::create_directories(elsewhere);
    const std::string victim = elsewhere + "/victim.txt";
    const std::string evil = Path("evil.txt");
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    };
    const auto field = [](const std::string& text) {
        return std::to_string(text.size()) + ":" + text;
    };
    // One entry: the bytes the temporary is said to hold, whether the target was there.
    const auto record = [&](const std::string& bytes, int old, const std::string& temporary,
                            const std::string& destination, const std::string& backup) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%zu %016llx %d ", bytes.size(),
                      static_cast<unsigned long long>(fnv(bytes)), old);
        std::ofstream(Record(), std::ios::binary)
            << "qzs-file-set 1\n"
            << numbers << field(temporary) << field(destination) << field(backup) << "\nend\n";
    };
    struct Row {
        const char* what;
        std::string temporary, destination, backup;
        int old;
    };
    const Row rows[] = {
        // Rolled back, a target that was not there is removed again.
        {.what = "a target in another folder",
         .temporary = elsewhere + "/.victim.txt.qzs~abcdef",
         .destination = victim,
         .backup = elsewhere + "/.victim.txt.qzs-old",
         .old = 0},
        // Rolled forward, a file that holds the bytes is renamed over the target.
        {.what = "a temporary that is no writer's",
         .temporary = evil,
         .destination = Path("a.txt"),
         .backup = Path(".a.txt.qzs-old"),
         .old = 1},
        // Rolled back, the backup is renamed over the target.
        {.what = "a backup that is another file",
         .temporary = Path(".a.txt.qzs~abcdef"),
         .destination = Path("a.txt"),
         .backup = victim,
         .old = 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(victim, std::ios::binary) << "the victim";
        std::ofstream(evil, std::ios::binary) << "evil";
        record("evil", row.old, row.temporary, row.destination, row.backup);
        int error = 0;
        EXPECT_EQ(RecoverFileSet(Record(), &error), FileSetRecovery::kFailed);
        EXPECT_EQ(error, EINVAL);
        EXPECT_EQ(Read(victim), "the victim");
        EXPECT_EQ(Read(evil), "evil");
        EXPECT_EQ(State(), "old");
    }
    // A target named in the folder that is a link: the record names the file it leads to, and
    // the set is finished there.
    fs::remove(Record());
    fs::remove(evil);
    const std::string linked = elsewhere + "/linked.txt";
    std::ofstream(linked, std::ios::binary) << "old linked";
    fs::create_symlink(linked, Path("link.txt"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QZS_PAUSE_BETWEEN_RENAMES", "1", 1);
        FileSet set(Record());
        qzs::base::AtomicFile* first = set.Add(Path("link.txt"));
        qzs::base::AtomicFile* second = set.Add(Path("a.txt"));
        ::_exit(first != nullptr && second != nullptr && first->Write("new linked") &&
                        second->Write("new a.txt") && set.Commit()
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    int error = 0;
    EXPECT_EQ(RecoverFileSet(Record(), &error), FileSetRecovery::kRolledForward) << error;
    EXPECT_EQ(Read(linked), "new linked");
    EXPECT_EQ(Read(Path("a.txt")), "new a.txt");
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    fs::remove_all(elsewhere);
}

}  // namespace
