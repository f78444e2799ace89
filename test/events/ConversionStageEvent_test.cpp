/*
 * Checks conversion-stage events first as plain objects, then after a trip over the bus. Most
 * tests build an event directly and read it back through its getters, covering the stored values,
 * the private copy of the entity type, the finished flag and the independence of clones. Their
 * clones come from one helper that narrows the base-class result to the stage type. The last test
 * fires an event and examines the clone its recording fixture kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/TaskEvents.h"
#include "support/RecordingListener.h"

namespace {

using qormtest::ExpectNotStamped;
using qormtest::ExpectStamped;
using qormtest::RecordingTest;

// Gives null when Clone() yields another type, so tests that read the clone assert on it first.
std::unique_ptr<QORNConversionStageEvent> CloneOf(
    const QORNConversionStageEvent& event) {
  std::unique_ptr<QORNEvent> copy(event.Clone());
  auto* clone = dynamic_cast<QORNConversionStageEvent*>(copy.get());
  // Released only once the cast has succeeded: after a failed cast `copy` still frees the object,
  // and without the release two pointers would delete it.
  if (clone != nullptr) copy.release();
  return std::unique_ptr<QORNConversionStageEvent>(clone);
}

TEST(QORNConversionStageEvent, IsAnInfoStartTaskEventNamedAfterItsClass) {
  QORNConversionStageEvent event(nullptr, 12, 37.5, true);

  EXPECT_EQ(nullptr, event.GetEntityType());
  EXPECT_EQ(12, event.GetEntityCount());
  EXPECT_EQ(37.5, event.GetStagePercent());
  EXPECT_TRUE(event.GetLeaf());
  EXPECT_FALSE(event.GetFinished());

  EXPECT_STREQ("QORNConversionStageEvent", event.GetEventName());
  EXPECT_TRUE(event.IsA("QORNConversionStageEvent"));
  EXPECT_EQ(QORM_LEVEL_INFO, event.GetLevel());
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_START, event.GetKind());
  EXPECT_TRUE(event.IsTimed());
  // The event was built but never fired, so it must carry no stamp yet.
  ExpectNotStamped(event);

  // A non-null starting value exposes any write by the failing getter, even a write of null.
  char sentinel[] = "untouched";
  char* identifier = sentinel;
  EXPECT_EQ(0xFFFFFFFFu, event.GetTaskIdentifier(identifier));
  EXPECT_EQ(sentinel, identifier);
}

// An empty type reads back as null, whether it comes from a literal or a writable buffer.
TEST(QORNConversionStageEvent, NullOrEmptyEntityTypeLeavesNone) {
  char empty[] = "";
  QORNConversionStageEvent fromNull(nullptr, 1, 0.0, false);
  QORNConversionStageEvent fromEmptyLiteral("", 1, 0.0, false);
  QORNConversionStageEvent fromEmptyBuffer(empty, 1, 0.0, false);

  EXPECT_EQ(nullptr, fromNull.GetEntityType());
  EXPECT_EQ(nullptr, fromEmptyLiteral.GetEntityType());
  EXPECT_EQ(nullptr, fromEmptyBuffer.GetEntityType());
}

TEST(QORNConversionStageEvent, KeepsItsOwnCopyOfTheEntityType) {
  char buffer[] = "Face";
  QORNConversionStageEvent fromBuffer(buffer, 3, 10.0, false);
  const char* literal = "Edge";
  QORNConversionStageEvent fromLiteral(literal, 4, 20.0, false);

  ASSERT_NE(nullptr, fromBuffer.GetEntityType());
  ASSERT_NE(nullptr, fromLiteral.GetEntityType());
  // EXPECT_NE on char pointers compares addresses, not text, so this shows that the string was
  // copied.
  EXPECT_NE(buffer, fromBuffer.GetEntityType());
  EXPECT_NE(literal, fromLiteral.GetEntityType());

  // "Loop" is as long as "Face", so it fits the five-byte buffer with its terminator. An event
  // that had kept the pointer would now read "Loop".
  std::strcpy(buffer, "Loop");
  EXPECT_STREQ("Face", fromBuffer.GetEntityType());
  EXPECT_STREQ("Edge", fromLiteral.GetEntityType());
}

TEST(QORNConversionStageEvent, StoresCountAndPercentUnchecked) {
  struct Case {
    int32_t count;
    double percent;
  };
  // Negative counts, both int32_t limits and percentages outside 0 to 100 must come back exactly,
  // neither clamped nor rejected.
  const Case cases[] = {
      {-1, 150.0},
      {std::numeric_limits<int32_t>::min(), -0.5},
      {std::numeric_limits<int32_t>::max(), 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    QORNConversionStageEvent event("Solid", c.count, c.percent, false);
    EXPECT_EQ(c.count, event.GetEntityCount());
    EXPECT_EQ(c.percent, event.GetStagePercent());
  }
}

TEST(QORNConversionStageEvent, StaysFinishedOnceSetAndClonesCarryIt) {
  QORNConversionStageEvent event("Solid", 2, 100.0, true);
  std::unique_ptr<QORNConversionStageEvent> before = CloneOf(event);
  ASSERT_NE(nullptr, before);

  event.SetFinished();
  // The second call tells setting from toggling: a toggle would be back at false here.
  event.SetFinished();
  EXPECT_TRUE(event.GetFinished());
  // Cloned before the flag was set, so it must not follow its source.
  EXPECT_FALSE(before->GetFinished());

  std::unique_ptr<QORNConversionStageEvent> after = CloneOf(event);
  ASSERT_NE(nullptr, after);
  EXPECT_TRUE(after->GetFinished());
  // Finishing a stage leaves it a start event; the flag does not change its kind.
  EXPECT_EQ(QORNTaskEvent::QORM_TASK_START, after->GetKind());

  // Finishing a clone leaves its source as it was.
  QORNConversionStageEvent unfinished("Solid", 2, 50.0, true);
  std::unique_ptr<QORNConversionStageEvent> clone = CloneOf(unfinished);
  ASSERT_NE(nullptr, clone);
  clone->SetFinished();
  EXPECT_FALSE(unfinished.GetFinished());
}

TEST(QORNConversionStageEvent, CloneOwnsItsCopyAndOutlivesItsSource) {
  std::unique_ptr<QORNConversionStageEvent> source(
      new QORNConversionStageEvent("Shell", -7, 250.0, true));
  std::unique_ptr<QORNConversionStageEvent> clone = CloneOf(*source);
  ASSERT_NE(nullptr, clone);
  ASSERT_NE(nullptr, clone->GetEntityType());
  EXPECT_NE(source->GetEntityType(), clone->GetEntityType());
  // The source is destroyed before the reads below, so they depend on the clone's own storage.
  source.reset();

  EXPECT_STREQ("Shell", clone->GetEntityType());
  EXPECT_EQ(-7, clone->GetEntityCount());
  EXPECT_EQ(250.0, clone->GetStagePercent());
  EXPECT_TRUE(clone->GetLeaf());
  EXPECT_FALSE(clone->GetFinished());
  EXPECT_STREQ("QORNConversionStageEvent", clone->GetEventName());
  EXPECT_EQ(QORM_LEVEL_INFO, clone->GetLevel());

  // Cloning must also cope with an event that has no entity type to copy.
  QORNConversionStageEvent untyped(nullptr, 0, 0.0, false);
  std::unique_ptr<QORNConversionStageEvent> untypedClone = CloneOf(untyped);
  ASSERT_NE(nullptr, untypedClone);
  EXPECT_EQ(nullptr, untypedClone->GetEntityType());
}

// The reverse order: a string shared with the clone would already be freed when the source is
// read.
TEST(QORNConversionStageEvent, SourceOutlivesItsClone) {
  QORNConversionStageEvent source("Shell", 5, 60.0, false);
  CloneOf(source).reset();
  EXPECT_STREQ("Shell", source.GetEntityType());
  EXPECT_STREQ("QORNConversionStageEvent", source.GetEventName());
}

using ConversionStageFiring = RecordingTest;

TEST_F(ConversionStageFiring, ArrivesStampedAndRecognisableByName) {
  QORNConversionStageEvent event("Face", 9, 75.0, false);
  // Read on either side of Fire, so the stamp has bounds even if the second changes in between.
  const int64_t earliest = static_cast<int64_t>(std::time(nullptr));
  QORNEventBus::Fire(event);
  const int64_t latest = static_cast<int64_t>(std::time(nullptr));

  ASSERT_EQ(1u, recorder.clones.size());
  QORNEvent& received = *recorder.clones[0];
  EXPECT_TRUE(received.IsA("QORNConversionStageEvent"));
  ExpectStamped(received, earliest, latest);
  auto* stage = dynamic_cast<QORNConversionStageEvent*>(&received);
  ASSERT_NE(nullptr, stage);
  EXPECT_STREQ("Face", stage->GetEntityType());
  EXPECT_EQ(9, stage->GetEntityCount());
}

}  // namespace
