// Writes a recording with the texts it is given in every place a text goes,
// for check_recording.py to read as a viewer would:
//
//   qorm_trace_write OUT ENTITIES PROCESS RUN_ID TASK TASK_ID TYPE REPR NOTE
//                    [--crash]
//
// The run: the tasks Run (RUN_ID) and Translate (TASK_ID) nested, TASK
// inside them with a progress counter, ENTITIES entities of type TYPE and
// representation REPR (the last with the largest id), and an event NOTE that
// is no task. With --crash it ends the process before the recording is
// finished, as a crash would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Identifiers.h"
#include "QORMCommon/ListenerRegistration.h"
#include "QORMCommon/TaskEvents.h"
#include "QORMCommon/TraceRecorder.h"
#include "QORMCommon/TranslateEntityEvents.h"
#include "support/PlainEvent.h"

int main(int argc, char** argv) {
  if (argc != 10 && argc != 11) {
    std::fprintf(stderr,
                 "usage: qorm_trace_write OUT ENTITIES PROCESS RUN_ID "
                 "TASK TASK_ID TYPE REPR NOTE [--crash]\n");
    return 2;
  }
  const bool crash = argc == 11 && std::strcmp(argv[10], "--crash") == 0;
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  const long entities = std::strtol(argv[2], nullptr, 10);
  const char* task = argv[5];
  const char* type = argv[7];
  const char* representation = argv[8];

  QORNTraceRecorder recorder(file, argv[3]);
  QORNListenerRegistration place(recorder);
  QORNStartTaskEvent::Fire("Run", argv[4], QORM_LEVEL_INFO);
  QORNStartTaskEvent::Fire("Translate", argv[6], QORM_LEVEL_INFO);
  QORNStartTaskEvent::Fire(task, argv[6], QORM_LEVEL_INFO);
  QORNConversionStageEvent started(type, 0, 0.0, true);
  QORNEventBus::Fire(started);
  for (long i = 1; i <= entities; ++i) {
    const uint64_t id = i == entities ? UINT64_MAX : static_cast<uint64_t>(i);
    QORNStartTranslateEntityEvent::Fire(type, representation,
                                        static_cast<int32_t>(i));
    const QORNIdentifier source(id, type, representation);
    QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_OK, source, source);
  }
  if (crash) std::_Exit(3);
  QORNConversionStageEvent done(type, static_cast<int32_t>(entities), 100.0,
                                true);
  QORNEventBus::Fire(done);
  qormtest::PlainEvent note(argv[9], QORM_LEVEL_INFO);
  QORNEventBus::Fire(note);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, task, argv[6], QORM_LEVEL_INFO,
                         false);
  QORNEndTaskEvent::Fire(QORNResult::QORN_FAIL, "Translate", argv[6],
                         QORM_LEVEL_INFO, false);
  QORNEndTaskEvent::Fire(QORNResult::QORN_OK, "Run", argv[4], QORM_LEVEL_INFO,
                         true);
  const bool written = recorder.Finish();
  return written && std::fclose(file) == 0 ? 0 : 1;
}
