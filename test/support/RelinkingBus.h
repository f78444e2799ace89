// A derived bus that frees nodes the way a host's bus may: through the
// protected RemoveNode, relinking its list itself, either before or after
// the node is freed, or past several nodes at once. Shared by the
// reliability tests and the bus fuzzer.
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
    EventListenerList** const link = LinkTo(listener);
    if (*link == nullptr) return;
    EventListenerList* node = *link;
    EventListenerList* next = node->next;
    if (unlinkFirst) *link = next;
    RemoveNode(node);
    *link = next;
  }

  // Takes out the run of up to `count` nodes that starts with `listener`'s:
  // relinks past the whole run, then frees its nodes through RemoveNode,
  // last first when `lastFirst`. A listener not in the list is ignored.
  void RemoveRunWithRemoveNode(QORNEventListener* listener, int count,
                               bool lastFirst) {
    EventListenerList** const link = LinkTo(listener);
    if (*link == nullptr) return;
    EventListenerList* run[8];
    int length = 0;
    EventListenerList* after = *link;
    while (after != nullptr && length < count && length < 8) {
      run[length++] = after;
      after = after->next;
    }
    *link = after;
    for (int i = 0; i < length; ++i)
      RemoveNode(run[lastFirst ? length - 1 - i : i]);
  }

  void RemoveFirst() { RemoveFirstNode(); }

 private:
  // The link that points at `listener`'s node; the last link, which points
  // at null, when the listener is not in the list.
  EventListenerList** LinkTo(QORNEventListener* listener) {
    EventListenerList** link = &_pFirstNode;
    while (*link != nullptr && (*link)->listener != listener)
      link = &(*link)->next;
    return link;
  }
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
