// Tests of the event bus: delivery order, listener list changes (also during
// delivery), stamping, the current bus, bus assignment and destruction,
// exceptions from listeners, and that sending allocates nothing.
#include "QORMCommon/EventBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QORMCommon/Event.h"
#include "QORMCommon/TaskEvents.h"
#include "support/CountingHeap.h"
#include "support/OriginalBusTest.h"
#include "support/PlainEvent.h"
#include "support/Probe.h"
#include "support/TestBus.h"

namespace {

constexpr uint32_t kPresent = 0;
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// Taken before main, so after the process started.
const std::chrono::steady_clock::time_point g_staticInitTime =
    std::chrono::steady_clock::now();

using Listeners = std::vector<QORNEventListener*>;
using qormtest::AddAll;
using qormtest::Log;
using qormtest::PlainEvent;
using qormtest::Probe;
using qormtest::TestBus;
namespace heap = qormtest::heap;

// Counts its calls and nothing else, so that it allocates nothing.
class Counter : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& /*event*/) override { ++calls; }
  int calls = 0;
};

class SendCountingBus : public TestBus {
 public:
  void Send(QORNEvent& event) override {
    ++sends;
    TestBus::Send(event);
  }
  int sends = 0;
};

class AddLoggingBus : public TestBus {
 public:
  void AddListener(QORNEventListener* listener) override {
    offered.push_back(listener);
    TestBus::AddListener(listener);
  }
  Listeners offered;
};

// Every test starts and ends with the original bus current and empty.
class EventBus : public qormtest::OriginalBusTest {
 protected:
  // Names a row of a table of cases: "listener <who> <does> <indexes...>".
  static std::string Row(int who, const char* does,
                         const std::vector<int>& indexes) {
    std::string row = "listener " + std::to_string(who) + " " + does;
    for (int index : indexes) row += " " + std::to_string(index);
    return row;
  }

  // Starts a row afresh: an empty log, and only probes[reacting] reacts.
  template <std::size_t N>
  void OnlyReacts(Probe* const (&probes)[N], int reacting,
                  std::function<void(QORNEvent&)> onEvent) {
    log.clear();
    for (Probe* probe : probes) probe->onEvent = nullptr;
    probes[reacting]->onEvent = std::move(onEvent);
  }

  Log log;
  Probe a{"A", log};
  Probe b{"B", log};
  Probe c{"C", log};
  Probe d{"D", log};
  PlainEvent event{"e", QORM_LEVEL_INFO};
};

TEST_F(EventBus, DeliversEachEventOnceToEveryListenerInOrderOfAdding) {
  AddAll(QORNEventBus::GetEventBus(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));

  PlainEvent second("f", QORM_LEVEL_NONE);
  QORNEventBus::Fire(second);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e", "A:f", "B:f", "C:f"}));
}

TEST_F(EventBus, IgnoresDuplicateAndNullListeners) {
  AddAll(Original(), {&a, &b, &c, &b, nullptr, &a});
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b, &c}));
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
}

TEST_F(EventBus, RemoveListenerTakesOutThatListenerOnly) {
  AddAll(Original(), {&a, &b, &c});
  Original().RemoveListener(&b);
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &c}));

  Original().RemoveListener(&b);
  Original().RemoveListener(&d);
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &c}));

  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "C:e"}));

  Original().RemoveListener(&a);
  Original().RemoveListener(&c);
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
}

TEST_F(EventBus, StampsATimedEventBeforeTheFirstListenerSeesIt) {
  QORNStartTaskEvent task("task", nullptr, QORM_LEVEL_INFO);
  uint32_t clockCode = kAbsent;
  uint32_t timeCode = kAbsent;
  a.onEvent = [&](QORNEvent& received) {
    int32_t clock = 0;
    int64_t time = 0;
    clockCode = received.GetClock(clock);
    timeCode = received.GetTime(time);
  };
  Original().AddListener(&a);

  QORNEventBus::Fire(task);
  EXPECT_EQ(clockCode, kPresent);
  EXPECT_EQ(timeCode, kPresent);
}

