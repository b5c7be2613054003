#ifndef MERVANTIC_TESTS_SUPPORT_RECORDING_PROCESS_H
#define MERVANTIC_TESTS_SUPPORT_RECORDING_PROCESS_H

#include "runtime/process_control.h"

namespace mervantic {

/// What the exit of a RecordingProcess throws, in place of ending the test
/// process: the way back to the test (see raised_error.h for why it is sound).
struct ProcessEnded {
  int status;
};

/// A ProcessControl for tests: counts what is put back, the holds of the ending
/// signals not yet released and the key wait's pauses, and turns the exit into
/// a ProcessEnded exception (its status kept in `status` too).
class RecordingProcess final : public ProcessControl {
 public:
  void restoreStartUpState() override { ++restoreCalls; }
  void holdEndingSignals() override { ++holds; }
  void releaseEndingSignals() override { --holds; }
  void pauseBeforeKeyWait() override { ++pauses; }

  int restoreCalls = 0;
  int holds = 0;  ///< holds not released
  int pauses = 0;
  int status = -1;  ///< the exit status, -1 before the exit

 protected:
  [[noreturn]] void endProcess(int exitStatus) override {
    status = exitStatus;
    throw ProcessEnded{exitStatus};
  }
};

}  // namespace mervantic

#endif
