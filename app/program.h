#ifndef MERVANTIC_APP_PROGRAM_H
#define MERVANTIC_APP_PROGRAM_H

#include "console/output.h"

namespace mervantic {

class CommandTail;
class ConsoleSink;
class FileSystem;
class KeyInput;
class ProcessControl;

/// Everything of the outside world the program runs on: the POSIX one in main,
/// fakes in tests.
struct ProgramSeams {
  ConsoleSink& consoleSink;
  KeyInput& keyInput;
  FileSystem& fileSystem;
  ProcessControl& process;
  bool inputIsConsole;
  bool outputIsConsole;
  ScreenTraits screen;
  /// Start-up found room on the stack for the run; otherwise the run ends at
  /// once with the report "Out of stack space".
  bool stackSuffices = true;
};

/// The run after the process has been prepared: the console opened, the edit
/// flow entered once, and any error raised in it reported where it is raised
/// (the run's Termination is installed as the raise handler, and stays so: the
/// run ends the process). Every way out leaves through
/// ProcessControl::exitProcess; this never returns.
[[noreturn]] void runProgram(const ProgramSeams& seams, const CommandTail& tail);

}  // namespace mervantic

#endif
