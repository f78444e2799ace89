// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, or the bus itself. Walks keep no
// record anywhere: instead a node freed while any walk is in progress is not
// returned to the heap but becomes a tombstone, kept until no walk is left.
//
//  - `depth` counts the walks in progress, process-wide. Walks may end in any
//    order (fibers, threads taking turns): only the count matters.
//  - A tombstone's `next` holds, tagged with the low bit, the link where the
//    node stood when it was freed (the link that now leads to whatever
//    followed it), or kEnd when its bus was destroyed or assigned to and no
//    walk may go on along it. Its `listener` holds the next tombstone of the
//    chain that `tombstones` starts. A walk never visits a tombstone: live
//    links only lead to live nodes.
//  - A walk keeps the link that led it to the node it visits. When that
//    node's `next` is tagged after the visit, the walk resumes from that link,
//    following the tags of freed nodes it passes, so it goes on with whatever
//    now stands where its node stood, however the list was relinked.
//  - The tombstones are freed when `depth` returns to 0, also when an
//    exception unwinds the last walk.
//
// Nothing is allocated: the tombstones are the freed nodes themselves.
// Nothing is locked either: like every list change, walks are serialised by
// the host.
#ifndef QORMCOMMON_SRC_BUS_DELIVERY_H_
#define QORMCOMMON_SRC_BUS_DELIVERY_H_

#include <cstddef>
#include <cstdint>

#include "QORMCommon/EventBus.h"

namespace qormcommon {
namespace internal {

struct Delivery {
  using Node = QORNEventBus::EventListenerList;

  // The `next` of a tombstone that ends every walk standing on it.
  static constexpr std::uintptr_t kEnd = 1;

  // Counts one walk for its lifetime.
  class Scope {
   public:
    Scope() { ++depth; }
    ~Scope() {
      if (--depth == 0 && tombstones != nullptr) Sweep();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  static bool IsTagged(const Node* value) {
    return (reinterpret_cast<std::uintptr_t>(value) & 1u) != 0;
  }

  // Walks the list that `*first` starts, calling `visit` with each node; the
  // node is live during the call, and `visit` may change any list.
  //
  // Three nodes are visited in turn, each read from the `next` of the one
  // before, so the link that led to the node just visited is always at hand
  // without being copied per node: `link` for the first node of the walk or
  // after a resumption, the `next` of the node visited before it otherwise.
  // Per node that leaves the tag test and the end test as the only work
  // beyond the visit itself.
  template <typename Visit>
  static void Walk(Node** first, Visit visit) {
    Scope scope;
    Node** link = first;
    Node* a = *link;
    Node* b;
    Node* c;
    while (a != nullptr) {
      visit(a);
      b = a->next;
      if (!IsTagged(b)) {
        for (;;) {
          if (b == nullptr) return;
          visit(b);
          c = b->next;
          if (IsTagged(c)) {
            link = &a->next;
            b = c;
            break;
          }
          if (c == nullptr) return;
          visit(c);
          a = c->next;
          if (IsTagged(a)) {
            link = &b->next;
            b = a;
            break;
          }
          if (a == nullptr) return;
          visit(a);
          b = a->next;
          if (IsTagged(b)) {
            link = &c->next;
            break;
          }
        }
      }
      // The node just visited was freed, and `b` is its `next`.
      link = Resume(b, link);
      if (link == nullptr) return;
      a = *link;
    }
  }

  // After the visit of a node that was freed meanwhile, whose `next` is now
  // `tag`: the link to read the walk's next node from, or null to end. `link`
  // is the one that led the walk to that node.
  static Node** Resume(const Node* tag, Node** link);

  // Frees `node`, which stood at `link` (or, when depth is 0, anywhere), or
  // keeps it as a tombstone while walks are in progress.
  static void Free(Node* node, Node** link);

  // The link where `node`, freed through RemoveNode by a derived bus that
  // relinks its list itself, stood in the list that `*first` starts.
  static Node** StandingLink(Node** first, const Node* node);

  // Frees every node of `bus`, whose list is about to be replaced or
  // destroyed, and ends every walk along it, also those standing on one of
  // its tombstones.
  static void Clear(QORNEventBus& bus);

  // Frees the tombstones.
  static void Sweep();

  static std::size_t depth;
  static Node* tombstones;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
