#include "base/file_set.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "base/whole_file.h"

namespace qzs::base {
namespace {

constexpr std::string_view kRecordHead = "qzs-file-set 1\n";
constexpr std::string_view kRecordEnd = "end\n";
// A record names a few files; anything far larger was not written here.
constexpr std::size_t kRecordLimit = 1u << 20;
// The members are the main unit's data files, each a few hundred kilobytes at most.
constexpr std::size_t kMemberLimit = 64u << 20;

struct Entry {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool old = false;  // the target existed, and its backup is made before the first rename
    std::string temporary, destination, backup;
};

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// Beside the target, under a name no writer's clean-up takes for its own.
std::string BackupOf(const std::string& destination) {
    const std::string folder = FolderOf(destination);
    const std::size_t slash = destination.rfind('/');
    const std::string name =
        slash == std::string::npos ? destination : destination.substr(slash + 1);
    return (folder == "/" ? "/" : folder + "/") + "." + name + ".qzs-old";
}

bool IsRegular(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file at path holds exactly the bytes of the entry.
bool Holds(const std::string& path, const Entry& entry) {
    if (!IsRegular(path)) return false;
    std::string bytes;
    if (ReadWholeFile(path, kMemberLimit, &bytes) != 0) return false;
    return bytes.size() == entry.size && Fnv1a(bytes) == entry.hash;
}

// Each path as its length, ':' and its bytes, so that no byte of a name can break the record.
void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

std::string FormatRecord(const std::vector<Entry>& entries) {
    std::string out(kRecordHead);
    for (const Entry& e : entries) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%llu %016llx %d ",
                      static_cast<unsigned long long>(e.size),
                      static_cast<unsigned long long>(e.hash), e.old ? 1 : 0);
        out += numbers;
        AppendField(out, e.temporary);
        AppendField(out, e.destination);
        AppendField(out, e.backup);
        out += '\n';
    }
    out += kRecordEnd;
    return out;
}

class RecordReader {
  public:
    explicit RecordReader(std::string_view text) : text_(text) {}

    bool Number(std::uint64_t* value, int base) {
        const auto [end, ec] =
            std::from_chars(text_.data(), text_.data() + text_.size(), *value, base);
        if (ec != std::errc() || end == text_.data()) return false;
        text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
        return true;
    }
    bool Literal(std::string_view literal) {
        if (!text_.starts_with(literal)) return false;
        text_.remove_prefix(literal.size());
        return true;
    }
    bool Field(std::string* field) {
        std::uint64_t size = 0;
        if (!Number(&size, 10) || !Literal(":") || size > text_.size()) return false;
        *field = std::string(text_.substr(0, size));
        text_.remove_prefix(size);
        return !field->empty();
    }
    bool AtEnd() const { return text_.empty(); }

  private:
    std::string_view text_;
};

bool ParseRecord(std::string_view text, std::vector<Entry>* entries) {
    RecordReader in(text);
    if (!in.Literal(kRecordHead)) return false;
    while (!in.Literal(kRecordEnd)) {
        Entry e;
        std::uint64_t old = 0;
        if (!in.Number(&e.size, 10) || !in.Literal(" ") || !in.Number(&e.hash, 16) ||
            !in.Literal(" ") || !in.Number(&old, 10) || old > 1 || !in.Literal(" ") ||
            !in.Field(&e.temporary) || !in.Field(&e.destination) || !in.Field(&e.backup) ||
            !in.Literal("\n")) {
            return false;
        }
        e.old = old == 1;
        entries->push_back(std::move(e));
    }
    return in.AtEnd();
}

// A backup of the old target that the rename leaves alone: a second name for the same file,
// or, where the file system has no hard links, a synced copy.
int KeepBackup(const Entry& e) {
    ::unlink(e.backup.c_str());
    if (::link(e.destination.c_str(), e.backup.c_str()) == 0) return 0;
    const int linked = errno;
    if (linked != EPERM && linked != EOPNOTSUPP && linked != EXDEV && linked != EMLINK) {
        return linked;
    }
    std::string bytes;
    if (const int read = ReadWholeFile(e.destination, kMemberLimit, &bytes); read != 0) return read;
    ScratchFile copy;
    if (!copy.Open(e.backup) || !copy.Write(bytes) || ::fsync(copy.fd()) != 0 || !copy.Close()) {
        return copy.error() != 0 ? copy.error() : errno;
    }
    return 0;
}

std::set<std::string> FoldersOf(const std::vector<Entry>& entries) {
    std::set<std::string> folders;
    for (const Entry& e : entries) folders.insert(FolderOf(e.destination));
    return folders;
}

void SyncFolders(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) SyncFolder(folder);
}

// The last step of both ends of a record: the backups and the record go, in that order, so that
// a kill between them finds the record again and finishes it the same way.
void RemoveRecord(const std::string& record, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) ::unlink(e.backup.c_str());
    SyncFolders(FoldersOf(entries));
    ::unlink(record.c_str());
    SyncFolder(FolderOf(record));
}

