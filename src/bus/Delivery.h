// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, or the bus itself. Walks keep no
// record anywhere: instead a node freed while any walk is in progress is not
// returned to the heap but becomes a tombstone, kept until no walk is left.
//
//  - `_depth` counts the walks in progress, process-wide. Walks may end in any
//    order (fibers, threads taking turns): only the count matters.
//  - A tombstone's `next` holds, tagged with kTag, the link where the node
//    stood when it was freed (the link that now leads to whatever followed
//    it), or kEnd when its bus was destroyed or assigned to and no walk may
//    go on along it. Its `listener` holds the next tombstone of the
//    chain that `_tombstones` starts. A walk never visits a tombstone: live
//    links only lead to live nodes.
//  - A walk keeps the link that led it to the node it visits. When that
//    node's `next` is tagged after the visit, the walk resumes from that link,
//    following the tags of freed nodes it passes, so it goes on with whatever
//    now stands where its node stood, however the list was relinked.
//  - The tombstones are freed when `_depth` returns to 0, also when an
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

  // The bit that tags a tombstone's `next`. Links are pointer-aligned, so
  // the low bit is free. On x86-64 the top bit is used instead: user-space
  // addresses never have it (also with linear address masking), and a walk
  // then tells a plain successor from the end of the list and from a tag with
  // one signed test.
#if defined(__x86_64__) || defined(_M_X64)
  static constexpr std::uintptr_t kTag = std::uintptr_t{1} << 63;
#else
  static constexpr std::uintptr_t kTag = 1;
#endif
  // The `next` of a tombstone that ends every walk standing on it.
  static constexpr std::uintptr_t kEnd = kTag;

  // Counts one walk for its lifetime.
  class Scope {
   public:
    Scope() { ++_depth; }
    ~Scope() {
      if (--_depth == 0 && _tombstones != nullptr) Sweep();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  static bool IsTagged(const Node* value) {
    return (reinterpret_cast<std::uintptr_t>(value) & kTag) != 0;
  }

  // Whether `next`, read from a visited node, is a live node: neither the end
  // of the list nor a tag.
  static bool IsNode(const Node* next) {
#if defined(__x86_64__) || defined(_M_X64)
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(next)) >
           0;
#else
    return next != nullptr && !IsTagged(next);
#endif
  }

  // Walks the list that `*first` starts, calling `visit` with each node; the
  // node is live during the call, and `visit` may change any list.
  //
  // Two nodes a round: the link that led to the second is the first's `next`,
  // so the walk takes its link once a round. After a node's visit its `next`
  // is a live node, the end, or the tag of a node freed meanwhile; the walk
  // then resumes from the link that led it to that node.
  template <typename Visit>
  static void Walk(Node** first, Visit visit) {
    Scope scope;
    Node** link = first;
    Node* node = *link;
    while (node != nullptr) {
      visit(node);
      Node* const second = node->next;
      if (!IsNode(second)) {
        if (second == nullptr) break;
        link = Resume(second, link);
        if (link == nullptr) break;
        node = *link;
        continue;
      }
      visit(second);
      Node* const third = second->next;
      if (!IsNode(third)) {
        if (third == nullptr) break;
        link = Resume(third, &node->next);
        if (link == nullptr) break;
        node = *link;
        continue;
      }
      link = &second->next;
      node = third;
    }
  }

  // After the visit of a node that was freed meanwhile, whose `next` is now
  // `tag`: the link to read the walk's next node from, or null to end. `link`
  // is the one that led the walk to that node.
  static Node** Resume(const Node* tag, Node** link);

  // Frees `node`, which stood at `link`, or keeps it as a tombstone while
  // walks are in progress.
  static void Free(Node* node, Node** link);

  // The same for a node of the list that `*first` starts which a derived bus
  // relinks itself (RemoveNode), before or after this call: where the node
  // stood is looked up only while walks are in progress.
  static void FreeRelinked(Node** first, Node* node);

  // Frees `node` and every node after it, now.
  static void FreeChain(Node* node);

  // Frees every node of `bus`, whose list is about to be replaced or
  // destroyed, and ends every walk along it, also those standing on one of
  // its tombstones.
  static void Clear(QORNEventBus& bus);

  // Frees the tombstones.
  static void Sweep();

  static std::size_t _depth;
  static Node* _tombstones;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
