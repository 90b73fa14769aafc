#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/termination.h"

namespace qzs::base {
namespace {

constexpr std::string_view kTemporaryMark = ".qzs~";
constexpr std::size_t kUniqueLength = 6;
constexpr int kNameAttempts = 100;

struct SplitPath {
    std::string folder;  // "." for a bare name
    std::string name;
};

SplitPath Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// The temporary's name without its six unique characters: "." + name + ".qzs~" where the
// folder's file system takes that many bytes; otherwise the name's start and a hash of the whole
// name, so that a target whose name is near the limit can be saved and the temporaries of each
// target still have names of their own.
std::string TemporaryPrefixName(const SplitPath& where) {
    const long limit = ::pathconf(where.folder.c_str(), _PC_NAME_MAX);
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    const std::size_t plain = 1 + where.name.size() + kTemporaryMark.size() + kUniqueLength;
    if (plain <= name_max) return "." + where.name + std::string(kTemporaryMark);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : where.name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::size_t fixed = 1 + 1 + 16 + kTemporaryMark.size() + kUniqueLength;
    const std::size_t kept = name_max > fixed ? std::min(where.name.size(), name_max - fixed) : 0;
    return "." + where.name.substr(0, kept) + "~" + hex + std::string(kTemporaryMark);
}

// kNotRegularFile for a path that names a FIFO, a device or a socket, EISDIR for a folder, else
// 0 (a missing file, a regular one, or a link whose chain does not end).
int RefusedTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return 0;
    return kNotRegularFile;
}

std::string Unique() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string out;
    for (std::size_t i = 0; i < kUniqueLength; ++i) {
        out.push_back(kChars[random() % (sizeof kChars - 1)]);
    }
    return out;
}

// A new file of a unique name: prefix, six characters, suffix; made with 0666 so that the umask
// alone sets its mode. Answers the descriptor or -1 with errno set.
int CreateUnique(const std::string& prefix, std::string_view suffix, std::string* path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *path = prefix + Unique() + std::string(suffix);
        const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A stdio stream whose writes go through WriteAll on fd, keeping the errno of the first failed
// write in *error (stdio itself keeps only a flag). Closing the stream leaves fd open.
struct StreamSink {
    int fd;
    int* error;
};

ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
    const StreamSink* sink = static_cast<const StreamSink*>(cookie);
    if (WriteAll(sink->fd, data, size)) return static_cast<ssize_t>(size);
    if (*sink->error == 0) *sink->error = errno != 0 ? errno : EIO;
    return 0;
}

int SinkClose(void* cookie) {
    delete static_cast<StreamSink*>(cookie);
    return 0;
}

std::FILE* OpenSinkStream(int fd, int* error) {
    auto* sink = new StreamSink{fd, error};
    std::FILE* stream = ::fopencookie(sink, "wb", {nullptr, SinkWrite, nullptr, SinkClose});
    if (stream == nullptr) {
        delete sink;
        if (*error == 0) *error = errno != 0 ? errno : ENOMEM;
    }
    return stream;
}

// Flushes and closes a sink stream; false when anything written through it failed.
bool CloseSinkStream(std::FILE* stream) {
    const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    return std::fclose(stream) == 0 && flushed;
}

// Removes the temporaries of earlier saves of this target whose writers are gone: a live writer
// holds its temporary locked, so a file whose lock can be taken belongs to nobody. Answers
// whether a live writer of the target was found (in this process or another).
bool RemoveAbandoned(const SplitPath& where, const std::string& own_prefix_name) {
    DIR* dir = ::opendir(where.folder.c_str());
    if (dir == nullptr) return false;
    bool live = false;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() != own_prefix_name.size() + kUniqueLength ||
            !name.starts_with(own_prefix_name)) {
            continue;
        }
        const int fd =
            ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ::unlinkat(dir_fd, entry->d_name, 0);
            } else if (errno == EWOULDBLOCK) {
                live = true;
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
    return live;
}

