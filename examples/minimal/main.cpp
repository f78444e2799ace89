#include <QORMCommon/QORMCommon.h>
#include <cstdio>

struct Printer : QORNEventListener {
  void HandleEvent(QORNEvent& event) override {
    std::printf("%s (level %d)\n", event.GetEventName(), event.GetLevel());
  }
};

int main() {
  Printer printer;
  // On the current bus until the end of the scope.
  QORNListenerRegistration registration(printer);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Load", "model.csv",
                         QORM_LEVEL_INFO, false);
}
