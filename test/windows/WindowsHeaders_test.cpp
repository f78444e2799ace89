// The library's headers after the full <windows.h>, and the library used as a
// DLL.
//
// <windows.h> defines macros named like ordinary operations (GetObject,
// SendMessage, GetCurrentTime, ERROR, ...). Had one of them the name of one of
// our operations, it would rename the declaration here but not in the DLL,
// and the call below would fail to link. So every named operation and every
// exported static of every public class is called from this file, with no
// NOMINMAX or WIN32_LEAN_AND_MEAN to narrow what <windows.h> brings in. The
// calls also check their results, and the last test throws from a listener
// in this executable through the DLL back to the firer.
#include <windows.h>

#include "QORMCommon/QORMCommon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/PlainEvent.h"
#include "support/ScopedListener.h"

namespace {

using qormtest::PlainEvent;
using qormtest::ScopedListener;

// A task of its own kind, to reach the protected setters.
class RenamedTask : public QORNTaskEvent {
 public:
  // The identifier starts out null and only the setter supplies one, so reading back "id-2" later
  // proves that SetTaskIdentifier took effect.
  RenamedTask() : QORNTaskEvent("first", nullptr, QORM_LEVEL_DEBUG) {
    SetTaskName("second");
    SetTaskIdentifier("id-2");
  }
  // The caller owns the returned heap object. The copy constructor below is private, so code
  // outside the class can duplicate a RenamedTask only through here.
  QORNEvent* Clone() const override { return new RenamedTask(*this); }
  QORMTaskEventKind GetKind() override { return QORM_TASK_START; }

 private:
  RenamedTask(const RenamedTask& event) = default;
};

// A start-translate event built through the protected constructor.
class NamedTranslateEvent : public QORNStartTranslateEntityEvent {
 public:
  explicit NamedTranslateEvent(const char* name)
      : QORNStartTranslateEntityEvent(name, "rep", 7, QORM_LEVEL_INFO, true) {}
};

// A host bus that reaches the protected list and statics.
class HostBus : public QORNEventBus {
 public:
  // True while the bus in use is the built-in one. It turns false once another bus is registered
  // and true again after UseOriginalBus.
  bool OriginalIsCurrent() { return _pEventBus == &_eventBus; }
  // Walks this bus's own list up to the null link, so an empty list gives 0.
  int Count() {
    int count = 0;
    for (EventListenerList* node = _pFirstNode; node != nullptr;
         node = node->next) {
      ++count;
    }
    return count;
  }
  void DropFirst() { RemoveFirstNode(); }
  // Unlinks the first node and frees it with RemoveNode.
  bool FreeFirstThroughRemoveNode() {
    // The list must not be empty, because node->next is read at once. The head moves on before the
    // node is freed, otherwise _pFirstNode would point at released memory.
    EventListenerList* node = _pFirstNode;
    _pFirstNode = node->next;
    RemoveNode(node);
    // node was not null above, so true can only mean that RemoveNode took the pointer by reference
    // and cleared it.
    return node == nullptr;
  }
};

// Keeps the name of each event it receives. For an end-translate event it also keeps what the
// mapping query returned, and answers the firer with acceptMapping.
class Recorder : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    // A null name is stored as "", since a std::string must not be built from a null pointer.
    names.push_back(event.GetEventName() != nullptr ? event.GetEventName()
                                                    : "");
    // The name is the only guard for the cast below, so an event of another class must not carry
    // this name while a Recorder is listening.
    if (event.IsA("Translate Entity KTR")) {
      auto& end = static_cast<QORNEndTranslateEntityEvent&>(event);
      QORNIdentifier source;
      QORNIdentifiers targets;
      mappingResults.push_back(
          end.GetTranslationMapping(source, targets).GetResult());
      // Read after GetTranslationMapping, which fills targets; before that call the list is still
      // the default one.
      targetCounts.push_back(targets.GetCount());
      // The answer travels back inside the event: Fire returns true or false to its caller
      // accordingly.
      end.SetMappingSuccess(acceptMapping);
    }
  }

  std::vector<std::string> names;
  std::vector<int32_t> mappingResults;
  std::vector<int32_t> targetCounts;
  bool acceptMapping = true;
};

