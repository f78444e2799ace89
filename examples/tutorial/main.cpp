// The tutorial's host: three listeners, a bus of its own, and the module.
//
//   qorm-tutorial [LEVEL]    logs the events at or above LEVEL (default INFO)
#include <QORMCommon/QORMCommon.h>

#include <cstdio>
#include <cstring>

#include "Listeners.h"
#include "Translator.h"

// The host's own bus: counts what it sends, then delivers as the library's.
class CountingBus : public QORNIndexedEventBus {
 public:
  void Send(QORNEvent& event) override {
    ++_sent;
    QORNEventBus::Send(event);
  }
  int Sent() const { return _sent; }

 private:
  int _sent = 0;
};

int main(int argc, char** argv) {
  QORMEventLevel level = QORM_LEVEL_INFO;
  if (argc == 2) {
    // Any case will do: GetLevel reads the names in capitals, and gives
    // back the default for a name it does not know.
    char name[16] = "";
    std::size_t length = std::strlen(argv[1]);
    for (std::size_t i = 0; i < length && i + 1 < sizeof name; ++i) {
      char c = argv[1][i];
      name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      name[i + 1] = '\0';
    }
    if (length >= sizeof name) {
      name[0] = '\0';  // longer than any level name
    }
    level = QORNEvent::GetLevel(name, QORM_LEVEL_NONE);
    if (level == QORM_LEVEL_NONE && std::strcmp(name, "NONE") != 0) {
      std::fprintf(stderr,
                   "qorm-tutorial: unknown level; the levels are ALL, DEBUG, "
                   "TEST, VERBOSE, INFO, ERROR, ABORT, NONE\n");
      return 2;
    }
  } else if (argc > 2) {
    std::fprintf(stderr, "usage: qorm-tutorial [LEVEL]\n");
    return 2;
  }

  ProgressListener progress;
  EventLog eventLog(level);
  MappingRecorder recorder;
  // Each listener on the bus current now, the library's original one, for
  // as long as main runs: a registration takes it off when it ends.
  QORNListenerRegistration progressPlace(progress);
  QORNListenerRegistration logPlace(eventLog);
  QORNListenerRegistration recorderPlace(recorder);

  // Makes the host's bus current, with the listeners copied over in order.
  // The copies belong to the registrations too; the bus drops them when it
  // goes, before the registrations and the listeners, made before it.
  CountingBus bus;
  QORNEventBus::RegisterEventBus(&bus);

  static const SourceEntity kModel[] = {{1, "Assembly", "bicycle", 0},
                                        {2, "Part", "frame", 3},
                                        {3, "Part", "wheel", 2},
                                        {4, "Part", "saddle", 0}};
  TranslationCounts counts = Translate("bicycle", kModel, 4);
  QORNEventBus::UseOriginalBus();

  std::printf("mappings the host recorded:\n");
  for (const std::string& mapping : recorder.Mappings()) {
    std::printf("  %s\n", mapping.c_str());
  }
  std::printf("entities translated %d, mappings accepted %d\n",
              counts.translated, counts.accepted);
  std::printf("events sent on the host's bus %d\n", bus.Sent());
  return 0;
}
