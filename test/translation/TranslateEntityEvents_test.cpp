/*
 * Fires the start and end events of an entity translation, or builds them directly, and checks
 * what a listener reads from them and what the firer gets back. A start event lends out the text
 * pointers it was given, while an end event keeps its own source, target list and mapping flag.
 * That flag is the reply channel: listeners set it during delivery and Fire returns its final
 * value. Tables of lambdas run one check over the constructor forms and the Fire overloads, whose
 * list forms share one list of three targets. The last tests read the mapping by reference and
 * count the heap blocks this takes.
 */
#include "QORMCommon/TranslateEntityEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Identifiers.h"
#include "QORMCommon/Result.h"
#include "support/CountingHeap.h"
#include "support/RecordingListener.h"

namespace {

using qormtest::ExpectNotStamped;
using qormtest::ExpectStamped;
using qormtest::RecordingListener;
using qormtest::RecordingTest;
using qormtest::ScopedListener;

// Named arrays instead of repeated literals: EXPECT_EQ on character pointers compares addresses,
// so a test can demand the very pointer it passed in, not just equal text.
const char kEntityType[] = "Face";
const char kRepresentation[] = "#12";
const char kSourceType[] = "STEP";
const char kSourceText[] = "#1";
const char kTargetType[] = "IGES";
const char kTargetText[] = "#2";

// Lives at namespace scope, so events that outlive the lambda that built them can still refer to
// its texts.
const QORNIdentifier kSource(1, kSourceType, kSourceText);

// Targets differ in their id alone, so a wrong order or a wrong element shows up as a wrong id.
QORNIdentifier Target(uint64_t id) {
  return QORNIdentifier(id, kTargetType, kTargetText);
}

// Compares field by field, so a failure names the field that differs. The source's type is matched
// by address, as borrowed text should be.
void ExpectSame(const QORNIdentifier& expected, const QORNIdentifier& actual) {
  EXPECT_EQ(expected._id, actual._id);
  EXPECT_EQ(expected._type, actual._type);
  EXPECT_EQ(expected._representation, actual._representation);
}

// A list of `count` targets numbered 10, 11, ...
void FillTargets(QORNIdentifiers& list) {
  // A list that was never sized reports -1, so the loop does not run and the list stays unsized; a
  // count of 0 likewise leaves it empty.
  for (int32_t index = 0; index < list.GetCount(); ++index) {
    list.Set(index, Target(10 + static_cast<uint64_t>(index)));
  }
}

// An answer of 0 means that an identifier was supplied; the text itself is dropped. Neither kind
// of entity event is expected to have one.
bool HasTaskIdentifier(QORNTaskEvent& event) {
  const char* identifier = nullptr;
  return event.GetTaskIdentifier(identifier) == 0;
}

// Clones through the base class and hands the copy back as the event's own type, or null if Clone
// produced some other type.
template <typename Event>
std::unique_ptr<Event> CloneOf(const Event& event) {
  std::unique_ptr<QORNEvent> copy(event.Clone());
  auto* clone = dynamic_cast<Event*>(copy.get());
  // Ownership moves on only after the cast succeeded. On failure `copy` still owns the object and
  // frees it, so it neither leaks nor gets two owners.
  if (clone != nullptr) copy.release();
  return std::unique_ptr<Event>(clone);
}

// Start of an entity translation --------------------------------------------

using StartTranslateEntityFiring = RecordingTest;

TEST_F(StartTranslateEntityFiring,
       FireSendsAStampedVerboseEventHoldingTheVeryPointersGiven) {
  // Filled in during delivery. An ASSERT inside the lambda leaves only the lambda, so these stay
  // null after a wrong event type and the checks after Fire fail as well.
  const char* seenType = nullptr;
  const char* seenRepresentation = nullptr;
  recorder.onEvent = [&](QORNEvent& event) {
    auto* start = dynamic_cast<QORNStartTranslateEntityEvent*>(&event);
    ASSERT_NE(nullptr, start);
    seenType = start->GetEntityType();
    seenRepresentation = start->GetRepresentation();
  };
  // Readings on both sides of Fire, in whole seconds, bound the time stamp even if the second
  // changes in between.
  const int64_t earliest = static_cast<int64_t>(std::time(nullptr));
  QORNStartTranslateEntityEvent::Fire(kEntityType, kRepresentation, 7);
  const int64_t latest = static_cast<int64_t>(std::time(nullptr));

  // Address comparisons: equal text at another address would fail, because the event must pass the
  // pointers through uncopied.
  EXPECT_EQ(kEntityType, seenType);
  EXPECT_EQ(kRepresentation, seenRepresentation);
  ASSERT_EQ(1u, recorder.clones.size());
  auto* event =
      dynamic_cast<QORNStartTranslateEntityEvent*>(recorder.clones[0].get());
  ASSERT_NE(nullptr, event);
  EXPECT_STREQ("QORNStartTranslateEntityEvent", event->GetEventName());
  EXPECT_TRUE(event->IsA("QORNStartTranslateEntityEvent"));
  EXPECT_EQ(QORM_LEVEL_VERBOSE, event->GetLevel());
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_START, event->GetKind());
  EXPECT_FALSE(HasTaskIdentifier(*event));
  EXPECT_EQ(7, event->GetEntityNumber());
  ExpectStamped(*event, earliest, latest);
}

