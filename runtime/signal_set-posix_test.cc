#include "runtime/signal_set-posix.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <vector>

namespace mervantic {
namespace {

void expectSameAsOneByOne(const std::vector<int>& leftOut) {
  sigset_t plain;
  sigset_t fast;
  // The same bytes before: the C library may leave the words past the kernel's
  // mask as they were, and both ways must leave them alike.
  std::memset(&plain, 0x5A, sizeof plain);
  std::memset(&fast, 0x5A, sizeof fast);
  signal_set::fillAllButOneByOne(plain, leftOut);
  signal_set::fillAllBut(fast, leftOut, signal_set::maskOf(leftOut));
  EXPECT_EQ(std::memcmp(&plain, &fast, sizeof plain), 0);
  for (int signalNumber = 1; signalNumber <= 64; ++signalNumber) {
    EXPECT_EQ(sigismember(&fast, signalNumber), sigismember(&plain, signalNumber)) << signalNumber;
  }
}

TEST(SignalSetTest, FillingAllButSomeEqualsOneSigdelsetForEach) {
  const std::vector<std::vector<int>> lists = {
      {},
      {1},
      {64},
      {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
       SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH},
      {SIGRTMIN, SIGRTMAX, SIGTERM},
      {31, 32, 33, 34},  // either side of the C library's own real-time signals
  };
  for (const auto& list : lists) expectSameAsOneByOne(list);

  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> list;
    for (int signalNumber = 1; signalNumber <= 64; ++signalNumber) {
      if (random() % 3 == 0) list.push_back(signalNumber);
    }
    expectSameAsOneByOne(list);
  }
}

TEST(SignalSetTest, MaskOfPutsSignalNAtBitNMinusOne) {
  constexpr int kSome[] = {1, 2, 15, 64};
  static_assert(signal_set::maskOf(kSome) == (1u | 2u | (1u << 14) | (std::uint64_t{1} << 63)));
  const int outside[] = {65};
  EXPECT_DEATH(static_cast<void>(signal_set::maskOf(outside)), "");
}

}  // namespace
}  // namespace mervantic
