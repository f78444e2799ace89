// Test helpers for suites that fire events: a listener that keeps a clone of
// every event it receives, a scoped registration on the current bus, and a
// fixture that records everything fired during one test.
#ifndef QORMCOMMON_TEST_SUPPORT_RECORDINGLISTENER_H_
#define QORMCOMMON_TEST_SUPPORT_RECORDINGLISTENER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "QORMCommon/Event.h"
#include "QORMCommon/EventBus.h"
#include "support/ScopedListener.h"

namespace qormtest {

// Keeps a clone of each event it is handed (the event itself dies with the
// delivery), notes the address it was handed in `seen`, and then runs
// `onEvent`, if set, on the live event.
class RecordingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    clones.emplace_back(event.Clone());
    seen.push_back(&event);
    if (log != nullptr) log->push_back(this);
    if (onEvent) onEvent(event);
  }

  std::vector<std::unique_ptr<QORNEvent>> clones;
  std::vector<const QORNEvent*> seen;
  // When set, every delivery appends this listener, so several listeners
  // sharing one log show the order in which they were called.
  std::vector<const QORNEventListener*>* log = nullptr;
  std::function<void(QORNEvent&)> onEvent;
};

// Expects `event` to carry both stamps, with a calendar time within
// [earliest, latest] (seconds since 1970, read around the sending).
inline void ExpectStamped(QORNEvent& event, int64_t earliest, int64_t latest) {
  int32_t clock = -1;
  EXPECT_EQ(0u, event.GetClock(clock));
  EXPECT_GE(clock, 0);
  int64_t time = -1;
  EXPECT_EQ(0u, event.GetTime(time));
  EXPECT_GE(time, earliest);
  EXPECT_LE(time, latest);
}

// Expects `event` never to have been stamped.
inline void ExpectNotStamped(QORNEvent& event) {
  int32_t clock = 0;
  EXPECT_EQ(0xFFFFFFFFu, event.GetClock(clock));
  int64_t time = 0;
  EXPECT_EQ(0xFFFFFFFFu, event.GetTime(time));
}

// Registers `recorder` on the current bus for the duration of each test.
class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override { QORNEventBus::GetEventBus().AddListener(&recorder); }
  void TearDown() override {
    QORNEventBus::GetEventBus().RemoveListener(&recorder);
  }

  RecordingListener recorder;
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_RECORDINGLISTENER_H_
