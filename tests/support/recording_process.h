#ifndef MERVANTIC_TESTS_SUPPORT_RECORDING_PROCESS_H
#define MERVANTIC_TESTS_SUPPORT_RECORDING_PROCESS_H

#include "runtime/process_control.h"
#include "tests/support/left_open.h"

namespace mervantic {

/// A ProcessControl for tests: counts what is put back, the holds of the ending
/// signals not yet released and the key wait's pauses, and turns the exit into
/// a ProcessEnded exception (its status kept in `status` too). An exit with the
/// ending signals held, or a release while an exit unwinds, is noted as left
/// open (left_open.h).
class RecordingProcess final : public ProcessControl {
 public:
  void restoreStartUpState() override { ++restoreCalls; }
  void pauseBeforeKeyWait() override { ++pauses; }

  int restoreCalls = 0;
  int holds = 0;  ///< holds not released
  int pauses = 0;
  int status = -1;          ///< the exit status, -1 before the exit
  bool heldAtExit = false;  ///< the ending signals were held at the exit

 private:
  [[noreturn]] void endProcess(int exitStatus) override {
    status = exitStatus;
    heldAtExit = endingSignalsHeld();
    if (heldAtExit) testing::noteLeftOpen("the process exited with the ending signals held");
    throw ProcessEnded{exitStatus};
  }
  void blockEndingSignals() override { ++holds; }
  void unblockEndingSignals() override {
    --holds;
    if (ProcessEnded::unwinding()) {
      testing::noteLeftOpen("the ending signals were released after the exit");
    }
  }
};

}  // namespace mervantic

#endif