TEST_F(EventBus, StampsATimedEventEvenWithoutListeners) {
  QORNStartTaskEvent task("task", nullptr, QORM_LEVEL_INFO);
  QORNEventBus::Fire(task);
  int32_t clock = 0;
  int64_t time = 0;
  EXPECT_EQ(task.GetClock(clock), kPresent);
  EXPECT_EQ(task.GetTime(time), kPresent);
}

TEST_F(EventBus, LeavesAnUntimedEventUnstamped) {
  Original().AddListener(&a);
  QORNEventBus::Fire(event);
  int32_t clock = 0;
  int64_t time = 0;
  EXPECT_EQ(event.GetClock(clock), kAbsent);
  EXPECT_EQ(event.GetTime(time), kAbsent);
  EXPECT_EQ(log, (Log{"A:e"}));
}

// The bus asks an event of its own IsTimed exactly once per Send and stamps
// it by the answer, also where it skips the call for an event that keeps the
// base's IsTimed.
TEST_F(EventBus, AsksAnEventThatOverridesIsTimedAndStampsByItsAnswer) {
  class AskedEvent : public QORNEvent {
   public:
    explicit AskedEvent(bool timed)
        : QORNEvent("asked", QORM_LEVEL_INFO), _timed(timed) {}
    QORNEvent* Clone() const override { return new AskedEvent(*this); }
    bool IsTimed() override {
      ++_asked;
      return _timed;
    }
    int Asked() const { return _asked; }

   private:
    bool _timed;
    int _asked = 0;
  };
  for (const bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "answers true" : "answers false");
    AskedEvent asked(timed);
    QORNEventBus::Fire(asked);
    int32_t clock = 0;
    EXPECT_EQ(asked.Asked(), 1);
    EXPECT_EQ(asked.GetClock(clock), timed ? kPresent : kAbsent);
  }
}

// The clock stamp counts real milliseconds from the start of the process:
// not from the first stamp (it is at least the time since this program's
// static initialisation), not processor time (it grows across a sleep), and
// not from some far earlier origin.
TEST_F(EventBus, ClockStampIsRealMillisecondsSinceTheProcessStarted) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  std::this_thread::sleep_for(milliseconds(200));

  QORNStartTaskEvent first("first", nullptr, QORM_LEVEL_INFO);
  const int64_t sinceStaticInit =
      duration_cast<milliseconds>(steady_clock::now() - g_staticInitTime)
          .count();
  const std::time_t before = std::time(nullptr);
  QORNEventBus::Fire(first);
  const std::time_t after = std::time(nullptr);

  int32_t firstClock = -1;
  int64_t firstTime = 0;
  ASSERT_EQ(first.GetClock(firstClock), kPresent);
  ASSERT_EQ(first.GetTime(firstTime), kPresent);
  EXPECT_GE(firstClock, 0);
  EXPECT_GE(firstClock + 1, sinceStaticInit);
  EXPECT_LE(firstClock, sinceStaticInit + 10000);
  EXPECT_GE(firstTime, static_cast<int64_t>(before));
  EXPECT_LE(firstTime, static_cast<int64_t>(after));

  std::this_thread::sleep_for(milliseconds(200));
  QORNStartTaskEvent second("second", nullptr, QORM_LEVEL_INFO);
  QORNEventBus::Fire(second);
  int32_t secondClock = -1;
  ASSERT_EQ(second.GetClock(secondClock), kPresent);
  EXPECT_GE(secondClock - firstClock, 190);
  EXPECT_LE(secondClock - firstClock, 2000);
}

TEST_F(EventBus, ListenerAddedDuringDeliveryReceivesThatEventLast) {
  a.onEvent = [&](QORNEvent&) { Original().AddListener(&d); };
  AddAll(Original(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e", "D:e"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b, &c, &d}));
}

TEST_F(EventBus, ListenerRemovedBeforeItsTurnDoesNotReceive) {
  b.onEvent = [&](QORNEvent&) {
    Original().RemoveListener(&c);
    Original().RemoveListener(&a);  // its turn is over
  };
  AddAll(Original(), {&a, &b, &c, &d});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "D:e"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&b, &d}));
}

