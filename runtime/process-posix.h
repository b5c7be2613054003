#ifndef MERVANTIC_RUNTIME_PROCESS_POSIX_H
#define MERVANTIC_RUNTIME_PROCESS_POSIX_H

#include "runtime/process_control.h"

namespace mervantic {

/// The process seam over POSIX: terminal and signals, _exit, nanosleep.
class PosixProcessControl final : public ProcessControl {
 public:
  void restoreStartUpState() override;
  [[noreturn]] void endProcess(int status) override;
  void holdEndingSignals() override;
  void releaseEndingSignals() override;
  void pauseBeforeKeyWait() override;
};

}  // namespace mervantic

#endif
