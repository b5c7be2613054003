#ifndef MERVANTIC_RUNTIME_PROCESS_POSIX_H
#define MERVANTIC_RUNTIME_PROCESS_POSIX_H

#include "runtime/process_control.h"

namespace mervantic {

/// The process seam over POSIX: terminal and signals, _exit, nanosleep.
class PosixProcessControl final : public ProcessControl {
 public:
  void restoreStartUpState() override;
  void pauseBeforeKeyWait() override;

 private:
  [[noreturn]] void endProcess(int status) override;
  void blockEndingSignals() override;
  void unblockEndingSignals() override;
};

}  // namespace mervantic

#endif
