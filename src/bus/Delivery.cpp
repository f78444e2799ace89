#include "bus/Delivery.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "bus/Registrations.h"

namespace qormcommon {
namespace internal {

constinit Delivery::Record* Delivery::_walks = nullptr;

namespace {

using Node = Delivery::Node;
using Freed = Delivery::Freed;
using Record = Delivery::Record;

bool IsConcerned(const Record& record) { return record._node == nullptr; }

// The walk has to go through Resume after its visit; the first time during
// the visit, it starts to remember.
void Concern(Record& record) {
  if (IsConcerned(record)) return;
  record._visit = record._node;
  record._node = nullptr;
  record._goOn = nullptr;
  record._lost = false;
  record._count = 0;
  record._freed = record._inPlace;
}

// The node visited, or where the list ended.
const Node* Visited(const Record& record) {
  return IsConcerned(record) ? record._visit : record._node;
}

bool IsLost(const Record& record) {
  return IsConcerned(record) && record._lost;
}

std::size_t FreedCount(const Record& record) {
  return IsConcerned(record) ? record._count : 0;
}

void End(Record& record) {
  Concern(record);
  record._first = nullptr;
}

// The node that holds `link` as its `next`. The address is worked out as a
// number: a node is aligned as its `next` member is, which a cast through
// char* cannot tell strict-alignment targets.
Node* OwnerOf(Node** link) {
  return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(link) -
                                 offsetof(Node, next));
}

// Follows `node` past the nodes freed during the visit to the first one
// that was not.
Node* Follow(Record& record, Node* node) {
  if (record._count == 0) return node;
  Freed* const begin = record._freed;
  Freed* const end = begin + record._count;
  const auto before = [](const Freed& freed, const Node* address) {
    return std::less<const Node*>()(freed._node, address);
  };
  const bool sorted = record._count > 16;
  if (sorted) {
    std::sort(begin, end, [](const Freed& left, const Freed& right) {
      return std::less<const Node*>()(left._node, right._node);
    });
  }
  // Each freed node is passed once at most.
  for (std::size_t steps = 0; node != nullptr && steps < record._count;
       ++steps) {
    const Freed* found = end;
    if (sorted) {
      found = std::lower_bound(begin, end, node, before);
      if (found != end && found->_node != node) found = end;
    } else {
      found = std::find_if(begin, end, [node](const Freed& freed) {
        return freed._node == node;
      });
    }
    if (found == end) break;
    node = found->_next;
  }
  return node;
}

void Forget(Record& record, Node* node, Node* next, Node** link) {
  const Node* const visit = Visited(record);
  const bool lost = IsLost(record);
  // RemoveNode: the walk cannot tell yet whether the node lies on its way.
  bool remember = FreedCount(record) > 0 || link == nullptr;
  const bool loses = !lost && visit == node;
  if (loses) {
    remember = true;
  } else if (lost ? record._goOn == node
                  : visit->next == node && link != &visit->next) {
    // The walk would go on with the node: through its own unlinked node's
    // `next` (one kept by a derived bus), or as where it goes on.
    remember = true;
  }
  if (remember) {
    Concern(record);
    if (loses) {
      record._lost = true;
      record._goOn = node;
    }
    record._freed[record._count++] = {node, next};
  }
}

}  // namespace

Node* Delivery::Resume(Record& record) {
  Node* next = nullptr;
  if (record._first != nullptr) {
    next = Follow(record, record._lost ? record._goOn : record._visit->next);
  }
  if (record._freed != record._inPlace) {
    delete[] record._freed;
    record._freed = record._inPlace;
  }
  return next;
}

void Delivery::Reserve(Node** first) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    // A walk not yet concerned during its visit has its room in place.
    if (record->_first != first || !IsConcerned(*record)) continue;
    const bool inPlace = record->_freed == record->_inPlace;
    const std::size_t room = inPlace ? kInline : record->_capacity;
    if (record->_count < room) continue;
    const std::size_t capacity = room * 2;
    Freed* const grown = new Freed[capacity];
    std::copy(record->_freed, record->_freed + record->_count, grown);
    if (!inPlace) delete[] record->_freed;
    record->_freed = grown;
    record->_capacity = capacity;
  }
}

void Delivery::Free(Node** first, Node* node, Node* next, Node** link) {
  if (_walks != nullptr) {
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first == first) Forget(*record, node, next, link);
    }
  }
  Registrations::Freed(node);
  delete node;
}

void Delivery::Settle(Node** first) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first != first || FreedCount(*record) == 0) continue;
    // The list is whole: the walk's node, if live and still in it, leads to
    // a live node. Else the way on is known now, and stays known whatever
    // the allocator hands out next.
    Node* const on =
        Follow(*record, record->_lost ? record->_goOn : record->_visit->next);
    if (record->_lost || on != record->_visit->next) {
      record->_lost = true;
      record->_goOn = on;
    }
    record->_count = 0;
  }
}

void Delivery::Appended(Node** first, Node* node, Node** link) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first != first || !IsLost(*record) || record->_goOn != nullptr)
      continue;
    // The walk had run off the end: it now stands where the list ended, and
    // goes on with what follows there once its listener returns, as if it
    // had visited the last node. A bus that moves the new node elsewhere
    // (to the front, say) moves it out of the walk's way.
    if (link == first) {
      record->_goOn = node;
    } else {
      record->_lost = false;
      record->_visit = OwnerOf(link);
    }
  }
}

void Delivery::FreeChain(Node* node) {
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
}

void Delivery::Clear(QORNEventBus& bus) {
  Node* node = bus._pFirstNode;
  bus._pFirstNode = nullptr;
  if (_walks == nullptr) {
    FreeChain(node);
    return;
  }
  Node** const head = &bus._pFirstNode;
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first == head) End(*record);
  }
  // A walk along another bus that reached into this one (a derived bus may
  // move nodes between lists) ends too.
  while (node != nullptr) {
    Node* const next = node->next;
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first == nullptr) continue;
      const Node* const visit = Visited(*record);
      const bool reaches = IsLost(*record)
                               ? record->_goOn == node
                               : visit == node || visit->next == node;
      if (reaches) End(*record);
    }
    delete node;
    node = next;
  }
}

void Delivery::Unchain(Record& record) {
  for (Record** link = &_walks; *link != nullptr; link = &(*link)->_next) {
    if (*link == &record) {
      *link = record._next;
      return;
    }
  }
}

}  // namespace internal
}  // namespace qormcommon
