#ifndef MERVANTIC_RUNTIME_SIGNAL_SET_POSIX_H
#define MERVANTIC_RUNTIME_SIGNAL_SET_POSIX_H

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace mervantic::signal_set {

/// `signals` as a mask in the kernel's layout: signal n is bit n - 1. Only the
/// signals 1 to 64 fit; any other number fails to compile where the mask is a
/// constant.
constexpr std::uint64_t maskOf(std::span<const int> signals) {
  std::uint64_t mask = 0;
  for (const int signalNumber : signals) {
    // std::abort is no constant expression: a bad number fails to compile.
    if (signalNumber < 1 || signalNumber > 64) std::abort();
    mask |= std::uint64_t{1} << (signalNumber - 1);
  }
  return mask;
}

/// Every signal but those of `leftOut`, one sigdelset for each: the plain way,
/// which fillAllBut must equal.
inline void fillAllButOneByOne(sigset_t& set, std::span<const int> leftOut) {
  sigfillset(&set);
  for (const int signalNumber : leftOut) sigdelset(&set, signalNumber);
}

/// Every signal but those of `leftOut`, whose mask is `leftOutMask` (maskOf of
/// the same list). On Linux the first 64 bits of a sigset_t are the kernel's
/// mask of signals 1 to 64 in that layout, so after the fill the left-out bits
/// are cleared in one step: a dozen sigdelset calls cost some 13 instructions
/// each, and a run builds its set of held signals this way at every start.
inline void fillAllBut(sigset_t& set, std::span<const int> leftOut, std::uint64_t leftOutMask) {
#if defined(__linux__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static_assert(sizeof(sigset_t) >= sizeof(std::uint64_t));
  static_cast<void>(leftOut);
  sigfillset(&set);
  std::uint64_t first;
  std::memcpy(&first, &set, sizeof first);
  first &= ~leftOutMask;
  std::memcpy(&set, &first, sizeof first);
#else
  static_cast<void>(leftOutMask);
  fillAllButOneByOne(set, leftOut);
#endif
}

}  // namespace mervantic::signal_set

#endif
