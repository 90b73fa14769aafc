// The end the user or the system asks of a running program: SIGTERM (a logout, a shutdown),
// SIGHUP (its terminal gone) or SIGINT (Ctrl+C). Such a signal must not cut a transfer off where
// it stands, which would leave the main unit's data (its password first) in the staged files:
// the handlers only note the signal and make one descriptor readable, every wait on a peer
// watches that descriptor and ends as a failure of the transfer, whose own clean-up then runs,
// and the program ends after it.
#pragma once

#include <csignal>

namespace qzs::base {

// Installs the handlers of SIGTERM, SIGHUP and SIGINT (once; later calls change nothing).
// Answers false when the descriptor or a handler could not be set up.
bool InstallTerminationHandlers();

// The signal that asked the program to end, or 0.
int TerminationSignal();

// Readable, and staying so, once a termination signal came; -1 before the handlers are installed.
int TerminationFd();

// For a tool whose work has no wait that a signal could end early (drawing pages, writing a
// file): a termination signal removes the temporaries of the atomic writers still open (their
// targets stay as they were) and ends the process at once with TerminationExitCode. Installed
// once, in place of InstallTerminationHandlers' handlers; answers false when a handler could not
// be set.
bool InstallImmediateTermination();

// The atomic writers' temporaries that an immediate termination removes. RegisterTemporary copies
// the path and answers its slot, or -1 when every slot is taken (that temporary is then left to
// the next save's clean-up); UnregisterTemporary(-1) does nothing.
int RegisterTemporary(const char* path);
void UnregisterTemporary(int slot);

// Held by a writer from the creation of its temporary to its RegisterTemporary, so that no
// termination falls between the two and leaves the file behind: the termination signals wait in
// the holding thread until it goes, and an immediate termination that another thread takes in the
// meantime waits for the registration before it removes the temporaries.
class TemporaryBeingMade {
  public:
    TemporaryBeingMade();
    ~TemporaryBeingMade();
    TemporaryBeingMade(const TemporaryBeingMade&) = delete;
    TemporaryBeingMade& operator=(const TemporaryBeingMade&) = delete;

  private:
    sigset_t saved_mask_;
};

// The temporaries that the writers of another copy of this library in the process (the report
// engine, loaded as a module with its own) make for a target: an immediate termination removes
// the files of the folder whose names begin with prefix and have six characters more. Answers
// false when every slot is taken. Called through base/atomic_file.h's WatchTemporariesOf.
bool RegisterTemporaryPrefix(const char* folder, const char* prefix);

// The exit status of a program ended by a termination signal: 128 plus the signal, as a shell
// reports one killed by it.
inline int TerminationExitCode(int signal) {
    return 128 + signal;
}

}  // namespace qzs::base
