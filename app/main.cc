// mervantic: shows and changes the system total kept in system.dat.
#include <unistd.h>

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
  // NO87 echoed; the signal settings of the run; which handles are terminals;
  // the terminal's editing mode.
  ensureStandardDescriptors();
  const StartUpEnvironment environment = readStartUpEnvironment(environ);
  echoNo87(environment);
  signals::installDispositions();
  const bool outputIsConsole = isatty(STDOUT_FILENO) == 1;
  const bool inputIsConsole = isatty(STDIN_FILENO) == 1;
  if (inputIsConsole) terminal::enterEditingMode();

  const ScreenTraits screen = screenTraits(environment);
  PosixConsoleSink consoleSink(outputIsConsole, inputIsConsole, screen);
  PosixKeyInput keyInput;
  PosixFileSystem fileSystem;
  PosixProcessControl process;
  const CommandTail tail(argc, argv);
  runProgram({consoleSink, keyInput, fileSystem, process, inputIsConsole, outputIsConsole, screen},
             tail);
}
