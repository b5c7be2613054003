#include "runtime/slot_set.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>

namespace mervantic {
namespace {

/// The plain rule: the searches as loops over a set of numbers.
template <std::size_t kSlots>
void expectSame(const SlotSet<kSlots>& slots, const std::set<std::size_t>& model) {
  std::size_t free = 0;
  while (model.count(free) != 0) ++free;
  EXPECT_EQ(slots.lowestFree(), free);
  EXPECT_EQ(slots.lowestInUse(), model.empty() ? kSlots : *model.begin());
  EXPECT_EQ(slots.count(), model.size());
  for (std::size_t slot = 0; slot < kSlots; ++slot)
    EXPECT_EQ(slots.contains(slot), model.count(slot) != 0);
}

// The file layer's table (255 slots: one word only partly used) and a size
// that fills its words, through random inserts and erases up to full and back.
template <std::size_t kSlots>
void randomWalk(unsigned seed) {
  SlotSet<kSlots> slots;
  std::set<std::size_t> model;
  expectSame(slots, model);
  std::mt19937 random(seed);
  for (int step = 0; step < 3000; ++step) {
    const std::size_t slot = random() % kSlots;
    // Fill up in the first half, empty out in the second.
    if ((step < 1500) == (random() % 4 != 0)) {
      slots.insert(slot);
      model.insert(slot);
    } else {
      slots.erase(slot);
      model.erase(slot);
    }
    if (step % 50 == 0) expectSame(slots, model);
  }
  for (std::size_t slot = 0; slot < kSlots; ++slot) slots.insert(slot), model.insert(slot);
  expectSame(slots, model);  // full: lowestFree is kSlots
}

TEST(SlotSetTest, SearchesAgreeWithThePlainRule) {
  randomWalk<255>(1);
  randomWalk<128>(2);
}

}  // namespace
}  // namespace mervantic
