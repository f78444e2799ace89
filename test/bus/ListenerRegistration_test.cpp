// Tests of QORNListenerRegistration: a listener's place on a bus for the
// lifetime of an object, ended also from inside a delivery, moved, made on
// the current bus, and made for a listener that its bus already holds.
#include "QORMCommon/ListenerRegistration.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "QORMCommon/EventBus.h"
#include "support/OriginalBusTest.h"
#include "support/PlainEvent.h"
#include "support/Probe.h"
#include "support/TestBus.h"

namespace {

using Listeners = std::vector<QORNEventListener*>;
using qormtest::Log;
using qormtest::PlainEvent;
using qormtest::Probe;
using qormtest::TestBus;

static_assert(!std::is_copy_constructible<QORNListenerRegistration>::value,
              "a place on a bus is not copied");
static_assert(!std::is_copy_assignable<QORNListenerRegistration>::value,
              "a place on a bus is not copied");
static_assert(
    std::is_nothrow_move_constructible<QORNListenerRegistration>::value,
    "moves throw nothing");
static_assert(std::is_nothrow_move_assignable<QORNListenerRegistration>::value,
              "moves throw nothing");
static_assert(
    std::is_nothrow_default_constructible<QORNListenerRegistration>::value,
    "an empty registration costs nothing");

// Every test starts and ends with the original bus current and empty.
class ListenerRegistration : public qormtest::OriginalBusTest {
 protected:
  Log log;
  Probe a{"A", log};
  Probe b{"B", log};
  Probe c{"C", log};
  PlainEvent event{"e", QORM_LEVEL_INFO};
  TestBus bus;
};

TEST_F(ListenerRegistration, HoldsTheListenerOnItsBusForItsScope) {
  bus.AddListener(&a);
  {
    const QORNListenerRegistration registration(bus, b);
    EXPECT_TRUE(registration.IsActive());
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &b}));
    bus.Send(event);
    EXPECT_EQ(log, (Log{"A:e", "B:e"}));
  }
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
}

TEST_F(ListenerRegistration, DefaultHoldsNothing) {
  bus.AddListener(&a);
  {
    QORNListenerRegistration registration;
    EXPECT_FALSE(registration.IsActive());
    registration.Reset();
  }
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
}

// Once ended, a registration no longer speaks for the listener: the same
// listener added again by hand stays through a second Reset and the
// destructor.
TEST_F(ListenerRegistration, EndsOnceAndLeavesALaterAddAlone) {
  {
    QORNListenerRegistration registration(bus, a);
    registration.Reset();
    EXPECT_FALSE(registration.IsActive());
    EXPECT_EQ(TestBus::FirstNodeOf(bus), nullptr);

    bus.AddListener(&a);
    registration.Reset();
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
  }
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
}

// A listener that ends its own registration while it handles an event: the
// listeners after it still receive that event, it receives no later one.
// Both a Reset and a registration destroyed there, and for the last
// listener too, where the delivery has no node left to go on from.
TEST_F(ListenerRegistration, EndedInsideItsOwnDeliveryTheOthersStillReceive) {
  struct Case {
    const char* name;
    Probe* ending;
    bool destroy;
    Log afterFirst;
    Log afterSecond;
  };
  const Case cases[] = {
      {"first resets", &a, false, {"A:e", "B:e", "C:e"}, {"B:e", "C:e"}},
      {"middle destroyed", &b, true, {"A:e", "B:e", "C:e"}, {"A:e", "C:e"}},
      {"last resets", &c, false, {"A:e", "B:e", "C:e"}, {"A:e", "B:e"}},
      {"last destroyed", &c, true, {"A:e", "B:e", "C:e"}, {"A:e", "B:e"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    log.clear();
    std::unique_ptr<QORNListenerRegistration> registrations[3] = {
        std::unique_ptr<QORNListenerRegistration>(
            new QORNListenerRegistration(Original(), a)),
        std::unique_ptr<QORNListenerRegistration>(
            new QORNListenerRegistration(Original(), b)),
        std::unique_ptr<QORNListenerRegistration>(
            new QORNListenerRegistration(Original(), c))};
    Probe* const probes[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<QORNListenerRegistration>& own = registrations[i];
      const bool destroy = row.destroy;
      probes[i]->onEvent = nullptr;
      if (probes[i] != row.ending) continue;
      probes[i]->onEvent = [&own, destroy](QORNEvent& /*event*/) {
        if (destroy) {
          own.reset();
        } else {
          own->Reset();
        }
      };
    }

    QORNEventBus::Fire(event);
    EXPECT_EQ(log, row.afterFirst);
    log.clear();
    QORNEventBus::Fire(event);
    EXPECT_EQ(log, row.afterSecond);
  }
  for (Probe* probe : {&a, &b, &c}) probe->onEvent = nullptr;
}

// The listener owns its registration and destroys itself, registration and
// all, inside its HandleEvent: the bus never touches it again (under the
// sanitizers and valgrind, a touch would show).
TEST_F(ListenerRegistration, AListenerMayDestroyItselfWithItsRegistration) {
  class OneShot : public QORNEventListener {
   public:
    explicit OneShot(int& calls) : _calls(&calls), _registration(*this) {}
    void HandleEvent(QORNEvent& /*event*/) override {
      ++*_calls;
      delete this;
    }

   private:
    int* _calls;
    QORNListenerRegistration _registration;
  };
  Original().AddListener(&a);
  int calls = 0;
  new OneShot(calls);  // Owns itself until its first event.
  Original().AddListener(&b);

  QORNEventBus::Fire(event);
  QORNEventBus::Fire(event);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log, (Log{"A:e", "B:e", "A:e", "B:e"}));
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a, &b}));
}

