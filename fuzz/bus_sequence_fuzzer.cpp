// Sequences of bus operations, checked step by step against a model of the
// delivery rules written down at QORNEventBus::Send.
//
// The model: every node ever made gets a sequence number. A node appended
// (AddListener, assignment and RegisterEventBus all append nodes they have
// just made) takes the next number of an ascending counter; a node that a
// newest-first bus moves to the front as it is added takes the next of a
// descending counter, below every number given so far. So each list is
// sorted by sequence number. A delivery is then just the sequence number of
// the node it visited last: the next listener to receive the event is the
// one in the first node still in the list with a larger number, whatever was
// removed or added meanwhile. Assigning to a bus, or destroying it, ends the
// deliveries on it.
//
// Listeners are a fixed pool, larger than any run or ring the delivery
// bookkeeping might hold. Each may carry a reaction, a few actions it
// takes while it handles an event: add (at the end, or newest first),
// remove itself, the next one or another, fire or send again (nested),
// throw, register a bus, use the original bus, destroy or assign a bus, or
// take nodes out the way a derived bus does (RemoveFirstNode, RemoveNode,
// also a run of any length, up to the whole list, freed in any order and
// relinked past before or after; clearing the list that way and adding the
// others back; unlinking a node while no delivery is in progress and
// freeing it later), add and remove many listeners in a burst (the heap may
// hold no more live blocks after it than before), or suspend its
// delivery. Every HandleEvent call is checked against the model as it
// happens (nobody out of turn, nobody twice), and each delivery is checked
// to be complete when Send returns (nobody left out).
//
// Deliveries interleave: up to two fibers each run a delivery that a
// listener may suspend, handing back to the main context, which goes on with
// further steps (list changes, deliveries, destroying buses) and resumes the
// fibers in any order, also from inside a delivery of its own. Each context
// has its own stack of deliveries in the model; the cursor rule holds for
// all of them, whoever changed the list.
//
// Buses: the original bus and a QORNIndexedEventBus, whose lists the library
// indexes, beside derived buses that relink their lists themselves, one of
// which runs actions of the input from its AddListener while RegisterEventBus
// copies into it (destroying itself, ending registrations, firing). A pool
// of registrations is made, ended, moved and swapped, in steps and inside
// deliveries; the model follows each registration's places, also the copies
// RegisterEventBus makes of them. After each step every bus's list is
// compared with its model, which checks the index through every change.
//
// Every iteration ends with every listener removed from every bus, the
// derived buses destroyed and the original bus current.
#include <QORMCommon/EventBus.h>
#include <QORMCommon/ListenerRegistration.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/CountingHeap.h"
#include "support/Fiber.h"
#include "support/RelinkingBus.h"
#include "support/TestBus.h"

namespace {

// Aborts, naming the line of the check that failed, so libFuzzer keeps the
// input.
void Fail(int line) {
  std::fprintf(stderr, "%s:%d: model check failed\n", __FILE__, line);
  std::abort();
}
#define CHECK(condition) ((condition) ? (void)0 : Fail(__LINE__))

// With QORM_FUZZ_TRACE set, each step and action is shown on stderr, to
// read a failing input.
bool Tracing() {
  static const bool tracing = std::getenv("QORM_FUZZ_TRACE") != nullptr;
  return tracing;
}

constexpr int kListeners = 24;
// Slot 0 is the original bus, 1 and 2 derived buses that relink, 3 one that
// also runs actions from its AddListener during RegisterEventBus, 4 an
// indexed bus.
constexpr int kSlots = 5;
constexpr int kHookSlot = 3;
constexpr int kIndexedSlot = 4;
// More than the slots the registrations' place tables keep of their own
// (16), so that the fuzzer reaches the tables' growth onto the heap.
constexpr int kRegistrations = 20;
constexpr int kMaxDepth = 4;
constexpr int kActionsPerStep = 24;
constexpr int kContexts = 3;  // 0 is the main context, 1.. fibers

class Input {
 public:
  Input(const uint8_t* data, size_t size) : _data(data), _size(size) {}
  bool Empty() const { return _pos >= _size; }
  int Byte() { return _pos < _size ? _data[_pos++] : 0; }

 private:
  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
};

class FuzzEvent : public QORNEvent {
 public:
  FuzzEvent(int id, bool timed)
      : QORNEvent("Fuzz", QORM_LEVEL_INFO), _id(id), _timed(timed) {}
  QORNEvent* Clone() const override { return new FuzzEvent(*this); }
  bool IsTimed() override { return _timed; }
  int Id() const { return _id; }

