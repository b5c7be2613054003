#ifndef MERVANTIC_RUNTIME_SIGNALS_POSIX_H
#define MERVANTIC_RUNTIME_SIGNALS_POSIX_H

namespace mervantic::signals {

/// Start-up's signal settings for the whole run. SIGINT and SIGQUIT are ignored
/// (outside the line editor the break keys do nothing; in it they arrive as
/// bytes) and so is SIGPIPE (a write to a closed pipe is a failed write, which
/// the console ignores). SIGTERM and SIGHUP end the program cleanly: the terminal
/// and the cursor are put back, then the process ends by the same signal.
/// SIGTSTP puts the terminal back before the stop, SIGCONT sets the editing mode
/// again. A signal that was ignored when the program started stays ignored.
void installDispositions();

/// Holds SIGTERM, SIGHUP and SIGTSTP back until released (around the record's
/// write, so that the program never leaves it half-written).
void holdEndingSignals();
void releaseEndingSignals();

}  // namespace mervantic::signals

#endif
