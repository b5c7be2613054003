#ifndef MERVANTIC_RUNTIME_SLOT_SET_H
#define MERVANTIC_RUNTIME_SLOT_SET_H

#include <bit>
#include <cstddef>
#include <cstdint>

namespace mervantic {

/// Which of `kSlots` slots are in use, as bits: an empty set costs nothing to
/// set up, and the two searches the file layer makes (the lowest free slot,
/// the lowest slot in use) read a few words instead of every slot.
template <std::size_t kSlots>
class SlotSet {
 public:
  using Slot = std::size_t;

  bool contains(Slot slot) const { return (words_[slot / kWordBits] >> (slot % kWordBits)) & 1u; }
  void insert(Slot slot) { words_[slot / kWordBits] |= bit(slot); }
  void erase(Slot slot) { words_[slot / kWordBits] &= ~bit(slot); }

  /// The lowest slot not in use; kSlots when all are.
  Slot lowestFree() const {
    for (std::size_t word = 0; word < kWords; ++word) {
      if (words_[word] != ~std::uint64_t{0}) {
        const Slot slot = word * kWordBits + static_cast<Slot>(std::countr_one(words_[word]));
        return slot < kSlots ? slot : kSlots;
      }
    }
    return kSlots;
  }

  /// The lowest slot in use; kSlots when none is.
  Slot lowestInUse() const {
    for (std::size_t word = 0; word < kWords; ++word) {
      if (words_[word] != 0) {
        return word * kWordBits + static_cast<Slot>(std::countr_zero(words_[word]));
      }
    }
    return kSlots;
  }

  std::size_t count() const {
    std::size_t n = 0;
    for (const std::uint64_t word : words_) n += static_cast<std::size_t>(std::popcount(word));
    return n;
  }

 private:
  static constexpr std::size_t kWordBits = 64;
  static constexpr std::size_t kWords = (kSlots + kWordBits - 1) / kWordBits;
  static std::uint64_t bit(Slot slot) { return std::uint64_t{1} << (slot % kWordBits); }

  std::uint64_t words_[kWords] = {};
};

}  // namespace mervantic

#endif
