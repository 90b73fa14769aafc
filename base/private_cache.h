// The files of the user's private caches (the font streams, the font matches): a folder of the
// user's own, mode 0700, holding only files the cache made itself. A cache is never worth a
// user's file: a link, a FIFO or a device in a cache file's place is neither followed, opened
// nor written through, and a file cut short by a crash is the reader's to refuse by its own
// checks, so nothing is synced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qzs::base {

// Makes folder with its chain as the user's private store (0700), or makes it so again when an
// older run left it open to others; false when it is not a folder of this user's own (a link in
// its place included), and then nothing may be written there.
bool MakePrivateFolder(const std::string& folder);

// The bytes of a cache file; empty when it is missing, is not a regular file (a link is not
// followed, a FIFO not waited on) or holds more than limit bytes.
std::string ReadCacheFile(const std::string& file, std::size_t limit);

// Puts bytes in place as file (a name inside folder): a new file of the cache's own, made by
// mkstemp (mode 0600, never over an existing name) and renamed over the old one. A folder in
// the file's place makes the rename fail and stays. False when nothing was put in place.
bool ReplaceCacheFile(const std::string& folder, const std::string& file, std::string_view bytes);

}  // namespace qzs::base