// Here the level comes from the caller, where Fire uses the verbose one, and a negative entity
// number is kept as it is. The event is never fired, so it must carry no stamp.
TEST(QORNStartTranslateEntityEvent, PublicConstructorKeepsTheLevelGiven) {
  QORNStartTranslateEntityEvent event(kEntityType, kRepresentation, -3,
                                      QORM_LEVEL_ERROR);
  EXPECT_STREQ("QORNStartTranslateEntityEvent", event.GetEventName());
  EXPECT_EQ(QORM_LEVEL_ERROR, event.GetLevel());
  EXPECT_EQ(kEntityType, event.GetEntityType());
  EXPECT_EQ(kRepresentation, event.GetRepresentation());
  EXPECT_EQ(-3, event.GetEntityNumber());
  ExpectNotStamped(event);
}

// Reaches the protected constructor.
class NamedStartTranslateEntityEvent : public QORNStartTranslateEntityEvent {
 public:
  // The fifth argument is what selects the protected constructor over the public one with four.
  // `name` goes in once but serves as both event name and entity type.
  NamedStartTranslateEntityEvent(const char* name, const char* representation,
                                 int32_t entityNumber)
      : QORNStartTranslateEntityEvent(name, representation, entityNumber,
                                      QORM_LEVEL_TEST, true) {}
};

// The single name argument is treated in two ways: the event name is a copy at a new address,
// while the entity type is the caller's own pointer. The buffer is declared before the event so
// that it outlives it.
TEST(QORNStartTranslateEntityEvent,
     ProtectedConstructorCopiesTheNameAndKeepsItsPointer) {
  char name[] = "Custom";
  NamedStartTranslateEntityEvent event(name, kRepresentation, 4);

  ASSERT_NE(nullptr, event.GetEventName());
  EXPECT_NE(name, event.GetEventName());
  EXPECT_TRUE(event.IsA("Custom"));
  EXPECT_EQ(name, event.GetEntityType());
  EXPECT_EQ(kRepresentation, event.GetRepresentation());
  EXPECT_EQ(4, event.GetEntityNumber());
  EXPECT_EQ(QORM_LEVEL_TEST, event.GetLevel());
  EXPECT_FALSE(HasTaskIdentifier(event));
}

