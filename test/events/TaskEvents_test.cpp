/*
 * Checks the start and end task events: the texts they own, their getters and protected setters,
 * their clones, and the static Fire calls that put them on the event bus. Several tests loop over
 * a table of factories or fire functions, so both kinds of event meet the same expectations. An
 * event gets its stamps when it is sent, so checks for an unstamped event come before the send.
 * The current bus is shared by the whole process, so listeners are attached through scope objects
 * and a replaced bus is put back within the test.
 */
#include "QORMCommon/TaskEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Result.h"
#include "support/RecordingListener.h"

namespace {

using qormtest::ExpectNotStamped;
using qormtest::ExpectStamped;
using qormtest::RecordingListener;
using qormtest::RecordingTest;
using qormtest::ScopedListener;

// The task name has no public getter, yet the event keeps it apart from the
// event name and the setters below act on it. An explicit instantiation may
// name a private member, which lets the tests read it without changing the
// class.
using TaskNameMember = char* QORNTaskEvent::*;
// This declaration is what makes the friend function below callable by name. It takes no
// arguments, so a friend defined only inside the template could not be found by lookup.
TaskNameMember TaskNamePointer();

template <TaskNameMember member>
struct TaskNameAccess {
  // Returns the template's argument, which is how the member pointer gets from the instantiation
  // to ordinary code.
  friend TaskNameMember TaskNamePointer() { return member; }
};
// Instantiating the template is what gives TaskNamePointer its body; without this line the
// function would be declared but not defined. Renaming the private member breaks this line first.
template struct TaskNameAccess<&QORNTaskEvent::_taskName>;

// Returns the event's own buffer, not a copy. Tests compare its address, and the pointer goes
// stale once the event is destroyed or its task name is replaced.
char* TaskNameOf(QORNTaskEvent& event) { return event.*TaskNamePointer(); }

// Opens the protected setters.
class SettableTaskEvent : public QORNStartTaskEvent {
 public:
  using QORNStartTaskEvent::QORNStartTaskEvent;
  using QORNTaskEvent::SetTaskIdentifier;
  using QORNTaskEvent::SetTaskName;
};

// The getter leaves its argument alone when there is no identifier, so starting from null turns
// that case into a null result. Like TaskNameOf, this returns the event's own buffer.
char* IdentifierOf(QORNTaskEvent& event) {
  char* identifier = nullptr;
  event.GetTaskIdentifier(identifier);
  return identifier;
}

// Both concrete task events, built from the same three texts.
struct TaskEventKind {
  const char* label;
  // Takes the task name, then the identifier. The level is fixed at QORM_LEVEL_DEBUG in both
  // factories, and the tests expect it back.
  std::function<std::unique_ptr<QORNTaskEvent>(const char*, const char*)> make;
  QORNTaskEvent::QORMTaskEventKind kind;
};

const TaskEventKind kTaskEventKinds[] = {
    {"start",
     [](const char* name, const char* identifier) {
       // The event is later deleted through the base pointer, which relies on the base class
       // having a virtual destructor.
       return std::unique_ptr<QORNTaskEvent>(
           new QORNStartTaskEvent(name, identifier, QORM_LEVEL_DEBUG));
     },
     QORNTaskEvent::QORM_TASK_START},
    {"end",
     [](const char* name, const char* identifier) {
       return std::unique_ptr<QORNTaskEvent>(new QORNEndTaskEvent(
           QORNResult::QORN_OK, name, identifier, QORM_LEVEL_DEBUG, false));
     },
     QORNTaskEvent::QORM_TASK_END},
};

TEST(QORNTaskEvent, KeepsTwoCopiesOfTheTaskNameOfItsOwn) {
  for (const TaskEventKind& kind : kTaskEventKinds) {
    SCOPED_TRACE(kind.label);
    char name[] = "Load";
    std::unique_ptr<QORNTaskEvent> event = kind.make(name, nullptr);

    ASSERT_NE(nullptr, event->GetEventName());
    ASSERT_NE(nullptr, TaskNameOf(*event));
    EXPECT_NE(name, event->GetEventName());
    EXPECT_NE(name, TaskNameOf(*event));
    // Three separate buffers are expected: the caller's, the event name and the task name. If the
    // last two were one buffer, replacing the task name would also change or free the event name.
    EXPECT_NE(event->GetEventName(), TaskNameOf(*event));

    // "Save" is as long as "Load", so the overwrite fits the five-byte array.
    std::strcpy(name, "Save");
    EXPECT_STREQ("Load", event->GetEventName());
    EXPECT_STREQ("Load", TaskNameOf(*event));
    EXPECT_TRUE(event->IsA("Load"));
    EXPECT_FALSE(event->IsA("Save"));
    EXPECT_EQ(kind.kind, event->GetKind());
    EXPECT_EQ(QORM_LEVEL_DEBUG, event->GetLevel());
    // Being timed and being stamped are different things: a task event reports itself as timed
    // from the start, but has no stamps until it is sent.
    EXPECT_TRUE(event->IsTimed());
    ExpectNotStamped(*event);
  }
}

TEST(QORNTaskEvent, NullOrEmptyTextsLeaveTheFieldsUnset) {
  for (const TaskEventKind& kind : kTaskEventKinds) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
      SCOPED_TRACE(std::string(kind.label) + (text ? " empty" : " null"));
      // The same text serves as name and identifier, so one pass covers every text field. Empty
      // text must leave a null pointer, not a buffer holding "".
      std::unique_ptr<QORNTaskEvent> event = kind.make(text, text);

      EXPECT_EQ(nullptr, event->GetEventName());
      EXPECT_EQ(nullptr, TaskNameOf(*event));
      EXPECT_FALSE(event->IsA(""));
      EXPECT_FALSE(event->IsA(nullptr));
      EXPECT_EQ(nullptr, IdentifierOf(*event));
      EXPECT_EQ(kind.kind, event->GetKind());
    }
  }
}

