// The listener count, for diagnostics: the index's size where the bus has
// one, a walk of the list otherwise.
#include "QORMCommon/EventBus.h"

#include "bus/Lists.h"
#include "bus/ThreadCheck.h"

using qormcommon::internal::ListIndex;
using qormcommon::internal::Lists;
using qormcommon::internal::ThreadCheck;

std::size_t QORNEventBus::GetListenerCount() const noexcept {
  const ThreadCheck::Inside inside(ThreadCheck::kGetListenerCount);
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
