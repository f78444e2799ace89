// The host's listeners. Every listener receives every event: one for a single
// event class derives from QORNEventListenerFor, which passes it only those;
// one for several asks what it got with dynamic_cast, which works across the
// library boundary, most derived class first.
#ifndef QORM_TUTORIAL_LISTENERS_H_
#define QORM_TUTORIAL_LISTENERS_H_

#include <QORMCommon/QORMCommon.h>

#include <cstdio>
#include <string>
#include <vector>

// Prints each step of a stage's progress.
class ProgressListener : public QORNEventListenerFor<QORNConversionStageEvent> {
 public:
  void Handle(QORNConversionStageEvent& stage) override {
    std::printf("progress %3.0f%% %2d %s%s\n", stage.GetStagePercent(),
                stage.GetEntityCount(), stage.GetEntityType(),
                stage.GetFinished() ? ", finished" : "");
  }
};

// Logs the task and entity events at or above a level.
class EventLog : public QORNEventListener {
 public:
  explicit EventLog(QORMEventLevel level) : _level(level) {}

  void HandleEvent(QORNEvent& event) override {
    // The library filters nothing; the progress listener shows the stages.
    if (event.GetLevel() < _level ||
        event.IsA(QORNConversionStageEvent::EventName())) {
      return;
    }
    const char* level = QORNEvent::GetLevelName(event.GetLevel());
    std::printf("%-8s ", level != nullptr ? level : "?");
    if (auto* end = dynamic_cast<QORNEndTranslateEntityEvent*>(&event)) {
      // Read in place, without copying the list.
      std::printf("end translate %s -> %d target(s)\n",
                  end->GetSourceIdentifier()._representation,
                  end->GetTargetIdentifiers().GetCount());
    } else if (auto* start =
                   dynamic_cast<QORNStartTranslateEntityEvent*>(&event)) {
      std::printf("start translate #%d %s %s\n", start->GetEntityNumber(),
                  start->GetEntityType(), start->GetRepresentation());
    } else if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
      const char* model = "";
      task->GetTaskIdentifier(model);
      auto* ending = dynamic_cast<QORNEndTaskEvent*>(task);
      std::printf("%s task %s (%s)", ending ? "end" : "start",
                  task->GetEventName(), model);
      if (ending) {
        std::printf(", %s",
                    ending->GetEndTaskResult().IsOk() ? "ok" : "failed");
      }
      std::printf("\n");
    } else {
      std::printf("%s\n", event.GetEventName() ? event.GetEventName() : "");
    }
  }

 private:
  QORMEventLevel _level;
};

// Accepts every mapping and keeps a copy of it: the texts of the identifiers
// are the module's, and valid only while the event is being delivered.
class MappingRecorder
    : public QORNEventListenerFor<QORNEndTranslateEntityEvent> {
 public:
  void Handle(QORNEndTranslateEntityEvent& end) override {
    // The event's own identifiers, read in place; the line is the copy.
    const QORNIdentifiers& targets = end.GetTargetIdentifiers();
    std::string line = Text(end.GetSourceIdentifier()) + " ->";
    for (int32_t i = 0; i < targets.GetCount(); ++i) {
      line += (i == 0 ? " " : "; ") + Text(targets.Get(i));
    }
    _mappings.push_back(line);
    end.SetMappingSuccess(true);
  }

  const std::vector<std::string>& Mappings() const { return _mappings; }

 private:
  static std::string Text(const QORNIdentifier& id) {
    return std::to_string(id._id) + " " + id._type + " " + id._representation;
  }

  std::vector<std::string> _mappings;
};

#endif  // QORM_TUTORIAL_LISTENERS_H_
