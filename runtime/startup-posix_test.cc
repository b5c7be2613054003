#include "runtime/startup-posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace mervantic {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Where the limit alone tells, the general rule agrees: for every limit the
// shortcut passes, every page size and every stack the kernel can have
// filled above main (up to the cap on the arguments, the environment and the
// file name, the random gap below them, the auxiliary vector and the start-up
// frames, a dynamic loader's included), stackRoomWithin leaves the room.
TEST(StackRoomTest, LimitSurelyLeavesWhatTheGeneralRuleFinds) {
  constexpr std::size_t kArgumentsCap = 6 * kMiB;
  constexpr std::size_t kRestMost = 8 * 1024 + 4096 + 256 * 1024;
  const std::size_t pages[] = {4096, 16384, 65536};
  std::mt19937_64 random(1998);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t needed = random() % 4 == 0 ? random() % (2 * kMiB) : kStackTheRunNeeds;
    const std::size_t limit = kStackAboveMainMost + needed + random() % (64 * kMiB);
    ASSERT_TRUE(limitSurelyLeaves(limit, needed)) << limit << " " << needed;
    const std::size_t page = pages[random() % 3];
    const std::uintptr_t nameEnd = 0x7ff000000000u + random() % (1u << 30);
    const std::size_t held = random() % (kArgumentsCap + kRestMost + 1);
    const std::uintptr_t top = (nameEnd + page - 1) / page * page;
    EXPECT_GE(stackRoomWithin(limit, page, nameEnd, top - held), needed)
        << "limit " << limit << " page " << page << " held " << held;
  }
}

// Below it the shortcut tells nothing, and the general rule decides.
TEST(StackRoomTest, SmallLimitsAreLeftToTheGeneralRule) {
  const std::size_t needed = kStackTheRunNeeds;
  for (const std::size_t limit : {std::size_t{0}, std::size_t{16384}, 1 * kMiB, 7 * kMiB}) {
    EXPECT_FALSE(limitSurelyLeaves(limit, needed)) << limit;
  }
  EXPECT_FALSE(limitSurelyLeaves(kStackAboveMainMost + needed - 1, needed));
  EXPECT_TRUE(limitSurelyLeaves(kStackAboveMainMost + needed, needed));
}

// In this process, under its own limit: the decision is the general rule's,
// for needs the shortcut answers and needs it leaves to the rule.
TEST(StackRoomTest, DecisionEqualsTheGeneralRuleHere) {
  const std::size_t room = stackRoom();
  for (const std::size_t needed : {std::size_t{0}, kStackTheRunNeeds, kMiB, 7 * kMiB,
                                   room == SIZE_MAX ? SIZE_MAX : room + 4096}) {
    EXPECT_EQ(stackHasRoomFor(needed), stackRoom() >= needed) << needed;
  }
}

// No limit at all (ulimit -s unlimited): room for any need (in a child, which may
// lift its own limit).
TEST(StackRoomTest, NoLimitIsRoomForAnyNeed) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is " << limit.rlim_max;
  limit.rlim_cur = RLIM_INFINITY;
  EXPECT_EXIT(_exit(setrlimit(RLIMIT_STACK, &limit) == 0 && stackRoom() == SIZE_MAX &&
                            stackHasRoomFor(kStackTheRunNeeds) && stackHasRoomFor(SIZE_MAX)
                        ? 0
                        : 1),
              ::testing::ExitedWithCode(0), "")
      << "unlimited counted as too little";
}

/// True when `address` lies in the process's own stack ([stack] in /proc/self/maps).
bool onTheProcessStack(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  bool inside = false;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line, "%lx-%lx", &low, &high) != 2 || std::strstr(line, "[stack]") == nullptr) {
      continue;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    inside = at >= low && at < high;
  }
  std::fclose(maps);
  return inside;
}

/// Ends the process with 1 when its frame is on the process's stack, else 0.
void exitByWhereItRuns() {
  volatile char here = 0;
  _exit(onTheProcessStack(const_cast<const char*>(&here)) ? 1 : 0);
}

#if defined(__SANITIZE_ADDRESS__)
#define MERVANTIC_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVANTIC_ADDRESS_SANITIZER 1
#endif
#endif

// The function runs, and on the stack in static storage, not on the process's own.
TEST(StackOfItsOwnTest, RunsTheFunctionOffTheProcessStack) {
#ifdef MERVANTIC_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer does not follow a switch of stacks";
#endif
  EXPECT_EXIT(exitByWhereItRuns(), ::testing::ExitedWithCode(1), "") << "called as it is";
  EXPECT_EXIT(runOnStackOfItsOwn(exitByWhereItRuns), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mervantic
