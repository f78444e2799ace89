// A module with a listener for one event class, QORNEndTaskEvent, built with
// hidden visibility as modules are: the test that loads it fires the
// library's events and a class of its own at it, and it fires a class of
// its own back at the host's listener for the same class.
#include "QORMCommon/EventBus.h"
#include "QORMCommon/TaskEvents.h"

#define QORM_PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace {

class EndCounter : public QORNEventListenerFor<QORNEndTaskEvent> {
 public:
  void Handle(QORNEndTaskEvent& event) override {
    ++calls;
    lastResult = event.GetEndTaskResult().GetResult();
  }
  int calls = 0;
  int lastResult = -1;
};

// An end of a task of the module's own kind, unknown to the host.
class ModuleEndEvent : public QORNEndTaskEvent {
 public:
  ModuleEndEvent()
      : QORNEndTaskEvent(QORNResult(7), "ModuleTask", nullptr, QORM_LEVEL_INFO,
                         false) {}
  QORNEvent* Clone() const override { return new ModuleEndEvent(*this); }
};

// No task event at all.
class ModuleNote : public QORNEvent {
 public:
  ModuleNote() : QORNEvent("ModuleNote", QORM_LEVEL_INFO) {}
  QORNEvent* Clone() const override { return new ModuleNote(*this); }
};

EndCounter g_listener;

}  // namespace

QORM_PLUGIN_API QORNEventListener* QormTypedListener() { return &g_listener; }
QORM_PLUGIN_API int QormTypedCalls() { return g_listener.calls; }
QORM_PLUGIN_API int QormTypedLastResult() { return g_listener.lastResult; }

// Fires one end event of the module's own class and one note.
QORM_PLUGIN_API void QormTypedFire() {
  ModuleEndEvent end;
  QORNEventBus::Fire(end);
  ModuleNote note;
  QORNEventBus::Fire(note);
}
