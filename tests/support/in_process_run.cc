#include "tests/support/in_process_run.h"

#include "app/program.h"
#include "console/console_sink.h"
#include "console/key_input.h"
#include "runtime/command_tail.h"
#include "runtime/process_control.h"

namespace mervantic::testing {
namespace {

struct ProgramExited {
  int status;
};

class StringSink final : public ConsoleSink {
 public:
  void writeStandardOutput(std::string_view bytes) override { output.append(bytes); }
  void writeScreen(std::string_view bytes) override { screen.append(bytes); }
  std::string output;
  std::string screen;
};

class StringKeys final : public KeyInput {
 public:
  explicit StringKeys(const std::string& bytes) : bytes_(bytes) {}
  int readByte() override {
    return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : kEndOfInput;
  }
  int readByteWithin(int) override { return next_ < bytes_.size() ? readByte() : kTimedOut; }
  bool byteWaiting() override { return next_ < bytes_.size(); }
  void discardPending() override {}

 private:
  const std::string& bytes_;
  std::size_t next_ = 0;
};

class RecordingProcess final : public ProcessControl {
 public:
  void restoreStartUpState() override { ++restoreCalls; }
  [[noreturn]] void endProcess(int status) override { throw ProgramExited{status}; }
  void holdEndingSignals() override { ++held; }
  void releaseEndingSignals() override { --held; }
  void pauseBeforeKeyWait() override {}
  int restoreCalls = 0;
  int held = 0;
};

}  // namespace

InProcessResult runInProcess(const InProcessRun& run, FileSystem& fileSystem) {
  StringSink sink;
  StringKeys keys(run.input);
  RecordingProcess process;
  std::vector<const char*> argv = {"mervantic"};
  for (const std::string& argument : run.arguments) argv.push_back(argument.c_str());
  const CommandTail tail(static_cast<int>(argv.size()), argv.data());
  InProcessResult result;
  try {
    runProgram({sink, keys, fileSystem, process, run.inputIsConsole, run.outputIsConsole,
                run.screen},
               tail);
  } catch (const ProgramExited& exited) {
    result.exitStatus = exited.status;
  }
  result.output = sink.output;
  result.screen = sink.screen;
  result.restoreCalls = process.restoreCalls;
  result.unreleasedHolds = process.held;
  return result;
}

}  // namespace mervantic::testing