// Null and empty names both give a null event name, which then does not match even an empty string
// in IsA. The entity type still returns the pointer as given, so the two cases stay distinct
// there.
TEST(QORNStartTranslateEntityEvent,
     ProtectedConstructorWithoutANameLeavesTheEventNameless) {
  // The cast gives both list elements the type const char*; a bare nullptr has a type of its own
  // and the loop's list could not be deduced.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(name ? "empty" : "null");
    NamedStartTranslateEntityEvent event(name, nullptr, 0);
    EXPECT_EQ(nullptr, event.GetEventName());
    EXPECT_FALSE(event.IsA(""));
    EXPECT_EQ(name, event.GetEntityType());
    EXPECT_EQ(nullptr, event.GetRepresentation());
  }
}

// The event name is owned by each event, so its addresses must differ and the clone's must survive
// the source. The two texts are borrowed and stay the same pointers.
TEST(QORNStartTranslateEntityEvent, CloneSharesTheBorrowedPointers) {
  std::unique_ptr<QORNStartTranslateEntityEvent> source(
      new QORNStartTranslateEntityEvent(kEntityType, kRepresentation, 9,
                                        QORM_LEVEL_INFO));
  std::unique_ptr<QORNStartTranslateEntityEvent> clone = CloneOf(*source);
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(source->GetEventName(), clone->GetEventName());
  source.reset();

  EXPECT_EQ(kEntityType, clone->GetEntityType());
  EXPECT_EQ(kRepresentation, clone->GetRepresentation());
  EXPECT_EQ(9, clone->GetEntityNumber());
  EXPECT_STREQ("QORNStartTranslateEntityEvent", clone->GetEventName());
  EXPECT_EQ(QORM_LEVEL_INFO, clone->GetLevel());
}

// End of an entity translation ----------------------------------------------

// The four public constructors: one target or a list, each taking a
// modifiable or a constant argument.
struct EndForm {
  const char* label;
  // Returns an event that outlives the lambda's local target, so the form works only if the
  // constructor copies the identifier.
  std::function<std::unique_ptr<QORNEndTranslateEntityEvent>(QORNResult)> make;
  // Also fixes the expected ids: a count of 3 means 10, 11 and 12.
  int32_t targetCount;
};

// Targets 10, 11 and 12, shared by the forms that take a list.
QORNIdentifiers& ThreeTargets() {
  // Returned by modifiable reference so that a caller can reach either overload, but the tables
  // here share this one object, so no test may change it.
  static QORNIdentifiers list(3);
  // The comma expression fills the list once, when the static is initialised on the first call;
  // later calls skip it.
  static const bool filled = (FillTargets(list), true);
  static_cast<void>(filled);
  return list;
}

// The constness of the local variable or reference passed in is what picks the overload, so
// dropping a const would test the same constructor twice.
const EndForm kEndForms[] = {
    {"one target",
     [](QORNResult result) {
       QORNIdentifier target = Target(10);
       return std::unique_ptr<QORNEndTranslateEntityEvent>(
           new QORNEndTranslateEntityEvent(result, kSource, target));
     },
     1},
    {"one constant target",
     [](QORNResult result) {
       const QORNIdentifier target = Target(10);
       return std::unique_ptr<QORNEndTranslateEntityEvent>(
           new QORNEndTranslateEntityEvent(result, kSource, target));
     },
     1},
    {"list",
     [](QORNResult result) {
       return std::unique_ptr<QORNEndTranslateEntityEvent>(
           new QORNEndTranslateEntityEvent(result, kSource, ThreeTargets()));
     },
     3},
    {"constant list",
     [](QORNResult result) {
       const QORNIdentifiers& targets = ThreeTargets();
       return std::unique_ptr<QORNEndTranslateEntityEvent>(
           new QORNEndTranslateEntityEvent(result, kSource, targets));
     },
     3},
};

