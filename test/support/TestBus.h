// A host's bus for tests: public construction, the protected operations that
// the library gives derived buses, and a view of any bus's listener list.
#ifndef QORMCOMMON_TEST_SUPPORT_TESTBUS_H_
#define QORMCOMMON_TEST_SUPPORT_TESTBUS_H_

#include <QORMCommon/EventBus.h>

#include <vector>

namespace qormtest {

class TestBus : public QORNEventBus {
 public:
  using QORNEventBus::EventListenerList;
  using QORNEventBus::RemoveFirstNode;
  using QORNEventBus::RemoveNode;

  EventListenerList*& FirstNode() { return _pFirstNode; }

  static QORNEventBus& Original() { return _eventBus; }

  // Any bus's first node. A pointer to member named through this class may
  // be applied to a plain QORNEventBus, which member access may not.
  static EventListenerList* FirstNodeOf(const QORNEventBus& bus) {
    EventListenerList* QORNEventBus::*first = &TestBus::_pFirstNode;
    return bus.*first;
  }

  // Any bus's listeners, in list order.
  static std::vector<QORNEventListener*> ListenersOf(const QORNEventBus& bus) {
    std::vector<QORNEventListener*> listeners;
    for (EventListenerList* node = FirstNodeOf(bus); node != nullptr;
         node = node->next) {
      listeners.push_back(node->listener);
    }
    return listeners;
  }

  // Any bus's nodes, in list order.
  static std::vector<EventListenerList*> NodesOf(const QORNEventBus& bus) {
    std::vector<EventListenerList*> nodes;
    for (EventListenerList* node = FirstNodeOf(bus); node != nullptr;
         node = node->next) {
      nodes.push_back(node);
    }
    return nodes;
  }
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_TESTBUS_H_
