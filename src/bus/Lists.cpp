#include "bus/Lists.h"

#include <cstddef>
#include <cstdint>

#include "bus/Registrations.h"

namespace qormcommon {
namespace internal {

constinit ListIndex Lists::_original{};
constinit PointerTable<ListIndex*> Lists::_indexes{};

namespace {

using Node = Lists::Node;

// The node that holds `link` as its `next`. The address is worked out as a
// number: a node is aligned as its `next` member is, which a cast through
// char* cannot tell strict-alignment targets.
Node* OwnerOf(Node** link) {
  return reinterpret_cast<Node*>(reinterpret_cast<std::uintptr_t>(link) -
                                 offsetof(Node, next));
}

// Unlinks `node` from an indexed list whose first link is `head`; `slot`
// is its listener's, holding the link that holds the node. The node after
// it is held at that link now.
void UnlinkIndexed(ListIndex& index, Node** head,
                   PointerTable<Node**>::Slot* slot, Node* node) {
  Node** const link = slot->_value;
  Node* const next = node->next;
  *link = next;
  if (next != nullptr) {
    *index._links.Find(next->listener) = link;
  } else {
    index._last = link == head ? nullptr : OwnerOf(link);
  }
  index._links.EraseSlot(slot);
  // An empty list holds no memory of its own, as a bus without an index.
  if (index._links._size == 0) index._links.Release();
}

// Tells the places and the walks that `node`, whose successor was `next`,
// is gone from the list that `head` starts, at `link`, and frees it.
void Unlinked(Node** head, Node* node, Node* next, Node** link) {
  Registrations::Freed(node);
  Delivery::Free(head, node, next, link);
}

}  // namespace

ListIndex* Lists::IndexOf(const QORNEventBus& bus) {
  if (&bus == &Delivery::OriginalBus()) return &_original;
  if (_indexes._size == 0) return nullptr;
  ListIndex* const* const found = _indexes.Find(&bus);
  return found != nullptr ? *found : nullptr;
}

Node* Lists::Find(QORNEventBus& bus, const QORNEventListener* listener) {
  if (const ListIndex* const index = IndexOf(bus)) {
    Node** const* const found = index->_links.Find(listener);
    return found != nullptr ? **found : nullptr;
  }
  for (Node* node = Delivery::Head(bus); node != nullptr; node = node->next) {
    if (node->listener == listener) return node;
  }
  return nullptr;
}

Node** Lists::EndOf(QORNEventBus& bus) {
  Node** const head = &Delivery::Head(bus);
  if (const ListIndex* const index = IndexOf(bus)) {
    return index->_last != nullptr ? &index->_last->next : head;
  }
  Node** link = head;
  while (*link != nullptr) link = &(*link)->next;
  return link;
}

void Lists::Reserve(QORNEventBus& bus, std::size_t count) {
  if (ListIndex* const index = IndexOf(bus))
    index->_links.Reserve(index->_links._size + count);
}

void Lists::Append(QORNEventBus& bus, Node* node, Node** link) {
  Node** const head = &Delivery::Head(bus);
  *link = node;
  if (ListIndex* const index = IndexOf(bus)) {
    index->_last = node;
    index->_links.Insert(node->listener, link);
  }
  if (Delivery::_walks != nullptr) Delivery::Appended(head, node, link);
}

void Lists::Add(QORNEventBus& bus, QORNEventListener* listener) {
  if (listener == nullptr) return;
  Node** const head = &Delivery::Head(bus);
  ListIndex* const index = IndexOf(bus);
  Node** link = nullptr;
  if (index != nullptr) {
    if (index->_links.Find(listener) != nullptr) return;
    index->_links.Reserve(index->_links._size + 1);
    link = index->_last != nullptr ? &index->_last->next : head;
  } else {
    link = head;
    while (*link != nullptr) {
      if ((*link)->listener == listener) return;
      link = &(*link)->next;
    }
    // The list was just read whole: the walks along it settle where they
    // go on, and the nodes that RemoveNode kept for them are freed.
    if (Delivery::_walks != nullptr) Delivery::Settle(head);
  }
  Node* const node = new Node();
  node->listener = listener;
  Append(bus, node, link);
}

void Lists::Remove(QORNEventBus& bus, const QORNEventListener* listener) {
  Node** const head = &Delivery::Head(bus);
  Node** link = head;
  if (ListIndex* const index = IndexOf(bus)) {
    PointerTable<Node**>::Slot* const slot = index->_links.FindSlot(listener);
    if (slot == nullptr) return;
    link = slot->_value;
    Node* const node = *link;
    UnlinkIndexed(*index, head, slot, node);
    Unlinked(head, node, node->next, link);
    return;
  }
  while (*link != nullptr && (*link)->listener != listener) {
    link = &(*link)->next;
  }
  Node* const node = *link;
  if (node == nullptr) return;
  Node* const next = node->next;
  *link = next;
  Unlinked(head, node, next, link);
}

void Lists::RemoveFirst(QORNEventBus& bus) {
  Node** const head = &Delivery::Head(bus);
  Node* const node = *head;
  if (node == nullptr) return;
  Node* const next = node->next;
  if (ListIndex* const index = IndexOf(bus)) {
    UnlinkIndexed(*index, head, index->_links.FindSlot(node->listener), node);
  } else {
    *head = next;
  }
  Unlinked(head, node, next, head);
}

void Lists::RemoveNode(QORNEventBus& bus, Node*& node) {
  if (node == nullptr) return;
  Registrations::Freed(node);
  Delivery::Take(&Delivery::Head(bus), node);
  node = nullptr;
}

void Lists::Clear(QORNEventBus& bus) noexcept {
  Registrations::Dropping(bus);
  if (ListIndex* const index = IndexOf(bus)) {
    index->_links.Release();
    index->_last = nullptr;
  }
  Delivery::Clear(bus);
}

void Lists::Assign(QORNEventBus& to, const QORNEventBus& from) {
  // Build the whole copy, and its index, before touching this list, so that
  // a failed allocation leaves it as it was.
  ListIndex* const index = IndexOf(to);
  Node** const head = &Delivery::Head(to);
  PointerTable<Node**> links;
  Node* first = nullptr;
  Node* last = nullptr;
  Node** tail = &first;
  try {
    if (index != nullptr) {
      std::size_t count = 0;
      for (const Node* node = Delivery::Head(const_cast<QORNEventBus&>(from));
           node != nullptr; node = node->next)
        ++count;
      links.Reserve(count);
    }
    for (const Node* node = Delivery::Head(const_cast<QORNEventBus&>(from));
         node != nullptr; node = node->next) {
      // An indexed list holds each listener once and no null: a derived
      // source that wrote its nodes itself may hold more.
      if (index != nullptr &&
          (node->listener == nullptr || links.Find(node->listener) != nullptr))
        continue;
      Node* const copy = new Node();
      copy->listener = node->listener;
      *tail = copy;
      // The link that will hold the copy once the list is in place.
      if (index != nullptr)
        links.Insert(copy->listener, last == nullptr ? head : &last->next);
      last = copy;
      tail = &copy->next;
    }
  } catch (...) {
    Delivery::FreeChain(first);
    links.Release();
    throw;
  }
  Clear(to);
  *head = first;
  if (index != nullptr) {
    index->_links = links;
    index->_last = last;
  }
}

void Lists::Index(QORNEventBus& bus) {
  _indexes.Reserve(_indexes._size + 1);
  ListIndex* const index = new ListIndex();
  _indexes.Insert(&bus, index);
}

void Lists::Unindex(QORNEventBus& bus) noexcept {
  ListIndex* const* const found = _indexes.Find(&bus);
  if (found == nullptr) return;
  ListIndex* const index = *found;
  _indexes.Erase(&bus);
  index->_links.Release();
  delete index;
  if (_indexes._size == 0) _indexes.Release();
}

}  // namespace internal
}  // namespace qormcommon
