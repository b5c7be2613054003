#include "app/program.h"

#include <new>

#include "app/edit_flow.h"
#include "base/run_time_error.h"
#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/line_editor.h"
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
/// must fit in a small stack. One run at a time; a test that leaves a run by
/// an exception has the objects destroyed on the way out.
alignas(ProgramObjects) unsigned char programStorage[sizeof(ProgramObjects)];

class ProgramObjectsInStorage {
 public:
  ProgramObjectsInStorage(const ProgramSeams& seams, const CommandTail& tail)
      : objects_(new (programStorage) ProgramObjects(seams, tail)) {}
  ~ProgramObjectsInStorage() { objects_->~ProgramObjects(); }
  ProgramObjectsInStorage(const ProgramObjectsInStorage&) = delete;
  ProgramObjectsInStorage& operator=(const ProgramObjectsInStorage&) = delete;

  ProgramObjects& operator*() const { return *objects_; }

 private:
  ProgramObjects* objects_;
};

/// The run's Termination, for the report where an error is raised.
Termination* reportingTermination = nullptr;

/// Reports a raised error on the spot and finishes the program. The handler is
/// taken away first, so an error raised while that report finishes (a failing
/// close) is thrown and caught there. At a normal end the first failing close
/// is reported here like any other error, from within the finishing.
void reportWhereRaised(std::uint16_t code) {
  setRaiseHandler(nullptr);
  reportingTermination->reportFatalError(code);
}

/// Installs reportWhereRaised for the run; takes it away on every way out
/// that comes back (in tests, the exit leaves by an exception).
class ReportWhereRaised {
 public:
  explicit ReportWhereRaised(Termination& termination) {
    reportingTermination = &termination;
    setRaiseHandler(reportWhereRaised);
  }
  ~ReportWhereRaised() {
    setRaiseHandler(nullptr);
    reportingTermination = nullptr;
  }
  ReportWhereRaised(const ReportWhereRaised&) = delete;
  ReportWhereRaised& operator=(const ReportWhereRaised&) = delete;
};

}  // namespace

void runProgram(const ProgramSeams& seams, const CommandTail& tail) {
  const ProgramObjectsInStorage objects(seams, tail);
  ProgramObjects& program = *objects;
  program.console.openConsole();
  // Reported straight away: too little stack for the run may be too little
  // for an exception's unwinding as well.
  if (!seams.stackSuffices) program.termination.reportFatalError(kOutOfStackSpace);

  // An error is reported where it is raised (reportWhereRaised); one raised
  // inside a scope that must end first is thrown and reported here, once the
  // stack has unwound and the exception is gone.
  std::uint16_t code = kOutOfMemory;
  try {
    const ReportWhereRaised reporting(program.termination);
    program.flow.runEditFlow();
  } catch (const RunTimeError& error) {
    code = error.code();
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
  }
  program.termination.reportFatalError(code);
}

}  // namespace mervantic
