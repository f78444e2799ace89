// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, the node before it, or the bus
// itself. So every walk keeps a record on its own stack, in a process-wide
// chain that `_walks` starts: the node it is visiting and the last few nodes
// it passed, whose `next` links led it on. Whoever frees a node first
// consults the records (one per walk in progress, a handful) and tells the
// walks concerned where to go on; the node itself is returned to the heap at
// once. Nothing is kept on account of a walk but its record, whatever is
// added and removed meanwhile, and no freed node is ever read again.
//
// Walks leave the chain in any order (fibers, threads taking turns), also
// when an exception unwinds them. Nothing is locked: like every list change,
// walks are serialised by the host. Nothing is allocated either.
//
// Where a walk goes on when a node it knows of is freed during the visit:
//  - RemoveListener and RemoveFirstNode know the link where the node stood,
//    which now holds what followed it: the walk goes on from that link.
//  - RemoveNode does not (the derived bus relinks its list itself, before or
//    after the call), and nothing may be read from the list at that moment,
//    which may still lead through nodes freed a moment ago. The walk drops
//    the node from the nodes it passed, so that it goes on from the link that
//    led it to the node, with the node's former successor as a clue, and it
//    reads neither before its listener has returned, when the derived bus
//    has relinked its list: the link if it is still in the list, else the
//    link that now holds the clue (or a later one, each time the clue itself
//    is freed, or the first node appended once the clue has run off the end
//    of the list).
//  - A bus destroyed or assigned to ends every walk along it.
#ifndef QORMCOMMON_SRC_BUS_DELIVERY_H_
#define QORMCOMMON_SRC_BUS_DELIVERY_H_

#include <cstddef>
#include <cstdint>

#include "QORMCommon/EventBus.h"

namespace qormcommon {
namespace internal {

struct Delivery {
  using Node = QORNEventBus::EventListenerList;

  // How many nodes a walk remembers: the one it visits and those it passed
  // last, enough to find its way back out of a run of nodes freed around it.
  static constexpr std::size_t kPath = 8;

  // A remembered node, as an address: a node the walk visits or passed,
  // whose `next` is the link that leads on. The head of a list is remembered
  // as the address such a node would have if the head link were its `next`;
  // that address is never read as a node. Tagged with kFrom, the walk does
  // not visit the node but goes on from its `next`; 0 tells nothing (with
  // kFrom: the walk has lost its place, or ends).
  using Place = std::uintptr_t;
  static constexpr Place kFrom = 1;

  static Place PlaceOf(Node** link) {
    return reinterpret_cast<Place>(link) - offsetof(Node, next);
  }
  static Node** LinkOf(Place place) {
    return reinterpret_cast<Node**>((place & ~kFrom) + offsetof(Node, next));
  }

  // One walk in progress. `_path[_slot]` is the node it visits, or the place
  // it goes on from, tagged kFrom; the slots before it, round the ring, hold
  // the nodes it passed, newest first, up to the first 0 (the ring holds no
  // more than kPath - 1 of them). With `_check` set,
  // the walk first makes sure that the place it goes on from is still in
  // the list, and else goes on where `_clue` now stands.
  class Record {
   public:
    explicit Record(Node** first) : _first(first), _next(_walks) {
      _walks = this;
    }
    ~Record() {
      if (_walks == this) {
        _walks = _next;
      } else {
        Unchain(*this);
      }
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    Place& At(std::size_t back) {
      return _path[(_slot + kPath - back) % kPath];
    }

    Node** _first;  // the head link of the bus walked; null once ended
    Record* _next;
    Place _path[kPath];
    std::size_t _slot = 0;
    const Node* _clue = nullptr;  // compared, never read
    bool _check = false;
  };

  // Walks the list that `*first` starts, calling `visit` with each node; the
  // node is live during the call, and `visit` may change any list.
  //
  // Unrolled over the ring, so that each step writes its slot at a fixed
  // place; after a detour through Resume the walk comes back in at the slot
  // that follows the one Resume went on from. Inlined into its callers, so
  // that Send pays for one frame.
  template <typename Visit>
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  static inline void
  Walk(Node** first, Visit visit) {
    Record record(first);
    // Before the first node: the head, and before that nothing (the slots
    // in between are written before anything reads them).
    record._path[kPath - 1] = PlaceOf(first);
    record._path[kPath - 2] = 0;
    Node* node = *first;
#define QORM_DELIVERY_STEP(k)                                        \
  step##k : if (node == nullptr) return;                             \
  record._path[k] = reinterpret_cast<Place>(node);                   \
  record._slot = k;                                                  \
  visit(node);                                                       \
  if (record._path[k] != reinterpret_cast<Place>(node)) goto resume; \
  node = node->next;
    QORM_DELIVERY_STEP(0)
    QORM_DELIVERY_STEP(1)
    QORM_DELIVERY_STEP(2)
    QORM_DELIVERY_STEP(3)
    QORM_DELIVERY_STEP(4)
    QORM_DELIVERY_STEP(5)
    QORM_DELIVERY_STEP(6)
    QORM_DELIVERY_STEP(7)
#undef QORM_DELIVERY_STEP
    goto step0;
  resume:
    node = Resume(record);
    if (node == nullptr) return;
    switch ((record._slot + 1) % kPath) {
      case 0:
        goto step0;
      case 1:
        goto step1;
      case 2:
        goto step2;
      case 3:
        goto step3;
      case 4:
        goto step4;
      case 5:
        goto step5;
      case 6:
        goto step6;
      default:
        goto step7;
    }
  }

  // After a visit during which the walk's place was changed: the node to
  // visit next, or null to end. `record._slot` then holds the place the
  // walk went on from.
  static Node* Resume(Record& record);

  // Frees `node`, which stood at `link` (now holding what followed it).
  static void Free(Node* node, Node** link);

  // Frees `node`, taken out of the list that `*first` starts by a derived bus
  // that relinks the list itself, before or after this call.
  static void FreeRelinked(Node** first, Node* node);

  // Tells the walks along the list that `*first` starts that `node` was
  // appended to it: a walk that lost its place at the end goes on with it.
  static void Appended(Node** first, const Node* node);

  // Frees `node` and every node after it, now.
  static void FreeChain(Node* node);

  // Frees every node of `bus`, whose list is about to be replaced or
  // destroyed, and ends every walk along it.
  static void Clear(QORNEventBus& bus);

  // Takes a record that is not the newest out of the chain.
  static void Unchain(Record& record);

  static Record* _walks;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
