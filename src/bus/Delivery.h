// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, its successor, a whole run of
// nodes around it in any order, or the bus itself. So every walk keeps a
// record on its own stack, in a process-wide chain that `_walks` starts: the
// node it visits, and, once a removal during the visit concerns it, where it
// goes on and what each node freed during the visit led to (its `next` when
// it was freed). The node itself is returned to the heap at once, and no
// freed node is ever read again: the walk follows the successors it was told
// of, from freed node to freed node, to the first one not freed.
//
// Where a walk goes on after a visit during which nodes were freed:
//  - Its node still live: along the node's `next` (relinked by then), past
//    the nodes freed meanwhile that it may still lead to.
//  - Its node freed: along what the node led to when it was freed, past the
//    nodes freed meanwhile.
//  - Having run off the end of the list: once a node is appended, along the
//    `next` of the node that was last then, as if it had visited that one
//    (a bus that moves the new node to the front has moved it among the
//    nodes passed); with the new node itself if the list was empty.
// Neither the free order, nor whether the derived bus relinks before or
// after freeing, nor where the allocator puts new nodes changes the result:
// AddListener, which reads the whole list and so finds it whole, first tells
// each walk along it where it goes on, so a freed address handed out again
// is never taken for the node that stood there.
//
// What a walk remembers of freed nodes stays in its record up to kInline of
// them; beyond that the remover (never the walk) allocates room, and the
// walk returns it when the visit ends. A walk remembers every node that
// RemoveNode frees on its bus during one visit, until AddListener on that bus
// settles them; of those that RemoveListener and RemoveFirstNode free, which
// know where the node stood, only the ones that may lie on its way.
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

  // A node freed during a visit, as an address never read again, and the
  // successor it had then.
  struct Freed {
    const Node* _node;
    Node* _next;
  };
  // Freed nodes a record holds without allocating.
  static constexpr std::size_t kInline = 8;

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
    Node* _visit;  // the node visited, or where the list ended
    Node* _goOn;   // with _lost: the node to go on with, or null
    bool _lost;    // the visited node was freed
    std::size_t _count;
    std::size_t _capacity;  // of _freed, once it is not _inPlace
    Freed* _freed;
    Freed _inPlace[kInline];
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

  // Makes room, in every walk along the list that `*first` starts, to
  // remember one more freed node. Throws std::bad_alloc, changing nothing,
  // when that room cannot be had. Call before unlinking the node.
  static void Reserve(Node** first);

  // Frees `node`, whose successor was `next`, out of the list that `*first`
  // starts. `link` is where it stood, now holding `next`, or null when the
  // derived bus relinks the list itself, before or after this call
  // (RemoveNode). Reserve came first.
  static void Free(Node** first, Node* node, Node* next, Node** link);

  // Before AddListener changes the list that `*first` starts, which it found
  // whole: settles where each walk along it goes on.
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
  // Room a remover made for a visit that an exception ended.
  if (_node == nullptr && _freed != _inPlace) [[unlikely]]
    delete[] _freed;
}

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
