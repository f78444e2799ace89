#include "bus/Delivery.h"

namespace qormcommon {
namespace internal {

constinit std::size_t Delivery::_depth = 0;
constinit Delivery::Node* Delivery::_tombstones = nullptr;

namespace {

using Node = Delivery::Node;

// Marks the tombstones of a bus being cleared, for the time of the clearing:
// another tag that no link can have (links are pointer-aligned).
constexpr std::uintptr_t kClearing = Delivery::kTag | 2u;

Node* TagValue(std::uintptr_t value) { return reinterpret_cast<Node*>(value); }

bool Is(const Node* value, std::uintptr_t tag) {
  return reinterpret_cast<std::uintptr_t>(value) == tag;
}

Node* Tagged(Node** link) {
  return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(link) |
                                 Delivery::kTag);
}

Node** Untagged(const Node* value) {
  return reinterpret_cast<Node**>(reinterpret_cast<std::uintptr_t>(value) &
                                  ~Delivery::kTag);
}

// The tombstone chain runs through the `listener` fields.
Node* Chained(const Node* tombstone) {
  return reinterpret_cast<Node*>(tombstone->listener);
}

void Bury(Node* node, Node* next) {
  node->next = next;
  node->listener = reinterpret_cast<QORNEventListener*>(Delivery::_tombstones);
  Delivery::_tombstones = node;
}

}  // namespace

Node** Delivery::Resume(const Node* tag, Node** link) {
  if (Is(tag, kEnd)) return nullptr;
  for (;;) {
    const Node* value = *link;
    if (!IsTagged(value)) return link;
    if (Is(value, kEnd)) return nullptr;
    // The walk came through a node that was freed too: go back to where that
    // one stood.
    link = Untagged(value);
  }
}

void Delivery::Free(Node* node, Node** link) {
  if (_depth == 0) {
    delete node;
  } else {
    Bury(node, Tagged(link));
  }
}

namespace {

// The link where `node`, freed by a derived bus that relinks its list itself,
// stood in the list that `*first` starts.
Node** StandingLink(Node** first, const Node* node) {
  const auto find = [first](const Node* wanted) -> Node** {
    for (Node** link = first; *link != nullptr; link = &(*link)->next) {
      if (*link == wanted) return link;
    }
    return nullptr;
  };
  // Freed before the relinking: the link still points at it, and will hold
  // its successor.
  if (Node** link = find(node)) return link;
  // Relinked first: the link that now holds the nearest of its former
  // successors still in the list, or where the nearest freed one stood.
  for (const Node* successor = node->next; successor != nullptr;) {
    if (Node** link = find(successor)) return link;
    const Node* after = successor->next;
    if (Delivery::IsTagged(after)) {
      // Where that freed successor stood, followed to a link still in use.
      // Never a link inside this node, nor one of a tombstone: tags only
      // ever lead to links that were in use when they were made, so no
      // chain of tags can loop.
      for (Node** link = Untagged(after); link != &node->next;) {
        const Node* value = *link;
        if (!Delivery::IsTagged(value)) return link;
        if (Is(value, Delivery::kEnd)) break;
        link = Untagged(value);
      }
      break;
    }
    successor = after;
  }
  // None is left: it stood at the end.
  Node** link = first;
  while (*link != nullptr) link = &(*link)->next;
  return link;
}

}  // namespace

void Delivery::FreeRelinked(Node** first, Node* node) {
  if (_depth == 0) {
    delete node;
  } else {
    Bury(node, Tagged(StandingLink(first, node)));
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
  if (_depth == 0) {
    FreeChain(node);
    return;
  }
  while (node != nullptr) {
    Node* next = node->next;
    Bury(node, TagValue(kClearing));
    node = next;
  }
  // Earlier tombstones of this bus lead, through the tags of their freed
  // successors, to its first-node link or to one of the nodes just buried.
  // Walks standing on them must end too: the bus's own link may be about to
  // die with it, and a walk must not go on into a list assigned in its place.
  Node** const head = &bus._pFirstNode;
  for (Node* tombstone = _tombstones; tombstone != nullptr;
       tombstone = Chained(tombstone)) {
    const Node* value = tombstone->next;
    while (IsTagged(value) && !Is(value, kEnd) && !Is(value, kClearing)) {
      Node** link = Untagged(value);
      value = link == head ? TagValue(kClearing) : *link;
    }
    if (Is(value, kClearing)) tombstone->next = TagValue(kClearing);
  }
  for (Node* tombstone = _tombstones; tombstone != nullptr;
       tombstone = Chained(tombstone)) {
    if (Is(tombstone->next, kClearing)) tombstone->next = TagValue(kEnd);
  }
}

void Delivery::Sweep() {
  while (_tombstones != nullptr) {
    Node* tombstone = _tombstones;
    _tombstones = Chained(tombstone);
    delete tombstone;
  }
}

}  // namespace internal
}  // namespace qormcommon
