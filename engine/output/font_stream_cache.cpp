#include "engine/output/font_stream_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/private_cache.h"
#include "base/user_folders.h"
#include "engine/include/result_codes.h"

namespace kp {
namespace {

// Raised whenever the way the pieces are made changes, so that no older cache file is taken.
constexpr char kEngineVersion[] = "kpengn30 font-streams 1";
constexpr char kMagic[] = "QZS font streams 1\n";
// Whole tables smaller than this are deflated with the text's pieces: their piece would cost
// more to look up than to make.
constexpr uint32_t kSmallestCached = 2048;
// A cache file larger than this is not read (the whole tables of the largest faces deflate to a
// few megabytes).
constexpr size_t kLargestCacheFile = size_t{64} << 20;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The tables a subset copies unchanged from its font; glyf, loca, head, maxp and name are made
// for each subset.
bool CopiedWhole(uint32_t tag) {
    static constexpr std::array<const char*, 9> kTags = {"cmap", "post", "hmtx", "hhea", "OS/2",
                                                         "cvt ", "fpgm", "prep", "vmtx"};
    for (const char* t : kTags) {
        if (tag == Be32(reinterpret_cast<const uint8_t*>(t))) return true;
    }
    return false;
}

struct Table {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};

// The subset's tables in file order; empty when its directory does not describe it.
std::vector<Table> TablesOf(std::string_view subset) {
    const auto* p = reinterpret_cast<const uint8_t*>(subset.data());
    if (subset.size() < 12) return {};
    const uint16_t count = Be16(p + 4);
    if (subset.size() < 12 + size_t(count) * 16) return {};
    std::vector<Table> tables;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 12 + size_t(i) * 16;
        const Table t{Be32(r), Be32(r + 8), Be32(r + 12)};
        if (uint64_t{t.offset} + t.length > subset.size()) return {};
        tables.push_back(t);
    }
    std::sort(tables.begin(), tables.end(),
              [](const Table& a, const Table& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < tables.size(); ++i) {
        if (tables[i - 1].offset + tables[i - 1].length > tables[i].offset) return {};
    }
    return tables;
}

// bytes deflated raw from a fresh start, ending on a byte boundary (a full flush) or, with
// finish, with the final block.
int DeflatePiece(std::string_view bytes, int level, bool finish, std::string* out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return rc::kDeflateInit;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    const size_t start = out->size();
    int code = Z_OK;
    do {
        const size_t at = out->size();
        out->resize(at + 65536);
        z.next_out = reinterpret_cast<Bytef*>(out->data() + at);
        z.avail_out = 65536;
        code = deflate(&z, finish ? Z_FINISH : Z_FULL_FLUSH);
        out->resize(out->size() - z.avail_out);
    } while (code == Z_OK && (z.avail_out == 0 || z.avail_in != 0));
    deflateEnd(&z);
    const bool done = finish ? code == Z_STREAM_END : code == Z_OK || code == Z_BUF_ERROR;
    if (!done) {
        out->resize(start);
        return rc::kDeflateWrite;
    }
    return rc::kOk;
}

// The zlib header deflateInit writes for the level.
std::array<uint8_t, 2> ZlibHeader(int level) {
    const int effective = level < 0 ? 6 : level;
    const unsigned flags = effective < 2 ? 0 : effective < 6 ? 1 : effective == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (flags << 6);
    header += 31 - header % 31;
    return {uint8_t(header >> 8), uint8_t(header)};
}

// A table's piece as the cache keeps it, with what identifies the table's bytes.
struct Piece {
    uint32_t length = 0;
    uint32_t crc = 0;
    uint32_t adler = 0;
    std::string deflated;
};
using PieceKey = std::pair<uint32_t, int32_t>;  // tag, level

uint32_t Crc(std::string_view b) {
    return uint32_t(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
}
uint32_t Adler(std::string_view b) {
    return uint32_t(
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
}

void Put32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U32(uint32_t* v) {
        if (bytes_.size() - at_ < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= uint32_t(uint8_t(bytes_[at_ + size_t(i)])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool Bytes(size_t n, std::string_view* v) {
        if (bytes_.size() - at_ < n) return false;
        *v = bytes_.substr(at_, n);
        at_ += n;
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// The font's key, or nothing when the font file cannot be looked at.
std::optional<std::string> KeyOf(const std::string& path, uint32_t faceIndex) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string key = path;
    for (const long long v :
         {static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
          static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ino),
          static_cast<long long>(faceIndex)}) {
        key += '\n' + std::to_string(v);
    }
    key += '\n';
    key += kEngineVersion;
    key += '\n';
    key += zlibVersion();
    return key;
}

std::string FileNameOf(const std::string& key) {
    uint64_t h = 0xcbf29ce484222325u;  // FNV-1a over the key; the key itself is checked inside
    for (const char c : key) {
        h ^= uint8_t(c);
        h *= 0x100000001b3u;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.streams", static_cast<unsigned long long>(h));
    return name;
}

// The pieces of a cache file whose key is this one; empty for any other file.
std::map<PieceKey, Piece> ReadCache(const std::string& file, const std::string& key) {
    std::map<PieceKey, Piece> pieces;
    // A link in a cache file's place is not followed: what it points at is not the cache's.
    const std::string bytes = qzs::base::ReadCacheFile(file, kLargestCacheFile);
    Reader r(bytes);
    std::string_view magic, storedKey;
    uint32_t keyLength = 0, count = 0;
    if (!r.Bytes(sizeof kMagic - 1, &magic) || magic != kMagic || !r.U32(&keyLength) ||
        !r.Bytes(keyLength, &storedKey) || storedKey != key || !r.U32(&count)) {
        return pieces;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = 0, level = 0, size = 0, deflatedCrc = 0;
        Piece p;
        std::string_view deflated;
        // A piece whose bytes changed on disk would put a broken font into the document.
        if (!r.U32(&tag) || !r.U32(&level) || !r.U32(&p.length) || !r.U32(&p.crc) ||
            !r.U32(&p.adler) || !r.U32(&size) || !r.U32(&deflatedCrc) ||
            !r.Bytes(size, &deflated) || Crc(deflated) != deflatedCrc) {
            return {};
        }
        p.deflated.assign(deflated);
        pieces[{tag, int32_t(level)}] = std::move(p);
    }
    if (!r.AtEnd()) return {};
    return pieces;
}

void WriteCache(const std::string& folder, const std::string& file, const std::string& key,
                const std::map<PieceKey, Piece>& pieces) {
    std::string bytes(kMagic, sizeof kMagic - 1);
    Put32(&bytes, uint32_t(key.size()));
    bytes += key;
    Put32(&bytes, uint32_t(pieces.size()));
    for (const auto& [k, p] : pieces) {
        Put32(&bytes, k.first);
        Put32(&bytes, uint32_t(k.second));
        Put32(&bytes, p.length);
        Put32(&bytes, p.crc);
        Put32(&bytes, p.adler);
        Put32(&bytes, uint32_t(p.deflated.size()));
        Put32(&bytes, Crc(p.deflated));
        bytes += p.deflated;
    }
    // Replaced, never written through: a link, a FIFO or a device in a cache file's place is
    // not the cache's (private_cache.h).
    qzs::base::ReplaceCacheFile(folder, file, bytes);
}

}  // namespace

std::string FontStreamCacheFolder() {
    const std::string base = qzs::base::UserFolderPath(qzs::base::UserFolder::kCache);
    if (base.empty()) return {};
    return base + "/korva-qzs/font-streams";
}

int DeflateFontFile(std::string_view subset, const std::string& fontPath, uint32_t faceIndex,
                    int level, std::string* out) {
    out->clear();
    const std::vector<Table> tables = TablesOf(subset);
    const std::string folder = fontPath.empty() ? std::string() : FontStreamCacheFolder();
    const std::optional<std::string> key =
        folder.empty() ? std::nullopt : KeyOf(fontPath, faceIndex);
    const std::string file = key ? folder + "/" + FileNameOf(*key) : std::string();
    std::map<PieceKey, Piece> cached = key ? ReadCache(file, *key) : std::map<PieceKey, Piece>{};
    bool changed = false;

    const auto header = ZlibHeader(level);
    out->assign(reinterpret_cast<const char*>(header.data()), header.size());
    size_t done = 0;  // bytes of the subset deflated so far
    auto live = [&](size_t end) {
        if (end == done) return rc::kOk;
        const int rc = DeflatePiece(subset.substr(done, end - done), level, false, out);
        done = end;
        return rc;
    };
    for (const Table& t : tables) {
        if (!CopiedWhole(t.tag) || t.length < kSmallestCached) continue;
        if (const int rc = live(t.offset); rc != rc::kOk) return rc;
        const std::string_view bytes = subset.substr(t.offset, t.length);
        const PieceKey k{t.tag, int32_t(level)};
        auto hit = cached.find(k);
        if (hit == cached.end() || hit->second.length != t.length ||
            hit->second.crc != Crc(bytes) || hit->second.adler != Adler(bytes)) {
            Piece p{t.length, Crc(bytes), Adler(bytes), {}};
            if (const int rc = DeflatePiece(bytes, level, false, &p.deflated); rc != rc::kOk) {
                return rc;
            }
            hit = cached.insert_or_assign(k, std::move(p)).first;
            changed = true;
        }
        out->append(hit->second.deflated);
        done = size_t(t.offset) + t.length;
    }
    if (const int rc = live(subset.size()); rc != rc::kOk) return rc;
    if (const int rc = DeflatePiece({}, level, true, out); rc != rc::kOk) return rc;
    Put32(out, 0);  // the checksum's place, big-endian below
    const uint32_t adler = Adler(subset);
    for (int i = 0; i < 4; ++i) (*out)[out->size() - 4 + size_t(i)] = char(adler >> (24 - 8 * i));
    if (changed && key) WriteCache(folder, file, *key, cached);
    return rc::kOk;
}

}  // namespace kp