TEST(QORNTaskEvent, GetTaskIdentifierHandsOutTheEventsOwnCopy) {
  char given[] = "T-42";
  QORNEndTaskEvent event(QORNResult::QORN_OK, "Load", given, QORM_LEVEL_INFO,
                         false);

  char* modifiable = nullptr;
  EXPECT_EQ(0u, event.GetTaskIdentifier(modifiable));
  ASSERT_NE(nullptr, modifiable);
  EXPECT_NE(given, modifiable);

  const char* constant = nullptr;
  EXPECT_EQ(0u, event.GetTaskIdentifier(constant));
  // Both overloads must hand out the same address, so neither makes a copy that someone would have
  // to free.
  EXPECT_EQ(modifiable, constant);

  std::strcpy(given, "X-00");
  EXPECT_STREQ("T-42", constant);
}

TEST(QORNTaskEvent, GetTaskIdentifierWithoutOneLeavesTheArgumentAlone) {
  char sentinel[] = "untouched";
  for (const char* identifier : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(identifier ? "empty" : "null");
    QORNStartTaskEvent event("Load", identifier, QORM_LEVEL_INFO);

    char* modifiable = sentinel;
    // Unlike GetClock and GetTime, which write zero when nothing is set, this getter does not
    // touch its argument on failure. Callers must check the code or set the pointer beforehand.
    EXPECT_EQ(0xFFFFFFFFu, event.GetTaskIdentifier(modifiable));
    EXPECT_EQ(sentinel, modifiable);

    const char* constant = sentinel;
    EXPECT_EQ(0xFFFFFFFFu, event.GetTaskIdentifier(constant));
    EXPECT_EQ(sentinel, constant);
  }
}

TEST(QORNEndTaskEvent, CloneOutlivesItsSource) {
  std::unique_ptr<QORNEndTaskEvent> source(new QORNEndTaskEvent(
      QORNResult::QORN_FAIL, "Save", "T-9", QORM_LEVEL_ERROR, true));
  // Sending stamps the source object itself, which gives the clone real stamps to carry over.
  QORNEventBus::GetEventBus().Send(*source);
  int32_t clock = 0;
  int64_t time = 0;
  ASSERT_EQ(0u, source->GetClock(clock));
  ASSERT_EQ(0u, source->GetTime(time));

  std::unique_ptr<QORNEvent> copy(source->Clone());
  auto* clone = dynamic_cast<QORNEndTaskEvent*>(copy.get());
  ASSERT_NE(nullptr, clone);
  // Addresses are compared while both events are alive; each of the three texts must have a buffer
  // of its own.
  EXPECT_NE(source->GetEventName(), clone->GetEventName());
  EXPECT_NE(TaskNameOf(*source), TaskNameOf(*clone));
  EXPECT_NE(IdentifierOf(*source), IdentifierOf(*clone));
  // From here on only the clone is left, so a text it shared with the source would be read after
  // being freed.
  source.reset();

  EXPECT_STREQ("Save", clone->GetEventName());
  EXPECT_STREQ("Save", TaskNameOf(*clone));
  EXPECT_STREQ("T-9", IdentifierOf(*clone));
  EXPECT_EQ(QORM_LEVEL_ERROR, clone->GetLevel());
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_END, clone->GetKind());
  // Code 1 is the value held by QORN_FAIL, so the result was copied along with the texts.
  EXPECT_EQ(1, clone->GetEndTaskResult().GetResult());
  int32_t cloneClock = 0;
  int64_t cloneTime = 0;
  EXPECT_EQ(0u, clone->GetClock(cloneClock));
  EXPECT_EQ(0u, clone->GetTime(cloneTime));
  EXPECT_EQ(clock, cloneClock);
  EXPECT_EQ(time, cloneTime);
}