// The name still names the file the descriptor is open on.
bool StillNamed(int fd, const std::string& path) {
    struct stat open_info {
    }, named_info{};
    return ::fstat(fd, &open_info) == 0 && ::lstat(path.c_str(), &named_info) == 0 &&
           open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

// The file a target names: the end of its chain of symbolic links (a link's relative target
// is taken from the link's own folder), so that a save through a link writes the file it points
// at and the link stays. A chain that does not end (a loop, too many hops) is left to the rename,
// which then replaces the first link as before.
std::string FollowLinks(const std::string& target) {
    constexpr int kMaxHops = 40;
    std::string path = target;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return target;
        link.resize(static_cast<std::size_t>(n));
        if (link.front() == '/') {
            path = link;
        } else {
            const SplitPath where = Split(path);
            path = (where.folder == "/" ? "/" : where.folder + "/") + link;
        }
    }
    return target;
}

// The temporary takes an existing target's group (where the user may give it) and mode, so
// that a file the user made private stays private; the group first, since changing it may
// clear the set-group-ID bit that the mode then puts back.
void KeepOwnerAndMode(int fd, const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    (void)::fchmod(fd, info.st_mode & 07777);
}

int Rename(const std::string& from, const std::string& to, AtomicFile::Replace replace) {
    if (replace == AtomicFile::Replace::kAlways) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link fails on an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

#ifdef QZS_TEMPORARY_PAUSE_HOOK
// Test builds only: stops the process between the creation of a temporary and its registration,
// so that a test can signal it exactly there.
void PauseAfterTemporaryMade() {
    if (std::getenv("QZS_PAUSE_AFTER_TEMPORARY") != nullptr) ::raise(SIGSTOP);
}
#else
void PauseAfterTemporaryMade() {}
#endif

}  // namespace

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename is already done; a folder that cannot be synced loses nothing that a crash
    // of the machine would not.
    (void)::fsync(fd);
    ::close(fd);
}

bool WatchTemporariesOf(const std::string& target) {
    const SplitPath where = Split(FollowLinks(target));
    return RegisterTemporaryPrefix(where.folder.c_str(), TemporaryPrefixName(where).c_str());
}

std::string FolderOf(const std::string& path) {
    return Split(path).folder;
}

std::string WrittenFileOf(const std::string& target) {
    return FollowLinks(target);
}

bool IsTemporaryOf(const std::string& path, const std::string& file) {
    const SplitPath where = Split(file);
    const SplitPath temporary = Split(path);
    const std::string prefix = TemporaryPrefixName(where);
    return temporary.folder == where.folder &&
           temporary.name.size() == prefix.size() + kUniqueLength &&
           temporary.name.starts_with(prefix);
}

bool IsDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

int TargetRefusal(const std::string& target) {
    return RefusedTarget(FollowLinks(target));
}

int OpenRegularFile(const std::string& path, int* error, int extraFlags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode)) {
        *error = known ? kNotRegularFile : errno;
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *error = 0;
    return fd;
}

std::string ErrorText(int error) {
    if (error == kNotRegularFile) return "not a regular file";
    return std::strerror(error);
}

bool CheckedWriter::Fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool CheckedWriter::Write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    if (fd_ < 0) return Fail(EBADF);
    if (stream_ != nullptr) {
        if (size > 0 && std::fwrite(data, 1, size, stream_) != size) return Fail(errno);
        return true;
    }
    return WriteAll(fd_, data, size) || Fail(errno);
}

std::FILE* CheckedWriter::Stream() {
    if (stream_ == nullptr && fd_ >= 0 && error_ == 0) stream_ = OpenSinkStream(fd_, &error_);
    return stream_;
}

bool CheckedWriter::CloseStream() {
    if (stream_ == nullptr) return true;
    const bool closed = CloseSinkStream(stream_);
    stream_ = nullptr;
    return closed || Fail(EIO);
}

AtomicFile::AtomicFile(std::string target, Replace replace)
    : target_(std::move(target)), replace_(replace) {}

AtomicFile::~AtomicFile() {
    Discard();
}