 protected:
  FuzzEvent(const FuzzEvent& event)
      : QORNEvent(event), _id(event._id), _timed(event._timed) {}

 private:
  int _id;
  bool _timed;
};

class FuzzBus : public qormtest::RelinkingBus {
 public:
  explicit FuzzBus(int slot) : _slot(slot) {}
  void Send(QORNEvent& event) override;
  void AddListener(QORNEventListener* listener) override;

 private:
  int _slot;
};

class FuzzIndexedBus : public QORNIndexedEventBus {
 public:
  explicit FuzzIndexedBus(int slot) : _slot(slot) {}
  void Send(QORNEvent& event) override;

 private:
  int _slot;
};

struct Action {
  int kind;
  int a;
  int b;
};

class FuzzListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override;
  int id = 0;
  std::vector<Action> reaction;
};

struct Thrown {};

// --- Model -------------------------------------------------------------------

struct ModelNode {
  uint64_t seq;
  int listener;
};

struct ModelBus {
  bool alive = false;
  std::vector<ModelNode> nodes;
};

// RegisterEventBus copying through the hook bus's AddListener: the walk
// along `from`, and the places that the copy's end may make.
struct ModelCandidate {
  int listener;
  int owner;  // registration
  bool ended;
};
struct ModelCopy {
  int from;
  int to;
  uint64_t cursor;
  bool toGone;
  bool fromGone;
  bool inHook;  // the hook's actions run: AddListener calls are theirs
  std::vector<ModelCandidate> candidates;
};

struct ModelDelivery {
  int slot;
  uint64_t cursor;
  bool ended;
  bool derivedSendRan;
  int event;
  uint64_t
      firstAdded;  // the number the first node appended after it began takes
};

struct Harness {
  QORNEventBus* original = nullptr;
  QORNEventBus* derived[kSlots] = {};
  FuzzBus* relinking[kSlots] = {};
  FuzzListener listeners[kListeners];
  ModelBus buses[kSlots];
  // Nodes a relinking bus unlinked and keeps, in the order it keeps them.
  std::vector<ModelNode> kept[kSlots];
  QORNListenerRegistration registrations[kRegistrations];
  std::vector<uint64_t> places[kRegistrations];  // sequence numbers
  int ids[kRegistrations] = {};  // which registration each holds now
  int nextId = 1;
  std::vector<ModelCopy> copies;
  std::vector<Action> hook;  // what the hook bus does from AddListener
  int current = 0;
  // Appended nodes count up from here, nodes put first count down.
  uint64_t nextSeq = uint64_t{1} << 40;
  uint64_t nextFrontSeq = (uint64_t{1} << 40) - 1;
  int nextEvent = 0;
  int budget = 0;
  // The deliveries in progress, innermost last, of each context.
  std::vector<ModelDelivery> deliveries[kContexts];
  int active = 0;  // the running context
#if QORM_TEST_HAS_FIBERS
  std::unique_ptr<qormtest::Fiber> fibers[kContexts];
#endif
  bool yielding = true;  // false while the fibers are being finished
};

Harness h;

QORNEventBus* Bus(int slot) { return slot == 0 ? h.original : h.derived[slot]; }

// The bus in `slot` if it is alive and relinks its list itself.
FuzzBus* Relinking(int slot) { return h.relinking[slot]; }

bool Alive(int slot) { return h.buses[slot].alive; }

int Find(int slot, int listener) {
  const auto& nodes = h.buses[slot].nodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].listener == listener) return static_cast<int>(i);
  }
  return -1;
}

// The node the delivery visits next, or null at its end.
const ModelNode* Next(const ModelDelivery& delivery) {
  if (delivery.ended || !Alive(delivery.slot)) return nullptr;
  for (const ModelNode& node : h.buses[delivery.slot].nodes) {
    if (node.seq > delivery.cursor) return &node;
  }
  return nullptr;
}

void EndDeliveriesOn(int slot) {
  for (auto& stack : h.deliveries) {
    for (ModelDelivery& delivery : stack) {
      if (delivery.slot == slot) delivery.ended = true;
    }
  }
}

// --- Operations, each on the library and the model ---------------------------

void Add(int slot, int listener) {
  if (!Alive(slot)) return;
  Bus(slot)->AddListener(&h.listeners[listener]);
  if (Find(slot, listener) < 0)
    h.buses[slot].nodes.push_back({h.nextSeq++, listener});
}

void Erase(int slot, int listener) {
  const int at = Find(slot, listener);
  if (at >= 0) h.buses[slot].nodes.erase(h.buses[slot].nodes.begin() + at);
}

