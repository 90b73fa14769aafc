// A file the user keeps, read whole: opened non-blocking and taken only when it is a regular
// file (base/atomic_file.h's OpenRegularFile), so that a FIFO or a device in its place is refused
// at once instead of waited on, and read only up to a cap, so that a file far larger than any of
// its kind costs no more than the cap.
#pragma once

#include <cstddef>
#include <string>

namespace qzs::base {

// The whole file into *bytes: 0; EFBIG when it holds more than limit bytes (*bytes then holds
// what was read, limit + 1 bytes); kNotRegularFile for anything but a regular file; or the errno
// of the open or read that failed. extraFlags as OpenRegularFile takes them.
int ReadWholeFile(const std::string& path, std::size_t limit, std::string* bytes,
                  int extraFlags = 0);

}  // namespace qzs::base
