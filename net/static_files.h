// The static files of the settings server's document root: found beneath the root opened once
// at the start (never outside it, whatever the path or a link in the root says), regular files
// only, read whole.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace qzs::net {

// The file a request path names under the root, opened for reading; -1 when the path climbs out
// of the root (by "..", an absolute path or a symbolic link leading outside), holds a NUL, or
// names nothing that can be opened.
int OpenUnderRoot(int root_fd, const std::string& root, const std::string& path);
// A regular file of at most limit bytes that a path names under the root, opened for reading,
// with its status; -1 for anything else (missing, outside the root, not regular, larger).
int OpenRegularFile(int root_fd, const std::string& root, const std::string& path,
                    std::size_t limit, struct stat& info);

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly size bytes from the file's current offset; false when the file ends early or a
// read fails.
bool ReadExactly(int fd, char* out, std::size_t size);

}  // namespace qzs::net
