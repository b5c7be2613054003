#include "tests/support/in_process_run.h"

#include "app/program.h"
#include "base/run_time_error.h"
#include "runtime/command_tail.h"
#include "tests/support/recording_console_sink.h"
#include "tests/support/recording_process.h"
#include "tests/support/scripted_key_input.h"

namespace mervantic::testing {

InProcessResult runInProcess(const InProcessRun& run, FileSystem& fileSystem) {
  RecordingConsoleSink sink;
  if (run.failingOutputDelivery != 0) {
    sink.failStandardOutput(run.failingOutputDelivery, run.outputFailure);
  }
  ScriptedKeyInput keys(run.input);
  RecordingProcess process;
  std::vector<const char*> argv = {"mervantic"};
  for (const std::string& argument : run.arguments) argv.push_back(argument.c_str());
  const CommandTail tail(static_cast<int>(argv.size()), argv.data());
  InProcessResult result;
  // The run installs its Termination as the raise handler for the rest of the
  // process, which its exit would end; the test process goes on after it, with
  // the handler it had.
  RaiseHandler* const testHandler = setRaiseHandler(nullptr);
  try {
    runProgram(
        {sink, keys, fileSystem, process, run.inputIsConsole, run.outputIsConsole, run.screen},
        tail);
  } catch (const ProcessEnded& ended) {
    result.exitStatus = ended.status;
  }
  setRaiseHandler(testHandler);
  result.output = sink.standardOutput();
  result.screen = sink.screen();
  result.outputDeliveries = sink.standardOutputDeliveries();
  result.restoreCalls = process.restoreCalls;
  result.heldAtExit = process.heldAtExit;
  return result;
}

}  // namespace mervantic::testing
