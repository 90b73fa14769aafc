// Writing files so that nothing the user keeps is ever lost half-way.
//
// AtomicFile writes a file the user keeps (data files, transfer files, saved reports, PDFs, the
// tools' outputs): the bytes go to a temporary beside the target, are synced, and the temporary
// is renamed over the target only when all of it is on disk. Any failure leaves the old target
// whole and removes the temporary. A new file gets mode 0666 and the process's umask, as any
// other file the user writes; an existing target keeps its mode and, where the user may give it,
// its group. A target that is a symbolic link is written where the link points (the temporary
// beside that file) and the link stays.
//
// The temporary's name is "." + the target's name + ".qzs~" + six characters (for a name too
// long to take twelve more bytes, its start and a hash of the whole name in its place), and the
// writer holds a lock on it while it lives; a save killed half-way leaves such a file unlocked,
// and the next save of the same target removes it.
//
// Only a regular file (or a link to one) is ever replaced: a FIFO, a device or a socket named as
// the target is refused with kNotRegularFile before anything is written, since a rename over it
// would cut whoever reads it off and, for a device, replace the device itself.
//
// ScratchFile and WriteScratchFile are the checked writers for files the program deletes itself
// (page files, expansions, staged files): every write and the close are checked and a failed
// file is removed, but nothing is synced.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qzs::base {

// The writers' own error, beside the errno values: the target is a FIFO, a device or a socket.
inline constexpr int kNotRegularFile = 0x10000;

// A write error that comes from a full disk, a quota or the file-size limit.
bool IsDiskFull(int error);

// What a save to target is refused for before anything is written, its links followed:
// kNotRegularFile (a FIFO, a device, a socket), EISDIR (a folder), or 0.
int TargetRefusal(const std::string& target);

// The reason of a writer's error for a person: strerror's text, "not a regular file" for
// kNotRegularFile.
std::string ErrorText(int error);

// What both writers share: checked writes on one descriptor, directly or through a stdio stream.
class CheckedWriter {
  public:
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    [[nodiscard]] bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // A stdio stream on the file for writers that print; once taken, write only through it.
    // Its errors (with their errno) are found when the file is committed or closed.
    std::FILE* Stream();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The errno of the first step that failed; 0 while nothing failed.
    int error() const { return error_; }

  protected:
    CheckedWriter() = default;
    ~CheckedWriter() = default;
    CheckedWriter(const CheckedWriter&) = delete;
    CheckedWriter& operator=(const CheckedWriter&) = delete;

    bool Fail(int error);
    // Flushes and closes the stream, if one was taken; false when anything through it failed.
    bool CloseStream();

    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

class AtomicFile : public CheckedWriter {
  public:
    enum class Replace {
        kAlways,  // an existing target is replaced
        kNever,   // an existing target makes the commit fail with EEXIST, and a target that
                  // another live writer (any process) is making makes Open fail with EEXIST
    };

    explicit AtomicFile(std::string target, Replace replace = Replace::kAlways);
    ~AtomicFile();  // a temporary that was not committed is removed

    // Makes the temporary beside the target, after removing those that killed saves of the
    // same target left.
    [[nodiscard]] bool Open();
    // Whether a commit syncs the target's folder after its rename, or leaves that to a caller
    // that renames several files and syncs their folder once.
    enum class FolderSync { kNow, kLater };

    // Flushes and syncs the temporary, which keeps its name until Commit renames it.
    [[nodiscard]] bool Sync();
    // Flushes, syncs and renames the temporary over the target.
    [[nodiscard]] bool Commit(FolderSync folder_sync = FolderSync::kNow);
    // Gives the write up: the temporary is removed, the target stays as it was.
    void Discard();

    const std::string& target() const { return target_; }
    // The temporary's path while open, for writers that open the file by name themselves.
    const std::string& temporary() const { return temporary_; }
    // The file the commit replaces: the target with its links followed (known once open).
    const std::string& destination() const { return destination_; }

  private:
    std::string target_;
    Replace replace_;
    std::string destination_;  // the target with its symbolic links followed
    std::string temporary_;
    int signal_slot_ = -1;  // the temporary's place among those a termination signal removes
};

// Opens a file the user keeps for reading: non-blocking first, so that a FIFO or a device in its
// place is refused at once instead of waited on, then only a regular file (kNotRegularFile
// otherwise). Answers the descriptor, in blocking mode again, or -1 with the error in *error.
// extraFlags go to open as well (O_NOFOLLOW for a file that must be our own, not a link's).
int OpenRegularFile(const std::string& path, int* error, int extraFlags = 0);

// For a process that ends at once on a termination signal (base/termination.h): the temporaries
// of target made by writers this process reaches through another copy of this library (the
// report engine's) are removed then as well. False when no more can be watched.
bool WatchTemporariesOf(const std::string& target);

// Syncs a folder after names in it changed; a folder that cannot be synced is passed over (the
// names are already changed, and a crash of the machine would lose no more).
void SyncFolder(const std::string& folder);
// The folder of a path: "." for a bare name.
std::string FolderOf(const std::string& path);
// The file an AtomicFile writing target writes: the end of target's chain of links.
std::string WrittenFileOf(const std::string& target);
// Whether path is a name an AtomicFile writing file (the end of its links) gives its temporary.
bool IsTemporaryOf(const std::string& path, const std::string& file);

// The whole of bytes as target through an AtomicFile; 0, or the errno of the failing step.
[[nodiscard]] int WriteFileAtomically(const std::string& target, std::string_view bytes,
                                      AtomicFile::Replace replace = AtomicFile::Replace::kAlways);

// Makes a staged file the target through an AtomicFile, so that the target is written as every
// other save writes it (its links followed, its mode and group kept, synced); 0, or the error of
// the failing step (the target then as it was). The staged file is removed either way.
[[nodiscard]] int CommitStagedFile(const std::string& staged, const std::string& target);

class ScratchFile : public CheckedWriter {
  public:
    ScratchFile() = default;
    ~ScratchFile();  // a file not closed successfully is removed

    // Creates or truncates path.
    [[nodiscard]] bool Open(const std::string& path);
    // Creates a new file of a unique name in folder: prefix, six characters, suffix.
    [[nodiscard]] bool OpenUnique(const std::string& folder, std::string_view prefix,
                                  std::string_view suffix);
    // Flushes and closes; on any failure of the file's life the file is removed.
    [[nodiscard]] bool Close();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The whole of bytes as path through a ScratchFile; 0, or the errno of the failing step.
[[nodiscard]] int WriteScratchFile(const std::string& path, std::string_view bytes);

}  // namespace qzs::base
