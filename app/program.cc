#include "app/program.h"

#include <new>

#include "app/edit_flow.h"
#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/line_editor.h"
#include "runtime/command_tail.h"
#include "runtime/file_access.h"
#include "runtime/process_control.h"
#include "base/run_time_error.h"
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

}  // namespace

void runProgram(const ProgramSeams& seams, const CommandTail& tail) {
  Console console(seams.consoleSink, seams.outputIsConsole, seams.inputIsConsole, seams.screen);
  console.openConsole();

  TerminalKeySource terminalKeys(seams.keyInput);
  RedirectedKeySource redirectedKeys(seams.keyInput);
  KeySource& keys = seams.inputIsConsole ? static_cast<KeySource&>(terminalKeys)
                                         : static_cast<KeySource&>(redirectedKeys);
  Keyboard keyboard(seams.keyInput, seams.inputIsConsole ? &terminalKeys : nullptr);

  FileAccess files(seams.fileSystem);
  Termination termination(console, files, keyboard, seams.process);
  BreakToTermination breaks(termination);

  EditFlow flow({console, keys, breaks, files, termination, seams.process, tail});
  // The state of the failed operation is dropped before the report: the error
  // is reported once the stack has unwound and the exception is gone.
  std::uint16_t code = kOutOfMemory;
  try {
    flow.runEditFlow();
  } catch (const RunTimeError& error) {
    code = error.code();
  } catch (const std::bad_alloc&) {
    code = kOutOfMemory;
  }
  termination.reportFatalError(code);
}

}  // namespace mervantic