void Remove(int slot, int listener) {
  if (!Alive(slot)) return;
  Bus(slot)->RemoveListener(&h.listeners[listener]);
  Erase(slot, listener);
}

void RemoveFirst(int slot) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->RemoveFirst();
  auto& nodes = h.buses[slot].nodes;
  if (!nodes.empty()) nodes.erase(nodes.begin());
}

void RemoveThroughRemoveNode(int slot, int listener, bool unlinkFirst) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->RemoveWithRemoveNode(&h.listeners[listener], unlinkFirst);
  Erase(slot, listener);
}

void RemoveRun(int slot, int listener, int count, bool lastFirst) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->RemoveRunWithRemoveNode(&h.listeners[listener], count,
                                           lastFirst);
  const int at = Find(slot, listener);
  if (at < 0) return;
  auto& nodes = h.buses[slot].nodes;
  const auto from = nodes.begin() + at;
  nodes.erase(from, from + std::min<std::ptrdiff_t>(count, nodes.end() - from));
}

void FreeRunThenRelink(int slot, int listener, int count, bool lastFirst) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->FreeRunThenRelink(&h.listeners[listener], count, lastFirst);
  const int at = Find(slot, listener);
  if (at < 0) return;
  auto& nodes = h.buses[slot].nodes;
  const auto from = nodes.begin() + at;
  nodes.erase(from, from + std::min<std::ptrdiff_t>(count, nodes.end() - from));
}

// A run of up to `count` nodes from `listener`'s (or from the first node,
// when `fromFirst`), freed through RemoveNode in the order `order` picks,
// relinked past before or after.
void FreeRunInOrder(int slot, int listener, bool fromFirst, int count,
                    int order, bool relinkFirst) {
  if (Relinking(slot) == nullptr) return;
  auto& nodes = h.buses[slot].nodes;
  const int at = fromFirst ? 0 : Find(slot, listener);
  if (at < 0) return;
  Relinking(slot)->FreeRun(fromFirst ? nullptr : &h.listeners[listener], count,
                           static_cast<qormtest::FreeOrder>(order % 5),
                           relinkFirst, static_cast<uint32_t>(order));
  const auto from = nodes.begin() + at;
  nodes.erase(from, from + std::min<std::ptrdiff_t>(count, nodes.end() - from));
}

// Adds a listener the way a newest-first bus does: appended, then moved to
// the front.
void AddFirst(int slot, int listener) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->AddNewestFirst(&h.listeners[listener]);
  auto& nodes = h.buses[slot].nodes;
  if (Find(slot, listener) >= 0) return;
  // Into an empty list the node is appended and stays where it is.
  if (nodes.empty()) {
    nodes.push_back({h.nextSeq++, listener});
  } else {
    nodes.insert(nodes.begin(), {h.nextFrontSeq--, listener});
  }
}

// Frees the whole list through RemoveNode in `order`, then adds back every
// listener it held but `self`, in their former order.
void ClearAndReAdd(int slot, int self, int order, bool relinkFirst) {
  if (Relinking(slot) == nullptr) return;
  std::vector<int> others;
  for (const ModelNode& node : h.buses[slot].nodes) {
    if (node.listener != self) others.push_back(node.listener);
  }
  FreeRunInOrder(slot, 0, true, kListeners, order, relinkFirst);
  for (int listener : others) Add(slot, listener);
}

// Whether any delivery is in progress, in any context.
bool Delivering() {
  for (const auto& stack : h.deliveries) {
    if (!stack.empty()) return true;
  }
  return false;
}

// Unlinks a listener's node now; the bus frees it later (FreeKept), or when
// it is destroyed. For the model, the listener is gone now. Only while no
// delivery is in progress: one that stands on the node, or is finding its
// way back to the list through it, would follow the node's `next` as it
// was, which the model does not.
void Unlink(int slot, int listener) {
  if (Relinking(slot) == nullptr || Delivering()) return;
  const int at = Find(slot, listener);
  if (Relinking(slot)->Unlink(&h.listeners[listener])) {
    h.kept[slot].push_back(h.buses[slot].nodes[static_cast<size_t>(at)]);
    Erase(slot, listener);
  }
}

void FreeKept(int slot, int index) {
  if (Relinking(slot) == nullptr) return;
  Relinking(slot)->FreeKept(index);
  auto& kept = h.kept[slot];
  if (kept.empty()) return;
  const size_t at = static_cast<size_t>(index) % kept.size();
  kept[at] = kept.back();
  kept.pop_back();
}

// Adds and removes a listener of no model's many times: every node it made
// must be back in the heap at once, whatever deliveries are in progress.
class Unseen : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override { CHECK(false); }
} unseen;

