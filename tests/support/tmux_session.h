#ifndef MERVANTIC_TESTS_SUPPORT_TMUX_SESSION_H
#define MERVANTIC_TESTS_SUPPORT_TMUX_SESSION_H

// The built program on a real terminal: a private tmux server with one 80x24 pane.
//
// Each session has its own server socket (tmux -L, no configuration file) and its own
// temporary directory holding a copy of sample/system.dat. A small sh wrapper runs in the
// pane: it waits at a gate until the harness has started recording the pane's output
// (pipe-pane), records `stty -g`, runs the program, records the exit status and `stty -g`
// again, and then sleeps so that the screen stays readable. Tests type with send-keys,
// read the screen with capture-pane and the cursor with display, and poll with a deadline
// for the state they expect.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process_stat.h"
#include "tests/support/program_runner.h"

namespace mervantic::testing {

/// One step of typing into the pane.
struct Keys {
  enum class Kind { kNames, kLiteral, kHex, kPause };
  Kind kind;
  std::string value;
};
/// tmux key names separated by blanks ("Home", "C-a", "F1", "BSpace"), sent as one burst.
Keys keys(std::string names);
/// Literal text, sent as one burst (send-keys -l).
Keys text(std::string literal);
/// Raw bytes as hexadecimal pairs separated by blanks ("1b 5b 41").
Keys bytes(std::string hexPairs);
/// A pause; needed after a lone Escape, which the program tells apart by time.
Keys pause(int milliseconds);

/// How the program is started in the pane.
struct TerminalRun {
  std::vector<std::string> arguments;
  /// A command the program runs under (strace with its options), its words before the
  /// program's path; none by default. The recorded process number is then the launcher's.
  std::vector<std::string> launcher;
  /// TERM for the program; empty keeps what tmux sets, "(unset)" removes it.
  std::string term;
  std::string lang = "C.UTF-8";  ///< LANG for the program (LC_ALL and LC_CTYPE are unset)
  int columns = 80;              ///< the pane's width
  /// More variables for the program, each "NAME=value" (any bytes but NUL in the value).
  std::vector<std::string> environment;
  bool redirectOutput = false;  ///< standard output to the file "stdout" of the directory
  bool withSampleData = true;   ///< copy sample/system.dat into the directory
  /// stty arguments the wrapper applies before it records the settings (and before any
  /// type-ahead is typed), e.g. "-echo -isig" so that type-ahead stays bytes.
  std::string sttyFirst;
  /// Lines the wrapper prints before the program starts, so that it starts lower down.
  int linesBefore = 0;
  /// Keys typed into the pane before the program starts.
  std::vector<Keys> typeAhead;
  /// Run the program as a job of its own (sh -m), so that a stop signal really stops it
  /// (in the wrapper's orphaned process group the kernel would discard it); the wrapper
  /// brings a stopped program back with `fg` at `resumeStoppedProgram`.
  bool jobControl = false;
  /// An interactive bash in the pane instead of the wrapper, as a user has it: the
  /// program is started with startFromShell and ended with finishFromShell.
  bool interactiveShell = false;
  /// With jobControl: while the program is stopped the wrapper writes what an
  /// interactive shell would, on rows of their own: "[1]+  Stopped", then "fg" when it
  /// resumes the program.
  bool shellLinesWhenStopped = false;
  /// Signals the wrapper ignores (trap '' NAME), so that the program starts with them
  /// ignored, as a job started with them ignored does ("CONT", "HUP").
  std::vector<std::string> ignoredSignals;
};

struct PaneCursor {
  int x = -1;  ///< 0-based column
  int y = -1;  ///< 0-based row
  bool visible = false;
};

class TmuxSession {
 public:
  static constexpr int kColumns = 80;  ///< the width of a pane unless the run says otherwise
  static constexpr int kRows = 24;
  /// How long a wait for what must come waits: generous, for a loaded machine (a
  /// minute, times MERVANTIC_TEST_PATIENCE).
  static std::chrono::milliseconds deadline();

  /// Why terminal tests cannot run here (no tmux, no program), or empty.
  static std::string unavailableReason();

