// The embedded fonts' streams and their cache beyond the process: every stream inflates (with
// zlib, apart from the engine) to the subset exactly, at every level; a warm run gives the bytes
// of a cold one without rewriting the cache; a cache file that is cut, garbled, changed in a
// piece's bytes, or made for the font before it changed, is recomputed and written again; a cache
// that cannot be written costs nothing but time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "engine/include/result_codes.h"
#include "engine/output/font_stream_cache.h"

namespace kp {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A font file as a subset lays it out: the directory, then the tables; the ones a subset copies
// whole (cmap, post, hmtx) large enough to be kept, glyf and name made for each subset.
std::string Sfnt(uint32_t seed) {
    struct T {
        const char* tag;
        size_t length;
    };
    const T tables[] = {{"glyf", 9000}, {"head", 54},   {"loca", 400}, {"cmap", 40000},
                        {"OS/2", 96},   {"hmtx", 6000}, {"name", 700}, {"post", 20000}};
    std::mt19937 random(seed);
    std::string body;
    std::string directory(12, '\0');
    directory[5] = char(std::size(tables));
    const size_t start = 12 + 16 * std::size(tables);
    for (const T& t : tables) {
        const size_t offset = start + body.size();
        directory.append(t.tag, 4);
        directory.append(4, '\0');  // checksum, not read
        for (int shift = 24; shift >= 0; shift -= 8) directory.push_back(char(offset >> shift));
        for (int shift = 24; shift >= 0; shift -= 8) directory.push_back(char(t.length >> shift));
        // Text-like bytes: runs that deflate, as real tables do.
        for (size_t i = 0; i < t.length; ++i) body.push_back(char('a' + random() % 7));
        while (body.size() % 4 != 0) body.push_back('\0');
    }
    return directory + body;
}

std::string Inflate(const std::string& deflated, size_t size) {
    std::string plain(size + 1, '\0');
    uLongf got = uLongf(plain.size());
    const int code =
        uncompress(reinterpret_cast<Bytef*>(plain.data()), &got,
                   reinterpret_cast<const Bytef*>(deflated.data()), uLong(deflated.size()));
    if (code != Z_OK) return "inflate failed " + std::to_string(code);
    plain.resize(got);
    return plain;
}

class FontStreamCache : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kpfontcacheXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        font_ = dir_ + "/face.ttf";
        WriteAll(font_, "the font file the tables came from");
    }
    void TearDown() override {
        unsetenv("XDG_CACHE_HOME");
        fs::remove_all(dir_);
    }
    // The one cache file, or "" when there is none.
    std::string CacheFile() const {
        const fs::path folder = dir_ + "/cache/korva-qzs/font-streams";
        if (!fs::is_directory(folder)) return {};
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
        EXPECT_LE(files.size(), 1u);
        return files.empty() ? std::string() : files[0];
    }

    std::string dir_, font_;
};