void Burst(int slot, int pairs) {
  if (!Alive(slot)) return;
  const long before = qormtest::heap::live.load();
  for (int i = 0; i < pairs; ++i) {
    Bus(slot)->AddListener(&unseen);
    Bus(slot)->RemoveListener(&unseen);
  }
  // Nodes that RemoveNode kept out of the heap for a delivery along the bus
  // go back to it at the first AddListener: fewer blocks, never more.
  CHECK(qormtest::heap::live.load() <= before);
}

void Create(int slot) {
  if (slot == 0 || Alive(slot)) return;
  if (slot == kIndexedSlot) {
    h.derived[slot] = new FuzzIndexedBus(slot);
  } else {
    h.relinking[slot] = new FuzzBus(slot);
    h.derived[slot] = h.relinking[slot];
  }
  h.buses[slot].alive = true;
  h.buses[slot].nodes.clear();
}

void Destroy(int slot) {
  if (slot == 0 || !Alive(slot)) return;
  QORNEventBus* const bus = h.derived[slot];
  h.derived[slot] = nullptr;
  h.relinking[slot] = nullptr;
  h.buses[slot].alive = false;
  h.buses[slot].nodes.clear();
  h.kept[slot].clear();
  EndDeliveriesOn(slot);
  for (ModelCopy& copy : h.copies) {
    if (copy.to == slot) copy.toGone = true;
    if (copy.from == slot) copy.fromGone = true;
  }
  delete bus;
  if (h.current == slot) h.current = 0;
}

// The registration in the pool whose place the node `seq` is, or -1.
int PlaceOwner(uint64_t seq) {
  for (int i = 0; i < kRegistrations; ++i) {
    for (uint64_t place : h.places[i]) {
      if (place == seq) return i;
    }
  }
  return -1;
}

// The slot whose list (or, with `kept`, whose kept nodes) holds the node
// `seq`, or -1 once it is gone.
int Locate(uint64_t seq, bool* kept) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!Alive(slot)) continue;
    for (const ModelNode& node : h.buses[slot].nodes) {
      if (node.seq == seq) {
        *kept = false;
        return slot;
      }
    }
    for (const ModelNode& node : h.kept[slot]) {
      if (node.seq == seq) {
        *kept = true;
        return slot;
      }
    }
  }
  return -1;
}

int Listener(int slot, uint64_t seq) {
  for (const auto* nodes : {&h.buses[slot].nodes, &h.kept[slot]}) {
    for (const ModelNode& node : *nodes) {
      if (node.seq == seq) return node.listener;
    }
  }
  return -1;
}

// The model of ending registration `i`: its listener leaves the bus of each
// place still there, and a copy under way leaves the copies it made of them.
void EndModel(int i) {
  std::vector<uint64_t> places;
  places.swap(h.places[i]);
  for (uint64_t seq : places) {
    bool kept = false;
    const int slot = Locate(seq, &kept);
    if (slot >= 0) Erase(slot, Listener(slot, seq));
  }
  for (ModelCopy& copy : h.copies) {
    for (ModelCandidate& candidate : copy.candidates) {
      if (candidate.owner != h.ids[i] || candidate.ended) continue;
      candidate.ended = true;
      if (!copy.toGone) Erase(copy.to, candidate.listener);
    }
  }
  h.ids[i] = h.nextId++;
}

void MakeRegistration(int i, int slot, int listener) {
  if (!Alive(slot)) return;
  const bool held = Find(slot, listener) >= 0;
  QORNListenerRegistration made(*Bus(slot), h.listeners[listener]);
  std::vector<uint64_t> places;
  if (!held) {
    places.push_back(h.nextSeq);
    h.buses[slot].nodes.push_back({h.nextSeq++, listener});
  }
  CHECK(made.IsActive() == !held);
  h.registrations[i] = std::move(made);
  EndModel(i);
  h.places[i] = places;
}

void EndRegistration(int i) {
  h.registrations[i].Reset();
  EndModel(i);
}

void MoveRegistration(int i, int j, bool swap) {
  if (i == j) return;
  if (swap) {
    std::swap(h.registrations[i], h.registrations[j]);
    std::swap(h.places[i], h.places[j]);
    std::swap(h.ids[i], h.ids[j]);
    return;
  }
  h.registrations[i] = std::move(h.registrations[j]);
  EndModel(i);
  h.places[i].swap(h.places[j]);
  h.ids[i] = h.ids[j];
  h.ids[j] = h.nextId++;
}

