// Bookkeeping for QORNListenerRegistration: which places (nodes of buses'
// lists) each registration holds.
//
// A registration holds the node it made on its bus, and each node that
// RegisterEventBus made on a new bus for the listener of a node it holds, so
// the places follow the listener from bus to bus. Every place is in one
// process-wide table keyed by its node, so that the node's end, however it
// comes (RemoveListener by hand, a derived bus's RemoveFirstNode or
// RemoveNode, the bus destroyed or assigned to), drops the place at once:
// a registration never touches a bus through a place that is gone, and a
// node freed and allocated again is never taken for the old one.
//
// Like every list change, all of it is serialised by the host; nothing is
// locked. Allocations happen only where a place is made (a registration's
// construction, RegisterEventBus), never where one is dropped or ended.
#ifndef QORMCOMMON_SRC_BUS_REGISTRATIONS_H_
#define QORMCOMMON_SRC_BUS_REGISTRATIONS_H_

#include <cstddef>

#include "QORMCommon/EventBus.h"
#include "bus/Delivery.h"
#include "common/PointerTable.h"

namespace qormcommon {
namespace internal {

// The bus's node type, which its friend Delivery may name.
using RegistrationNode = Delivery::Node;

// One place a registration holds: `_node`, in the list of `_bus`, holding
// `_listener`. Linked into its registration's list of places.
struct RegistrationPlace {
  const RegistrationNode* _node;
  QORNEventBus* _bus;
  QORNEventListener* _listener;
  struct Registration* _owner;
  RegistrationPlace* _previous;
  RegistrationPlace* _next;
};

// What a QORNListenerRegistration points to: its places. Moving the
// registration moves the pointer only.
struct Registration {
  RegistrationPlace* _first = nullptr;
  // Ended while RegisterEventBus was copying a list: kept until the copy is
  // done, which may still look at it, then freed.
  bool _ended = false;
  Registration* _nextEnded = nullptr;
};

struct Registrations {
  using Node = RegistrationNode;

  // Makes a registration of `listener` on `bus`, through the bus's
  // AddListener; null when the bus held the listener already or did not
  // take it. Throws std::bad_alloc with the bus unchanged.
  static Registration* Begin(QORNEventBus& bus, QORNEventListener& listener);

  // Removes the listener from the bus of each place, through its
  // RemoveListener, and frees the registration. Places added meanwhile (by
  // the host's code under RemoveListener) are ended too.
  static void End(Registration* registration) noexcept;

  static bool Holds(const Registration* registration) noexcept;

  // RegisterEventBus's copy: calls `to`'s AddListener with each listener of
  // `from`, in order, and makes a place of `to` for each place of `from`
  // whose listener `to` did not hold before. With the library's own
  // AddListener, `to`'s list is appended to directly, in O(both lists), or
  // O(`from`'s list) when `to` has an index. False when `to` was destroyed
  // or assigned to meanwhile, by its AddListener: it must not become
  // current.
  static bool Copy(QORNEventBus& from, QORNEventBus& to);

  // `node` is about to be freed: drops its place, if it is one.
  static void Freed(const Node* node) noexcept {
    if (_places._size != 0) Drop(node);
  }

  // `bus` is being destroyed or assigned to: drops every place on it.
  static void Dropping(QORNEventBus& bus) noexcept;

  static void Drop(const Node* node) noexcept;

  // Both with room of their own for a few entries: a registration made and
  // ended alone requests its record, its place and its node, no table.
  static PointerTable<RegistrationPlace*, 16> _places;
  // How many places each bus holds, so that a bus without any ends in O(1)
  // and one with places in O(its list), whatever the process holds.
  static PointerTable<std::size_t, 16> _placesPerBus;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_REGISTRATIONS_H_
