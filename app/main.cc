// mervantic: shows and changes the system total kept in system.dat.
#include <unistd.h>

#include <cstddef>
#include <new>
#include <utility>

#include "app/program.h"
#include "console/standard_io-posix.h"
#include "console/terminal-posix.h"
#include "runtime/command_tail.h"
#include "runtime/file_system-posix.h"
#include "runtime/process-posix.h"
#include "runtime/signals-posix.h"
#include "runtime/startup-posix.h"

namespace {

/// One object of type T for the whole run, in static storage and never
/// destroyed: the process ends by _exit, so no destructor would run anyway,
/// and none is registered to run at exit. One object per type.
template <class T, class... Arguments>
T& makeForTheRun(Arguments&&... arguments) {
  alignas(T) static unsigned char storage[sizeof(T)];
  return *new (storage) T(std::forward<Arguments>(arguments)...);
}

/// The run's arguments, for startAndRun, which takes none.
int runArgumentCount = 0;
char** runArguments = nullptr;
char** runEnvironment = nullptr;
bool runStackSuffices = true;

/// Start-up, in order: no data file may ever land on a standard descriptor;
/// which handles are terminals; the signal settings of the run (before any
/// output, so that a closed pipe is a failed write, not the end); NO87
/// echoed; the terminal's editing mode. Then the run, which ends the process.
[[noreturn]] void startAndRun() {
  using namespace mervantic;
  ensureStandardDescriptors();
  const StartUpEnvironment environment = readStartUpEnvironment(runEnvironment);
  const bool outputIsConsole = isatty(STDOUT_FILENO) == 1;
  const bool inputIsConsole = isatty(STDIN_FILENO) == 1;
  const ScreenTraits screen = screenTraits(environment);
  signals::installDispositions(inputIsConsole || outputIsConsole);
  echoNo87(environment, outputIsConsole, screen);
  if (inputIsConsole) terminal::enterEditingMode();

  PosixConsoleSink& consoleSink =
      makeForTheRun<PosixConsoleSink>(outputIsConsole, inputIsConsole, screen);
  PosixKeyInput& keyInput = makeForTheRun<PosixKeyInput>();
  PosixFileSystem& fileSystem = makeForTheRun<PosixFileSystem>();
  PosixProcessControl& process = makeForTheRun<PosixProcessControl>();
  const CommandTail& tail = makeForTheRun<CommandTail>(runArgumentCount, runArguments);
  runProgram({consoleSink, keyInput, fileSystem, process, inputIsConsole, outputIsConsole, screen,
              runStackSuffices},
             tail);
}

}  // namespace

// The environment from main's third argument, which is environ at start-up:
// reading environ itself would import two more symbols for the loader to bind.
int main(int argc, char** argv, char** environment) {
  using namespace mervantic;
  // The room first of all, before any call that needs stack of its own. With
  // less than the run needs, start-up and the report "Out of stack space" go
  // on a stack of their own, so that the report comes wherever the C
  // library's start-up got as far as main.
  runStackSuffices = stackHasRoomFor(kStackTheRunNeeds, {argv, environment});
  runArgumentCount = argc;
  runArguments = argv;
  runEnvironment = environment;
  if (!runStackSuffices) runOnStackOfItsOwn(startAndRun);
  startAndRun();
}
