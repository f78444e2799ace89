// Every allocating operation of the library, run once for each allocation it
// makes with exactly that allocation failing.
//
// This executable links the counting, failing heap (support/CountingHeap.h),
// which replaces the global operator new and delete. The library allocates
// through them too, so the heap sees its blocks and the failure injection
// reaches its code. Each failure point checks three things:
// std::bad_alloc reaches the caller, every block allocated is freed once the
// objects involved are destroyed, and the objects are left in the state the
// headers promise for a failed allocation.
#include <gtest/gtest.h>

#include <QORMCommon/QORMCommon.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "support/CountingHeap.h"
#include "support/PlainEvent.h"
#include "support/ScopedListener.h"
#include "support/TestBus.h"

namespace {

namespace heap = qormtest::heap;
using qormtest::PlainEvent;
using qormtest::ScopedListener;
using qormtest::TestBus;

// --- Running an operation at each of its failure points ----------------------

long totalFailurePoints = 0;

// Builds a fresh State, makes allocation k of `op(state)` fail, and hands the
// state to `check(state, failed)` before destroying it; for k = 1, 2, ...
// until op makes fewer than k allocations. The State's own construction and
// destruction are outside the injection but inside the block balance.
template <typename State, typename Op, typename Check>
void ForEachFailurePoint(Op op, Check check) {
  long points = 0;
  for (long k = 1;; ++k) {
    ASSERT_LT(k, 10000) << "the operation keeps allocating";
    const long before = heap::live.load();
    bool threw = false;
    bool injected = false;
    {
      State state;
      heap::FailAllocation(k);
      try {
        op(state);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      injected = heap::Disarm();
      EXPECT_EQ(threw, injected)
          << (injected ? "the failed allocation was swallowed"
                       : "bad_alloc without a failure")
          << " at allocation " << k;
      check(state, threw);
    }
    EXPECT_EQ(heap::live.load(), before)
        << "blocks leaked with allocation " << k << " failing";
    if (!injected) break;
    ++points;
  }
  totalFailurePoints += points;
  std::printf("[ failpoints ] %s: %ld\n",
              ::testing::UnitTest::GetInstance()->current_test_info()->name(),
              points);
}

class FailurePointTotal : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("[ failpoints ] allocation failure points exercised: %ld\n",
                totalFailurePoints);
  }
};

const auto* const failurePointTotal =
    ::testing::AddGlobalTestEnvironment(new FailurePointTotal);

// --- Fixtures ----------------------------------------------------------------

// A task event whose protected text setters the tests can reach.
class ExposedTaskEvent : public QORNStartTaskEvent {
 public:
  ExposedTaskEvent() : QORNStartTaskEvent("Load", "task-7", QORM_LEVEL_INFO) {}
  using QORNTaskEvent::SetTaskIdentifier;
  using QORNTaskEvent::SetTaskName;
};

class NullListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override { ++calls; }
  int calls = 0;
};

// Keeps a clone of what it receives and accepts every mapping, so that an
// allocation inside the delivery can fail too.
class CloningListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    if (auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(&event)) {
      end->SetMappingSuccess(true);
    }
    kept.reset(event.Clone());
  }
  std::unique_ptr<QORNEvent> kept;
};

void SetIds(QORNIdentifiers& list, uint64_t first) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    list.Set(i,
             QORNIdentifier(first + static_cast<uint64_t>(i), "Part", "rep"));
  }
}

std::vector<uint64_t> Ids(QORNIdentifiers& list) {
  std::vector<uint64_t> ids;
  for (int32_t i = 0; i < list.GetCount(); ++i) ids.push_back(list.Get(i)._id);
  return ids;
}

// --- Events ------------------------------------------------------------------

TEST(QORNEventOutOfMemory, ConstructionThrowsAndFreesEverything) {
  struct State {
    std::optional<PlainEvent> event;
  };
  ForEachFailurePoint<State>(
      [](State& s) { s.event.emplace("Load", QORM_LEVEL_INFO); },
      [](State& s, bool failed) {
        if (!failed) {
          EXPECT_STREQ(s.event->GetEventName(), "Load");
        }
      });
}

