// The one place where buses' lists change.
//
// Every change to a list (adding, removing, freeing a node for a derived bus,
// clearing at destruction and assignment, RegisterEventBus's direct copy)
// goes through Lists, which tells each party that keeps books on the list,
// always in this order: the list's index, if it has one; the registration
// places (Registrations); the walks in progress (Delivery). Nothing else in
// the library writes a bus's `_pFirstNode` or a node's `next`.
//
// The index. A bus whose list only the library changes gets an index kept
// outside the bus object, whose layout is the interface: a table from each
// listener to the link that holds its node, and the last node. With it,
// AddListener (also of a listener already held), RemoveListener in any order
// and RemoveFirstNode take O(1) amortised, instead of a walk of the list.
// The library vouches for two kinds of bus: the original bus, whose list no
// derived class can reach, and QORNIndexedEventBus, which hides the list
// from the classes derived from it. Every other bus may write its nodes
// directly, which no index could follow, and keeps the walks.
#ifndef QORMCOMMON_SRC_BUS_LISTS_H_
#define QORMCOMMON_SRC_BUS_LISTS_H_

#include "QORMCommon/EventBus.h"
#include "bus/Delivery.h"
#include "common/PointerTable.h"

namespace qormcommon {
namespace internal {

// The index of one bus's list.
struct ListIndex {
  // Each listener held, to the link that holds its node: the bus's
  // `_pFirstNode` or the `next` of the node before.
  PointerTable<Delivery::Node**> _links;
  Delivery::Node* _last = nullptr;  // null when the list is empty
};

struct Lists {
  using Node = Delivery::Node;

  // The index of `bus`, or null for a bus that keeps the walks.
  static ListIndex* IndexOf(const QORNEventBus& bus);

  // The node of `bus` that holds `listener`, or null.
  static Node* Find(QORNEventBus& bus, const QORNEventListener* listener);

  // QORNEventBus's AddListener, RemoveListener, RemoveFirstNode and
  // RemoveNode. Only Add allocates, before it changes anything.
  static void Add(QORNEventBus& bus, QORNEventListener* listener);
  static void Remove(QORNEventBus& bus, const QORNEventListener* listener);
  static void RemoveFirst(QORNEventBus& bus);
  static void RemoveNode(QORNEventBus& bus, Node*& node);

  // Where a list ends, to append to it: the link that holds null. O(1) on
  // a bus with an index, a walk otherwise.
  static Node** EndOf(QORNEventBus& bus);

  // Appends `node`, allocated with its listener, at `link`, which EndOf gave
  // and which still ends the list. Needs room in the index (Reserve) first.
  static void Append(QORNEventBus& bus, Node* node, Node** link);

  // Room in `bus`'s index for `count` more listeners. Throws
  // std::bad_alloc, changing nothing.
  static void Reserve(QORNEventBus& bus, std::size_t count);

  // Frees every node of `bus` (its destruction), dropping places and ending
  // walks along it.
  static void Clear(QORNEventBus& bus) noexcept;

  // `to` takes nodes of its own for the listeners of `from`, in order.
  static void Assign(QORNEventBus& to, const QORNEventBus& from);

  // QORNIndexedEventBus's construction and destruction.
  static void Index(QORNEventBus& bus);
  static void Unindex(QORNEventBus& bus) noexcept;

  // The original bus's index, and those of the indexed buses.
  static ListIndex _original;
  static PointerTable<ListIndex*> _indexes;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_LISTS_H_