TEST_F(EventBus, NestedFiringReachesEveryListenerBeforeTheOuterGoesOn) {
  PlainEvent inner("inner", QORM_LEVEL_INFO);
  b.onEvent = [&](QORNEvent& received) {
    if (received.IsA("e")) QORNEventBus::Fire(inner);
  };
  AddAll(Original(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "A:inner", "B:inner", "C:inner", "C:e"}));
}

// A listener frees nodes during delivery, its own among them or not:
// delivery goes on with the listeners still in the list after it.
TEST_F(EventBus, DeliveryGoesOnAfterAListenerRemovesItselfOrOthers) {
  struct Case {
    int remover;
    std::vector<int> removed;
    Log expected;
  };
  const Case cases[] = {
      {0, {0}, {"A:e", "B:e", "C:e", "D:e"}},
      {1, {1}, {"A:e", "B:e", "C:e", "D:e"}},
      {3, {3}, {"A:e", "B:e", "C:e", "D:e"}},
      {1, {1, 2}, {"A:e", "B:e", "D:e"}},
      {1, {2, 1}, {"A:e", "B:e", "D:e"}},
      {1, {1, 0}, {"A:e", "B:e", "C:e", "D:e"}},
      {1, {0, 1}, {"A:e", "B:e", "C:e", "D:e"}},
      {2, {2, 3}, {"A:e", "B:e", "C:e"}},
      {1, {1, 0, 2, 3}, {"A:e", "B:e"}},
  };
  Probe* const probes[] = {&a, &b, &c, &d};
  for (const Case& testCase : cases) {
    SCOPED_TRACE(Row(testCase.remover, "removes", testCase.removed));
    TestBus bus;
    AddAll(bus, {&a, &b, &c, &d});
    OnlyReacts(probes, testCase.remover, [&](QORNEvent&) {
      for (int index : testCase.removed) bus.RemoveListener(probes[index]);
    });

    bus.Send(event);
    EXPECT_EQ(log, testCase.expected);
  }
}

TEST_F(EventBus, ListenerAddedAfterTheLastRemovesItselfStillReceives) {
  // The last of two, and the only one: both leave the delivery nowhere to
  // stand but the list's end.
  TestBus twoListeners;
  AddAll(twoListeners, {&a, &b});
  b.onEvent = [&](QORNEvent&) {
    twoListeners.RemoveListener(&b);
    twoListeners.AddListener(&c);
  };
  twoListeners.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
  EXPECT_EQ(TestBus::ListenersOf(twoListeners), (Listeners{&a, &c}));

  log.clear();
  b.onEvent = nullptr;
  TestBus oneListener;
  oneListener.AddListener(&a);
  a.onEvent = [&](QORNEvent&) {
    oneListener.RemoveListener(&a);
    oneListener.AddListener(&b);
  };
  oneListener.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e"}));
  EXPECT_EQ(TestBus::ListenersOf(oneListener), (Listeners{&b}));
}

// The outer and the inner delivery both stand on A's node when A removes
// itself.
TEST_F(EventBus, SelfRemovalInsideANestedDeliveryLetsBothGoOn) {
  PlainEvent inner("inner", QORM_LEVEL_INFO);
  a.onEvent = [&](QORNEvent& received) {
    if (received.IsA("e")) {
      QORNEventBus::Fire(inner);
    } else {
      Original().RemoveListener(&a);
    }
  };
  AddAll(Original(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "A:inner", "B:inner", "C:inner", "B:e", "C:e"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&b, &c}));
}

