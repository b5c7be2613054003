// mervantic: shows and changes the system total kept in system.dat.
#include <unistd.h>

#include <cstddef>

#include "app/program.h"
#include "runtime/command_tail.h"
#include "runtime/file_system-posix.h"
#include "runtime/signals-posix.h"
#include "console/standard_io-posix.h"
#include "runtime/process-posix.h"
#include "runtime/startup-posix.h"
#include "console/terminal-posix.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace mervantic;
  // Start-up, in order: no data file may ever land on a standard descriptor;
  // which handles are terminals; NO87 echoed; the signal settings of the run;
  // the terminal's editing mode.
  ensureStandardDescriptors();
  const StartUpEnvironment environment = readStartUpEnvironment(environ);
  const bool outputIsConsole = isatty(STDOUT_FILENO) == 1;
  const bool inputIsConsole = isatty(STDIN_FILENO) == 1;
  const ScreenTraits screen = screenTraits(environment);
  echoNo87(environment, outputIsConsole, screen);
  signals::installDispositions();
  if (inputIsConsole) terminal::enterEditingMode();

  // Decided once, before the edit flow starts; the figure is the deepest a run
  // goes below main (about 3.5 KiB, an error's unwinding included) with room to
  // spare. The run's objects are static: the stack holds only frames.
  constexpr std::size_t kStackTheRunNeeds = 6 * 1024;
  const bool stackSuffices = stackRoom() >= kStackTheRunNeeds;
  static PosixConsoleSink consoleSink(outputIsConsole, inputIsConsole, screen);
  static PosixKeyInput keyInput;
  static PosixFileSystem fileSystem;
  static PosixProcessControl process;
  static const CommandTail tail(argc, argv);
  runProgram({consoleSink, keyInput, fileSystem, process, inputIsConsole, outputIsConsole, screen,
              stackSuffices},
             tail);
}
