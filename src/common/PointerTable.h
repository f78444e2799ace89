// A table from pointers to values, open addressing with linear probing, at
// most half full once reserved. Trivially destructible and constant-
// initialised, so that a process-wide one works before and after every
// static constructor and destructor; its storage is released by hand.
//
// Only Reserve allocates: Insert needs room reserved beforehand, and Erase
// moves later keys back instead of leaving tombstones, so that a removal
// never allocates and a lookup never walks past dead slots.
#ifndef QORMCOMMON_SRC_COMMON_POINTERTABLE_H_
#define QORMCOMMON_SRC_COMMON_POINTERTABLE_H_

#include <cstddef>
#include <cstdint>

namespace qormcommon {
namespace internal {

// With `kInline` slots of its own, a table that small takes no heap at all,
// so that a process-wide table that empties and fills again (registrations
// made and ended one at a time) does not allocate each time. Such a table
// must not be copied: its slots may be its own.
template <typename Value, std::size_t kInline = 0>
struct PointerTable {
  struct Slot {
    const void* _key;
    Value _value;
  };

  Slot* _slots = nullptr;
  std::size_t _mask = 0;  // capacity - 1; capacity 0 while _slots is null
  std::size_t _size = 0;
  Slot _ownSlots[kInline > 0 ? kInline : 1] = {};

  // Room for `count` keys in all while at most half full. Throws
  // std::bad_alloc, leaving the table as it was.
  void Reserve(std::size_t count) {
    if (_slots != nullptr && 2 * count <= _mask + 1) return;
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    Slot* slots = nullptr;
    if (_slots == nullptr && capacity <= kInline) {
      slots = _ownSlots;
      for (Slot& slot : _ownSlots) slot = Slot{};
    } else {
      slots = new Slot[capacity]();
    }
    Slot* const old = _slots;
    const std::size_t oldCapacity = old != nullptr ? _mask + 1 : 0;
    _slots = slots;
    _mask = capacity - 1;
    _size = 0;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
      if (old[i]._key != nullptr) Insert(old[i]._key, old[i]._value);
    }
    if (old != _ownSlots) delete[] old;
  }

  // The slot of `key`, or null.
  Slot* FindSlot(const void* key) const {
    if (_slots == nullptr) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & _mask) {
      if (_slots[i]._key == key) return &_slots[i];
      if (_slots[i]._key == nullptr) return nullptr;
    }
  }

  // The value of `key`, or null.
  Value* Find(const void* key) const {
    Slot* const slot = FindSlot(key);
    return slot != nullptr ? &slot->_value : nullptr;
  }

  // Adds `key`, which is not in the table. Needs a Reserve first.
  void Insert(const void* key, Value value) {
    std::size_t i = Home(key);
    while (_slots[i]._key != nullptr) i = (i + 1) & _mask;
    _slots[i]._key = key;
    _slots[i]._value = value;
    ++_size;
  }

  // Removes `key` if it is there.
  void Erase(const void* key) {
    if (_slots == nullptr) return;
    for (std::size_t i = Home(key);; i = (i + 1) & _mask) {
      if (_slots[i]._key == nullptr) return;
      if (_slots[i]._key == key) {
        EraseAt(i);
        return;
      }
    }
  }

  // Removes the key of `slot`, which FindSlot gave.
  void EraseSlot(Slot* slot) {
    EraseAt(static_cast<std::size_t>(slot - _slots));
  }

  // Removes the key at `index`, moving later keys of its run back.
  void EraseAt(std::size_t index) {
    std::size_t hole = index;
    for (std::size_t i = (hole + 1) & _mask; _slots[i]._key != nullptr;
         i = (i + 1) & _mask) {
      // A key may fill the hole if its home does not lie after the hole, up
      // to where the key stands (cyclically).
      const std::size_t home = Home(_slots[i]._key);
      if (((i - home) & _mask) >= ((i - hole) & _mask)) {
        _slots[hole] = _slots[i];
        hole = i;
      }
    }
    _slots[hole]._key = nullptr;
    --_size;
  }

  void Release() {
    if (_slots != _ownSlots) delete[] _slots;
    _slots = nullptr;
    _mask = 0;
    _size = 0;
  }

  std::size_t Home(const void* key) const {
    // Fibonacci hashing of the address. Listeners may lie 8 bytes apart (a
    // vector of objects with only a virtual table), nodes 16.
    const std::uint64_t bits = reinterpret_cast<std::uintptr_t>(key);
    const std::uint64_t mixed =
        ((bits >> 3) ^ (bits >> 20)) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed >> 32) & _mask;
  }
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_COMMON_POINTERTABLE_H_