TEST_F(EventBus, ListenerRemovedInsideANestedDeliveryMissesTheOuterEvent) {
  PlainEvent inner("inner", QORM_LEVEL_INFO);
  a.onEvent = [&](QORNEvent& received) {
    if (received.IsA("e")) QORNEventBus::Fire(inner);
  };
  b.onEvent = [&](QORNEvent& received) {
    if (received.IsA("inner")) Original().RemoveListener(&b);
  };
  AddAll(Original(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "A:inner", "B:inner", "C:inner", "C:e"}));
}

// The last listener fires from the outer delivery, then removes itself and
// adds a new one from the inner: both deliveries reach the new listener.
TEST_F(EventBus, ListenerAddedByTheLastInsideANestedDeliveryReceivesBoth) {
  PlainEvent inner("inner", QORM_LEVEL_INFO);
  c.onEvent = [&](QORNEvent& received) {
    if (received.IsA("e")) {
      QORNEventBus::Fire(inner);
    } else {
      Original().RemoveListener(&c);
      Original().AddListener(&d);
    }
  };
  AddAll(Original(), {&a, &b, &c});
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e", "A:inner", "B:inner", "C:inner",
                      "D:inner", "D:e"}));
}

TEST_F(EventBus, SelfRemovalThroughRemoveFirstNodeLetsDeliveryGoOn) {
  TestBus bus;
  AddAll(bus, {&a, &b, &c});
  a.onEvent = [&](QORNEvent&) { bus.RemoveFirstNode(); };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&b, &c}));
}

// A derived bus unlinks the node itself and then frees it with RemoveNode.
TEST_F(EventBus, SelfRemovalThroughRemoveNodeLetsDeliveryGoOn) {
  TestBus bus;
  AddAll(bus, {&a, &b, &c});
  TestBus::EventListenerList* freed = nullptr;
  b.onEvent = [&](QORNEvent&) {
    TestBus::EventListenerList* before = bus.FirstNode();
    freed = before->next;
    before->next = freed->next;
    bus.RemoveNode(freed);
  };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
  EXPECT_EQ(freed, nullptr);
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &c}));

  // As the first node.
  log.clear();
  b.onEvent = nullptr;
  a.onEvent = [&](QORNEvent&) {
    freed = bus.FirstNode();
    bus.FirstNode() = freed->next;
    bus.RemoveNode(freed);
  };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "C:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&c}));
}

// A derived bus relinks its list past several nodes, the delivering one
// among them, and then frees them with RemoveNode, in either order: the
// delivery goes on with the node that now follows the link it came through.
TEST_F(EventBus, DeliveryGoesOnAfterADerivedBusRelinksPastSeveralNodes) {
  Probe e{"E", log};
  Probe* const probes[] = {&a, &b, &c, &d, &e};
  struct Case {
    int remover;
    int before;  // the node whose link is relinked; -1 for the first-node link
    int after;   // the node that link then points at
    std::vector<int> freed;
    Log expected;
  };
  const Case cases[] = {
      {1, 0, 3, {1, 2}, {"A:e", "B:e", "D:e", "E:e"}},
      {1, 0, 3, {2, 1}, {"A:e", "B:e", "D:e", "E:e"}},
      {1, -1, 2, {0, 1}, {"A:e", "B:e", "C:e", "D:e", "E:e"}},
      {1, -1, 2, {1, 0}, {"A:e", "B:e", "C:e", "D:e", "E:e"}},
      {2, 0, 4, {1, 2, 3}, {"A:e", "B:e", "C:e", "E:e"}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(Row(testCase.remover, "frees", testCase.freed));
    TestBus bus;
    AddAll(bus, {&a, &b, &c, &d, &e});
    const auto nodes = TestBus::NodesOf(bus);
    OnlyReacts(probes, testCase.remover, [&](QORNEvent&) {
      TestBus::EventListenerList*& link =
          testCase.before < 0
              ? bus.FirstNode()
              : nodes[static_cast<std::size_t>(testCase.before)]->next;
      link = nodes[static_cast<std::size_t>(testCase.after)];
      for (int index : testCase.freed) {
        TestBus::EventListenerList* freed =
            nodes[static_cast<std::size_t>(index)];
        bus.RemoveNode(freed);
        EXPECT_EQ(freed, nullptr);
      }
    });

    bus.Send(event);
    EXPECT_EQ(log, testCase.expected);
  }
}

// The delivering node is freed while still linked, and then the derived bus
// relinks past its predecessor too and frees that one. The delivery goes on
// with what followed the two, and reaches a listener appended meanwhile.
TEST_F(EventBus, NodeFreedBeforeARelinkPastItsPredecessorGoesOnAfterBoth) {
  Probe e{"E", log};
  TestBus bus;
  AddAll(bus, {&a, &b, &c, &d});
  c.onEvent = [&](QORNEvent&) {
    TestBus::EventListenerList* first = bus.FirstNode();
    TestBus::EventListenerList* before = first->next;
    TestBus::EventListenerList* own = before->next;
    TestBus::EventListenerList* after = own->next;
    bus.RemoveNode(own);  // still linked from B's node
    first->next = after;  // past B and C at once
    bus.RemoveNode(before);
    bus.AddListener(&e);
  };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e", "D:e", "E:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &d, &e}));
}