TEST_F(ListenerRegistration, MoveConstructionHandsThePlaceOver) {
  QORNListenerRegistration source(bus, a);
  {
    QORNListenerRegistration target(std::move(source));
    EXPECT_TRUE(target.IsActive());
    EXPECT_FALSE(source.IsActive());  // NOLINT(bugprone-use-after-move)
    source.Reset();
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
  }
  EXPECT_EQ(TestBus::FirstNodeOf(bus), nullptr);
}

TEST_F(ListenerRegistration, MoveAssignmentEndsTheTargetsOwnPlaceFirst) {
  QORNListenerRegistration target(bus, a);
  {
    QORNListenerRegistration source(Original(), b);
    target = std::move(source);
    EXPECT_EQ(TestBus::FirstNodeOf(bus), nullptr);
    EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&b}));
    EXPECT_TRUE(target.IsActive());
    EXPECT_FALSE(source.IsActive());  // NOLINT(bugprone-use-after-move)
  }
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&b}));

  // An empty registration assigned ends the place and leaves nothing held.
  target = QORNListenerRegistration();
  EXPECT_FALSE(target.IsActive());
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
}

TEST_F(ListenerRegistration, SelfMoveAssignmentKeepsThePlace) {
  QORNListenerRegistration registration(bus, a);
  QORNListenerRegistration& same = registration;
  registration = std::move(same);
  EXPECT_TRUE(registration.IsActive());
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
}

// The listener form is made on the bus current at construction. The copy
// that RegisterEventBus makes of it in the new bus is the registration's
// too, and leaves with it; a registration made on the new bus is on that
// bus alone.
TEST_F(ListenerRegistration, CurrentBusFormFollowsItsCopyIntoTheNextBus) {
  {
    QORNListenerRegistration onOriginal(a);
    QORNEventBus::RegisterEventBus(&bus);
    QORNListenerRegistration onReplacement(b);
    EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a}));
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a, &b}));

    QORNEventBus::UseOriginalBus();
    onOriginal.Reset();
    EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&b}));
  }
  EXPECT_EQ(TestBus::FirstNodeOf(bus), nullptr);
}

// A bus whose AddListener is the host's code: RegisterEventBus copies
// through it, one listener at a time.
class AddingBus : public TestBus {
 public:
  void AddListener(QORNEventListener* listener) override {
    ++offered;
    TestBus::AddListener(listener);
    if (onAdd) onAdd(listener);
  }
  int offered = 0;
  std::function<void(QORNEventListener*)> onAdd;
};

