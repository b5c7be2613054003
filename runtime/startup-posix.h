#ifndef MERVANTIC_RUNTIME_STARTUP_POSIX_H
#define MERVANTIC_RUNTIME_STARTUP_POSIX_H

#include "console/output.h"
#include "runtime/process_control.h"

namespace mervantic {

/// Descriptors 0, 1 and 2 that are closed at start-up are opened on /dev/null
/// before anything else is opened, so no data file can land on a standard stream.
void ensureStandardDescriptors();

/// NO87 with a non-blank value: the value from its first non-blank character,
/// then CR LF, to standard output. The only output of a successful start-up.
void echoNo87(const char* const* environment);

/// How the terminal is driven, from TERM and the locale variables.
ScreenTraits screenTraitsFromEnvironment();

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