// A derived bus moves the delivering node from the front to the end, and the
// listener then removes itself: the delivery moved with its node, so it ends
// there, and the listeners it passed over do not receive the event.
TEST_F(EventBus, MovingTheDeliveringNodeMovesTheDelivery) {
  TestBus bus;
  AddAll(bus, {&a, &b, &c});
  a.onEvent = [&](QORNEvent&) {
    TestBus::EventListenerList* own = bus.FirstNode();
    bus.FirstNode() = own->next;
    own->next->next->next = own;  // C's next
    own->next = nullptr;
    bus.RemoveListener(&a);
  };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&b, &c}));
}

TEST_F(EventBus, ListenerAddedAfterTheLastRemovesItselfThroughRemoveNode) {
  TestBus bus;
  AddAll(bus, {&a, &b});
  b.onEvent = [&](QORNEvent&) {
    TestBus::EventListenerList* own = bus.FirstNode()->next;
    bus.FirstNode()->next = nullptr;
    bus.RemoveNode(own);
    bus.AddListener(&c);
  };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &c}));
}

TEST_F(EventBus, AssigningToTheDeliveringBusEndsTheDeliveryAfterTheListener) {
  TestBus bus;
  TestBus source;
  AddAll(bus, {&a, &b});
  source.AddListener(&c);
  a.onEvent = [&](QORNEvent&) { bus = source; };
  bus.Send(event);
  EXPECT_EQ(log, (Log{"A:e"}));
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&c}));
}

TEST_F(EventBus, DestroyingTheDeliveringBusEndsTheDeliveryAfterTheListener) {
  TestBus* bus = new TestBus;
  AddAll(*bus, {&a, &b, &c});
  QORNEventBus::RegisterEventBus(bus);
  b.onEvent = [&](QORNEvent&) { delete bus; };
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e"}));
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &Original());
}

TEST_F(EventBus, FireRunsTheSendOfADerivedCurrentBus) {
  SendCountingBus bus;
  bus.AddListener(&a);
  QORNEventBus::RegisterEventBus(&bus);
  QORNEventBus::Fire(event);
  EXPECT_EQ(bus.sends, 1);
  EXPECT_EQ(log, (Log{"A:e"}));
}

TEST_F(EventBus, RegisterEventBusOffersTheCurrentListenersAndSwitches) {
  AddAll(Original(), {&a, &b});
  AddLoggingBus replacement;
  replacement.AddListener(&b);
  replacement.offered.clear();

  QORNEventBus::RegisterEventBus(&replacement);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &replacement);
  EXPECT_EQ(replacement.offered, (Listeners{&a, &b}));
  EXPECT_EQ(TestBus::ListenersOf(replacement), (Listeners{&b, &a}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b}));

  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"B:e", "A:e"}));
}

