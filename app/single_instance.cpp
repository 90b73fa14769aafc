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

namespace qzs::app {
namespace {

// The folder a lock file may live in: the runtime folder when it is a folder of this user's, or
// a private folder under /tmp made (and checked) for this user.
std::string LockFolder(const std::string& runtime_dir) {
    struct stat st {};
    if (!runtime_dir.empty() && runtime_dir[0] == '/' && ::stat(runtime_dir.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return runtime_dir;
    }
    std::string folder = "/tmp/korva-qzs-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Someone else's folder (or a link) of that name is not trusted with the lock.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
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
                                                 const std::string& runtime_dir, Outcome* outcome) {
    *outcome = Outcome::kUnavailable;
    const std::string lock_folder = LockFolder(runtime_dir);
    if (lock_folder.empty()) return nullptr;
    std::string path = lock_folder + "/" + LockName(folder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
