// The end the user or the system asks of a running program: SIGTERM (a logout, a shutdown),
// SIGHUP (its terminal gone) or SIGINT (Ctrl+C). Such a signal must not cut a transfer off where
// it stands, which would leave the main unit's data (its password first) in the staged files:
// the handlers only note the signal and make one descriptor readable, every wait on a peer
// watches that descriptor and ends as a failure of the transfer, whose own clean-up then runs,
// and the program ends after it.
#pragma once

namespace qzs::base {

// Installs the handlers of SIGTERM, SIGHUP and SIGINT (once; later calls change nothing).
// Answers false when the descriptor or a handler could not be set up.
bool InstallTerminationHandlers();

// The signal that asked the program to end, or 0.
int TerminationSignal();

// Readable, and staying so, once a termination signal came; -1 before the handlers are installed.
int TerminationFd();

// The exit status of a program ended by a termination signal: 128 plus the signal, as a shell
// reports one killed by it.
inline int TerminationExitCode(int signal) {
    return 128 + signal;
}

}  // namespace qzs::base
