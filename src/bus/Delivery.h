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
        resumeNode(nullptr),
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
    current = link != nullptr ? *link : resumeNode;
  }

  // To be called just before `node` of `bus` is freed, once it is unlinked.
  // `link` is the list link that pointed at it and now leads to its former
  // successor (&_pFirstNode or the predecessor's next), or null when the
  // library does not unlink the node itself (RemoveNode): the derived bus
  // then relinks its list before the running listener returns.
  static void NodeFreed(const QORNEventBus* bus, Node* node, Node** link);

  // To be called before every node of `bus` is freed at once: walks on it end
  // after the node they are visiting.
  static void BusCleared(const QORNEventBus* bus);

  QORNEventBus* bus;
  // The link that led to `current`, or null once the node holding it was
  // freed without the library knowing where the list goes on from there.
  // Reading it again after a removal also finds nodes appended meanwhile.
  Node** link;
  // The node being visited.
  Node* current;
  // Where the walk resumes after `current` was freed while `link` is null.
  Node* resumeNode;
  // Whether `current` was freed during its visit.
  bool freed;
  QORNDelivery* outer;

  static QORNDelivery* active;
};

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
