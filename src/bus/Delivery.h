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
        current(walked._pFirstNode),
        link(nullptr),
        freed(false),
        outer(active) {
    active = this;
  }

  // Leaves the chain. Walks end in the reverse order of their start, also
  // when an exception unwinds them, so this record is the innermost one.
  ~QORNDelivery() { active = outer; }

  QORNDelivery(const QORNDelivery&) = delete;
  QORNDelivery& operator=(const QORNDelivery&) = delete;

  // After the visit of `visited` (the current node): the node to visit next,
  // or null at the end. If `visited` was freed meanwhile, that is the node
  // that now follows the place where it stood.
  Node* Next(Node* visited) {
    Node* next;
    if (!freed) {
      next = visited->next;
    } else {
      freed = false;
      next = link != nullptr ? *link : nullptr;
    }
    current = next;
    return next;
  }

  // To be called just before `node` of `bus` is freed. `link` is the list
  // link where the node stands or stood: once the list is relinked it leads
  // to the node's former successor, or to whatever was appended in its place.
  static void NodeFreed(const QORNEventBus* bus, Node* node, Node** link);

  // To be called before every node of `bus` is freed at once: walks on it end
  // after the node they are visiting.
  static void BusCleared(const QORNEventBus* bus);

  QORNEventBus* bus;
  // The node being visited.
  Node* current;
  // Once `current` was freed during its visit: the link to read the next
  // node from, which also finds nodes appended meanwhile; null to end.
  Node** link;
  bool freed;
  QORNDelivery* outer;

  static QORNDelivery* active;
};

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
