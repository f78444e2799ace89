// Tests of the event base: owned names, the name test, the stamps and their
// presence codes, copies through Clone, and the level-name table.
#include "QORMCommon/Event.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "support/PlainEvent.h"

namespace {

// Status code for "stamp present", returned by both the getters and the setters of the stamps. It
// is zero, so a getter's result must not be read as a boolean "found".
constexpr uint32_t kPresent = 0;
// All 32 bits set. The type is unsigned like kPresent, so the codes compare without a sign
// conversion.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

using qormtest::PlainEvent;

// Clone hands back a raw pointer that the caller must delete. Wrapping it at once means a failed
// ASSERT, which returns from the test early, still frees the copy.
std::unique_ptr<QORNEvent> CloneOf(const QORNEvent& event) {
  return std::unique_ptr<QORNEvent>(event.Clone());
}

TEST(QORNEvent, KeepsItsOwnCopyOfTheName) {
  char name[] = "Alpha";
  PlainEvent event(name, QORM_LEVEL_INFO);
  // Had the event kept the caller's pointer, its name would now read "Xlpha".
  name[0] = 'X';

  ASSERT_NE(event.GetEventName(), nullptr);
  EXPECT_NE(event.GetEventName(), name);
  EXPECT_STREQ(event.GetEventName(), "Alpha");
  EXPECT_EQ(event.GetLevel(), QORM_LEVEL_INFO);
  EXPECT_FALSE(event.IsTimed());
}

TEST(QORNEvent, IsNamelessWhenConstructedWithANullOrEmptyName) {
  // The cast is needed because a bare nullptr and a string literal deduce different element types,
  // and the braced list would not compile.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(name == nullptr ? "null" : "empty");
    PlainEvent event(name, QORM_LEVEL_DEBUG);
    EXPECT_EQ(event.GetEventName(), nullptr);
    // A nameless event reports a null name, yet a null argument is no match for it: IsA is false
    // for every argument tried here, not true for "both absent".
    EXPECT_FALSE(event.IsA(nullptr));
    EXPECT_FALSE(event.IsA(""));
    EXPECT_FALSE(event.IsA("Alpha"));
    EXPECT_EQ(event.GetLevel(), QORM_LEVEL_DEBUG);
  }
}

TEST(QORNEvent, SetEventNameIgnoresNullAndEmptyAndReplacesOtherwise) {
  PlainEvent event("Alpha", QORM_LEVEL_INFO);
  // The address is kept as well as the text, so the checks below also catch a setter that swaps
  // the buffer for an equal copy.
  char* const before = event.GetEventName();

  event.SetEventName(nullptr);
  EXPECT_EQ(event.GetEventName(), before);
  event.SetEventName("");
  EXPECT_EQ(event.GetEventName(), before);
  EXPECT_STREQ(event.GetEventName(), "Alpha");

  char other[] = "Beta";
  event.SetEventName(other);
  EXPECT_NE(event.GetEventName(), other);
  EXPECT_STREQ(event.GetEventName(), "Beta");
  EXPECT_TRUE(event.IsA("Beta"));
  EXPECT_FALSE(event.IsA("Alpha"));
}

TEST(QORNEvent, SetEventNameGivesANamelessEventAName) {
  PlainEvent event;
  event.SetEventName("Gamma");
  EXPECT_STREQ(event.GetEventName(), "Gamma");
}

// The old name must outlive the copy when the new one is taken from it.
TEST(QORNEvent, SetEventNameAcceptsItsOwnTextOrAPointerIntoIt) {
  PlainEvent event("Alpha-Beta", QORM_LEVEL_INFO);

  event.SetEventName(event.GetEventName());
  EXPECT_STREQ(event.GetEventName(), "Alpha-Beta");

  // Offset 6 skips the five letters of "Alpha" and the dash, so the argument points at "Beta"
  // inside the very buffer that the call replaces.
  event.SetEventName(event.GetEventName() + 6);
  EXPECT_STREQ(event.GetEventName(), "Beta");
  EXPECT_TRUE(event.IsA("Beta"));
}

