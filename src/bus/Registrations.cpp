#include "bus/Registrations.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "bus/Delivery.h"
#include "bus/ThreadCheck.h"

namespace qormcommon {
namespace internal {

constinit PointerTable<RegistrationPlace*> Registrations::_places{};

namespace {

using Node = Registrations::Node;
using Place = RegistrationPlace;

// Whether `bus` keeps the library's own AddListener. Under the Itanium C++
// ABI (GCC, Clang, MinGW) an object starts with its virtual table pointer,
// and AddListener is the bus's second slot; the original bus is a plain
// QORNEventBus. A slot that only looks different (an executable's canonical
// address of the base's function, say) takes the general road.
bool AddsAsTheBaseDoes(const QORNEventBus& bus) {
#if defined(__GXX_ABI_VERSION)
  using Slot = void (*)();
  const Slot* const own = *reinterpret_cast<const Slot* const*>(&bus);
  const Slot* const base =
      *reinterpret_cast<const Slot* const*>(&Delivery::OriginalBus());
  return own[1] == base[1];
#else
  static_cast<void>(bus);
  return false;
#endif
}

Node* NodeHolding(QORNEventBus& bus, const QORNEventListener* listener) {
  for (Node* node = Delivery::Head(bus); node != nullptr; node = node->next) {
    if (node->listener == listener) return node;
  }
  return nullptr;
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
}

// A copy in progress under a derived bus's AddListener, whose code may
// destroy the bus it adds to, or end registrations. Chained on the stack.
struct Copying {
  QORNEventBus* _to;  // null once destroyed or assigned to
  Copying* _outer;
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
// where `from`'s node is a place. No host code runs meanwhile.
void CopyDirectly(QORNEventBus& from, QORNEventBus& to) {
  Node* const fromFirst = Delivery::Head(from);
  Node** tail = &Delivery::Head(to);
  PointerSet held(Length(*tail) + Length(fromFirst));
  for (; *tail != nullptr; tail = &(*tail)->next)
    held.Insert((*tail)->listener);
  std::size_t places = 0;
  if (Registrations::_places._size != 0) {
    for (const Node* node = fromFirst; node != nullptr; node = node->next) {
      if (Registrations::_places.Find(node) != nullptr) ++places;
    }
    Registrations::_places.Reserve(Registrations::_places._size + places);
  }
  // `to`'s list was just read whole: the walks along it settle where they go
  // on before a copy may take the address of a node freed meanwhile.
  if (Delivery::_walks != nullptr) Delivery::Settle(&Delivery::Head(to));
  for (const Node* node = fromFirst; node != nullptr; node = node->next) {
    QORNEventListener* const listener = node->listener;
    if (listener == nullptr || !held.Insert(listener)) continue;
    Place* const* const source =
        places != 0 ? Registrations::_places.Find(node) : nullptr;
    std::unique_ptr<Place> place(source != nullptr ? new Place() : nullptr);
    Node* const copy = new Node();
    copy->listener = listener;
    Node** const at = tail;
    *at = copy;
    tail = &copy->next;
    if (place != nullptr) Enter(place.release(), copy, to, *(*source)->_owner);
    if (Delivery::_walks != nullptr)
      Delivery::Appended(&Delivery::Head(to), copy, at);
  }
}

// A place that a copy under a derived bus's AddListener may make: for
// `listener`, on behalf of `owner`, in `place`, allocated beforehand.
struct Candidate {
  QORNEventListener* _listener;
  Registration* _owner;
  std::unique_ptr<Place> _place;
};

// The copy through a derived bus's AddListener, which is the host's code:
// the walk along `from` copes as a delivery does. Which listeners `to` did
// not hold before is noted first; afterwards each of them that `to` holds
// now, at a node no registration holds, becomes a place of the registration
// whose place of `from` it was copied from. Everything that needs is
// allocated before the host's code runs.
void CopyThroughAddListener(QORNEventBus& from, QORNEventBus& to) {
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
          Candidate{node->listener, (*source)->_owner, nullptr});
    }
    byListener.Reserve(candidates.size());
    for (Candidate& candidate : candidates) {
      candidate._place.reset(new Place());
      if (byListener.Find(candidate._listener) == nullptr)
        byListener.Insert(candidate._listener, &candidate);
    }
    Registrations::_places.Reserve(Registrations::_places._size +
                                   candidates.size());
  }

  const Pin pin;
  Copying copying{&to, g_copying};
  g_copying = &copying;
  // Whatever the walk ends with, the listeners copied so far get their
  // places, and registrations ended meanwhile are freed.
  struct Finish {
    Copying& _copying;
    PointerTable<Candidate*>& _byListener;
    ~Finish() {
      if (_copying._to != nullptr && _byListener._size != 0) Claim();
      // Copies suspended inside the host's code (fibers) may end in any
      // order.
      for (Copying** link = &g_copying; *link != nullptr;
           link = &(*link)->_outer) {
        if (*link == &_copying) {
          *link = _copying._outer;
          break;
        }
      }
      if (g_copying == nullptr) {
        while (g_ended != nullptr) {
          Registration* const ended = g_ended;
          g_ended = ended->_nextEnded;
          delete ended;
        }
      }
    }
    // One walk along the new bus: the first node of each candidate's
    // listener, if no registration holds it yet.
    void Claim() {
      QORNEventBus& bus = *_copying._to;
      for (Node* node = Delivery::Head(bus); node != nullptr;
           node = node->next) {
        Candidate** const found = _byListener.Find(node->listener);
        if (found == nullptr || *found == nullptr) continue;
        Candidate& candidate = **found;
        *found = nullptr;
        if (candidate._owner->_ended ||
            Registrations::_places.Find(node) != nullptr)
          continue;
        Enter(candidate._place.release(), node, bus, *candidate._owner);
      }
    }
  } finish{copying, byListener};