// The end of a copy through the hook bus: each listener copied from a place
// whose registration did not end meanwhile becomes that registration's, at
// the node the bus holds it at, unless that node is a place already.
void Claim(const ModelCopy& copy) {
  if (copy.toGone) return;
  std::vector<bool> claimed(copy.candidates.size(), false);
  for (const ModelNode& node : h.buses[copy.to].nodes) {
    for (size_t c = 0; c < copy.candidates.size(); ++c) {
      const ModelCandidate& candidate = copy.candidates[c];
      if (candidate.listener != node.listener) continue;
      if (claimed[c]) break;
      claimed[c] = true;
      if (candidate.ended || PlaceOwner(node.seq) >= 0) break;
      for (int i = 0; i < kRegistrations; ++i) {
        if (h.ids[i] == candidate.owner) h.places[i].push_back(node.seq);
      }
      break;
    }
  }
}

void RegisterThroughHook(int from) {
  ModelCopy start{from, kHookSlot, 0, false, false, false, {}};
  for (const ModelNode& node : h.buses[from].nodes) {
    const int owner = PlaceOwner(node.seq);
    if (owner >= 0 && Find(kHookSlot, node.listener) < 0)
      start.candidates.push_back({node.listener, h.ids[owner], false});
  }
  h.copies.push_back(start);
  const size_t index = h.copies.size() - 1;
  // The copy ends here also when the hook's exception passes through.
  struct Finish {
    size_t index;
    ModelCopy copy;
    ~Finish() {
      copy = h.copies[index];
      h.copies.erase(h.copies.begin() + static_cast<std::ptrdiff_t>(index));
      Claim(copy);
    }
  };
  ModelCopy copy;
  {
    Finish finish{index, {}};
    QORNEventBus::RegisterEventBus(Bus(kHookSlot));
    copy = h.copies[index];
  }
  if (copy.toGone) return;  // the current bus stays
  if (!copy.fromGone) {
    for (const ModelNode& node : h.buses[from].nodes) {
      CHECK(node.seq <= copy.cursor);  // nobody left out of the copy
    }
  }
  h.current = kHookSlot;
}

void Register(int slot) {
  if (!Alive(slot)) return;
  if (slot == h.current) {
    QORNEventBus::RegisterEventBus(Bus(slot));
    return;
  }
  if (slot == kHookSlot) {
    RegisterThroughHook(h.current);
    return;
  }
  QORNEventBus::RegisterEventBus(Bus(slot));
  const std::vector<ModelNode> former = h.buses[h.current].nodes;
  for (const ModelNode& node : former) {
    if (Find(slot, node.listener) >= 0) continue;
    const int owner = PlaceOwner(node.seq);
    if (owner >= 0) h.places[owner].push_back(h.nextSeq);
    h.buses[slot].nodes.push_back({h.nextSeq++, node.listener});
  }
  h.current = slot;
}

void UseOriginal() {
  QORNEventBus::UseOriginalBus();
  h.current = 0;
}

void Assign(int target, int source) {
  if (!Alive(target) || !Alive(source)) return;
  *Bus(target) = *Bus(source);
  if (target == source) return;
  // The places on the target go, also at nodes it keeps unlinked.
  for (auto& places : h.places) {
    for (const ModelNode& node : h.kept[target]) {
      places.erase(std::remove(places.begin(), places.end(), node.seq),
                   places.end());
    }
  }
  for (ModelCopy& copy : h.copies) {
    if (copy.to == target) copy.toGone = true;
    if (copy.from == target) copy.fromGone = true;
  }
  std::vector<ModelNode> copy;
  for (const ModelNode& node : h.buses[source].nodes)
    copy.push_back({h.nextSeq++, node.listener});
  h.buses[target].nodes = copy;
  EndDeliveriesOn(target);
}

// Fires on the current bus, or sends on `slot` directly when it is given.
void Deliver(bool timed, int slot = -1) {
  const bool fire = slot < 0;
  if (fire) slot = h.current;
  auto& stack = h.deliveries[h.active];
  if (!Alive(slot) || stack.size() >= kMaxDepth) return;
  FuzzEvent event(h.nextEvent++, timed);
  stack.push_back({slot, 0, false, false, event.Id(), h.nextSeq});
  const size_t index = stack.size() - 1;
  // Pops the delivery also when a listener's exception passes through.
  struct Pop {
    std::vector<ModelDelivery>& stack;
    ~Pop() { stack.pop_back(); }
  } pop{stack};
  if (fire) {
    QORNEventBus::Fire(event);
  } else {
    Bus(slot)->Send(event);
  }
  const ModelDelivery& delivery = stack[index];
  if (const ModelNode* missed = Next(delivery)) {  // nobody left out
    std::fprintf(stderr, "listener %d left out, %s\n", missed->listener,
                 missed->seq >= delivery.firstAdded
                     ? "appended during the delivery"
                     : "in the list before it began");
    Fail(__LINE__);
  }
  CHECK(delivery.derivedSendRan == (slot != 0));
  int32_t clock = 0;
  CHECK(event.GetClock(clock) == (timed ? 0u : 0xFFFFFFFFu));
}

