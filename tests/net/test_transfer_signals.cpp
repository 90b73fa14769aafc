// A transfer ended by SIGTERM (a logout, a shutdown) ends as its failure does: the program's
// transfer lines (qzs-keypad with the shortened waits) are signalled while the PC waits in an
// answer's head, in a body, in the unit's request, and while the received files are put in place.
// Each time the program ends at once with 128 + 15, Hox2_S/ is empty (the unit's data and the file
// list gone) and the local files are all as they were or all as received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "tests/fixtures/main_unit/sim_main_unit.h"
#include "tests/net/net_test_support.h"

namespace qzs::net {
namespace {

namespace fs = std::filesystem;
using testing::SimMainUnit;
using testing::UnitConfig;
using testing::UnitFault;
using Clock = std::chrono::steady_clock;

// Waits up to 20 s for a condition, looking every 10 ms.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until a file whose name starts with prefix is made in folder (through inotify, so that
// the moment is not missed however short the file lives).
class CreationWatch {
  public:
    explicit CreationWatch(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~CreationWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Wait(const std::string& prefix) const {
        const auto end = Clock::now() + std::chrono::seconds(20);
        alignas(inotify_event) char buffer[8192];
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name).starts_with(prefix)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

  private:
    int fd_;
};

// The files a whole-data upload brings, as a download of a changed image wrote them.
std::map<std::string, std::string> UploadBodies(const fs::path& dir) {
    const fs::path out = dir / "unit";
    const std::string command = "cd '" + dir.string() +
                                "' && printf '*00121#\\n*08042#\\n*10106#1#\\n' | timeout 60 " +
                                QZS_KEYPAD + " --transfer-out '" + out.string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::map<std::string, std::string> bodies;
    for (const auto& entry : fs::directory_iterator(out)) {
        bodies[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return bodies;
}

// The console running one transfer line (UPLOAD, DOWNLOAD) against the unit, in cwd, its output
// in cwd's "out" and "err"; pause: stopped between the first two renames of the received files.
// Answers the child, with the write end of its input in *input_end, or -1.
pid_t StartTransfer(const fs::path& cwd, const SimMainUnit& unit, int pc_port,
                    const std::string& word, bool pause, int* input_end) {
    int input[2];
    if (::pipe(input) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(input[0], 0);
        ::close(input[1]);
        const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (pause) ::setenv("QZS_PAUSE_BETWEEN_RENAMES", "1", 1);
        const std::string address =
            "127.0.0.1:" + std::to_string(unit.port()) + ":" + std::to_string(pc_port);
        ::execl(QZS_KEYPAD, QZS_KEYPAD, "--fast", "--unit", address.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string line = word + "\n";
    if (::write(input[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(input[1]);
        return -1;
    }
    *input_end = input[1];
    return child;
}

TEST(TransferSignals, SigtermEndsATransferAsItsFailureDoes) {
    enum class When { kUnitRequested, kFileList, kCommit };
    struct Row {
        const char* name;
        const char* line;
        UnitFault fault;
        const char* fault_file;
        When when;
        int received;  // local files replaced by received ones: 0 none, 1 all, -1 not looked at
    };
    const Row rows[] = {
        {.name = "in the head of a fetched file's answer",
         .line = "UPLOAD",
         .fault = UnitFault::kTrickle,
         .fault_file = "dset-300.txt",
         .when = When::kUnitRequested,
         .received = 0},
        {.name = "in the body of a fetched file",
         .line = "UPLOAD",
         .fault = UnitFault::kHugeBody,
         .fault_file = "dset-300.txt",
         .when = When::kUnitRequested,
         .received = 0},
        {.name = "in the head of the unit's request for the file list",
         .line = "DOWNLOAD",
         .fault = UnitFault::kTrickle,
         .fault_file = "file_list.xml",
         .when = When::kFileList,
         .received = -1},  // a download writes the files it serves first
        {.name = "while the received files are put in place",
         .line = "UPLOAD",
         .fault = UnitFault::kNone,
         .fault_file = "",
         .when = When::kCommit,
         .received = 1},
    };
    char name[] = "/tmp/qzs-signals-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const std::map<std::string, std::string> bodies = UploadBodies(dir);
    ASSERT_GE(bodies.size(), 10u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path cwd = dir / "pc";
        fs::remove_all(cwd);
        fs::create_directories(cwd);
        std::map<std::string, std::string> local;
        for (const auto& [file, body] : bodies) {
            // The phone books come by the speed-dial upload, not this one.
            if (file == "sys-tan.txt" || file == "tel-tan.txt") continue;
            local[file] = "kept " + file + "\r\n";
            std::ofstream(cwd / file, std::ios::binary) << local[file];
        }
        UnitConfig config;
        config.fault = row.fault;
        config.fault_file = row.fault_file;
        config.pc_port = SimMainUnit::FreePort();
        config.password = "0000";  // what a fresh image of the console holds
        config.bodies = bodies;
        SimMainUnit unit(config);
        const CreationWatch watch(cwd);

        int input = -1;
        const pid_t child = StartTransfer(cwd, unit, config.pc_port, row.line, false, &input);
        ASSERT_GT(child, 0);

        bool reached = false;
        switch (row.when) {
            case When::kUnitRequested:
                reached = WaitFor([&] {
                    for (const std::string& entry : unit.log()) {
                        if (entry.find(row.fault_file) != std::string::npos) return true;
                    }
                    return false;
                });
                // Well inside the stall: the shortened exchange deadline is 3 s.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                break;
            case When::kFileList:
                reached = WaitFor([&] { return fs::exists(cwd / "Hox2_S" / "file_list.xml"); });
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                break;
            case When::kCommit:
                reached = watch.Wait(".dset-000.txt.qzs~");
                break;
        }
        EXPECT_TRUE(reached);
        const auto signalled = Clock::now();
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ::close(input);
        unit.Join();
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(5));
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal: nothing was cleaned up";
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << ReadFile(cwd / "err");
        EXPECT_TRUE(!fs::exists(cwd / "Hox2_S") || fs::is_empty(cwd / "Hox2_S"))
            << "staged files left";
        int kept = 0;
        for (const auto& [file, text] : local) {
            if (ReadFile(cwd / file) == text) ++kept;
        }
        if (row.received >= 0) {
            EXPECT_EQ(kept, row.received == 1 ? 0 : static_cast<int>(local.size()));
        }
        for (const auto& entry : fs::directory_iterator(cwd)) {
            EXPECT_EQ(entry.path().filename().string().find(".qzs~"), std::string::npos)
                << entry.path();
        }
    }
    fs::remove_all(dir);
}

// SIGKILL at many moments of an upload: at evenly spread times from its start to its end, and
// exactly between two renames of the received files (the test builds' pause). After each, the
// local files are all as they were or all as received, none torn; the next start of the console
// finishes what the kill left, says on stderr whether it rolled forward or back, and the files
// are as it says. The CI runs 20 moments; QZS_KILL_MOMENTS=200 runs the whole table.
TEST(TransferSignals, SigkillAtAnyMomentLeavesOneDataSet) {
    const char* asked = std::getenv("QZS_KILL_MOMENTS");
    const int moments = asked != nullptr ? std::max(2, std::atoi(asked)) : 20;
    char name[] = "/tmp/qzs-kills-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const std::map<std::string, std::string> bodies = UploadBodies(dir);
    ASSERT_GE(bodies.size(), 10u);
    std::map<std::string, std::string> kept;
    for (const auto& [file, body] : bodies) {
        if (file != "sys-tan.txt" && file != "tel-tan.txt") kept[file] = "kept " + file + "\r\n";
    }
    const fs::path cwd = dir / "pc";
    const auto fresh_folder = [&] {
        fs::remove_all(cwd);
        fs::create_directories(cwd);
        for (const auto& [file, text] : kept) std::ofstream(cwd / file, std::ios::binary) << text;
    };
    UnitConfig config;
    config.password = "0000";  // what a fresh image of the console holds
    config.bodies = bodies;

    // One whole upload: the files as received (after their dated header line) and its length.
    std::map<std::string, std::string> received;
    Clock::duration length{};
    {
        fresh_folder();
        config.pc_port = SimMainUnit::FreePort();
        SimMainUnit unit(config);
        int input = -1;
        const auto start = Clock::now();
        const pid_t child = StartTransfer(cwd, unit, config.pc_port, "UPLOAD", false, &input);
        ASSERT_GT(child, 0);
        ::close(input);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        length = Clock::now() - start;
        unit.Join();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(cwd / "err");
        ASSERT_EQ(ReadFile(cwd / "out"), "UPLOAD=0\n");
        for (const auto& [file, text] : kept) received[file] = ReadFile(cwd / file).substr(192);
    }

    int forward = 0, back = 0, untouched = 0, whole = 0;
    const auto started = Clock::now();
    for (int moment = 0; moment < moments; ++moment) {
        // The even moments inside the commit, the odd ones spread over the whole upload.
        const bool in_commit = moment % 2 == 0;
        const auto delay = length * (moment / 2) / std::max(1, moments / 2);
        SCOPED_TRACE(
            in_commit
                ? "inside the commit"
                : "after " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
                      " ms");
        fresh_folder();
        config.pc_port = SimMainUnit::FreePort();
        SimMainUnit unit(config);
        int input = -1;
        const pid_t child = StartTransfer(cwd, unit, config.pc_port, "UPLOAD", in_commit, &input);
        ASSERT_GT(child, 0);
        int status = 0;
        if (in_commit) {
            ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status)) << ReadFile(cwd / "err");
        } else {
            std::this_thread::sleep_for(delay);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(input);
        unit.Join();

        const bool record = fs::exists(cwd / ".qzs-received-set");
        if (in_commit) {
            EXPECT_TRUE(record) << "stopped inside the commit, the record is there";
        }
        // The next start: the console with nothing to do.
        const std::string command =
            "cd '" + cwd.string() + "' && " + QZS_KEYPAD + " </dev/null >next.out 2>next.err";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(cwd / "next.err");
        const std::string said = ReadFile(cwd / "next.err");
        EXPECT_FALSE(fs::exists(cwd / ".qzs-received-set"));
        int old_files = 0, new_files = 0;
        for (const auto& [file, text] : kept) {
            const std::string now = ReadFile(cwd / file);
            if (now == text) ++old_files;
            if (now.size() >= 192 && now.substr(192) == received[file]) ++new_files;
        }
        const int all = static_cast<int>(kept.size());
        ASSERT_TRUE(old_files == all || new_files == all)
            << old_files << " old and " << new_files << " new files of " << all;
        const bool rolled_forward = said.find("置き換えを完了しました") != std::string::npos;
        const bool rolled_back = said.find("元のファイルに戻しました") != std::string::npos;
        EXPECT_EQ(record, rolled_forward || rolled_back) << said;
        if (rolled_forward) {
            EXPECT_EQ(new_files, all);
        }
        if (rolled_back) {
            EXPECT_EQ(old_files, all);
        }
        forward += rolled_forward ? 1 : 0;
        back += rolled_back ? 1 : 0;
        if (!record) (old_files == all ? untouched : whole) += 1;
    }
    std::cout << moments << " kills in "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()
              << " s (an upload takes "
              << std::chrono::duration_cast<std::chrono::milliseconds>(length).count()
              << " ms): " << forward << " rolled forward, " << back << " rolled back, " << untouched
              << " untouched, " << whole << " whole before the kill\n";
    EXPECT_GE(forward, moments / 2) << "every kill inside the commit is rolled forward";
    fs::remove_all(dir);
}

// The console given lines on its input and --transfer-out out, in cwd; pause: stopped between the
// first two renames of the set it writes. Answers the child, or -1.
pid_t StartTransferOut(const fs::path& cwd, const std::string& lines, const fs::path& out,
                       bool pause) {
    fs::create_directories(cwd);
    std::ofstream(cwd / "in", std::ios::binary) << lines;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int input = ::open("in", O_RDONLY);
        const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_WRONLY);
        if (input < 0 || err < 0 || null < 0) ::_exit(125);
        ::dup2(input, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        if (pause) ::setenv("QZS_PAUSE_BETWEEN_RENAMES", "1", 1);
        ::execl(QZS_KEYPAD, QZS_KEYPAD, "--transfer-out", out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

// The files --transfer-out writes into its folder take their names there as one set: killed
// between two renames, the folder holds new files beside old ones only until the next
// --transfer-in of it finishes the set, which then reads the new set whole and says so.
TEST(TransferSignals, ATransferOutKilledBetweenItsRenamesIsFinishedWhole) {
    char name[] = "/tmp/qzs-out-kill-XXXXXX";
    const fs::path dir = ::mkdtemp(name);
    const std::string changed = "*00121#\n*08042#\n*10106#1#\n";
    int status = 0;
    // The sets of an unchanged and of a changed image, each whole in a folder of its own.
    ASSERT_EQ(::waitpid(StartTransferOut(dir / "a", "", dir / "old", false), &status, 0) > 0 &&
                  WIFEXITED(status) && WEXITSTATUS(status) == 0,
              true);
    ASSERT_EQ(::waitpid(StartTransferOut(dir / "b", changed, dir / "new", false), &status, 0) > 0 &&
                  WIFEXITED(status) && WEXITSTATUS(status) == 0,
              true);
    const std::map<std::string, std::string> old_set = FolderFiles(dir / "old");
    const std::map<std::string, std::string> new_set = FolderFiles(dir / "new");
    ASSERT_GE(old_set.size(), 12u);
    ASSERT_NE(old_set, new_set);

    // The changed image written over the old set, killed inside its renames.
    const pid_t child = StartTransferOut(dir / "c", changed, dir / "old", true);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the console never reached its renames";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    const std::map<std::string, std::string> cut = FolderFiles(dir / "old");
    ASSERT_TRUE(cut.contains(".qzs-transfer-out-set")) << "no commit record was left";

    // Read by --transfer-in: finished first, then read as the new set.
    const fs::path reader = dir / "d";
    fs::create_directories(reader);
    const std::string command = "cd '" + reader.string() + "' && timeout 60 " + QZS_KEYPAD +
                                " --transfer-in '" + (dir / "old").string() +
                                "' </dev/null >/dev/null 2>err";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(reader / "err");
    EXPECT_NE(ReadFile(reader / "err").find("now all hold its bytes"), std::string::npos)
        << ReadFile(reader / "err");
    EXPECT_EQ(FolderFiles(dir / "old"), new_set);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qzs::net