TEST(WindowsHeaders, EventOperationsKeepTheirNames) {
  PlainEvent event("ERROR", QORM_LEVEL_ERROR);
  event.GetFormattedDescription(nullptr);
  EXPECT_FALSE(event.IsTimed());
  EXPECT_STREQ("ERROR", event.GetEventName());
  EXPECT_EQ(QORM_LEVEL_ERROR, event.GetLevel());
  EXPECT_EQ(QORM_LEVEL_ERROR, QORNEvent::GetLevel("ERROR", QORM_LEVEL_NONE));
  // Level names are matched with regard to case: "ERROR" is found, while "error" falls back to the
  // default passed as second argument.
  EXPECT_EQ(QORM_LEVEL_NONE, QORNEvent::GetLevel("error", QORM_LEVEL_NONE));

  event.SetEventName("renamed");
  // A writable array can bind to a char* parameter, which a string literal cannot, so the two IsA
  // calls differ in argument type.
  char name[] = "renamed";
  EXPECT_TRUE(event.IsA(name));
  EXPECT_TRUE(event.IsA("renamed"));

  int32_t clock = 0;
  int64_t time = 0;
  // An event without a stamp reports 0xFFFFFFFF; after SetClock the same call returns 0 and
  // delivers the value.
  EXPECT_EQ(0xFFFFFFFFu, event.GetClock(clock));
  EXPECT_EQ(0u, event.SetClock(1234));
  // This value needs more than 32 bits. Cut to 32 it would come back as 705032704, so the check
  // below also proves the full width is kept.
  EXPECT_EQ(0u, event.SetTime(INT64_C(5000000000)));
  EXPECT_EQ(0u, event.GetClock(clock));
  EXPECT_EQ(0u, event.GetTime(time));
  EXPECT_EQ(1234, clock);
  EXPECT_EQ(INT64_C(5000000000), time);

  QORNEvent* clone = event.Clone();
  EXPECT_TRUE(clone->IsA("renamed"));
  delete clone;
}

TEST(WindowsHeaders, BusAndListenerOperationsKeepTheirNames) {
  Recorder first;
  Recorder second;
  // Copying and assigning a Recorder also runs the copy operations of its QORNEventListener base.
  // This object is never registered, so it receives nothing.
  Recorder copied(first);
  copied = second;

  HostBus host;
  EXPECT_TRUE(host.OriginalIsCurrent());
  ScopedListener registration(&first);
  QORNEventBus::GetEventBus().AddListener(&second);
  // Both listeners were added to the original bus, yet host counts two nodes afterwards:
  // registering a bus hands it the current listeners.
  QORNEventBus::RegisterEventBus(&host);
  EXPECT_EQ(&host, &QORNEventBus::GetEventBus());
  EXPECT_EQ(2, host.Count());

  PlainEvent event("on-host", QORM_LEVEL_INFO);
  // Fire goes through the current bus, which is host, and Send addresses host directly, so each
  // listener sees the event twice.
  QORNEventBus::Fire(event);
  host.Send(event);
  EXPECT_EQ(2u, first.names.size());
  EXPECT_EQ(2u, second.names.size());

  host.RemoveListener(&second);
  EXPECT_EQ(1, host.Count());
  host.DropFirst();
  EXPECT_EQ(0, host.Count());

  // host is a local object, so it must stop being the current bus before it is destroyed at the
  // end of the test.
  QORNEventBus::UseOriginalBus();
  EXPECT_TRUE(host.OriginalIsCurrent());
  // The cast selects the base class assignment, which HostBus's own operator= hides. host was
  // emptied to 0 above, so the 2 nodes counted next show that the original bus kept its own list
  // throughout.
  static_cast<QORNEventBus&>(host) = QORNEventBus::GetEventBus();
  EXPECT_EQ(2, host.Count());
  EXPECT_TRUE(host.FreeFirstThroughRemoveNode());
  EXPECT_EQ(1, host.Count());
  // second was added by hand and is a local object, so it has to leave the original bus before the
  // test returns.
  QORNEventBus::GetEventBus().RemoveListener(&second);
}