TEST(QORNStartTaskEvent, SourceOutlivesItsClone) {
  QORNStartTaskEvent source("Load", "T-1", QORM_LEVEL_TEST);
  {
    std::unique_ptr<QORNEvent> copy(source.Clone());
    auto* clone = dynamic_cast<QORNStartTaskEvent*>(copy.get());
    ASSERT_NE(nullptr, clone);
    EXPECT_STREQ("Load", clone->GetEventName());
    EXPECT_STREQ("T-1", IdentifierOf(*clone));
    EXPECT_EQ(QORNTaskEvent::QORM_TASK_START, clone->GetKind());
    EXPECT_EQ(QORM_LEVEL_TEST, clone->GetLevel());
    // A source that was never sent gives a clone that is not stamped either.
    ExpectNotStamped(*clone);
  }
  // The clone was destroyed at the end of the block. If it had shared any text, it would have
  // freed the source's buffers, and these reads would show it.
  EXPECT_STREQ("Load", source.GetEventName());
  EXPECT_STREQ("Load", TaskNameOf(source));
  EXPECT_STREQ("T-1", IdentifierOf(source));
}

TEST(QORNEndTaskEvent, SetEndTaskResultLeavesAResultFetchedEarlierAlone) {
  QORNEndTaskEvent event(QORNResult::QORN_FAIL, "Load", nullptr,
                         QORM_LEVEL_INFO, false);
  // The result is copied into a local variable. After the setter runs, the event reads as ok while
  // this copy must still hold 1.
  QORNResult before = event.GetEndTaskResult();
  EXPECT_FALSE(before.IsOk());

  event.SetEndTaskResult(QORNResult::QORN_OK);

  EXPECT_TRUE(event.GetEndTaskResult().IsOk());
  EXPECT_EQ(1, before.GetResult());
  EXPECT_EQ(0, QORNResult::QORN_OK.GetResult());
}

// The protected setters, reached through a derived class.

TEST(QORNTaskEvent, SettersReplaceTheTextWithACopyOfTheirOwn) {
  // The identifier starts unset and the name starts set, so the setters are tried both on an empty
  // field and on one that already holds text.
  SettableTaskEvent event("Load", nullptr, QORM_LEVEL_INFO);
  char identifier[] = "T-5";
  char name[] = "Save";

  event.SetTaskIdentifier(identifier);
  event.SetTaskName(name);
  // The overwriting texts are as long as the originals, three and four characters, so they fit the
  // arrays.
  std::strcpy(identifier, "xxx");
  std::strcpy(name, "xxxx");

  EXPECT_STREQ("T-5", IdentifierOf(event));
  EXPECT_STREQ("Save", TaskNameOf(event));
  // The event name is a separate text that the task-name setter leaves alone.
  EXPECT_STREQ("Load", event.GetEventName());
}

TEST(QORNTaskEvent, SettersAcceptTheirOwnTextOrAPartOfIt) {
  SettableTaskEvent event("Loading", "TASK-7", QORM_LEVEL_INFO);

  event.SetTaskIdentifier(IdentifierOf(event));
  EXPECT_STREQ("TASK-7", IdentifierOf(event));
  // Offset 5 in "TASK-7" is the "7". The setter has to copy the new text before it releases the
  // old buffer, since the one lies inside the other.
  event.SetTaskIdentifier(IdentifierOf(event) + 5);
  EXPECT_STREQ("7", IdentifierOf(event));

  event.SetTaskName(TaskNameOf(event));
  EXPECT_STREQ("Loading", TaskNameOf(event));
  // Offset 4 in "Loading" leaves "ing"; the same order of copy and release is needed here.
  event.SetTaskName(TaskNameOf(event) + 4);
  EXPECT_STREQ("ing", TaskNameOf(event));
}

