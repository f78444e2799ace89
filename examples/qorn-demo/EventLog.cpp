/*
 * Turns each bus event that passes the threshold into one console line: clock, calendar time,
 * level, description. Two stacks that grow and shrink together hold the open tasks and whether
 * each has had a progress report. They are updated before any filtering, and both the thinning of
 * progress events and the naming of stages read them.
 */
#include "EventLog.h"

#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <ctime>

#include "EventKinds.h"
#include "Levels.h"
#include "Text.h"

namespace qorn_demo {

namespace {

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void EventLog::HandleEvent(QORNEvent& event) {
  // Must come before the returns below: a task event under the threshold still opens or closes a
  // stage, and skipping it would misname later progress lines.
  Track(event);
  QORMEventLevel level = event.GetLevel();
  // NONE needs its own test, since an event whose own level is NONE would pass the comparison.
  if (_threshold == QORM_LEVEL_NONE || level < _threshold) {
    return;
  }
  auto* stage = _threshold > QORM_LEVEL_VERBOSE
                    ? As<QORNConversionStageEvent>(event)
                    : nullptr;
  if (stage != nullptr) {
    // Above VERBOSE a stage shows its first report and its finished one:
    // the steps between are the bar's.
    bool first = !_stageReported.empty() && !_stageReported.back();
    if (!_stageReported.empty()) {
      _stageReported.back() = true;
    }
    if (!first && !stage->GetFinished()) {
      return;
    }
  }
  int32_t clock = 0;
  int64_t time = 0;
  bool clocked = event.GetClock(clock) == 0;
  bool timed = event.GetTime(time) == 0;
  if (!timed) {
    _lastTimeText = "-";
    // Resetting the cached second makes the next timed event format its text afresh instead of
    // keeping the dash.
    _lastTime = -1;
  } else if (time != _lastTime) {
    // Events within the same second reuse the text; "?" stays if the time cannot be converted.
    std::time_t seconds = static_cast<std::time_t>(time);
    char text[32] = "?";
    if (const std::tm* utc = std::gmtime(&seconds)) {
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    _lastTimeText = text;
    _lastTime = time;
  }
  const char* name = LevelName(level);
  // The dash is padded to the width of %8d, so the columns line up with or without a clock.
  _line = clocked ? Format("%8d ms", clock) : std::string("       - ms");
  _line += "  ";
  _line += _lastTimeText;
  _line +=
      name != nullptr ? Format("  %-7s  ", name) : Format("  %-7d  ", level);
  Describe(event, _line);
  _console.OutputLine(_line);
}

void EventLog::Describe(QORNEvent& event, std::string& line) {
  // The specific kinds are tested before the general task branch, which would otherwise take them,
  // as they are task events too.
  if (auto* start = As<QORNStartTranslateEntityEvent>(event)) {
    line += Format("start translate #%d ", start->GetEntityNumber());
    line += Plain(Text(start->GetEntityType()));
    line += ' ';
    line += Plain(Text(start->GetRepresentation()));
    return;
  }
  if (auto* end = As<QORNEndTranslateEntityEvent>(event)) {
    line += "end translate ";
    const QORNIdentifier& source = end->GetSourceIdentifier();
    AppendNumber(line, source._id);
    line += ',' + Plain(Text(source._type)) + ',' +
            Plain(Text(source._representation));
    line += Format(" -> %d target(s)", end->GetTargetIdentifiers().GetCount());
    line += ", " + ResultName(end->GetEndTaskResult().GetResult());
    line += end->IsMappingSuccess() ? ", accepted" : ", not accepted";
    return;
  }
  if (auto* stage = As<QORNConversionStageEvent>(event)) {
    // The stage is the task that started last and has not ended yet.
    line += "stage ";
    line += Format("%-9s", _tasks.empty() ? "-" : _tasks.back().c_str());
    line += Format(" %3d%% %s, %d ", WholePercent(stage->GetStagePercent()),
                   _percentOf, stage->GetEntityCount());
    line += stage->GetEntityType() != nullptr ? Plain(stage->GetEntityType())
                                              : std::string("-");
    line += stage->GetEntityCount() == 1 ? " entity" : " entities";
    line += stage->GetFinished() ? ", finished" : "";
    return;
  }
  const char* name = event.GetEventName();
  std::string shownName = name != nullptr ? Plain(name) : "(nameless)";
  auto* task = dynamic_cast<QORNTaskEvent*>(&event);
  if (task == nullptr) {
    line += "event " + shownName;
    return;
  }
  bool starts = task->GetKind() == QORNTaskEvent::QORM_TASK_START;
  line += starts ? "start task " : "end task ";
  line += shownName;
  const char* identifier = nullptr;
  if (task->GetTaskIdentifier(identifier) == 0) {
    // A name such as "(standard input)" brings its own parentheses.
    std::string shown = Plain(identifier, kNameShown);
    // The size test also keeps front() and back() off an empty string.
    bool enclosed =
        shown.size() > 1 && shown.front() == '(' && shown.back() == ')';
    line += enclosed ? " " + shown : " (" + shown + ")";
  }
  if (auto* end = dynamic_cast<QORNEndTaskEvent*>(task)) {
    line += ", " + ResultName(end->GetEndTaskResult().GetResult());
  }
}

void EventLog::Track(QORNEvent& event) {
  // Entity and progress events are task events too, but no stage's own.
  if (event.IsA(QORNStartTranslateEntityEvent::EventName()) ||
      event.IsA(QORNEndTranslateEntityEvent::EventName()) ||
      event.IsA(QORNConversionStageEvent::EventName())) {
    return;
  }
  auto* task = dynamic_cast<QORNTaskEvent*>(&event);
  if (task == nullptr) {
    return;
  }
  if (task->GetKind() == QORNTaskEvent::QORM_TASK_START) {
    const char* name = task->GetEventName();
    _tasks.push_back(name != nullptr ? Plain(name) : "-");
    _stageReported.push_back(false);
  } else if (!_tasks.empty()) {
    // An end closes the innermost task without comparing names; one with no task open is ignored.
    _tasks.pop_back();
    _stageReported.pop_back();
  }
}

}  // namespace qorn_demo
