// The module: a shared library that the host loads at run time. It keeps a
// listener of its own on the bus current when it is loaded, held by a static
// registration, and translates one entity when the host asks.
#include <QORMCommon/QORMCommon.h>

#include <cstdio>

#define MODULE_API extern "C" __attribute__((visibility("default")))

namespace {

// Watches the run from inside the module, on whatever bus delivers.
class Watcher : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    std::printf("module: %s\n", event.GetEventName());
  }
};

Watcher watcher;
// Defined after its listener, so it ends first. It ends when the module is
// unloaded, and then takes the listener off the bus it was made on and off
// every bus that the host's RegisterEventBus copied it into.
QORNListenerRegistration watcherPlace(watcher);

}  // namespace

// Translates a frame into a frame. The texts are this module's literals,
// gone once it is unloaded: a listener that keeps them copies them.
MODULE_API void QormModuleTranslate() {
  QORNStartTaskEvent::Fire("Translate", "bicycle", QORM_LEVEL_INFO);
  const QORNIdentifier source(1, "Part", "frame");
  const QORNIdentifier target(2, "Part", "frame");
  QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, target);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Translate", "bicycle",
                         QORM_LEVEL_INFO, true);
}
