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
// calendar-time stamps. At QORM_LEVEL_NONE nothing is logged. A
// conversion-stage line names its stage, the task that started last and has
// not ended, since the stages' own task events are usually below the level.
class EventLog : public QORNEventListener {
 public:
  EventLog(Console& console, QORMEventLevel threshold)
      : _console(console), _threshold(threshold) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  void Describe(QORNEvent& event, std::string& line);
  // Keeps _tasks up to date.
  void Track(QORNEvent& event);

  Console& _console;
  QORMEventLevel _threshold;
  int64_t _lastTime = -1;
  std::string _lastTimeText;
  QORNIdentifier _source;
  QORNIdentifiers _targets;
  std::string _line;
  std::vector<std::string> _tasks;  // the started tasks, innermost last
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_EVENTLOG_H_