TEST(QORNEndTranslateEntityEvent,
     EveryFormIsAVerboseEndTaskNamedTranslateEntityKTR) {
  for (const EndForm& form : kEndForms) {
    SCOPED_TRACE(form.label);
    // An arbitrary result, to show that the number is carried through unchanged.
    std::unique_ptr<QORNEndTranslateEntityEvent> event = form.make(42);

    EXPECT_STREQ("Translate Entity KTR", event->GetEventName());
    EXPECT_TRUE(event->IsA("Translate Entity KTR"));
    EXPECT_EQ(QORM_LEVEL_VERBOSE, event->GetLevel());
    EXPECT_EQ(QORNTaskEvent::QORM_TASK_END, event->GetKind());
    EXPECT_FALSE(HasTaskIdentifier(*event));
    EXPECT_EQ(42, event->GetEndTaskResult().GetResult());
    // The flag starts out false, so a mapping counts as accepted only once a listener says so.
    EXPECT_FALSE(event->IsMappingSuccess());
    ExpectNotStamped(*event);

    QORNIdentifier source;
    QORNIdentifiers targets;
    EXPECT_TRUE(event->GetTranslationMapping(source, targets).IsOk());
    ExpectSame(kSource, source);
    ASSERT_EQ(form.targetCount, targets.GetCount());
    for (int32_t index = 0; index < form.targetCount; ++index) {
      ExpectSame(Target(10 + static_cast<uint64_t>(index)), targets.Get(index));
    }
  }
}

