#ifndef MERVANTIC_RUNTIME_SIGNALS_POSIX_H
#define MERVANTIC_RUNTIME_SIGNALS_POSIX_H

namespace mervantic::signals {

/// Start-up's signal settings for the whole run. SIGINT and SIGQUIT are ignored
/// (outside the line editor the break keys do nothing; in it they arrive as
/// bytes), and so are SIGPIPE (a write to a closed pipe is a failed write, which
/// the console ignores) and SIGXFSZ (a write past the file-size limit fails with
/// EFBIG, a short write). SIGTERM and SIGHUP end the program cleanly. With a
/// terminal involved (`terminalInvolved`: standard input or output is one), so
/// does every other signal whose default action ends the process: on an
/// alternate stack the terminal and the cursor are put back, then the process
/// ends by the same signal; SIGTSTP puts the terminal back before the stop,
/// every SIGCONT sets the editing mode and the cursor's state again, and
/// SIGWINCH has the line shown again. Without a terminal those keep their
/// default actions, which end or stop the process just the same. A signal that
/// was ignored when the program started stays ignored.
void installDispositions(bool terminalInvolved);

/// Holds the ending signals that come from outside (SIGTERM, SIGHUP, SIGUSR1,
/// SIGALRM, the real-time signals and the like, with a terminal also SIGTSTP)
/// back until released: around the record's write, its
/// read-back and the confirmation, so that the program never leaves the record
/// half-written and the transcript says what stands in the file.
void holdEndingSignals();
void releaseEndingSignals();

}  // namespace mervantic::signals

#endif
