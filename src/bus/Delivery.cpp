#include "bus/Delivery.h"

#include <cstddef>
#include <cstdint>

namespace qormcommon {
namespace internal {

constinit Delivery::Record* Delivery::_walks = nullptr;
constinit std::size_t Delivery::_keptCount = 0;

namespace {

using Node = Delivery::Node;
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
  record._kept = nullptr;
  record._keptLast = nullptr;
}

// The node visited, or where the list ended.
Node* Visited(const Record& record) {
  return IsConcerned(record) ? record._visit : record._node;
}

bool IsLost(const Record& record) {
  return IsConcerned(record) && record._lost;
}

// A kept node's `listener` holds the next kept node with the low bit set; a
// listener is an object with a virtual table, aligned on more than a byte.
constexpr std::uintptr_t kKeptMark = 1;

bool IsKept(const Node* node) {
  return (reinterpret_cast<std::uintptr_t>(node->listener) & kKeptMark) != 0;
}

Node* NextKept(const Node* node) {
  return reinterpret_cast<Node*>(
      reinterpret_cast<std::uintptr_t>(node->listener) & ~kKeptMark);
}

void MarkKept(Node* node, const Node* nextKept) {
  node->listener = reinterpret_cast<QORNEventListener*>(
      reinterpret_cast<std::uintptr_t>(nextKept) | kKeptMark);
}

// Follows `node` past the nodes kept out of the heap to the first live one.
// Each kept node is passed once at most, so a derived bus that took out
// nodes leading to each other ends the walk there.
Node* Follow(Node* node) {
  for (std::size_t steps = 0; node != nullptr && IsKept(node); ++steps) {
    if (steps == Delivery::_keptCount) return nullptr;
    node = node->next;
  }
  return node;
}

void FreeKept(Node* node) {
  while (node != nullptr) {
    Node* const next = NextKept(node);
    delete node;
    --Delivery::_keptCount;
    node = next;
  }
}

// The node that holds `link` as its `next`. The address is worked out as a
// number: a node is aligned as its `next` member is, which a cast through
// char* cannot tell strict-alignment targets.
Node* OwnerOf(Node** link) {
  return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(link) -
                                 offsetof(Node, next));
}

// Where `record` goes on, settled now: the list is whole.
void Resolve(Record& record) {
  if (!IsConcerned(record)) return;
  if (record._lost) {
    record._goOn = Follow(record._goOn);
  } else {
    Node* const next = record._visit->next;
    Node* const on = Follow(next);
    if (on != next) {
      record._lost = true;
      record._goOn = on;
    }
  }
}

void End(Record& record) {
  Concern(record);
  if (record._kept != nullptr) Delivery::PassOn(record);
  record._first = nullptr;
}

}  // namespace

Node* Delivery::Resume(Record& record) {
  Node* next = nullptr;
  if (record._first != nullptr) {
    next = Follow(record._lost ? record._goOn : record._visit->next);
  }
  if (record._kept != nullptr) PassOn(record);
  return next;
}

void Delivery::PassOn(Record& record) {
  Node* const kept = record._kept;
  record._kept = nullptr;
  // Another walk along the bus that was concerned during its visit may have
  // its way through the kept nodes; one not concerned has its node in hand.
  for (Record* other = _walks; other != nullptr; other = other->_next) {
    if (other == &record || other->_first != record._first ||
        record._first == nullptr || !IsConcerned(*other))
      continue;
    MarkKept(record._keptLast, other->_kept);
    if (other->_kept == nullptr) other->_keptLast = record._keptLast;
    other->_kept = kept;
    return;
  }
  FreeKept(kept);
}

void Delivery::Free(Node** first, Node* node, Node* next, Node** link) {
  if (_walks != nullptr) {
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first != first) continue;
      // Nodes kept out of the heap that led to this one lead on past it.
      if (IsConcerned(*record)) {
        for (Node* kept = record->_kept; kept != nullptr;
             kept = NextKept(kept)) {
          if (kept->next == node) kept->next = next;
        }
      }
      if (IsLost(*record)) {
        if (record->_goOn == node) record->_goOn = next;
        continue;
      }
      Node* const visit = Visited(*record);
      // The walk stands on the node, or would go on with it through its own
      // node's `next` (a node that a derived bus unlinked and keeps).
      if (visit == node || (visit->next == node && link != &visit->next)) {
        Concern(*record);
        record->_lost = true;
        record->_goOn = next;
      }
    }
  }
  delete node;
}

void Delivery::Take(Node** first, Node* node) {
  Record* host = nullptr;
  if (_walks != nullptr) {
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first != first) continue;
      // Where the node stood is not known: every walk along the bus looks
      // for its way once its listener has returned.
      Concern(*record);
      if (!record->_lost && record->_visit == node) {
        record->_lost = true;
        record->_goOn = node;
      }
      if (host == nullptr) host = record;
    }
  }
  if (host == nullptr) {
    delete node;
    return;
  }
  MarkKept(node, host->_kept);
  if (host->_kept == nullptr) host->_keptLast = node;
  host->_kept = node;
  ++_keptCount;
}

void Delivery::Settle(Node** first) {
  if (_keptCount == 0) return;
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first == first) Resolve(*record);
  }
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first != first || !IsConcerned(*record)) continue;
    FreeKept(record->_kept);
    record->_kept = nullptr;
  }
}

void Delivery::Appended(Node** first, Node* node, Node** link) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first != first || !IsLost(*record)) continue;
    record->_goOn = Follow(record->_goOn);
    if (record->_goOn != nullptr) continue;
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
  // move nodes between lists) ends too. Only live nodes are compared: a lost
  // walk's visited node is gone, and its address may be this bus's now.
  while (node != nullptr) {
    Node* const next = node->next;
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first == nullptr) continue;
      bool reaches = false;
      if (IsLost(*record)) {
        reaches = record->_goOn == node;
      } else {
        const Node* const visit = Visited(*record);
        reaches = visit == node || visit->next == node;
      }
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