// The caller's source and list start with stale entries, and the answer must replace both contents
// and count, whether the event's list is longer, empty or never sized.
TEST(QORNEndTranslateEntityEvent,
     GetTranslationMappingReplacesWhatTheCallersListHeld) {
  struct Case {
    const char* label;
    bool sized;
    int32_t count;
  };
  const Case cases[] = {
      {"one", true, 1},
      {"three", true, 3},
      {"empty", true, 0},
      {"never sized", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A list sized to 0 and one never sized (-1) are different states, and the difference must
    // survive the trip into the event and out again.
    std::unique_ptr<QORNIdentifiers> given(
        c.sized ? new QORNIdentifiers(c.count) : new QORNIdentifiers());
    FillTargets(*given);
    QORNEndTranslateEntityEvent event(QORNResult::QORN_OK, kSource, *given);

    QORNIdentifier source(99, "old", "old");
    QORNIdentifiers targets(5);
    for (int32_t index = 0; index < 5; ++index) {
      targets.Set(index, QORNIdentifier(77, "old", "old"));
    }
    QORNResult result = event.GetTranslationMapping(source, targets);

    EXPECT_EQ(0, result.GetResult());
    ExpectSame(kSource, source);
    ASSERT_EQ(c.count, targets.GetCount());
    // Runs to 5 whatever the count. With one target, index 0 compares id 10 and indexes 1 to 4 lie
    // past both counts, where Get must answer alike for both lists and show no leftover 77.
    for (int32_t index = 0; index < 5; ++index) {
      ExpectSame(given->Get(index), targets.Get(index));
    }
  }
}

TEST(QORNEndTranslateEntityEvent, KeepsItsOwnListWhenTheFirersListChanges) {
  QORNIdentifiers given(3);
  FillTargets(given);
  QORNIdentifier target = Target(10);
  QORNEndTranslateEntityEvent fromList(QORNResult::QORN_OK, kSource, given);
  QORNEndTranslateEntityEvent fromOne(QORNResult::QORN_OK, kSource, target);

  // Changes the firer's objects in three ways: an element replaced, the count cut to 1, the single
  // target's id altered. The events must still answer 10, 11, 12 and 10.
  given.Set(0, QORNIdentifier(500, kEntityType, kRepresentation));
  given.SetCount(1);
  target._id = 600;

  QORNIdentifier source;
  QORNIdentifiers targets;
  fromList.GetTranslationMapping(source, targets);
  ASSERT_EQ(3, targets.GetCount());
  for (int32_t index = 0; index < 3; ++index) {
    ExpectSame(Target(10 + static_cast<uint64_t>(index)), targets.Get(index));
  }
  fromOne.GetTranslationMapping(source, targets);
  ASSERT_EQ(1, targets.GetCount());
  ExpectSame(Target(10), targets.Get(0));
}

// If clone and source shared one list, destroying either would leave the other reading freed
// memory. Both orders are tried: first a clone dies before its source, then the source before its
// clone.
TEST(QORNEndTranslateEntityEvent, ClonesAndSourcesMayBeDestroyedInEitherOrder) {
  QORNIdentifiers given(2);
  FillTargets(given);
  std::unique_ptr<QORNEndTranslateEntityEvent> source(
      new QORNEndTranslateEntityEvent(QORNResult::QORN_FAIL, kSource, given));

  auto expectMapping = [](QORNEndTranslateEntityEvent& event) {
    QORNIdentifier mappedSource;
    QORNIdentifiers mappedTargets;
    // Reading the mapping succeeds although the event reports a failed translation; the two
    // results are independent.
    EXPECT_TRUE(
        event.GetTranslationMapping(mappedSource, mappedTargets).IsOk());
    ExpectSame(kSource, mappedSource);
    ASSERT_EQ(2, mappedTargets.GetCount());
    ExpectSame(Target(10), mappedTargets.Get(0));
    ExpectSame(Target(11), mappedTargets.Get(1));
  };

  // The temporary clone is destroyed at once, before the source is read.
  CloneOf(*source).reset();
  expectMapping(*source);

  // Set before cloning, so that the clone must carry the flag over along with the result.
  source->SetMappingSuccess(true);
  std::unique_ptr<QORNEndTranslateEntityEvent> clone = CloneOf(*source);
  ASSERT_NE(nullptr, clone);
  source.reset();
  expectMapping(*clone);
  EXPECT_TRUE(clone->IsMappingSuccess());
  EXPECT_EQ(1, clone->GetEndTaskResult().GetResult());
  EXPECT_STREQ("Translate Entity KTR", clone->GetEventName());
}

// The mapping reply ----------------------------------------------------------

// The four static Fire overloads.
struct FireForm {
  const char* label;
  // Gives back what Fire returned, which is the mapping flag after the listeners have run.
  std::function<bool()> fire;
  int32_t targetCount;
};

const FireForm kFireForms[] = {
    {"one target",
     [] {
       QORNIdentifier target = Target(10);
       return QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, kSource,
                                                target);
     },
     1},
    {"one constant target",
     [] {
       const QORNIdentifier target = Target(10);
       return QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, kSource,
                                                target);
     },
     1},
    {"list",
     [] {
       return QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, kSource,
                                                ThreeTargets());
     },
     3},
    {"constant list",
     [] {
       const QORNIdentifiers& targets = ThreeTargets();
       return QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, kSource,
                                                targets);
     },
     3},
};

// Null for any other event. Several listeners below use the result unchecked, so they may be on
// the bus only while end events are fired.
QORNEndTranslateEntityEvent* AsEnd(QORNEvent& event) {
  return dynamic_cast<QORNEndTranslateEntityEvent*>(&event);
}

// With nobody to set it, the flag's initial false comes back.
TEST(QORNEndTranslateEntityEventFire, ReturnsFalseWithoutListeners) {
  for (const FireForm& form : kFireForms) {
    SCOPED_TRACE(form.label);
    EXPECT_FALSE(form.fire());
  }
}

