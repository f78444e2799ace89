// Regression tests for delivery faults that the bus-sequence fuzzer found:
// a derived bus that frees nodes through RemoveNode, relinking its list
// itself, must not end a delivery that a listener appended to afterwards.
// Then faults of list changes and registrations found in review, some of
// which show only where the allocator hands a freed address straight back
// (not under AddressSanitizer, whose quarantine never does).
#include <gtest/gtest.h>

#include <QORMCommon/QORMCommon.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/CountingHeap.h"
#include "support/PlainEvent.h"
#include "support/Probe.h"
#include "support/RelinkingBus.h"
#include "support/TestBus.h"

namespace {

using qormtest::PlainEvent;
using qormtest::RelinkingBus;

std::vector<int> delivered;
RelinkingBus* bus = nullptr;
bool unlinkFirst = true;

class Listener : public QORNEventListener {
 public:
  explicit Listener(int number) : id(number) {}
  void HandleEvent(QORNEvent&) override {
    delivered.push_back(id);
    if (onEvent) {
      auto action = onEvent;
      onEvent = nullptr;
      action(*this);
    }
  }
  int id;
  void (*onEvent)(Listener&) = nullptr;
};

Listener first(1), second(2), late(3);

// Sends on a bus holding `first` and `second`, where `second` reacts with
// `action`, once for each order of unlinking and freeing; each time the
// listeners named in `expected` receive the event, in that order.
void SendWithBothOrders(void (*action)(Listener&),
                        const std::vector<int>& expected) {
  for (bool order : {true, false}) {
    SCOPED_TRACE(order ? "unlinked, then freed" : "freed, then relinked");
    RelinkingBus relinking;
    relinking.AddListener(&first);
    relinking.AddListener(&second);
    bus = &relinking;
    unlinkFirst = order;
    second.onEvent = action;
    delivered.clear();
    PlainEvent event("Probe", QORM_LEVEL_INFO);
    relinking.Send(event);
    EXPECT_EQ(delivered, expected);
    for (Listener* listener : {&first, &second, &late})
      relinking.RemoveListener(listener);
  }
}

// Found first: the last listener frees its own node and appends another.
TEST(QORNEventBusDelivery,
     ReachesAListenerAddedAfterTheLastListenerRemovedItselfThroughRemoveNode) {
  SendWithBothOrders(
      [](Listener& self) {
        bus->RemoveWithRemoveNode(&self, unlinkFirst);
        bus->AddListener(&late);
      },
      {1, 2, 3});
}

// Found after the first was fixed: the last listener removes itself, then
// frees the node before it (whose link the delivery was to read next)
// through RemoveNode, then appends another. A listener added during the
// delivery receives the event, also one that received it before.
TEST(QORNEventBusDelivery,
     ReachesAListenerAddedAfterRemoveNodeFreedTheNodeBeforeTheRemovedOne) {
  SendWithBothOrders(
      [](Listener& self) {
        bus->RemoveListener(&self);
        bus->RemoveWithRemoveNode(&first, unlinkFirst);
        bus->AddListener(&late);
      },
      {1, 2, 3});
  SendWithBothOrders(
      [](Listener& self) {
        bus->RemoveListener(&self);
        bus->RemoveWithRemoveNode(&first, unlinkFirst);
        bus->AddListener(&first);
      },
      {1, 2, 1});
}

// --- Faults of the delivery bookkeeping, found in review ---------------------
//
// Run under AddressSanitizer (the asan-ubsan preset) these read freed memory
// with the bookkeeping that followed a stale `next` of the node being freed.

using qormtest::Log;
using qormtest::Probe;

// A node unlinked earlier and freed later, through RemoveNode, inside a
// delivery, after the node that followed it was freed: RemoveNode reads no
// node but the one it frees.
TEST(QORNEventBusDelivery, RemoveNodeOfANodeUnlinkedEarlierReadsNoOtherNode) {
  Log log;
  Probe a("A", log), x("X", log), y("Y", log), z("Z", log);
  RelinkingBus relinking;
  qormtest::AddAll(relinking, {&a, &x, &y, &z});
  ASSERT_TRUE(relinking.Unlink(&x));  // A Y Z, X kept
  relinking.RemoveListener(&y);       // X's next is freed
  a.onEvent = [&](QORNEvent&) { relinking.FreeKept(0); };
  PlainEvent event("e", QORM_LEVEL_INFO);
  relinking.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "Z:e"}));
}

// A linked run freed front to back or back to front, through RemoveNode,
// while still linked, and only then relinked past, by a listener before the
// run, in it, or after it.
TEST(QORNEventBusDelivery, ARunFreedWhileLinkedThenRelinkedPast) {
  struct Case {
    const char* actor;
    bool lastFirst;
    Log expected;
  };
  const Case cases[] = {
      {"B", false, {"B:e", "E:e"}},
      {"B", true, {"B:e", "E:e"}},
      {"C", false, {"B:e", "C:e", "E:e"}},
      {"C", true, {"B:e", "C:e", "E:e"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.actor) +
                 (test.lastFirst ? ", last first" : ", first first"));
    Log log;
    Probe a("A", log), b("B", log), c("C", log), d("D", log), e("E", log);
    RelinkingBus relinking;
    qormtest::AddAll(relinking, {&a, &b, &c, &d, &e});
    Probe& actor = test.actor[0] == 'B' ? b : c;
    actor.onEvent = [&](QORNEvent&) {
      relinking.FreeRunThenRelink(&c, 2, test.lastFirst);
    };
    PlainEvent event("e", QORM_LEVEL_INFO);
    relinking.Send(event);
    Log expected{"A:e"};
    expected.insert(expected.end(), test.expected.begin(), test.expected.end());
    EXPECT_EQ(log, expected);
  }
}

