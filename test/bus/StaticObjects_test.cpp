// The library's static objects hold their values before any code of the host
// runs: this file's namespace-scope probe reads them during dynamic
// initialisation, before main, and the tests check what it saw.
#include <gtest/gtest.h>

#include <cstdint>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Result.h"

namespace {

class BusProbe : public QORNEventBus {
 public:
  static bool OriginalIsCurrent() {
    return &QORNEventBus::GetEventBus() == &_eventBus &&
           _pEventBus == &_eventBus;
  }
};

struct SeenBeforeMain {
  SeenBeforeMain()
      : okIsOk(QORNResult::QORN_OK.IsOk()),
        okCode(QORNResult::QORN_OK.GetResult()),
        failCode(QORNResult::QORN_FAIL.GetResult()),
        originalBusIsCurrent(BusProbe::OriginalIsCurrent()) {}

  bool okIsOk;
  int32_t okCode;
  int32_t failCode;
  bool originalBusIsCurrent;
};

const SeenBeforeMain g_seen;

TEST(StaticObjects, SharedResultsHoldTheirCodesBeforeMain) {
  EXPECT_TRUE(g_seen.okIsOk);
  EXPECT_EQ(g_seen.okCode, 0);
  EXPECT_EQ(g_seen.failCode, 1);
}

TEST(StaticObjects, OriginalBusIsCurrentBeforeMain) {
  EXPECT_TRUE(g_seen.originalBusIsCurrent);
}

}  // namespace