bool AtomicFile::Open() {
    if (fd_ >= 0 || error_ != 0) return Fail(EBUSY);
    destination_ = FollowLinks(target_);
    const SplitPath where = Split(destination_);
    if (where.name.empty() || where.name == "." || where.name == "..") return Fail(EISDIR);
    if (const int refused = RefusedTarget(destination_); refused != 0) return Fail(refused);
    const std::string own_name = TemporaryPrefixName(where);
    const std::string prefix = (where.folder == "/" ? "/" : where.folder + "/") + own_name;
    // A target that another writer is making, and that must not be replaced, is as good as an
    // existing one: this save would fail at its commit, so it fails now, before any work.
    if (RemoveAbandoned(where, own_name) && replace_ == Replace::kNever) return Fail(EEXIST);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // A termination between the file's creation and its registration would leave it behind.
        const TemporaryBeingMade being_made;
        const int fd = CreateUnique(prefix, {}, &temporary_);
        if (fd < 0) {
            temporary_.clear();
            return Fail(errno);
        }
        PauseAfterTemporaryMade();
        // Between its creation and this lock another save's clean-up may have taken the file
        // for abandoned and removed it: then a new one is made.
        if (::flock(fd, LOCK_EX) == 0 && StillNamed(fd, temporary_)) {
            KeepOwnerAndMode(fd, destination_);
            fd_ = fd;
            signal_slot_ = RegisterTemporary(temporary_.c_str());
            return true;
        }
        ::close(fd);
    }
    temporary_.clear();
    return Fail(EAGAIN);
}

bool AtomicFile::Sync() {
    if (fd_ < 0) return Fail(EBADF);
    CloseStream();
    if (error_ == 0 && ::fsync(fd_) != 0) Fail(errno);
    return error_ == 0;
}

bool AtomicFile::Commit(FolderSync folder_sync) {
    if (fd_ < 0) {
        Discard();
        return Fail(EBADF);
    }
    CloseStream();
    if (error_ == 0 && ::fsync(fd_) != 0) Fail(errno);
    // What was a file at the open may have been replaced by a FIFO or a device since.
    if (error_ == 0) {
        if (const int refused = RefusedTarget(destination_); refused != 0) Fail(refused);
    }
    if (error_ == 0) {
        // Renamed while the lock is still held, so no clean-up can take the file before.
        if (const int renamed = Rename(temporary_, destination_, replace_); renamed != 0) {
            Fail(renamed);
        } else {
            UnregisterTemporary(signal_slot_);
            signal_slot_ = -1;
            temporary_.clear();
        }
    }
    // The data are synced; a close that fails after that loses nothing.
    ::close(fd_);
    fd_ = -1;
    if (error_ != 0) {
        Discard();
        return false;
    }
    if (folder_sync == FolderSync::kNow) SyncFolder(Split(destination_).folder);
    return true;
}

void AtomicFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    UnregisterTemporary(signal_slot_);
    signal_slot_ = -1;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int WriteFileAtomically(const std::string& target, std::string_view bytes,
                        AtomicFile::Replace replace) {
    AtomicFile file(target, replace);
    if (file.Open() && file.Write(bytes) && file.Commit()) return 0;
    return file.error();
}

int CommitStagedFile(const std::string& staged, const std::string& target) {
    int error = 0;
    const int in = OpenRegularFile(staged, &error);
    if (error == 0) {
        AtomicFile file(target);
        bool ok = file.Open();
        char buffer[65536];
        while (ok) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                ok = false;
            }
            if (n <= 0) break;
            ok = file.Write(buffer, static_cast<std::size_t>(n));
        }
        if (ok) ok = file.Commit();
        if (!ok && error == 0) error = file.error();
    }
    if (in >= 0) ::close(in);
    ::unlink(staged.c_str());
    return error;
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0 || stream_ != nullptr) {
        Fail(ECANCELED);
        (void)Close();
    }
}

bool ScratchFile::Open(const std::string& path) {
    if (fd_ >= 0) return Fail(EBUSY);
    error_ = 0;
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        path_.clear();
        return Fail(errno);
    }
    return true;
}

bool ScratchFile::OpenUnique(const std::string& folder, std::string_view prefix,
                             std::string_view suffix) {
    if (fd_ >= 0) return Fail(EBUSY);
    error_ = 0;
    fd_ = CreateUnique(folder + "/" + std::string(prefix), suffix, &path_);
    if (fd_ < 0) {
        path_.clear();
        return Fail(errno);
    }
    return true;
}

bool ScratchFile::Close() {
    if (fd_ < 0) return Fail(EBADF);
    CloseStream();
    if (::close(fd_) != 0) Fail(errno);
    fd_ = -1;
    if (error_ != 0) {
        ::unlink(path_.c_str());
        return false;
    }
    return true;
}

int WriteScratchFile(const std::string& path, std::string_view bytes) {
    ScratchFile file;
    if (file.Open(path) && file.Write(bytes) && file.Close()) return 0;
    return file.error();
}

}  // namespace qzs::base
