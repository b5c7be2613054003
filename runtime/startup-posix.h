#ifndef MERVANTIC_RUNTIME_STARTUP_POSIX_H
#define MERVANTIC_RUNTIME_STARTUP_POSIX_H

#include <cstddef>

#include "console/output.h"

namespace mervantic {

/// Descriptors 0, 1 and 2 that are closed at start-up are opened on /dev/null
/// before anything else is opened, so no data file can land on a standard stream.
void ensureStandardDescriptors();

/// The bytes of stack still to be had below the caller's frame: the stack
/// limit (RLIMIT_STACK) less what the stack already holds (the arguments, the
/// environment and the frames down to here). SIZE_MAX without a limit.
std::size_t stackRoom();

/// The variables start-up reads, found in one pass over the environment.
struct StartUpEnvironment {
  const char* no87 = nullptr;  ///< the value of NO87, if present
  const char* term = nullptr;
  const char* lcAll = nullptr;
  const char* lcCtype = nullptr;
  const char* lang = nullptr;
};
StartUpEnvironment readStartUpEnvironment(const char* const* environment);

/// NO87 with a non-blank value: the value from its first non-blank character,
/// then CR LF, to standard output. The only output of a successful start-up.
/// When standard output is a terminal, every byte outside 32 to 126 is shown as
/// a glyph (terminalGlyph), so the value can never control the terminal;
/// redirected, the bytes are written as they are.
void echoNo87(const StartUpEnvironment& environment, bool outputIsConsole,
              const ScreenTraits& traits);

/// How the terminal is driven, from TERM and the locale variables (LC_ALL, else
/// LC_CTYPE, else LANG names the codeset).
ScreenTraits screenTraits(const StartUpEnvironment& environment);

}  // namespace mervantic

#endif