TEST(QORNEventOutOfMemory, SetEventNameKeepsTheOldName) {
  struct State {
    PlainEvent event{"Loading", QORM_LEVEL_INFO};
  };
  // A new text, and a pointer into the current name.
  ForEachFailurePoint<State>([](State& s) { s.event.SetEventName("Save"); },
                             [](State& s, bool failed) {
                               EXPECT_STREQ(s.event.GetEventName(),
                                            failed ? "Loading" : "Save");
                             });
  ForEachFailurePoint<State>(
      [](State& s) { s.event.SetEventName(s.event.GetEventName() + 3); },
      [](State& s, bool failed) {
        EXPECT_STREQ(s.event.GetEventName(), failed ? "Loading" : "ding");
      });
}

TEST(QORNTaskEventOutOfMemory, TaskTextSettersKeepTheOldText) {
  struct State {
    ExposedTaskEvent event;
  };
  ForEachFailurePoint<State>(
      [](State& s) { s.event.SetTaskIdentifier("task-8"); },
      [](State& s, bool failed) {
        const char* id = nullptr;
        ASSERT_EQ(s.event.GetTaskIdentifier(id), 0u);
        EXPECT_STREQ(id, failed ? "task-7" : "task-8");
      });
  // The task name has no getter: this checks the exception and the balance.
  ForEachFailurePoint<State>(
      [](State& s) { s.event.SetTaskName("Save"); },
      [](State& s, bool) { EXPECT_STREQ(s.event.GetEventName(), "Load"); });
}

TEST(TaskEventsOutOfMemory, ConstructorsThrowAndFreeWhatTheyCopied) {
  struct Start {
    std::optional<QORNStartTaskEvent> event;
  };
  ForEachFailurePoint<Start>(
      [](Start& s) { s.event.emplace("Load", "task-7", QORM_LEVEL_INFO); },
      [](Start& s, bool failed) {
        if (failed) return;
        const char* id = nullptr;
        EXPECT_EQ(s.event->GetTaskIdentifier(id), 0u);
        EXPECT_STREQ(id, "task-7");
      });

  struct End {
    std::optional<QORNEndTaskEvent> event;
  };
  ForEachFailurePoint<End>(
      [](End& s) {
        s.event.emplace(QORNResult(0), "Load", "task-7", QORM_LEVEL_INFO, true);
      },
      [](End& s, bool failed) {
        if (!failed) {
          EXPECT_TRUE(s.event->GetEndTaskResult().IsOk());
        }
      });

  struct Stage {
    std::optional<QORNConversionStageEvent> event;
  };
  ForEachFailurePoint<Stage>(
      [](Stage& s) { s.event.emplace("Part", 12, 50.0, true); },
      [](Stage& s, bool failed) {
        if (!failed) {
          EXPECT_STREQ(s.event->GetEntityType(), "Part");
        }
      });

  struct StartTranslate {
    std::optional<QORNStartTranslateEntityEvent> event;
  };
  ForEachFailurePoint<StartTranslate>(
      [](StartTranslate& s) {
        s.event.emplace("Part", "rep", 3, QORM_LEVEL_VERBOSE);
      },
      [](StartTranslate& s, bool failed) {
        if (!failed) {
          EXPECT_TRUE(s.event->IsA("QORNStartTranslateEntityEvent"));
        }
      });
}

// --- Clone of every event class ----------------------------------------------

