#ifndef MERVANTIC_RUNTIME_STARTUP_POSIX_H
#define MERVANTIC_RUNTIME_STARTUP_POSIX_H

#include <cstddef>
#include <cstdint>

#include "console/screen.h"

namespace mervantic {

/// Descriptors 0, 1 and 2 that are closed at start-up are opened on /dev/null
/// before anything else is opened, so no data file can land on a standard stream.
void ensureStandardDescriptors();

/// The strings the program was started with, main's argv and environment (each
/// list ends with a null pointer; either may be null). The kernel puts them at
/// the top of the stack, where a system without getauxval finds its top.
struct StartStrings {
  const char* const* arguments = nullptr;
  const char* const* environment = nullptr;
};

/// The bytes of stack still to be had below the caller's frame: the stack
/// limit (RLIMIT_STACK) less what the stack already holds (the arguments, the
/// environment and the frames down to here). SIZE_MAX without a limit, or where
/// the stack's top cannot be told. For the tests only: the run looks with
/// stackHasRoomFor.
std::size_t stackRoom(const StartStrings& strings);

/// The stack the run needs below the point where stackHasRoomFor looks: the
/// deepest a run goes from there (about 1.6 KiB redirected and 1.9 KiB on a
/// terminal, an error's report and the key wait included) with room to spare.
/// The run's objects are static and the signal handlers have a stack of their
/// own: the program's stack holds only the run's frames.
inline constexpr std::size_t kStackTheRunNeeds = 3 * 1024;

/// stackRoom(strings) >= needed, told from the limit alone where it surely
/// leaves that much (limitSurelyLeaves), which spares finding the stack's top.
bool stackHasRoomFor(std::size_t needed, const StartStrings& strings);

/// The room of runOnStackOfItsOwn's stack: far more than a run needs, and at
/// least the least stack a thread may have on every Linux architecture (128 KiB
/// on arm64 and ppc64el); untouched pages cost nothing.
inline constexpr std::size_t kStackOfItsOwn = 256 * 1024;

/// Calls `function` on a stack in static storage (kStackOfItsOwn bytes), for a
/// run that has less room on its own stack than it needs. Where the C library
/// has makecontext (glibc), a switch of contexts, which itself takes next to no
/// room; elsewhere (musl, which declares it but has none) a thread created on
/// that stack (pthread_attr_setstack), while the first thread waits with every
/// signal blocked, so that each signal goes to the run's thread, which has the
/// process's signal mask. `function` must never return (the run ends by
/// _exit); should the switch fail, it is called on the stack as it is.
[[noreturn]] void runOnStackOfItsOwn(void (*function)());

/// The most the stack can hold above main's frame, however it is filled: the
/// kernel caps the arguments and the environment with their pointers (and the
/// program's file name) at three quarters of 8 MiB, whatever the limit; 1 MiB
/// more, with a wide margin, for the rest: the random gap below them (under
/// 8 KiB), the auxiliary vector, the frames of the start-up (a dynamic
/// loader's included) and a page's rounding. (Kernels from before that cap
/// took a quarter of the limit at the exec, which is the limit here: under a
/// limit that passes limitSurelyLeaves the stack then holds at most a quarter
/// of it and the same 1 MiB, and three quarters less 1 MiB is still far more
/// than the run's few KiB.)
inline constexpr std::size_t kStackAboveMainMost = 6 * 1024 * 1024 + 1024 * 1024;

/// True when a stack limit of `limit` bytes leaves `needed` bytes below main
/// whatever the stack already holds, as stackRoom would find.
constexpr bool limitSurelyLeaves(std::size_t limit, std::size_t needed) {
  return limit >= kStackAboveMainMost && limit - kStackAboveMainMost >= needed;
}

/// stackRoom's arithmetic: the whole pages of `limit` less the bytes from the
/// page boundary at or above `contentsEnd` (the end of what the kernel put at
/// the top of the stack) down to `here`.
std::size_t stackRoomWithin(std::size_t limit, std::size_t page, std::uintptr_t contentsEnd,
                            std::uintptr_t here);

#if MERVANTIC_HAVE_GETAUXVAL
/// The end of the stack's contents where getauxval tells it: the program's file
/// name (AT_EXECFN), which the kernel puts at the very top, and the null pointer
/// above it. 0 when the vector has no file name.
std::uintptr_t stackContentsEndFromAuxiliaryVector();
#endif

/// The most a system keeps on the stack above the strings of StartStrings: on
/// Linux the program's file name (at most PATH_MAX, 4096 bytes) and a null
/// pointer; on the BSDs the file name and a few small records.
inline constexpr std::size_t kAboveTheStrings = 4096 + 64;

/// The end of the stack's contents as the start strings tell it, without
/// getauxval: the highest end of a string above `here` (one below lies
/// elsewhere, not on the stack) and kAboveTheStrings more. 0 when no string lies
/// above `here`.
std::uintptr_t stackContentsEndFromStrings(const StartStrings& strings, std::uintptr_t here);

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
