// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, its successor, a whole run of
// nodes around it in any order, or the bus itself. So every walk keeps a
// record on its own stack, in a process-wide chain that `_walks` starts: the
// node it visits, and, once a removal during the visit concerns it, where it
// goes on. No node freed to the heap is ever read again, and no address is
// ever compared with one that may have been handed out again.
//
// Where a walk goes on after a visit during which nodes were taken out:
//  - A removal that knows where the node stood (RemoveListener,
//    RemoveFirstNode) tells each walk along the bus at once: a walk standing
//    on the node, or about to go on with it, goes on with its successor.
//    The node is returned to the heap at once.
//  - RemoveNode does not know where the node stood: the derived bus relinks
//    its list itself, before or after. While a walk along the bus is in
//    progress, the node is kept out of the heap, marked as taken out (its
//    `listener` holds the mark and the link to the next kept node), with the
//    `next` it had. A walk whose way leads to it follows its `next`, past
//    every node kept so, to the first live one. The kept nodes ride on a
//    record along the same bus, and are returned to the heap when no walk
//    along the bus may reach them any more: when the last such walk's visit
//    ends, or when AddListener on the bus, which reads the whole list and so
//    finds it whole, settles every walk along it.
//  - Having run off the end of the list: once a node is appended, along the
//    `next` of the node that was last then, as if it had visited that one
//    (a bus that moves the new node to the front has moved it among the
//    nodes passed); with the new node itself if the list was empty.
// So nothing is allocated for a removal, whatever the number of nodes taken
// out during one visit, and a freed address handed out again, to any bus, is
// never taken for the node that stood there.
//
// Walks leave the chain in any order (fibers, threads taking turns), also
// when an exception unwinds them. Nothing is locked: like every list change,
// walks are serialised by the host; the callers hold the thread check
// (ThreadCheck.h) around them, outside the visits.
#ifndef QORMCOMMON_SRC_BUS_DELIVERY_H_
#define QORMCOMMON_SRC_BUS_DELIVERY_H_

#include <cstddef>

#include "QORMCommon/EventBus.h"

namespace qormcommon {
namespace internal {

struct Delivery {
  using Node = QORNEventBus::EventListenerList;

  // One walk in progress.
  class Record {
   public:
    explicit Record(Node** first);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    Node** _first;  // the head link of the bus walked; null once ended
    // The node visited; null once something during the visit concerned the
    // walk, which then goes on through Resume. Written by the walk before
    // anything else may read it. The members after _next are written when
    // the walk is first concerned during a visit (Concern), and read only
    // while it is.
    Node* _node;
    // Apart from _first, which the constructor stores with it: a compiler
    // that joins two neighbouring stores into one wide store makes the load
    // of _next at the walk's end wait for it on cores that cannot forward
    // half of a wide store to a load.
    Record* _next;
    Node* _visit;  // the node visited, or where the list ended; not _lost
    Node* _goOn;   // with _lost: the node to go on with, or null
    bool _lost;    // the visited node was taken out
    // Nodes that RemoveNode took out of this walk's bus, kept out of the
    // heap while a walk along the bus may reach them: linked through their
    // marked `listener`, `_keptLast` the last.
    Node* _kept;
    Node* _keptLast;
  };

  // Walks the list that `*first` starts, calling `visit` with each node; the
  // node is live during the call, and `visit` may change any list.
  //
  // Unrolled, and inlined into its callers, so that Send pays for one frame,
  // and per listener for one store, one load and one predicted branch beside
  // the call: the walk names its node in the record, and takes the node's
  // `next` unless the record no longer names it once the visit returns. The
  // way on thus depends on the node already in hand, not on a load of the
  // record.
  template <typename Visit>
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  static inline void
  Walk(Node** first, Visit visit) {
    Node* node = *first;
    if (node == nullptr) return;
    Record record(first);
#define QORM_DELIVERY_STEP               \
  if (node == nullptr) return;           \
  record._node = node;                   \
  visit(node);                           \
  if (record._node != node) [[unlikely]] \
    goto resume;                         \
  node = node->next;
    // Eight steps a turn, each with its own test for the end.
#define QORM_DELIVERY_LOOP                                       \
  for (;;) {                                                     \
    QORM_DELIVERY_STEP QORM_DELIVERY_STEP QORM_DELIVERY_STEP     \
        QORM_DELIVERY_STEP QORM_DELIVERY_STEP QORM_DELIVERY_STEP \
            QORM_DELIVERY_STEP QORM_DELIVERY_STEP                \
  }
    QORM_DELIVERY_LOOP
    // Once a visit concerned the walk, the rest of it goes on in a copy of
    // the loop, entered here: the loop above keeps a single entry, and the
    // listeners after a removal are still walked unrolled.
  resume:
    node = Resume(record);
    QORM_DELIVERY_LOOP
#undef QORM_DELIVERY_LOOP
#undef QORM_DELIVERY_STEP
  }

  // After a visit during which the walk was concerned: the node to visit
  // next, or null to end.
  static Node* Resume(Record& record);

  // `node`, whose successor was `next`, was unlinked from the list that
  // `*first` starts, at `link`, which now holds `next`: tells each walk along
  // it, then frees the node. Never allocates.
  static void Free(Node** first, Node* node, Node* next, Node** link);

  // RemoveNode: `node` is to be freed out of the list that `*first` starts,
  // which the derived bus relinks itself, before or after. Frees it, or
  // keeps it out of the heap while a walk along the bus may reach it.
  // Never allocates.
  static void Take(Node** first, Node* node);

  // Before AddListener on a bus that may have kept nodes changes the list
  // that `*first` starts, which it found whole: settles where each walk along
  // it goes on, and frees the nodes kept for them.
  static void Settle(Node** first);

  // `node` was appended to the list that `*first` starts, at `link`.
  static void Appended(Node** first, Node* node, Node** link);

  // Frees `node` and every node after it, now.
  static void FreeChain(Node* node);

  // Frees every node of `bus`, whose list is about to be replaced or
  // destroyed, and ends every walk along it.
  static void Clear(QORNEventBus& bus);

  // Takes a record that is not the newest out of the chain.
  static void Unchain(Record& record);

  // Hands the nodes `record` keeps to another walk along its bus whose visit
  // may still reach them, or frees them.
  static void PassOn(Record& record);

  // Nodes kept out of the heap, by all walks.
  static std::size_t _keptCount;

  // A bus's head link and the original bus, which the bus's friend may
  // name for the rest of the library.
  static Node*& Head(QORNEventBus& bus) { return bus._pFirstNode; }
  static const QORNEventBus& OriginalBus() { return QORNEventBus::_eventBus; }

  static Record* _walks;
};

inline Delivery::Record::Record(Node** first) : _first(first), _next(nullptr) {
  _next = _walks;
  _walks = this;
}

inline Delivery::Record::~Record() {
  if (_walks == this) [[likely]] {
    _walks = _next;
  } else {
    Unchain(*this);
  }
  // Nodes kept for a visit that an exception ended.
  if (_node == nullptr && _kept != nullptr) [[unlikely]]
    PassOn(*this);
}

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
