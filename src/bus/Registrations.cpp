#include "bus/Registrations.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "bus/Delivery.h"
#include "bus/Lists.h"
#include "bus/ThreadCheck.h"
#include "common/VirtualSlot.h"

namespace qormcommon {
namespace internal {

constinit PointerTable<RegistrationPlace*, 16> Registrations::_places{};
constinit PointerTable<std::size_t, 16> Registrations::_placesPerBus{};

namespace {

using Node = Registrations::Node;
using Place = RegistrationPlace;

// Whether `bus` keeps the library's own AddListener, as the original bus (a
// plain QORNEventBus) does.
bool AddsAsTheBaseDoes(const QORNEventBus& bus) {
  return KeepsFunctionOf(bus, Delivery::OriginalBus(),
                         &QORNEventBus::AddListener);
}

Node* NodeHolding(QORNEventBus& bus, const QORNEventListener* listener) {
  return Lists::Find(bus, listener);
}

// Room to count one more bus's places; made before a place may be.
void ReserveCount() {
  Registrations::_placesPerBus.Reserve(Registrations::_placesPerBus._size + 1);
}

void Count(QORNEventBus& bus) {
  if (std::size_t* const count = Registrations::_placesPerBus.Find(&bus)) {
    ++*count;
  } else {
    Registrations::_placesPerBus.Insert(&bus, 1);
  }
}

void Uncount(const QORNEventBus* bus) {
  std::size_t* const count = Registrations::_placesPerBus.Find(bus);
  if (count != nullptr && --*count == 0)
    Registrations::_placesPerBus.Erase(bus);
}

void Link(Registration& owner, Place& place) {
  place._owner = &owner;
  place._previous = nullptr;
  place._next = owner._first;
  if (owner._first != nullptr) owner._first->_previous = &place;
  owner._first = &place;
}

void Unlink(Place& place) {
  Registration& owner = *place._owner;
  if (place._previous != nullptr) {
    place._previous->_next = place._next;
  } else {
    owner._first = place._next;
  }
  if (place._next != nullptr) place._next->_previous = place._previous;
}

// Fills `place` for `node` of `bus`, links it to `owner` and enters it in
// the table, reserved for it.
void Enter(Place* place, const Node* node, QORNEventBus& bus,
           Registration& owner) {
  place->_node = node;
  place->_bus = &bus;
  place->_listener = node->listener;
  Link(owner, *place);
  Registrations::_places.Insert(node, place);
  Count(bus);
}

struct Candidate;

// A copy in progress under a derived bus's AddListener, whose code may
// destroy the bus it adds to, or end registrations. Chained on the stack.
struct Copying {
  QORNEventBus* _to;  // null once destroyed or assigned to
  Copying* _outer;
  std::vector<Candidate>* _candidates;
};
Copying* g_copying = nullptr;
// Registrations ended during a copy, freed once the last one is done.
Registration* g_ended = nullptr;

// While the host's code runs between a Reserve and the Insert it made room
// for, the table is kept even when it empties meanwhile.
int g_pins = 0;
struct Pin {
  Pin() { ++g_pins; }
  ~Pin() { --g_pins; }
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
};

void ReleaseIfEmpty() {
  if (Registrations::_places._size == 0 && g_pins == 0) {
    Registrations::_places.Release();
    Registrations::_placesPerBus.Release();
  }
}

// A set of pointers for the length of one operation.
class PointerSet {
 public:
  explicit PointerSet(std::size_t count) { _table.Reserve(count); }
  ~PointerSet() { _table.Release(); }
  PointerSet(const PointerSet&) = delete;
  PointerSet& operator=(const PointerSet&) = delete;

  bool Contains(const void* key) const { return _table.Find(key) != nullptr; }
  // Adds `key`; false when it was there already. At most the count given.
  bool Insert(const void* key) {
    if (Contains(key)) return false;
    _table.Insert(key, true);
    return true;
  }

