// A host that uses the installed library: it registers a listener, fires a
// task's end and an entity translation, and checks what came back.
#include <QORMCommon/QORMCommon.h>

#include <cstdio>
#include <cstring>

namespace {

class AcceptingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    ++events;
    if (event.IsA("Translate Entity KTR")) {
      static_cast<QORNEndTranslateEntityEvent&>(event).SetMappingSuccess(true);
    }
  }
  int events = 0;
};

}  // namespace

int main() {
  AcceptingListener listener;
  QORNEventBus::GetEventBus().AddListener(&listener);

  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "consumer", "run-1",
                         QORM_LEVEL_INFO, false);
  QORNIdentifier source(1, "Part", "source");
  QORNIdentifier target(2, "Part", "target");
  const bool accepted =
      QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, target);

  QORNEventBus::GetEventBus().RemoveListener(&listener);

  const bool ok = accepted && listener.events == 2 &&
                  QORNEvent::GetLevel("ERROR", QORM_LEVEL_ALL) ==
                      QORM_LEVEL_ERROR;
  std::printf("consumer: %d events, mapping %s: %s\n", listener.events,
              accepted ? "accepted" : "rejected", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