TEST(QORNTaskEvent, SettersIgnoreNullAndEmptyText) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(text ? "empty" : "null");
    SettableTaskEvent set("Load", "T-1", QORM_LEVEL_INFO);
    char* identifier = IdentifierOf(set);
    char* name = TaskNameOf(set);

    set.SetTaskIdentifier(text);
    set.SetTaskName(text);
    // Compares addresses, so the ignored call must keep the old buffer and not swap in an equal
    // copy.
    EXPECT_EQ(identifier, IdentifierOf(set));
    EXPECT_EQ(name, TaskNameOf(set));
    EXPECT_STREQ("T-1", IdentifierOf(set));
    EXPECT_STREQ("Load", TaskNameOf(set));

    SettableTaskEvent unset(nullptr, nullptr, QORM_LEVEL_INFO);
    // On an event without texts, ignored input must leave null pointers, not create empty strings.
    unset.SetTaskIdentifier(text);
    unset.SetTaskName(text);
    EXPECT_EQ(nullptr, IdentifierOf(unset));
    EXPECT_EQ(nullptr, TaskNameOf(unset));
  }
}

// Sending and firing.

using TaskEventFiring = RecordingTest;

TEST_F(TaskEventFiring, EveryTaskEventSentOnTheBusArrivesStamped) {
  QORNStartTaskEvent start("Load", nullptr, QORM_LEVEL_INFO);
  QORNEndTaskEvent end(QORNResult::QORN_OK, "Load", nullptr, QORM_LEVEL_INFO,
                       false);
  ExpectNotStamped(start);
  ExpectNotStamped(end);

  // The clock is read before and after the sends, so a correct time stamp must lie between the two
  // values, ends included.
  const int64_t earliest = static_cast<int64_t>(std::time(nullptr));
  QORNEventBus::GetEventBus().Send(start);
  // The static Fire takes the event by itself, while Send is called on the bus object. Both must
  // stamp and deliver it.
  QORNEventBus::Fire(end);
  const int64_t latest = static_cast<int64_t>(std::time(nullptr));

  ASSERT_EQ(2u, recorder.clones.size());
  // The clones are made as the event arrives, so stamps on them show that the bus stamped the
  // event before it reached the listener.
  for (auto& clone : recorder.clones) ExpectStamped(*clone, earliest, latest);
  // The caller's own objects carry the stamps too, as the bus stamps the event it is given.
  ExpectStamped(start, earliest, latest);
  ExpectStamped(end, earliest, latest);
}

// The two static Fire operations, each with what its event must carry.
struct FireCase {
  const char* label;
  std::function<void()> fire;
  QORNTaskEvent::QORMTaskEventKind kind;
};

const FireCase kFireCases[] = {
    {"start", [] { QORNStartTaskEvent::Fire("Load", "T-3", QORM_LEVEL_ABORT); },
     QORNTaskEvent::QORM_TASK_START},
    {"end",
     [] {
       // Code 7 is neither of the shared results, so finding it in the delivered event shows that
       // the argument was passed through.
       QORNEndTaskEvent::Fire(QORNResult(7), "Load", "T-3", QORM_LEVEL_ABORT,
                              true);
     },
     QORNTaskEvent::QORM_TASK_END},
};

