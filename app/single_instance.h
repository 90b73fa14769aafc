// One copy of the program per start folder: two copies in one folder would each keep an image of
// their own and save over each other's files. The lock lies outside the folder (which may be
// read-only) in the user's runtime folder, named from the folder's real path, so that copies in
// different folders (as the tests start them) never meet; the system drops it when the holder
// ends, however it ends.
#pragma once

#include <memory>
#include <string>

namespace qzs::app {

class InstanceLock {
  public:
    enum class Outcome {
        kHeld,         // this process holds the folder's lock
        kHeldByOther,  // another live copy holds it
        kUnavailable,  // no folder of the user's own could hold a lock: the program runs unguarded
    };

    // Takes the lock of the folder; runtime_dir is $XDG_RUNTIME_DIR, or empty when unset. When it
    // is not a folder of this user's alone, a private folder under private_base is used instead.
    static std::unique_ptr<InstanceLock> Take(const std::string& folder,
                                              const std::string& runtime_dir, Outcome* outcome,
                                              const std::string& private_base = "/tmp");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& path() const { return path_; }

    // The lock file's name for a folder: the same for every spelling of one folder.
    static std::string LockName(const std::string& folder);

  private:
    InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

}  // namespace qzs::app
