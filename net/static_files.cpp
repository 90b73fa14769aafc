#include "net/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "net/http_policy.h"

namespace qzs::net {
namespace {

// The file a path names under the root, or nothing when the path climbs out of the root, holds a
// NUL, or names nothing that exists. The road of a system without openat2.
std::optional<std::filesystem::path> ResolveUnderRoot(const std::string& root,
                                                      const std::string& path) {
    if (!IsServablePath(path)) return std::nullopt;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::canonical(root, error);
    if (error) return std::nullopt;
    const std::filesystem::path file =
        std::filesystem::canonical(base / std::filesystem::path(path).relative_path(), error);
    if (error) return std::nullopt;
    // Symbolic links inside the root must not lead outside it either.
    const std::string b = base.string();
    const std::string f = file.string();
    if (f.size() <= b.size() || f.compare(0, b.size(), b) != 0 || f[b.size()] != '/') {
        return std::nullopt;
    }
    return file;
}

}  // namespace

// The file a request path names under the root, opened for reading; -1 when the path climbs out
// of the root (by "..", an absolute path or a symbolic link leading outside), holds a NUL, or
// names nothing that can be opened. The root is the directory opened once when the server
// started: the kernel resolves the path beneath it in one call, so a request costs one open
// instead of a canonical walk of the root and of the file, each component a readlink. Without
// openat2 (an older kernel, or a filter refusing it) the walk is the fallback.
int OpenUnderRoot(int root_fd, const std::string& root, const std::string& path) {
    if (!IsServablePath(path)) return -1;
    // Non-blocking, so that a FIFO in the root is refused by the caller's type check, not waited
    // on.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (root_fd >= 0) {
        const std::size_t start = path.find_first_not_of('/');
        // The root itself is not a file to serve.
        if (start == std::string::npos) return -1;
        open_how how{};
        how.flags = kFlags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        long fd = -1;
        do {
            fd = ::syscall(SYS_openat2, root_fd, path.c_str() + start, &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    }
    const std::optional<std::filesystem::path> file = ResolveUnderRoot(root, path);
    return file ? ::open(file->c_str(), kFlags) : -1;
}

// A regular file of at most limit bytes that a path names under the root, opened for reading,
// with its status; -1 for anything else (missing, outside the root, not regular, larger).
int OpenRegularFile(int root_fd, const std::string& root, const std::string& path,
                    std::size_t limit, struct stat& info) {
    const int fd = OpenUnderRoot(root_fd, root, path);
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= limit) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// Reads exactly size bytes from the file's current offset; false when the file ends early or a
// read fails.
bool ReadExactly(int fd, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace qzs::net
