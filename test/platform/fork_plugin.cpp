// A module that a host loads with dlopen and unloads with dlclose, taking
// QORMCommon with it: its one operation takes a clock reading through the
// library, which caches the process start and registers the fork handler.
#include "QORMCommon/TimingInfo.h"

extern "C" __attribute__((visibility("default"))) void TakeReading() {
  QORNTimingInfo probe("plugin");
  probe.Begin();
}