// Ending removes the registration's place and the copies RegisterEventBus
// made of it, copies of copies too, with the library's AddListener and with
// a derived bus's. What the host added by hand, and the place on a bus that
// held the listener already, stay.
template <typename Bus>
void EndsEveryCopyOfItsPlaces() {
  Log log;
  Probe a{"A", log};
  Probe b{"B", log};
  Probe c{"C", log};
  QORNEventBus& original = TestBus::Original();
  Bus h1;
  Bus h2;
  h2.AddListener(&c);
  {
    QORNListenerRegistration place(a);
    original.AddListener(&b);
    QORNEventBus::RegisterEventBus(&h1);
    QORNEventBus::RegisterEventBus(&h2);
    h2.AddListener(&a);  // held already: changes nothing
    EXPECT_EQ(TestBus::ListenersOf(h1), (Listeners{&a, &b}));
    EXPECT_EQ(TestBus::ListenersOf(h2), (Listeners{&c, &a, &b}));
    // The copy in H2 holds a registration's place: one made there now
    // holds nothing.
    EXPECT_FALSE(QORNListenerRegistration(h2, a).IsActive());
    EXPECT_TRUE(place.IsActive());
  }
  EXPECT_EQ(TestBus::ListenersOf(original), (Listeners{&b}));
  EXPECT_EQ(TestBus::ListenersOf(h1), (Listeners{&b}));
  EXPECT_EQ(TestBus::ListenersOf(h2), (Listeners{&c, &b}));
  QORNEventBus::UseOriginalBus();
  original.RemoveListener(&b);
}

TEST_F(ListenerRegistration, EndsEveryCopyOfItsPlaces) {
  {
    SCOPED_TRACE("the library's AddListener");
    EndsEveryCopyOfItsPlaces<TestBus>();
  }
  {
    SCOPED_TRACE("a derived bus's AddListener");
    EndsEveryCopyOfItsPlaces<AddingBus>();
  }
}

// A copy is the registration's only if RegisterEventBus made it: H1 held
// the listener already, so neither that place nor its copy in H2 is.
TEST_F(ListenerRegistration, APlaceTheNewBusHeldAlreadyIsNotACopy) {
  TestBus h1;
  TestBus h2;
  h1.AddListener(&a);
  {
    QORNListenerRegistration place(a);
    QORNEventBus::RegisterEventBus(&h1);
    QORNEventBus::RegisterEventBus(&h2);
  }
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
  EXPECT_EQ(TestBus::ListenersOf(h1), (Listeners{&a}));
  EXPECT_EQ(TestBus::ListenersOf(h2), (Listeners{&a}));
}

// A place whose node the bus freed otherwise is no longer the
// registration's: the listener added there again by hand stays.
TEST_F(ListenerRegistration, APlaceFreedOtherwiseIsNoLongerItsOwn) {
  struct Way {
    const char* name;
    void (*free)(TestBus& bus);
  };
  const Way ways[] = {
      {"RemoveListener",
       [](TestBus& target) {
         target.RemoveListener(TestBus::ListenersOf(target).front());
       }},
      {"RemoveFirstNode", [](TestBus& target) { target.RemoveFirstNode(); }},
      {"RemoveNode",
       [](TestBus& target) {
         TestBus::EventListenerList* node = target.FirstNode();
         target.FirstNode() = node->next;
         target.RemoveNode(node);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    QORNListenerRegistration place(bus, a);
    way.free(bus);
    EXPECT_FALSE(place.IsActive());
    bus.AddListener(&a);
    place.Reset();
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
    bus.RemoveListener(&a);
  }
}

// A bus destroyed or assigned to takes the registration's places with it:
// the registration ends without touching it (under the sanitizers and
// valgrind a touch of the freed bus would show), and the listener that the
// assignment copied in is the host's.
TEST_F(ListenerRegistration, ABusThatEndsFirstTakesItsPlacesAlong) {
  {
    auto doomed = std::unique_ptr<TestBus>(new TestBus());
    QORNListenerRegistration place(*doomed, a);
    QORNListenerRegistration onOriginal(Original(), b);
    QORNEventBus::RegisterEventBus(doomed.get());
    doomed.reset();
    EXPECT_TRUE(onOriginal.IsActive());
    EXPECT_FALSE(place.IsActive());
  }
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);

  TestBus source;
  source.AddListener(&a);
  QORNListenerRegistration place(bus, a);
  static_cast<QORNEventBus&>(bus) = source;
  EXPECT_FALSE(place.IsActive());
  place.Reset();
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
}

// The derived bus's AddListener ends the registration while RegisterEventBus
// copies through it: the copy already made ends too (the host may delete the
// listener right after ending its registration), and the ended registration
// is not touched again.
TEST_F(ListenerRegistration, EndedWhileItsListenerIsCopied) {
  AddingBus next;
  std::unique_ptr<QORNListenerRegistration> place(
      new QORNListenerRegistration(a));
  Original().AddListener(&b);
  next.onAdd = [&place](QORNEventListener* /*listener*/) { place.reset(); };
  QORNEventBus::RegisterEventBus(&next);
  EXPECT_EQ(next.offered, 2);
  EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&b}));
  EXPECT_EQ(TestBus::ListenersOf(next), (Listeners{&b}));
}