TEST_F(TaskEventFiring, FireDeliversOneStampedEventToEachListenerInOrder) {
  for (const FireCase& fireCase : kFireCases) {
    SCOPED_TRACE(fireCase.label);
    // Collects the listeners in the order they are called. Only first and second are pointed at
    // it, so the fixture's recorder does not appear in the list.
    std::vector<const QORNEventListener*> order;
    RecordingListener first;
    RecordingListener second;
    first.log = &order;
    second.log = &order;
    // The recorder lives through all cases while first and second are new in each, so it must be
    // emptied for the count of one to hold in every round.
    recorder.clones.clear();
    recorder.seen.clear();
    {
      // The scope objects are declared after the listeners and in an inner block, so they end
      // before the listeners they refer to.
      ScopedListener firstOnBus(&first);
      ScopedListener secondOnBus(&second);
      const int64_t earliest = static_cast<int64_t>(std::time(nullptr));
      fireCase.fire();
      const int64_t latest = static_cast<int64_t>(std::time(nullptr));

      ASSERT_EQ(1u, recorder.clones.size());
      ASSERT_EQ(1u, first.clones.size());
      ASSERT_EQ(1u, second.clones.size());
      EXPECT_EQ((std::vector<const QORNEventListener*>{&first, &second}),
                order);
      // One event, stamped once before the first listener saw it.
      EXPECT_EQ(recorder.seen[0], first.seen[0]);
      // All three listeners must have been handed the same event, not one made for each of them.
      EXPECT_EQ(recorder.seen[0], second.seen[0]);
      int32_t firstClock = 0;
      int32_t secondClock = 0;
      first.clones[0]->GetClock(firstClock);
      second.clones[0]->GetClock(secondClock);
      // Stamping anew for each listener could give different clock values here.
      EXPECT_EQ(firstClock, secondClock);
      ExpectStamped(*second.clones[0], earliest, latest);
    }

    auto* event = dynamic_cast<QORNTaskEvent*>(recorder.clones[0].get());
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(fireCase.kind, event->GetKind());
    EXPECT_STREQ("Load", event->GetEventName());
    EXPECT_STREQ("Load", TaskNameOf(*event));
    EXPECT_STREQ("T-3", IdentifierOf(*event));
    EXPECT_EQ(QORM_LEVEL_ABORT, event->GetLevel());
    // Only an end event carries a result; for a start event the cast gives null and the check is
    // skipped.
    if (auto* end = dynamic_cast<QORNEndTaskEvent*>(event)) {
      EXPECT_EQ(7, end->GetEndTaskResult().GetResult());
    }
  }
}

// A host bus whose Send stands in for a listener: Fire must reach the current
// bus's own Send, also when no listener is registered.
class CountingBus : public QORNEventBus {
 public:
  // The base Send runs first because it sets the stamps; reading the clock before it would report
  // the event as unstamped. Code zero means the stamp is present.
  void Send(QORNEvent& event) override {
    QORNEventBus::Send(event);
    ++sends;
    int32_t clock = 0;
    stamped = event.GetClock(clock) == 0;
  }
  int sends = 0;
  bool stamped = false;
};

TEST(TaskEventFire, WithoutListenersSendsOneStampedEventOnTheCurrentBus) {
  for (const FireCase& fireCase : kFireCases) {
    SCOPED_TRACE(fireCase.label);
    // A new bus for each case starts its count at zero, so exactly one send is expected each time.
    CountingBus bus;
    QORNEventBus::RegisterEventBus(&bus);
    fireCase.fire();
    // The bus is a local object, so the original one must be back in place before this round ends.
    // Otherwise the process would keep a pointer to a destroyed bus.
    QORNEventBus::UseOriginalBus();

    EXPECT_EQ(1, bus.sends);
    EXPECT_TRUE(bus.stamped);
  }
}

TEST_F(TaskEventFiring, ExceptionFromAListenerPassesThroughFire) {
  for (const FireCase& fireCase : kFireCases) {
    SCOPED_TRACE(fireCase.label);
    RecordingListener thrower;
    // The thrower still holds one clone afterwards, so the listener records the event before it
    // runs this callback.
    thrower.onEvent = [](QORNEvent&) { throw std::runtime_error("listener"); };
    RecordingListener after;
    recorder.clones.clear();
    {
      ScopedListener throwerOnBus(&thrower);
      ScopedListener afterOnBus(&after);

      EXPECT_THROW(fireCase.fire(), std::runtime_error);
      // Delivery goes in order of registration: recorder, thrower, after. The first two have the
      // event when the exception leaves, and the third never gets it.
      EXPECT_EQ(1u, recorder.clones.size());
      EXPECT_EQ(1u, thrower.clones.size());
      EXPECT_TRUE(after.clones.empty());

      // The list is as it was: once the listener stops throwing, all three
      // receive the next event.
      thrower.onEvent = nullptr;
      fireCase.fire();
      // The second event brings the recorder from 1 to 2 and the last listener from 0 to 1, so the
      // exception removed nobody from the list.
      EXPECT_EQ(2u, recorder.clones.size());
      EXPECT_EQ(1u, after.clones.size());
    }
  }
}

}  // namespace
