#include "app/program.h"

#include <new>

#include "app/edit_flow.h"
#include "base/run_time_error.h"
#include "console/line_editor.h"
#include "keys/key_decoder.h"
#include "keys/key_source.h"
#include "runtime/command_tail.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"
#include "runtime/termination.h"

namespace mervantic {
namespace {

/// The keyboard as the key wait and the break see it.
class Keyboard final : public KeyboardControl {
 public:
  Keyboard(KeyInput& input, TerminalKeySource* terminalKeys)
      : input_(input), terminalKeys_(terminalKeys) {}

  void discardTypedKeys() override { input_.discardPending(); }
  void waitForKey() override {
    if (terminalKeys_ != nullptr) terminalKeys_->awaitAnyKey();
  }

 private:
  KeyInput& input_;
  TerminalKeySource* terminalKeys_;
};

/// The line editor's break key ends the program through the break report.
class BreakToTermination final : public BreakHandler {
 public:
  explicit BreakToTermination(Termination& termination) : termination_(termination) {}
  [[noreturn]] void reportBreak() override { termination_.reportBreak(); }

 private:
  Termination& termination_;
};

/// Everything one run is made of, built in the order each part needs the others.
struct ProgramObjects {
  ProgramObjects(const ProgramSeams& seams, const CommandTail& tail)
      : console(seams.consoleSink, seams.outputIsConsole, seams.inputIsConsole, seams.screen),
        terminalKeys(seams.keyInput),
        redirectedKeys(seams.keyInput),
        keyboard(seams.keyInput, seams.inputIsConsole ? &terminalKeys : nullptr),
        files(seams.fileSystem),
        termination(console, files, keyboard, seams.process),
        breaks(termination),
        flow({console,
              seams.inputIsConsole ? static_cast<KeySource&>(terminalKeys)
                                   : static_cast<KeySource&>(redirectedKeys),
              breaks, files, termination, seams.process, tail}) {}

  Console console;
  TerminalKeySource terminalKeys;
  RedirectedKeySource redirectedKeys;
  Keyboard keyboard;
  FileAccess files;
  Termination termination;
  BreakToTermination breaks;
  EditFlow flow;
};

/// The run's objects live here rather than on the stack: together they take
/// several KiB (the console's buffers, the table of open files), and a run
/// must fit in a small stack. One run at a time; they are never destroyed,
/// since every run ends by the exit (in tests, by the way back the test's
/// ProcessControl takes).
alignas(ProgramObjects) unsigned char programStorage[sizeof(ProgramObjects)];

}  // namespace

void runProgram(const ProgramSeams& seams, const CommandTail& tail) {
  ProgramObjects& program = *new (programStorage) ProgramObjects(seams, tail);
  // From here every raised error is reported by the run's Termination, for the
  // rest of the process: the run ends by the exit.
  setRaiseHandler(&program.termination);
  program.console.openConsole();
  if (!seams.stackSuffices) program.termination.reportFatalError(kOutOfStackSpace);
  program.flow.runEditFlow();
}

}  // namespace mervantic