void FuzzIndexedBus::Send(QORNEvent& event) {
  CHECK(!h.deliveries[h.active].empty());
  ModelDelivery& delivery = h.deliveries[h.active].back();
  CHECK(delivery.slot == _slot);
  delivery.derivedSendRan = true;
  QORNIndexedEventBus::Send(event);
}

void React(FuzzListener& self, int slot, const Action& action);

// During RegisterEventBus's copy into the hook bus, each listener offered
// must be the next of the former bus's list; the hook's actions run after
// it is taken. Nothing of this bus is touched after them: they may destroy
// it.
void FuzzBus::AddListener(QORNEventListener* listener) {
  RelinkingBus::AddListener(listener);
  if (_slot != kHookSlot || h.copies.empty()) return;
  const size_t index = h.copies.size() - 1;
  if (h.copies[index].to != kHookSlot || h.copies[index].inHook) return;
  ModelCopy& copy = h.copies[index];
  const int id = static_cast<FuzzListener*>(listener)->id;
  const ModelNode* expected = nullptr;
  if (!copy.fromGone) {
    for (const ModelNode& node : h.buses[copy.from].nodes) {
      if (node.seq > copy.cursor) {
        expected = &node;
        break;
      }
    }
  }
  CHECK(!copy.toGone && expected != nullptr && expected->listener == id);
  copy.cursor = expected->seq;
  if (Find(kHookSlot, id) < 0)
    h.buses[kHookSlot].nodes.push_back({h.nextSeq++, id});
  copy.inHook = true;
  struct Leave {
    size_t index;
    ~Leave() { h.copies[index].inHook = false; }
  } leave{index};
  const std::vector<Action> actions = h.hook;
  for (const Action& action : actions) {
    if (h.budget <= 0) break;
    --h.budget;
    React(h.listeners[id], kHookSlot, action);
  }
}

void FuzzBus::Send(QORNEvent& event) {
  CHECK(!h.deliveries[h.active].empty());
  ModelDelivery& delivery = h.deliveries[h.active].back();
  CHECK(delivery.slot == _slot);
  delivery.derivedSendRan = true;
  // Nothing of this bus is touched after this: a listener may destroy it.
  QORNEventBus::Send(event);
}

#if QORM_TEST_HAS_FIBERS

// Runs (or goes on with) a delivery in fiber `context`, from the main context,
// until a listener suspends it or it ends.
void Resume(int context) {
  auto& fiber = h.fibers[context];
  if (h.active != 0 || !fiber) return;
  h.active = context;
  const bool suspended = fiber->Resume();
  h.active = 0;
  if (!suspended) {
    CHECK(h.deliveries[context].empty());
    fiber.reset();
  }
}

// Starts a delivery in fiber `context` if that one is free: fired when
// `slot` is negative, else sent on `slot`.
void StartFiber(int context, bool timed, int slot) {
  if (h.active != 0 || h.fibers[context]) return;
  h.fibers[context].reset(new qormtest::Fiber(
      [timed, slot] {
        try {
          Deliver(timed, slot);
        } catch (const Thrown&) {
          // Ends the delivery in the fiber, as it would a firer's.
        }
      },
      512 * 1024));
  Resume(context);
}

// From a listener: hands back to the main context, if this one is a fiber.
void Suspend() {
  if (h.active == 0 || !h.yielding) return;
  const int context = h.active;
  h.active = 0;
  qormtest::Fiber::Yield();
  h.active = context;
}

#else

void Resume(int) {}
void StartFiber(int, bool, int) {}
void Suspend() {}

#endif  // QORM_TEST_HAS_FIBERS