  Delivery::Walk(&Delivery::Head(from), [&to](Node* node) {
    const ThreadCheck::Outside outside;
    to.AddListener(node->listener);
  });
}

}  // namespace

template <typename Value>
std::size_t PointerTable<Value>::Home(const void* key) const {
  // Fibonacci hashing of the address, whose low bits are alignment.
  const std::uint64_t bits = reinterpret_cast<std::uintptr_t>(key);
  const std::uint64_t mixed =
      ((bits >> 4) ^ (bits >> 20)) * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(mixed >> 32) & _mask;
}

template <typename Value>
void PointerTable<Value>::Reserve(std::size_t count) {
  if (_slots != nullptr && 2 * count <= _mask + 1) return;
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  Slot* const slots = new Slot[capacity]();
  Slot* const old = _slots;
  const std::size_t oldCapacity = old != nullptr ? _mask + 1 : 0;
  _slots = slots;
  _mask = capacity - 1;
  _size = 0;
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    if (old[i]._key != nullptr) Insert(old[i]._key, old[i]._value);
  }
  delete[] old;
}

template <typename Value>
Value* PointerTable<Value>::Find(const void* key) const {
  if (_slots == nullptr) return nullptr;
  for (std::size_t i = Home(key);; i = (i + 1) & _mask) {
    if (_slots[i]._key == key) return &_slots[i]._value;
    if (_slots[i]._key == nullptr) return nullptr;
  }
}

template <typename Value>
void PointerTable<Value>::Insert(const void* key, Value value) {
  std::size_t i = Home(key);
  while (_slots[i]._key != nullptr) i = (i + 1) & _mask;
  _slots[i]._key = key;
  _slots[i]._value = value;
  ++_size;
}

template <typename Value>
void PointerTable<Value>::Erase(const void* key) {
  if (_slots == nullptr) return;
  for (std::size_t i = Home(key);; i = (i + 1) & _mask) {
    if (_slots[i]._key == nullptr) return;
    if (_slots[i]._key == key) {
      EraseAt(i);
      return;
    }
  }
}

template <typename Value>
void PointerTable<Value>::EraseAt(std::size_t index) {
  std::size_t hole = index;
  for (std::size_t i = (hole + 1) & _mask; _slots[i]._key != nullptr;
       i = (i + 1) & _mask) {
    // A key may fill the hole if its home does not lie after the hole, up
    // to where the key stands (cyclically).
    const std::size_t home = Home(_slots[i]._key);
    if (((i - home) & _mask) >= ((i - hole) & _mask)) {
      _slots[hole] = _slots[i];
      hole = i;
    }
  }
  _slots[hole]._key = nullptr;
  --_size;
}

template <typename Value>
void PointerTable<Value>::Release() {
  delete[] _slots;
  _slots = nullptr;
  _mask = 0;
  _size = 0;
}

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
    Unlink(*place);
    delete place;
    ReleaseIfEmpty();
    const ThreadCheck::Outside outside;
    bus->RemoveListener(listener);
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

void Registrations::Copy(QORNEventBus& from, QORNEventBus& to) {
  const ReleaseIfEmptyAtExit release;
  if (AddsAsTheBaseDoes(to)) {
    CopyDirectly(from, to);
  } else {
    CopyThroughAddListener(from, to);
  }
}

void Registrations::Drop(const Node* node) noexcept {
  Place* const* const found = _places.Find(node);
  if (found == nullptr) return;
  Place* const place = *found;
  _places.Erase(node);
  Unlink(*place);
  delete place;
  ReleaseIfEmpty();
}

void Registrations::Dropping(QORNEventBus& bus) noexcept {
  for (Copying* copying = g_copying; copying != nullptr;
       copying = copying->_outer) {
    if (copying->_to == &bus) copying->_to = nullptr;
  }
  if (_places._size == 0) return;
  // Every place on the bus, also at a node that a derived bus unlinked and
  // still keeps: the places are few, and a bus ends once.
  for (std::size_t i = 0; _places._slots != nullptr && i <= _places._mask;) {
    const PointerTable<Place*>::Slot& slot = _places._slots[i];
    if (slot._key == nullptr || slot._value->_bus != &bus) {
      ++i;
      continue;
    }
    Place* const place = slot._value;
    _places.EraseAt(i);  // a later key may move into slot i: looked at again
    Unlink(*place);
    delete place;
  }
  ReleaseIfEmpty();
}

}  // namespace internal
}  // namespace qormcommon
