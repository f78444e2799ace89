// A listener that logs what it receives by name, for tests that check the
// order of deliveries, and a way to add several listeners at once.
#ifndef QORMCOMMON_TEST_SUPPORT_PROBE_H_
#define QORMCOMMON_TEST_SUPPORT_PROBE_H_

#include <QORMCommon/EventBus.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qormtest {

using Log = std::vector<std::string>;

// Logs "<listener>:<event name>" for each event, then runs `onEvent`.
class Probe : public QORNEventListener {
 public:
  Probe(const char* name, Log& log) : _name(name), _log(&log) {}

  void HandleEvent(QORNEvent& event) override {
    const char* eventName = event.GetEventName();
    _log->push_back(_name + ":" + (eventName != nullptr ? eventName : "-"));
    if (onEvent) onEvent(event);
  }

  std::function<void(QORNEvent&)> onEvent;

 private:
  std::string _name;
  Log* _log;
};

// Adds `listeners` to `bus` in order.
inline void AddAll(QORNEventBus& bus,
                   std::initializer_list<QORNEventListener*> listeners) {
  for (QORNEventListener* listener : listeners) bus.AddListener(listener);
}

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_PROBE_H_
