// A derived bus that frees nodes the way a host's bus may: through the
// protected RemoveNode, relinking its list itself, either before or after
// the node is freed. Shared by the reliability tests and the bus fuzzer.
#ifndef QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
#define QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_

#include <QORMCommon/EventBus.h>

namespace qormtest {

class RelinkingBus : public QORNEventBus {
 public:
  // Takes `listener` out through RemoveNode: unlinking the node first when
  // `unlinkFirst`, otherwise freeing it first and relinking after. A
  // listener that is not in the list is ignored.
  void RemoveWithRemoveNode(QORNEventListener* listener, bool unlinkFirst) {
    EventListenerList** link = &_pFirstNode;
    while (*link != nullptr && (*link)->listener != listener) link = &(*link)->next;
    if (*link == nullptr) return;
    EventListenerList* node = *link;
    EventListenerList* next = node->next;
    if (unlinkFirst) *link = next;
    RemoveNode(node);
    *link = next;
  }

  void RemoveFirst() { RemoveFirstNode(); }
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