// --- Faults of list changes and registrations, found in review -------------

using qormtest::TestBus;

class Counting : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    ++calls;
    if (onEvent) onEvent(event);
  }
  int calls = 0;
  std::function<void(QORNEvent&)> onEvent;
};

// A host's bus that runs `onAdd` after each listener its AddListener takes.
class AddingBus : public TestBus {
 public:
  void AddListener(QORNEventListener* listener) override {
    TestBus::AddListener(listener);
    if (onAdd) onAdd(listener);
  }
  std::function<void(QORNEventListener*)> onAdd;
};

// The first listener's turn takes its own node and nine more out, with the
// heap failing: no removal may throw (a registration's Reset, which
// cannot, would end the process).
void RemovalsWithTheHeapFailing() {
  if (!qormtest::heap::kSeesLibraryAllocations) return;
  TestBus list;
  Counting listeners[10], after;
  for (Counting& listener : listeners) list.AddListener(&listener);
  list.AddListener(&after);
  listeners[0].onEvent = [&](QORNEvent&) {
    qormtest::heap::FailAllocation(1);
    for (Counting& listener : listeners) {
      EXPECT_NO_THROW(list.RemoveListener(&listener));
    }
    EXPECT_FALSE(qormtest::heap::Disarm());
  };
  PlainEvent event("e", QORM_LEVEL_INFO);
  list.Send(event);
  EXPECT_EQ(listeners[1].calls, 0);
  EXPECT_EQ(after.calls, 1);
  EXPECT_EQ(TestBus::ListenersOf(list),
            (std::vector<QORNEventListener*>{&after}));
  list.RemoveListener(&after);
}

// The delivering node is freed (through RemoveNode, as a derived bus does),
// a node added to another bus takes its address, and that other bus is
// destroyed or assigned to: the delivery goes on with the next listener.
void AnotherBusTakingTheFreedAddress(bool destroy) {
  RelinkingBus delivering;
  Counting removed, next, elsewhere;
  delivering.AddListener(&removed);
  delivering.AddListener(&next);
  std::unique_ptr<TestBus> other(new TestBus());
  removed.onEvent = [&](QORNEvent&) {
    delivering.RemoveWithRemoveNode(&removed, true);
    other->AddListener(&elsewhere);
    if (destroy) {
      other.reset();
    } else {
      TestBus empty;
      *other = empty;
    }
  };
  PlainEvent event("e", QORM_LEVEL_INFO);
  delivering.Send(event);
  EXPECT_EQ(next.calls, 1);
  EXPECT_EQ(elsewhere.calls, 0);
  delivering.RemoveListener(&next);
}

// RegisterEventBus with a bus that its own AddListener destroys: it is not
// called again, and the bus that was current stays current. The bus lives
// in storage of the test's own, so that nothing but the library could
// touch it after its end.
void RegisteringABusThatDestroysItself() {
  class SelfDestroying : public TestBus {
   public:
    void AddListener(QORNEventListener* listener) override {
      ++offered;
      TestBus::AddListener(listener);
      this->~SelfDestroying();
    }
    int offered = 0;
  };
  Counting a, b;
  QORNEventBus& former = QORNEventBus::GetEventBus();
  former.AddListener(&a);
  former.AddListener(&b);
  alignas(SelfDestroying) unsigned char storage[sizeof(SelfDestroying)];
  SelfDestroying* const doomed = new (storage) SelfDestroying();
  QORNEventBus::RegisterEventBus(doomed);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &former);
  QORNEventBus::UseOriginalBus();
  former.RemoveListener(&a);
  former.RemoveListener(&b);
}

// A registration ended, and its listener deleted, while RegisterEventBus
// copies through a derived AddListener that had already taken the
// listener: the new bus no longer calls it.
void RegistrationEndedDuringACopy() {
  AddingBus next;
  Counting kept;
  std::unique_ptr<Counting> ended(new Counting());
  std::unique_ptr<QORNListenerRegistration> registration(
      new QORNListenerRegistration(*ended));
  QORNEventBus::GetEventBus().AddListener(&kept);
  next.onAdd = [&](QORNEventListener* listener) {
    if (listener != &kept) return;
    registration.reset();
    ended.reset();
  };
  QORNEventBus& former = QORNEventBus::GetEventBus();
  QORNEventBus::RegisterEventBus(&next);
  EXPECT_EQ(TestBus::ListenersOf(next),
            (std::vector<QORNEventListener*>{&kept}));
  PlainEvent event("e", QORM_LEVEL_INFO);
  QORNEventBus::Fire(event);
  EXPECT_EQ(kept.calls, 1);
  QORNEventBus::UseOriginalBus();
  former.RemoveListener(&kept);
  next.RemoveListener(&kept);
}

TEST(QORNEventBusListChanges, FaultsFoundInReview) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"removals inside a delivery with the heap failing",
       RemovalsWithTheHeapFailing},
      {"another bus destroyed at the delivering node's freed address",
       [] { AnotherBusTakingTheFreedAddress(true); }},
      {"another bus assigned to at the delivering node's freed address",
       [] { AnotherBusTakingTheFreedAddress(false); }},
      {"RegisterEventBus with a bus its AddListener destroys",
       RegisteringABusThatDestroysItself},
      {"a registration ended during RegisterEventBus's copy",
       RegistrationEndedDuringACopy},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test.run();
    EXPECT_EQ(&QORNEventBus::GetEventBus(), &TestBus::Original());
    EXPECT_EQ(TestBus::FirstNodeOf(TestBus::Original()), nullptr);
  }
}

}  // namespace
