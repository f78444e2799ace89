// Regression tests for delivery faults that the bus-sequence fuzzer found:
// a derived bus that frees nodes through RemoveNode, relinking its list
// itself, must not end a delivery that a listener appended to afterwards.
#include <gtest/gtest.h>

#include <QORMCommon/QORMCommon.h>

#include <string>
#include <vector>

#include "support/PlainEvent.h"
#include "support/Probe.h"
#include "support/RelinkingBus.h"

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

}  // namespace
