// Leaves two listeners of a late-finalised library on the original bus and
// exits; that library's static destructor then reads the shared results and
// uses the bus after QORMCommon's teardown (see LateProbe.cpp).
#include <cstdio>

#include "LateProbe.h"
#include "QORMCommon/EventBus.h"
#include "QORMCommon/TaskEvents.h"

int main() {
  const int before = AddLateListeners();
  QORNStartTaskEvent event("early", "in main", QORM_LEVEL_INFO);
  QORNEventBus::Fire(event);
  // Both listeners are on the bus the library tears down.
  std::printf("before teardown: listener calls %d\n",
              LateListenerCalls() - before);
  return 0;
}
