#include "EventLog.h"

#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <ctime>

#include "EventKinds.h"
#include "Levels.h"
#include "Text.h"

namespace qorn_demo {

void EventLog::HandleEvent(QORNEvent& event) {
  QORMEventLevel level = event.GetLevel();
  if (_threshold == QORM_LEVEL_NONE || level < _threshold) {
    return;
  }
  int32_t clock = 0;
  int64_t time = 0;
  bool clocked = event.GetClock(clock) == 0;
  bool timed = event.GetTime(time) == 0;
  if (!timed) {
    _lastTimeText = "-";
    _lastTime = -1;
  } else if (time != _lastTime) {
    std::time_t seconds = static_cast<std::time_t>(time);
    char text[32] = "?";
    if (const std::tm* utc = std::gmtime(&seconds)) {
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    _lastTimeText = text;
    _lastTime = time;
  }
  const char* name = LevelName(level);
  _line = clocked ? Format("%8d ms", clock) : std::string("       - ms");
  _line += "  ";
  _line += _lastTimeText;
  _line +=
      name != nullptr ? Format("  %-7s  ", name) : Format("  %-7d  ", level);
  Describe(event, _line);
  _console.OutputLine(_line);
}

void EventLog::Describe(QORNEvent& event, std::string& line) {
  if (auto* start =
          As<QORNStartTranslateEntityEvent>(event, kStartTranslateName)) {
    line += Format("start translate #%d %s %s", start->GetEntityNumber(),
                   start->GetEntityType(), start->GetRepresentation());
    return;
  }
  if (auto* end = As<QORNEndTranslateEntityEvent>(event, kEndTranslateName)) {
    line += "end translate ";
    if (end->GetTranslationMapping(_source, _targets).IsOk()) {
      AppendIdentifier(line, _source);
      line += Format(" -> %d target(s)", _targets.GetCount());
    }
    line +=
        Format(", result %d, %s", end->GetEndTaskResult().GetResult(),
               end->IsMappingSuccess() ? "accepted" : "not accepted so far");
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event, kStageName)) {
    line +=
        Format("stage %3d%% %d %s%s%s", WholePercent(stage->GetStagePercent()),
               stage->GetEntityCount(),
               stage->GetEntityType() != nullptr ? stage->GetEntityType() : "-",
               stage->GetLeaf() ? ", leaf" : "",
               stage->GetFinished() ? ", finished" : "");
    return;
  }
  const char* name = event.GetEventName();
  auto* task = dynamic_cast<QORNTaskEvent*>(&event);
  if (task == nullptr) {
    line += Format("event %s", name != nullptr ? name : "(nameless)");
    return;
  }
  bool starts = task->GetKind() == QORNTaskEvent::QORM_TASK_START;
  line += Format("%s task %s", starts ? "start" : "end",
                 name != nullptr ? name : "(nameless)");
  const char* identifier = nullptr;
  if (task->GetTaskIdentifier(identifier) == 0) {
    line += Format(" (%s)", identifier);
  }
  if (auto* end = dynamic_cast<QORNEndTaskEvent*>(task)) {
    int32_t result = end->GetEndTaskResult().GetResult();
    line += result == 0 ? std::string(", ok")
                        : Format(", failed with result %d", result);
  }
}

}  // namespace qorn_demo
