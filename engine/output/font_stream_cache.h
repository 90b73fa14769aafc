// The embedded subset of a font as its PDF stream: one zlib stream made of raw deflate pieces,
// each from a fresh start and ending on a byte boundary. The tables a subset copies whole from its
// font (cmap, post, hmtx and the like) do not depend on the text, so their pieces are kept in a
// cache file beyond the process and only the glyphs, their locations and the small rewritten
// tables are deflated again. A cold run computes the same pieces a warm one reads, so the stream
// is the same bytes either way.
//
// The cache file of a font lives under $XDG_CACHE_HOME/korva-qzs/font-streams/ ($HOME/.cache when
// the variable is unset), named by the font's key: its path, size, modification time, inode, face
// index, and the engine's and zlib's versions. A file that is unreadable, of another key, or whose
// piece for a table no longer matches that table's bytes is recomputed and written again. The
// cache writes only its own regular files, in a folder of mode 0700: a new file renamed into place,
// so that a link, a FIFO or a device in a cache file's place is replaced and never written
// through, and a folder there stays. A cache that cannot be written costs time only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kp {

// The folder of the cache files; empty when neither variable names a home for them.
std::string FontStreamCacheFolder();

// The subset deflated at level (-1 and 0 to 9, as zlib takes them) into out. fontPath and
// faceIndex name the font the whole tables were copied from; an empty path deflates without the
// cache. 0, or rc::kDeflateInit / rc::kDeflateWrite.
int DeflateFontFile(std::string_view subset, const std::string& fontPath, uint32_t faceIndex,
                    int level, std::string* out);

}  // namespace kp
