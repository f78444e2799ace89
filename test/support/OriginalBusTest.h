// A test fixture for tests that use the original bus: every test starts with
// it current and empty, and leaves it so, whatever the test added to it or
// made current.
#ifndef QORMCOMMON_TEST_SUPPORT_ORIGINALBUSTEST_H_
#define QORMCOMMON_TEST_SUPPORT_ORIGINALBUSTEST_H_

#include <gtest/gtest.h>

#include <QORMCommon/EventBus.h>

#include "support/TestBus.h"

namespace qormtest {

class OriginalBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(&QORNEventBus::GetEventBus(), &Original());
    ASSERT_EQ(TestBus::FirstNodeOf(Original()), nullptr);
  }

  void TearDown() override {
    QORNEventBus::UseOriginalBus();
    for (QORNEventListener* listener : TestBus::ListenersOf(Original())) {
      Original().RemoveListener(listener);
    }
  }

  static QORNEventBus& Original() { return TestBus::Original(); }
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_ORIGINALBUSTEST_H_