 private:
  PointerTable<bool> _table;
};

std::size_t Length(const Node* node) {
  std::size_t length = 0;
  for (; node != nullptr; node = node->next) ++length;
  return length;
}

// The copy with the library's own AddListener: each listener of `from` that
// `to` does not hold is appended to `to`, in order, with a place of its own
// where `from`'s node is a place. No host code runs meanwhile. With an index
// on `to`, what it holds is looked up there; else one walk of `to` notes it.
void CopyDirectly(QORNEventBus& from, QORNEventBus& to) {
  Node* const fromFirst = Delivery::Head(from);
  const bool indexed = Lists::IndexOf(to) != nullptr;
  const std::size_t copied = Length(fromFirst);
  PointerSet held(indexed ? 0 : Length(Delivery::Head(to)) + copied);
  if (!indexed) {
    for (const Node* node = Delivery::Head(to); node != nullptr;
         node = node->next)
      held.Insert(node->listener);
  }
  Lists::Reserve(to, copied);
  std::size_t places = 0;
  if (Registrations::_places._size != 0) {
    for (const Node* node = fromFirst; node != nullptr; node = node->next) {
      if (Registrations::_places.Find(node) != nullptr) ++places;
    }
    Registrations::_places.Reserve(Registrations::_places._size + places);
    if (places != 0) ReserveCount();
  }
  Node** tail = Lists::EndOf(to);
  // `to`'s list was just read whole: the walks along it settle where they go
  // on before a copy may take the address of a node freed meanwhile.
  if (Delivery::_walks != nullptr) Delivery::Settle(&Delivery::Head(to));
  for (const Node* node = fromFirst; node != nullptr; node = node->next) {
    QORNEventListener* const listener = node->listener;
    if (listener == nullptr) continue;
    if (indexed ? Lists::Find(to, listener) != nullptr : !held.Insert(listener))
      continue;
    Place* const* const source =
        places != 0 ? Registrations::_places.Find(node) : nullptr;
    std::unique_ptr<Place> place(source != nullptr ? new Place() : nullptr);
    Node* const copy = new Node();
    copy->listener = listener;
    Node** const at = tail;
    tail = &copy->next;
    Lists::Append(to, copy, at);
    if (place != nullptr) Enter(place.release(), copy, to, *(*source)->_owner);
  }
}

// A place that a copy under a derived bus's AddListener may make: for
// `listener`, on behalf of `owner`, in `place`, allocated beforehand.
struct Candidate {
  QORNEventListener* _listener;
  Registration* _owner;
  std::unique_ptr<Place> _place;
  bool _ended;  // its registration ended during the copy
};

// Gives the listeners that a copy through a derived AddListener put on `bus`
// their places: one walk along `bus`, taking the first node of each
// candidate's listener that no registration holds yet.
void ClaimCopies(QORNEventBus& bus, PointerTable<Candidate*>& byListener) {
  for (Node* node = Delivery::Head(bus); node != nullptr; node = node->next) {
    Candidate** const found = byListener.Find(node->listener);
    if (found == nullptr || *found == nullptr) continue;
    Candidate& candidate = **found;
    *found = nullptr;
    if (candidate._ended || candidate._owner->_ended ||
        Registrations::_places.Find(node) != nullptr)
      continue;
    Enter(candidate._place.release(), node, bus, *candidate._owner);
  }
}

// Takes `copying` out of the chain of copies under way (copies suspended
// inside the host's code, in fibers, may end in any order), and frees the
// registrations ended during copies once none is under way.
void EndCopying(Copying& copying) noexcept {
  for (Copying** link = &g_copying; *link != nullptr; link = &(*link)->_outer) {
    if (*link == &copying) {
      *link = copying._outer;
      break;
    }
  }
  if (g_copying != nullptr) return;
  while (g_ended != nullptr) {
    Registration* const ended = g_ended;
    g_ended = ended->_nextEnded;
    delete ended;
  }
}

// The end of a copy, whether its walk ended or an exception ends it: the
// listeners copied so far get their places, then the copy ends.
void FinishCopy(Copying& copying, PointerTable<Candidate*>& byListener) {
  if (copying._to != nullptr && byListener._size != 0)
    ClaimCopies(*copying._to, byListener);
  EndCopying(copying);
}

// The copy through a derived bus's AddListener, which is the host's code:
// the walk along `from` copes as a delivery does. Which listeners `to` did
// not hold before is noted first; afterwards each of them that `to` holds
// now, at a node no registration holds, becomes a place of the registration
// whose place of `from` it was copied from. Everything that needs is
// allocated before the host's code runs.
bool CopyThroughAddListener(QORNEventBus& from, QORNEventBus& to) {
  std::vector<Candidate> candidates;
  // Each candidate's listener, to its candidate until claimed.
  PointerTable<Candidate*> byListener;
  struct ReleaseTable {
    PointerTable<Candidate*>& _table;
    ~ReleaseTable() { _table.Release(); }
  } releaseTable{byListener};
  if (Registrations::_places._size != 0) {
    Node* const toFirst = Delivery::Head(to);
    PointerSet held(Length(toFirst));
    for (const Node* node = toFirst; node != nullptr; node = node->next) {
      held.Insert(node->listener);
    }
    for (const Node* node = Delivery::Head(from); node != nullptr;
         node = node->next) {
      Place* const* const source = Registrations::_places.Find(node);
      if (source == nullptr || held.Contains(node->listener)) continue;
      candidates.push_back(
          Candidate{node->listener, (*source)->_owner, nullptr, false});
    }
    byListener.Reserve(candidates.size());
    for (Candidate& candidate : candidates) {
      candidate._place.reset(new Place());
      if (byListener.Find(candidate._listener) == nullptr)
        byListener.Insert(candidate._listener, &candidate);
    }
    Registrations::_places.Reserve(Registrations::_places._size +
                                   candidates.size());
    if (!candidates.empty()) ReserveCount();
  }

  const Pin pin;
  Copying copying{&to, g_copying, &candidates};
  g_copying = &copying;
  // `to` is not called again once its own code destroyed it or assigned
  // another bus to it.
  try {
    Delivery::Walk(&Delivery::Head(from), [&copying](Node* node) {
      if (copying._to == nullptr) return;
      const ThreadCheck::Outside outside;
      copying._to->AddListener(node->listener);
    });
  } catch (...) {
    FinishCopy(copying, byListener);
    throw;
  }
  FinishCopy(copying, byListener);
  return copying._to != nullptr;
}

}  // namespace

namespace {

// Releases the table on the way out if it was left empty: reserved for
// places that were not made after all.
struct ReleaseIfEmptyAtExit {
  ReleaseIfEmptyAtExit() = default;
  ~ReleaseIfEmptyAtExit() { ReleaseIfEmpty(); }
  ReleaseIfEmptyAtExit(const ReleaseIfEmptyAtExit&) = delete;
  ReleaseIfEmptyAtExit& operator=(const ReleaseIfEmptyAtExit&) = delete;
};

}  // namespace

Registration* Registrations::Begin(QORNEventBus& bus,
                                   QORNEventListener& listener) {
  if (NodeHolding(bus, &listener) != nullptr) return nullptr;
  const ReleaseIfEmptyAtExit release;
  std::unique_ptr<Registration> registration(new Registration());
  std::unique_ptr<Place> place(new Place());
  _places.Reserve(_places._size + 1);
  ReserveCount();
  {
    const Pin pin;
    const ThreadCheck::Outside outside;
    bus.AddListener(&listener);
  }
  // The bus's AddListener is free to leave the listener out, and the host's
  // code under it may already have made this node another's place.
  Node* const node = NodeHolding(bus, &listener);
  if (node == nullptr || _places.Find(node) != nullptr) return nullptr;
  Enter(place.release(), node, bus, *registration);
  return registration.release();
}

void Registrations::End(Registration* registration) noexcept {
  // One place at a time, each dropped before its removal: the bus's
  // RemoveListener is the host's code, which may destroy buses of places
  // still held (those are dropped then) or copy them (those are ended too).
  while (Place* const place = registration->_first) {
    QORNEventBus* const bus = place->_bus;
    QORNEventListener* const listener = place->_listener;
    _places.Erase(place->_node);
    Uncount(bus);
    Unlink(*place);
    delete place;
    ReleaseIfEmpty();
    const ThreadCheck::Outside outside;
    bus->RemoveListener(listener);
  }
  // A copy under way through a derived AddListener may have copied the
  // listener already from one of the places just ended: that copy ends too.
  for (Copying* copying = g_copying; copying != nullptr;
       copying = copying->_outer) {
    for (Candidate& candidate : *copying->_candidates) {
      if (candidate._owner != registration || candidate._ended) continue;
      candidate._ended = true;
      if (copying->_to == nullptr) continue;
      const ThreadCheck::Outside outside;
      copying->_to->RemoveListener(candidate._listener);
    }
  }
  if (g_copying != nullptr) {
    registration->_ended = true;
    registration->_nextEnded = g_ended;
    g_ended = registration;
  } else {
    delete registration;
  }
}

bool Registrations::Holds(const Registration* registration) noexcept {
  return registration != nullptr && registration->_first != nullptr;
}

bool Registrations::Copy(QORNEventBus& from, QORNEventBus& to) {
  const ReleaseIfEmptyAtExit release;
  if (AddsAsTheBaseDoes(to)) {
    CopyDirectly(from, to);
    return true;
  }
  return CopyThroughAddListener(from, to);
}

void Registrations::Drop(const Node* node) noexcept {
  Place* const* const found = _places.Find(node);
  if (found == nullptr) return;
  Place* const place = *found;
  _places.Erase(node);
  Uncount(place->_bus);
  Unlink(*place);
  delete place;
  ReleaseIfEmpty();
}

void Registrations::Dropping(QORNEventBus& bus) noexcept {
  for (Copying* copying = g_copying; copying != nullptr;
       copying = copying->_outer) {
    if (copying->_to == &bus) copying->_to = nullptr;
  }
  if (_placesPerBus.Find(&bus) == nullptr) return;
  // The places at the bus's own nodes, in one walk of its list.
  for (const Node* node = Delivery::Head(bus); node != nullptr;
       node = node->next) {
    if (_placesPerBus.Find(&bus) == nullptr) return;
    Drop(node);
  }
  if (_placesPerBus.Find(&bus) == nullptr) return;
  // Places left are at nodes that a derived bus unlinked and still keeps,
  // which only the table knows of.
  for (std::size_t i = 0; _places._slots != nullptr && i <= _places._mask;) {
    const auto& slot = _places._slots[i];
    if (slot._key == nullptr || slot._value->_bus != &bus) {
      ++i;
      continue;
    }
    Place* const place = slot._value;
    _places.EraseAt(i);  // a later key may move into slot i: looked at again
    Uncount(&bus);
    Unlink(*place);
    delete place;
  }
  ReleaseIfEmpty();
}

}  // namespace internal
}  // namespace qormcommon