// Clones `State::original` at each failure point: the original keeps its
// name, and a clone that succeeded is the most derived class with texts of
// its own and the same values (State::Same checks the class's own fields).
template <typename State>
void CloneAtEveryFailurePoint() {
  ForEachFailurePoint<State>(
      [](State& s) { s.clone.reset(s.original.Clone()); },
      [](State& s, bool failed) {
        const char* name = s.original.GetEventName();
        ASSERT_NE(name, nullptr);
        if (failed) {
          EXPECT_EQ(s.clone, nullptr);
          return;
        }
        auto* copy = dynamic_cast<decltype(&s.original)>(s.clone.get());
        ASSERT_NE(copy, nullptr)
            << "the clone is not of the most derived class";
        EXPECT_STREQ(copy->GetEventName(), name);
        EXPECT_NE(copy->GetEventName(), name) << "the clone shares the name";
        int32_t clock = 0;
        EXPECT_EQ(copy->GetClock(clock), 0u);
        EXPECT_EQ(clock, 1234);
        State::Same(s.original, *copy);
      });
}

template <typename Event>
struct CloneState {
  template <typename... Args>
  explicit CloneState(Args&&... args) : original(std::forward<Args>(args)...) {
    original.SetClock(1234);
  }
  Event original;
  std::unique_ptr<QORNEvent> clone;
};

TEST(EventCloneOutOfMemory, EveryEventClassThrowsAndKeepsTheOriginal) {
  struct Plain : CloneState<PlainEvent> {
    Plain() : CloneState("Plain", QORM_LEVEL_DEBUG) {}
    static void Same(PlainEvent& a, PlainEvent& b) {
      EXPECT_EQ(a.GetLevel(), b.GetLevel());
    }
  };
  struct Start : CloneState<QORNStartTaskEvent> {
    Start() : CloneState("Load", "task-7", QORM_LEVEL_INFO) {}
    static void Same(QORNStartTaskEvent&, QORNStartTaskEvent& b) {
      const char* id = nullptr;
      EXPECT_EQ(b.GetTaskIdentifier(id), 0u);
      EXPECT_STREQ(id, "task-7");
    }
  };
  struct End : CloneState<QORNEndTaskEvent> {
    End()
        : CloneState(QORNResult(5), "Load", "task-7", QORM_LEVEL_ERROR, true) {}
    static void Same(QORNEndTaskEvent&, QORNEndTaskEvent& b) {
      EXPECT_EQ(b.GetEndTaskResult().GetResult(), 5);
    }
  };
  struct Stage : CloneState<QORNConversionStageEvent> {
    Stage() : CloneState("Part", 12, 50.0, true) {}
    static void Same(QORNConversionStageEvent& a, QORNConversionStageEvent& b) {
      EXPECT_STREQ(b.GetEntityType(), "Part");
      EXPECT_NE(b.GetEntityType(), a.GetEntityType());
      EXPECT_EQ(b.GetEntityCount(), 12);
    }
  };
  struct StartTranslate : CloneState<QORNStartTranslateEntityEvent> {
    StartTranslate() : CloneState("Part", "rep", 3, QORM_LEVEL_VERBOSE) {}
    static void Same(QORNStartTranslateEntityEvent& a,
                     QORNStartTranslateEntityEvent& b) {
      EXPECT_EQ(b.GetEntityType(), a.GetEntityType());
      EXPECT_EQ(b.GetEntityNumber(), 3);
    }
  };
  struct EndTranslate : CloneState<QORNEndTranslateEntityEvent> {
    EndTranslate()
        : CloneState(QORNResult(0), QORNIdentifier(1, "Part", "src"),
                     Targets()) {
      original.SetMappingSuccess(true);
    }
    static QORNIdentifiers& Targets() {
      static QORNIdentifiers targets(3);
      SetIds(targets, 20);
      return targets;
    }
    static void Same(QORNEndTranslateEntityEvent&,
                     QORNEndTranslateEntityEvent& b) {
      EXPECT_TRUE(b.IsMappingSuccess());
      QORNIdentifier source;
      QORNIdentifiers targets;
      ASSERT_TRUE(b.GetTranslationMapping(source, targets).IsOk());
      EXPECT_EQ(source._id, 1u);
      EXPECT_EQ(Ids(targets), (std::vector<uint64_t>{20, 21, 22}));
    }
  };
  // The static target list lives outside every balance.
  EndTranslate::Targets();

  CloneAtEveryFailurePoint<Plain>();
  CloneAtEveryFailurePoint<Start>();
  CloneAtEveryFailurePoint<End>();
  CloneAtEveryFailurePoint<Stage>();
  CloneAtEveryFailurePoint<StartTranslate>();
  CloneAtEveryFailurePoint<EndTranslate>();
}

