#include "bus/Delivery.h"

#include "bus/Registrations.h"

namespace qormcommon {
namespace internal {

constinit Delivery::Record* Delivery::_walks = nullptr;

namespace {

using Node = Delivery::Node;
using Place = Delivery::Place;
using Record = Delivery::Record;
constexpr std::size_t kPath = Delivery::kPath;
constexpr Place kFrom = Delivery::kFrom;

Place Base(Place place) { return place & ~kFrom; }

void End(Record& record) {
  record._first = nullptr;
  record.At(0) = kFrom;
  record._clue = nullptr;
  record._check = false;
}

// How many places before the current one the walk knows.
std::size_t Depth(Record& record) {
  std::size_t depth = 0;
  while (depth + 1 < kPath && record.At(depth + 1) != 0) ++depth;
  return depth;
}

// Drops the place `back` slots before the current one (0: the current one)
// from the walk's path: what it led to was reached from the place before it,
// or from `standing`, where the dropped node stood, when that is known.
void Drop(Record& record, std::size_t back, Node** standing) {
  const std::size_t depth = Depth(record);
  const Place tag = back == 0 ? kFrom : 0;
  if (standing != nullptr) {
    const Place place = Delivery::PlaceOf(standing);
    if (back >= depth || record.At(back + 1) != place) {
      // Not where the walk came from: what it passed before tells nothing.
      record.At(back) = place | tag;
      if (back + 1 < kPath) record.At(back + 1) = 0;
      return;
    }
  }
  for (std::size_t older = back; older < depth; ++older)
    record.At(older) = record.At(older + 1);
  record.At(depth) = 0;
  record.At(back) |= tag;
  if (Base(record.At(0)) == 0) record._check = true;  // lost its place
}

// Tells every walk that `node` is about to be freed. `standing` is the link
// where it stood, which now holds what followed it, or null when only the
// derived bus whose list `*first` starts knows (RemoveNode). Reads the node
// being freed and the nodes the walks are visiting, never any other.
void Forget(Node* node, Node** standing, Node** first) {
  const Place freed = reinterpret_cast<Place>(node);
  for (Record* record = Delivery::_walks; record != nullptr;
       record = record->_next) {
    if (record->_first == nullptr) continue;
    // The derived bus may have moved links of its list that the walk knows
    // without telling anyone: the walk checks its place before reading it.
    if (standing == nullptr && record->_first == first) record->_check = true;
    const Place current = record->At(0);
    if ((current & kFrom) == 0 && current != freed) {
      Node* const visiting = reinterpret_cast<Node*>(current);
      if (visiting->next == node && standing != &visiting->next) {
        // The walk would step into the node once its visit ends: its node
        // is no longer in the list (else the link would be its own), or the
        // derived bus relinks past it. It goes on where the node stood.
        record->_clue = node->next;
        if (standing != nullptr) {
          record->At(0) = Delivery::PlaceOf(standing) | kFrom;
          record->At(1) = 0;
        } else {
          record->At(0) = current | kFrom;
          record->_check = true;
        }
      }
    }
    for (std::size_t back = 0; back <= Depth(*record);) {
      const Place place = record->At(back);
      if (Base(place) != freed) {
        ++back;
        continue;
      }
      // The node the walk visits, one it goes on from, or one it passed:
      // drop it, and go on from where it stood.
      if (back == 0 && ((place & kFrom) == 0 || record->_clue == nullptr))
        record->_clue = node->next;
      Drop(*record, back, standing);
    }
    if ((record->At(0) & kFrom) != 0 && record->_clue == node)
      record->_clue = node->next;
  }
}

}  // namespace

Node* Delivery::Resume(Record& record) {
  if (record._first == nullptr) return nullptr;
  const Place from = record.At(0);
  Node** link = Base(from) != 0 ? LinkOf(from) : nullptr;
  if (record._check) {
    record._check = false;
    // The derived bus has relinked its list by now: every node in it is
    // live. Go on from the walk's place if it is still in the list, else
    // from where the clue stands.
    Node** found = nullptr;
    Node** at = record._first;
    for (;;) {
      if (at == link) break;
      Node* const next = *at;
      if (found == nullptr && next == record._clue) found = at;
      if (next == nullptr) {
        link = found;
        if (link == nullptr) return nullptr;
        record.At(1) = 0;
        break;
      }
      at = &next->next;
    }
  }
  if (link == nullptr) return nullptr;
  record.At(0) = PlaceOf(link);
  return *link;
}

void Delivery::Free(Node* node, Node** link) {
  if (_walks != nullptr) Forget(node, link, nullptr);
  Registrations::Freed(node);
  delete node;
}

void Delivery::FreeRelinked(Node** first, Node* node) {
  if (_walks != nullptr) Forget(node, nullptr, first);
  Registrations::Freed(node);
  delete node;
}

void Delivery::Appended(Node** first, const Node* node) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first == first && (record->At(0) & kFrom) != 0 &&
        record->_check && record->_clue == nullptr)
      record->_clue = node;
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
    const Place freed = reinterpret_cast<Place>(node);
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first == nullptr) continue;
      const Place current = record->At(0);
      bool reaches = (current & kFrom) == 0 &&
                     reinterpret_cast<Node*>(current)->next == node;
      for (std::size_t back = 0; back <= Depth(*record); ++back)
        reaches = reaches || Base(record->At(back)) == freed;
      if (reaches) {
        End(*record);
      } else if (record->_clue == node) {
        record->_clue = nullptr;
      }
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