  /// Creates the server and the pane and starts the program in it.
  explicit TmuxSession(TerminalRun run = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// The pane's width: the run's, or the last resize's.
  int columns() const { return columns_; }
  /// Resizes the window (and the pane) to `columns` x kRows; the program gets SIGWINCH.
  void resize(int columns);

  void send(const Keys& step);
  void send(const std::vector<Keys>& steps);

  /// The 24 rows of the pane. Blanks the program wrote stay; cells never written do not.
  std::vector<std::string> screen(bool withEscapes = false) const;
  /// One row, trailing blanks removed.
  std::string row(int index) const;
  /// The whole screen for failure messages.
  std::string screenText() const;
  PaneCursor cursor() const;

  /// Polls until `condition` holds or the deadline passes; gives the last result.
  bool waitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds deadline = TmuxSession::deadline()) const;
  /// Waits until row `index` (trailing blanks removed) equals `expected`.
  bool waitForRow(int index, const std::string& expected) const;
  /// Waits until some row contains `fragment`.
  bool waitForText(const std::string& fragment) const;
  /// Waits for the prompt "New system total: " and for the program to wait for a key.
  bool waitForPrompt() const;
  /// Waits for "Hit any key to return to system" and for the program to have passed the
  /// pause of its key wait (so that a key sent now is not discarded).
  bool waitForKeyWait() const;
  /// Waits until the program is blocked reading the terminal.
  bool waitUntilReading() const;
  bool waitForCursor(int x, int y) const;
  /// Waits until the wrapper has recorded the exit status.
  bool waitForExit() const;

  bool running() const;
  /// The exit status as the shell gives it: 128 + N for a program ended by signal N.
  int exitStatus() const;
  std::string sttyBefore() const;
  std::string sttyAfter() const;
  /// The pane terminal's settings right now.
  termios paneModes() const;

  /// Every byte the program sent to the terminal so far (after its end: all of them).
  std::string record() const;
  bool waitForRecord(const std::function<bool(const std::string&)>& condition) const;

  /// interactiveShell: types, at the shell's prompt, the command that records the
  /// terminal's settings and starts the program as a job of its own.
  void startFromShell();
  /// interactiveShell, after the program's end: has the shell record the status and the
  /// terminal's settings as the wrapper would.
  void finishFromShell();
  /// Types `line` and Enter into the pane.
  void typeLine(const std::string& line);

  void signalProgram(int signalNumber) const;
  /// Waits until the program has stopped (state T).
  bool waitUntilStopped() const;
  /// Has the wrapper continue the stopped program in the foreground (jobControl only).
  void resumeStoppedProgram();
  int programPid() const;
  /// The process numbers of the tmux server, the pane's first process and the recorder
  /// of the pane's output (pipe-pane), for the checks that the session ends them all.
  pid_t serverPid() const { return server_; }
  pid_t panePid() const { return pane_; }
  int recorderPid() const;

  std::string path(const std::string& name) const { return directory_.file(name); }
  std::string dataFile() const;  ///< the bytes of system.dat now
  /// What the program wrote to its standard output when `redirectOutput` was set.
  std::string output() const;

 private:
  std::string tmux(std::vector<std::string> arguments) const;
  std::string optionalFile(const std::string& name) const;
  /// The process number the wrapper wrote to the file `name`, waited for; -1 if none.
  int pidFrom(const std::string& name) const;
  int openFifo(const std::string& name) const;
  /// Starts the server with the pane and its recording; learns their process numbers.
  void startServer(int columns);
  /// Ends the server and waits for it, the pane's processes, the recorder and the program.
  void endServer() noexcept;
  /// Waits until process `pid`, which had the start time of `started`, has been collected:
  /// by this process once it is its child (killed after a deadline), or by its parent.
  static void collect(pid_t pid, const ProcessStat& started) noexcept;

  TerminalRun run_;
  int columns_ = kColumns;
  ScopedTempDir directory_;
  std::string socket_;
  int gate_ = -1;
  pid_t server_ = -1;
  pid_t pane_ = -1;
};

/// The original sample record (408 bytes, total 1234).
std::string sampleData();

}  // namespace mervantic::testing

#endif