// --- Bus ---------------------------------------------------------------------

TEST(QORNEventBusOutOfMemory, AddListenerLeavesTheListUnchanged) {
  struct State {
    State() {
      bus.AddListener(&a);
      bus.AddListener(&b);
    }
    NullListener a, b, c;
    TestBus bus;
  };
  ForEachFailurePoint<State>(
      [](State& s) { s.bus.AddListener(&s.c); },
      [](State& s, bool failed) {
        using List = std::vector<QORNEventListener*>;
        EXPECT_EQ(TestBus::ListenersOf(s.bus),
                  failed ? (List{&s.a, &s.b}) : (List{&s.a, &s.b, &s.c}));
      });
}

TEST(QORNEventBusOutOfMemory, RegisterEventBusLeavesTheCurrentBus) {
  // The original bus holds A, B, C; the new bus already holds B.
  struct State {
    State() : onA(&a), onB(&b), onC(&c) { bus.AddListener(&b); }
    ~State() { QORNEventBus::UseOriginalBus(); }
    NullListener a, b, c;
    ScopedListener onA, onB, onC;
    TestBus bus;
    QORNEventBus* original = &QORNEventBus::GetEventBus();
  };
  ForEachFailurePoint<State>(
      [](State& s) { QORNEventBus::RegisterEventBus(&s.bus); },
      [](State& s, bool failed) {
        using List = std::vector<QORNEventListener*>;
        const List all{&s.b, &s.a, &s.c};
        const List copied = TestBus::ListenersOf(s.bus);
        if (failed) {
          EXPECT_EQ(&QORNEventBus::GetEventBus(), s.original);
          // The new bus keeps what was copied into it before the failure.
          ASSERT_LT(copied.size(), all.size());
          EXPECT_EQ(copied,
                    List(all.begin(),
                         all.begin() + static_cast<long>(copied.size())));
        } else {
          EXPECT_EQ(&QORNEventBus::GetEventBus(), &s.bus);
          EXPECT_EQ(copied, all);
        }
        // The original bus keeps its list either way.
        QORNEventBus::UseOriginalBus();
        PlainEvent event("Probe", QORM_LEVEL_INFO);
        QORNEventBus::Fire(event);
        EXPECT_EQ(s.a.calls + s.b.calls + s.c.calls, 3);
      });
}

TEST(QORNEventBusOutOfMemory, AssignmentLeavesTheTargetUnchanged) {
  struct State {
    State() {
      target.AddListener(&a);
      for (auto* listener : {&b, &c, &d}) source.AddListener(listener);
    }
    NullListener a, b, c, d;
    TestBus target, source;
  };
  ForEachFailurePoint<State>(
      [](State& s) { static_cast<QORNEventBus&>(s.target) = s.source; },
      [](State& s, bool failed) {
        using List = std::vector<QORNEventListener*>;
        const List fromSource{&s.b, &s.c, &s.d};
        EXPECT_EQ(TestBus::ListenersOf(s.target),
                  failed ? List{&s.a} : fromSource);
        EXPECT_EQ(TestBus::ListenersOf(s.source), fromSource);
      });
}

// A listener that frees the eleven nodes after its own through RemoveNode,
// relinked past first: the ninth needs room in the delivery's record. When
// that fails the node is neither freed nor changed, so the listener can link
// the nodes it still holds back in before the exception ends the delivery.
// Every way of taking listeners out, used inside a delivery by the first
// listener to free its own node and the eleven after it in one turn (more
// than any fixed room a delivery might keep for them).
enum class Removal {
  kRemoveListener,
  kRemoveFirstNode,
  kRemoveNode,
  kReset,
  kDestroyRegistration,
};
Removal chosenRemoval = Removal::kRemoveListener;

