// Which function an object's virtual table holds for a virtual function of
// its class: the one place where the library asks whether an object keeps a
// base's function instead of overriding it. Read from the table as the
// Itanium C++ ABI lays it out (GCC and Clang on every target the library is
// built for); where that ABI is not known there is no answer, and callers
// take their general road. A slot that only looks different (an
// executable's canonical address of a function, say) is taken as an
// override, which is always safe.
#ifndef QORMCOMMON_SRC_COMMON_VIRTUALSLOT_H_
#define QORMCOMMON_SRC_COMMON_VIRTUALSLOT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qormcommon {
namespace internal {

using SlotFunction = void (*)();

// The function in `object`'s virtual table for the virtual function
// `member`, or null where the ABI is not known.
template <typename Class, typename Function>
inline SlotFunction VirtualFunction(const Class& object,
                                    Function Class::*member) {
#if defined(__GXX_ABI_VERSION)
  // A pointer to a virtual member function holds its slot's byte offset in
  // the table: plus one (generic), or as it is with the virtual flag in the
  // adjustment word (32- and 64-bit ARM).
  struct {
    std::uintptr_t _pointer;
    std::ptrdiff_t _adjustment;
  } bits;
  static_assert(sizeof member == sizeof bits,
                "not the Itanium member function pointer");
  std::memcpy(&bits, &member, sizeof bits);
#if defined(__aarch64__) || defined(__arm__)
  const std::uintptr_t offset = bits._pointer;
#else
  const std::uintptr_t offset = bits._pointer - 1;
#endif
  const SlotFunction* table = nullptr;
  std::memcpy(&table, static_cast<const void*>(&object), sizeof table);
  return table[offset / sizeof(SlotFunction)];
#else
  static_cast<void>(object);
  static_cast<void>(member);
  return nullptr;
#endif
}

// Whether `object` keeps, for `member`, the very function `reference` has;
// false where that cannot be told.
template <typename Class, typename Function>
inline bool KeepsFunctionOf(const Class& object, const Class& reference,
                            Function Class::*member) {
  const SlotFunction own = VirtualFunction(object, member);
  return own != nullptr && own == VirtualFunction(reference, member);
}

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_COMMON_VIRTUALSLOT_H_
