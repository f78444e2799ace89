#include "bus/Delivery.h"

namespace qormcommon {
namespace internal {

constinit Delivery::Record* Delivery::_walks = nullptr;

namespace {

using Node = Delivery::Node;
using Record = Delivery::Record;

constexpr std::size_t kPath = Delivery::kPath;

void End(Record& record) {
  record._first = nullptr;
  record._node = nullptr;
  record.Link() = nullptr;
  record._clue = nullptr;
  record._check = false;
}

// The oldest step whose link the walk still knows.
std::size_t Oldest(const Record& record) {
  const std::size_t window =
      record._step >= kPath - 1 ? record._step - (kPath - 1) : 0;
  return record._floor > window ? record._floor : window;
}

// Makes `link` the walk's only known link.
void SetLink(Record& record, Node** link) {
  record.Link() = link;
  record._floor = record._step;
}

// Tells every walk that `node` is about to be freed. `standing` is the link
// where it stood, which now holds what followed it, or null when only the
// derived bus whose list `*first` starts knows (RemoveNode). Reads the node
// being freed and the nodes the walks are visiting, never any other.
void Forget(Node* node, Node** standing, Node** first) {
  Node** const inside = &node->next;
  for (Record* record = Delivery::_walks; record != nullptr;
       record = record->_next) {
    if (record->_first == nullptr) continue;
    // The derived bus may have moved links of its list that the walk knows
    // without telling anyone: the walk checks its link before reading it.
    if (standing == nullptr && record->_first == first) record->_check = true;
    if (record->_node == node) {
      // Its own node: go on from the link that led here, or where the node
      // stood, with what followed the node as the clue.
      record->_node = nullptr;
      record->_clue = node->next;
      if (standing != nullptr && standing != record->Link())
        SetLink(*record, standing);
      continue;
    }
    // Links the walk took that lie in the node: each one gives way to the
    // link that led to the node, or to where the node stood.
    for (std::size_t step = Oldest(*record); step <= record->_step; ++step) {
      Node**& link = record->_path[step % kPath];
      if (link != inside) continue;
      if (standing != nullptr) {
        // Where the node stood is normally the link that led the walk to
        // it; if not, the links taken before tell nothing any more.
        if (step == Oldest(*record) ||
            record->_path[(step - 1) % kPath] != standing)
          record->_floor = step;
        link = standing;
        continue;
      }
      if (step > Oldest(*record)) {
        link = record->_path[(step - 1) % kPath];
      } else {
        link = nullptr;
        record->_floor = step + 1;
        record->_check = true;
      }
    }
    if (record->_node != nullptr && record->_node->next == node &&
        standing != &record->_node->next) {
      // The walk would step into the node once its visit ends: its node is
      // no longer in the list (else the link would be its own), or the
      // derived bus relinks past it. Go on where the node stood instead.
      record->_clue = node->next;
      if (standing != nullptr) {
        SetLink(*record, standing);
      } else {
        ++record->_step;
        record->Link() = &record->_node->next;
        record->_check = true;
      }
      record->_node = nullptr;
    }
    if (record->_node == nullptr && record->_clue == node)
      record->_clue = node->next;
  }
}

}  // namespace

Node** Delivery::Resume(Record& record) {
  Node** const wanted = record.Link();
  if (!record._check) return wanted;
  record._check = false;
  // The derived bus has relinked its list by now: every node in it is live.
  Node** found = nullptr;
  Node** link = record._first;
  if (link == nullptr) return nullptr;
  for (;;) {
    if (link == wanted) return link;
    Node* const node = *link;
    if (found == nullptr && node == record._clue) found = link;
    if (node == nullptr) break;
    link = &node->next;
  }
  if (found != nullptr) SetLink(record, found);
  return found;
}

void Delivery::Free(Node* node, Node** link) {
  if (_walks != nullptr) Forget(node, link, nullptr);
  delete node;
}

void Delivery::FreeRelinked(Node** first, Node* node) {
  if (_walks != nullptr) Forget(node, nullptr, first);
  delete node;
}

void Delivery::Appended(Node** first, const Node* node) {
  for (Record* record = _walks; record != nullptr; record = record->_next) {
    if (record->_first == first && record->_node == nullptr && record->_check &&
        record->_clue == nullptr)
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
    Node** const inside = &node->next;
    for (Record* record = _walks; record != nullptr; record = record->_next) {
      if (record->_first == nullptr) continue;
      bool reaches = record->_node == node ||
                     (record->_node != nullptr && record->_node->next == node);
      for (std::size_t step = Oldest(*record); step <= record->_step; ++step)
        reaches = reaches || record->_path[step % kPath] == inside;
      if (reaches) {
        End(*record);
        continue;
      }
      if (record->_clue == node) record->_clue = nullptr;
    }
    delete node;
    node = next;
  }
}

}  // namespace internal
}  // namespace qormcommon