class IndexedBus : public QORNIndexedEventBus {};

struct RemovalState;

class RunFreeing : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override;
  RemovalState* state = nullptr;
};

struct RemovalState {
  static constexpr std::size_t kRun = 11;
  RemovalState() : way(chosenRemoval) {
    freeing.state = this;
    QORNEventBus& target = Target();
    std::vector<QORNEventListener*> listeners{&freeing};
    for (NullListener& listener : run) listeners.push_back(&listener);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      if (&target == &bus) {
        bus.AddListener(listeners[i]);
      } else {
        registrations[i].reset(
            new QORNListenerRegistration(target, *listeners[i]));
      }
    }
    target.AddListener(&after);
  }
  ~RemovalState() {
    for (auto& registration : registrations) registration.reset();
    bus.RemoveListener(&freeing);
    bus.RemoveListener(&after);
    indexed.RemoveListener(&after);
  }
  RemovalState(const RemovalState&) = delete;
  RemovalState& operator=(const RemovalState&) = delete;

  bool OnRegistrations() const {
    return way == Removal::kReset || way == Removal::kDestroyRegistration;
  }
  QORNEventBus& Target() {
    return OnRegistrations() ? static_cast<QORNEventBus&>(indexed) : bus;
  }

  Removal way;
  RunFreeing freeing;
  NullListener run[kRun];
  NullListener after;
  TestBus bus;
  IndexedBus indexed;
  std::unique_ptr<QORNListenerRegistration> registrations[kRun + 1];
  PlainEvent event{"e", QORM_LEVEL_INFO};
};

void RunFreeing::HandleEvent(QORNEvent&) {
  RemovalState& s = *state;
  switch (s.way) {
    case Removal::kRemoveListener:
      s.bus.RemoveListener(this);
      for (NullListener& listener : s.run) s.bus.RemoveListener(&listener);
      break;
    case Removal::kRemoveFirstNode:
      for (std::size_t i = 0; i <= RemovalState::kRun; ++i)
        s.bus.RemoveFirstNode();
      break;
    case Removal::kRemoveNode: {
      // The run after this listener's node, unlinked at once and then freed
      // node by node, as a derived bus may.
      using Node = TestBus::EventListenerList;
      Node* const own = s.bus.FirstNode();
      Node* nodes[RemovalState::kRun] = {};
      Node* node = own->next;
      for (Node*& slot : nodes) {
        slot = node;
        node = node->next;
      }
      own->next = node;
      for (Node*& slot : nodes) s.bus.RemoveNode(slot);
      break;
    }
    case Removal::kReset:
      for (auto& registration : s.registrations) registration->Reset();
      break;
    case Removal::kDestroyRegistration:
      for (auto& registration : s.registrations) registration.reset();
      break;
  }
}

// With each allocation from the start of the delivery failing in turn: none
// of the removals allocates or throws, and the listener after the run still
// receives the event.
TEST(QORNEventBusOutOfMemory, RemovalsInsideADeliveryNeverAllocate) {
  for (Removal way :
       {Removal::kRemoveListener, Removal::kRemoveFirstNode,
        Removal::kRemoveNode, Removal::kReset, Removal::kDestroyRegistration}) {
    SCOPED_TRACE(static_cast<int>(way));
    chosenRemoval = way;
    ForEachFailurePoint<RemovalState>(
        [](RemovalState& s) { s.Target().Send(s.event); },
        [](RemovalState& s, bool failed) {
          EXPECT_FALSE(failed);
          for (NullListener& listener : s.run) EXPECT_EQ(listener.calls, 0);
          EXPECT_EQ(s.after.calls, 1);
          const std::vector<QORNEventListener*> expected =
              s.way == Removal::kRemoveNode
                  ? std::vector<QORNEventListener*>{&s.freeing, &s.after}
                  : std::vector<QORNEventListener*>{&s.after};
          EXPECT_EQ(TestBus::ListenersOf(s.Target()), expected);
        });
  }
}