void React(FuzzListener& self, int slot, const Action& action) {
  const int other = action.a % kListeners;
  const int otherSlot = action.a % kSlots;
  if (Tracing()) {
    std::fprintf(stderr, "  listener %d on bus %d: action %d (%d %d)\n",
                 self.id, slot, action.kind % 29, action.a, action.b);
  }
  switch (action.kind % 29) {
    case 0:
      Add(slot, other);
      break;
    case 1:
      Remove(slot, self.id);
      break;
    case 2: {  // the one after this listener, as the list stands now
      if (!Alive(slot)) break;
      const int at = Find(slot, self.id);
      const auto& nodes = h.buses[slot].nodes;
      if (at >= 0 && static_cast<size_t>(at) + 1 < nodes.size()) {
        Remove(slot, nodes[static_cast<size_t>(at) + 1].listener);
      }
      break;
    }
    case 3:
      Remove(slot, other);
      break;
    case 4:
      Deliver(action.b % 2 == 0);
      break;
    case 5:
      throw Thrown();
    case 6:
      Register(otherSlot);
      break;
    case 7:
      UseOriginal();
      break;
    case 8:
      Destroy(otherSlot);
      break;
    case 9:
      Assign(otherSlot, action.b % kSlots);
      break;
    case 10:
      RemoveFirst(slot);
      break;
    case 11:
      RemoveThroughRemoveNode(slot, self.id, action.b % 2 == 0);
      break;
    case 12:
      RemoveThroughRemoveNode(slot, other, action.b % 2 == 0);
      break;
    case 13:
      Add(action.b % kSlots, other);
      break;
    case 14:
      Suspend();
      break;
    case 15:
      Resume(1 + action.b % (kContexts - 1));
      break;
    case 16:
      RemoveRun(slot, other, 2 + action.b % 3, action.b & 0x10);
      break;
    case 17:
      FreeRunThenRelink(slot, other, 2 + action.b % 3, action.b & 0x10);
      break;
    case 18:  // a run that starts with this listener's own node
      FreeRunThenRelink(slot, self.id, 2 + action.b % 3, action.b & 0x10);
      break;
    case 19:
      FreeKept(slot, action.b);
      break;
    case 20:
      Burst(otherSlot, 1 + action.b % 64);
      break;
    case 21:
      Deliver(action.b % 2 == 0, otherSlot);
      break;
    case 22:  // a run around this listener's node, of any length and order
      FreeRunInOrder(slot, other, false, 1 + action.b % kListeners,
                     action.b >> 3, action.a & 0x80);
      break;
    case 23:
      FreeRunInOrder(slot, 0, true, 1 + action.b % kListeners, action.b >> 3,
                     action.a & 0x80);
      break;
    case 24:
      AddFirst(slot, other);
      break;
    case 25:
      ClearAndReAdd(slot, self.id, action.b, action.a & 0x80);
      break;
    case 26:
      MakeRegistration(action.b % kRegistrations, otherSlot,
                       action.b % kListeners);
      break;
    case 27:
      EndRegistration(action.b % kRegistrations);
      break;
    default:
      MoveRegistration(action.a % kRegistrations, action.b % kRegistrations,
                       action.b & 0x40);
      break;
  }
}

void FuzzListener::HandleEvent(QORNEvent& event) {
  auto& stack = h.deliveries[h.active];
  CHECK(!stack.empty());
  ModelDelivery& delivery = stack.back();
  CHECK(static_cast<FuzzEvent&>(event).Id() == delivery.event);
  const ModelNode* expected = Next(delivery);
  if (expected == nullptr || expected->listener != id) {  // nobody twice
    std::fprintf(stderr, "listener %d called out of turn (next: %d)\n", id,
                 expected == nullptr ? -1 : expected->listener);
    Fail(__LINE__);
  }
  delivery.cursor = expected->seq;
  const int slot = delivery.slot;
  // The reaction as it was when the listener was called: the input may give
  // it another while this delivery is suspended in a fiber.
  const std::vector<Action> actions = reaction;
  for (const Action& action : actions) {
    if (h.budget <= 0) break;
    --h.budget;
    React(*this, slot, action);
  }
}

// --- One iteration -----------------------------------------------------------

