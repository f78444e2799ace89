// Built without a dependency on QORMCommon: its references to the library are
// bound at load time to the copy the executable already loaded. Having no
// dependency, and being named after QORMCommon on the executable's link line,
// the loader initialises it before QORMCommon and finalises it after, so its
// static destructor runs once QORMCommon's own static objects are destroyed.
#include "LateProbe.h"

#include <cstdint>
#include <cstdio>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Result.h"
#include "QORMCommon/TaskEvents.h"

namespace {

class CountingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    (void)event;
    ++calls;
  }

  int calls = 0;
};

// Defined before the reader, so destroyed after it.
CountingListener g_stays;
CountingListener g_removed;

struct ReaderAtExit {
  ~ReaderAtExit() {
    const int32_t ok = QORNResult::QORN_OK.GetResult();
    const int32_t fail = QORNResult::QORN_FAIL.GetResult();
    const int before = g_stays.calls + g_removed.calls;
    QORNStartTaskEvent event("late", "at exit", QORM_LEVEL_INFO);
    QORNEventBus::Fire(event);
    QORNEventBus::GetEventBus().RemoveListener(&g_removed);
    QORNEventBus::Fire(event);
    std::printf("after teardown: QORN_OK %d, QORN_FAIL %d, listener calls %d\n",
                static_cast<int>(ok), static_cast<int>(fail),
                g_stays.calls + g_removed.calls - before);
    std::fflush(stdout);
  }
};

ReaderAtExit g_reader;

}  // namespace

int AddLateListeners() {
  QORNEventBus::GetEventBus().AddListener(&g_stays);
  QORNEventBus::GetEventBus().AddListener(&g_removed);
  return LateListenerCalls();
}

int LateListenerCalls() { return g_stays.calls + g_removed.calls; }