TEST(QORNEndTranslateEntityEventFire, ListenerReadsTheMappingAndAcceptsIt) {
  for (const FireForm& form : kFireForms) {
    SCOPED_TRACE(form.label);
    RecordingListener acceptor;
    // No list reports -2 (never sized is -1), so this value left over means the mapping was never
    // read.
    int32_t mappedCount = -2;
    bool stampedOnArrival = false;
    acceptor.onEvent = [&](QORNEvent& event) {
      QORNEndTranslateEntityEvent* end = AsEnd(event);
      ASSERT_NE(nullptr, end);
      EXPECT_FALSE(end->IsMappingSuccess());
      int32_t clock = 0;
      // An answer of 0 means the clock is set, so the stamp must be in place before the listener
      // is called.
      stampedOnArrival = end->GetClock(clock) == 0;
      QORNIdentifier source;
      QORNIdentifiers targets;
      if (end->GetTranslationMapping(source, targets).IsOk()) {
        mappedCount = targets.GetCount();
        end->SetMappingSuccess(true);
      }
    };
    // Declared after the acceptor, so it leaves the bus before the acceptor is destroyed. Both are
    // new on each turn, which keeps the clone count at one.
    ScopedListener onBus(&acceptor);

    EXPECT_TRUE(form.fire());
    EXPECT_EQ(form.targetCount, mappedCount);
    EXPECT_TRUE(stampedOnArrival);
    ASSERT_EQ(1u, acceptor.clones.size());
    EXPECT_TRUE(acceptor.clones[0]->IsA("Translate Entity KTR"));
  }
}

// The flag is no vote: listeners run in the order added and the last one to write decides. Accept
// then silence gives true; accept, silence, reject gives false, though the rejecter first saw
// true.
TEST(QORNEndTranslateEntityEventFire, ReturnsTheLastListenersAnswer) {
  RecordingListener accepts;
  accepts.onEvent = [](QORNEvent& event) {
    AsEnd(event)->SetMappingSuccess(true);
  };
  RecordingListener silent;
  bool seenBySecond = false;
  RecordingListener rejects;
  rejects.onEvent = [&](QORNEvent& event) {
    seenBySecond = AsEnd(event)->IsMappingSuccess();
    AsEnd(event)->SetMappingSuccess(false);
  };

  for (const FireForm& form : kFireForms) {
    SCOPED_TRACE(form.label);
    ScopedListener first(&accepts);
    ScopedListener second(&silent);
    // A listener that leaves the flag alone keeps the answer before it.
    EXPECT_TRUE(form.fire());
    {
      // Registered in an inner scope, so the next form's first firing again meets just the first
      // two listeners.
      ScopedListener third(&rejects);
      seenBySecond = false;
      EXPECT_FALSE(form.fire());
      EXPECT_TRUE(seenBySecond);
    }
  }
}

TEST(QORNEndTranslateEntityEventFire,
     AFlagSetOnlyOnACloneNeverReachesTheFirer) {
  RecordingListener cloner;
  // Relies on the recorder storing its clone before it calls onEvent; otherwise back() would have
  // no element on the first firing.
  cloner.onEvent = [&cloner](QORNEvent&) {
    AsEnd(*cloner.clones.back())->SetMappingSuccess(true);
  };
  ScopedListener onBus(&cloner);

  for (const FireForm& form : kFireForms) {
    SCOPED_TRACE(form.label);
    EXPECT_FALSE(form.fire());
    // The clone did take the flag, so the false from Fire shows that the two events are separate.
    EXPECT_TRUE(AsEnd(*cloner.clones.back())->IsMappingSuccess());
  }
}

// The exception reaches the firer in place of an answer, even though the flag was already set, and
// listeners later in the list are not called. Repeating this for each form also shows that the bus
// still delivers after a throw.
TEST(QORNEndTranslateEntityEventFire, ExceptionFromAListenerPassesThrough) {
  RecordingListener thrower;
  thrower.onEvent = [](QORNEvent& event) {
    AsEnd(event)->SetMappingSuccess(true);
    throw std::runtime_error("listener");
  };
  RecordingListener after;
  ScopedListener first(&thrower);
  ScopedListener second(&after);

  for (const FireForm& form : kFireForms) {
    SCOPED_TRACE(form.label);
    EXPECT_THROW(form.fire(), std::runtime_error);
  }
  EXPECT_TRUE(after.clones.empty());
}

}  // namespace

