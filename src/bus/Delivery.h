// Bookkeeping for deliveries in progress.
//
// Send takes a node's successor only after the node's listener has returned,
// and that listener may free the node (by removing itself, for instance).
// Each walk over a bus's list therefore keeps a QORNDelivery record on its own
// stack, linked into a process-wide chain of active walks, and every operation
// that frees a node first tells the chain, which moves any walk standing on
// that node. Nothing is allocated: the records live on the walkers' stacks.
#ifndef QORMCOMMON_SRC_BUS_DELIVERY_H_
#define QORMCOMMON_SRC_BUS_DELIVERY_H_

#include "QORMCommon/EventBus.h"

struct QORNDelivery {
  using Node = QORNEventBus::EventListenerList;

  // Starts at the first node of `walked` and joins the chain.
  explicit QORNDelivery(QORNEventBus& walked)
      : bus(&walked),
        link(&walked._pFirstNode),
        current(walked._pFirstNode),
        freed(false),
        outer(active) {
    active = this;
  }

  // Leaves the chain. Walks end in the reverse order of their start, also
  // when an exception unwinds them, so this record is the innermost one.
  ~QORNDelivery() { active = outer; }

  QORNDelivery(const QORNDelivery&) = delete;
  QORNDelivery& operator=(const QORNDelivery&) = delete;

  // The node to visit, or null at the end.
  Node* Current() const { return current; }

  // Moves to the node after the one just visited or, if that one was freed
  // meanwhile, to the node that now follows the place where it stood.
  void Advance() {
    if (!freed) {
      link = &current->next;
      current = *link;
      return;
    }
    freed = false;
    current = link != nullptr ? *link : nullptr;
  }

  // To be called just before `node` of `bus` is freed. `link` is the list
  // link where the node stood: once the list is relinked it leads to the
  // node's former successor, or to whatever was appended in its place.
  static void NodeFreed(const QORNEventBus* bus, Node* node, Node** link);

  // To be called before every node of `bus` is freed at once: walks on it end
  // after the node they are visiting.
  static void BusCleared(const QORNEventBus* bus);

  QORNEventBus* bus;
  // The link that led to `current`; read again after `current` was freed,
  // it also finds nodes appended meanwhile. Null once the walk must end.
  Node** link;
  // The node being visited.
  Node* current;
  // Whether `current` was freed during its visit.
  bool freed;
  QORNDelivery* outer;

  static QORNDelivery* active;
};

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