TEST(WindowsHeaders, ResultAndIdentifierOperationsKeepTheirNames) {
  QORNResult ok = QORNResult::QORN_OK;
  QORNResult fail = QORNResult::QORN_FAIL;
  EXPECT_TRUE(ok.IsOk());
  EXPECT_EQ(1, fail.GetResult());
  ok = fail;
  EXPECT_FALSE(ok.IsOk());

  QORNIdentifier table(9, "Table", "T9");
  QORNIdentifier copy(table);
  QORNIdentifier assigned;
  assigned = copy;
  QORNIdentifiers list(2);
  list.Set(0, assigned);
  // The cast to const makes this call differ from the one above, which passes a non-const
  // identifier.
  list.Set(1, static_cast<const QORNIdentifier&>(table));
  EXPECT_EQ(2, list.GetCount());
  EXPECT_EQ(UINT64_C(9), list.Get(1)._id);
  EXPECT_STREQ("T9", list.Get(0)._representation);

  QORNIdentifiers other;
  other = list;
  EXPECT_EQ(2, other.GetCount());
  // Growing from 2 to 3 keeps the list usable and gives the new slot, index 2, a default
  // identifier whose type reads "Unspecified".
  other.SetCount(3);
  EXPECT_STREQ("Unspecified", other.Get(2)._type);
  list.InitializeFrom(other);
  EXPECT_EQ(3, list.GetCount());
}

TEST(WindowsHeaders, TaskEventOperationsKeepTheirNames) {
  Recorder recorder;
  ScopedListener registration(&recorder);
  QORNStartTaskEvent::Fire("Load", "id-1", QORM_LEVEL_INFO);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Load", "id-1", QORM_LEVEL_INFO,
                         true);
  EXPECT_EQ((std::vector<std::string>{"Load", "Load"}), recorder.names);

  QORNEndTaskEvent end(QORNResult(3), "Save", nullptr, QORM_LEVEL_INFO, false);
  EXPECT_TRUE(end.IsTimed());
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_END, end.GetKind());
  EXPECT_EQ(3, end.GetEndTaskResult().GetResult());
  end.SetEndTaskResult(QORNResult(0));
  EXPECT_TRUE(end.GetEndTaskResult().IsOk());
  // The preset text shows that a failed query leaves the output argument alone instead of clearing
  // it.
  const char* identifier = "untouched";
  EXPECT_EQ(0xFFFFFFFFu, end.GetTaskIdentifier(identifier));
  EXPECT_STREQ("untouched", identifier);
  delete end.Clone();

  RenamedTask renamed;
  // A char* variable needs a different overload from the const char* one used above.
  char* ownIdentifier = nullptr;
  EXPECT_EQ(0u, renamed.GetTaskIdentifier(ownIdentifier));
  EXPECT_STREQ("id-2", ownIdentifier);

  QORNStartTaskEvent start("Load", nullptr, QORM_LEVEL_DEBUG);
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_START, start.GetKind());
  delete start.Clone();

  // The writable array and the literal "View" below reach the constructor with char* and const
  // char* arguments.
  char entityType[] = "Table";
  QORNConversionStageEvent stage(entityType, 12, 37.5, true);
  QORNConversionStageEvent constStage("View", 1, 100.0, false);
  EXPECT_TRUE(stage.IsA("QORNConversionStageEvent"));
  EXPECT_STREQ("Table", stage.GetEntityType());
  EXPECT_STREQ("View", constStage.GetEntityType());
  EXPECT_EQ(12, stage.GetEntityCount());
  EXPECT_DOUBLE_EQ(37.5, stage.GetStagePercent());
  EXPECT_TRUE(stage.GetLeaf());
  EXPECT_FALSE(stage.GetFinished());
  stage.SetFinished();
  EXPECT_TRUE(stage.GetFinished());
  delete stage.Clone();
}

