// The log of events on standard output.
#ifndef QORN_DEMO_EVENTLOG_H_
#define QORN_DEMO_EVENTLOG_H_

#include <QORMCommon/EventBus.h>
#include <QORMCommon/Identifiers.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"

namespace qorn_demo {

// One line for each event at or above a level, with the event's clock and
// calendar-time stamps. At QORM_LEVEL_NONE nothing is logged. Of a stage's
// progress (conversion-stage events, INFO as the library makes them) the
// log shows every step from VERBOSE down; above VERBOSE only the stage's
// first report (its start, at 0 %) and its finished one (its end): at INFO
// the log shows the tasks, each stage's start and end, and the results, and
// the progress bar shows the steps. A conversion-stage line names its
// stage, the task that started
// last and has not ended, and says what its percent and count measure:
// "stage Translate  40% of the input's bytes, 16 source entities".
class EventLog : public QORNEventListener {
 public:
  // `percentOf` says what a stage's percent is a share of (see
  // ProgressMeasure in Translator.h); it must outlive the log.
  EventLog(Console& console, QORMEventLevel threshold, const char* percentOf)
      : _console(console), _threshold(threshold), _percentOf(percentOf) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  void Describe(QORNEvent& event, std::string& line);
  // Keeps _tasks up to date.
  void Track(QORNEvent& event);

  Console& _console;
  QORMEventLevel _threshold;
  const char* _percentOf;
  int64_t _lastTime = -1;
  std::string _lastTimeText;
  std::string _line;
  std::vector<std::string> _tasks;  // the started tasks, innermost last
  // For each of _tasks: whether a conversion-stage event has come in it.
  std::vector<bool> _stageReported;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_EVENTLOG_H_