// With the library's own AddListener the new bus is appended to directly:
// the same order and the same one-place rule as through AddListener, and a
// delivery on the new bus that stands at its end goes on with the copies.
TEST_F(EventBus, RegisterEventBusAppendsToABusWithTheLibrarysAddListener) {
  AddAll(Original(), {&a, &b, &c});
  TestBus replacement;
  AddAll(replacement, {&d, &b});
  // B, the last listener, switches buses while the new one delivers to it.
  b.onEvent = [&replacement](QORNEvent& /*event*/) {
    QORNEventBus::RegisterEventBus(&replacement);
  };

  replacement.Send(event);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &replacement);
  EXPECT_EQ(TestBus::ListenersOf(replacement), (Listeners{&d, &b, &a, &c}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b, &c}));
  EXPECT_EQ(log, (Log{"D:e", "B:e", "A:e", "C:e"}));
  b.onEvent = nullptr;
}

TEST_F(EventBus, RegisterEventBusIgnoresNullAndTheCurrentBus) {
  Original().AddListener(&a);
  AddLoggingBus replacement;
  QORNEventBus::RegisterEventBus(&replacement);
  replacement.offered.clear();

  QORNEventBus::RegisterEventBus(nullptr);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &replacement);
  QORNEventBus::RegisterEventBus(&replacement);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &replacement);
  EXPECT_TRUE(replacement.offered.empty());
  EXPECT_EQ(TestBus::ListenersOf(replacement), (Listeners{&a}));
}

// Registering the original bus itself copies the listeners of the bus in use
// into it, which UseOriginalBus does not.
TEST_F(EventBus, RegisteringTheOriginalBusCopiesIntoIt) {
  TestBus replacement;
  QORNEventBus::RegisterEventBus(&replacement);
  replacement.AddListener(&c);

  QORNEventBus::RegisterEventBus(&Original());
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &Original());
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&c}));
}

TEST_F(EventBus, UseOriginalBusSwitchesBackWithoutCopying) {
  AddAll(Original(), {&a, &b});
  TestBus replacement;
  QORNEventBus::RegisterEventBus(&replacement);
  replacement.AddListener(&d);

  QORNEventBus::UseOriginalBus();
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &Original());
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b}));
  EXPECT_EQ(TestBus::ListenersOf(replacement), (Listeners{&a, &b, &d}));
}

TEST_F(EventBus, DestroyingTheCurrentBusMakesTheOriginalCurrent) {
  TestBus other;
  {
    TestBus current;
    QORNEventBus::RegisterEventBus(&current);
    ASSERT_EQ(&QORNEventBus::GetEventBus(), &current);
  }
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &Original());

  Original().AddListener(&a);
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e"}));

  QORNEventBus::RegisterEventBus(&other);
  { TestBus notCurrent; }
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &other);
}

TEST_F(EventBus, AssignmentGivesTheTargetItsOwnNodesInOrder) {
  TestBus source;
  TestBus target;
  AddAll(source, {&a, &b});
  target.AddListener(&c);
  const auto sourceNodes = TestBus::NodesOf(source);
  const long liveBefore = heap::live.load();

  QORNEventBus& returned = (target = source);
  EXPECT_EQ(&returned, &target);
  EXPECT_EQ(TestBus::ListenersOf(target), (Listeners{&a, &b}));
  EXPECT_EQ(TestBus::ListenersOf(source), (Listeners{&a, &b}));
  EXPECT_EQ(TestBus::NodesOf(source), sourceNodes);
  for (const void* node : TestBus::NodesOf(target)) {
    EXPECT_NE(node, sourceNodes[0]);
    EXPECT_NE(node, sourceNodes[1]);
  }
  // Two nodes made, the former one freed.
  if (heap::kSeesLibraryAllocations) {
    EXPECT_EQ(heap::live.load(), liveBefore + 1);
  }

  // Each bus goes its own way afterwards.
  source.RemoveListener(&a);
  target.Send(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e"}));
}

TEST_F(EventBus, SelfAssignmentChangesNothing) {
  TestBus bus;
  AddAll(bus, {&a, &b});
  const auto nodes = TestBus::NodesOf(bus);
  QORNEventBus& target = bus;
  const QORNEventBus& source = bus;

  QORNEventBus& returned = (target = source);
  EXPECT_EQ(&returned, &bus);
  EXPECT_EQ(TestBus::NodesOf(bus), nodes);
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &b}));
}