namespace {

namespace heap = qormtest::heap;

// Reads the mapping in place, noting what it saw and how many blocks the
// reading allocated; then, for comparison, the copying way.
class InPlaceReader : public QORNEventListenerFor<QORNEndTranslateEntityEvent> {
 public:
  // The references point into the event, so what the test needs is stored in members before Handle
  // returns. The heap counter is read around each way of reading separately.
  void Handle(QORNEndTranslateEntityEvent& event) override {
    const long before = heap::allocations.load();
    const QORNIdentifier& source = event.GetSourceIdentifier();
    const QORNIdentifiers& targets = event.GetTargetIdentifiers();
    sourceId = source._id;
    sourceType = source._type;
    count = targets.GetCount();
    // The second bound keeps the index inside the four slots of `targetIds`; three targets fill
    // slots 0 to 2.
    for (int32_t i = 0; i < count && i < 4; ++i) {
      targetIds[i] = targets.Get(i)._id;
    }
    // Taken before the copying starts, so that its blocks are not charged to the reading in place.
    inPlaceAllocations = heap::allocations.load() - before;

    const long copyBefore = heap::allocations.load();
    QORNIdentifier copiedSource;
    QORNIdentifiers copiedTargets;
    event.GetTranslationMapping(copiedSource, copiedTargets);
    copyAllocations = heap::allocations.load() - copyBefore;
  }

  uint64_t sourceId = 0;
  const char* sourceType = nullptr;
  int32_t count = -2;
  uint64_t targetIds[4] = {};
  // Starts at -1, not 0, so that the check for zero allocations fails if Handle never ran.
  long inPlaceAllocations = -1;
  long copyAllocations = -1;
};

TEST(QORNEndTranslateEntityEvent, MappingIsReadInPlaceWithoutAllocating) {
  QORNIdentifiers targets(3);
  FillTargets(targets);
  InPlaceReader reader;
  ScopedListener onBus(&reader);
  QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, kSource, targets);

  EXPECT_EQ(kSource._id, reader.sourceId);
  EXPECT_EQ(kSourceType, reader.sourceType);  // the borrowed text itself
  EXPECT_EQ(3, reader.count);
  EXPECT_EQ(10u, reader.targetIds[0]);
  EXPECT_EQ(12u, reader.targetIds[2]);
  EXPECT_EQ(0, reader.inPlaceAllocations);
  // The counter sees the library's blocks where the platform sends them
  // here: the copy of the list is one.
  if (heap::kSeesLibraryAllocations) {
    // Shows that the counter really moves when a list is copied, which gives the zero above its
    // meaning.
    EXPECT_GE(reader.copyAllocations, 1);
  }
}

// Reads through a constant reference, so the accessors must be const. Contents are compared by
// value and objects by address: equal contents in different objects prove that the event, and then
// its clone, hold their own.
TEST(QORNEndTranslateEntityEvent, InPlaceMappingIsTheEventsOwnAndLivesWithIt) {
  QORNIdentifier target = Target(7);
  QORNEndTranslateEntityEvent event(QORNResult::QORN_FAIL, kSource, target);
  const QORNEndTranslateEntityEvent& constant = event;
  ExpectSame(kSource, constant.GetSourceIdentifier());
  EXPECT_NE(&kSource, &constant.GetSourceIdentifier());
  ASSERT_EQ(1, constant.GetTargetIdentifiers().GetCount());
  ExpectSame(target, constant.GetTargetIdentifiers().Get(0));
  // A clone answers with lists of its own.
  std::unique_ptr<QORNEndTranslateEntityEvent> clone = CloneOf(event);
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(&constant.GetTargetIdentifiers(), &clone->GetTargetIdentifiers());
  ExpectSame(target, clone->GetTargetIdentifiers().Get(0));
}

}  // namespace