// Many registrations, each with copies on two more buses (one copied into
// directly, one through a derived AddListener), ended in a scrambled order
// among listeners added by hand: after each end, every bus holds exactly the
// hand-added listeners and those of the registrations still active, in the
// order they were added. Places by the thousand, so that the library's
// table of places grows, collides and closes its gaps.
TEST_F(ListenerRegistration, ManyRegistrationsEachEndTheirOwnPlaces) {
  constexpr int kCount = 600;
  std::vector<Probe> probes;
  probes.reserve(kCount);
  for (int i = 0; i < kCount; ++i) probes.emplace_back("P", log);
  std::vector<std::unique_ptr<QORNListenerRegistration>> places(kCount);
  std::vector<bool> byHand(kCount);
  for (int i = 0; i < kCount; ++i) {
    byHand[static_cast<std::size_t>(i)] = i % 7 == 0;
    if (byHand[static_cast<std::size_t>(i)]) {
      Original().AddListener(&probes[static_cast<std::size_t>(i)]);
    } else {
      places[static_cast<std::size_t>(i)].reset(
          new QORNListenerRegistration(probes[static_cast<std::size_t>(i)]));
    }
  }
  TestBus h1;
  AddingBus h2;
  QORNEventBus::RegisterEventBus(&h1);
  QORNEventBus::RegisterEventBus(&h2);
  QORNEventBus::UseOriginalBus();

  std::vector<bool> left(kCount, true);
  const auto expected = [&] {
    Listeners listeners;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      if (left[i]) listeners.push_back(&probes[i]);
    }
    return listeners;
  };
  // Every 13th index in turn, round the ring (13 and kCount are coprime).
  for (int step = 0; step < kCount; ++step) {
    const std::size_t i = static_cast<std::size_t>(step * 13 % kCount);
    if (byHand[i]) continue;
    places[i].reset();
    left[i] = false;
    if (step % 50 != 0) continue;
    SCOPED_TRACE(step);
    ASSERT_EQ(TestBus::ListenersOf(Original()), expected());
    ASSERT_EQ(TestBus::ListenersOf(h1), expected());
    ASSERT_EQ(TestBus::ListenersOf(h2), expected());
  }
  EXPECT_EQ(TestBus::ListenersOf(h1), expected());
  EXPECT_EQ(TestBus::ListenersOf(h2), expected());
  EXPECT_EQ(expected().size(), static_cast<std::size_t>((kCount + 6) / 7));
}

// The bus ignores a second add of one listener, so a second registration of
// it holds nothing; the listener leaves when the one that added it ends. The
// same for a listener added by hand, which a registration then never removes.
TEST_F(ListenerRegistration, ASecondRegistrationOfAHeldListenerHoldsNothing) {
  bus.AddListener(&c);
  {
    QORNListenerRegistration first(bus, a);
    QORNListenerRegistration second(bus, a);
    QORNListenerRegistration byHand(bus, c);
    EXPECT_TRUE(first.IsActive());
    EXPECT_FALSE(second.IsActive());
    EXPECT_FALSE(byHand.IsActive());

    second.Reset();
    byHand.Reset();
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&c, &a}));
    bus.Send(event);
    EXPECT_EQ(log, (Log{"C:e", "A:e"}));

    second = std::move(first);
    EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&c, &a}));
  }
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&c}));
}

// One listener on two buses has a place on each, ended separately.
TEST_F(ListenerRegistration, OneListenerOnTwoBusesHasAPlaceOnEach) {
  QORNListenerRegistration onBus(bus, a);
  {
    const QORNListenerRegistration onOriginal(Original(), a);
    EXPECT_TRUE(onOriginal.IsActive());
    EXPECT_EQ(TestBus::ListenersOf(Original()), (Listeners{&a}));
  }
  EXPECT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
  EXPECT_EQ(TestBus::ListenersOf(bus), (Listeners{&a}));
}

}  // namespace
