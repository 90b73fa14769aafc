// The recorded pages of a preview or viewer: one record per page naming a temporary report file
// that holds the page as it was when it was handed over, with its outline data and paper. A page
// file lives exactly as long as its record: clearing or destroying the list deletes them all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/result_codes.h"

namespace kp::preview {

// A page as Get hands it out (its own copies of the strings).
struct PreviewPageRecord {
    std::string file;            // the page's temporary report file
    int32_t outlineParent = -1;  // -1 no outline entry, 0 top level, n child of page n
    std::u16string heading;
    int16_t orientation = 1;
    int16_t paperSize = 0;
    int16_t paperWidth = 0;   // 0.1 mm
    int16_t paperLength = 0;  // 0.1 mm
};

class PreviewPageList {
  public:
    PreviewPageList() = default;
    ~PreviewPageList();
    PreviewPageList(const PreviewPageList&) = delete;
    PreviewPageList& operator=(const PreviewPageList&) = delete;

    // Takes the folder for the page files; an empty one means the temporary folder (an absolute
    // TMPDIR, else /tmp). Reopening drops the pages (and their files) of the previous opening.
    int32_t Open(const std::string& directory);
    bool IsOpen() const { return open_; }
    const std::string& Directory() const { return directory_; }

    // Writes a page's report into a new file named "KP<pid>_<n>" in the folder and appends its
    // record: write is the report's save to a path. The heading defaults to "%dページ" with the
    // page's number; on failure the file is gone and nothing is appended.
    using PageWriter = std::function<int32_t(const std::string& path)>;
    int32_t Record(const PageWriter& write, const PreviewPageRecord& paper, int32_t outlineParent,
                   const std::u16string* heading, int* count);
    // The same with the new file handed over open for reading and writing, as the list made it:
    // write owns the descriptor from the call on and closes it, so the file is opened once.
    using PageFileWriter = std::function<int32_t(const std::string& path, int fd)>;
    int32_t Record(const PageFileWriter& write, const PreviewPageRecord& paper,
                   int32_t outlineParent, const std::u16string* heading, int* count);

    // Page n, from 1; rc::kPageOutOfRange outside 1..Count().
    int32_t Get(int n, PreviewPageRecord* record) const;
    int Count() const;
    // Deletes every page file and forgets the records.
    int32_t Clear();

  private:
    // What the list keeps per page: the paper and outline data, and where the page's two
    // strings lie in the list's string heap. Records lie back to back in one block.
    struct Stored {
        const char* file;
        const char16_t* heading;
        uint32_t fileLength;
        uint32_t headingLength;
        int32_t outlineParent;
        int16_t orientation;
        int16_t paperSize;
        int16_t paperWidth;
        int16_t paperLength;
    };
    // Copies bytes into the string heap: chunks that never move, so that a record's pointers
    // stay valid, and that are freed in one step with the list.
    const void* Keep(const void* bytes, std::size_t size, std::size_t align);
    void DropStrings();

    mutable std::recursive_mutex lock_;
    bool open_ = false;
    std::string directory_;
    std::string namePrefix_;  // the folder and "/KP<process id>_" of the page files' names
    std::vector<Stored> records_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunkUsed_ = 0;  // bytes used in the last chunk
    unsigned scratchCounter_ = 0;
};

}  // namespace kp::preview
