// mervantic: shows and changes the system total kept in system.dat.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "app/program.h"
#include "console/standard_io-posix.h"
#include "console/terminal-posix.h"
#include "runtime/command_tail.h"
#include "runtime/file_system-posix.h"
#include "runtime/os_error.h"
#include "runtime/process-posix.h"
#include "runtime/signals-posix.h"
#include "runtime/startup-posix.h"

#if defined(_GLIBCXX_ASSERTIONS) && defined(_GLIBCXX_VERBOSE_ASSERT) && _GLIBCXX_RELEASE >= 12
namespace {

// On the way to abort a failed write changes nothing, so its result is not looked at.
void writeToStandardError(std::string_view text) {
  static_cast<void>(write(STDERR_FILENO, text.data(), text.size()));
}

}  // namespace

// A failed check of the C++ library's own (the assertions a packager's
// -D_GLIBCXX_ASSERTIONS turns on in its headers) ends the program here, as the
// library's handler does: the message on standard error, then abort (whose
// signal puts the terminal back). Defined in the program, so that the checks,
// compiled inline, need nothing of the shared C++ run-time at run time.
void std::__glibcxx_assert_fail(const char* file, int line, const char* function,
                                const char* condition) noexcept {
  char digits[12];
  std::size_t first = sizeof digits;
  auto rest = static_cast<unsigned>(line < 0 ? 0 : line);
  do {
    digits[--first] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (const std::string_view part :
       {std::string_view(file), std::string_view(":"),
        std::string_view(digits + first, sizeof digits - first), std::string_view(": "),
        std::string_view(function), std::string_view(": Assertion '"), std::string_view(condition),
        std::string_view("' failed.\n")}) {
    writeToStandardError(part);
  }
  std::abort();
}
#endif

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
      makeForTheRun<PosixConsoleSink>(outputIsConsole, inputIsConsole, screen, deviceOutputError);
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