// --- Identifiers -------------------------------------------------------------

TEST(QORNListenerRegistrationOutOfMemory, ConstructionLeavesTheBus) {
  struct State {
    State() { bus.AddListener(&a); }
    NullListener a, b;
    TestBus bus;
    std::optional<QORNListenerRegistration> place;
  };
  ForEachFailurePoint<State>(
      [](State& s) { s.place.emplace(s.bus, s.b); },
      [](State& s, bool failed) {
        using List = std::vector<QORNEventListener*>;
        EXPECT_EQ(TestBus::ListenersOf(s.bus),
                  failed ? List{&s.a} : (List{&s.a, &s.b}));
        if (failed) return;
        s.place.reset();
        EXPECT_EQ(TestBus::ListenersOf(s.bus), List{&s.a});
      });
}

// A bus whose AddListener is the host's: RegisterEventBus copies through it.
class AddingBus : public TestBus {
 public:
  void AddListener(QORNEventListener* listener) override {
    TestBus::AddListener(listener);
  }
};

// RegisterEventBus with registrations on the former bus, into a bus with the
// library's AddListener and into one with its own: whatever allocation
// fails, every copy made of a registration's place is the registration's,
// and leaves with it.
template <typename Bus>
void CopiesOfPlacesStayTheRegistrations() {
  // The original bus holds A and C through registrations, B by hand.
  struct State {
    State() {
      onA.emplace(a);
      onB.emplace(&b);
      onC.emplace(c);
    }
    ~State() { QORNEventBus::UseOriginalBus(); }
    NullListener a, b, c;
    std::optional<QORNListenerRegistration> onA;
    std::optional<ScopedListener> onB;
    std::optional<QORNListenerRegistration> onC;
    Bus bus;
  };
  ForEachFailurePoint<State>(
      [](State& s) { QORNEventBus::RegisterEventBus(&s.bus); },
      [](State& s, bool failed) {
        using List = std::vector<QORNEventListener*>;
        const List all{&s.a, &s.b, &s.c};
        const List copied = TestBus::ListenersOf(s.bus);
        EXPECT_EQ(&QORNEventBus::GetEventBus(),
                  failed ? &TestBus::Original() : &s.bus);
        ASSERT_LE(copied.size(), all.size());
        EXPECT_EQ(copied, List(all.begin(),
                               all.begin() + static_cast<long>(copied.size())));
        QORNEventBus::UseOriginalBus();
        s.onA.reset();
        s.onC.reset();
        const bool hasB = copied.size() >= 2;
        EXPECT_EQ(TestBus::ListenersOf(s.bus), hasB ? List{&s.b} : List{});
        EXPECT_EQ(TestBus::ListenersOf(TestBus::Original()), List{&s.b});
      });
}

TEST(QORNListenerRegistrationOutOfMemory, RegisterEventBusCopiesStayPlaces) {
  CopiesOfPlacesStayTheRegistrations<TestBus>();
}

TEST(QORNListenerRegistrationOutOfMemory,
     RegisterEventBusThroughAnAddListenerCopiesStayPlaces) {
  CopiesOfPlacesStayTheRegistrations<AddingBus>();
}

TEST(QORNIdentifiersOutOfMemory, CountConstructorThrowsAndFreesEverything) {
  struct State {
    std::optional<QORNIdentifiers> list;
  };
  ForEachFailurePoint<State>([](State& s) { s.list.emplace(4); },
                             [](State& s, bool failed) {
                               if (!failed) {
                                 EXPECT_EQ(s.list->GetCount(), 4);
                               }
                             });
}