TEST(WindowsHeaders, TranslateEntityOperationsKeepTheirNames) {
  Recorder recorder;
  ScopedListener registration(&recorder);
  QORNStartTranslateEntityEvent::Fire("Table", "T1", 4);

  QORNIdentifier source(1, "Table", "T1");
  QORNIdentifier target(2, "View", "V2");
  const QORNIdentifier& constTarget = target;
  QORNIdentifiers targets(3);
  const QORNIdentifiers& constTargets = targets;
  // The four calls differ in the target argument: single or list, non-const or const. Each returns
  // the listener's answer.
  EXPECT_TRUE(
      QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, target));
  EXPECT_TRUE(QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                constTarget));
  EXPECT_TRUE(
      QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, targets));
  // From here the recorder refuses the mapping, so the last call must return false although the
  // result passed in is still QORN_OK.
  recorder.acceptMapping = false;
  EXPECT_FALSE(QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source,
                                                 constTargets));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0}), recorder.mappingResults);
  // A single target arrives as a list of one, and a list keeps its size of 3. The start event adds
  // a name but no mapping entry, hence five names and four counts.
  EXPECT_EQ((std::vector<int32_t>{1, 1, 3, 3}), recorder.targetCounts);
  ASSERT_EQ(5u, recorder.names.size());
  EXPECT_EQ("QORNStartTranslateEntityEvent", recorder.names[0]);

  QORNEndTranslateEntityEvent end(QORNResult::QORN_OK, source, target);
  QORNEndTranslateEntityEvent endConst(QORNResult::QORN_OK, source,
                                       constTarget);
  QORNEndTranslateEntityEvent endList(QORNResult::QORN_OK, source, targets);
  QORNEndTranslateEntityEvent endConstList(QORNResult::QORN_OK, source,
                                           constTargets);
  // No listener has seen this event, and the mapping counts as unsuccessful until someone sets it.
  EXPECT_FALSE(endConstList.IsMappingSuccess());
  end.SetMappingSuccess(true);
  auto* clone = static_cast<QORNEndTranslateEntityEvent*>(end.Clone());
  EXPECT_TRUE(clone->IsMappingSuccess());
  delete clone;

  const char* representation = "T1";
  QORNStartTranslateEntityEvent start("Table", representation, 4,
                                      QORM_LEVEL_VERBOSE);
  EXPECT_STREQ("Table", start.GetEntityType());
  // EXPECT_EQ on char pointers compares addresses, not text. The event hands back the very pointer
  // it was given, so the string must outlive it.
  EXPECT_EQ(representation, start.GetRepresentation());
  EXPECT_EQ(4, start.GetEntityNumber());
  delete start.Clone();

  const char* name = "Custom";
  NamedTranslateEvent named(name);
  EXPECT_EQ(name, named.GetEntityType());
  EXPECT_TRUE(named.IsA("Custom"));
}

// The stamps come from the Windows C runtime and agree with its own clocks.
TEST(WindowsDll, TaskEventsAreStampedWithTheRuntimesClocks) {
  class Stamps : public QORNEventListener {
   public:
    void HandleEvent(QORNEvent& event) override {
      clockResult = event.GetClock(clock);
      timeResult = event.GetTime(time);
    }
    // The starting values differ from success, so the test fails if the listener is never called.
    uint32_t clockResult = 1;
    uint32_t timeResult = 1;
    int32_t clock = -1;
    int64_t time = -1;
  } stamps;
  ScopedListener registration(&stamps);

  // The two readings before and the two after enclose the firing. The comparisons allow equality
  // because these clocks may not advance within so short a span.
  const std::clock_t clockBefore = std::clock();
  const std::time_t timeBefore = std::time(nullptr);
  QORNStartTaskEvent::Fire("Stamped", nullptr, QORM_LEVEL_INFO);
  const std::time_t timeAfter = std::time(nullptr);
  const std::clock_t clockAfter = std::clock();

  EXPECT_EQ(0u, stamps.clockResult);
  EXPECT_EQ(0u, stamps.timeResult);
  EXPECT_GE(stamps.clock, static_cast<int32_t>(clockBefore));
  EXPECT_LE(stamps.clock, static_cast<int32_t>(clockAfter));
  EXPECT_GE(stamps.time, static_cast<int64_t>(timeBefore));
  EXPECT_LE(stamps.time, static_cast<int64_t>(timeAfter));
}

