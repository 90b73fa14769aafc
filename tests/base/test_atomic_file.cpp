/*
 * Tests the atomic save routines from base/atomic_file.h: AtomicFile (Open, then Write or Stream,
 * then Commit or Discard), WriteFileAtomically, CommitStagedFile and ScratchFile. Each test works
 * in a fresh folder from the Folder fixture. Each one checks, by listing that folder, that a save
 * leaves either the old target or the new contents and no stray temporary beside it. Failures are
 * forced with file-size limits, missing or read-only folders, non-regular targets, forked children
 * that are killed or signalled, and umask changes, and are matched against errno values. A
 * temporary's name starts with a dot and the target's name, as the killed-save tests expect.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "base/termination.h"
#include "tests/fixtures/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using qzs::base::AtomicFile;

// Gives each test its own folder and removes it afterwards. Tests that call remove_all on dir_
// themselves must recreate it before making anything in it.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/qzs-atomicXXXXXX";
        // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then holds the real
        // folder name. A null return stops the test before dir_ is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all needs write rights on every folder it empties, which is why the read-only test
    // gives them back before it ends.
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    // Returns the whole file as raw bytes. A missing file yields an empty string, because nothing
    // is streamed into text.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Lists only the folder's top-level entries by bare name. A leftover temporary therefore shows
    // up as an extra name in the set.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string dir_;
};

// Every way a save can fail leaves the old file as it was and no temporary beside it.
TEST_F(Folder, FailedSavesKeepTheOldFileWhole) {
    struct Case {
        const char* what;
        // The limit is passed to RunWithFileSizeLimit, and error is the value save must return.
        rlim_t limit;  // 0: no file-size limit
        AtomicFile::Replace replace;
        bool through_stream;
        bool discard;
        int error;
    };
    const Case cases[] = {
        {.what = "disk full",
         .limit = 1000,
         .replace = AtomicFile::Replace::kAlways,
         .through_stream = false,
         .discard = false,
         .error = EFBIG},
        {.what = "disk full through stdio",
         .limit = 1000,
         .replace = AtomicFile::Replace::kAlways,
         .through_stream = true,
         .discard = false,
         .error = EFBIG},
        {.what = "target exists, no replacing",
         .limit = 0,
         .replace = AtomicFile::Replace::kNever,
         .through_stream = false,
         .discard = false,
         .error = EEXIST},
        {.what = "given up",
         .limit = 0,
         .replace = AtomicFile::Replace::kAlways,
         .through_stream = false,
         .discard = true,
         .error = 0},
    };
    // At 64 KiB the write is far past the 1000-byte limit, so it must fail with EFBIG before the
    // whole file is written.
    const std::string big(64 * 1024, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Path("data.qzdat");
        Put(target, "old file");
        // Returns 200 if Open fails, 201 if a discarded write failed, and 202 if Commit
        // unexpectedly succeeds. Otherwise it returns the error left by the failed Commit. The
        // first three values separate test failures from the errno values the cases expect.
        const auto save = [&]() -> int {
            AtomicFile file(target, c.replace);
            if (!file.Open()) return 200;
            bool written = true;
            if (c.through_stream) {
                // fwrite's result is ignored: stdio may buffer the bytes, so the test expects the
                // error to come out of Commit rather than out of this call.
                std::fwrite(big.data(), 1, big.size(), file.Stream());
            } else {
                written = file.Write(big);
            }
            if (c.discard) {
                file.Discard();
                return written ? 0 : 201;
            }
            if (file.Commit()) return 202;
            return file.error();
        };
        // A case with a limit runs save under a 1000-byte file-size limit and takes its result
        // back; the other cases run save directly here.
        const int answer = c.limit > 0 ? qzs_test::RunWithFileSizeLimit(c.limit, save) : save();
        EXPECT_EQ(answer, c.error);
        if (c.error != 0) {
            // IsDiskFull must take EFBIG as disk full and EEXIST as not.
            EXPECT_EQ(qzs::base::IsDiskFull(answer), c.error == EFBIG);
        }
        EXPECT_EQ(Read(target), "old file");
        // Only the target is left, so each failure path removed its temporary.
        EXPECT_EQ(Names(), std::set<std::string>{"data.qzdat"});
    }
}

TEST_F(Folder, MissingFolderIsReportedAndNothingIsMade) {
    // The missing parent folder must give ENOENT, and nothing may be created in the test folder.
    EXPECT_EQ(qzs::base::WriteFileAtomically(Path("none/data.qzdat"), "bytes"), ENOENT);
    EXPECT_TRUE(Names().empty());
}

// A new file gets the mode every other file the user writes gets (0666 less the umask); a file
// saved over keeps its own, so that a file the user made private stays private; a save through a
// symbolic link writes the file it points to and the link stays.
TEST_F(Folder, SavedFileKeepsItsModeAndItsLinks) {
    struct Case {
        const char* what;
        mode_t umask;
        // A value of -1 means the target does not exist before the save.
        int existing_mode;  // -1: no older file
        const char* link;   // the name saved through, a link to "data/file.qzdat" (or none)
        const char* via;    // a second link the first points to (or none)
        mode_t mode;        // the saved file's
    };
    const Case cases[] = {
        {.what = "new, umask 022",
         .umask = 022,
         .existing_mode = -1,
         .link = nullptr,
         .via = nullptr,
         .mode = 0644},
        {.what = "new, umask 077",
         .umask = 077,
         .existing_mode = -1,
         .link = nullptr,
         .via = nullptr,
         .mode = 0600},
        {.what = "private file kept private",
         .umask = 022,
         .existing_mode = 0600,
         .link = nullptr,
         .via = nullptr,
         .mode = 0600},
        {.what = "group-writable file kept so",
         .umask = 077,
         .existing_mode = 0664,
         .link = nullptr,
         .via = nullptr,
         .mode = 0664},
        {.what = "through a relative link",
         .umask = 022,
         .existing_mode = 0600,
         .link = "link.qzdat",
         .via = nullptr,
         .mode = 0600},
        {.what = "through two links",
         .umask = 022,
         .existing_mode = 0640,
         .link = "first.qzdat",
         .via = "second.qzdat",
         .mode = 0640},
        {.what = "through a link to no file yet",
         .umask = 022,
         .existing_mode = -1,
         .link = "link.qzdat",
         .via = nullptr,
         .mode = 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so files and links from earlier cases cannot
        // affect it.
        fs::remove_all(dir_);
        fs::create_directories(Path("data"));
        const std::string file = Path("data/file.qzdat");
        if (c.existing_mode >= 0) {
            Put(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
        }
        std::string target = file;
        if (c.via != nullptr) {
            // The second link holds an absolute path, while the first holds the relative name
            // c.via, which resolves inside dir_. The save must follow a chain that mixes both
            // kinds.
            fs::create_symlink(file, Path(c.via));  // absolute
            fs::create_symlink(c.via, Path(c.link));
            target = Path(c.link);
        } else if (c.link != nullptr) {
            // The relative target resolves against the link's own folder, dir_, not against the
            // process's working directory.
            fs::create_symlink("data/file.qzdat", Path(c.link));
            target = Path(c.link);
        }
        // The umask is changed only around the save and then restored. For example, umask 077
        // makes a new file 0666 & ~077 = 0600.
        const mode_t old = ::umask(c.umask);
        const int error = qzs::base::WriteFileAtomically(target, "new contents");
        ::umask(old);
        ASSERT_EQ(error, 0);
        struct stat info {};
        // lstat on the real file does not follow links, so it must find a regular file holding the
        // new contents.
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Masking with 07777 drops the file-type bits, leaving the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(Read(file), "new contents");
        if (c.link != nullptr) {
            EXPECT_TRUE(fs::is_symlink(Path(c.link)));
            EXPECT_EQ(Read(Path(c.link)), "new contents");
        }
        if (c.via != nullptr) {
            EXPECT_TRUE(fs::is_symlink(Path(c.via)));
        }
        std::set<std::string> names = {"file.qzdat"};
        std::set<std::string> in_data;
        for (const auto& entry : fs::directory_iterator(Path("data"))) {
            in_data.insert(entry.path().filename().string());
        }
        // Only the real file remains in data, so the temporary made there was renamed into place
        // or removed.
        EXPECT_EQ(in_data, names);
    }
}

// A folder the user may not write leaves the old file as it was and nothing beside it. Run as a
// user without rights over the folder (root writes anywhere).
TEST_F(Folder, ReadOnlyFolderKeepsTheOldFile) {
    fs::create_directories(Path("ro"));
    const std::string target = Path("ro/data.qzdat");
    Put(target, "old file");
    // dir_ is opened so the other user can reach ro, and the target is writable by anyone. The
    // save must still fail, because ro at 0555 forbids creating a temporary in it.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(Path("ro").c_str(), 0555), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Permission checks do not bind root, so a root child first takes uid and gid 65534. The
        // gid is set first, because after setuid drops root it could no longer be changed. Exit
        // code 100 marks a failed switch.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(qzs::base::WriteFileAtomically(target, "new contents") == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(Path("ro").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(target), "old file");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path("ro"))) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::set<std::string>{"data.qzdat"});
}

// A save killed in its write leaves its temporary; the next save of the same target removes
// it, and leaves alone those of other targets and of a save still running.
TEST_F(Folder, TemporariesOfKilledSavesGoWithTheNextSave) {
    // The child raises SIGKILL after a successful write, so no cleanup code runs and its temporary
    // stays behind.
    const std::string target = Path("a.qzdat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file(target);
        // If Open or Write fails, the child exits with 1 instead of being killed, and the
        // WIFSIGNALED check below fails.
        if (file.Open() && file.Write("half a file")) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::set<std::string> left = Names();
    ASSERT_EQ(left.size(), 1u);
    // Names the file that is not a temporary if the check fails.
    EXPECT_TRUE(left.begin()->starts_with(".a.qzdat.")) << *left.begin();

    AtomicFile other(Path("b.qzdat"));
    ASSERT_TRUE(other.Open());
    // The save below must tell the killed writer's temporary from this live one. It must remove
    // the first and keep the second, and it must also keep other's temporary, which belongs to a
    // different target.
    AtomicFile running(target);
    ASSERT_TRUE(running.Open());
    ASSERT_EQ(qzs::base::WriteFileAtomically(target, "whole"), 0);

    std::set<std::string> expected = {"a.qzdat", fs::path(other.temporary()).filename(),
                                      fs::path(running.temporary()).filename()};
    EXPECT_EQ(Names(), expected);
    // The still-open writer can commit after the other save, and its contents win because its
    // commit comes last.
    ASSERT_TRUE(running.Write("second") && running.Commit());
    EXPECT_EQ(Read(target), "second");
}

// A target that a live writer is making counts as existing for a save that must not replace
// it: that save fails when it opens, not after all its work at the commit.
TEST_F(Folder, TargetBeingWrittenIsTakenForASaveThatMustNotReplace) {
    const std::string target = Path("c.pdf");
    struct Case {
        const char* what;
        AtomicFile::Replace first;
        AtomicFile::Replace second;
        bool opens;
    };
    // In these cases a kNever writer fails with EEXIST whenever any writer of the target is open,
    // whatever that writer's mode. A kAlways writer opens even beside a kNever one.
    const Case cases[] = {
        {"new beside new", AtomicFile::Replace::kNever, AtomicFile::Replace::kNever, false},
        {"new beside a replacing one", AtomicFile::Replace::kAlways, AtomicFile::Replace::kNever,
         false},
        {"replacing beside new", AtomicFile::Replace::kNever, AtomicFile::Replace::kAlways, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtomicFile first(target, c.first);
        ASSERT_TRUE(first.Open());
        AtomicFile second(target, c.second);
        EXPECT_EQ(second.Open(), c.opens);
        EXPECT_EQ(second.error(), c.opens ? 0 : EEXIST);
        EXPECT_TRUE(first.is_open()) << "the first writer goes on";
        first.Discard();
        second.Discard();
        // After both writers are discarded no target file exists, so a kNever writer must open
        // again.
        AtomicFile after(target, AtomicFile::Replace::kNever);
        EXPECT_TRUE(after.Open()) << "once the first is given up the name is free again";
    }
    // Another process's live writer counts the same.
    int ready[2];
    // The pipe lets the child report that its writer is open, so the parent tests only once that
    // writer is live.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file(target, AtomicFile::Replace::kNever);
        // The child then waits in pause, keeping its writer open until the parent kills it.
        const char done = file.Open() ? 'y' : 'n';
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 'y');
    AtomicFile here(target, AtomicFile::Replace::kNever);
    // The other process's live writer must block a kNever open here exactly as one in this process
    // does.
    EXPECT_FALSE(here.Open());
    EXPECT_EQ(here.error(), EEXIST);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(Folder, ScratchFilesAreCheckedAndRemovedOnFailure) {
    const std::string path = Path("page.tmp");
    // Under a 1000-byte limit the 64 KiB scratch write must fail with EFBIG and leave no partial
    // file.
    const int answer = qzs_test::RunWithFileSizeLimit(
        1000, [&] { return qzs::base::WriteScratchFile(path, std::string(64 * 1024, 'p')); });
    EXPECT_EQ(answer, EFBIG);
    EXPECT_TRUE(Names().empty());

    // Two unique files in one folder; the one never closed goes with its writer.
    qzs::base::ScratchFile kept;
    // Two OpenUnique calls with the same prefix and suffix must produce different paths in the
    // same folder.
    ASSERT_TRUE(kept.OpenUnique(dir_, "KP", ".tmp"));
    std::string dropped;
    {
        // abandoned leaves scope without Close, and the test expects its file to be gone
        // afterwards.
        qzs::base::ScratchFile abandoned;
        ASSERT_TRUE(abandoned.OpenUnique(dir_, "KP", ".tmp"));
        ASSERT_TRUE(abandoned.Write("never closed"));
        dropped = abandoned.path();
        EXPECT_NE(dropped, kept.path());
    }
    // Text written through Stream() may still sit in stdio's buffer; the test expects Close to
    // push it into the file.
    std::fputs("via stdio", kept.Stream());
    EXPECT_TRUE(kept.Close());
    EXPECT_EQ(Read(kept.path()), "via stdio");
    EXPECT_EQ(Names(), std::set<std::string>{fs::path(kept.path()).filename()});
}

// What is not a regular file is never replaced: a reader waiting on a FIFO gets nothing and the
// FIFO stays, a device node stays a device node, and nothing is left beside them. Names near the
// file system's limit save like any other.
TEST_F(Folder, OddTargetsAreRefusedAndLongNamesSaved) {
    enum class Make { kFifo, kCharDevice, kBlockDevice, kSocket, kLinkToFifo, kFile, kNone };
    struct Case {
        const char* what;
        Make make;
        std::size_t name_length;  // the target's name, in bytes
        int error;
    };
    // Each odd target must be refused with kNotRegularFile, whatever its error field says. Names
    // up to 255 bytes save, and 256 bytes gives ENAMETOOLONG.
    const Case cases[] = {
        {.what = "FIFO with a reader", .make = Make::kFifo, .name_length = 9, .error = 0},
        {.what = "character device", .make = Make::kCharDevice, .name_length = 9, .error = 0},
        {.what = "block device", .make = Make::kBlockDevice, .name_length = 9, .error = 0},
        {.what = "socket", .make = Make::kSocket, .name_length = 9, .error = 0},
        {.what = "link to a FIFO", .make = Make::kLinkToFifo, .name_length = 9, .error = 0},
        {.what = "250-byte name, new", .make = Make::kNone, .name_length = 250, .error = 0},
        {.what = "250-byte name over a file", .make = Make::kFile, .name_length = 250, .error = 0},
        {.what = "255-byte name, new", .make = Make::kNone, .name_length = 255, .error = 0},
        {.what = "243-byte name over a file", .make = Make::kFile, .name_length = 243, .error = 0},
        {.what = "244-byte name over a file", .make = Make::kFile, .name_length = 244, .error = 0},
        {.what = "256-byte name", .make = Make::kNone, .name_length = 256, .error = ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Makes a name exactly name_length bytes long. For example, 9 gives three 'n's followed by
        // ".qzdat".
        const std::string name = std::string(c.name_length - 6, 'n') + ".qzdat";
        const std::string target = Path(name);
        const std::string fifo = Path("pipe");
        int reader = -1;
        int listener = -1;
        // A case stays refused unless it makes a regular file or nothing at all.
        bool refused = true;
        switch (c.make) {
            case Make::kFifo:
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
                // With O_NONBLOCK the read end opens without waiting for a writer. Any bytes a
                // save wrote into the FIFO would then be readable below.
                reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
                break;
            case Make::kCharDevice:
                // Creating device nodes usually needs privileges, so errno is printed if mknod
                // fails.
                ASSERT_EQ(::mknod(target.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0)
                    << std::strerror(errno);
                break;
            case Make::kBlockDevice:
                ASSERT_EQ(::mknod(target.c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0)
                    << std::strerror(errno);
                break;
            case Make::kSocket: {
                listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // sun_path has a fixed size, so the socket case only works with a short path. The
                // copy includes the terminating NUL.
                ASSERT_LT(target.size(), sizeof address.sun_path);
                std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
                ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address),
                          0);
                break;
            }
            case Make::kLinkToFifo:
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                // The link's relative target "pipe" resolves to the FIFO inside dir_.
                fs::create_symlink("pipe", target);
                break;
            case Make::kFile:
                Put(target, "old file");
                refused = false;
                break;
            case Make::kNone:
                refused = false;
                break;
        }
        // The snapshot includes the FIFO for the link case, so it too must be unchanged after the
        // save.
        const std::set<std::string> before = Names();
        const int error = qzs::base::WriteFileAtomically(target, "new contents");
        if (refused) {
            EXPECT_EQ(error, qzs::base::kNotRegularFile);
            EXPECT_EQ(qzs::base::ErrorText(error), "not a regular file");
            EXPECT_EQ(Names(), before) << "nothing is made beside the target";
            struct stat info {};
            // stat follows links, so in the link case it checks that the FIFO behind the link is
            // still not a regular file.
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            EXPECT_FALSE(S_ISREG(info.st_mode));
            if (c.make == Make::kLinkToFifo) {
                EXPECT_TRUE(fs::is_symlink(target));
            }
        } else {
            EXPECT_EQ(error, c.error) << qzs::base::ErrorText(error);
            if (c.error == 0) {
                EXPECT_EQ(Read(target), "new contents");
            }
            // After ENAMETOOLONG the folder must be empty; after a successful save only the target
            // may remain.
            EXPECT_EQ(Names(),
                      c.error == 0 ? std::set<std::string>{name} : std::set<std::string>{});
        }
        if (reader >= 0) {
            char byte = 0;
            // A non-blocking read returns 0 or -1 when no data arrived, so any positive count
            // means the save wrote into the FIFO.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the reader received nothing";
            ::close(reader);
        }
        if (listener >= 0) ::close(listener);
    }
}

// Two long names that differ only past the part the temporary keeps still have temporaries of
// their own: the save of one does not take the other's killed save for its own.
TEST_F(Folder, LongNamesKeepTheirTemporariesApart) {
    // Both names are 250 bytes and differ only in their last byte.
    const std::string first = Path(std::string(249, 'a') + "1");
    const std::string second = Path(std::string(249, 'a') + "2");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile file(first);
        if (file.Open() && file.Write("half a file")) ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::set<std::string> left = Names();
    ASSERT_EQ(left.size(), 1u);
    // Saving second must leave first's killed temporary alone.
    ASSERT_EQ(qzs::base::WriteFileAtomically(second, "second"), 0);
    std::set<std::string> expected = left;
    expected.insert(fs::path(second).filename());
    EXPECT_EQ(Names(), expected);
    // Saving first must then remove that temporary, leaving just the two targets.
    ASSERT_EQ(qzs::base::WriteFileAtomically(first, "first"), 0);
    EXPECT_EQ(Names(),
              (std::set<std::string>{fs::path(first).filename(), fs::path(second).filename()}));
}

// A termination signal that comes while a writer makes its temporary, before the end on a signal
// knows the file, still takes the file with it: the writer stops right after the creation (the
// test builds' pause), is signalled there and let go. With a second thread the signal is taken
// there while the writer's thread goes on to register its file.
TEST_F(Folder, SignalWhileTheTemporaryIsMadeLeavesNoTemporary) {
    struct Case {
        const char* what;
        bool second_thread;
        int signal;
    };
    const Case cases[] = {
        {.what = "one thread", .second_thread = false, .signal = SIGTERM},
        {.what = "another thread takes it", .second_thread = true, .signal = SIGHUP},
        {.what = "Ctrl+C, another thread", .second_thread = true, .signal = SIGINT},
    };
    const std::string target = Path("report.k3v");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put(target, "old file");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A run that the signal does not end is ended by the alarm, which the test sees.
            ::alarm(60);
            // Exit code 100 marks a failure to install the termination handling.
            if (!qzs::base::InstallImmediateTermination()) ::_exit(100);
            // This thread never blocks signals and only pauses, so a signal sent to the process
            // may be taken on it while the writer's thread continues.
            if (c.second_thread)
                std::thread([] {
                    for (;;) ::pause();
                }).detach();
            ::setenv("QZS_PAUSE_AFTER_TEMPORARY", "1", 1);
            AtomicFile file(target);
            if (!file.Open()) ::_exit(101);
            for (;;) ::pause();
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status)) << status;
        // Two names are present: the target and the new temporary.
        EXPECT_EQ(Names().size(), 2u) << "the temporary is made";
        // A signal sent to a stopped process stays pending until SIGCONT resumes it, and is
        // handled at that point.
        ASSERT_EQ(::kill(child, c.signal), 0);
        ASSERT_EQ(::kill(child, SIGCONT), 0);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must leave through a normal exit with TerminationExitCode(signal), not by
        // being killed by the signal. By then it must have removed its temporary and left the
        // target as it was.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), qzs::base::TerminationExitCode(c.signal));
        EXPECT_EQ(Names(), std::set<std::string>{"report.k3v"});
        EXPECT_EQ(Read(target), "old file");
    }
}

// A staged file takes the target's place as every save does: the target's mode and links are
// kept, an odd target is refused, and the staged file goes either way.
TEST_F(Folder, StagedFileReplacesTheTarget) {
    // kNoStaged keeps an old private target but creates no staged file.
    enum class Make { kNone, kPrivateFile, kLink, kFifo, kNoStaged };
    struct Case {
        const char* what;
        Make make;
        int error;
        mode_t mode;  // the target's afterwards, when committed
    };
    const Case cases[] = {
        {.what = "new", .make = Make::kNone, .error = 0, .mode = 0644},
        {.what = "private file", .make = Make::kPrivateFile, .error = 0, .mode = 0600},
        {.what = "link to a private file", .make = Make::kLink, .error = 0, .mode = 0600},
        {.what = "FIFO", .make = Make::kFifo, .error = qzs::base::kNotRegularFile, .mode = 0},
        {.what = "staged file gone", .make = Make::kNoStaged, .error = ENOENT, .mode = 0},
    };
    // With umask 022, a newly created target gets 0644.
    const mode_t old_umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(Path("keep"));
        const std::string target = Path("tel-tan.txt");
        const std::string kept = Path("keep/tel-tan.txt");
        if (c.make != Make::kNoStaged) Put(Path("staged"), "received");
        if (c.make == Make::kPrivateFile || c.make == Make::kNoStaged) {
            Put(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        }
        if (c.make == Make::kLink) {
            Put(kept, "old");
            ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
            fs::create_symlink("keep/tel-tan.txt", target);
        }
        if (c.make == Make::kFifo) {
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        }
        EXPECT_EQ(qzs::base::CommitStagedFile(Path("staged"), target), c.error);
        // The staged file must be gone after every case, including the failing ones.
        EXPECT_FALSE(fs::exists(Path("staged")));
        // In the link case the mode is read from the file the link points to, while the link
        // itself must remain a link.
        const std::string file = c.make == Make::kLink ? kept : target;
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        if (c.error == 0) {
            EXPECT_EQ(Read(target), "received");
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        } else if (c.make == Make::kFifo) {
            EXPECT_TRUE(S_ISFIFO(info.st_mode));
        } else {
            EXPECT_EQ(Read(target), "old");
        }
        if (c.make == Make::kLink) {
            EXPECT_TRUE(fs::is_symlink(target));
        }
    }
    ::umask(old_umask);
}

}  // namespace