void Step(Input& in) {
  const int op = in.Byte();
  const int a = in.Byte();
  const int b = in.Byte();
  const int slot = a % kSlots;
  const int listener = b % kListeners;
  if (Tracing()) std::fprintf(stderr, "step %d (%d %d)\n", op % 25, a, b);
  switch (op % 25) {
    case 0:
      Add(slot, listener);
      break;
    case 1:
      Remove(slot, listener);
      break;
    case 2:
      Deliver(a % 2 == 0);
      break;
    case 3:
      Deliver(a % 2 == 0, slot);
      break;
    case 4: {  // gives a listener a reaction of one to three actions
      auto& reaction = h.listeners[listener].reaction;
      reaction.clear();
      const int count = 1 + a % 3;
      for (int i = 0; i < count; ++i)
        reaction.push_back({in.Byte(), in.Byte(), in.Byte()});
      break;
    }
    case 5:
      Create(slot);
      Register(slot);
      break;
    case 6:
      UseOriginal();
      break;
    case 7:
      Destroy(slot);
      break;
    case 8:
      Assign(slot, b % kSlots);
      break;
    case 9:
      RemoveFirst(slot);
      break;
    case 10:
      RemoveThroughRemoveNode(slot, listener, op & 0x80);
      break;
    case 11:  // a delivery in a fiber: fired, or sent on `slot`
      StartFiber(1 + (op >> 4) % (kContexts - 1), a & 0x40,
                 (op & 0x80) ? -1 : slot);
      break;
    case 12:
      Resume(1 + (op >> 4) % (kContexts - 1));
      break;
    case 13:
      RemoveRun(slot, listener, 2 + (op >> 4) % 3, op & 0x80);
      break;
    case 14:
      FreeRunThenRelink(slot, listener, 2 + (op >> 4) % 3, op & 0x80);
      break;
    case 15:
      Unlink(slot, listener);
      break;
    case 16:
      FreeKept(slot, b);
      break;
    case 17:
      AddFirst(slot, listener);
      break;
    case 18:  // adds many listeners at once, for long runs
      for (int i = 0; i < 1 + (op >> 3) % kListeners; ++i)
        Add(slot, (listener + i) % kListeners);
      break;
    case 19:
      FreeRunInOrder(slot, listener, false, 1 + (op >> 3) % kListeners,
                     in.Byte(), a & 0x80);
      break;
    case 21:
      MakeRegistration((op >> 5) % kRegistrations, slot, listener);
      break;
    case 22:
      EndRegistration(b % kRegistrations);
      break;
    case 23:
      MoveRegistration(a % kRegistrations, b % kRegistrations, op & 0x80);
      break;
    case 24: {  // what the hook bus does from its AddListener during a copy
      h.hook.clear();
      const int count = a % 4;
      for (int i = 0; i < count; ++i)
        h.hook.push_back({in.Byte(), in.Byte(), in.Byte()});
      break;
    }
    default:
      Create(slot);
      break;
  }
}

// Every bus's list is its model's, and every registration active as its
// model says; the indexed buses count their listeners right.
void CheckLists() {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!Alive(slot)) continue;
    const std::vector<QORNEventListener*> listed =
        qormtest::TestBus::ListenersOf(*Bus(slot));
    const auto& nodes = h.buses[slot].nodes;
    CHECK(listed.size() == nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
      CHECK(listed[i] == &h.listeners[nodes[i].listener]);
    }
    if (slot == kIndexedSlot) {
      CHECK(static_cast<FuzzIndexedBus*>(Bus(slot))->GetListenerCount() ==
            nodes.size());
    }
  }
  for (int i = 0; i < kRegistrations; ++i) {
    bool active = false;
    for (uint64_t seq : h.places[i]) {
      bool kept = false;
      if (Locate(seq, &kept) >= 0) active = true;
    }
    CHECK(h.registrations[i].IsActive() == active);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (h.original == nullptr) {
    h.original = &QORNEventBus::GetEventBus();
    for (int i = 0; i < kListeners; ++i) h.listeners[i].id = i;
  }
  CHECK(&QORNEventBus::GetEventBus() == h.original);
  h.buses[0].alive = true;
  h.current = 0;

  Input in(data, size);
  for (int step = 0; step < 48 && !in.Empty(); ++step) {
    h.budget = kActionsPerStep;
    try {
      Step(in);
    } catch (const Thrown&) {
      // Only a listener throws, so only a delivery gets here.
    }
    CHECK(h.active == 0 && h.deliveries[0].empty());
    CHECK(&QORNEventBus::GetEventBus() == Bus(h.current));
    CheckLists();
  }

#if QORM_TEST_HAS_FIBERS
  // Let every suspended delivery finish, suspending no more.
  h.yielding = false;
  h.budget = kActionsPerStep;
  for (int context = 1; context < kContexts; ++context) {
    Resume(context);
    CHECK(!h.fibers[context]);
  }
  h.yielding = true;
#endif

  // Nothing may stay behind for the next iteration.
  for (FuzzListener& listener : h.listeners) listener.reaction.clear();
  h.hook.clear();
  for (int i = 0; i < kRegistrations; ++i) EndRegistration(i);
  UseOriginal();
  for (int slot = 0; slot < kSlots; ++slot) {
    for (int i = 0; i < kListeners; ++i) Remove(slot, i);
    Destroy(slot);
  }
  CHECK(h.buses[0].nodes.empty());
  Deliver(true);  // a listener still on the original bus would be caught here
  return 0;
}