// Processor time used by this process so far, kernel and user parts added. FILETIME counts in
// units of 100 nanoseconds, so 500000 units give 0.05 seconds.
double KernelPlusUserSeconds() {
  FILETIME creation, exit, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user);
  auto join = [](const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 units, about 429.5 seconds.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
           time.dwLowDateTime;
  };
  return static_cast<double>(join(kernel) + join(user)) / 10000000.0;
}

// The probe's process time is the kernel's, and its line reaches stdout.
TEST(WindowsDll, TimingProbeMeasuresTheKernelsProcessTime) {
  QORNTimingInfo probe("Spin");
  probe.Begin();
  // Taken after Begin, and the loop finishes before End, so the probe's interval encloses the 0.05
  // seconds burnt here. That is what justifies the lower bound checked at the end.
  const double start = KernelPlusUserSeconds();
  // volatile keeps the compiler from dropping the loop. The work must use the processor, because
  // sleeping would not advance process time.
  volatile uint64_t sink = 0;
  while (KernelPlusUserSeconds() - start < 0.05) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  probe.End();

  testing::internal::CaptureStdout();
  probe.Difference();
  // Pushes buffered output into the capture before it is read.
  std::fflush(stdout);
  const std::string line = testing::internal::GetCapturedStdout();

  const std::string clockPart =
      "Performing Spin,  Time for Spin in seconds (Clock Time) = ";
  const std::string processPart =
      ",   Time for Spin in seconds (Process Time) = ";
  ASSERT_EQ(0u, line.find(clockPart)) << line;
  const std::size_t processAt = line.find(processPart);
  // An assertion that stops the test, because the substr below would use a meaningless offset if
  // the text were not found.
  ASSERT_NE(std::string::npos, processAt) << line;
  EXPECT_EQ('\n', line.back());
  // stod stops at the first character that is not part of the number, so the rest of the line may
  // follow it.
  const double clockSeconds = std::stod(line.substr(clockPart.size()));
  const double processSeconds =
      std::stod(line.substr(processAt + processPart.size()));
  EXPECT_GE(processSeconds, 0.05);
  EXPECT_GE(clockSeconds, 0.0);
}

// A type of its own, so that EXPECT_THROW accepts only the listener's exception and not some other
// runtime_error.
struct ListenerFailure : std::runtime_error {
  ListenerFailure() : std::runtime_error("listener failed") {}
};

// The throw is in this executable, the frames it unwinds (Fire, Send) are in
// the DLL, and the catch is back here: one shared runtime makes that work.
TEST(WindowsDll, ListenerExceptionReachesTheFirerThroughTheDll) {
  class Thrower : public QORNEventListener {
   public:
    void HandleEvent(QORNEvent&) override { throw ListenerFailure(); }
  } thrower;
  Recorder after;
  // The thrower is registered first, so its exception ends the delivery before the recorder behind
  // it is reached.
  QORNEventBus::GetEventBus().AddListener(&thrower);
  ScopedListener later(&after);

  QORNIdentifier source(1, "Table", "T1");
  QORNIdentifier target(2, "View", "V2");
  EXPECT_THROW(
      QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, target),
      ListenerFailure);
  EXPECT_TRUE(after.names.empty());

  // The unwinding left the bus usable: without the thrower, the next firing
  // reaches the listener after it.
  QORNEventBus::GetEventBus().RemoveListener(&thrower);
  QORNStartTaskEvent::Fire("Quiet", nullptr, QORM_LEVEL_INFO);
  EXPECT_EQ(std::vector<std::string>{"Quiet"}, after.names);
}

}  // namespace
