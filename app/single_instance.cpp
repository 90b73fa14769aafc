#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace qzs::app {
namespace {

// The folder, opened, when it may hold the lock: a folder of this user's that no one else may
// enter, as the runtime folder is meant to be. A folder of another user's (the variable kept
// through su or sudo -u) or one open to others could be emptied or filled by them, and a lock
// there would guard nothing; -1 then.
int OpenPrivateFolder(const std::string& path, bool follow_link) {
    if (path.empty() || path[0] != '/') return -1;
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder the lock file lives in: the runtime folder when it is the user's own, else a private
// folder under the base (made for this user, and checked the same way, since another user may
// have made one of that name first); fd -1 when neither can be used.
struct LockFolder {
    int fd = -1;
    std::string path;
};
LockFolder OpenLockFolder(const std::string& runtime_dir, const std::string& private_base) {
    if (const int fd = OpenPrivateFolder(runtime_dir, true); fd >= 0) return {fd, runtime_dir};
    std::string folder = private_base + "/korva-qzs-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // A link of that name may be another user's: never followed.
    const int fd = OpenPrivateFolder(folder, false);
    return {fd, fd >= 0 ? std::move(folder) : std::string()};
}

}  // namespace

std::string InstanceLock::LockName(const std::string& folder) {
    std::array<char, PATH_MAX> real{};
    const std::string key =
        ::realpath(folder.c_str(), real.data()) != nullptr ? std::string(real.data()) : folder;
    // FNV-1a over the real path: a short name of fixed length for any path.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char name[64];
    std::snprintf(name, sizeof name, "korva-qzs-%016llx.lock",
                  static_cast<unsigned long long>(hash));
    return name;
}

std::unique_ptr<InstanceLock> InstanceLock::Take(const std::string& folder,
                                                 const std::string& runtime_dir, Outcome* outcome,
                                                 const std::string& private_base) {
    *outcome = Outcome::kUnavailable;
    const LockFolder dir = OpenLockFolder(runtime_dir, private_base);
    if (dir.fd < 0) return nullptr;
    const std::string name = LockName(folder);
    // Opened inside the folder that was checked, not again by its name.
    const int fd = ::openat(dir.fd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::close(dir.fd);
    std::string path = dir.path + "/" + name;
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) *outcome = Outcome::kHeldByOther;
        return nullptr;
    }
    *outcome = Outcome::kHeld;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd, std::move(path)));
}

InstanceLock::~InstanceLock() {
    // The file stays: removing it while a second copy has it open would let a third copy lock a
    // new file beside the second's.
    ::close(fd_);
}

}  // namespace qzs::app