TEST(QORNIdentifiersOutOfMemory, ResizingKeepsTheOldCountAndElements) {
  // The list holds ids 1, 2, 3; the source 11 to 15.
  struct State {
    State() : list(3), source(5) {
      SetIds(list, 1);
      SetIds(source, 11);
    }
    QORNIdentifiers list, source;
  };
  struct Case {
    const char* what;
    void (*op)(State&);
    std::vector<uint64_t> after;
  };
  const std::vector<uint64_t> defaults(6, 0);
  const std::vector<uint64_t> copied{11, 12, 13, 14, 15};
  const Case cases[] = {
      {"SetCount", [](State& s) { s.list.SetCount(6); }, defaults},
      {"InitializeFrom", [](State& s) { s.list.InitializeFrom(s.source); },
       copied},
      {"assignment", [](State& s) { s.list = s.source; }, copied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForEachFailurePoint<State>(c.op, [&c](State& s, bool failed) {
      EXPECT_EQ(Ids(s.list),
                failed ? (std::vector<uint64_t>{1, 2, 3}) : c.after);
      EXPECT_EQ(Ids(s.source), (std::vector<uint64_t>{11, 12, 13, 14, 15}));
    });
  }
}

// --- Translate-entity events -------------------------------------------------

TEST(QORNEndTranslateEntityEventOutOfMemory,
     ConstructorsThrowAndFreeWhatTheyCopied) {
  struct State {
    State() : targets(2) { SetIds(targets, 20); }
    QORNIdentifier source{1, "Part", "src"};
    QORNIdentifier target{2, "Part", "dst"};
    QORNIdentifiers targets;
    std::optional<QORNEndTranslateEntityEvent> event;
  };
  auto mapsTo = [](std::vector<uint64_t> expected) {
    return [expected](State& s, bool failed) {
      if (failed) return;
      QORNIdentifier source;
      QORNIdentifiers targets;
      ASSERT_TRUE(s.event->GetTranslationMapping(source, targets).IsOk());
      EXPECT_EQ(Ids(targets), expected);
    };
  };
  ForEachFailurePoint<State>(
      [](State& s) { s.event.emplace(QORNResult(0), s.source, s.target); },
      mapsTo({2}));
  ForEachFailurePoint<State>(
      [](State& s) { s.event.emplace(QORNResult(0), s.source, s.targets); },
      mapsTo({20, 21}));
}

TEST(QORNEndTranslateEntityEventOutOfMemory,
     GetTranslationMappingLeavesBothOutputsUnchanged) {
  struct State {
    State() : targets(3), outTargets(2) {
      SetIds(targets, 20);
      SetIds(outTargets, 7);
      event.emplace(QORNResult(0), QORNIdentifier(1, "Part", "src"), targets);
    }
    QORNIdentifiers targets;
    std::optional<QORNEndTranslateEntityEvent> event;
    QORNIdentifier outSource{9, "Old", "old"};
    QORNIdentifiers outTargets;
  };
  ForEachFailurePoint<State>(
      [](State& s) {
        EXPECT_TRUE(
            s.event->GetTranslationMapping(s.outSource, s.outTargets).IsOk());
      },
      [](State& s, bool failed) {
        EXPECT_EQ(s.outSource._id, failed ? 9u : 1u);
        EXPECT_EQ(Ids(s.outTargets), failed
                                         ? (std::vector<uint64_t>{7, 8})
                                         : (std::vector<uint64_t>{20, 21, 22}));
      });
}

// --- Static Fire operations --------------------------------------------------

// The listener keeps a clone, so failures also happen inside the delivery and
// travel through Send to the firer.
struct FireState {
  FireState() : targets(2), onBus(&listener) { SetIds(targets, 20); }
  QORNIdentifier source{1, "Part", "src"};
  QORNIdentifier target{2, "Part", "dst"};
  QORNIdentifiers targets;
  CloningListener listener;
  ScopedListener onBus;
};

TEST(QORNEndTranslateEntityEventOutOfMemory, BothFireFormsThrowOrAnswer) {
  auto answered = [](std::vector<uint64_t> expected) {
    return [expected](FireState& s, bool failed) {
      if (failed) {
        EXPECT_EQ(s.listener.kept, nullptr);
        return;
      }
      auto* kept =
          dynamic_cast<QORNEndTranslateEntityEvent*>(s.listener.kept.get());
      ASSERT_NE(kept, nullptr);
      QORNIdentifier source;
      QORNIdentifiers targets;
      ASSERT_TRUE(kept->GetTranslationMapping(source, targets).IsOk());
      EXPECT_EQ(Ids(targets), expected);
    };
  };
  ForEachFailurePoint<FireState>(
      [](FireState& s) {
        EXPECT_TRUE(QORNEndTranslateEntityEvent::Fire(QORNResult(0), s.source,
                                                      s.target));
      },
      answered({2}));
  ForEachFailurePoint<FireState>(
      [](FireState& s) {
        EXPECT_TRUE(QORNEndTranslateEntityEvent::Fire(QORNResult(0), s.source,
                                                      s.targets));
      },
      answered({20, 21}));
}

TEST(TaskEventsOutOfMemory, FireThrowsAndFreesTheStackEvent) {
  const auto received = [](FireState& s, bool failed) {
    EXPECT_EQ(s.listener.kept == nullptr, failed);
  };
  ForEachFailurePoint<FireState>(
      [](FireState&) {
        QORNStartTaskEvent::Fire("Load", "task-7", QORM_LEVEL_INFO);
      },
      received);
  ForEachFailurePoint<FireState>(
      [](FireState&) {
        QORNEndTaskEvent::Fire(QORNResult(0), "Load", "task-7", QORM_LEVEL_INFO,
                               true);
      },
      received);
  ForEachFailurePoint<FireState>(
      [](FireState&) { QORNStartTranslateEntityEvent::Fire("Part", "rep", 3); },
      received);
}

// --- Timing probe ------------------------------------------------------------

TEST(QORNTimingInfoOutOfMemory, ConstructionThrowsAndFreesEverything) {
  struct State {
    std::optional<QORNTimingInfo> probe;
  };
  ForEachFailurePoint<State>([](State& s) { s.probe.emplace("Load"); },
                             [](State&, bool) {});
  ForEachFailurePoint<State>([](State& s) { s.probe.emplace(nullptr); },
                             [](State&, bool) {});
}

// --- Trace recorder ----------------------------------------------------------

// A stream for a recording, on a file of the test's own.
struct TraceStream {
  TraceStream() : file(std::tmpfile()) {}
  ~TraceStream() {
    if (file != nullptr) std::fclose(file);
  }
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;
  std::FILE* file;
};

TEST(QORNTraceRecorderOutOfMemory, ConstructionThrowsAndFreesEverything) {
  struct State {
    TraceStream stream;
    std::optional<QORNTraceRecorder> recorder;
  };
  ForEachFailurePoint<State>(
      [](State& s) {
        ASSERT_NE(nullptr, s.stream.file);
        s.recorder.emplace(s.stream.file, "a process name beyond any SSO");
      },
      [](State&, bool) {});
}

// A task the recorder cannot keep is left out and reported by Finish; no
// exception leaves HandleEvent, and nothing leaks.
TEST(QORNTraceRecorderOutOfMemory, HandleEventLeavesOutWhatItCannotKeep) {
  long points = 0;
  for (long k = 1;; ++k) {
    ASSERT_LT(k, 100) << "HandleEvent keeps allocating";
    const long before = heap::live.load();
    bool injected = false;
    {
      TraceStream stream;
      ASSERT_NE(nullptr, stream.file);
      QORNTraceRecorder recorder(stream.file);
      QORNStartTaskEvent start("a task name longer than any SSO buffer",
                               "an identifier as long as the name is",
                               QORM_LEVEL_INFO);
      heap::FailAllocation(k);
      EXPECT_NO_THROW(recorder.HandleEvent(start));
      injected = heap::Disarm();
      EXPECT_EQ(!injected, recorder.Finish()) << "at allocation " << k;
    }
    EXPECT_EQ(heap::live.load(), before)
        << "blocks leaked with allocation " << k << " failing";
    if (!injected) break;
    ++points;
  }
  EXPECT_GT(points, 0);
  totalFailurePoints += points;
}

}  // namespace
