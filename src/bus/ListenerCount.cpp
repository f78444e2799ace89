// The listener count, for diagnostics: the index's size where the bus has
// one, a walk of the list otherwise.
#include "QORMCommon/EventBus.h"

#include "bus/Lists.h"

using qormcommon::internal::ListIndex;
using qormcommon::internal::Lists;

std::size_t QORNEventBus::GetListenerCount() const noexcept {
  if (const ListIndex* const index = Lists::IndexOf(*this)) {
    return index->_links._size;
  }
  std::size_t count = 0;
  for (const EventListenerList* node = _pFirstNode; node != nullptr;
       node = node->next) {
    ++count;
  }
  return count;
}
