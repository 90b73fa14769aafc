// A set of files replaced as one: after a kill, a crash or a power loss at any moment, either
// every target holds its old bytes or every target its new ones, never a mix.
//
// Each file is written through its own AtomicFile (a temporary beside its target, the target's
// links followed, its mode and group kept) and synced. Then a commit record is written (itself
// atomically) naming every temporary, its target, its size and a hash of its bytes; each existing
// target is kept under a backup name beside it (a hard link, a copy where links are not to be
// had); the temporaries are renamed over their targets; each folder is synced once; the backups
// and the record are removed.
//
// A record found later (RecoverFileSet, before anything reads the targets) is finished: rolled
// forward when every file it names is there with its bytes, whether still under its temporary
// name or already renamed; otherwise rolled back, each renamed target given its backup again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"

namespace qzs::base {

class FileSet {
  public:
    // record: the commit record's path (in the folder of the set).
    explicit FileSet(std::string record);
    ~FileSet();  // the temporaries of a set not committed are removed, the targets untouched
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;

    // A new member writing to target; nullptr when its temporary cannot be made (error()).
    AtomicFile* Add(const std::string& target);
    // Syncs every member, writes the record, keeps the old targets, renames, syncs the folders
    // and removes the record. False with error() when anything failed: every target then as it
    // was, unless the failure came after the first rename, when the record is finished at once
    // (rolled forward, or back when that cannot be done).
    [[nodiscard]] bool Commit();
    // The errno of the first step that failed (kNotRegularFile as the writers answer it).
    int error() const { return error_; }

  private:
    std::string record_;
    std::vector<std::unique_ptr<AtomicFile>> files_;
    int error_ = 0;
};

enum class FileSetRecovery {
    kNone,           // no record: nothing was left half done
    kRolledForward,  // every target now holds the new bytes
    kRolledBack,     // every target holds the old bytes again
    kFailed,         // the record could not be finished; it stays for the next try
};

// Finishes the set a commit record at record left behind, as described above. *error gets the
// errno of what failed (kFailed), else 0.
FileSetRecovery RecoverFileSet(const std::string& record, int* error);

}  // namespace qzs::base
