#include "base/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/atomic_file.h"

namespace qzs::base {

int ReadWholeFile(const std::string& path, std::size_t limit, std::string* bytes, int extraFlags) {
    bytes->clear();
    int error = 0;
    const int fd = OpenRegularFile(path, &error, extraFlags);
    if (fd < 0) return error;
    // Sized once from the file and read in as few calls as the kernel allows; a file past the
    // limit is read only one byte beyond it, enough to know.
    const std::size_t most = limit == static_cast<std::size_t>(-1) ? limit : limit + 1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes->resize(std::min(static_cast<std::size_t>(info.st_size), most));
    }
    // A read that fails leaves nothing behind: no descriptor, no part of the file.
    const auto failed = [fd, bytes](int code) {
        ::close(fd);
        bytes->clear();
        return code;
    };
    std::size_t got = 0;
    for (;;) {
        if (got == bytes->size()) {
            if (bytes->size() >= most) break;
            // Read up to its size, a file has almost always ended: a small read learns that,
            // where growing the buffer first would copy the whole file for nothing.
            std::array<char, 4096> more{};
            const ssize_t n = ::read(fd, more.data(), std::min(more.size(), most - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(errno);
            if (n == 0) break;
            // The file grew since fstat (or told no size): read on in steps.
            bytes->append(more.data(), static_cast<std::size_t>(n));
            got += static_cast<std::size_t>(n);
            bytes->resize(std::min(most, bytes->size() + 65536));
            continue;
        }
        const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes->resize(got);
    return got > limit ? EFBIG : 0;
}

}  // namespace qzs::base