TEST_F(EventBus, ExceptionFromAListenerEndsDeliveryAndReachesTheFirer) {
  bool throwing = true;
  b.onEvent = [&](QORNEvent&) {
    if (throwing) throw std::runtime_error("listener failed");
  };
  AddAll(Original(), {&a, &b, &c});
  QORNStartTaskEvent task("task", nullptr, QORM_LEVEL_ERROR);

  EXPECT_THROW(QORNEventBus::Fire(task), std::runtime_error);
  EXPECT_EQ(log, (Log{"A:task", "B:task"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b, &c}));
  int32_t clock = 0;
  int64_t time = 0;
  EXPECT_EQ(task.GetClock(clock), kPresent);
  EXPECT_EQ(task.GetTime(time), kPresent);

  // The aborted delivery left nothing behind: the next one, with a listener
  // removing itself, runs normally.
  log.clear();
  throwing = false;
  a.onEvent = [&](QORNEvent&) { Original().RemoveListener(&a); };
  QORNEventBus::Fire(event);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "C:e"}));
}

TEST_F(EventBus, RemoveFirstNodeTakesOutTheFirstListenerOnly) {
  TestBus bus;
  bus.RemoveFirstNode();
  EXPECT_EQ(bus.FirstNode(), nullptr);

  AddAll(bus, {&a, &b});
  bus.RemoveFirstNode();
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&b}));
  bus.Send(event);
  EXPECT_EQ(log, (Log{"B:e"}));
}

TEST_F(EventBus, ListenerCopyAndAssignmentLeaveRegistrationsAlone) {
  Counter registered;
  Counter other;
  Original().AddListener(&registered);

  Counter copy(registered);
  QORNEventListener& returned =
      (static_cast<QORNEventListener&>(registered) = other);
  EXPECT_EQ(&returned, &registered);
  QORNEventBus::Fire(event);

  EXPECT_EQ(registered.calls, 1);
  EXPECT_EQ(copy.calls, 0);
  EXPECT_EQ(other.calls, 0);
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&registered}));
}

TEST_F(EventBus, SendAndFireAllocateNothing) {
  if (!heap::kSeesLibraryAllocations) {
    GTEST_SKIP()
        << "the library allocates from its own runtime's heap here "
           "(a Windows DLL), which this executable's counters do not see";
  }
  Counter first;
  Counter second;
  Counter third;
  AddAll(Original(), {&first, &second, &third});
  SendCountingBus derived;
  AddAll(derived, {&first, &second});
  PlainEvent untimed("untimed", QORM_LEVEL_INFO);
  QORNStartTaskEvent timed("timed", "id", QORM_LEVEL_INFO);

  // An allocation would also fail, and its bad_alloc end the test.
  long allocations = heap::allocations.load();
  heap::FailAllocation(1);
  QORNEventBus::Fire(untimed);
  QORNEventBus::Fire(timed);
  Original().Send(untimed);
  Original().Send(timed);
  derived.Send(timed);
  EXPECT_FALSE(heap::Disarm());
  EXPECT_EQ(heap::allocations.load(), allocations);

  // Registering copies listeners, which may allocate; firing on the derived
  // bus afterwards may not.
  QORNEventBus::RegisterEventBus(&derived);
  allocations = heap::allocations.load();
  QORNEventBus::Fire(untimed);
  QORNEventBus::Fire(timed);
  EXPECT_EQ(heap::allocations.load(), allocations);
  QORNEventBus::UseOriginalBus();

  EXPECT_EQ(first.calls, 7);
  EXPECT_EQ(third.calls, 6);
  EXPECT_EQ(derived.sends, 3);
}

}  // namespace
