// A listener on the current bus for one scope, so that a failed assertion
// never leaves it registered. Header-only and free of GoogleTest, so that any
// test can take it, the one built after <windows.h> too.
#ifndef QORMCOMMON_TEST_SUPPORT_SCOPEDLISTENER_H_
#define QORMCOMMON_TEST_SUPPORT_SCOPEDLISTENER_H_

#include "QORMCommon/EventBus.h"

namespace qormtest {

// Adds `listener` to the bus current when it is made, and removes it from the
// bus current when it ends.
class ScopedListener {
 public:
  explicit ScopedListener(QORNEventListener* listener) : _listener(listener) {
    QORNEventBus::GetEventBus().AddListener(_listener);
  }
  ~ScopedListener() { QORNEventBus::GetEventBus().RemoveListener(_listener); }
  ScopedListener(const ScopedListener&) = delete;
  ScopedListener& operator=(const ScopedListener&) = delete;

 private:
  QORNEventListener* _listener;
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_SCOPEDLISTENER_H_