FileSetRecovery Settle(const std::string& record, const std::vector<Entry>& entries, int* error) {
    // Forward when every new file is there, under its temporary name or already renamed.
    std::vector<bool> staged;
    bool whole = true;
    for (const Entry& e : entries) {
        staged.push_back(Holds(e.temporary, e));
        if (!staged.back() && !Holds(e.destination, e)) whole = false;
    }
    if (whole) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!staged[i]) continue;
            const Entry& e = entries[i];
            if (::rename(e.temporary.c_str(), e.destination.c_str()) != 0) {
                *error = errno;
                return FileSetRecovery::kFailed;
            }
        }
        SyncFolders(FoldersOf(entries));
        RemoveRecord(record, entries);
        return FileSetRecovery::kRolledForward;
    }
    // Backups are all made before the first rename: a target whose temporary is gone has its old
    // file beside it, or had none. A target whose temporary is still there was never renamed.
    for (const Entry& e : entries) {
        if (IsRegular(e.temporary)) {
            ::unlink(e.temporary.c_str());
        } else if (!e.old) {
            ::unlink(e.destination.c_str());
        } else if (IsRegular(e.backup) && ::rename(e.backup.c_str(), e.destination.c_str()) != 0) {
            *error = errno;
            return FileSetRecovery::kFailed;
        }
    }
    SyncFolders(FoldersOf(entries));
    RemoveRecord(record, entries);
    return FileSetRecovery::kRolledBack;
}

#ifdef QZS_FILE_SET_PAUSE_HOOK
// Test builds only: stops the process between the first two renames, so that a test can kill
// it exactly there.
void PauseBetweenRenames() {
    if (std::getenv("QZS_PAUSE_BETWEEN_RENAMES") != nullptr) ::raise(SIGSTOP);
}
#else
void PauseBetweenRenames() {}
#endif

}  // namespace

FileSet::FileSet(std::string record) : record_(std::move(record)) {}

FileSet::~FileSet() = default;

AtomicFile* FileSet::Add(const std::string& target) {
    auto file = std::make_unique<AtomicFile>(target);
    if (!file->Open()) {
        if (error_ == 0) error_ = file->error();
        return nullptr;
    }
    files_.push_back(std::move(file));
    return files_.back().get();
}

bool FileSet::Commit() {
    const auto fail = [this](int error) {
        if (error_ == 0) error_ = error != 0 ? error : EIO;
        for (const auto& file : files_) file->Discard();
        return false;
    };
    if (error_ != 0) return fail(error_);
    std::vector<Entry> entries;
    for (const auto& file : files_) {
        if (!file->Sync()) return fail(file->error());
        Entry e;
        std::string bytes;
        if (const int read = ReadWholeFile(file->temporary(), kMemberLimit, &bytes); read != 0) {
            return fail(read);
        }
        e.size = bytes.size();
        e.hash = Fnv1a(bytes);
        e.temporary = file->temporary();
        e.destination = file->destination();
        e.backup = BackupOf(e.destination);
        e.old = IsRegular(e.destination);
        entries.push_back(std::move(e));
    }
    if (const int written = WriteFileAtomically(record_, FormatRecord(entries)); written != 0) {
        return fail(written);
    }
    for (const Entry& e : entries) {
        if (!e.old) continue;
        if (const int kept = KeepBackup(e); kept != 0) {
            // Nothing is renamed yet: the record goes, the old set stays.
            for (const auto& file : files_) file->Discard();
            RemoveRecord(record_, entries);
            return fail(kept);
        }
    }
    SyncFolders(FoldersOf(entries));
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (i == 1) PauseBetweenRenames();
        if (!files_[i]->Commit(AtomicFile::FolderSync::kLater)) {
            const int error = files_[i]->error();
            // What is renamed goes back: the record is finished without the files that were not.
            for (const auto& file : files_) file->Discard();
            int ignored = 0;
            (void)Settle(record_, entries, &ignored);
            return fail(error);
        }
    }
    SyncFolders(FoldersOf(entries));
    RemoveRecord(record_, entries);
    return true;
}

// Only a commit writes a record, naming targets of the record's own folder (a target there may be
// a link; the record then names the file it leads to), each with its writer's temporary and the
// backup name beside it. A record read from a folder others can write, or one given by a user
// (a folder of main-unit files), must not make the recovery rename or remove any other file.
bool LinkInFolderLeadsTo(const std::string& folder, const std::string& file) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string path = (folder == "/" ? "/" : folder + "/") + entry->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
        const std::string named = folder == "." ? std::string(entry->d_name) : path;
        if (WrittenFileOf(named) == file) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// One folder, however each path names it (a record read as "./x" names "/home/u/x").
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat one {};
    struct stat other {};
    return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool NamesOnlyItsOwnFiles(const std::string& record, const std::vector<Entry>& entries) {
    const std::string folder = FolderOf(record);
    for (const Entry& e : entries) {
        const std::size_t slash = e.destination.rfind('/');
        const std::string name =
            slash == std::string::npos ? e.destination : e.destination.substr(slash + 1);
        const bool own = SameFolder(FolderOf(e.destination), folder) ||
                         LinkInFolderLeadsTo(folder, e.destination);
        if (!own || name.empty() || name == "." || name == ".." ||
            !IsTemporaryOf(e.temporary, e.destination) || e.backup != BackupOf(e.destination)) {
            return false;
        }
    }
    return true;
}

FileSetRecovery RecoverFileSet(const std::string& record, int* error) {
    *error = 0;
    std::string text;
    if (const int read = ReadWholeFile(record, kRecordLimit, &text); read != 0) {
        if (read == ENOENT) return FileSetRecovery::kNone;
        *error = read;
        return FileSetRecovery::kFailed;
    }
    std::vector<Entry> entries;
    if (!ParseRecord(text, &entries) || !NamesOnlyItsOwnFiles(record, entries)) {
        *error = EINVAL;
        return FileSetRecovery::kFailed;
    }
    return Settle(record, entries, error);
}

}  // namespace qzs::base
