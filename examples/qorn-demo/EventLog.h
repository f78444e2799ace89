// The log of events on standard output.
#ifndef QORN_DEMO_EVENTLOG_H_
#define QORN_DEMO_EVENTLOG_H_

#include <QORMCommon/EventBus.h>
#include <QORMCommon/Identifiers.h>

#include <cstdint>
#include <string>

#include "Console.h"

namespace qorn_demo {

// One line for each event at or above a level, with the event's clock and
// calendar-time stamps. At QORM_LEVEL_NONE nothing is logged.
class EventLog : public QORNEventListener {
 public:
  EventLog(Console& console, QORMEventLevel threshold)
      : _console(console), _threshold(threshold) {}
  void HandleEvent(QORNEvent& event) override;

 private:
  void Describe(QORNEvent& event, std::string& line);

  Console& _console;
  QORMEventLevel _threshold;
  int64_t _lastTime = -1;
  std::string _lastTimeText;
  QORNIdentifier _source;
  QORNIdentifiers _targets;
  std::string _line;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_EVENTLOG_H_