TEST_F(FontStreamCache, EveryStreamInflatesToTheSubset) {
    const std::string subset = Sfnt(1);
    const struct {
        const char* why;
        std::string data;
        bool cached;  // through the cache (a font path given)
        int level;
    } rows[] = {
        {.why = "level 9, cached", .data = subset, .cached = true, .level = 9},
        {.why = "the default level, cached", .data = subset, .cached = true, .level = -1},
        {.why = "stored, cached", .data = subset, .cached = true, .level = 0},
        {.why = "level 1, cached", .data = subset, .cached = true, .level = 1},
        {.why = "level 9, no font path", .data = subset, .cached = false, .level = 9},
        {.why = "no directory at all", .data = std::string(5000, 'x'), .cached = true, .level = 9},
        {.why = "a directory that runs past the end",
         .data = subset.substr(0, 20000),
         .cached = true,
         .level = 9},
        {.why = "empty", .data = std::string(), .cached = true, .level = 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::string out;
        ASSERT_EQ(DeflateFontFile(row.data, row.cached ? font_ : std::string(), 0, row.level, &out),
                  rc::kOk);
        EXPECT_EQ(Inflate(out, row.data.size()), row.data);
        // Warm, the same bytes.
        std::string again;
        ASSERT_EQ(
            DeflateFontFile(row.data, row.cached ? font_ : std::string(), 0, row.level, &again),
            rc::kOk);
        EXPECT_EQ(again, out);
    }
}

TEST_F(FontStreamCache, WarmRunsReadWhatColdRunsWrote) {
    const std::string subset = Sfnt(2);
    std::string cold;
    ASSERT_EQ(DeflateFontFile(subset, font_, 0, 9, &cold), rc::kOk);
    const std::string file = CacheFile();
    ASSERT_FALSE(file.empty()) << "the cold run keeps its pieces";
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::string kept = ReadAll(file);

    // Another subset of the same font (other glyphs, the same whole tables): the pieces serve,
    // the file is not written again.
    std::string other = subset;
    for (size_t i = 200; i < 2000; ++i) other[i] = char('A' + i % 13);  // inside glyf
    std::string warm;
    ASSERT_EQ(DeflateFontFile(other, font_, 0, 9, &warm), rc::kOk);
    EXPECT_EQ(Inflate(warm, other.size()), other);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a warm run rewrote the cache";
    EXPECT_EQ(ReadAll(file), kept);

    // Each damage: the stream is recomputed, the same bytes as cold, and the file written whole
    // again.
    const struct {
        const char* why;
        std::function<void(const std::string&)> damage;
    } damages[] = {
        {.why = "cut in half",
         .damage = [](const std::string& f) { WriteAll(f, ReadAll(f).substr(0, 3000)); }},
        {.why = "garbled",
         .damage = [](const std::string& f) { WriteAll(f, std::string(4000, '\x5a')); }},
        {.why = "a byte of a piece changed",
         .damage =
             [](const std::string& f) {
                 std::string b = ReadAll(f);
                 b[b.size() - 100] = char(b[b.size() - 100] ^ 0x10);
                 WriteAll(f, b);
             }},
        {.why = "empty", .damage = [](const std::string& f) { WriteAll(f, ""); }},
        {.why = "a folder in its place",
         .damage =
             [](const std::string& f) {
                 fs::remove(f);
                 fs::create_directory(f);
             }},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.why);
        d.damage(file);
        std::string out;
        ASSERT_EQ(DeflateFontFile(subset, font_, 0, 9, &out), rc::kOk);
        EXPECT_EQ(out, cold);
        if (fs::is_directory(file)) {
            fs::remove_all(file);  // the writer keeps away from what is not a file
            continue;
        }
        EXPECT_EQ(ReadAll(file), kept) << "not written again whole";
    }

    // The font file changed (its size and time): the old pieces are another font's.
    WriteAll(font_, "the font file, installed again in a newer version");
    std::string newer;
    ASSERT_EQ(DeflateFontFile(subset, font_, 0, 9, &newer), rc::kOk);
    EXPECT_EQ(newer, cold) << "the same tables deflate the same";
    EXPECT_NE(CacheFile(), file) << "a new key names a new file";
}

TEST_F(FontStreamCache, NoCacheCostsOnlyTime) {
    const std::string subset = Sfnt(3);
    std::string expected;
    ASSERT_EQ(DeflateFontFile(subset, std::string(), 0, 9, &expected), rc::kOk);
    const struct {
        const char* why;
        std::function<void()> setUp;
    } rows[] = {
        {.why = "the cache home is a file",
         .setUp =
             [&] {
                 WriteAll(dir_ + "/plain", "x");
                 setenv("XDG_CACHE_HOME", (dir_ + "/plain").c_str(), 1);
             }},
        {.why = "a relative cache home and no HOME",
         .setUp =
             [&] {
                 setenv("XDG_CACHE_HOME", "relative/cache", 1);
                 unsetenv("HOME");
             }},
        {.why = "the font file is gone",
         .setUp =
             [&] {
                 setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
                 fs::remove(font_);
             }},
    };
    const char* home = getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        row.setUp();
        std::string out;
        ASSERT_EQ(DeflateFontFile(subset, font_, 0, 9, &out), rc::kOk);
        EXPECT_EQ(out, expected);
    }
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(CacheFile().empty());
    // Without XDG_CACHE_HOME the user's ~/.cache.
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(FontStreamCacheFolder(), dir_ + "/.cache/korva-qzs/font-streams");
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace kp
