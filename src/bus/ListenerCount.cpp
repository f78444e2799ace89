// The listener count: a plain walk of the list, on its own, for diagnostics.
#include "QORMCommon/EventBus.h"

std::size_t QORNEventBus::GetListenerCount() const noexcept {
  std::size_t count = 0;
  for (const EventListenerList* node = _pFirstNode; node != nullptr;
       node = node->next) {
    ++count;
  }
  return count;
}