TEST(QORNEvent, IsAComparesTheWholeNameByteForByte) {
  PlainEvent event("Alpha", QORM_LEVEL_INFO);
  // Equal literals may share one address, but this array has its own, so the match at the end can
  // only come from comparing the characters.
  char sameInAnotherBuffer[] = "Alpha";

  struct Case {
    const char* text;
    bool expected;
  };
  // Each text is a near miss of a different kind: letter case, one character short, one too many,
  // a blank on either side. "Alph" and "Alphas" together rule out a prefix comparison in either
  // direction.
  const Case cases[] = {
      {"Alpha", true},   {"alpha", false},  {"ALPHA", false},
      {"Alph", false},   {"Alpha ", false}, {"Alphas", false},
      {" Alpha", false}, {"", false},       {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
    EXPECT_EQ(event.IsA(c.text), c.expected);
  }
  EXPECT_TRUE(event.IsA(sameInAnotherBuffer));
}

// The const overloads answer as the others do, on named and nameless events,
// stamped or not; IsA(nullptr) stays unambiguous on a constant event too.
TEST(QORNEvent, ConstEventAnswersAsTheMutableOne) {
  PlainEvent named("Alpha", QORM_LEVEL_ERROR);
  named.SetClock(-7);
  named.SetTime(1700000000);
  PlainEvent unnamed;
  char alpha[] = "Alpha";
  for (QORNEvent* event :
       {static_cast<QORNEvent*>(&named), static_cast<QORNEvent*>(&unnamed)}) {
    // The same object seen through a constant reference, which selects the const overloads; the
    // expected values come from the mutable ones.
    const QORNEvent& constant = *event;
    EXPECT_EQ(constant.GetEventName(), event->GetEventName());
    EXPECT_EQ(constant.GetLevel(), event->GetLevel());
    // The four outputs start with different values, so the pairs can agree below only if the
    // getters write them. Two calls that left their outputs alone would give 2 against 1.
    int32_t clock = 1;
    int32_t constClock = 2;
    int64_t time = 3;
    int64_t constTime = 4;
    EXPECT_EQ(constant.GetClock(constClock), event->GetClock(clock));
    EXPECT_EQ(constant.GetTime(constTime), event->GetTime(time));
    EXPECT_EQ(constClock, clock);
    EXPECT_EQ(constTime, time);
    EXPECT_EQ(constant.IsA("Alpha"), event->IsA("Alpha"));
    // The array decays to char* where the literal gives const char*, so overload resolution is
    // exercised with both argument types.
    EXPECT_EQ(constant.IsA(alpha), event->IsA(alpha));
    EXPECT_FALSE(constant.IsA(nullptr));
    EXPECT_FALSE(constant.IsA("alpha"));
  }
  // The loop shows only that the two forms agree, which two wrong answers would also do. This pins
  // the answer itself.
  EXPECT_TRUE(static_cast<const QORNEvent&>(named).IsA("Alpha"));
}

TEST(QORNEvent, ReportsNoStampsBeforeBeingStampedAndWritesZero) {
  PlainEvent named("Alpha", QORM_LEVEL_INFO);
  PlainEvent unnamed;
  for (QORNEvent* event :
       {static_cast<QORNEvent*>(&named), static_cast<QORNEvent*>(&unnamed)}) {
    // Nonzero starts show that the getters overwrite the output even when they report the stamp
    // absent.
    int32_t clock = 1234;
    int64_t time = 5678;
    EXPECT_EQ(event->GetClock(clock), kAbsent);
    EXPECT_EQ(event->GetTime(time), kAbsent);
    EXPECT_EQ(clock, 0);
    EXPECT_EQ(time, 0);
  }
  EXPECT_EQ(unnamed.GetEventName(), nullptr);
  EXPECT_EQ(unnamed.GetLevel(), QORM_LEVEL_ALL);
  EXPECT_FALSE(unnamed.IsTimed());
}

// One flag serves both stamps: setting either makes both present.
TEST(QORNEvent, OneStampFlagServesBothStamps) {
  {
    PlainEvent event("Alpha", QORM_LEVEL_INFO);
    EXPECT_EQ(event.SetClock(-42), kPresent);
    int32_t clock = 0;
    // Starts at 99 so that the 0 read below is known to be written by GetTime: the time was never
    // set, yet it counts as present.
    int64_t time = 99;
    EXPECT_EQ(event.GetClock(clock), kPresent);
    EXPECT_EQ(clock, -42);
    EXPECT_EQ(event.GetTime(time), kPresent);
    EXPECT_EQ(time, 0);
  }
  {
    PlainEvent event("Alpha", QORM_LEVEL_INFO);
    // Above INT32_MAX (2147483647): narrowed to a signed 32-bit value it would come back as
    // -192522496.
    const int64_t later = INT64_C(4102444800);  // beyond 32-bit seconds
    EXPECT_EQ(event.SetTime(later), kPresent);
    int32_t clock = 99;
    int64_t time = 0;
    EXPECT_EQ(event.GetTime(time), kPresent);
    EXPECT_EQ(time, later);
    EXPECT_EQ(event.GetClock(clock), kPresent);
    EXPECT_EQ(clock, 0);
  }
}

TEST(QORNEvent, StampsCanBeReplaced) {
  PlainEvent event;
  event.SetClock(1);
  event.SetTime(2);
  // The second round interleaves the setters, so a setter that reset the other stamp would show:
  // SetTime(4) must leave the clock at 3.
  event.SetClock(3);
  event.SetTime(4);
  int32_t clock = 0;
  int64_t time = 0;
  EXPECT_EQ(event.GetClock(clock), kPresent);
  EXPECT_EQ(event.GetTime(time), kPresent);
  EXPECT_EQ(clock, 3);
  EXPECT_EQ(time, 4);
}

TEST(QORNEvent, CloneCopiesNameLevelAndStampsAndOutlivesTheSource) {
  auto source = std::make_unique<PlainEvent>("Alpha", QORM_LEVEL_ERROR);
  source->SetClock(777);
  source->SetTime(INT64_C(1700000000));

  std::unique_ptr<QORNEvent> copy = CloneOf(*source);
  ASSERT_NE(copy, nullptr);
  // The copy must be of the derived class, not a base object cut down from it.
  EXPECT_NE(dynamic_cast<PlainEvent*>(copy.get()), nullptr);
  // Compared while the source is alive, since its name cannot be asked for after the reset below.
  EXPECT_NE(copy->GetEventName(), source->GetEventName());
  // From here on, a copy that shared the source's name would be reading freed memory.
  source.reset();

  EXPECT_STREQ(copy->GetEventName(), "Alpha");
  EXPECT_TRUE(copy->IsA("Alpha"));
  EXPECT_EQ(copy->GetLevel(), QORM_LEVEL_ERROR);
  int32_t clock = 0;
  int64_t time = 0;
  EXPECT_EQ(copy->GetClock(clock), kPresent);
  EXPECT_EQ(copy->GetTime(time), kPresent);
  EXPECT_EQ(clock, 777);
  EXPECT_EQ(time, INT64_C(1700000000));
}

TEST(QORNEvent, CloneOfAnUnstampedNamelessEventStaysSo) {
  // TEST differs from ALL, the level of a default-constructed event, so finding it in the copy
  // shows that the level was carried over.
  PlainEvent source(nullptr, QORM_LEVEL_TEST);
  std::unique_ptr<QORNEvent> copy = CloneOf(source);
  int32_t clock = 5;
  int64_t time = 5;
  EXPECT_EQ(copy->GetEventName(), nullptr);
  EXPECT_EQ(copy->GetLevel(), QORM_LEVEL_TEST);
  EXPECT_EQ(copy->GetClock(clock), kAbsent);
  EXPECT_EQ(copy->GetTime(time), kAbsent);
}

TEST(QORNEvent, GetFormattedDescriptionChangesNothing) {
  PlainEvent event("Alpha", QORM_LEVEL_ABORT);
  char* const name = event.GetEventName();
  // Stands in for a stream. This works only while GetFormattedDescription leaves its argument
  // alone; a write through the pointer would show as a nonzero value.
  int notAStream = 0;

  event.GetFormattedDescription(nullptr);
  event.GetFormattedDescription(
      reinterpret_cast<QORMOutputStream*>(&notAStream));

  EXPECT_EQ(notAStream, 0);
  EXPECT_EQ(event.GetEventName(), name);
  EXPECT_STREQ(event.GetEventName(), "Alpha");
  EXPECT_EQ(event.GetLevel(), QORM_LEVEL_ABORT);
  int32_t clock = 0;
  EXPECT_EQ(event.GetClock(clock), kAbsent);
}

// Defaults that the level parser must hand back unchanged, one of them no
// enumerator at all.
const QORMEventLevel kDefaults[] = {
    QORM_LEVEL_ALL, QORM_LEVEL_INFO, QORM_LEVEL_NONE,
    static_cast<QORMEventLevel>(12345), static_cast<QORMEventLevel>(-7)};

TEST(QORNEventGetLevel, NamesEachOfTheEightLevelsWhateverTheDefault) {
  struct Case {
    const char* name;
    QORMEventLevel level;
    int32_t value;
  };
  const Case cases[] = {
      {"ALL", QORM_LEVEL_ALL, 0},      {"DEBUG", QORM_LEVEL_DEBUG, 10},
      {"TEST", QORM_LEVEL_TEST, 20},   {"VERBOSE", QORM_LEVEL_VERBOSE, 30},
      {"INFO", QORM_LEVEL_INFO, 50},   {"ERROR", QORM_LEVEL_ERROR, 80},
      {"ABORT", QORM_LEVEL_ABORT, 90}, {"NONE", QORM_LEVEL_NONE, 999},
  };
  for (const Case& c : cases) {
    // Pins the numbers too: renumbering an enumerator fails here even if its name still parses.
    EXPECT_EQ(static_cast<int32_t>(c.level), c.value) << c.name;
    // A single default could hide a failed lookup: "INFO" with default INFO passes even if the
    // name is unknown, but not with the other four.
    for (QORMEventLevel defaultLevel : kDefaults) {
      EXPECT_EQ(QORNEvent::GetLevel(c.name, defaultLevel), c.level)
          << c.name << " with default " << static_cast<int32_t>(defaultLevel);
    }
  }
}

TEST(QORNEventGetLevel, ReturnsTheDefaultUnchangedForAnyOtherText) {
  // clang-format off
  const char* const texts[] = {
      "all", "Info", "eRROR", "verbose", "NONe",          // other case
      "AL", "ABOR", "DEBU", "A", "V",                     // prefixes
      "ALLX", "ABORTED", "INFOS", "NONE0", "TESTING",     // suffixes
      " INFO", "INFO ", "\tNONE", "ERROR\n", "DE BUG",    // blanks
      "0", "50", "999", "x", "QORM_LEVEL_INFO", "",       // others
  };
  // clang-format on

  for (const char* text : texts) {
    // Varying the default tells "returned unchanged" from "fell back to some fixed level"; 12345
    // and -7 also show that it is neither checked nor clamped.
    for (QORMEventLevel defaultLevel : kDefaults) {
      EXPECT_EQ(QORNEvent::GetLevel(text, defaultLevel), defaultLevel)
          << '"' << text << "\" with default "
          << static_cast<int32_t>(defaultLevel);
    }
  }
  for (QORMEventLevel defaultLevel : kDefaults) {
    EXPECT_EQ(QORNEvent::GetLevel(nullptr, defaultLevel), defaultLevel);
  }
}

TEST(QORNEventGetLevelName, NamesEachLevelAsGetLevelReadsItAndNothingElse) {
  const struct {
    QORMEventLevel level;
    const char* name;
  } cases[] = {
      {QORM_LEVEL_ALL, "ALL"},     {QORM_LEVEL_DEBUG, "DEBUG"},
      {QORM_LEVEL_TEST, "TEST"},   {QORM_LEVEL_VERBOSE, "VERBOSE"},
      {QORM_LEVEL_INFO, "INFO"},   {QORM_LEVEL_ERROR, "ERROR"},
      {QORM_LEVEL_ABORT, "ABORT"}, {QORM_LEVEL_NONE, "NONE"},
  };
  for (const auto& c : cases) {
    const char* name = QORNEvent::GetLevelName(c.level);
    ASSERT_NE(nullptr, name) << c.name;
    EXPECT_STREQ(c.name, name);
    // The round trip, with a default that is no level.
    EXPECT_EQ(c.level,
              QORNEvent::GetLevel(name, static_cast<QORMEventLevel>(-7)));
  }
  // Between the levels, around them and far away: no name.
  for (int32_t value :
       {-1, 1, 11, 49, 51, 100, 998, 1000, INT32_MIN, INT32_MAX}) {
    // The values include direct neighbours of real levels, such as 49 and 51 around INFO's 50 and
    // 998 and 1000 around NONE's 999, so a lookup by range or nearest level would return a name
    // and fail.
    EXPECT_EQ(nullptr,
              QORNEvent::GetLevelName(static_cast<QORMEventLevel>(value)))
        << value;
  }
}

}  // namespace
