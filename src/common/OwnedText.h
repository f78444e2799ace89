// Heap copies of NUL-terminated text that one object alone owns.
#ifndef QORMCOMMON_SRC_COMMON_OWNEDTEXT_H_
#define QORMCOMMON_SRC_COMMON_OWNEDTEXT_H_

#include <cstring>

namespace qormcommon {
namespace internal {

// A new[]-allocated copy of `text`, which must not be null. Throws
// std::bad_alloc when the allocator is exhausted.
inline char* CopyText(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = new char[size];
  std::memcpy(copy, text, size);
  return copy;
}

// Replaces the owned text in `field` with a copy of `text`; a null or empty
// `text` changes nothing. The copy is made before the old text is freed, so
// `text` may point into the old text, and a failed allocation leaves `field`
// as it was.
inline void ReplaceText(char*& field, const char* text) {
  if (text == nullptr || *text == '\0') return;
  char* copy = CopyText(text);
  delete[] field;
  field = copy;
}

// Frees the owned text in `field` and sets it to null.
inline void FreeText(char*& field) {
  delete[] field;
  field = nullptr;
}

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_COMMON_OWNEDTEXT_H_
